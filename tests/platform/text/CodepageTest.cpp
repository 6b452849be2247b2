/*
 * Pins down text conversion between Unicode and legacy code pages with exact byte values. A table
 * of round trips encodes and decodes each sample, and further tests cover what has no clean
 * mapping: unmappable characters, malformed bytes and unknown code pages. The rest checks the
 * lookup tables, the mapping between charset numbers and code pages, and the GB18030 byte counting
 * that cuts text to a size without splitting a character.
 */
#include "platform/text/Codepage.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct RoundTripCase
{
    const char *name;
    int codePage;
    QString text;
    QByteArray bytes;
};

void PrintTo(const RoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

class CodepageRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{};

TEST_P(CodepageRoundTrip, EncodesAndDecodes)
{
    const RoundTripCase &c = GetParam();
    // Starts as false, so the call itself has to report success. Hex strings are compared to make
    // a mismatch readable.
    bool lossless = false;
    EXPECT_EQ(EncodeCodePage(c.text, c.codePage, &lossless).toHex(), c.bytes.toHex());
    EXPECT_TRUE(lossless);
    EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodepageRoundTrip,
    ::testing::Values(
        RoundTripCase{"Chinese936", 936, u"重要通知"_qs, QByteArray::fromHex("d6d8d2aacda8d6aa")},
        RoundTripCase{"MixedAscii936", 936, u"a宋体b"_qs, QByteArray::fromHex("61cbcecce562")},
        RoundTripCase{"Euro936IsOneByte", 936, u"€"_qs, QByteArray::fromHex("80")},
        // Outside code page 936 proper: GB18030 four-byte sequences keep the character.
        RoundTripCase{"Emoji936", 936, u"😀"_qs, QByteArray::fromHex("9439fc36")},
        RoundTripCase{"Latin936", 936, u"\u00e9"_qs, QByteArray::fromHex("a8a6")},
        RoundTripCase{"KoreanIn936", 936, u"\uac00"_qs, QByteArray::fromHex("8237cf35")},
        RoundTripCase{"Gb18030Euro", kCodePageGb18030, u"€"_qs, QByteArray::fromHex("a2e3")},
        RoundTripCase{"Western1252", 1252, u"café – €"_qs, QByteArray::fromHex("636166e920962080")},
        RoundTripCase{"Big5", 950, u"中文"_qs, QByteArray::fromHex("a4a4a4e5")},
        RoundTripCase{"ShiftJis", 932, u"日本ｱ"_qs, QByteArray::fromHex("93fa967bb1")},
        RoundTripCase{"Korean", 949, u"한국"_qs, QByteArray::fromHex("c7d1b1b9")},
        RoundTripCase{"Cyrillic", 1251, u"Да"_qs, QByteArray::fromHex("c4e0")},
        RoundTripCase{"Thai", 874, u"ก"_qs, QByteArray::fromHex("a1")},
        RoundTripCase{"Greek", 1253, u"Ω"_qs, QByteArray::fromHex("d9")},
        RoundTripCase{"Utf8", kCodePageUtf8, u"中😀"_qs, QByteArray::fromHex("e4b8adf09f9880")},
        RoundTripCase{"Empty", 936, QString(), QByteArray()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Codepage, UnmappableCharactersBecomeQuestionMarks)
{
    // Starts as true, so the call has to clear it when 中 is replaced.
    bool lossless = true;
    EXPECT_EQ(EncodeCodePage(u"a中b", 1252, &lossless), QByteArray("a?b"));
    EXPECT_FALSE(lossless);
    // A surrogate pair is one character: one question mark.
    EXPECT_EQ(EncodeCodePage(u"😀", 950, &lossless), QByteArray("?"));
    // A lone surrogate cannot be stored even in GB18030: it becomes the replacement character.
    EXPECT_EQ(EncodeCodePage(QString(QString(QChar(0xD800)) + u"x"_qs), 936, &lossless).toHex(), QByteArray("8431a43778"));
    EXPECT_FALSE(lossless);
}

TEST(Codepage, MalformedBytesDecodeToReplacementWithoutLosingNeighbours)
{
    // A bad lead byte costs just itself, and decoding resumes at the byte behind it. For 94 39 fc
    // the result is a replacement character, the digit 9 (byte 39) and another replacement
    // character; after d6 the space or newline survives.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"truncated lead", QByteArray::fromHex("61d6"), u"a\ufffd"_qs},
        {"lead before space", QByteArray::fromHex("d620"), u"\ufffd "_qs},
        {"lead before newline", QByteArray::fromHex("d60a"), u"\ufffd\n"_qs},
        {"truncated four-byte", QByteArray::fromHex("9439fc"), u"\ufffd9\ufffd"_qs},
        {"four-byte then text", QByteArray::fromHex("9439fc3641"), u"😀A"_qs},
        {"0xFF", QByteArray::fromHex("ff"), u"\ufffd"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeCodePage(c.bytes, 936), c.text) << c.name;
}

TEST(Codepage, UnsupportedCodePageFallsBackTo1252)
{
    EXPECT_FALSE(IsCodePageSupported(12345));
    EXPECT_TRUE(IsCodePageSupported(936));
    EXPECT_TRUE(IsCodePageSupported(kCodePageUtf8));
    // Byte e9 is é in code page 1252, which shows which table stands in for the unknown number.
    EXPECT_EQ(DecodeCodePage("\xe9", 12345), u"é"_qs);
}

TEST(Codepage, TableQueriesAnswerForCodePage936Proper)
{
    const CodePage *page = CodePage::find(936);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isMultiByte());
    EXPECT_TRUE(page->isLeadByte(0xd6));
    EXPECT_FALSE(page->isLeadByte('A'));
    // In this code page 0x80 is a complete character, the euro sign of the round trip above.
    EXPECT_FALSE(page->isLeadByte(0x80));
    unsigned char bytes[2];
    // Returns the number of bytes used, 1 or 2, and 0 when the page has no such character. Unlike
    // EncodeCodePage(), it does not turn to four-byte GB18030 sequences, so Hangul and half of a
    // surrogate pair give 0.
    ASSERT_EQ(page->encodeUnit(u'中', bytes), 2);
    EXPECT_EQ(bytes[0], 0xd6);
    EXPECT_EQ(bytes[1], 0xd0);
    EXPECT_EQ(page->encodeUnit(u'A', bytes), 1);
    EXPECT_EQ(page->encodeUnit(0xac00, bytes), 0);   // Hangul is no character of 936
    EXPECT_EQ(page->encodeUnit(0xd83d, bytes), 0);
    EXPECT_FALSE(CodePage::find(1252)->isMultiByte());
    EXPECT_EQ(CodePage::find(4242), nullptr);
}

TEST(Codepage, CharsetNumbersMapToCodePages)
{
    const std::pair<int, int> pairs[] = {{0, 1252}, {128, 932}, {129, 949}, {134, 936}, {136, 950},
                                         {161, 1253}, {162, 1254}, {177, 1255}, {178, 1256},
                                         {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}};
    // Both directions are checked for each pair, so the two functions must agree.
    for (const auto &[charset, codePage] : pairs) {
        EXPECT_EQ(CodePageOfCharset(charset), codePage) << charset;
        EXPECT_EQ(CharsetOfCodePage(codePage), charset) << codePage;
    }
    // Charsets 1 and 2 have no code page and give 0, while an unknown code page gives charset 1;
    // these answers are not inverses of each other.
    EXPECT_EQ(CodePageOfCharset(1), 0);
    EXPECT_EQ(CodePageOfCharset(2), 0);
    EXPECT_EQ(CharsetOfCodePage(4242), 1);
}

TEST(Gb18030, LengthCountsBytesPerCharacter)
{
    struct Case
    {
        QString text;
        int bytes;
    } cases[] = {
        {QString(), 0},
        {u"abc"_qs, 3},
        {u"中文"_qs, 4},
        {u"€"_qs, 2},
        {u"\u0080"_qs, 4},
        {u"\u00e9"_qs, 2},
        {u"\uac00"_qs, 4},
        {u"😀"_qs, 4},
        {QString(QChar(0xDC00)), 4},
        {u"a中😀"_qs, 7},
    };
    // The length is compared with the table and with the real encoder, so the two cannot drift
    // apart. "a中😀" needs 1 + 2 + 4 = 7 bytes, and a lone surrogate counts 4 because it is encoded
    // as the replacement character.
    for (const Case &c : cases) {
        EXPECT_EQ(Gb18030Length(c.text), c.bytes) << qPrintable(c.text);
        EXPECT_EQ(Gb18030Length(c.text), EncodeCodePage(c.text, kCodePageGb18030).size()) << qPrintable(c.text);
    }
}

TEST(Gb18030, CutFallsOnCharacterBoundary)
{
    const QString text = u"ab中😀c"_qs;   // 1 1 2 4 1 bytes
    struct Case
    {
        // A character that does not fit is left out whole: with 3 bytes, "ab" uses 2 and 中 would
        // end at 4, so "ab" remains. A negative limit gives an empty text.
        qsizetype maxBytes;
        QString left;
    } cases[] = {{0, QString()}, {1, u"a"_qs},   {2, u"ab"_qs},   {3, u"ab"_qs},
                 {4, u"ab中"_qs}, {7, u"ab中"_qs}, {8, u"ab中😀"_qs}, {100, text}, {-1, QString()}};
    for (const Case &c : cases)
        EXPECT_EQ(Gb18030Left(text, c.maxBytes), c.left) << c.maxBytes;
    // The result counts UTF-16 units, not bytes or characters: a, b, 中 and the two halves of the
    // emoji make 5.
    EXPECT_EQ(Gb18030PrefixLength(text, 8), 5);   // the surrogate pair is whole
}

} // namespace
