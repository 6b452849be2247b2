/*
 * Checks the string layer over DES, which enciphers texts of any length in eight-byte blocks and
 * can write the result as hex digits. Two tables drive the main tests: one enciphers and then
 * deciphers back, the other feeds hex text that must either decipher or raise CipherError with a
 * given message. A short last block is filled with zero bytes and trailing zeros are stripped on
 * the way back, which is why a text that itself ends in a zero byte is refused. The remaining
 * tests call the binary functions and the digit converter directly.
 */
#include "crypto/Des.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Expected cipher texts come from an independent DES-ECB run on the zero-filled text and key.
struct EncryptCase
{
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique in its table.
    const char *name;
    // A std::string, because some texts hold zero bytes that would end a C string early.
    std::string text;
    std::string key;
    std::string hex;
};

const EncryptCase kEncryptCases[] = {
    {"empty_text", "", "12345678", ""},
    {"one_byte", "a", "12345678", "6AC583C5B63A820C"},
    {"leading_zero_digits", "n", "12345678", "9000020E8068A861"},
    {"eight_bytes_no_padding", "abcdefgh", "12345678", "94D4436BC3B5B693"},
    {"nine_bytes_two_blocks", "abcdefghi", "12345678", "94D4436BC3B5B693080742BE601A0C44"},
    {"inner_zero_byte", "a\0b"s, "12345678", "AEC9BE94D8855464"},
    {"double_byte_text", "\xCF\xFB\xCF\xA2\xB4\xA6\xC0\xED", "12345678", "139B4D87FCE8197E"},
    {"short_key_zero_filled", "abc", "k", "D1012FDBBBC0E9FB"},
    {"short_key_explicit_zeros", "abc", "k\0\0\0\0\0\0\0"s, "D1012FDBBBC0E9FB"},
    {"empty_key", "abc", "", "7E85D5EF386832C3"},
    {"eight_byte_key", "abc", "12345678", "2C8369311A2E38FA"},
    {"long_key_uses_first_eight", "abc", "123456789XYZ", "2C8369311A2E38FA"},
};

void PrintTo(const EncryptCase &c, std::ostream *os) { *os << c.name; }

class EncryptStrHexCase : public testing::TestWithParam<EncryptCase> {};

TEST_P(EncryptStrHexCase, GivesTheCipherTextAndDeciphersBack)
{
    const EncryptCase &c = GetParam();
    const std::string hex = EncryptStrHex(c.text, c.key);
    EXPECT_EQ(hex, c.hex);
    // Rounds up to whole blocks of 16 digits: 9 bytes give (9 + 7) / 8 = 2 blocks or 32 digits, 8
    // bytes give 16, and an empty text gives none.
    EXPECT_EQ(hex.size(), (c.text.size() + 7) / 8 * 16);
    EXPECT_EQ(EncryptStr(c.text, c.key).size() * 2, hex.size());
    // Holds for each row because no text in the table ends in a zero byte; the one inside "a\0b"
    // must survive.
    EXPECT_EQ(DecryptStrHex(hex, c.key), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncryptStrHexCase, testing::ValuesIn(kEncryptCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct DecryptCase
{
    const char *name;
    std::string hex;
    std::string key;
    std::string text;  // expected result when error is empty
    std::string error;
};

// The digit check and the block cut are separate. A trailing Z makes 17 characters and belongs to
// no pair, so it passes; a trailing XX is a full pair and is refused, although its block would be
// ignored. In the zero_byte row the literal is split so that the 3 after \0 is not read as part of
// the octal escape.
const DecryptCase kDecryptCases[] = {
    {"empty_hex", "", "12345678", "", ""},
    {"lower_case_digits", "94d4436bc3b5b693080742be601a0c44", "12345678", "abcdefghi", ""},
    {"mixed_case_digits", "6aC583c5B63a820C", "12345678", "a", ""},
    {"odd_length_last_char_never_examined", "6AC583C5B63A820CZ", "12345678", "a", ""},
    {"incomplete_last_block_ignored", "6AC583C5B63A820C94D4", "12345678", "a", ""},
    {"only_an_incomplete_block", "94D4436BC3B5B6", "12345678", "", ""},
    {"zero_block_deciphers_to_empty", "3D7595A98BFF809D", "12345678", "", ""},
    {"long_key_uses_first_eight", "2C8369311A2E38FA", "12345678-rest", "abc", ""},
    {"blank_in_a_pair", "6AC583C5B63A820 ", "12345678", "", kNotHexMessage},
    {"letter_beyond_f", "6AC583C5B63A820G", "12345678", "", kNotHexMessage},
    {"prefix_0x", "0x6AC583C5B63A82", "12345678", "", kNotHexMessage},
    {"zero_byte", "6AC5\0"s "3C5B63A820C", "12345678", "", kNotHexMessage},
    {"non_hex_in_ignored_block_still_refused", "6AC583C5B63A820CXX", "12345678", "", kNotHexMessage},
    {"double_byte_character", "\xCF\xFB", "12345678", "", kNotHexMessage},
};

void PrintTo(const DecryptCase &c, std::ostream *os) { *os << c.name; }

class DecryptStrHexCase : public testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptStrHexCase, DeciphersOrRefuses)
{
    const DecryptCase &c = GetParam();
    if (c.error.empty()) {
        EXPECT_EQ(DecryptStrHex(c.hex, c.key), c.text);
        return;
    }
    // Caught by hand rather than with EXPECT_THROW, because the message has to be compared as
    // well.
    try {
        DecryptStrHex(c.hex, c.key);
        ADD_FAILURE() << "no error";
    } catch (const CipherError &e) {
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecryptStrHexCase, testing::ValuesIn(kDecryptCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HexCipher, TextEndingInZeroByteIsRefused)
{
    // The third text is exactly eight bytes long, so it needs no filling and must still be
    // refused.
    for (const std::string &text : {"\0"s, "abc\0"s, "abcdefg\0"s, "a\0\0"s}) {
        // Both functions share one signature, which lets a single loop hold pointers to them.
        for (auto encrypt : {&EncryptStr, &EncryptStrHex}) {
            try {
                encrypt(text, "12345678");
                ADD_FAILURE() << "accepted a text of " << text.size() << " bytes";
            } catch (const CipherError &e) {
                EXPECT_STREQ(e.what(), kLastCharNullMessage);
            }
        }
    }
}

TEST(HexCipher, DecryptStrIgnoresIncompleteBlockAndStripsTrailingZeros)
{
    // Nine bytes become two blocks, 16 bytes of cipher. Adding three leaves an incomplete third
    // block that is dropped, keeping eight yields the first block only, and seven hold no whole
    // block, so the result is empty.
    const std::string cipher = EncryptStr("abcdefghi", "key");
    EXPECT_EQ(DecryptStr(cipher + "xyz", "key"), "abcdefghi");
    EXPECT_EQ(DecryptStr(cipher.substr(0, 8), "key"), "abcdefgh");
    EXPECT_EQ(DecryptStr(cipher.substr(0, 7), "key"), "");
}

TEST(HexCipher, HexToByte)
{
    EXPECT_EQ(HexToByte("00"), 0u);
    EXPECT_EQ(HexToByte("0f"), 15u);
    EXPECT_EQ(HexToByte("A0"), 160u);
    EXPECT_EQ(HexToByte("ff"), 255u);
    // A single digit is accepted as the low half of the byte.
    EXPECT_EQ(HexToByte("7"), 7u);
    EXPECT_THROW(HexToByte("g0"), CipherError);
    // A sign is refused, although number parsers such as std::stoul would take it.
    EXPECT_THROW(HexToByte("-1"), CipherError);
}

} // namespace
