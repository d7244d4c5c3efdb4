/* Public interface of the ZERVO mail-folder recovery engine, for C and C++
 * hosts: the event codes, the callback, the scrambled parameter block and
 * the entry.
 *
 * One call of the entry is one recovery run of one folder file. Everything
 * the engine has to say while it works comes back through the callback, on
 * the caller's thread, before the entry returns. The result is 1 when the
 * scan found at least one message and 0 otherwise.
 *
 * Windows: ZERVO.dll exports the entry by ordinal 1 only, without a name:
 *     HMODULE m = LoadLibraryA("ZERVO.dll");
 *     ZervoRecoverFn recover =
 *         (ZervoRecoverFn)GetProcAddress(m, MAKEINTRESOURCEA(1));
 * Linux: libzervo.so exports the one symbol ZervoRecover, declared below.
 */
#ifndef ZERVO_ZERVO_H
#define ZERVO_ZERVO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZERVO_CALL __stdcall
#else
#define ZERVO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes: the first argument of the callback. The data argument of
 * each is described beside it; texts are zero-terminated ANSI strings that
 * live only for the duration of the call. */
#define EVENT_PROGRESS 0         /* const uint8_t*: percent, 0 to 100 */
#define EVENT_TEMP_OPEN_FAILED 1 /* text: temporary file path (MBX scan) */
#define EVENT_FILE_ERROR 9       /* null: MBX scan ended by an error */
#define EVENT_UNKNOWN_ERROR 10   /* null: MBX scan ended by an unknown error */
#define EVENT_START 11           /* text: the source path as given */
#define EVENT_LOG 44             /* text: one line of a message report */
#define EVENT_COLUMN_TITLE 45    /* text: a result column title */
#define EVENT_CANCEL_QUERY 51    /* null: answer nonzero to stop the scan */
#define EVENT_ERROR_TEXT 53      /* text: an error message */
#define EVENT_COLUMN_COUNT 55    /* const int32_t*: 2 */
#define EVENT_SHARE_VIOLATION                                                  \
  200 /* text: the source is held by another program */

/* Every byte of the parameter block is stored XOR this value. */
#define ZERVO_SCRAMBLE_BYTE 0xD6

/* The host's callback. Its result is read only after EVENT_CANCEL_QUERY. */
typedef int32_t(ZERVO_CALL *EventCallback)(int32_t code, const void *data,
                                           void *context);

/* The parameter block, as the host fills it before scrambling every byte
 * with ZERVO_SCRAMBLE_BYTE. Little-endian. On 32-bit targets it is 24
 * bytes; on 64-bit targets the pointer fields widen to 8 bytes (40 bytes in
 * all). A null callback runs the recovery silently. */
typedef struct RecoveryParams {
  const char *sourcePath; /* damaged folder file; ".mbx" selects the MBX scan */
  uint32_t reserved1;     /* ignored */
  uint32_t reserved2;     /* ignored */
  const char *outputFolder; /* receives one ".eml" file per message */
  EventCallback callback;
  void *context; /* passed back as the callback's third argument */
} RecoveryParams;

#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZERVO_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZERVO_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define ZERVO_STATIC_ASSERT(c, m)
#endif
ZERVO_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(RecoveryParams) == 24,
                    "the 32-bit parameter block is 24 bytes");
ZERVO_STATIC_ASSERT(sizeof(void *) != 8 || sizeof(RecoveryParams) == 40,
                    "the 64-bit parameter block is 40 bytes");
ZERVO_STATIC_ASSERT(offsetof(RecoveryParams, outputFolder) ==
                            2 * sizeof(void *) ||
                        sizeof(void *) == 4,
                    "outputFolder follows the two reserved words");

/* The entry, as a pointer type for hosts that load the library at run time. */
typedef int32_t(ZERVO_CALL *ZervoRecoverFn)(const void *params);

#if !defined(_WIN32)
/* Linux: the one exported symbol. params points to a scrambled
 * RecoveryParams; a null pointer returns 0 and sends nothing. */
int32_t ZervoRecover(const void *params);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZERVO_ZERVO_H */
