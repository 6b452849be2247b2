// The string cipher exports and the C functions for the texts they exchange (notice_text.h).
// Standard library and crypto only, so that the fuzz build can compile it without the rest of the module.

#include "notice_text.h"

#include "crypto/Des.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

// Stands directly before the characters; callers hold a pointer to the first character, and null
// is the empty text. A negative refCount marks a text that is neither counted nor freed. The
// length is in bytes, without the closing zero.
struct TextHeader
{
    std::int32_t refCount;
    std::int32_t length;
};

constexpr const char *kTooLongMessage = "Error: the text is too long.";
constexpr const char *kBadTextMessage = "Error: not a valid text";
constexpr const char *kNoMemoryMessage = "Error: out of memory";
constexpr const char *kNoVariableMessage = "Error: no result variable";

// Kept per thread, so calls on different threads do not overwrite each other's error. The flag is
// separate because storing the message can itself run out of memory.
thread_local std::string t_lastError;
thread_local bool t_failed = false;

void ClearError()
{
    t_failed = false;
    t_lastError.clear();
}

void SetError(const char *message)
{
    try {
        t_lastError = message;
    } catch (...) {
        t_lastError.clear(); // the flag still tells the caller that the call failed
    }
    t_failed = true;
}

// Steps back over the two 32-bit fields: characters at address 1008 have their header at 1000.
// Null must be ruled out before the call.
TextHeader *HeaderOf(const char *text)
{
    return reinterpret_cast<TextHeader *>(const_cast<char *>(text) - sizeof(TextHeader));
}

void Retain(const char *text)
{
    if (!text)
        return;
    std::atomic_ref<std::int32_t> count(HeaderOf(text)->refCount);
    if (count.load(std::memory_order_relaxed) >= 0)
        count.fetch_add(1, std::memory_order_relaxed);
}

void Release(const char *text)
{
    if (!text)
        return;
    TextHeader *header = HeaderOf(text);
    std::atomic_ref<std::int32_t> count(header->refCount);
    if (count.load(std::memory_order_relaxed) < 0)
        return;
    // fetch_sub returns the count before the subtraction, so 1 means the last reference is gone.
    // The acquire-release order makes other threads' earlier use of the text complete before it is
    // freed.
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::free(header);
}

// New text with reference count 1; nullptr for the empty text. Throws std::bad_alloc.
char *MakeText(const void *bytes, std::size_t length)
{
    if (length == 0)
        return nullptr;
    // Keeps header, characters and closing zero together within the 32-bit range: with an 8-byte
    // header the longest text is 2147483638 bytes.
    if (length > std::size_t(std::numeric_limits<std::int32_t>::max()) - sizeof(TextHeader) - 1)
        throw CipherError(kTooLongMessage);
    auto *header = static_cast<TextHeader *>(std::malloc(sizeof(TextHeader) + length + 1));
    if (!header)
        throw std::bad_alloc();
    header->refCount = 1;
    header->length = std::int32_t(length);
    char *text = reinterpret_cast<char *>(header + 1);
    std::memcpy(text, bytes, length);
    text[length] = '\0';
    return text;
}

// The view borrows the characters, so a reference must be held while it is in use. Zero bytes
// inside the text are kept, as the length comes from the header.
std::string_view ViewOf(const char *text)
{
    if (!text)
        return {};
    const std::int32_t length = HeaderOf(text)->length;
    if (length < 0)
        throw CipherError(kBadTextMessage);
    return {text, std::size_t(length)};
}

// Takes over the caller's reference to the new text without raising its count. The variable must
// already hold null or a valid text, because its old value is released.
void Assign(NoticeText *variable, char *text)
{
    char *old = *variable;
    *variable = text;
    Release(old);
}

using StringCipher = std::string (*)(std::string_view, std::string_view);

void RunCipher(StringCipher cipher, NoticeText *result, const char *input, const char *key) noexcept
{
    ClearError();
    if (!result) {
        SetError(kNoVariableMessage);
        return;
    }
    // The result variable may already hold one of the inputs. Its count then goes from 1 to 2
    // here, Assign brings it back to 1, and the Release at the end frees it.
    Retain(input);
    Retain(key);
    try {
        const std::string out = cipher(ViewOf(input), ViewOf(key));
        // MakeText finishes before Assign starts, so a failure in the cipher or the allocation
        // leaves the old result in place.
        Assign(result, MakeText(out.data(), out.size()));
    } catch (const std::bad_alloc &) {
        SetError(kNoMemoryMessage);
    } catch (const std::exception &e) {
        SetError(e.what());
    } catch (...) {
        SetError("Error: unknown error");
    }
    Release(key);
    Release(input);
}

} // namespace

extern "C" {

NOTICE_API int NoticeTextSet(NoticeText *variable, const void *bytes, int32_t length)
{
    ClearError();
    if (!variable) {
        SetError(kNoVariableMessage);
        return -1;
    }
    // Null bytes with length 0 are accepted and set the variable to the empty text.
    if (length < 0 || (length > 0 && !bytes)) {
        SetError(kBadTextMessage);
        return -1;
    }
    try {
        Assign(variable, MakeText(bytes, std::size_t(length)));
    } catch (const std::bad_alloc &) {
        SetError(kNoMemoryMessage);
        return -1;
    } catch (const std::exception &e) {
        SetError(e.what());
        return -1;
    }
    return 0;
}

NOTICE_API int32_t NoticeTextLength(const char *text)
{
    return text ? HeaderOf(text)->length : 0;
}

NOTICE_API void NoticeTextRelease(NoticeText *variable)
{
    if (variable)
        Assign(variable, nullptr);
}

NOTICE_API const char *NoticeLastError(void)
{
    // The pointer refers to this thread's string and holds only until the next call here that
    // clears or sets the error.
    return t_failed ? t_lastError.c_str() : nullptr;
}

NOTICE_API void _EncryStrHex(NoticeText *result, const char *text, const char *key)
{
    RunCipher(EncryptStrHex, result, text, key);
}

NOTICE_API void _DecryStrHex(NoticeText *result, const char *hexText, const char *key)
{
    RunCipher(DecryptStrHex, result, hexText, key);
}

} // extern "C"
