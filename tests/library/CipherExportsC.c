/* Loads libNotice.so with dlopen and calls the string cipher exports as a C host would.
 * Exit status 0 when every check holds; run under valgrind by the test suite. */
#include "notice_text.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#ifndef NOTICE_LIBRARY_PATH
#error NOTICE_LIBRARY_PATH must name libNotice.so
#endif

typedef int (*TextSetFn)(NoticeText *, const void *, int32_t);
typedef int32_t (*TextLengthFn)(const char *);
typedef void (*TextReleaseFn)(NoticeText *);
typedef const char *(*LastErrorFn)(void);
typedef void (*CipherFn)(NoticeText *, const char *, const char *);

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static void *Symbol(void *library, const char *name)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        fprintf(stderr, "missing export %s\n", name);
        ++failures;
    }
    return symbol;
}

int main(void)
{
    void *library = dlopen(NOTICE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    TextSetFn textSet = (TextSetFn)Symbol(library, "NoticeTextSet");
    TextLengthFn textLength = (TextLengthFn)Symbol(library, "NoticeTextLength");
    TextReleaseFn textRelease = (TextReleaseFn)Symbol(library, "NoticeTextRelease");
    LastErrorFn lastError = (LastErrorFn)Symbol(library, "NoticeLastError");
    CipherFn encrypt = (CipherFn)Symbol(library, "_EncryStrHex");
    CipherFn decrypt = (CipherFn)Symbol(library, "_DecryStrHex");
    if (failures) {
        dlclose(library);
        return 1;
    }

    static const char plainBytes[] = {'n', 'o', 0, 't', 'i', 0, 'c', 'e', 0, 'x'}; /* zeros inside */
    NoticeText plain = NULL, key = NULL, hex = NULL, back = NULL, bad = NULL;
    CHECK(textSet(&plain, plainBytes, (int32_t)sizeof plainBytes) == 0);
    CHECK(textSet(&key, "the key text", 12) == 0);

    encrypt(&hex, plain, key);
    CHECK(lastError() == NULL);
    CHECK(textLength(hex) == 32);
    CHECK(hex != NULL && strspn(hex, "0123456789ABCDEF") == 32 && hex[32] == 0);

    decrypt(&back, hex, key);
    CHECK(lastError() == NULL);
    CHECK(textLength(back) == (int32_t)sizeof plainBytes);
    CHECK(back != NULL && memcmp(back, plainBytes, sizeof plainBytes) == 0);

    /* The result variable already holds a text: it is released and replaced. */
    decrypt(&back, hex, key);
    CHECK(lastError() == NULL && textLength(back) == (int32_t)sizeof plainBytes);

    /* Error: a non-hexadecimal text; the variable keeps its value. */
    CHECK(textSet(&bad, "0123456789ABCDEZ", 16) == 0);
    {
        NoticeText before = back;
        decrypt(&back, bad, key);
        CHECK(lastError() != NULL && strcmp(lastError(), "Error: not a Hex String") == 0);
        CHECK(back == before);
    }

    /* Error: a plain text ending in a zero byte. */
    CHECK(textSet(&bad, "abc", 4) == 0);
    encrypt(&hex, bad, key);
    CHECK(lastError() != NULL && strcmp(lastError(), "Error: the last char is NULL char.") == 0);

    /* The result variable may be the input's. */
    encrypt(&plain, plain, key);
    decrypt(&plain, plain, key);
    CHECK(lastError() == NULL && textLength(plain) == (int32_t)sizeof plainBytes);

    /* Empty texts are null. */
    encrypt(&bad, NULL, key);
    CHECK(lastError() == NULL && bad == NULL);

    textRelease(&plain);
    textRelease(&key);
    textRelease(&hex);
    textRelease(&back);
    textRelease(&bad);
    CHECK(plain == NULL && hex == NULL);

    dlclose(library);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
