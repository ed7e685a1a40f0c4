// ConfId.cid through the library's read: only a 96-byte file fills the
// table, anything else leaves it untouched with a box; a read table writes
// back to the same bytes, and the card walks and the open's address check
// stay within the four cards and the valid octets and ports.
#include <cstring>

#include <quelt/platform/tcp.h>

#include "Quelt3.h"
#include "support/fuzz_support.h"

namespace {

using namespace quelt;
using namespace quelt::fuzz;

bool inUse(const UnitAddressTable& t, int card) { return t.inUse[card] == 1; }

void checkWalks(const UnitAddressTable& t) {
    int count = 0;
    for (int card = 0; card < 4; ++card) count += inUse(t, card) ? 1 : 0;
    QUELT_FUZZ_CHECK(bIoCount(t) == count);
    const std::uint8_t first = bFastId(t);
    const std::uint8_t last = bLastId(t);
    QUELT_FUZZ_CHECK(first <= 3 && last <= 3);
    for (int current : {0, 1, 2, 3, 4, 255}) {
        QUELT_FUZZ_CHECK(bNextCardId(static_cast<std::uint8_t>(current), t) <= 3);
        QUELT_FUZZ_CHECK(bBackCardId(static_cast<std::uint8_t>(current), t) <= 3);
    }
    if (count == 0) return;
    // The acquisition cycle's walk meets every card in use once, in order.
    QUELT_FUZZ_CHECK(inUse(t, first) && inUse(t, last));
    std::uint8_t card = first;
    for (int step = 1; step < count; ++step) {
        const std::uint8_t next = bNextCardId(card, t);
        QUELT_FUZZ_CHECK(next > card && inUse(t, next));
        card = next;
    }
    QUELT_FUZZ_CHECK(card == last);
    QUELT_FUZZ_CHECK(bNextCardId(last, t) == first);
}

// What the open makes of a row: an endpoint only from valid octets and port.
void checkEndpoints(const UnitAddressTable& t) {
    for (int card = 0; card < 4; ++card) {
        platform::Ipv4Endpoint endpoint;
        endpoint.port = 7;
        const bool made =
            platform::makeEndpoint(t.ip1[card], t.ip2[card], t.ip3[card], t.ip4[card], t.port[card], endpoint);
        const bool valid = t.ip1[card] >= 0 && t.ip1[card] <= 255 && t.ip2[card] >= 0 && t.ip2[card] <= 255 &&
                           t.ip3[card] >= 0 && t.ip3[card] <= 255 && t.ip4[card] >= 0 && t.ip4[card] <= 255 &&
                           t.port[card] >= 1 && t.port[card] <= 65535;
        QUELT_FUZZ_CHECK(made == valid);
        if (made) {
            QUELT_FUZZ_CHECK(endpoint.port == t.port[card]);
            QUELT_FUZZ_CHECK(endpoint.octets[0] == t.ip1[card] && endpoint.octets[3] == t.ip4[card]);
        } else {
            QUELT_FUZZ_CHECK(endpoint.port == 7);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    messages();
    static const auto file = workFolder() / "ConfId.cid";
    static const auto back = workFolder() / "ConfIdBack.cid";

    writeRaw(file, data, size);
    messages().clear();
    UnitAddressTable table;
    std::memset(&table, 0xA7, sizeof table);
    const UnitAddressTable before = table;
    const int read = bReadCardID(&table, file.c_str());

    if (size != sizeof(UnitAddressTable)) {
        QUELT_FUZZ_CHECK(read == 0);
        QUELT_FUZZ_CHECK(messages().texts.size() == 1);
        QUELT_FUZZ_CHECK(sameBytes(&table, &before, sizeof table));
        return 0;
    }
    QUELT_FUZZ_CHECK(read == 1);
    QUELT_FUZZ_CHECK(messages().texts.empty());
    QUELT_FUZZ_CHECK(sameBytes(&table, data, size));

    QUELT_FUZZ_CHECK(bWriteCardID(table, back.c_str()) == 1);
    const auto written = readRaw(back);
    QUELT_FUZZ_CHECK(written && written->size() == size && sameBytes(written->data(), data, size));

    checkWalks(table);
    checkEndpoints(table);
    return 0;
}
