// The card-address table: its file ConfId.cid, the walk through the cards in
// use, and the units' identity memory.
#include <cstring>

#include "card_table.h"

#include "config_files.h"
#include "driver_state.h"
#include "identity_memory.h"
#include "transport.h"

#include "quelt/platform/files.h"
#include "quelt/platform/messages.h"

namespace quelt::device {
namespace {

// The boxes show these fixed texts whatever path was passed in.
constexpr const char* kReadError = "VKL_IP_CONF.bin file open error. (read)";
constexpr const char* kBrokenError = "VKL_IP_CONF.bin file is broken. (read)";
constexpr const char* kWriteError = "VKL_IP_CONF.bin file open error. (write)";
// Stands for every ID above 3. No table entry has this index, so it can never count as in use.
constexpr std::uint8_t kPastLastCard = kCards;
constexpr std::uint8_t kLastCard = kCards - 1;
// The identity transfers borrow the connection slot of card 0, which is why no card may be open
// while they run.
constexpr std::uint8_t kIdentitySlot = 0;

// The range check comes first because it protects the index. Only the exact value 1 counts; an
// entry of 2 is not in use.
bool inUse(const UnitAddressTable& table, std::uint8_t card) { return card < kCards && table.inUse[card] == 1; }

ConnectTarget targetOf(const std::array<std::uint8_t, 4>& address, std::int32_t port) {
    return ConnectTarget{port, address[0], address[1], address[2], address[3]};
}

// Connects the identity slot, runs the transfers and closes it again.
template <typename Transfers>
bool withIdentityConnection(const ConnectTarget& target, Transfers transfers) {
    // Without a connection the transfers do not run, so the caller's buffers stay untouched.
    if (!connectUnit(kIdentitySlot, target)) return false;
    // The result is held back so that the slot is closed after failed transfers as well as after
    // good ones.
    const bool result = transfers();
    closeUnitSocket(kIdentitySlot);
    return result;
}

}  // namespace

IdentitySettings identitySettings() { return driverState().identity; }
void setIdentitySettings(const IdentitySettings& settings) { driverState().identity = settings; }

bool readCardIdFile(const char* path, UnitAddressTable* table) {
    if (table == nullptr || path == nullptr) {
        platform::showMessage(kReadError, "Error");
        return false;
    }
    // Opened for writing too, so a file that can be read but not written is refused here and not
    // only when it is saved.
    const platform::FileBytes file = platform::readFile(path, kCardIdFileSize, platform::OpenMode::ReadWrite);
    if (file.status == platform::ReadStatus::Missing || file.status == platform::ReadStatus::Unreadable) {
        platform::showMessage(kReadError, "Error");
        return false;
    }
    // The table is copied byte for byte, so a file even one byte too short or too long counts as
    // broken.
    if (file.status != platform::ReadStatus::Ok || file.bytes.size() != kCardIdFileSize) {
        platform::showMessage(kBrokenError, "Error");
        return false;
    }
    // The only write to the caller's table, after all checks, so each failure leaves it unchanged.
    std::memcpy(table, file.bytes.data(), kCardIdFileSize);
    return true;
}

bool writeCardIdFile(const char* path, const UnitAddressTable& table) {
    // The order matters: the null check protects the two calls, and nothing is written unless the
    // target is reported replaceable. All three failures share one message.
    if (path == nullptr || !platform::replaceable(path) || !platform::atomicReplaceRecord(path, table)) {
        platform::showMessage(kWriteError, "Error");
        return false;
    }
    return true;
}

std::uint8_t cardsInUse(const UnitAddressTable& table) {
    std::uint8_t count = 0;
    for (std::uint8_t card = 0; card < kCards; ++card) count += inUse(table, card) ? 1 : 0;
    return count;
}

// The loop stops before card 3 because 3 is the answer in any case. A result of 3 can therefore
// also mean that no card is in use; cardsInUse tells the two apart.
std::uint8_t firstCardInUse(const UnitAddressTable& table) {
    for (std::uint8_t card = 0; card < kLastCard; ++card) {
        if (inUse(table, card)) return card;
    }
    return kLastCard;
}

// Mirror of firstCardInUse: 0 means card 0 or no card at all.
std::uint8_t lastCardInUse(const UnitAddressTable& table) {
    for (std::uint8_t card = kLastCard; card > 0; --card) {
        if (inUse(table, card)) return card;
    }
    return 0;
}

// Steps upwards and wraps from the last card in use to the first. With cards 0 and 2 in use, 0 and
// 1 lead to 2, and 2 leads back to 0.
std::uint8_t nextCardInUse(std::uint8_t current, const UnitAddressTable& table) {
    const std::uint8_t c = current > kLastCard ? kPastLastCard : current;
    if (c == lastCardInUse(table)) return firstCardInUse(table);
    for (std::uint8_t card = c + 1; card < kCards; ++card) {
        if (inUse(table, card)) return card;
    }
    // Reached when no card in use lies above: the ID stays as it is, and an ID above 3 becomes 3,
    // so the result is a valid index.
    return c > kLastCard ? kLastCard : c;
}

// Steps downwards without wrapping. With cards 0 and 2 in use, 3 leads to 2, 2 to 0, and 0 stays
// 0. IDs above 3 also give 0.
std::uint8_t previousCardInUse(std::uint8_t current, const UnitAddressTable& table) {
    if (current == 0 || current > kLastCard) return 0;
    // The test comes before the decrement, so the body sees current - 1 down to 0 and the unsigned
    // value never wraps inside it.
    for (std::uint8_t card = current; card-- > 0;) {
        if (inUse(table, card)) return card;
    }
    return current;
}

// The per-word transfer to a unit's identity memory is not part of this
// system: it moves nothing and reports success.
bool transferIdentityWord(std::uint32_t, std::uint32_t, std::uint8_t) { return true; }

bool initIdentity(const std::uint8_t identity[6]) {
    // A copy of the settings; the lambda may hold it by reference because it runs before this
    // function returns.
    const IdentitySettings settings = driverState().identity;
    return withIdentityConnection(targetOf(settings.factoryAddress, settings.factoryPort), [&] {
        // Word 0 is set here and the others start at 0. Words 1-6 take the identity, 10-13 the
        // factory address, 14-17 the second address and 18-21 the value 255.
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
            // The first failed word ends the transfer; withIdentityConnection still closes the
            // slot.
            if (!transferIdentityWord(address, words[address], kIdentitySlot)) return false;
        }
        return true;
    });
}

// The read transfer moves nothing: each word stays 0.
bool readIdentity(std::uint8_t identity[6], std::uint8_t data[14]) {
    const IdentitySettings settings = driverState().identity;
    return withIdentityConnection(targetOf(settings.factoryAddress, settings.factoryPort), [&] {
        std::uint32_t word = 0;
        for (int i = 0; i < 6; ++i) {
            word = 0;
            if (!transferIdentityWord(1 + i, 0, kIdentitySlot)) return false;
            identity[i] = static_cast<std::uint8_t>(word);
        }
        word = 0;
        if (!transferIdentityWord(8, 0, kIdentitySlot)) return false;
        // Word 8 carries two data bytes, low byte first: 0x1234 would give 0x34 and 0x12.
        // writeIdentity packs them the same way.
        data[0] = static_cast<std::uint8_t>(word);
        data[1] = static_cast<std::uint8_t>(word >> 8);
        // Words 10-21 fill data[2] to data[13] with one byte each; word 9 is not read.
        for (int i = 0; i < 12; ++i) {
            word = 0;
            if (!transferIdentityWord(10 + i, 0, kIdentitySlot)) return false;
            data[2 + i] = static_cast<std::uint8_t>(word);
        }
        return true;
    });
}

bool writeIdentity(const QueltConnectTarget& target, const std::uint8_t data[14]) {
    // Connects to the address the caller names, not to the factory address used by the other two
    // operations.
    const ConnectTarget to{target.port, target.ip1, target.ip2, target.ip3, target.ip4};
    return withIdentityConnection(to, [&] {
        // With data[0] = 0x34 and data[1] = 0x12 the word is 0x1234. Words 1-6, the identity, are
        // left alone here.
        if (!transferIdentityWord(8, static_cast<std::uint32_t>(data[0] | (data[1] << 8)), kIdentitySlot)) return false;
        if (!transferIdentityWord(9, 0, kIdentitySlot)) return false;
        for (int i = 0; i < 12; ++i) {
            if (!transferIdentityWord(10 + i, data[2 + i], kIdentitySlot)) return false;
        }
        return true;
    });
}

}  // namespace quelt::device
