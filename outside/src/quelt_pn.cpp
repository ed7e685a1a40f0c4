#include "QueltPn.h"

extern "C" {
int32_t iQueltPnEntry12(const char*, const int32_t*, int32_t) { return 0; }
}
