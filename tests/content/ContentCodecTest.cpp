#include "content/ContentCodec.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"

#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::RichEdit;

namespace {

// A form holding one editor.
class CodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.setWindowTitle(u"消息处理"_qs);
        auto *layout = new QVBoxLayout(&form);
        editor = new RichEdit(&form);
        layout->addWidget(editor);
    }

    // Fills the editor with plain ASCII text so that its stored body is exactly bytes long.
    void fillToLength(int bytes)
    {
        // With one x, the stored length less 1 is the cost of the markup alone, and each further x
        // adds one byte. If that cost were 300, a target of 12000 would take 11700 characters.
        editor->setPlainText(u"x"_qs);
        const int base = platform::Gb18030Length(NormaliseBodyText(editor->toRtf())) - 1;
        ASSERT_GE(bytes, base + 1);
        editor->setPlainText(QString(bytes - base, u'x'));
        ASSERT_EQ(platform::Gb18030Length(NormaliseBodyText(editor->toRtf())), bytes);
    }

    bool split()
    {
        const NoticeBodyPieces body = CutNoticeBody(*editor, 12000, 4000);
        p1 = body.piece1;
        p2 = body.piece2;
        p3 = body.piece3;
        fault = body.fault;
        return fault.isEmpty();
    }

    QWidget form;
    RichEdit *editor = nullptr;
    QString p1 = u"old"_qs, p2 = u"old"_qs, p3 = u"old"_qs;
    QString fault;
};

// CR LF, a lone CR and a lone LF each count as one break: CR CR LF between a and b is two breaks,
// hence an empty line. A last line without a break gets one, empty text stays empty, and text ends
// at a NUL, whose case needs the explicit length 5 to hold the bytes after it.
TEST(NormaliseBodyText, LineBreaksBecomeCrLfAfterEveryLine)
{
    struct Case
    {
        QByteArray written;
        QString stored;
    } cases[] = {
        {"", u""_qs},
        {"a", u"a\r\n"_qs},
        {"a\r\n", u"a\r\n"_qs},
        {"a\nb\rc\r\nd", u"a\r\nb\r\nc\r\nd\r\n"_qs},
        {"a\n\nb", u"a\r\n\r\nb\r\n"_qs},
        {"a\r\r\nb", u"a\r\n\r\nb\r\n"_qs},
        {QByteArray("ab\0cd", 5), u"ab\r\n"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormaliseBodyText(c.written), c.stored) << c.written.toStdString();
}

TEST_F(CodecTest, ExactlyTheMaximumIsAcceptedAndCutIntoThreeFullPieces)
{
    fillToLength(12000);
    ASSERT_TRUE(split());
    EXPECT_EQ(p1.size(), 4000);
    EXPECT_EQ(p2.size(), 4000);
    EXPECT_EQ(p3.size(), 4000);
    EXPECT_EQ(p1 + p2 + p3, NormaliseBodyText(editor->toRtf()));
    EXPECT_TRUE(fault.isEmpty());
}

TEST_F(CodecTest, OneByteMoreIsRefusedWithTheLengthMessage)
{
    fillToLength(12001);
    const QString before = editor->toPlainText();
    EXPECT_FALSE(split());
    EXPECT_TRUE(p1.isEmpty() && p2.isEmpty() && p3.isEmpty());
    EXPECT_EQ(fault, u"详细：消息内容长度为\"12001\"超过\"12000\"的最大限制！"_qs);
    EXPECT_EQ(editor->toPlainText(), before);
}

TEST_F(CodecTest, OnePieceAndOneByte)
{
    fillToLength(4001);
    ASSERT_TRUE(split());
    EXPECT_EQ(p1.size(), 4000);
    EXPECT_EQ(p2, u"\n"_qs);   // the cut falls between CR and LF of the last line
    EXPECT_TRUE(p3.isEmpty());
}

TEST_F(CodecTest, EmptyEditorStillStoresADocument)
{
    editor->clear();
    ASSERT_TRUE(split());
    EXPECT_TRUE(p1.startsWith(u"{\\rtf1"_qs));
    EXPECT_TRUE(p2.isEmpty() && p3.isEmpty());
}

TEST_F(CodecTest, LimitCountsTheFormattedTextNotTheVisibleCharacters)
{
    // 1500 visible characters, every one with its own colour and size: far beyond 12000 bytes.
    QTextCursor cursor(editor->document());
    for (int i = 0; i < 1500; ++i) {
        QTextCharFormat format;
        format.setForeground(QColor::fromRgb(i * 7919 % 0xffffff));
        format.setFontPointSize(8 + i % 20);
        format.setFontWeight(i % 2 ? QFont::Bold : QFont::Normal);
        cursor.insertText(u"字"_qs, format);
    }
    EXPECT_LE(platform::Gb18030Length(editor->toPlainText()), 3000);
    EXPECT_FALSE(split());
    EXPECT_TRUE(fault.startsWith(u"详细：消息内容长度为"_qs)) << fault.toStdString();
}

TEST_F(CodecTest, StoringAndLoadingShowsTheSameDocument)
{
    QTextCursor cursor(editor->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(u"通知 "_qs, bold);
    // The empty format is passed so that this text does not take over the bold of the text before
    // it.
    cursor.insertText(u"正文 😀"_qs, QTextCharFormat());
    const QByteArray before = editor->toRtf();
    ASSERT_TRUE(split());

    RichEdit other;
    other.setText(p1 + p2 + p3);
    EXPECT_EQ(other.toPlainText(), editor->toPlainText());
    EXPECT_EQ(other.toRtf(), before);
}

// LoadNoticeBody over rows of an in-memory database.
class LoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ConnectionSettings settings;
        settings.driver = u"QSQLITE"_qs;
        settings.database = u":memory:"_qs;
        connection = std::make_unique<platform::Connection>(settings);
        connection->open();
        dataSet.setRemoteServer(connection.get());
        box.setPlainText(u"previous body"_qs);
    }

    void openRow(const QVariant &c0, const QVariant &c1, const QVariant &c2, const QString &names = u"CONTENT, Content1, content2"_qs)
    {
        // Column names cannot be bound as parameters, so they are put into the SQL text; the
        // values are bound.
        const QStringList n = names.split(u", "_qs);
        dataSet.close();
        dataSet.setCommandText(QStringLiteral("select :a as %1, :b as %2, :c as %3").arg(n[0], n[1], n[2]));
        dataSet.setParam(u"a"_qs, c0);
        dataSet.setParam(u"b"_qs, c1);
        dataSet.setParam(u"c"_qs, c2);
        dataSet.open();
    }

    std::unique_ptr<platform::Connection> connection;
    platform::ClientDataSet dataSet;
    RichEdit box;
};

TEST_F(LoadTest, JoinsTheThreeColumnsWithANullBetween)
{
    const QString body = u"{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0\\b \\'d6\\'d8\\'d2\\'aa\\b0  text\\par}"_qs;
    // The cut after 20 characters splits \ansicpg936 into \ansicpg9 and 36, so the columns must be
    // joined with nothing between them, the null one as empty text, before the RTF is read.
    openRow(body.left(20), QVariant(QMetaType(QMetaType::QString)), body.mid(20));
    LoadNoticeBody(&box, &dataSet);
    EXPECT_EQ(box.toPlainText(), u"重要 text"_qs);
    QTextCursor at(box.document());
    // charFormat() describes the character before the cursor, so position 1 reads the first one.
    at.setPosition(1);
    EXPECT_TRUE(at.charFormat().font().bold());
}

TEST_F(LoadTest, PlainTextAndDamagedRtfShowAsPlainText)
{
    for (const QString &text : {u"A plain sentence, no header."_qs, u"{\\rt broken"_qs, u"<b>not html</b>"_qs}) {
        openRow(text, QString(), QString());
        LoadNoticeBody(&box, &dataSet);
        EXPECT_EQ(box.toPlainText(), text);
    }
}

// A body shown after a formatted one takes none of the formatting of the previous body.
TEST_F(LoadTest, NextBodyTakesNothingFromTheFormattedOneBefore)
{
    const QString formatted =
        u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\qc\\f0\\fs40\\b\\i\\ul\\cf1 Big\\par}"_qs;
    for (const QString &next : {u"plain"_qs, u"{\\rtf1\\ansi plain\\par}"_qs}) {
        SCOPED_TRACE(next.toStdString());
        openRow(formatted, QString(), QString());
        LoadNoticeBody(&box, &dataSet);
        QTextCursor at(box.document());
        at.setPosition(1);
        // Without these two checks the ones below would also pass if the formatting had never been
        // loaded.
        ASSERT_TRUE(at.charFormat().font().bold());
        ASSERT_TRUE(at.blockFormat().alignment() & Qt::AlignHCenter);

        openRow(next, QString(), QString());
        LoadNoticeBody(&box, &dataSet);
        ASSERT_EQ(box.toPlainText(), u"plain"_qs);
        at = QTextCursor(box.document());
        at.setPosition(1);
        const QTextCharFormat format = at.charFormat();
        EXPECT_FALSE(format.font().bold());
        EXPECT_FALSE(format.fontItalic());
        EXPECT_FALSE(format.fontUnderline());
        EXPECT_NE(format.foreground().color(), QColor(Qt::red));
        // \fs counts half points, so \fs40 is 20 points.
        EXPECT_FALSE(format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() == 20);
        EXPECT_FALSE(at.blockFormat().alignment() & Qt::AlignHCenter);
    }
}

TEST_F(LoadTest, ColumnNamesAnyCase)
{
    openRow(u"a"_qs, u"b"_qs, u"c"_qs, u"content, CONTENT1, CoNtEnT2"_qs);
    LoadNoticeBody(&box, &dataSet);
    EXPECT_EQ(box.toPlainText(), u"abc"_qs);
}

TEST_F(LoadTest, ClosedOrEmptyDataSetClearsTheBox)
{
    LoadNoticeBody(&box, &dataSet);   // closed
    EXPECT_TRUE(box.document()->isEmpty());

    // The first call emptied the box, so it is filled again to show that an open dataset without
    // rows clears it too.
    box.setPlainText(u"previous body"_qs);
    dataSet.close();
    dataSet.setCommandText(u"select 'x' as content, 'y' as content1, 'z' as content2 where 1 = 0"_qs);
    dataSet.open();
    LoadNoticeBody(&box, &dataSet);
    EXPECT_TRUE(box.document()->isEmpty());
}

TEST_F(LoadTest, MissingColumnIsTheDataSetsError)
{
    dataSet.close();
    dataSet.setCommandText(u"select 'x' as content, 'y' as content1"_qs);
    dataSet.open();
    box.setPlainText(u"previous body"_qs);
    EXPECT_THROW(LoadNoticeBody(&box, &dataSet), platform::Exception);
    // The box must be empty although the load failed, so a body that belongs to another row is not
    // left on show.
    EXPECT_TRUE(box.document()->isEmpty()) << "the previous body stays shown";
}

} // namespace
