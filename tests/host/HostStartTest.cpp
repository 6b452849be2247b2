// The real notice-host started as a user would, with its own home and configuration folders.

#include "platform/db/Connection.h"
#include "store/schema/SchemaVersion.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

class HostStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char *folder : {"config", "data", "runtime"})
            ASSERT_TRUE(QDir(m_home.path()).mkpath(QString::fromLatin1(folder)));
    }

    QString path(const QString &name) const { return m_home.filePath(name); }
    QString configFile() const { return path(QStringLiteral("config/notice/notice-host/notice-host.ini")); }
    QString secretsFile() const { return path(QStringLiteral("config/notice/notice-host/notice-host-secrets.ini")); }

    void write(const QString &file, const QByteArray &text, QFile::Permissions permissions = kOwnerOnly | QFile::ReadGroup | QFile::ReadOther)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        ASSERT_TRUE(QFile::setPermissions(file, permissions));
    }

    QProcessEnvironment environment(const QString &platform = QStringLiteral("offscreen")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PGPASSFILE", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(var));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        return env;
    }

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Runs the host to its end; a host that waits on a box nobody can see fails here.
    Run run(const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(NOTICE_HOST_FILE), arguments);
        EXPECT_TRUE(host.waitForStarted());
        host.closeWriteChannel();
        const bool finished = host.waitForFinished(120000);
        EXPECT_TRUE(finished) << "the host did not end";
        if (!finished) {
            host.kill();
            host.waitForFinished();
        }
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        return {host.exitCode(), QString::fromUtf8(host.readAllStandardOutput()), QString::fromUtf8(host.readAllStandardError())};
    }

    QStringList filesUnder(const QString &folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QTemporaryDir m_home;
};

// A configuration that does not parse stops the host with its line, before any database
// exists, without a box under a display-less platform and without repeating what follows the
// broken quote, which would otherwise swallow the database settings.
TEST_F(HostStartTest, BrokenConfigurationStopsWithItsLineAndCreatesNoDatabase)
{
    const QString database = path(QStringLiteral("notice.sqlite"));
    write(configFile(), QStringLiteral("[identity]\n"
                                       "site=\"广东分拨中心\n"
                                       "employeeName=李明\n"
                                       "[database]\n"
                                       "driver=QSQLITE\n"
                                       "database=%1\n"
                                       "[security]\n"
                                       "KeyGuid={6E1D4A3C-9B27-4F58-A0C6-3D82E5B71F94}\n")
                              .arg(database)
                              .toUtf8());
    const struct
    {
        const char *name;
        QStringList arguments;
        QString platform;
    } cases[] = {
        {"default file, offscreen", {}, QStringLiteral("offscreen")},
        {"named file, minimal", {QStringLiteral("--config"), configFile()}, QStringLiteral("minimal")},
        {"no display at all", {}, QString()},
    };
    for (const auto &c : cases) {
        const Run result = run(c.arguments, environment(c.platform));
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("第 2 行"))) << c.name << ": " << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(configFile())) << c.name;
        for (const char *hidden : {"李明", "6E1D4A3C", "广东分拨中心"})
            EXPECT_FALSE(result.err.contains(QString::fromUtf8(hidden))) << c.name << ": " << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(database)) << c.name;
        EXPECT_TRUE(filesUnder(path(QStringLiteral("data"))).isEmpty()) << c.name << ": " << filesUnder(path(QStringLiteral("data"))).join(u' ').toStdString();
    }
}

TEST_F(HostStartTest, SecretsThatAreNotPrivateOrInTheOldPlaceStopTheHost)
{
    const QString database = path(QStringLiteral("notice.sqlite"));
    const QByteArray config = QStringLiteral("[database]\ndatabase=%1\n").arg(database).toUtf8();
    const QByteArray secrets = "[ftp]\nFTPNoticeAddress=ftp.internal.example\nFTPNoticePassword=Pw-s3cret\n";
    const struct
    {
        const char *name;
        QByteArray config;
        QFile::Permissions secretsPermissions;   // 0: no secrets file
        const char *says;
    } cases[] = {
        {"secrets file readable by others", config, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther, "chmod 600"},
        {"password_hex in the configuration", config + "password_hex=A1B2C3D4E5F60718\n", {}, ".pgpass"},
        {"FTP cipher text in the configuration", config + "[ftp]\nFTPNoticePassword=A1B2C3D4E5F60718\n", {}, "notice-host-secrets.ini"},
    };
    for (const auto &c : cases) {
        QFile::remove(secretsFile());
        write(configFile(), c.config);
        if (c.secretsPermissions.toInt() != 0)
            write(secretsFile(), secrets, c.secretsPermissions);
        const Run result = run({}, environment());
        EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.says))) << c.name << ": " << result.err.toStdString();
        for (const char *hidden : {"Pw-s3cret", "ftp.internal", "A1B2C3D4"})
            EXPECT_FALSE(result.err.contains(QString::fromUtf8(hidden))) << c.name << ": " << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(database)) << c.name;
    }
}

// A SQLite file from before the recipient rows stops the host with what to do, and is left as it is.
TEST_F(HostStartTest, OlderSqliteSchemaStopsTheHostWithWhatToDo)
{
    const QString database = path(QStringLiteral("site.sqlite"));
    {
        platform::ConnectionSettings settings;
        settings.driver = QStringLiteral("QSQLITE");
        settings.database = database;
        platform::Connection db(settings);
        db.open();
        InitSchema(db);
        for (const char *statement : {"DROP TRIGGER tab_notice_recipient_insert", "DROP TRIGGER tab_notice_recipient_delete",
                                      "DROP TRIGGER tab_notice_recipient_update", "DROP TABLE tab_notice_recipient",
                                      "DROP TABLE tab_notice_recipient_name", "UPDATE notice_schema_version SET version = 3"})
            db.execute(QString::fromUtf8(statement));
    }
    write(configFile(), QStringLiteral("[identity]\nsite=广东分拨中心\n[database]\ndriver=QSQLITE\ndatabase=%1\n").arg(database).toUtf8());
    const Run result = run({}, environment());
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("结构版本是 3"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("notice-admin init"))) << result.err.toStdString();
    platform::ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = database;
    platform::Connection db(settings);
    db.open();
    EXPECT_EQ(InstalledSchemaVersion(db), 3);
}

// On PostgreSQL the host works only as the site its login role is mapped to: a different site in
// [identity], a role with no site and a database without site logins each stop it, saying what
// to do; the right site starts it.
TEST_F(HostStartTest, PostgresLoginOfAnotherSiteOrOfNoneStopsTheHost)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) VALUES "
                               "('510000', '广东分拨中心', '分拨中心'), ('510100', '广州分部', '分部')"));
    TestSiteRole branch(*db, QStringLiteral("广州分部"));
    TestSiteRole unmapped(*db, QString());
    auto start = [&](const QString &site, const QString &role) {
        const platform::ConnectionSettings &s = db->settings();
        write(configFile(), QStringLiteral("[identity]\nsite=%1\nemployeeName=张伟\n[database]\ndriver=QPSQL\nhost=%2\nport=%3\n"
                                           "database=%4\nuser=%5\n[secrets]\nstore=no\n[library]\npath=%6\n")
                                .arg(site, s.host).arg(s.port).arg(s.database, role, QStringLiteral(NOTICE_LIBRARY_FILE))
                                .toUtf8());
        return run({QStringLiteral("--check-module")}, environment());
    };
    const struct
    {
        const char *name;
        QString site;
        QString role;
        QStringList said;   // empty: the host starts
    } cases[] = {
        {"the login's site", QStringLiteral("广州分部"), branch.name(), {}},
        {"another site than the login's", QStringLiteral("广东分拨中心"), branch.name(),
         {QStringLiteral("[identity] site 是“广东分拨中心”"), QStringLiteral("对应的站点是“广州分部”"), branch.name()}},
        {"a login with no site", QStringLiteral("广州分部"), unmapped.name(),
         {QStringLiteral("没有对应的站点"), QStringLiteral("notice-admin grant-site ") + unmapped.name()}},
    };
    for (const auto &c : cases) {
        const Run result = start(c.site, c.role);
        if (c.said.isEmpty()) {
            EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.err.toStdString();
            EXPECT_TRUE(result.out.contains(QStringLiteral("libNotice"))) << c.name << ": " << result.out.toStdString();
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << c.name;
        for (const QString &words : c.said)
            EXPECT_TRUE(result.err.contains(words)) << c.name << ": " << result.err.toStdString();
    }

    // A database from before site logins.
    db->execute(QStringLiteral("DROP FUNCTION notice_delete(text)"));
    db->execute(QStringLiteral("DROP POLICY tab_notice_read ON tab_notice"));
    db->execute(QStringLiteral("DROP POLICY tab_notice_send ON tab_notice"));
    db->execute(QStringLiteral("DROP POLICY tab_notice_see_read ON tab_notice_see"));
    db->execute(QStringLiteral("DROP POLICY tab_notice_see_write ON tab_notice_see"));
    db->execute(QStringLiteral("DROP POLICY tab_notice_recipient_read ON tab_notice_recipient"));
    db->execute(QStringLiteral("DROP POLICY tab_notice_recipient_name_read ON tab_notice_recipient_name"));
    db->execute(QStringLiteral("DROP FUNCTION notice_current_site()"));
    const Run old = start(QStringLiteral("广州分部"), branch.name());
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_TRUE(old.err.contains(QStringLiteral("结构版本早于 5"))) << old.err.toStdString();
    EXPECT_TRUE(old.err.contains(QStringLiteral("notice-admin init"))) << old.err.toStdString();
}

TEST_F(HostStartTest, UsageErrorsEndWithStatusTwo)
{
    const Run result = run({QStringLiteral("--db-password"), QStringLiteral("x")}, environment());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("--config"))) << result.err.toStdString();   // the usage
    EXPECT_FALSE(result.err.contains(QStringLiteral("x\n")));
}

// A login site the site table does not know stops the host with the site and the table named,
// before any window shows empty lists.
TEST_F(HostStartTest, ASiteNotInTheSiteTableStopsTheHost)
{
    const Run result = run({QStringLiteral("--demo"), QStringLiteral("--site"), QStringLiteral("广东分拨中")}, environment());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("登录站点“广东分拨中”不在站点表 tab_site 中"))) << result.err.toStdString();
}

// Without any display: the help is Chinese throughout (Qt's own lines too), and checking the
// installation loads the module and says which file it loaded.
TEST_F(HostStartTest, HelpAndModuleCheckWorkWithoutADisplay)
{
    const QProcessEnvironment noDisplay = environment(QString());
    const Run help = run({QStringLiteral("--help")}, noDisplay);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("用法："))) << help.out.toStdString();
    const QRegularExpression latinWords(QStringLiteral("\\b(Usage|Options|Displays|help on|file|name)\\b"));
    const QRegularExpression optionNames(QStringLiteral("(^|\\s)--?[a-z][a-z-]*|notice-host(\\.ini)?|libNotice\\.so"));
    for (const QString &line : help.out.split(u'\n'))
        EXPECT_FALSE(latinWords.match(QString(line).remove(optionNames)).hasMatch()) << line.toStdString();

    const Run check = run({QStringLiteral("--demo"), QStringLiteral("--check-module")}, noDisplay);
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.trimmed().endsWith(QStringLiteral("libNotice.so"))) << check.out.toStdString();
    EXPECT_FALSE(check.err.contains(QStringLiteral("没有可用的图形显示"))) << check.err.toStdString();
}

// A host that starts: nothing it writes carries a secret, its cipher text or the key. The
// module it is told to load is missing, which it reports on standard error once its window
// is up; that line tells the test the start is over.
TEST_F(HostStartTest, StartedHostWritesNoSecret)
{
    write(secretsFile(),
          "[ftp]\nFTPNoticeAddress=ftp.internal.example\nFTPNoticeUser=clerk-ftp\nFTPNoticePassword=Pw-s3cret\n"
          "FTPNoticeDir=/notice\nFTPNoticePort=2121\n",
          kOwnerOnly);
    write(configFile(), "[identity]\nsite=广东分拨中心\n[library]\npath=" + QFile::encodeName(path(QStringLiteral("none.so"))) + "\n");
    QProcess host;
    host.setProcessEnvironment(environment());
    host.start(QStringLiteral(NOTICE_HOST_FILE), {QStringLiteral("--demo"), QStringLiteral("--config"), configFile()});
    ASSERT_TRUE(host.waitForStarted());
    QByteArray err;
    QObject::connect(&host, &QProcess::readyReadStandardError, [&] { err += host.readAllStandardError(); });
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err).contains(QStringLiteral("消息处理模块无法加载"))
                                 || host.state() == QProcess::NotRunning,
                             120000);
    EXPECT_EQ(host.state(), QProcess::Running) << err.toStdString();
    host.kill();
    host.waitForFinished();
    err += host.readAllStandardError();
    const QString all = QString::fromUtf8(err + host.readAllStandardOutput());
    for (const char *hidden : {"Pw-s3cret", "clerk-ftp", "ftp.internal", "2121"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(hidden))) << all.toStdString();
    // Any run of 16 hexadecimal digits would be cipher text, any registry GUID the key.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{16}")).match(all).hasMatch()) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("无法连接数据库"))) << all.toStdString();
}

} // namespace
