// The card-address table: its file ConfId.cid, the walk through the cards in
// use, and the units' identity memory.
#include <cstring>

#include "config_files.h"
#include "driver_state.h"
#include "identity_memory.h"
#include "transport.h"

#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"

namespace quelt::device {
namespace {

constexpr const char* kReadError = "VKL_IP_CONF.bin file open error. (read)";
constexpr const char* kBrokenError = "VKL_IP_CONF.bin file is broken. (read)";
constexpr const char* kWriteError = "VKL_IP_CONF.bin file open error. (write)";
constexpr std::uint8_t kPastLastCard = 4;
constexpr std::uint8_t kIdentitySlot = 0;

IdentitySettings g_identity;

bool inUse(const UnitAddressTable& table, std::uint8_t card) { return card < kCards && table.inUse[card] == 1; }

// The per-word transfer to a unit's identity memory is not part of this
// system: it moves nothing and reports success.
int transferWord(std::uint32_t, std::uint32_t, std::uint8_t) { return 1; }

ConnectTarget targetOf(const std::array<std::uint8_t, 4>& address, std::int32_t port) {
    return ConnectTarget{port, address[0], address[1], address[2], address[3]};
}

// Connects the identity slot, runs the transfers and closes it again.
template <typename Transfers>
int withIdentityConnection(const ConnectTarget& target, Transfers transfers) {
    if (bConnectUnit(kIdentitySlot, target) != 1) return 0;
    const int result = transfers();
    bCloseUnitSocket(kIdentitySlot);
    return result;
}

} // namespace

IdentitySettings identitySettings() { return g_identity; }
void setIdentitySettings(const IdentitySettings& settings) { g_identity = settings; }

} // namespace quelt::device

using namespace quelt::device;
namespace platform = quelt::platform;

extern "C" {

int bReadCardID(UnitAddressTable* table, const char* path) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (table == nullptr || path == nullptr) {
            platform::showMessage(kReadError, "Error");
            return 0;
        }
        const platform::FileBytes file = platform::readFile(path, kCardIdFileSize, platform::OpenMode::ReadWrite);
        if (file.status == platform::ReadStatus::Missing || file.status == platform::ReadStatus::Unreadable) {
            platform::showMessage(kReadError, "Error");
            return 0;
        }
        if (file.status != platform::ReadStatus::Ok || file.bytes.size() != kCardIdFileSize) {
            platform::showMessage(kBrokenError, "Error");
            return 0;
        }
        std::memcpy(table, file.bytes.data(), kCardIdFileSize);
        return 1;
    });
}

int bWriteCardID(UnitAddressTable table, const char* path) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (path == nullptr || !platform::replaceable(path) || !platform::atomicReplaceRecord(path, table)) {
            platform::showMessage(kWriteError, "Error");
            return 0;
        }
        return 1;
    });
}

uint8_t bIoCount(UnitAddressTable table) noexcept {
    std::uint8_t count = 0;
    for (std::uint8_t card = 0; card < kCards; ++card) count += inUse(table, card) ? 1 : 0;
    return count;
}

uint8_t bFastId(UnitAddressTable table) noexcept {
    for (std::uint8_t card = 0; card < 3; ++card) {
        if (inUse(table, card)) return card;
    }
    return 3;
}

uint8_t bLastId(UnitAddressTable table) noexcept {
    for (std::uint8_t card = 3; card > 0; --card) {
        if (inUse(table, card)) return card;
    }
    return 0;
}

uint8_t bNextCardId(uint8_t current, UnitAddressTable table) noexcept {
    const std::uint8_t c = current > 3 ? kPastLastCard : current;
    if (c == bLastId(table)) return bFastId(table);
    for (std::uint8_t card = c + 1; card < kCards; ++card) {
        if (inUse(table, card)) return card;
    }
    return c > 3 ? 3 : c;
}

uint8_t bBackCardId(uint8_t current, UnitAddressTable table) noexcept {
    if (current == 0 || current > 3) return 0;
    for (std::uint8_t card = current; card-- > 0;) {
        if (inUse(table, card)) return card;
    }
    return current;
}

int bQueltEepromWrite(uint32_t address, uint32_t value, uint8_t slot) noexcept { return transferWord(address, value, slot); }

int bQueltEepromRead(uint32_t address, uint32_t* value, uint8_t slot) noexcept {
    (void)value;
    return transferWord(address, 0, slot);
}

int bQueltEEPROM_INIT(const uint8_t identity[6]) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (identity == nullptr) return 0;
        const IdentitySettings settings = g_identity;
        return withIdentityConnection(targetOf(settings.factoryAddress, settings.factoryPort), [&] {
            std::uint32_t words[22] = {0x5A7E};
            for (int i = 0; i < 6; ++i) words[1 + i] = identity[i];
            words[7] = 0;
            words[8] = 9010;
            words[9] = 9011;
            for (int i = 0; i < 4; ++i) {
                words[10 + i] = settings.factoryAddress[i];
                words[14 + i] = settings.secondAddress[i];
                words[18 + i] = 255;
            }
            for (std::uint32_t address = 0; address < 22; ++address) {
                if (bQueltEepromWrite(address, words[address], kIdentitySlot) != 1) return 0;
            }
            return 1;
        });
    });
}

int bQueltEEPROM_READ(uint8_t identity[6], uint8_t data[14]) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (identity == nullptr || data == nullptr) return 0;
        const IdentitySettings settings = g_identity;
        return withIdentityConnection(targetOf(settings.factoryAddress, settings.factoryPort), [&] {
            std::uint32_t word = 0;
            for (int i = 0; i < 6; ++i) {
                word = 0;
                if (bQueltEepromRead(1 + i, &word, kIdentitySlot) != 1) return 0;
                identity[i] = static_cast<uint8_t>(word);
            }
            word = 0;
            if (bQueltEepromRead(8, &word, kIdentitySlot) != 1) return 0;
            data[0] = static_cast<uint8_t>(word);
            data[1] = static_cast<uint8_t>(word >> 8);
            for (int i = 0; i < 12; ++i) {
                word = 0;
                if (bQueltEepromRead(10 + i, &word, kIdentitySlot) != 1) return 0;
                data[2 + i] = static_cast<uint8_t>(word);
            }
            return 1;
        });
    });
}

int bQueltEEPROM_WRITE(const QueltConnectTarget* target, const uint8_t data[14]) noexcept {
    return quelt::platform::guarded(kLogComponent, 0, [&]() -> int {
        if (target == nullptr || data == nullptr) return 0;
        const ConnectTarget to{target->port, target->ip1, target->ip2, target->ip3, target->ip4};
        return withIdentityConnection(to, [&] {
            if (bQueltEepromWrite(8, static_cast<std::uint32_t>(data[0] | (data[1] << 8)), kIdentitySlot) != 1) return 0;
            if (bQueltEepromWrite(9, 0, kIdentitySlot) != 1) return 0;
            for (int i = 0; i < 12; ++i) {
                if (bQueltEepromWrite(10 + i, data[2 + i], kIdentitySlot) != 1) return 0;
            }
            return 1;
        });
    });
}

} // extern "C"
