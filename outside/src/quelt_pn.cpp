// C entry point of libQueltPn.so: card 0's alarm states for QueltSmtpModule.
#include "QueltPn.h"
#include "hand_over_file.h"

#include "quelt/platform/files.h"

extern "C" {

int32_t iQueltPnEntry12(const char* path, const int32_t alarmStates[12], int32_t flag) {
    if (!path || !*path || !alarmStates) return 0;
    try {
        quelt::outside::HandOver handOver;
        for (int k = 0; k < quelt::kChannels; ++k) handOver.alarmStates[k] = alarmStates[k];
        handOver.flag = flag;
        const auto bytes = quelt::outside::encodeHandOver(handOver);
        return quelt::platform::atomicReplace(path, bytes) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
