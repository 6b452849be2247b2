/*
 * Runs the notice-rtf command line tool as a separate process and checks its output, error text
 * and exit status. The helper feeds standard input and collects the results, so the tests see the
 * tool as a shell would. They convert text and HTML to RTF and back, then try bad paths and an
 * unknown command.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(NOTICE_RTF_TOOL), args);
    process.write(input);
    // Ends the tool's standard input. A tool that reads to the end of its input would otherwise
    // keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(NoticeRtfTool, TextThroughRtfAndBack)
{
    const QByteArray text = "第一行 bold?\n第二行 😀\n\ttab\n";
    const Result rtf = run({u"from-text"_qs}, text);
    ASSERT_EQ(rtf.status, 0) << rtf.err.toStdString();
    EXPECT_TRUE(rtf.out.startsWith("{\\rtf1\\ansi\\ansicpg936"));
    const Result back = run({u"to-text"_qs}, rtf.out);
    ASSERT_EQ(back.status, 0);
    // The bytes must match exactly, including the tab, the emoji and the final line break.
    EXPECT_EQ(back.out, text);
}

TEST(NoticeRtfTool, HtmlInAndOutWithFiles)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(u"in.html"_qs);
    const QString body = dir.filePath(u"body.rtf"_qs);
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p><b>粗体</b> text</p><p align=\"center\">居中</p>");
    file.close();
    ASSERT_EQ(run({u"from-html"_qs, in, body}).status, 0);
    const Result html = run({u"to-html"_qs, body});
    ASSERT_EQ(html.status, 0);
    EXPECT_TRUE(html.out.contains("font-weight:700"));
    EXPECT_TRUE(html.out.contains("align=\"center\""));
    EXPECT_EQ(run({u"to-text"_qs, body}).out, QByteArray("粗体 text\n居中\n"));
}

TEST(NoticeRtfTool, PlainInputShowsAsPlainText)
{
    // Input without RTF markup is taken as text, and the output gains a closing line break.
    EXPECT_EQ(run({u"to-text"_qs}, "just a sentence").out, QByteArray("just a sentence\n"));
}

TEST(NoticeRtfTool, FailuresAreOneLineAndStatusOne)
{
    const Result missing = run({u"to-text"_qs, u"/nonexistent/body.rtf"_qs});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.count('\n'), 1) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.startsWith("notice-rtf: cannot read /nonexistent/body.rtf"));
    // The dash stands for standard input, so here it is the output path that fails.
    EXPECT_EQ(run({u"to-text"_qs, u"-"_qs, u"/nonexistent/out.txt"_qs}, "x").status, 1);
    // An unknown command gives status 2, apart from the 1 of a failed read or write.
    EXPECT_EQ(run({u"sideways"_qs}).status, 2);
}

} // namespace
