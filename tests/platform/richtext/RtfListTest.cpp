#include "DocumentShape.h"

#include "platform/richtext/Rtf.h"

#include <QTextBlock>
#include <QTextList>

#include <gtest/gtest.h>

using namespace shape;
using platform::ReadRtf;
using platform::RtfReadLimits;
using platform::RtfReadResult;

namespace {

enum class Form { RichEditBullets, RichEditNumbers, WordListTable };

// count list items in the form another program writes them, between a plain paragraph before
// and one after.
QByteArray listRtf(Form form, int count)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
                     "{\\f1\\fnil\\fcharset2 Symbol;}}";
    if (form == Form::WordListTable)
        rtf += "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\'b7;}}\\listid7}}"
               "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}";
    rtf += "\\pard before\\par\r\n";
    for (int k = 0; k < count; ++k) {
        switch (form) {
        case Form::RichEditBullets:
            rtf += "{\\pntext\\f1\\'B7\\tab}";
            if (k == 0)
                rtf += "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 ";
            break;
        case Form::RichEditNumbers:
            rtf += "{\\pntext\\f0 " + QByteArray::number(k + 1) + ".\\tab}";
            if (k == 0)
                rtf += "{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}\\fi-360\\li720 ";
            break;
        case Form::WordListTable:
            rtf += "\\pard\\ls1\\ilvl0 {\\listtext\\'b7\\tab}";
            break;
        }
        rtf += "item " + QByteArray::number(k) + "\\par\r\n";
    }
    return rtf + "\\pard after\\par}";
}

QString textOf(const Paragraph &p)
{
    QString text;
    for (const Run &r : p.runs)
        text += r.text;
    return text;
}

struct ListCase
{
    const char *name;
    Form form;
    List kind;
    int count;
};

void PrintTo(const ListCase &c, std::ostream *out) { *out << c.name; }

class RtfList : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(RtfList, NItemsReadAsNItemsAndWriteBackTheSame)
{
    const ListCase &c = GetParam();
    QTextDocument document;
    const RtfReadResult result = ReadRtf(listRtf(c.form, c.count), &document);
    EXPECT_FALSE(result.limited || result.truncated || result.unbalanced);
    const Document shape = Describe(document);
    ASSERT_EQ(shape.size(), size_t(c.count) + 2);
    EXPECT_EQ(shape.front().list, List::None);
    EXPECT_EQ(textOf(shape.front()), u"before"_qs);
    for (int k = 0; k < c.count; ++k) {
        ASSERT_EQ(shape[k + 1].list, c.kind) << k;
        ASSERT_EQ(textOf(shape[k + 1]), QStringLiteral("item %1").arg(k));
    }
    EXPECT_EQ(shape.back().list, List::None);
    EXPECT_EQ(textOf(shape.back()), u"after"_qs);

    if (c.kind == List::Decimal) {
        // One list numbers every item in order.
        const QTextBlock first = document.begin().next();
        ASSERT_NE(first.textList(), nullptr);
        EXPECT_EQ(first.textList()->count(), c.count);
        QTextBlock block = first;
        for (int k = 0; k < c.count; ++k, block = block.next())
            ASSERT_EQ(block.textList()->itemText(block), QStringLiteral("%1.").arg(k + 1));
    }

    const QByteArray written = platform::WriteRtf(document);
    QTextDocument again;
    ReadRtf(written, &again);
    EXPECT_EQ(Describe(again), shape);
    EXPECT_EQ(platform::WriteRtf(again), written);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RtfList,
    ::testing::Values(ListCase{"one_bullet", Form::RichEditBullets, List::Bullet, 1},
                      ListCase{"sixteen_bullets", Form::RichEditBullets, List::Bullet, 16},
                      ListCase{"seventeen_bullets", Form::RichEditBullets, List::Bullet, 17},
                      ListCase{"many_bullets", Form::RichEditBullets, List::Bullet, 3000},
                      ListCase{"word_list_table", Form::WordListTable, List::Bullet, 500},
                      ListCase{"one_number", Form::RichEditNumbers, List::Decimal, 1},
                      ListCase{"many_numbers", Form::RichEditNumbers, List::Decimal, 300}),
    [](const auto &info) { return std::string(info.param.name); });

// Two lists of one kind with a plain paragraph between stay two lists.
TEST(RtfListShape, AParagraphBetweenEndsTheList)
{
    QByteArray rtf = "{\\rtf1\\ansi\\pard{\\*\\pn\\pnlvlbody\\pndec}a\\par b\\par\\pard plain\\par"
                     "{\\*\\pn\\pnlvlbody\\pndec}c\\par}";
    QTextDocument document;
    ReadRtf(rtf, &document);
    const QTextBlock a = document.begin(), b = a.next(), plain = b.next(), c = plain.next();
    ASSERT_TRUE(a.textList() && c.textList());
    EXPECT_EQ(a.textList(), b.textList());
    EXPECT_EQ(plain.textList(), nullptr);
    EXPECT_NE(c.textList(), a.textList());
    EXPECT_EQ(c.textList()->itemText(c), u"1."_qs);
}

struct BoundCase
{
    const char *name;
    int maxParagraphs;
    int maxListItems;
    Form form;
    int items;
    int expectedParagraphs;   // "before" and the items read
};

void PrintTo(const BoundCase &c, std::ostream *out) { *out << c.name; }

class RtfBounds : public ::testing::TestWithParam<BoundCase>
{
};

TEST_P(RtfBounds, StopCleanlyKeepingWhatWasRead)
{
    const BoundCase &c = GetParam();
    RtfReadLimits limits;
    limits.maxParagraphs = c.maxParagraphs;
    limits.maxListItems = c.maxListItems;
    QTextDocument document;
    const RtfReadResult result = ReadRtf(listRtf(c.form, c.items), &document, limits);
    EXPECT_TRUE(result.isRtf);
    EXPECT_TRUE(result.limited);
    EXPECT_FALSE(result.truncated || result.unbalanced);
    const Document shape = Describe(document);
    ASSERT_EQ(shape.size(), size_t(c.expectedParagraphs));
    EXPECT_EQ(textOf(shape.front()), u"before"_qs);
    for (size_t k = 1; k < shape.size(); ++k)
        ASSERT_EQ(textOf(shape[k]), QStringLiteral("item %1").arg(k - 1));
    // What was read writes and reads back whole.
    QTextDocument again;
    EXPECT_FALSE(ReadRtf(platform::WriteRtf(document), &again, limits).limited);
    EXPECT_EQ(Describe(again), shape);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, RtfBounds,
    ::testing::Values(BoundCase{"paragraphs_in_bullets", 50, 10000, Form::RichEditBullets, 1000, 50},
                      BoundCase{"paragraphs_in_numbers", 20, 10000, Form::RichEditNumbers, 100, 20},
                      BoundCase{"bullet_items", 100000, 40, Form::RichEditBullets, 1000, 41},
                      BoundCase{"numbered_items", 100000, 7, Form::RichEditNumbers, 8, 8},
                      BoundCase{"list_table_items", 100000, 1, Form::WordListTable, 5, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// A long run of \par stops at the default bound, so a huge input costs no more than the bound.
TEST(RtfListShape, EmptyParagraphsBeyondTheDefaultBoundAreDropped)
{
    const RtfReadLimits limits;
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int k = 0; k < limits.maxParagraphs + 1000; ++k)
        rtf += "\\par";
    rtf += " text after}";
    QTextDocument document;
    const RtfReadResult result = ReadRtf(rtf, &document);
    EXPECT_TRUE(result.limited);
    EXPECT_EQ(document.blockCount(), limits.maxParagraphs);
    EXPECT_FALSE(document.toPlainText().contains(u"text after"_qs));
}

} // namespace
