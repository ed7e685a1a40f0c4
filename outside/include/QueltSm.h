/* QueltSm: the latest REIC earthquake bulletin, as the receiver program
 * seisrecv left it in the program folder (file "ReicBulletin.txt", replaced
 * atomically). No error indication: a missing or unreadable file reads as
 * zeros, so the counter stays 0 until the first bulletin arrives; so does a
 * file that is not one whole bulletin (format: outside/src/bulletin_file.h).
 * The file is looked at when the counter (integer 0) is read, and read again
 * only when it changed; every other field comes from the bulletin that look
 * found, so the fields read after the counter belong to that counter.
 * No dependency on any GUI toolkit. */
#ifndef QUELT_SM_H
#define QUELT_SM_H

#include <stdint.h>

#if defined(__GNUC__)
#define QUELT_SM_API __attribute__((visibility("default")))
#else
#define QUELT_SM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Integer fields 0-16: 0 information counter (changes with each new
 * bulletin), 1 attribute, 2-7 received year, month, day, hour, minute,
 * second, 8-13 occurrence year to second, 14 dispatch number, 15 epicentre
 * code, 16 sea/land flag. Any other index reads 0. */
QUELT_SM_API int32_t iQueltSmInteger(uint8_t index);
/* Real fields 0-3: latitude, longitude, depth, magnitude. Any other index
 * reads 0.0. */
QUELT_SM_API double dQueltSmReal(uint8_t index);

#ifdef __cplusplus
}
#endif

#endif
