#include "QueltSm.h"

extern "C" {
int32_t iQueltSmInteger(uint8_t) { return 0; }
double dQueltSmReal(uint8_t) { return 0.0; }
}
