#include "DocumentShape.h"

#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"

#include <QImage>
#include <QTextCursor>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

using namespace shape;
using platform::ReadRtf;
using platform::WriteRtf;

namespace {

struct RoundTripCase
{
    const char *name;
    std::vector<ParagraphSpec> paragraphs;
};

void PrintTo(const RoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<ParagraphSpec> manyLines(int count)
{
    std::vector<ParagraphSpec> out;
    for (int i = 0; i < count; ++i)
        out.push_back({{{QStringLiteral("第%1行 line %1").arg(i), i % 3 == 0 ? Bold() : QTextCharFormat()}}});
    return out;
}

const RoundTripCase kCases[] = {
    {"Plain", {{{{u"Hello, world"_qs, {}}}}}},
    {"EmptyDocument", {{{}}}},
    {"StylesMixedInOneParagraph",
     {{{{u"plain "_qs, {}},
        {u"bold "_qs, Bold()},
        {u"italic "_qs, Italic()},
        {u"under "_qs, Underline()},
        {u"struck "_qs, Strike()},
        {u"all"_qs, Bold() | Italic() | Underline() | Strike()}}}}},
    {"FontsAndSizes",
     {{{{u"Arial 14 "_qs, Font(u"Arial"_qs, 14)},
        {u"宋体九号"_qs, Font(u"宋体"_qs, 9)},
        {u" half 10.5"_qs, Font(u"Courier New"_qs, 10.5)}}}}},
    {"Colours",
     {{{{u"red "_qs, Color(Qt::red)}, {u"auto "_qs, {}}, {u"blue bold"_qs, Color(QColor(0, 0, 255)) | Bold()},
        {u" red again"_qs, Color(Qt::red)}}}}},
    {"Alignment",
     {{{{u"left"_qs, {}}}, Qt::AlignLeft},
      {{{u"centre"_qs, {}}}, Qt::AlignHCenter},
      {{{u"right"_qs, {}}}, Qt::AlignRight},
      {{{u"justified"_qs, {}}}, Qt::AlignJustify}}},
    {"BulletsAndNumbers",
     {{{{u"one"_qs, {}}}, Qt::AlignLeft, List::Bullet},
      {{{u"two"_qs, Bold()}}, Qt::AlignLeft, List::Bullet},
      {{{u"between"_qs, {}}}},
      {{{u"first"_qs, {}}}, Qt::AlignLeft, List::Decimal},
      {{{u"second"_qs, {}}}, Qt::AlignHCenter, List::Decimal},
      {{{u"bullet after numbers"_qs, {}}}, Qt::AlignLeft, List::Bullet}}},
    {"LineBreaksAndTabs", {{{{u"a\tb\u2028second line\u2028\tc"_qs, {}}}}}},
    {"EmptyParagraphs", {{{{u"top"_qs, {}}}}, {{}}, {{}}, {{{u"bottom"_qs, {}}}}, {{}}}},
    {"Chinese", {{{{u"重要通知：明天上午九点开会，请准时参加。"_qs, Font(u"宋体"_qs, 12) | Bold()}}}}},
    {"OutsideCodePage936",
     {{{{u"emoji 😀 hangul 가 arabic سلام euro € yen ¥ é ß"_qs, {}}}}}},
    {"RtfSpecialCharacters", {{{{u"back\\slash {braces} \u00a0nbsp soft\u00adhyphen non\u2011break"_qs, {}}}}}},
    {"LeadingSpacesAndDigits", {{{{u"  two spaces"_qs, Bold()}, {u"123 digits after a word"_qs, {}}}}}},
    {"ManyLines", manyLines(400)},
};

class RtfRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{};

TEST_P(RtfRoundTrip, KeepsTextAndEveryFormat)
{
    QTextDocument original;
    original.setDefaultFont(platform::RichEdit::defaultChineseFont());
    Build(original, GetParam().paragraphs);

    const QByteArray rtf = WriteRtf(original);
    for (char c : rtf)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != 0) << "not 7-bit ASCII";

    QTextDocument read;
    read.setDefaultFont(platform::RichEdit::defaultChineseFont());
    const platform::RtfReadResult result = ReadRtf(rtf, &read);
    EXPECT_TRUE(result.isRtf);
    EXPECT_FALSE(result.truncated || result.unbalanced || result.limited);
    EXPECT_EQ(read.toPlainText(), original.toPlainText());
    EXPECT_EQ(Describe(read), Describe(original)) << rtf.left(2000).toStdString();

    // Writing what was read gives the same RTF again.
    EXPECT_EQ(WriteRtf(read), rtf);
}

INSTANTIATE_TEST_SUITE_P(Documents, RtfRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtfWriter, WritesTheHeaderTablesAndEscapesOtherProgramsExpect)
{
    QTextDocument document;
    document.setDefaultFont(platform::RichEdit::defaultChineseFont());
    Build(document, {{{{u"中"_qs, Color(Qt::red)}, {u"😀"_qs, {}}}, Qt::AlignHCenter, List::Bullet}});
    const QByteArray rtf = WriteRtf(document);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg936\\deff0")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("{\\f0\\fnil\\fcharset134 MS Sans Serif;}")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("{\\colortbl ;\\red255\\green0\\blue0;}")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\\'d6\\'d0")) << rtf.toStdString();                 // one escape per byte
    EXPECT_TRUE(rtf.contains("\\u-10179?\\u-8704?")) << rtf.toStdString();       // a surrogate pair, negative
    EXPECT_TRUE(rtf.contains("{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\\qc")) << rtf.toStdString();
    EXPECT_TRUE(rtf.endsWith("}\r\n"));
}

TEST(RtfWriter, PicturesAreWrittenAsPngAndReadBack)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QTextDocument document;
    document.addResource(QTextDocument::ImageResource, QUrl(u"mem://pic"_qs), image);
    QTextCursor cursor(&document);
    cursor.insertText(u"before "_qs);
    QTextImageFormat format;
    format.setName(u"mem://pic"_qs);
    format.setWidth(30);
    format.setHeight(20);
    cursor.insertImage(format);
    cursor.insertText(u" after"_qs);

    const QByteArray rtf = WriteRtf(document);
    EXPECT_TRUE(rtf.contains("{\\pict\\pngblip\\picw3\\pich2\\picwgoal450\\pichgoal300")) << rtf.toStdString();

    QTextDocument read;
    ReadRtf(rtf, &read);
    EXPECT_EQ(read.toPlainText(), document.toPlainText());
    QTextCursor find(&read);
    find.setPosition(8);
    const QTextCharFormat at = find.charFormat();
    ASSERT_TRUE(at.isImageFormat());
    EXPECT_EQ(at.toImageFormat().width(), 30);
    const QImage back = read.resource(QTextDocument::ImageResource, QUrl(at.toImageFormat().name())).value<QImage>();
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixel(0, 0), image.pixel(0, 0));
}

TEST(RtfWriter, TablesAreWrittenAsTheirText)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(u"above"_qs);
    QTextTable *table = cursor.insertTable(2, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(u"a1"_qs);
    table->cellAt(0, 1).firstCursorPosition().insertText(u"b1"_qs);
    table->cellAt(1, 0).firstCursorPosition().insertText(u"a2"_qs);
    table->cellAt(1, 1).firstCursorPosition().insertText(u"b2"_qs);

    QTextDocument read;
    ReadRtf(WriteRtf(document), &read);
    EXPECT_EQ(read.toPlainText(), u"above\na1\tb1\na2\tb2\n"_qs);
}

} // namespace
