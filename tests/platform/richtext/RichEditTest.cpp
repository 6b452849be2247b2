#include "platform/richtext/RichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTest>

#include <gtest/gtest.h>

using platform::RichEdit;

namespace {

void select(RichEdit &edit, int from, int to)
{
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

QTextCharFormat at(RichEdit &edit, int position)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(position);
    return cursor.charFormat();
}

TEST(RichEdit, DefaultFontIsTheChineseBodyFont)
{
    RichEdit edit;
    const QFont font = edit.document()->defaultFont();
    EXPECT_EQ(font.families().value(0), u"MS Sans Serif"_qs);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_GE(font.families().size(), 2) << "no installed Chinese font to fall back to";
    EXPECT_TRUE(edit.toRtf().contains("{\\f0\\fnil\\fcharset134 MS Sans Serif;}"));
    EXPECT_EQ(qRound(edit.selectionCharFormat().fontPointSize() * 2), 20);
}

TEST(RichEdit, TextSetterReadsRtfAsRichTextAndAnythingElseAsPlainText)
{
    struct Case
    {
        QString text;
        QString shown;
        bool bold;
    } cases[] = {
        {u"{\\rtf1\\ansi\\ansicpg936 \\b \\'d6\\'d0\\b0 x\\par}"_qs, u"中x"_qs, true},
        {u"  \r\n{\\rtf1 {\\b bold}}"_qs, u"bold"_qs, true},
        {u"plain <b>not html</b> {\\b no}"_qs, u"plain <b>not html</b> {\\b no}"_qs, false},
        {u"{\\rt1 damaged"_qs, u"{\\rt1 damaged"_qs, false},
        {u"line one\r\nline two"_qs, u"line one\nline two"_qs, false},
        // raw code page 936 bytes inside RTF that reached us decoded as text
        {u"{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 通知}"_qs, u"通知"_qs, false},
        {QString(), QString(), false},
    };
    for (const Case &c : cases) {
        RichEdit edit;
        edit.setText(c.text);
        EXPECT_EQ(edit.toPlainText(), c.shown) << qPrintable(c.text);
        EXPECT_EQ(at(edit, 1).font().bold(), c.bold) << qPrintable(c.text);
        EXPECT_FALSE(edit.canUndo()) << "setting the text is not undoable";
    }
}

TEST(RichEdit, ALongDocumentOnScreenIsLaidOutAtTheBoxWidth)
{
    RichEdit edit;
    edit.resize(300, 120);
    edit.show();
    QApplication::processEvents();
    ASSERT_GT(edit.document()->pageSize().width(), 0);
    QString rtf = u"{\\rtf1\\ansi "_qs;
    for (int i = 0; i < 200; ++i)
        rtf += u"paragraph %1 with enough words to wrap inside a narrow box\\par "_qs.arg(i);
    rtf += u'}';
    edit.setText(rtf);
    EXPECT_EQ(edit.document()->pageSize().width(), edit.viewport()->width()) << "the box's width is given back after reading";
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    // What is on screen is laid out at once, the rest once the events have run.
    EXPECT_TRUE(edit.document()->firstBlock().layout()->lineCount() > 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit.document()->lastBlock().layout()->lineCount() > 0; }, 5000));
    EXPECT_GT(edit.document()->size().height(), 200 * 2 * edit.fontMetrics().height() * 0.9)
        << "every paragraph wraps at the box's width";
    edit.setText(u"plain"_qs);
    EXPECT_EQ(edit.toPlainText(), u"plain"_qs);
}

TEST(RichEdit, SelectionFormattingAffectsOnlyTheSelection)
{
    RichEdit edit;
    edit.setPlainText(u"abcdef"_qs);
    select(edit, 2, 4);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    edit.setSelectionCharFormat(bold);
    EXPECT_FALSE(at(edit, 2).font().bold());
    EXPECT_TRUE(at(edit, 3).font().bold());
    EXPECT_TRUE(at(edit, 4).font().bold());
    EXPECT_FALSE(at(edit, 5).font().bold());
    EXPECT_TRUE(edit.selectionCharFormat().font().bold());
    EXPECT_TRUE(edit.canUndo());
}

TEST(RichEdit, DefaultFormattingChangesTextWithoutOwnFormatAndWhatIsTypedNext)
{
    RichEdit edit;
    edit.setPlainText(u"abc"_qs);
    edit.moveCursor(QTextCursor::End);
    QTextCharFormat changes;
    changes.setFontWeight(QFont::Bold);
    changes.setFontPointSize(14);
    edit.setDefaultCharFormat(changes);
    EXPECT_TRUE(edit.defaultCharFormat().font().bold());
    EXPECT_EQ(edit.defaultCharFormat().fontPointSize(), 14);
    edit.insertPlainText(u"d"_qs);
    const QFont typed = at(edit, 4).font().resolve(edit.document()->defaultFont());
    EXPECT_TRUE(typed.bold());
    EXPECT_EQ(typed.pointSizeF(), 14);
    // The Chinese fallback stays behind a chosen family.
    QTextCharFormat family;
    family.setFontFamilies({u"Arial"_qs});
    edit.setDefaultCharFormat(family);
    EXPECT_EQ(edit.document()->defaultFont().families().value(0), u"Arial"_qs);
    EXPECT_TRUE(edit.document()->defaultFont().families().contains(u"MS Sans Serif"_qs));
}

TEST(RichEdit, AlignmentAndBulletsOfTheSelectedParagraphs)
{
    RichEdit edit;
    edit.setPlainText(u"one\ntwo\nthree"_qs);
    select(edit, 1, 5);   // "one" and "two"
    edit.setSelectionAlignment(Qt::AlignHCenter);
    edit.setSelectionBullets(true);
    const QTextBlock one = edit.document()->begin();
    const QTextBlock two = one.next();
    const QTextBlock three = two.next();
    EXPECT_TRUE(one.blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(two.blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(three.blockFormat().alignment() & Qt::AlignHCenter);
    ASSERT_NE(one.textList(), nullptr);
    EXPECT_EQ(one.textList(), two.textList());
    EXPECT_EQ(three.textList(), nullptr);
    EXPECT_TRUE(edit.selectionHasBullets());
    EXPECT_EQ(edit.selectionAlignment(), Qt::AlignHCenter);

    select(edit, 0, 0);
    edit.setSelectionBullets(false);
    EXPECT_EQ(edit.document()->begin().textList(), nullptr);
    EXPECT_NE(edit.document()->begin().next().textList(), nullptr);
    EXPECT_FALSE(edit.selectionHasBullets());
    edit.setSelectionAlignment(Qt::AlignRight);
    EXPECT_EQ(edit.selectionAlignment(), Qt::AlignRight);
}

TEST(RichEdit, SelectionChangeIsNotifiedOncePerMove)
{
    RichEdit edit;
    edit.setPlainText(u"abcdef"_qs);
    QSignalSpy spy(&edit, &RichEdit::selectionChange);
    select(edit, 1, 3);
    EXPECT_EQ(spy.count(), 1);
    select(edit, 1, 3);
    EXPECT_EQ(spy.count(), 1);
    edit.moveCursor(QTextCursor::End);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(edit.selectionLength(), 0);
}

TEST(RichEdit, ReadingADocumentIsToldOnceWithTheNewText)
{
    RichEdit edit;
    edit.setText(u"{\\rtf1 old body}"_qs);
    select(edit, 0, 3);
    QStringList seenTexts;
    QObject::connect(&edit, &QTextEdit::textChanged, [&] { seenTexts << edit.toPlainText(); });
    QSignalSpy copy(&edit, &QTextEdit::copyAvailable);
    QSignalSpy moved(&edit, &RichEdit::selectionChange);
    edit.setText(u"{\\rtf1 new {\\b body}}"_qs);
    EXPECT_EQ(seenTexts, QStringList{u"new body"_qs}) << "never empty in between";
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(copy.last().at(0).toBool()) << "the selection went with the old document";
    EXPECT_EQ(edit.textCursor().position(), 0);
    EXPECT_GE(moved.count(), 1);
    // A caret already at the start still tells the toolbar of the new document.
    moved.clear();
    edit.setText(u"{\\rtf1 third}"_qs);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(seenTexts.last(), u"third"_qs);
}

TEST(RichEdit, PasteQueryFollowsTheClipboard)
{
    RichEdit edit;
    QApplication::clipboard()->clear();
    auto *empty = new QMimeData;
    QApplication::clipboard()->setMimeData(empty);
    EXPECT_FALSE(edit.canPasteClipboard());
    QApplication::clipboard()->setText(u"pasted"_qs);
    EXPECT_TRUE(edit.canPasteClipboard());
}

TEST(RichEdit, WritesAndReadsItsWholeDocument)
{
    RichEdit edit;
    edit.setPlainText(u"第一段\n第二段"_qs);
    select(edit, 0, 2);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    edit.setSelectionCharFormat(italic);
    const QByteArray rtf = edit.toRtf();   // the selection plays no part
    RichEdit other;
    other.setRtf(rtf);
    EXPECT_EQ(other.toPlainText(), edit.toPlainText());
    EXPECT_TRUE(at(other, 1).font().italic());
    EXPECT_FALSE(at(other, 3).font().italic());
    EXPECT_EQ(other.toRtf(), rtf);
}

} // namespace
