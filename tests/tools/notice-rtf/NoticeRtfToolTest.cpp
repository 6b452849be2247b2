#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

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
    EXPECT_EQ(run({u"to-text"_qs}, "just a sentence").out, QByteArray("just a sentence\n"));
}

TEST(NoticeRtfTool, FailuresAreOneLineAndStatusOne)
{
    const Result missing = run({u"to-text"_qs, u"/nonexistent/body.rtf"_qs});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.count('\n'), 1) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.startsWith("notice-rtf: 无法读取 /nonexistent/body.rtf"));
    EXPECT_EQ(run({u"to-text"_qs, u"-"_qs, u"/nonexistent/out.txt"_qs}, "x").status, 1);
    EXPECT_EQ(run({u"sideways"_qs}).status, 2);
}

struct LimitCase
{
    const char *name;
    QStringList args;       // "@huge" is a sparse 2 GiB file
    const char *stdinFile;  // standard input from this file, else `input`
    QByteArray input;
    QByteArray message;     // part of the one line on standard error
};

const LimitCase kLimitCases[] = {
    {"huge_body_file", {u"to-text"_qs, u"@huge"_qs}, nullptr, {}, "@huge 超过 16777216 字节"},
    {"huge_html_file", {u"from-html"_qs, u"@huge"_qs}, nullptr, {}, "@huge 超过 16777216 字节"},
    {"endless_body_file", {u"to-html"_qs, u"/dev/zero"_qs}, nullptr, {}, "/dev/zero 超过 16777216 字节"},
    {"endless_body_input", {u"to-text"_qs}, "/dev/zero", {}, "standard input 超过 16777216 字节"},
    {"endless_text_input", {u"from-text"_qs, u"-"_qs}, "/dev/zero", {}, "standard input 超过 1048576 字节"},
    {"text_one_byte_over", {u"from-text"_qs}, nullptr, QByteArray(1024 * 1024 + 1, 'x'), "超过 1048576 字节"},
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class NoticeRtfToolLimits : public testing::TestWithParam<LimitCase> {};

// A tool that read the whole 2 GiB file would fail under this address-space limit instead of
// taking the machine's memory.
constexpr rlim_t kChildAddressSpace = rlim_t(2) << 30;

TEST_P(NoticeRtfToolLimits, RefusesInputOverItsLimitWithoutReadingIt)
{
    const LimitCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString huge = dir.filePath(u"huge.rtf"_qs);
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    QStringList args;
    for (QString arg : c.args)
        args << arg.replace(u"@huge"_qs, huge);
    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit{kChildAddressSpace, kChildAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
    });
    if (c.stdinFile)
        process.setStandardInputFile(QString::fromLatin1(c.stdinFile));
    process.start(QStringLiteral(NOTICE_RTF_TOOL), args);
    ASSERT_TRUE(process.waitForStarted());
    if (!c.stdinFile) {
        process.write(c.input);
        process.closeWriteChannel();
    }
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    QByteArray message = c.message;
    message.replace("@huge", huge.toUtf8());
    EXPECT_TRUE(err.startsWith("notice-rtf: ")) << err.toStdString();
    EXPECT_TRUE(err.contains(message)) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeRtfToolLimits, testing::ValuesIn(kLimitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NoticeRtfTool, TextAtItsLimitIsConverted)
{
    const Result rtf = run({u"from-text"_qs}, QByteArray(1024 * 1024, 'x'));
    EXPECT_EQ(rtf.status, 0) << rtf.err.toStdString();
    EXPECT_TRUE(rtf.out.startsWith("{\\rtf1"));
}

TEST(NoticeRtfTool, HelpNamesTheLimits)
{
    const Result help = run({u"--help"_qs});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("at most 16 MiB")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("at most 1 MiB")) << help.out.toStdString();
}

} // namespace
