#include "common/SettingsKey.h"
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
                           "FTPNoticeAddress=A1B2\n"
                           "FTPNoticeUser=C3D4\n"
                           "FTPNoticePassword=E5F6\n"
                           "FTPNoticeDir=0708\n"
                           "FTPNoticePort=090A\n"
                           "NoticeFileDown=http://files.example/notice/\n"
                           "[library]\n"
                           "path=/opt/notice/libNotice.so\n";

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
    // Cipher text stays cipher text.
    EXPECT_EQ(config.ftpAddressHex, QStringLiteral("A1B2"));
    EXPECT_EQ(config.ftpUserHex, QStringLiteral("C3D4"));
    EXPECT_EQ(config.ftpPasswordHex, QStringLiteral("E5F6"));
    EXPECT_EQ(config.ftpDirHex, QStringLiteral("0708"));
    EXPECT_EQ(config.ftpPortHex, QStringLiteral("090A"));
    EXPECT_EQ(config.noticeFileDown, QStringLiteral("http://files.example/notice/"));
    EXPECT_EQ(config.libraryPath, QStringLiteral("/opt/notice/libNotice.so"));
    EXPECT_EQ(config.keyGuid, QString());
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

TEST_F(HostConfigTest, DatabasePasswordIsDecipheredWithTheSettingsKey)
{
    HostConfig config;
    EXPECT_EQ(DatabasePassword(config), QString());
    const QString guid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    config.keyGuid = guid;
    config.databasePasswordHex = EncryptSettingValue(QStringLiteral("s3cret;'--口令"), SettingsKey(guid));
    EXPECT_EQ(DatabasePassword(config), QStringLiteral("s3cret;'--口令"));
    config.databasePasswordHex = QStringLiteral("not hex");
    EXPECT_THROW(DatabasePassword(config), platform::Exception);
}

} // namespace
