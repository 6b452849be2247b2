/* The string cipher exports of libNotice.so and the texts they exchange. Plain C. */
#ifndef NOTICE_TEXT_H
#define NOTICE_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NOTICE_API __attribute__((visibility("default")))

/*
 * Texts are reference-counted byte strings. A text is a pointer to its first byte; the bytes are
 * followed by a zero byte, the 32-bit length (bytes, without the zero) is stored just before
 * the first byte and the 32-bit reference count before that:
 *
 *     [int32 reference count][int32 length][length bytes][0]
 *                                           ^ the text
 *
 * The null pointer is the empty text. Zero bytes inside a text are part of it; only the length
 * tells where it ends. A reference count of -1 marks a constant text (for example one a host lays
 * out in static storage): it is never changed or freed. Texts made by this library live in the C
 * heap of the process (malloc); release them with NoticeTextRelease, never with free().
 *
 * The cipher keeps one key schedule for the whole process: calls of _EncryStrHex and
 * _DecryStrHex from several threads must be serialised by the caller.
 */
typedef char *NoticeText;

/* Makes a new text of length bytes copied from bytes (NULL allowed when length is 0), with
 * reference count 1, and assigns it to *variable, releasing the text *variable held before.
 * Returns 0 on success. On failure (variable null, length negative, bytes null with a length,
 * no memory) returns -1, leaves *variable as it was and sets NoticeLastError(). */
NOTICE_API int NoticeTextSet(NoticeText *variable, const void *bytes, int32_t length);

/* Length in bytes of text; 0 for the empty text (NULL). */
NOTICE_API int32_t NoticeTextLength(const char *text);

/* Lowers the reference count of *variable, frees the text when it reaches 0, and sets *variable
 * to the empty text (NULL). variable may be null; constant texts are left alone. */
NOTICE_API void NoticeTextRelease(NoticeText *variable);

/*
 * Errors. No exception ever leaves this library. Each of the functions here that can fail first
 * clears the calling thread's last error; on failure it leaves the result variable holding the
 * text it held before and records the error message (a zero-terminated text, in the cipher's
 * words, for example "Error: not a Hex String"). NoticeLastError() returns that message, or NULL
 * when the last such call on this thread succeeded. The pointer stays valid until the next such
 * call on the same thread.
 */
NOTICE_API const char *NoticeLastError(void);

/*
 * The string cipher. Both take: the address of the caller's text variable that receives the
 * result, the input text and the key text. Inputs are only read (their reference count is raised
 * for the call and lowered again); the result is a new text assigned to *result, which releases
 * the text *result held before. result may be the address of one of the inputs' variables.
 *
 * _EncryStrHex: the upper-case hexadecimal cipher text of text under key (DES, each 8-byte block
 *   on its own, text filled with zero bytes to a multiple of 8; only the first 8 bytes of the key
 *   count, a shorter key is filled with zero bytes). A text ending in a zero byte is refused with
 *   "Error: the last char is NULL char.".
 * _DecryStrHex: the text that hexText (either case) spells, deciphered, trailing zero bytes
 *   removed; a last single character of an odd-length hexText and a last incomplete block are
 *   ignored. Any other non-digit is refused with "Error: not a Hex String".
 */
NOTICE_API void _EncryStrHex(NoticeText *result, const char *text, const char *key);
NOTICE_API void _DecryStrHex(NoticeText *result, const char *hexText, const char *key);

#ifdef __cplusplus
}
#endif

#endif
