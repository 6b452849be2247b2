#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

struct ToolCase
{
    const char *name;
    QStringList args;   // "@dir" in an argument is replaced by the case's folder
    QByteArray input;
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
    {"input_not_utf8", {"encrypt"}, "\xff\xfe", 1, "标准输入不是 UTF-8 文本"},
    {"malformed_guid", {"encrypt", "--config", "@dir/bad.ini"}, "abc", 1, "GUID 格式不对"},
    {"missing_config", {"encrypt", "--config", "@dir/none.ini"}, "abc", 1, "无法读取配置文件"},
    {"missing_key_file", {"encrypt", "--key-file", "@dir/none"}, "abc", 1, "无法读取密钥文件"},
    {"key_file_readable_by_others", {"encrypt", "--key-file", "@dir/open-key"}, "abc", 1, "chmod 600"},
    {"config_readable_by_group", {"encrypt", "--config", "@dir/open.ini"}, "abc", 1, "组或其他用户可以访问"},
    {"no_mode", {}, "abc", 2, "用法：notice-cipher"},
    {"value_on_command_line", {"encrypt", "secret"}, "", 2, "用法：notice-cipher"},
    {"key_file_and_config", {"encrypt", "--key-file", "@dir/key", "--config", "@dir/host.ini"}, "abc", 2, "用法：notice-cipher"},
    {"option_without_file", {"encrypt", "--key-file"}, "abc", 2, "用法：notice-cipher"},
};

void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class NoticeCipherTool : public testing::TestWithParam<ToolCase> {};

void Write(const QString &path, const QByteArray &bytes,
           QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.setPermissions(permissions));
}

TEST_P(NoticeCipherTool, Runs)
{
    const ToolCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Write(dir.filePath("key"), "12345678\n");
    Write(dir.filePath("host.ini"), "[identity]\nsite=A\n[security]\nKeyGuid={6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94}\n");
    Write(dir.filePath("default.ini"), "[security]\nKeyGuid=\n");
    Write(dir.filePath("bad.ini"), "[security]\nKeyGuid=6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94\n");
    Write(dir.filePath("open-key"), "12345678\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    Write(dir.filePath("open.ini"), "[security]\nKeyGuid={6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94}\n",
          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    QStringList args;
    for (QString arg : c.args)
        args << arg.replace(QLatin1String("@dir"), dir.path());
    QProcess tool;
    tool.start(QStringLiteral(NOTICE_CIPHER_TOOL), args);
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(c.input);
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), c.exitCode) << tool.readAllStandardError().toStdString();
    if (c.exitCode == 0) {
        EXPECT_EQ(tool.readAllStandardOutput(), c.output);
    } else {
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(tool.readAllStandardError().contains(c.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeCipherTool, testing::ValuesIn(kToolCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LimitCase
{
    const char *name;
    QStringList args;   // "@dir" as above; @dir/huge is a sparse 2 GiB file
    const char *stdinFile; // standard input from this file, else `input`
    QByteArray input;
    int exitCode;
    QByteArray message; // part of standard error when exitCode is 1
};

const LimitCase kLimitCases[] = {
    {"huge_key_file", {"encrypt", "--key-file", "@dir/huge"}, nullptr, "abc", 1, "密钥文件 @dir/huge 超过 4096 字节"},
    {"huge_config", {"encrypt", "--config", "@dir/huge"}, nullptr, "abc", 1, "配置文件 @dir/huge 超过 1048576 字节"},
    {"endless_value", {"encrypt"}, "/dev/zero", {}, 1, "标准输入超过 65536 字节"},
    {"value_one_byte_over", {"encrypt"}, nullptr, QByteArray(64 * 1024 + 1, 'v'), 1, "标准输入超过 65536 字节"},
    {"value_at_limit", {"encrypt"}, nullptr, QByteArray(64 * 1024, 'v'), 0, {}},
    {"key_file_at_limit", {"encrypt", "--key-file", "@dir/key4k"}, nullptr, "abc", 0, {}},
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class NoticeCipherToolLimits : public testing::TestWithParam<LimitCase> {};

// A tool that read the whole 2 GiB file would fail under this address-space limit instead of
// taking the machine's memory.
constexpr rlim_t kChildAddressSpace = rlim_t(1) << 30;

TEST_P(NoticeCipherToolLimits, RefusesInputOverItsLimitWithoutReadingIt)
{
    const LimitCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile huge(dir.filePath("huge"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(2) << 30));
        // Private, like every key source, so that only its size is in question.
        ASSERT_TRUE(huge.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    Write(dir.filePath("key4k"), QByteArray(4 * 1024, 'k'));

    QStringList args;
    for (QString arg : c.args)
        args << arg.replace(QLatin1String("@dir"), dir.path());
    QProcess tool;
    tool.setChildProcessModifier([] {
        const rlimit limit{kChildAddressSpace, kChildAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
    });
    if (c.stdinFile)
        tool.setStandardInputFile(QString::fromLatin1(c.stdinFile));
    tool.start(QStringLiteral(NOTICE_CIPHER_TOOL), args);
    ASSERT_TRUE(tool.waitForStarted());
    if (!c.stdinFile) {
        tool.write(c.input);
        tool.closeWriteChannel();
    }
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QByteArray err = tool.readAllStandardError();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), c.exitCode) << err.toStdString();
    if (c.exitCode == 0) {
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        EXPECT_FALSE(tool.readAllStandardOutput().isEmpty());
    } else {
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        QByteArray message = c.message;
        message.replace("@dir", dir.path().toUtf8());
        EXPECT_TRUE(err.startsWith("notice-cipher: ")) << err.toStdString();
        EXPECT_TRUE(err.contains(message)) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeCipherToolLimits, testing::ValuesIn(kLimitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NoticeCipherToolHelp, NamesTheLimits)
{
    QProcess tool;
    tool.start(QStringLiteral(NOTICE_CIPHER_TOOL), {QStringLiteral("--help")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QByteArray out = tool.readAllStandardOutput();
    EXPECT_TRUE(out.contains("限制：密钥文件 4 KiB，配置文件 1 MiB，标准输入中的值 64 KiB。")) << out.toStdString();
}

} // namespace
