// Another RTF program (LibreOffice, headless) reads what the writer writes, and the reader
// reads what it writes, with the same text and formats.
#include "DocumentShape.h"

#include "platform/richtext/RichEdit.h"
#include "platform/richtext/Rtf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace shape;

namespace {

// Runs soffice on files in a temporary folder. GoogleTest makes a new fixture object for each
// test, so no test sees another's files or soffice profile, and the folder goes away with the
// object.
class Interop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_soffice = QStandardPaths::findExecutable(u"soffice"_qs);
        if (m_soffice.isEmpty()) {
            // On a build server that sets CI to exactly "true", a missing soffice fails the test
            // instead of letting it pass unnoticed as skipped. Either way the test body doesn't
            // run.
            if (qgetenv("CI") == "true")
                FAIL() << "soffice (libreoffice-writer-nogui) is not installed";
            GTEST_SKIP() << "soffice is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
    }

    // Converts file (in the work folder) with soffice; answers the converted file's bytes.
    QByteArray convert(const QString &name, const QByteArray &content, const QString &to,
                       const QString &inFilter = QString())
    {
        const QString source = m_dir.filePath(name);
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the bytes to disk before the other process opens the file.
        file.close();
        // A separate folder, because converting again.rtf to rtf would otherwise make the source
        // its own target.
        const QString outDir = m_dir.filePath(u"out"_qs);
        // A profile of its own keeps the run apart from the user's settings and from a soffice
        // that is already open.
        QStringList args{u"-env:UserInstallation=file://"_qs + m_dir.filePath(u"profile"_qs), u"--headless"_qs,
                         u"--norestore"_qs};
        if (!inFilter.isEmpty())
            args << u"--infilter="_qs + inFilter;
        args << u"--convert-to"_qs << to << u"--outdir"_qs << outDir << source;
        QProcess process;
        process.start(m_soffice, args);
        // Waits three minutes at most. ASSERT can't be used in a function that returns a value, so
        // after a failure the code goes on and the caller gets whatever can be read.
        EXPECT_TRUE(process.waitForFinished(180000)) << "soffice did not finish";
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The target may carry a filter: from "txt:Text (encoded):UTF8" only "txt" is kept, so
        // ours.rtf is read back from out/ours.txt.
        const QString extension = to.section(u':', 0, 0);
        QFile result(QDir(outDir).filePath(QFileInfo(name).completeBaseName() + u'.' + extension));
        EXPECT_TRUE(result.open(QIODevice::ReadOnly)) << result.fileName().toStdString();
        return result.readAll();
    }

    QString m_soffice;
    QTemporaryDir m_dir;
};

// Mixes Chinese, a character outside the 16-bit range, a tab, neighbouring runs of different
// format and two bullets that form one list. The last paragraph has text, since exportedLines
// drops empty lines at the end.
std::vector<ParagraphSpec> sampleBody()
{
    return {
        {{{u"重要通知"_qs, Bold() | Font(u"SimSun"_qs, 14)}}, Qt::AlignHCenter},
        {{{u"各位同事："_qs, {}}, {u"明天"_qs, Underline()}, {u"上午九点"_qs, Color(Qt::red) | Italic()}, {u"开会。"_qs, {}}}},
        {{{u"议程一"_qs, {}}}, Qt::AlignLeft, List::Bullet},
        {{{u"议程二 (bold)"_qs, Bold()}}, Qt::AlignLeft, List::Bullet},
        {{{u"emoji 😀, hangul 가, euro €, tab\there"_qs, {}}}},
        {{{u"right-aligned 落款"_qs, {}}}, Qt::AlignRight},
    };
}

// LibreOffice's text export: byte order mark, list markers before bullet items.
QStringList exportedLines(const QByteArray &text)
{
    QString s = QString::fromUtf8(text);
    if (s.startsWith(QChar(0xfeff)))
        s.remove(0, 1);
    QStringList lines = s.split(u'\n');
    // A final newline splits into an empty last item. Blank lines between others stay.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        line.remove(u'\r');
        // Trimming comes first, as an indent before the marker would hide it from startsWith. "•
        // one" becomes "one"; a number marker would stay.
        line = line.trimmed();
        if (line.startsWith(u"• "_qs))
            line.remove(0, 2);
    }
    return lines;
}

TEST_F(Interop, OtherProgramReadsTheWrittenTextAndFormats)
{
    QTextDocument ours;
    ours.setDefaultFont(platform::RichEdit::defaultChineseFont());
    Build(ours, sampleBody());
    const QByteArray rtf = platform::WriteRtf(ours);

    const QStringList lines = exportedLines(convert(u"ours.rtf"_qs, rtf, u"txt:Text (encoded):UTF8"_qs));
    QStringList expected;
    for (QTextBlock block = ours.begin(); block.isValid(); block = block.next())
        expected << block.text().trimmed();
    EXPECT_EQ(lines, expected);

    // Its RTF of our document reads back with our formats.
    QTextDocument back;
    // Same default font as ours, because Describe fills unset sizes from it and halfPoints is
    // compared below.
    back.setDefaultFont(platform::RichEdit::defaultChineseFont());
    platform::ReadRtf(convert(u"again.rtf"_qs, rtf, u"rtf"_qs), &back);
    const Document a = Describe(ours);
    const Document b = Describe(back);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].align, a[i].align) << i;
        EXPECT_EQ(b[i].list, a[i].list) << i;
        ASSERT_EQ(b[i].runs.size(), a[i].runs.size()) << b[i] << a[i];
        // Compared field by field rather than with ==, so family and strike don't count here.
        for (size_t k = 0; k < a[i].runs.size(); ++k) {
            const shape::Run &x = a[i].runs[k];
            const shape::Run &y = b[i].runs[k];
            EXPECT_EQ(y.text, x.text);
            EXPECT_EQ(y.bold, x.bold) << y;
            EXPECT_EQ(y.italic, x.italic) << y;
            EXPECT_EQ(y.underline, x.underline) << y;
            // Automatic colour counts as black, so a run with no colour matches one that came back
            // with an explicit #000000.
            EXPECT_EQ(y.color.isEmpty() ? u"#000000"_qs : y.color, x.color.isEmpty() ? u"#000000"_qs : x.color) << y;
            EXPECT_EQ(y.halfPoints, x.halfPoints) << y;
        }
    }
}

TEST_F(Interop, ReaderReadsWhatTheOtherProgramWrites)
{
    const QByteArray html = u"<html><body><p><b>粗体</b> 普通 <i>italic</i> 😀 <u>下划线</u></p>"
                            "<ul><li>one</li><li>two</li></ul><ol><li>first</li></ol>"
                            "<p align=\"center\">居中 <font color=\"#0000ff\">蓝色</font></p></body></html>"_qs.toUtf8();
    QTextDocument document;
    // The named filter loads the page as a Writer text document, which can then be saved as RTF.
    platform::ReadRtf(convert(u"doc.html"_qs, html, u"rtf"_qs, u"HTML (StarWriter)"_qs), &document);
    const Document doc = Describe(document);
    QStringList texts;
    for (const Paragraph &p : doc) {
        QString t;
        for (const shape::Run &r : p.runs)
            t += r.text;
        texts << t;
    }
    while (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast();
    // Stops here on a mismatch, because the checks below index up to doc[4] and take the first run
    // of doc[0].
    ASSERT_EQ(texts, QStringList({u"粗体 普通 italic 😀 下划线"_qs, u"one"_qs, u"two"_qs, u"first"_qs, u"居中 蓝色"_qs}));
    EXPECT_TRUE(doc[0].runs[0].bold);
    EXPECT_EQ(doc[0].runs[0].text, u"粗体"_qs);
    bool italic = false, underline = false, blue = false;
    // Searches by text instead of position, so it doesn't matter how the plain text and spaces
    // between are split into runs.
    for (const shape::Run &r : doc[0].runs) {
        italic |= r.italic && r.text == u"italic"_qs;
        underline |= r.underline && r.text == u"下划线"_qs;
    }
    for (const shape::Run &r : doc[4].runs)
        blue |= r.text == u"蓝色"_qs && r.color == u"#0000ff"_qs;
    EXPECT_TRUE(italic);
    EXPECT_TRUE(underline);
    EXPECT_TRUE(blue);
    EXPECT_EQ(doc[1].list, List::Bullet);
    EXPECT_EQ(doc[2].list, List::Bullet);
    EXPECT_EQ(doc[3].list, List::Decimal);
    EXPECT_EQ(doc[4].align, u"center"_qs);
}

TEST_F(Interop, OtherProgramReadsTheRichEditShape)
{
    QFile file(QStringLiteral(NOTICE_TEST_FIXTURES "/rtf/richedit-936.rtf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextDocument ours;
    platform::ReadRtf(file.readAll(), &ours);
    // The first readAll left the position at the end; without the seek soffice would be given an
    // empty file.
    file.seek(0);
    const QStringList lines = exportedLines(convert(u"re.rtf"_qs, file.readAll(), u"txt:Text (encoded):UTF8"_qs));
    // Only the left side has been trimmed and stripped of empty last lines, so the fixture's
    // paragraphs must have no blanks at their edges and no empty paragraph at the end.
    EXPECT_EQ(lines, ours.toPlainText().split(u'\n'));
}

} // namespace
