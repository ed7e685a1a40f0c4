/* Device access library Quelt3: one TCP connection per card, the register
 * protocol, the record store, configuration, reads, files, card table,
 * conversion and calibration, and the sampling timer.
 * C entry points only; no dependency on any GUI toolkit. */
#ifndef QUELT3_H
#define QUELT3_H

#include <stddef.h>
#include <stdint.h>

#include "QueltRecords.h"

QUELT_BEGIN_DECLS

/* ---- Connections, registers, record store, sensor types, timer ---------- */

/* Complete configuration of one card: the header fields packed into the
 * unit's configuration registers, then twelve-entry arrays indexed by channel
 * (0-7 analogue inputs, 8-11 counter inputs). It is also the on-disk unit of
 * ConfMlt.scp, so the layout is fixed to the byte: 1360 bytes, little-endian,
 * no gaps. */
typedef struct UnitRecord {
    int32_t clockDivider; /* register 1 */
    int32_t reg2Low;
    int32_t reg3Low;
    int32_t reg3High;
    int32_t reg2High;
    int32_t reg4Low;
    int32_t reg4High;
    int32_t reg9Low;
    int32_t reg10Low;
    int32_t reg5Bits9to12;
    int32_t reg9High;
    int32_t reg10High;
    int32_t reg5Bits13to16;
    int32_t reg5Nibble1; /* 1 in the stop copy written before a stop */
    int32_t reg5Nibble0; /* 0 in that stop copy */
    int32_t runFlag;     /* register 5 bit 8: 1 run, 0 stop */
    int32_t reg11Low12;
    int32_t reg5Bits19to30; /* bit 31 of register 5 is set when this is not 0 */
    double infrasoundGain;  /* factor of the infrasound types 36, 41-45 */
    int32_t infrasoundMode; /* bit 0: register 5 bit 17 */
    int32_t reg7Bit28;
    int32_t reg7Bits8to9;
    int32_t reg7Bits10to11;
    int32_t reg7Bits12to13;
    int32_t reg7Bits14to15;
    int32_t reg7Bit4;
    int32_t reg7Bit5;
    int32_t reg7Bit6;
    int32_t reg7Bit7;
    int32_t counterReset[4]; /* counter channels 8-11, register 7 bits 0-3 */
    int32_t reg6Low;
    int32_t reg6High;
    int32_t reg8;
    int32_t reg14Select; /* register 14 receives 0 when this is 1, else 1 */
    int32_t hardwareLpf; /* register 5 bit 18 */
    int32_t reg11High8;

    uint32_t sensorType[QUELT_CHANNELS]; /* 0 = channel not used */
    double zeroPosition[QUELT_CHANNELS]; /* zero calibration target */
    double gainPosition[QUELT_CHANNELS]; /* span calibration target */
    double zeroCoef[QUELT_CHANNELS];
    double spanCoef[QUELT_CHANNELS];
    int32_t scaleOn[QUELT_CHANNELS];   /* not 0 = linear scaling on */
    double afterUpper[QUELT_CHANNELS]; /* output range */
    double afterLower[QUELT_CHANNELS];
    double beforeUpper[QUELT_CHANNELS]; /* input range */
    double beforeLower[QUELT_CHANNELS];
    int32_t alarmMode[QUELT_CHANNELS]; /* 0-5 */
    double alarmUpper[QUELT_CHANNELS];
    double alarmLower[QUELT_CHANNELS];
    double preScale[QUELT_CHANNELS]; /* slope of the scaling, kept by the library */
} UnitRecord;

/* Called on the sampling timer's own thread for each posted sampling message.
 * It stands in for posting message QUELT_SAMPLING_MESSAGE to a window: it must
 * only hand the tick over to the caller's user-interface thread (a thread-safe
 * post) and return at once. */
typedef void (*QueltSamplingPost)(void* context);
#define QUELT_SAMPLING_MESSAGE 0x0BE4

/* Transport statistics of a card: last = waits of the latest receive,
 * typical = mean waits per completed receive (0.0 before the first), max =
 * largest wait count. Card IDs above 3 report zeros. */
QUELT_API void vUART_MONIT(int* last, double* typical, int* max, uint8_t card) QUELT_NOEXCEPT;

/* 1 silences the library's message boxes (except the two about an unregistered
 * port or address), 0 shows them again. */
QUELT_API void vQueltErrorMessageStop(int stop) QUELT_NOEXCEPT;
QUELT_API int bQueltOpen(uint8_t card, UnitAddressTable table) QUELT_NOEXCEPT;
QUELT_API int bQueltClose(uint8_t card) QUELT_NOEXCEPT;
QUELT_API int bQueltBootStatus(uint8_t card, uint8_t* loadStatus) QUELT_NOEXCEPT;
QUELT_API int bQueltRetryOpen(UnitAddressTable table, uint8_t card) QUELT_NOEXCEPT;
/* Message boxes shown, disconnects, communication errors, retries; the fifth
 * is always 0. Any pointer may be null. */
QUELT_API void vQueltErrorReport(int* messages, int* disconnects, int* commErrors, int* retries,
                                 int* reserved) QUELT_NOEXCEPT;
QUELT_API int iQueltCheckBits(uint32_t value, uint8_t bit) QUELT_NOEXCEPT;

/* Stores rec in the card's slot and writes the configuration registers
 * (runFlag 0: stop copy first; 1: run; other values: nothing). 0 when the
 * card is not open, when a register write failed, or rec is null. */
QUELT_API int bQueltConfigration(const UnitRecord* rec, uint8_t card) QUELT_NOEXCEPT;

/* Record store. Card IDs above 3 address slot 3. */
QUELT_API void vDbWrite(UnitRecord rec, uint8_t card) QUELT_NOEXCEPT;
QUELT_API void vDbRead(UnitRecord* rec, uint8_t card) QUELT_NOEXCEPT;
QUELT_API void vQueltHardwareDefault(UnitRecord* rec) QUELT_NOEXCEPT;
/* Takes over the channel settings of src (coefficients too only when
 * withCoefficients is exactly 1), recomputes the pre-scale factors, stores
 * the record and writes the configuration registers. 0 when the card is not
 * open (the record is stored all the same and reaches the unit when
 * bQueltRetryOpen reopens the card; no register is written), when the
 * register writes failed, when card is above 3 or src is null (nothing
 * changes then). */
QUELT_API int bQueltScpSetup(int withCoefficients, const UnitRecord* src, uint8_t card) QUELT_NOEXCEPT;

/* Sensor types: per-type channel defaults and the selection order. */
QUELT_API int bQueltScpDefault(uint32_t type, uint8_t card, uint8_t channel) QUELT_NOEXCEPT;
QUELT_API uint32_t dwQueltSensorTypeNext_up(uint32_t current, uint32_t channel, int extended) QUELT_NOEXCEPT;
QUELT_API uint32_t dwQueltSensorTypeNext_down(uint32_t current, uint32_t channel, int extended) QUELT_NOEXCEPT;

/* Sampling timer. Every periodMs (at least 5) it calls post(context) on the
 * timer's thread unless the previous post has not been re-armed yet with
 * vReserMtimerIRQ, so at most one sampling message is pending. A running
 * timer keeps its period and target. After vStopMtimerIRQ returns, post is
 * never called again. A null post starts nothing. */
QUELT_API void vStartTimerIRQ(uint32_t periodMs, QueltSamplingPost post, void* context) QUELT_NOEXCEPT;
QUELT_API void vStopMtimerIRQ(void) QUELT_NOEXCEPT;
QUELT_API void vReserMtimerIRQ(void) QUELT_NOEXCEPT;

/* ---- Acquisition reads, files, card table, conversion, calibration ------ */

/* Status register 12 of a unit, split. */
typedef struct IrqStatus {
    int32_t statusA;     /* bits 16-27, for display */
    int32_t statusB;     /* bits 28-29, for display */
    int32_t statusC;     /* bit 30, for display */
    int32_t bufferReady; /* bit 31: a completed bank waits to be read */
    int32_t bankStatus;  /* bits 0-15: bits 0-9 words in the bank being filled,
                            bit 10 the bank-select bit */
} IrqStatus;

/* The application's option block, stored inside NtConf.bin (72 bytes). */
typedef struct NtConfOptions {
    int32_t shortFileCsv;
    int32_t shortFileTransfer;
    int32_t infrasoundMode;
    int32_t csvHeader;
    int32_t saveDi;
    int32_t ftp1Enabled;
    int32_t ftp2Enabled;
    int32_t alarmMail;
    uint32_t samplingTimeMs;
    uint32_t retryCycle;
    int32_t gpsUsed;
    int32_t reserved1;
    double infrasoundFactor;
    int32_t clockDividerSetting;
    int32_t ringBufferMode;
    int32_t autoStart;
    int32_t reserved2;
} NtConfOptions;

/* Identity-memory target of bQueltEEPROM_WRITE: port and four octets, ip1
 * the most significant. */
typedef struct QueltConnectTarget {
    int32_t port;
    int32_t ip1;
    int32_t ip2;
    int32_t ip3;
    int32_t ip4;
} QueltConnectTarget;

/* Acquisition reads. Each returns 1 on success and 0 when the card is not
 * open (IDs above 3 never are) or the transaction failed; after a 0 nothing
 * has been written to the outputs.
 * Snapshot: values 0-7 analogue samples, 8-11 counters, 12 digital inputs;
 * supplyLevel in 0.1 V; zeroRequest 1 makes the current infrasound counter-0
 * reading the new zero. */
QUELT_API int bQueltBlockRead(uint32_t values[QUELT_SNAPSHOT_VALUES], GpsTime* gps, double* boardTemperature,
                              int* supplyLevel, uint8_t card, int zeroRequest) QUELT_NOEXCEPT;
/* Bank of 128 rows of a unit in ring-buffer mode. */
QUELT_API int bQueltBufferRead(uint32_t analog[QUELT_BANK_ROWS][8], uint32_t counters[QUELT_BANK_ROWS][4],
                               int* digitalInputs, GpsTime* gps, int* supplyLevel, double* boardTemperature,
                               uint8_t card, int zeroRequest) QUELT_NOEXCEPT;
QUELT_API int bQueltIrqStatus(IrqStatus* status, uint8_t card) QUELT_NOEXCEPT;
/* enable 1: hand out the bank being filled (bankStatus as bQueltIrqStatus
 * returned it); any other value ends that. */
QUELT_API int bQueltLastBankCtrl(int enable, uint32_t bankStatus, uint8_t card) QUELT_NOEXCEPT;

/* ConfMlt.scp: the four records between a magic number, a version and an
 * end mark. Load reads it into the record store (a broken file changes
 * nothing) and opens and configures every card in use; store writes the
 * store and stops and closes every card in use. 1 = everything succeeded. */
QUELT_API int bQueltSystemLoad(const char* path, UnitAddressTable table) QUELT_NOEXCEPT;
QUELT_API int bQueltSystemStore(const char* path, UnitAddressTable table) QUELT_NOEXCEPT;

/* NtConf.bin: ten masked 256-byte texts (FTP servers, logins, passwords,
 * folders, subfolders of targets 1 and 2), the options and 48 channel names
 * of 255 bytes, card-major. Texts longer than 255 bytes are cut at a
 * character boundary. A file that cannot be written is reported in a box. */
QUELT_API void vConfigWrite(const char* path, const char* ftp1Server, const char* ftp1Login, const char* ftp1Password,
                            const char* ftp1Directory, const char* ftp1Subdir, const char* ftp2Server,
                            const char* ftp2Login, const char* ftp2Password, const char* ftp2Directory,
                            const char* ftp2Subdir, NtConfOptions options,
                            const char names[QUELT_CARDS * QUELT_CHANNELS][255]) QUELT_NOEXCEPT;
/* Fills the caller's buffers; a missing file is replaced by the defaults
 * (with a box), a file that exists but cannot be read or has the wrong size
 * gives the defaults (with a box) and is left as it is. */
QUELT_API void vConfigRead(const char* path, char ftp1Server[256], char ftp1Login[256], char ftp1Password[256],
                           char ftp1Directory[256], char ftp1Subdir[256], char ftp2Server[256], char ftp2Login[256],
                           char ftp2Password[256], char ftp2Directory[256], char ftp2Subdir[256],
                           NtConfOptions* options, char names[QUELT_CARDS * QUELT_CHANNELS][255]) QUELT_NOEXCEPT;

/* ConfId.cid, the 96-byte card-address table. Read: 1 when the file was
 * opened for reading and writing and is exactly 96 bytes; otherwise a box
 * and 0, the table untouched. Write: 1 when the whole file was replaced. */
QUELT_API int bReadCardID(UnitAddressTable* table, const char* path) QUELT_NOEXCEPT;
QUELT_API int bWriteCardID(UnitAddressTable table, const char* path) QUELT_NOEXCEPT;

/* Walking the cards in use (inUse exactly 1). Current IDs above 3 count as 4;
 * the results are never above 3. */
QUELT_API uint8_t bNextCardId(uint8_t current, UnitAddressTable table) QUELT_NOEXCEPT;
QUELT_API uint8_t bBackCardId(uint8_t current, UnitAddressTable table) QUELT_NOEXCEPT;
QUELT_API uint8_t bLastId(UnitAddressTable table) QUELT_NOEXCEPT;
QUELT_API uint8_t bFastId(UnitAddressTable table) QUELT_NOEXCEPT;
QUELT_API uint8_t bIoCount(UnitAddressTable table) QUELT_NOEXCEPT;

/* Unit identity memory. The per-word transfer is a placeholder that moves
 * nothing and reports success. The three operations connect (INIT and READ
 * to the factory address, a setting, on port 9010), transfer, and close
 * again; call them only while no card is open. 0 when the connection fails. */
QUELT_API int bQueltEepromWrite(uint32_t address, uint32_t value, uint8_t slot) QUELT_NOEXCEPT;
QUELT_API int bQueltEepromRead(uint32_t address, uint32_t* value, uint8_t slot) QUELT_NOEXCEPT;
QUELT_API int bQueltEEPROM_INIT(const uint8_t identity[6]) QUELT_NOEXCEPT;
QUELT_API int bQueltEEPROM_READ(uint8_t identity[6], uint8_t data[14]) QUELT_NOEXCEPT;
QUELT_API int bQueltEEPROM_WRITE(const QueltConnectTarget* target, const uint8_t data[14]) QUELT_NOEXCEPT;

/* Conversion of one channel's raw count with the card's stored settings;
 * burnout and alarm receive the conversion's flags. Channels above 11 give
 * 0.0 and alarm 0. */
QUELT_API double dQueltLinCoef(uint32_t raw, double coldJunction, int* burnout, int* alarm, uint8_t card,
                               uint8_t channel) QUELT_NOEXCEPT;
/* Zero and span calibration over 16 snapshots: 1 when the coefficient was
 * found and stored; 0 when the search failed or a snapshot read failed
 * (nothing stored then). */
QUELT_API int bQueltZeroAdj(uint8_t card, uint8_t channel) QUELT_NOEXCEPT;
QUELT_API int bQueltSpanAdj(uint8_t card, uint8_t channel) QUELT_NOEXCEPT;
/* Neutral coefficients (zero 0.0, span 1.0) for the channel. */
QUELT_API void vQueltFreeAdj(uint8_t card, uint8_t channel) QUELT_NOEXCEPT;
/* Measures the zero offset of the analogue inputs with registers 13 and 14
 * held at 0: 1 when the readings and both closing writes succeeded. */
QUELT_API int bQueltAutoZero(uint8_t card) QUELT_NOEXCEPT;

QUELT_RECORD_ASSERT(sizeof(IrqStatus) == 20, "IrqStatus is five 32-bit fields");
QUELT_RECORD_ASSERT(offsetof(IrqStatus, bankStatus) == 16, "bankStatus at 16");
QUELT_RECORD_ASSERT(sizeof(NtConfOptions) == 72, "NtConfOptions is 72 bytes");
QUELT_RECORD_ASSERT(offsetof(NtConfOptions, samplingTimeMs) == 32, "samplingTimeMs at 32");
QUELT_RECORD_ASSERT(offsetof(NtConfOptions, gpsUsed) == 40, "gpsUsed at 40");
QUELT_RECORD_ASSERT(offsetof(NtConfOptions, infrasoundFactor) == 48, "infrasoundFactor at 48");
QUELT_RECORD_ASSERT(offsetof(NtConfOptions, clockDividerSetting) == 56, "clockDividerSetting at 56");
QUELT_RECORD_ASSERT(offsetof(NtConfOptions, autoStart) == 64, "autoStart at 64");
QUELT_RECORD_ASSERT(sizeof(QueltConnectTarget) == 20, "QueltConnectTarget is five int32");

QUELT_END_DECLS

QUELT_RECORD_ASSERT(sizeof(UnitRecord) == 1360, "UnitRecord is 1360 bytes");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, reg5Bits19to30) == 68, "UnitRecord header");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, infrasoundGain) == 72, "infrasoundGain at 72");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, infrasoundMode) == 80, "infrasoundMode at 80");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, counterReset) == 120, "counterReset at 120");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, reg6Low) == 136, "reg6Low at 136");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, hardwareLpf) == 152, "hardwareLpf at 152");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, reg11High8) == 156, "reg11High8 at 156");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, sensorType) == 160, "sensorType at 160");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, zeroPosition) == 208, "zeroPosition at 208");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, gainPosition) == 304, "gainPosition at 304");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, zeroCoef) == 400, "zeroCoef at 400");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, spanCoef) == 496, "spanCoef at 496");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, scaleOn) == 592, "scaleOn at 592");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, afterUpper) == 640, "afterUpper at 640");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, afterLower) == 736, "afterLower at 736");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, beforeUpper) == 832, "beforeUpper at 832");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, beforeLower) == 928, "beforeLower at 928");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, alarmMode) == 1024, "alarmMode at 1024");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, alarmUpper) == 1072, "alarmUpper at 1072");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, alarmLower) == 1168, "alarmLower at 1168");
QUELT_RECORD_ASSERT(offsetof(UnitRecord, preScale) == 1264, "preScale at 1264");

#endif
