/*
 * Checks which installed font family really draws Chinese text, since Qt silently substitutes
 * another family when the requested one lacks a glyph. Each case supplies a font from a different
 * source, a sample text is laid out with it, and the families found in the glyph runs must all be
 * in the platform's Simplified Chinese list. A separate test checks that standard button texts are
 * translated.
 */
#include "forms/base/ufrm_Basic.h"
#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"
#include "platform/text/ChineseFont.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

const QString kHan = QStringLiteral("消息处理，请查收附件。");

// The families whose glyphs actually draw the text in the font (not the family requested).
QStringList FamiliesDrawing(const QString &text, const QFont &font)
{
    // Glyph runs exist only after a line has been laid out. Text drawn by several fonts gives
    // several runs, so a substitution for even one character adds its family.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        if (!families.contains(family))
            families << family;
    }
    return families;
}

// The font is built by a function called in the test body, so listing the cases creates no font or
// form.
struct FontCase
{
    const char *name;
    std::function<QFont()> font;
};

// GoogleTest finds this overload by argument type and shows the name in messages.
void PrintTo(const FontCase &fontCase, std::ostream *out)
{
    *out << fontCase.name;
}

class HanGlyphs : public ::testing::TestWithParam<FontCase>
{
};

TEST_P(HanGlyphs, AreDrawnWithASimplifiedChineseFamily)
{
    const QStringList simplified = platform::SimplifiedChineseFamilies();
    ASSERT_FALSE(simplified.isEmpty()) << "no Simplified Chinese font is installed (fonts-noto-cjk)";
    const QStringList used = FamiliesDrawing(kHan, GetParam().font());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(used.isEmpty());
    for (const QString &family : used)
        EXPECT_TRUE(simplified.contains(family)) << qPrintable(family) << " draws the Han text";
}

QFont FirstCharacterFontOfRtf()
{
    QTextDocument document;
    // The font name is given as code page 936 bytes for 宋体 under charset 134, so both the name and
    // the text have to be decoded.
    platform::ReadRtf(QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"
                                         "\\f0\\fs24 \\'cf\\'fb\\'cf\\'a2\\par}"),
                      &document);
    QTextCursor cursor(document.begin());
    // charFormat() describes the character before the cursor, hence the step past the first one.
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat().font();
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, HanGlyphs,
    ::testing::Values(FontCase{"SongTiNinePoints", [] { return platform::ChineseFont(QStringLiteral("宋体"), 9); }},
                      FontCase{"RichEditDefault", [] { return platform::RichEdit::defaultChineseFont(); }},
                      FontCase{"ApplicationDefault", [] { return QApplication::font(); }},
                      FontCase{"BasicForm", [] {
                                   Tfrm_Basic form;
                                   return form.font();
                               }},
                      FontCase{"FamilyFromRtfFontTable", [] { return FirstCharacterFontOfRtf(); }}),
    [](const ::testing::TestParamInfo<FontCase> &info) { return std::string(info.param.name); });

TEST(QtTexts, StandardButtonsAreChinese)
{
    // translate() returns the source text when no translation is found, so this needs a Chinese
    // translator installed beforehand.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

} // namespace
