/* QueltPn: hands card 0's alarm states to the outside mail program
 * QueltSmtpModule through the hand-over file it is given (SmtpPn.bin),
 * replaced atomically: 52 bytes, the twelve states and then the flag as
 * little-endian signed 32-bit integers. No dependency on any GUI toolkit. */
#ifndef QUELT_PN_H
#define QUELT_PN_H

#include <stdint.h>

#if defined(__GNUC__)
#define QUELT_PN_API __attribute__((visibility("default")))
#else
#define QUELT_PN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Entry 12: writes the twelve alarm states (0 none, 1 warning, 2 careful)
 * and the flag to the hand-over file at path. 1 when written, 0 when the
 * path is null or the file could not be replaced. */
QUELT_PN_API int32_t iQueltPnEntry12(const char* path, const int32_t alarmStates[12], int32_t flag);

#ifdef __cplusplus
}
#endif

#endif
