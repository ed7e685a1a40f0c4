/* Device access library Quelt3: one TCP connection per card, the register
 * protocol, the record store, configuration, reads, files, card table,
 * conversion and calibration, and the sampling timer.
 * C entry points only; no dependency on any GUI toolkit. */
#ifndef QUELT3_H
#define QUELT3_H

#include <stdint.h>

#include "QueltRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Connections, registers, record store, sensor types, timer ---------- */

/* ---- Acquisition reads, files, card table, conversion, calibration ------ */

#ifdef __cplusplus
}
#endif

#endif
