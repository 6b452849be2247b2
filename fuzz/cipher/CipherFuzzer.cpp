// Fuzzes the hex string decipher and the export path: input = [key length][key][text].

#include "notice_text.h"

#include "crypto/Des.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

NoticeText Make(std::string_view bytes)
{
    NoticeText text = nullptr;
    Check(NoticeTextSet(&text, bytes.data(), std::int32_t(bytes.size())) == 0);
    Check(NoticeTextLength(text) == std::int32_t(bytes.size()));
    return text;
}

std::string_view View(const char *text)
{
    return {text ? text : "", std::size_t(NoticeTextLength(text))};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t keyLength = std::min<std::size_t>(data[0] % 17, size - 1);
    const std::string_view key(reinterpret_cast<const char *>(data + 1), keyLength);
    const std::string_view text(reinterpret_cast<const char *>(data + 1 + keyLength), size - 1 - keyLength);

    // Direct call: either a clean result or the one documented error.
    bool hexValid = true;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        hexValid = hexValid && IsHexDigit(text[i]) && IsHexDigit(text[i + 1]);
    std::string plain;
    try {
        plain = DecryptStrHex(text, key);
        Check(hexValid);
        Check(plain.size() <= text.size() / 16 * 8);
        Check(plain.empty() || plain.back() != '\0');
    } catch (const CipherError &e) {
        Check(!hexValid && std::strcmp(e.what(), kNotHexMessage) == 0);
    }

    // The same through the exports, with the result variable already holding a text.
    NoticeText textArg = Make(text);
    NoticeText keyArg = Make(key);
    NoticeText result = Make("old");
    _DecryStrHex(&result, textArg, keyArg);
    if (hexValid) {
        Check(NoticeLastError() == nullptr);
        Check(View(result) == plain);

        // What deciphered enciphers back to itself.
        NoticeText hex = nullptr;
        _EncryStrHex(&hex, result, keyArg);
        Check(NoticeLastError() == nullptr);
        Check(View(hex).size() == (plain.size() + 7) / 8 * 16);
        _DecryStrHex(&hex, hex, keyArg); // result variable is also the input
        Check(NoticeLastError() == nullptr && View(hex) == plain);
        NoticeTextRelease(&hex);
    } else {
        Check(NoticeLastError() != nullptr && std::strcmp(NoticeLastError(), kNotHexMessage) == 0);
        Check(View(result) == "old");
    }

    // Any text as plain text: refused only when it ends in a zero byte, else it round-trips.
    _EncryStrHex(&result, textArg, keyArg);
    if (!text.empty() && text.back() == '\0') {
        Check(NoticeLastError() != nullptr && std::strcmp(NoticeLastError(), kLastCharNullMessage) == 0);
    } else {
        Check(NoticeLastError() == nullptr);
        _DecryStrHex(&result, result, keyArg);
        Check(NoticeLastError() == nullptr && View(result) == text);
    }

    NoticeTextRelease(&result);
    NoticeTextRelease(&keyArg);
    NoticeTextRelease(&textArg);
    return 0;
}
