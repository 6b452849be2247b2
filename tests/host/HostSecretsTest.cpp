#include "common/SettingsKey.h"
#include "common/pas_Func.h"
#include "common/NoticeLibrary.h"
#include "host/DemoData.h"
#include "host/HostConfig.h"
#include "host/HostSecrets.h"
#include "host/HostWindow.h"
#include "platform/core/Exception.h"
#include "platform/db/Connection.h"
#include "support/MessageRecorder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

const QString kAddress = QStringLiteral("ftp.internal.example");
const QString kUser = QStringLiteral("notice-clerk");
const QString kPassword = QStringLiteral("Pw;s3cret\"口令");
const QString kDir = QStringLiteral("/notice/附件");
const QString kPort = QStringLiteral("2121");

QByteArray SecretsText()
{
    return QStringLiteral("[ftp]\n"
                          "FTPNoticeAddress=%1\n"
                          "FTPNoticeUser=%2\n"
                          "FTPNoticePassword=\"%3\"\n"
                          "FTPNoticeDir=%4\n"
                          "FTPNoticePort=%5\n")
        .arg(kAddress, kUser, kPassword, kDir, kPort)
        .toUtf8();
}

// Everything the captured output must never hold: the values, their cipher text and the key.
QStringList Forbidden(const HostConfig &config)
{
    QStringList texts{kPassword, kUser, kAddress, config.keyGuid, SettingsKey(config.keyGuid)};
    for (const QString &hex : {config.ftpAddressHex, config.ftpUserHex, config.ftpPasswordHex, config.ftpDirHex})
        texts << hex << hex.left(16);
    return texts;
}

class HostSecretsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_config.useSecretStore = false;
        m_config.secretsFile = m_dir.filePath(QStringLiteral("secrets.ini"));
    }

    void writeSecrets(const QByteArray &text, QFile::Permissions permissions = kOwnerOnly)
    {
        QFile file(m_config.secretsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ASSERT_TRUE(QFile::setPermissions(m_config.secretsFile, permissions));
    }

    QTemporaryDir m_dir;
    HostConfig m_config;
};

TEST_F(HostSecretsTest, FtpValuesAreEncipheredInMemoryUnderAKeyOfThisRun)
{
    writeSecrets(SecretsText());
    EXPECT_TRUE(LoadHostSecrets(m_config).isEmpty());
    ASSERT_TRUE(IsRegistryGuidText(m_config.keyGuid)) << m_config.keyGuid.toStdString();
    const QString key = SettingsKey(m_config.keyGuid);
    const struct
    {
        const QString *hex;
        QString plain;
    } values[] = {{&m_config.ftpAddressHex, kAddress}, {&m_config.ftpUserHex, kUser}, {&m_config.ftpPasswordHex, kPassword},
                  {&m_config.ftpDirHex, kDir}, {&m_config.ftpPortHex, kPort}};
    for (const auto &v : values) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{16})+$")).match(*v.hex).hasMatch()) << v.hex->toStdString();
        EXPECT_EQ(DecryptSettingValue(*v.hex, key), v.plain);
    }

    // Another run, another key: nothing about the key is stored anywhere.
    HostConfig again = m_config;
    LoadHostSecrets(again);
    EXPECT_NE(again.keyGuid, m_config.keyGuid);
    EXPECT_NE(again.ftpPasswordHex, m_config.ftpPasswordHex);
    EXPECT_EQ(DecryptSettingValue(again.ftpPasswordHex, SettingsKey(again.keyGuid)), kPassword);
}

// As ssh with a private key: a file others may read or that another user owns is refused, and
// the message says why and what to do without repeating anything the file holds.
TEST_F(HostSecretsTest, SecretsFileOthersMayReadIsRefused)
{
    const struct
    {
        const char *name;
        QFile::Permissions permissions;
        const char *says;
    } cases[] = {
        {"readable by everyone", kOwnerOnly | QFile::ReadGroup | QFile::ReadOther, "0644"},
        {"readable by the group", kOwnerOnly | QFile::ReadGroup, "0640"},
        {"readable by others", kOwnerOnly | QFile::ReadOther, "0604"},
        {"writable by the group", kOwnerOnly | QFile::WriteGroup, "0620"},
    };
    for (const auto &c : cases) {
        writeSecrets(SecretsText(), c.permissions);
        try {
            LoadHostSecrets(m_config);
            ADD_FAILURE() << c.name << ": read";
        } catch (const platform::Exception &error) {
            const QString message = error.message();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("组或其他用户可以访问"))) << c.name;
            EXPECT_TRUE(message.contains(QStringLiteral("chmod 600 \"%1\"").arg(m_config.secretsFile))) << c.name;
            for (const QString &secret : {kPassword, kUser, kAddress})
                EXPECT_FALSE(message.contains(secret)) << c.name;
        }
        EXPECT_TRUE(m_config.ftpPasswordHex.isEmpty()) << c.name;
    }
}

TEST_F(HostSecretsTest, SecretsFileOfAnotherUserOrNoRegularFileIsRefused)
{
    // A folder in the file's place.
    ASSERT_TRUE(QDir().mkpath(m_config.secretsFile));
    try {
        LoadHostSecrets(m_config);
        ADD_FAILURE() << "a folder was read";
    } catch (const platform::Exception &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("不是普通文件"))) << error.message().toStdString();
    }
    ASSERT_TRUE(QDir().rmdir(m_config.secretsFile));
    writeSecrets(SecretsText());

    // Another user's file: only root can make one (CI runs as root).
    if (::geteuid() != 0)
        return;
    ASSERT_EQ(::chown(QFile::encodeName(m_config.secretsFile).constData(), 65534, 65534), 0);
    try {
        LoadHostSecrets(m_config);
        ADD_FAILURE() << "another user's file was read";
    } catch (const platform::Exception &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("不属于当前用户"))) << error.message().toStdString();
    }
}

TEST_F(HostSecretsTest, SecretsFileThatDoesNotParseNamesTheLineOnly)
{
    const struct
    {
        const char *name;
        QByteArray text;
        const char *says;
    } cases[] = {
        {"unknown key", "[ftp]\nFTPNoticeAddress=a\nFTPNoticePasswort=Pw-hidden\n", "第 3 行"},
        {"wrong section", "[database]\npassword=Pw-hidden\n", "第 2 行"},
        {"bad port", "[ftp]\nFTPNoticePort=21Pw-hidden\n", "第 2 行"},
        {"unclosed quote", "[ftp]\nFTPNoticePassword=\"Pw-hidden\n", "第 2 行"},
        {"semicolon", "[ftp]\nFTPNoticePassword=Pw;hidden\n", "第 2 行"},
        {"no key=value", "[ftp]\nPw-hidden\n", "第 2 行"},
    };
    for (const auto &c : cases) {
        writeSecrets(c.text);
        try {
            LoadHostSecrets(m_config);
            ADD_FAILURE() << c.name << ": read";
        } catch (const platform::Exception &error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.says))) << c.name << ": " << error.message().toStdString();
            EXPECT_FALSE(error.message().contains(QStringLiteral("hidden"))) << c.name << ": " << error.message().toStdString();
        }
    }
}

TEST_F(HostSecretsTest, MissingValuesAreNamedWithWhereToPutThem)
{
    // No file at all.
    QStringList missing = LoadHostSecrets(m_config);
    EXPECT_EQ(missing.size(), 5);
    QString note = MissingSecretsNote(m_config, missing);
    EXPECT_TRUE(note.contains(QStringLiteral("FTPNoticePassword"))) << note.toStdString();
    EXPECT_TRUE(note.contains(m_config.secretsFile)) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("不存在"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("不可用"))) << note.toStdString();
    EXPECT_TRUE(m_config.ftpPasswordHex.isEmpty());

    // A file without the password: that one is named, the others are there.
    writeSecrets("[ftp]\nFTPNoticeAddress=a\nFTPNoticeUser=b\nFTPNoticeDir=c\nFTPNoticePort=21\n");
    missing = LoadHostSecrets(m_config);
    EXPECT_EQ(missing, QStringList{QStringLiteral("FTPNoticePassword")});
    note = MissingSecretsNote(m_config, missing);
    EXPECT_TRUE(note.contains(QStringLiteral("中也没有"))) << note.toStdString();
    EXPECT_FALSE(m_config.ftpUserHex.isEmpty());
    EXPECT_TRUE(m_config.ftpPasswordHex.isEmpty());
    EXPECT_TRUE(MissingSecretsNote(m_config, {}).isEmpty());
}

// With a session bus that leads nowhere the secret store is tried, found unreachable and the
// private file serves.
TEST_F(HostSecretsTest, UnreachableSecretStoreFallsBackToTheFile)
{
    writeSecrets(SecretsText());
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-bus"))));
    m_config.useSecretStore = true;
    m_config.database.driver = QStringLiteral("QPSQL");
    ASSERT_TRUE(SecretStoreReachable());
    bool unreachable = false;
    EXPECT_FALSE(ReadSecretStoreEntry(QStringLiteral("FTPNoticePassword"), &unreachable).has_value());
    EXPECT_TRUE(unreachable);
    EXPECT_TRUE(LoadHostSecrets(m_config).isEmpty());
    EXPECT_EQ(DecryptSettingValue(m_config.ftpPasswordHex, SettingsKey(m_config.keyGuid)), kPassword);
    // No password from anywhere: libpq's password file gives it.
    EXPECT_TRUE(m_config.database.password.isEmpty());
    if (previous.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

// Collects every Qt message while it lives.
class MessageLog
{
public:
    MessageLog()
    {
        s_log = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            s_log->lines << text;
        });
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    QStringList lines;

private:
    static inline MessageLog *s_log = nullptr;
    QtMessageHandler m_previous;
};

// The host window publishes the FTP values as cipher text that the module deciphers to the
// file's values, and shows none of them, nor their cipher text, nor the key.
TEST_F(HostSecretsTest, ModuleReadsCipherTextTheWindowNeverShows)
{
    writeSecrets(SecretsText());
    m_config.site = QString::fromUtf8(kDemoLoginSite);
    m_config.employeeName = QStringLiteral("李明");
    m_config.database.driver = QStringLiteral("QSQLITE");
    m_config.database.database = m_dir.filePath(QStringLiteral("demo.sqlite"));
    MessageRecorder boxes;
    MessageLog log;
    ASSERT_TRUE(LoadHostSecrets(m_config).isEmpty());
    platform::Connection connection(m_config.database);
    connection.open();
    CreateDemoDatabase(connection);
    HostWindow window(m_config, &connection);
    window.loadHostData();
    window.show();
    ASSERT_TRUE(LibraryStart());

    const QString key = SettingsKey(GetGlobalValue(QStringLiteral("NoticeKeyGuid")));
    const struct
    {
        const char *name;
        QString plain;
    } values[] = {{"FTPNoticeAddress", kAddress}, {"FTPNoticeUser", kUser}, {"FTPNoticePassword", kPassword},
                  {"FTPNoticeDir", kDir}, {"FTPNoticePort", kPort}};
    for (const auto &v : values) {
        const QString hex = GetGlobalValue(QString::fromLatin1(v.name));
        EXPECT_NE(hex, v.plain) << v.name;
        EXPECT_EQ(DecryptSettingValue(hex, key), v.plain) << v.name;
    }
    DetachLibrary(DLL_PROCESS_DETACH);

    QStringList shown{window.windowTitle(), window.statusBar()->currentMessage()};
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>())
        shown << label->text();
    for (QWidget *widget : window.findChildren<QWidget *>())
        if (widget->isVisible())
            shown << widget->windowTitle() << widget->toolTip();
    shown << log.lines;
    for (const auto &box : boxes.asked)
        shown << box.text;
    const QString all = shown.join(u'\n');
    for (const QString &secret : Forbidden(m_config))
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString() << " in " << all.toStdString();
    EXPECT_TRUE(all.contains(QString::fromUtf8(kDemoLoginSite)));   // what it does show
}

} // namespace
