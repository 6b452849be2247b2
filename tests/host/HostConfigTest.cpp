#include "host/DemoData.h"
#include "host/HostConfig.h"
#include "platform/core/Exception.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class HostConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString writeConfig(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("notice-host.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QTemporaryDir m_dir;
};

const QByteArray kConfig = "[identity]\n"
                           "site=广州分部\n"
                           "employeeName=王五\n"
                           "userType=2\n"
                           "[database]\n"
                           "driver=qpsql\n"
                           "database=notice\n"
                           "host=db.example\n"
                           "port=5433\n"
                           "user=clerk\n"
                           "[ftp]\n"
                           "NoticeFileDown=http://files.example/notice/\n"
                           "[library]\n"
                           "path=/opt/notice/libNotice.so\n"
                           "[secrets]\n"
                           "file=/home/clerk/.notice-secrets\n"
                           "store=no\n";

TEST_F(HostConfigTest, ReadsEverySection)
{
    const HostConfig config = ReadHostConfig(writeConfig(kConfig));
    EXPECT_EQ(config.site, QStringLiteral("广州分部"));
    EXPECT_EQ(config.employeeName, QStringLiteral("王五"));
    EXPECT_EQ(config.userType, QStringLiteral("2"));
    EXPECT_EQ(config.database.driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(config.database.database, QStringLiteral("notice"));
    EXPECT_EQ(config.database.host, QStringLiteral("db.example"));
    EXPECT_EQ(config.database.port, 5433);
    EXPECT_EQ(config.database.user, QStringLiteral("clerk"));
    EXPECT_EQ(config.database.password, QString());
    EXPECT_EQ(config.noticeFileDown, QStringLiteral("http://files.example/notice/"));
    EXPECT_EQ(config.libraryPath, QStringLiteral("/opt/notice/libNotice.so"));
    EXPECT_EQ(config.secretsFile, QStringLiteral("/home/clerk/.notice-secrets"));
    EXPECT_FALSE(config.useSecretStore);
    // The FTP values and their key are not in this file; they are made in memory later.
    EXPECT_TRUE(config.ftpPasswordHex.isEmpty());
    EXPECT_TRUE(config.keyGuid.isEmpty());
    EXPECT_TRUE(config.warnings.isEmpty());
}

TEST_F(HostConfigTest, ReadsTheSyntaxItDocuments)
{
    const HostConfig config = ReadHostConfig(writeConfig("\xEF\xBB\xBF; comment\r\n"
                                                         "# another comment\r\n"
                                                         "\r\n"
                                                         "  [ Identity ]  \r\n"
                                                         "SITE = 广州分部 \r\n"
                                                         "[database]\n"
                                                         "database=\"/data/a;b #c.sqlite\"\n"
                                                         "[identity]\n"
                                                         "employeeName=\" 王 \"五 \"\n"
                                                         "[security]\n"
                                                         "KeyGuid={11111111-2222-3333-4444-555555555555}\n"));
    EXPECT_EQ(config.site, QStringLiteral("广州分部"));
    EXPECT_EQ(config.database.database, QStringLiteral("/data/a;b #c.sqlite"));
    EXPECT_EQ(config.employeeName, QStringLiteral(" 王 \"五 "));
    EXPECT_TRUE(config.useSecretStore);
    EXPECT_EQ(config.secretsFile, DefaultHostSecretsFile());
    // The obsolete key is named with its line; its value is not repeated.
    ASSERT_EQ(config.warnings.size(), 1);
    EXPECT_TRUE(config.warnings.at(0).contains(QStringLiteral("第 11 行"))) << config.warnings.at(0).toStdString();
    EXPECT_FALSE(config.warnings.at(0).contains(QStringLiteral("1111"))) << config.warnings.at(0).toStdString();
}

// A file that does not parse, or that still holds a secret, stops with its line: never a run on
// defaults, and the message repeats no value of the file.
TEST_F(HostConfigTest, RefusesWhatItCannotReadWithTheLine)
{
    const struct
    {
        const char *name;
        QByteArray text;
        int line;
        const char *says;
    } cases[] = {
        {"unbalanced quote", "[identity]\nsite=\"广东分拨中心\n[database]\nuser=clerk\npassword_hex=A1B2C3D4\n", 2, "引号"},
        {"quote inside a value", "[identity]\nsite=广东\"分拨\n", 2, "引号"},
        {"semicolon in a value", "[identity]\nsite=广东\n[database]\nhost=db.example ; comment\n", 4, "分号"},
        {"duplicated key", "[database]\nhost=a\nport=5432\n[Database]\nHOST=b\n", 5, "第 2 行已经出现过"},
        {"no key=value", "[database]\nhost=a\nsecret-text-without-equals\n", 3, "不是“键=值”"},
        {"key before any section", "site=A\n[identity]\n", 1, "不在任何段中"},
        {"unclosed section", "[identity\nsite=A\n", 1, "段名"},
        {"empty key", "[identity]\n=A\n", 2, "键名"},
        {"not UTF-8", "[identity]\nsite=A\nemployeeName=\xB9\xE3\xD6\xDD\n", 3, "UTF-8"},
        {"unknown key", "[databse]\nhost=a\n", 2, "不认识"},
        {"bad port", "[database]\nport=5432x\n", 2, "端口"},
        {"password_hex", "[database]\nuser=clerk\npassword_hex=A1B2C3D4\n", 3, ".pgpass"},
        {"password", "[database]\npassword=A1B2C3D4\n", 2, ".pgpass"},
        {"FTP value", "[ftp]\nNoticeFileDown=http://x/\nFTPNoticePassword=A1B2C3D4\n", 3, "chmod 600"},
        {"store flag", "[secrets]\nstore=maybe\n", 2, "yes 或 no"},
        {"notify flag", "[notify]\nenabled=yes\nopenMustRead=sometimes\n", 3, "yes 或 no"},
        {"fallback period", "[notify]\nfallbackSeconds=0\n", 2, "fallbackSeconds"},
    };
    for (const auto &c : cases) {
        const QString file = writeConfig(c.text);
        try {
            ReadHostConfig(file);
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const platform::Exception &error) {
            const QString message = error.message();
            EXPECT_TRUE(message.contains(QStringLiteral("第 %1 行").arg(c.line))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(file)) << c.name;
            for (const char *value : {"A1B2C3D4", "secret-text", "广东分拨中心", "clerk"})
                EXPECT_FALSE(message.contains(QString::fromUtf8(value))) << c.name << ": " << message.toStdString();
        }
    }
}

TEST_F(HostConfigTest, NotifySection)
{
    const struct
    {
        const char *name;
        QByteArray text;
        NotifySettings expected;
    } cases[] = {
        {"defaults", "[identity]\nsite=A\n", {true, false, true, 60}},
        {"all set", "[notify]\nenabled=no\nopenMustRead=yes\ntrayMessages=0\nfallbackSeconds=5\n", {false, true, false, 5}},
        {"keys in any case", "[Notify]\nOPENMUSTREAD=true\n", {true, true, true, 60}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NotifySettings notify = ReadHostConfig(writeConfig(c.text)).notify;
        EXPECT_EQ(notify.enabled, c.expected.enabled);
        EXPECT_EQ(notify.openMustRead, c.expected.openMustRead);
        EXPECT_EQ(notify.trayMessages, c.expected.trayMessages);
        EXPECT_EQ(notify.fallbackSeconds, c.expected.fallbackSeconds);
    }
}

TEST_F(HostConfigTest, StatementTimeOut)
{
    struct Case { const char *value; int seconds; bool ok; };
    const Case cases[] = {{nullptr, 30, true}, {"45", 45, true}, {"0", 0, true}, {"-1", 0, false}, {"30s", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        QByteArray text = "[database]\ndriver=QPSQL\n";
        if (c.value)
            text += QByteArray("statement_timeout=") + c.value + '\n';
        const QString path = writeConfig(text);
        if (c.ok) {
            EXPECT_EQ(ReadHostConfig(path).database.statementTimeoutSeconds, c.seconds);
            continue;
        }
        try {
            ReadHostConfig(path);
            FAIL() << "a value that is no number of seconds must be refused";
        } catch (const platform::Exception &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("statement_timeout"))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.value))) << e.what();
        }
    }
}

TEST_F(HostConfigTest, MissingFileGivesTheEmbeddedDatabase)
{
    const HostConfig config = ReadHostConfig(m_dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(config.database.driver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(config.database.database, DemoDatabasePath());
    EXPECT_TRUE(config.site.isEmpty());
}

TEST_F(HostConfigTest, CommandLine)
{
    const QString file = writeConfig(kConfig);
    auto parse = [&file](QStringList arguments) {
        arguments.prepend(QStringLiteral("notice-host"));
        return ParseHostCommandLine(arguments);
    };

    HostOptions options = parse({QStringLiteral("--config"), file, QStringLiteral("--site"), QStringLiteral("深圳分部"),
                                 QStringLiteral("--db-port"), QStringLiteral("6000"), QStringLiteral("--open-notice")});
    EXPECT_EQ(options.config.site, QStringLiteral("深圳分部"));
    EXPECT_EQ(options.config.employeeName, QStringLiteral("王五"));   // from the file
    EXPECT_EQ(options.config.database.port, 6000);
    EXPECT_TRUE(options.openNoticeCenter);
    EXPECT_FALSE(options.openMustRead);
    EXPECT_FALSE(options.demo);

    // Demo: the demo identity and database unless the command line says otherwise.
    options = parse({QStringLiteral("--demo"), QStringLiteral("--employee"), QStringLiteral("赵六")});
    EXPECT_TRUE(options.demo);
    EXPECT_EQ(options.config.site, QString::fromUtf8(kDemoLoginSite));
    EXPECT_EQ(options.config.employeeName, QStringLiteral("赵六"));
    EXPECT_EQ(options.config.database.driver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(options.config.database.database, DemoDatabasePath());

    // The file's identity wins over the demo's; its database does not.
    options = parse({QStringLiteral("--demo"), QStringLiteral("--config"), file, QStringLiteral("--open-must-read")});
    EXPECT_EQ(options.config.site, QStringLiteral("广州分部"));
    EXPECT_EQ(options.config.database.driver, QStringLiteral("QSQLITE"));
    EXPECT_TRUE(options.openMustRead);

    const struct
    {
        const char *name;
        QStringList arguments;
    } refused[] = {
        {"unknown option", {QStringLiteral("--bogus")}},
        {"stray argument", {QStringLiteral("extra")}},
        {"bad port", {QStringLiteral("--demo"), QStringLiteral("--db-port"), QStringLiteral("70000")}},
        {"port text", {QStringLiteral("--demo"), QStringLiteral("--db-port"), QStringLiteral("5432; rm")}},
        {"bad driver", {QStringLiteral("--demo"), QStringLiteral("--db-driver"), QStringLiteral("QODBC")}},
        {"missing config", {QStringLiteral("--config"), m_dir.filePath(QStringLiteral("none.ini"))}},
        {"no password option", {QStringLiteral("--demo"), QStringLiteral("--db-password"), QStringLiteral("x")}},
    };
    for (const auto &c : refused)
        EXPECT_THROW(parse(c.arguments), platform::Exception) << c.name;
}

TEST_F(HostConfigTest, CommandLineMistakesAreUsageErrors)
{
    const QString broken = writeConfig("[identity]\nsite=\"A\n");
    EXPECT_THROW(ParseHostCommandLine({QStringLiteral("notice-host"), QStringLiteral("--bogus")}), HostUsageError);
    try {
        ParseHostCommandLine({QStringLiteral("notice-host"), QStringLiteral("--config"), broken});
        ADD_FAILURE() << "a broken file was read";
    } catch (const HostUsageError &) {
        ADD_FAILURE() << "a file error is not a usage error";
    } catch (const platform::Exception &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("第 2 行"))) << error.message().toStdString();
    }
}

} // namespace
