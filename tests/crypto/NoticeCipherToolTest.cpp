/*
 * Runs the notice cipher command-line tool as a child process and checks its exit code and output
 * streams. For each table row the test writes a fresh set of key and configuration files, puts
 * their folder into the arguments, sends the value through standard input and waits for the tool
 * to end. Success must print exactly the expected result, while a failure must leave standard
 * output empty and explain itself on standard error.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ToolCase
{
    const char *name;
    QStringList args;   // "@dir" in an argument is replaced by the case's folder
    QByteArray input;
    // 0 is success, 1 a value or file that the tool refuses, 2 a wrong command line, which goes
    // with the usage text.
    int exitCode;
    QByteArray output;  // exact standard output when exitCode is 0, else part of standard error
};

// Files every case can name: @dir/key (key text "12345678"), @dir/host.ini (KeyGuid
// {6E1D4A3C-...}, settings key 4cd4bdf6...), @dir/default.ini (no KeyGuid), @dir/bad.ini.
const ToolCase kToolCases[] = {
    {"default_key_encrypt", {"encrypt"}, "ftp.example.net\n", 0, "B04A86D10F918D5C5A58729D95969121\n"},
    {"default_key_decrypt", {"decrypt"}, "B04A86D10F918D5C5A58729D95969121\n", 0, "ftp.example.net\n"},
    {"config_without_guid_is_default", {"decrypt", "--config", "@dir/default.ini"}, "b04a86d10f918d5c5a58729d95969121", 0, "ftp.example.net\n"},
    {"config_guid_encrypt", {"encrypt", "--config", "@dir/host.ini"}, "abc", 0, "8333717D0EA3D0EA\n"},
    {"config_guid_decrypt_crlf", {"--config", "@dir/host.ini", "decrypt"}, "8333717D0EA3D0EA\r\n", 0, "abc\n"},
    {"key_file_encrypt", {"encrypt", "--key-file", "@dir/key"}, "abc\n", 0, "2C8369311A2E38FA\n"},
    {"key_file_decrypt", {"decrypt", "--key-file", "@dir/key"}, "2C8369311A2E38FA", 0, "abc\n"},
    {"chinese_value_as_code_page_936", {"encrypt", "--key-file", "@dir/key"}, "消息处理\n", 0, "139B4D87FCE8197E\n"},
    {"empty_value", {"encrypt"}, "\n", 0, "\n"},
    {"not_hex", {"decrypt"}, "B04A86D10F918D5C 5A58729D95969121\n", 1, "Error: not a Hex String"},
    {"trailing_zero", {"encrypt"}, QByteArray("abc\0", 4), 1, "Error: the last char is NULL char."},
    {"input_not_utf8", {"encrypt"}, "\xff\xfe", 1, "not UTF-8"},
    {"malformed_guid", {"encrypt", "--config", "@dir/bad.ini"}, "abc", 1, "GUID 格式不对"},
    {"missing_config", {"encrypt", "--config", "@dir/none.ini"}, "abc", 1, "cannot read configuration file"},
    {"missing_key_file", {"encrypt", "--key-file", "@dir/none"}, "abc", 1, "cannot read key file"},
    {"no_mode", {}, "abc", 2, "usage"},
    {"value_on_command_line", {"encrypt", "secret"}, "", 2, "usage"},
    {"key_file_and_config", {"encrypt", "--key-file", "@dir/key", "--config", "@dir/host.ini"}, "abc", 2, "usage"},
    {"option_without_file", {"encrypt", "--key-file"}, "abc", 2, "usage"},
};

void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class NoticeCipherTool : public testing::TestWithParam<ToolCase> {};

// The file is closed, and so flushed, when the local QFile goes out of scope; the tool therefore
// sees complete files. A failed ASSERT leaves only this function, not the calling test.
void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_P(NoticeCipherTool, Runs)
{
    const ToolCase &c = GetParam();
    // Each case has its own folder, removed with the object, so cases cannot disturb one another.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Write(dir.filePath("key"), "12345678\n");
    Write(dir.filePath("host.ini"), "[identity]\nsite=A\n[security]\nKeyGuid={6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94}\n");
    Write(dir.filePath("default.ini"), "[security]\nKeyGuid=\n");
    // The same GUID as in host.ini but without braces, which alone must make it malformed.
    Write(dir.filePath("bad.ini"), "[security]\nKeyGuid=6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94\n");

    QStringList args;
    // Taken by value because replace changes the string in place and the table is const.
    for (QString arg : c.args)
        args << arg.replace(QLatin1String("@dir"), dir.path());
    QProcess tool;
    // The macro must expand to a string literal for QStringLiteral. Arguments go as a list, so a
    // folder path with blanks needs no quoting.
    tool.start(QStringLiteral(NOTICE_CIPHER_TOOL), args);
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(c.input);
    // Signals the end of input; a tool that reads to the end would otherwise wait until the
    // timeout below.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    // After a crash the exit code means nothing, so a normal exit is checked separately.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    // The streamed part is evaluated only when the codes differ, so on a match standard error is
    // still unread for the check further down.
    EXPECT_EQ(tool.exitCode(), c.exitCode) << tool.readAllStandardError().toStdString();
    if (c.exitCode == 0) {
        EXPECT_EQ(tool.readAllStandardOutput(), c.output);
    } else {
        // Keeps a failed run from handing partial output to whoever reads the result.
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(tool.readAllStandardError().contains(c.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeCipherTool, testing::ValuesIn(kToolCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
