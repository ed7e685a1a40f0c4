/* The preamble of the system's public C headers, defined once: the export
 * mark, the C-linkage block, the mark that tells a C++ compiler an entry
 * point never throws, the layout assert of the shared records, and the
 * system's sizes used in their array dimensions.
 * No dependency on any GUI toolkit. */
#ifndef QUELT_API_H
#define QUELT_API_H

#if defined(__GNUC__)
#define QUELT_API __attribute__((visibility("default")))
#else
#define QUELT_API
#endif

#ifdef __cplusplus
#define QUELT_BEGIN_DECLS extern "C" {
#define QUELT_END_DECLS }
/* No exception crosses a C entry point; the compiler holds each definition
 * to it. */
#define QUELT_NOEXCEPT noexcept
#define QUELT_RECORD_ASSERT static_assert
#else
#define QUELT_BEGIN_DECLS
#define QUELT_END_DECLS
#define QUELT_NOEXCEPT
#define QUELT_RECORD_ASSERT _Static_assert
#endif

/* The system's sizes: cards 0-3, channels 0-11 of a card (0-7 analogue,
 * 8-11 counters), rows of one ring-buffer bank, values of one snapshot. */
#define QUELT_CARDS 4
#define QUELT_CHANNELS 12
#define QUELT_BANK_ROWS 128
#define QUELT_SNAPSHOT_VALUES 13

#ifdef __cplusplus
namespace quelt {
inline constexpr int kCards = QUELT_CARDS;
inline constexpr int kChannels = QUELT_CHANNELS;
inline constexpr int kBankRows = QUELT_BANK_ROWS;
inline constexpr int kSnapshotValues = QUELT_SNAPSHOT_VALUES;
}  // namespace quelt
#endif

#endif /* QUELT_API_H */
