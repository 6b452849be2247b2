#include "DocumentShape.h"

#include "platform/richtext/Rtf.h"

#include <QFile>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace shape;
using platform::ReadRtf;
using platform::RtfReadResult;

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(NOTICE_TEST_FIXTURES "/rtf/%1").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

Document readFixture(const char *name, RtfReadResult *result = nullptr)
{
    QTextDocument document;
    const RtfReadResult r = ReadRtf(fixture(name), &document);
    if (result)
        *result = r;
    return Describe(document);
}

QStringList texts(const Document &document)
{
    QStringList out;
    for (const Paragraph &p : document) {
        QString text;
        for (const Run &r : p.runs)
            text += r.text;
        out << text;
    }
    return out;
}

// The characters of every paragraph as stored (toPlainText turns no-break spaces into spaces).
QString rawText(const QTextDocument &document)
{
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    return paragraphs.join(u'\n');
}

const shape::Run *runWith(const Paragraph &p, const QString &text)
{
    for (const Run &r : p.runs) {
        if (r.text.contains(text))
            return &r;
    }
    return nullptr;
}

TEST(RtfReaderFixtures, RichEditOutputWithCodePage936)
{
    const Document doc = readFixture("richedit-936.rtf");
    ASSERT_EQ(texts(doc), QStringList({u"重要通知"_qs, u"item"_qs, u"item two"_qs, u"copyright © and 中文 试"_qs}));
    // \fcharset134 font name in 936 bytes, \qc, \cf1, \b, \fs28
    ASSERT_EQ(doc[0].runs.size(), 1u);
    EXPECT_EQ(doc[0].align, u"center"_qs);
    EXPECT_EQ(doc[0].runs[0].family, u"宋体"_qs);
    EXPECT_EQ(doc[0].runs[0].halfPoints, 28);
    EXPECT_TRUE(doc[0].runs[0].bold);
    EXPECT_EQ(doc[0].runs[0].color, u"#ff0000"_qs);
    // \pn bullets: the first item carries \pn, the second only \pntext; neither marker is text
    EXPECT_EQ(doc[1].list, List::Bullet);
    EXPECT_EQ(doc[2].list, List::Bullet);
    EXPECT_EQ(doc[1].runs[0].family, u"Arial"_qs);
    EXPECT_FALSE(doc[1].runs[0].bold);
    EXPECT_EQ(doc[1].runs[0].halfPoints, 18);
    EXPECT_EQ(doc[3].list, List::None);
    EXPECT_EQ(doc[3].align, u"left"_qs);
}

TEST(RtfReaderFixtures, WordProcessorOutput)
{
    const Document doc = readFixture("wordprocessor.rtf");
    ASSERT_EQ(texts(doc), QStringList({u"会议"_qs, u"Plain words and italic and underlined blue."_qs, u"first point"_qs,
                                       u"second point"_qs, u"numbered"_qs, u"See the notice page."_qs,
                                       u"Unicode copy"_qs, u"Tab\there, dash—\u00a0and quotes “x”."_qs}));
    // \uc2 fallbacks skipped; the first font entry of a number counts
    EXPECT_EQ(doc[0].align, u"center"_qs);
    EXPECT_EQ(doc[0].runs[0].family, u"宋体"_qs);
    EXPECT_EQ(doc[0].runs[0].halfPoints, 44);
    EXPECT_TRUE(doc[0].runs[0].bold);
    EXPECT_EQ(doc[1].align, u"justify"_qs);
    const shape::Run *italic = runWith(doc[1], u"italic"_qs);
    ASSERT_NE(italic, nullptr);
    EXPECT_TRUE(italic->italic);
    EXPECT_EQ(italic->family, u"Arial"_qs);
    const shape::Run *blue = runWith(doc[1], u"underlined blue"_qs);
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(blue->underline);
    EXPECT_EQ(blue->color, u"#0000ff"_qs);
    EXPECT_FALSE(runWith(doc[1], u"."_qs)->underline);
    // list table: \ls1 is a bullet list (level format 23), \ls2 numbered; \listtext is no text
    EXPECT_EQ(doc[2].list, List::Bullet);
    EXPECT_EQ(doc[3].list, List::Bullet);
    EXPECT_EQ(doc[4].list, List::Decimal);
    EXPECT_EQ(doc[5].list, List::None);
    // field result shown with its format
    const shape::Run *link = runWith(doc[5], u"the notice page"_qs);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->underline);
}

TEST(RtfReaderFixtures, LibreOfficeOutput)
{
    const Document doc = readFixture("libreoffice.rtf");
    ASSERT_EQ(texts(doc), QStringList({u"通知 emoji 😀done"_qs, u"right bold €"_qs}));
    EXPECT_EQ(doc[0].runs[0].family, u"Noto Sans CJK SC"_qs);
    EXPECT_EQ(doc[0].runs[0].halfPoints, 24);
    EXPECT_EQ(doc[1].align, u"right"_qs);
    EXPECT_TRUE(doc[1].runs[0].bold);
}

struct MalformedCase
{
    const char *fixture;
    QStringList texts;
    bool truncated;
    bool unbalanced;
};

void PrintTo(const MalformedCase &c, std::ostream *out)
{
    *out << c.fixture;
}

class RtfReaderMalformed : public ::testing::TestWithParam<MalformedCase>
{};

TEST_P(RtfReaderMalformed, ShowsWhatCanBeRead)
{
    const MalformedCase &c = GetParam();
    RtfReadResult result;
    const Document doc = readFixture(c.fixture, &result);
    EXPECT_TRUE(result.isRtf);
    EXPECT_EQ(texts(doc), c.texts);
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_EQ(result.unbalanced, c.unbalanced);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RtfReaderMalformed,
    ::testing::Values(
        MalformedCase{"bin-and-unknown.rtf", {u"before after and raw end"_qs}, false, false},
        MalformedCase{"truncated.rtf", {u"bold start then 中 and a cut esc"_qs}, true, false},
        MalformedCase{"unbalanced.rtf", {u"first"_qs}, false, true},
        MalformedCase{"huge-numbers.rtf", {u"big 中\ufffd\ufffdzw"_qs}, false, false},
        MalformedCase{"garbage.rtf", {u"ok ÿþ \ufffd zz  more"_qs}, false, false}),
    [](const auto &info) {
        std::string name = info.param.fixture;
        name = name.substr(0, name.find('.'));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(RtfReader, DeepNestingIsBounded)
{
    for (int depth : {150, 5000, 200000}) {
        QByteArray rtf = "{\\rtf1\\ansi start ";
        rtf += QByteArray(depth, '{') + "deep\\b " + QByteArray(depth, '}') + " end}";
        QTextDocument document;
        platform::RtfReadLimits limits;
        const RtfReadResult result = ReadRtf(rtf, &document, limits);
        const bool beyond = depth + 1 > limits.maxDepth;
        EXPECT_EQ(document.toPlainText(), beyond ? u"start  end"_qs : u"start deep end"_qs) << depth;
        EXPECT_EQ(result.limited, beyond);
        EXPECT_FALSE(result.truncated || result.unbalanced) << depth;
        // What was inside the skipped groups does not leak out of them.
        EXPECT_FALSE(document.begin().charFormat().font().bold());
    }
}

TEST(RtfReader, OnlyUnclosedOpeningBraces)
{
    QTextDocument document;
    const RtfReadResult result = ReadRtf(QByteArray("{\\rtf1 text" + QByteArray(100000, '{')), &document);
    EXPECT_EQ(document.toPlainText(), u"text"_qs);
    EXPECT_TRUE(result.truncated);
}

TEST(RtfReader, TextLimitStopsReading)
{
    QTextDocument document;
    platform::RtfReadLimits limits;
    limits.maxTextLength = 10;
    const RtfReadResult result = ReadRtf("{\\rtf1 0123456789abcdef}", &document, limits);
    EXPECT_TRUE(result.limited);
    EXPECT_EQ(document.toPlainText(), u"0123456789"_qs);
}

TEST(RtfReader, EscapesAndSymbols)
{
    struct Case
    {
        const char *rtf;
        QString text;
    } cases[] = {
        {"{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0}", u"中"_qs},
        {"{\\rtf1\\ansi\\ansicpg936 \\'d6\r\n\\'d0}", u"中"_qs},                          // split by a line break
        {"{\\rtf1\\ansi\\ansicpg950 \\'a4\\'a4}", u"中"_qs},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset136 M;}{\\f1\\fcharset128 J;}}\\f0\\'a4\\'a4\\f1\\'93\\'fa}", u"中日"_qs},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204\\cpg1252 C;}}\\f0\\'e9}", u"é"_qs},  // \cpg overrides the charset
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 C;}}\\f0\\'c4\\'e0}", u"Да"_qs},
        {"{\\rtf1\\ansi \\'e9}", u"é"_qs},
        {"{\\rtf1\\ansi\\uc1 \\u-10179?\\u-8704?}", u"😀"_qs},
        {"{\\rtf1\\ansi\\uc1 \\u-10179?x}", u"\ufffdx"_qs},                               // lone half
        {"{\\rtf1\\ansi\\uc2 \\u20013\\'d6\\'d0!}", u"中!"_qs},
        {"{\\rtf1\\ansi\\uc1 \\u20013\\par next}", u"中next"_qs},                           // a control word is one fallback
        {"{\\rtf1\\ansi\\uc1 {\\uc3 \\u20013 ab}cd}", u"中cd"_qs},                          // fallback ends with its group
        {"{\\rtf1\\ansi\\uc1 \\plain\\u20013?}", u"中"_qs},                                 // \plain keeps \uc
        {"{\\rtf1\\ansi a\\~b\\-c\\_d\\\\\\{\\}}", u"a\u00a0b\u00adc\u2011d\\{}"_qs},
        {"{\\rtf1\\ansi a\\line b\\tab c}", u"a\u2028b\tc"_qs},
        {"{\\rtf1\\ansi a\r\nb\\\r\nc}", u"ab\nc"_qs},                                      // bare breaks ignored; \<newline> is \par
        {"{\\rtf1\\ansi a\\par}", u"a"_qs},                                                 // the last \par adds no paragraph
        {"{\\rtf1\\ansi a\\par\\par}", u"a\n"_qs},
        {"{\\rtf1\\ansi {\\*\\unknown {\\deep x} y}{\\*\\pn\\pnlvlblt}z}", u"z"_qs},
        {"{\\rtf1\\ansi {\\info {\\title T}}{\\stylesheet{\\s1 S;}}{\\header H}body}", u"body"_qs},
        {"{\\rtf1\\ansi \\v hidden\\v0 shown}", u"shown"_qs},
        // control characters, separators and object markers as a paragraph can hold them
        {"{\\rtf1\\ansi a\\'02\\'00b\\u13?c\\u8233?d\\u65532?e\\u127?f}", u"ab\u2028c\u2028def"_qs},
    };
    for (const Case &c : cases) {
        QTextDocument document;
        ReadRtf(QByteArray(c.rtf), &document);
        EXPECT_EQ(rawText(document), c.text) << c.rtf;
    }
}

TEST(RtfReader, NotRtfLeavesTheDocumentEmpty)
{
    QTextDocument document;
    document.setPlainText(u"old"_qs);
    for (const char *text : {"", "plain sentence", "{\\rt", " {\\rtx1}", "\\rtf1"}) {
        const RtfReadResult result = ReadRtf(QByteArray(text), &document);
        EXPECT_FALSE(result.isRtf) << text;
        EXPECT_TRUE(document.isEmpty()) << text;
    }
    EXPECT_TRUE(platform::LooksLikeRtf(QByteArrayView("\r\n  {\\rtf1}")));
    EXPECT_TRUE(platform::LooksLikeRtf(QStringView(u" {\\rtf")));
}

} // namespace

namespace {

TEST(RtfReader, FontNamesDropControlCharacters)
{
    QTextDocument document;
    ReadRtf(QByteArray("{\\rtf1{\\fonttbl{\\f0\\fnil Ari\\'01al \\'7f\\u127? ;}}\\f0 x}"), &document);
    EXPECT_EQ(Describe(document).at(0).runs.at(0).family, u"Arial"_qs);
}

} // namespace
