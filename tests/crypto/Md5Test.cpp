/*
 * Checks an MD5 implementation against known digests, once through the single-call function and
 * once through the context calls in the order init, update, final. Both ways must agree however
 * the text is cut, since the context carries unfinished blocks from one update to the next.
 * Separate tests pin the wiping of the context and the layout of the hex text.
 */
#include "crypto/Wmd5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct DigestCase
{
    const char *name;
    // Carries its own length, so the digest covers exactly these bytes in whatever encoding they
    // are written.
    std::string text;
    const char *hex;
};

const DigestCase kDigestCases[] = {
    // RFC 1321 test suite
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message_digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"eighty_digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Padding boundaries: 55 bytes fit one block, 56 and 64 need two.
    {"bytes_55", std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {"bytes_56", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {"bytes_63", std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {"bytes_64", std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {"bytes_65", std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    // Double-byte text digested as its code page 936 bytes, not as UTF-8.
    {"double_byte_text", "\xCF\xFB\xCF\xA2\xB4\xA6\xC0\xED", "d1f95dca25c0971636a01effd6c8c195"},
};

void PrintTo(const DigestCase &c, std::ostream *os) { *os << c.name; }

class Md5Case : public testing::TestWithParam<DigestCase> {};

TEST_P(Md5Case, DigestOfTheTextAndInPieces)
{
    const DigestCase &c = GetParam();
    EXPECT_EQ(MD5DigestToHex(MD5String(c.text)), c.hex);

    // Fed in uneven pieces the digest is the same.
    MD5Context context;
    MD5Init(context);
    // Piece sizes run 1, 3, 7, 15, 31, 63, with the last one cut to what is left. Eighty bytes go
    // in as 1, 3, 7, 15, 31 and 23, so the final piece crosses the 64-byte block boundary; an
    // empty text causes no update at all.
    for (std::size_t pos = 0, step = 1; pos < c.text.size(); pos += step, step = step * 2 + 1)
        MD5Update(context, c.text.data() + pos, std::min(step, c.text.size() - pos));
    MD5Digest digest;
    MD5Final(digest, context);
    EXPECT_EQ(MD5DigestToHex(digest), c.hex);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Case, testing::ValuesIn(kDigestCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Md5, ContextIsWipedAfterFinal)
{
    MD5Context context;
    MD5Init(context);
    MD5Update(context, "secret key text", 15);
    MD5Digest digest;
    MD5Final(digest, context);
    const MD5Context zero{};
    // Compares the whole object, so the buffered text, the length and the running state must all
    // be zero after the final call.
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Md5, DigestToHexIsLowerCaseHighNibbleFirst)
{
    MD5Digest digest{};
    // 0x0A shows that a leading zero is kept and that letters are lower case; 0xF1 in the last
    // byte would read 1f if the halves were swapped.
    digest[0] = 0x0A;
    digest[15] = 0xF1;
    EXPECT_EQ(MD5DigestToHex(digest), "0a0000000000000000000000000000f1");
}

} // namespace
