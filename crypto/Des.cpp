/*
 * Encrypts byte strings with single DES, block by block, and turns the result into hexadecimal
 * text and back. Each string function builds its own key schedule from the key text, sizes its
 * output in whole blocks and leaves the cipher work to nettle through DesCryptBlocks. The
 * hexadecimal pair wraps the byte pair, so EncryptStr and DecryptStr alone decide how text is
 * padded and trimmed.
 */
#include "crypto/Des.h"

DesSubKeys DesKeySchedule(const std::uint8_t key[8])
{
    DesSubKeys keys;
    // nettle ignores the parity bits; it answers 0 for a weak or semi-weak key but schedules it
    // all the same, and the cipher uses such keys as the standard does (the empty key text is one).
    (void)des_set_key(&keys.context, key);
    return keys;
}

void DesCryptBlock(const DesSubKeys &keys, int direction, const std::uint8_t in[8], std::uint8_t out[8])
{
    DesCryptBlocks(keys, direction, in, out, 1);
}

void DesCryptBlocks(const DesSubKeys &keys, int direction, const std::uint8_t *in, std::uint8_t *out,
                    std::size_t count)
{
    if (direction == kDesEncrypt)
        des_encrypt(&keys.context, count * DES_BLOCK_SIZE, out, in);
    else
        des_decrypt(&keys.context, count * DES_BLOCK_SIZE, out, in);
}

namespace {

DesSubKeys ScheduleKeyText(std::string_view key)
{
    // The zero initialiser supplies the filling for short keys: "abc" becomes 61 62 63 and five
    // zero bytes. A ninth character is never read.
    std::uint8_t k[8] = {};
    for (std::size_t i = 0; i < key.size() && i < 8; ++i)
        k[i] = static_cast<std::uint8_t>(key[i]);
    return DesKeySchedule(k);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string EncryptStr(std::string_view text, std::string_view key)
{
    // A final zero byte could not be told from the padding and DecryptStr would strip it, so such
    // text is refused up front.
    if (!text.empty() && text.back() == '\0')
        throw CipherError(kLastCharNullMessage);
    const DesSubKeys keys = ScheduleKeyText(key);
    std::string out(text);
    // Rounds up to whole blocks: 5 bytes become 8, while 8 stay 8 and 0 stay 0, so full blocks get
    // no extra padding block.
    out.resize((text.size() + 7) / 8 * 8, '\0');
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    DesCryptBlocks(keys, kDesEncrypt, p, p, out.size() / 8);
    return out;
}

std::string DecryptStr(std::string_view bytes, std::string_view key)
{
    const DesSubKeys keys = ScheduleKeyText(key);
    // Integer division drops an incomplete block: 19 bytes give 16 bytes of output.
    std::string out(bytes.size() / 8 * 8, '\0');
    const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.data());
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    DesCryptBlocks(keys, kDesDecrypt, in, p, out.size() / 8);
    // npos means empty or all-zero output; the result is then the empty string.
    const auto last = out.find_last_not_of('\0');
    out.resize(last == std::string::npos ? 0 : last + 1);
    return out;
}

std::string EncryptStrHex(std::string_view text, std::string_view key)
{
    const std::string bytes = EncryptStr(text, key);
    std::string hex(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = kHexDigits[b >> 4];
        hex[2 * i + 1] = kHexDigits[b & 15];
    }
    return hex;
}

std::string DecryptStrHex(std::string_view hexText, std::string_view key)
{
    // The halved length leaves out an odd last character: "4F2" yields the single byte 4F.
    std::string bytes(hexText.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexToByte(hexText.substr(2 * i, 2)));
    return DecryptStr(bytes, key);
}

std::uint32_t HexToByte(std::string_view hex)
{
    std::uint32_t value = 0;
    for (const char c : hex) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            throw CipherError(kNotHexMessage);
        // Each digit shifts the earlier ones up by four bits: "4F" goes 4, then 4 * 16 + 15 = 79.
        value = value * 16 + std::uint32_t(digit);
    }
    return value;
}
