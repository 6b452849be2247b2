// notice-admin's site logins on PostgreSQL: grant-site, revoke-site, sites-without-login, and init
// for an owner that may not pass the row-level rules and for a network of version 4 whose site
// roles were given table rights by hand.
#include "store/NoticeStatements.h"
#include "store/schema/SchemaVersion.h"

#include "OlderSchema.h"

#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using platform::Connection;

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out, err;
};

const QString kHeadquarters = QStringLiteral("上海总部");
const QString kCentre = QStringLiteral("广东分拨中心");
const QString kBranch = QStringLiteral("广州分部");

class SiteLoginTool : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        db = OpenTestDatabase(Backend::Postgres);
        if (!db)
            GTEST_SKIP() << "no database";
        InitSchema(*db);
        db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) VALUES "
                                   "('200000', :hq, '总部'), ('510000', :centre, '分拨中心'), ('510100', :branch, '分部')"),
                    {{QStringLiteral("hq"), kHeadquarters}, {QStringLiteral("centre"), kCentre}, {QStringLiteral("branch"), kBranch}});
        ini = writeIni(db->settings().user, db->settings().database);
    }

    // A notice-host.ini whose [database] is the test database as that user.
    QString writeIni(const QString &user, const QString &database)
    {
        const platform::ConnectionSettings &s = db->settings();
        const QString file = m_dir.filePath(QStringLiteral("%1-%2.ini").arg(++m_files));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("[database]\ndriver=QPSQL\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\n")
                      .arg(s.host).arg(s.port).arg(database, user).toUtf8());
        return file;
    }

    ToolRun admin(QStringList args, const QString &config = {})
    {
        args << QStringLiteral("--config") << (config.isEmpty() ? ini : config);
        QProcess process;
        process.start(QStringLiteral(NOTICE_ADMIN_TOOL), args);
        ToolRun run;
        if (!process.waitForStarted() || !process.waitForFinished(120000)) {
            ADD_FAILURE() << "notice-admin did not run";
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The site of the role's sessions, or the refusal.
    QString siteOf(const TestSiteRole &role)
    {
        std::unique_ptr<Connection> as = role.connect();
        QSqlQuery q(as->database());
        if (!q.exec(QStringLiteral("SELECT notice_current_site()")))
            return q.lastError().databaseText();
        return q.next() ? q.value(0).toString() : QString();
    }

    std::unique_ptr<Connection> db;
    QString ini;

private:
    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(SiteLoginTool, GrantSiteMakesALoginRoleTheSitesUntilRevokeSite)
{
    TestSiteRole role(*db, QString());
    const QString everySite = QStringLiteral("200000\t上海总部\n510000\t广东分拨中心\n510100\t广州分部\n");
    EXPECT_EQ(admin({QStringLiteral("sites-without-login")}).out, everySite);

    ToolRun run = admin({QStringLiteral("grant-site"), role.name(), kBranch});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("已授权：角色 %1 是站点“广州分部”（编号 510100）的登录角色\n").arg(role.name()));
    EXPECT_EQ(siteOf(role), kBranch);
    run = admin({QStringLiteral("sites-without-login")});
    EXPECT_EQ(run.out, QStringLiteral("200000\t上海总部\n510000\t广东分拨中心\n"));
    EXPECT_EQ(run.err, QStringLiteral("2 个站点没有登录角色\n"));

    // Granted again, to another site: the role has that one instead.
    ASSERT_EQ(admin({QStringLiteral("grant-site"), role.name(), kCentre}).exitCode, 0);
    EXPECT_EQ(siteOf(role), kCentre);
    EXPECT_EQ(admin({QStringLiteral("sites-without-login")}).out, QStringLiteral("200000\t上海总部\n510100\t广州分部\n"));

    run = admin({QStringLiteral("revoke-site"), role.name()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("已收回：角色 %1 不再是站点“广东分拨中心”（编号 510000）的登录角色\n").arg(role.name()));
    EXPECT_TRUE(siteOf(role).contains(QStringLiteral("permission denied"))) << siteOf(role).toStdString();
    EXPECT_EQ(admin({QStringLiteral("sites-without-login")}).out, everySite);
    run = admin({QStringLiteral("revoke-site"), role.name()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("没有站点登录"))) << run.out.toStdString();
}

// Role names are values: one with quotes and spaces is granted, one made to look like SQL is
// just a role that does not exist.
TEST_F(SiteLoginTool, RoleNamesAreNeverPartOfAStatement)
{
    const QString odd = QStringLiteral("站点 \"甲\" 's");
    const QString quoted = db->query(QStringLiteral("SELECT quote_ident(:n)"), {{QStringLiteral("n"), odd}}).at(0, 0).toString();
    db->execute(QStringLiteral("CREATE ROLE %1 LOGIN").arg(quoted));
    const ToolRun granted = admin({QStringLiteral("grant-site"), odd, kBranch});
    EXPECT_EQ(granted.exitCode, 0) << granted.err.toStdString();
    EXPECT_EQ(db->query(QStringLiteral("SELECT count(*) FROM tab_site_login WHERE role_name = :n"), {{QStringLiteral("n"), odd}})
                  .at(0, 0).toInt(), 1);
    EXPECT_EQ(admin({QStringLiteral("revoke-site"), odd}).exitCode, 0);
    db->execute(QStringLiteral("DROP OWNED BY %1").arg(quoted));
    db->execute(QStringLiteral("DROP ROLE %1").arg(quoted));

    const ToolRun hostile = admin({QStringLiteral("grant-site"), QStringLiteral("x\"; DROP TABLE tab_notice; --"), kBranch});
    EXPECT_EQ(hostile.exitCode, 1);
    EXPECT_TRUE(hostile.err.contains(QStringLiteral("数据库中没有角色"))) << hostile.err.toStdString();
    EXPECT_FALSE(db->tableColumns(QStringLiteral("tab_notice")).isEmpty());
}

TEST_F(SiteLoginTool, RefusesWhatWouldNotMakeASiteRoleAndChangesNothing)
{
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('510101', :n)"), {{QStringLiteral("n"), kBranch}});
    TestSiteRole plain(*db, QString());
    const QString cannotLogin = QStringLiteral("nologin_%1").arg(plain.name());
    db->execute(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(cannotLogin));
    TestSiteRole caller(*db, QString());
    const QString callerIni = writeIni(caller.name(), db->settings().database);
    const struct
    {
        const char *name;
        QStringList args;
        QString config;
        const char *message;
    } cases[] = {
        {"a role that does not exist", {QStringLiteral("grant-site"), QStringLiteral("site_nobody"), kCentre}, {}, "数据库中没有角色“site_nobody”"},
        {"a role that cannot log in", {QStringLiteral("grant-site"), cannotLogin, kCentre}, {}, "不能登录"},
        {"the superuser itself", {QStringLiteral("grant-site"), db->settings().user, kCentre}, {}, "超级用户或有 BYPASSRLS"},
        {"a site that is not in tab_site", {QStringLiteral("grant-site"), plain.name(), QStringLiteral("广东分拨")}, {}, "没有名为“广东分拨”的站点"},
        {"two sites of that name", {QStringLiteral("grant-site"), plain.name(), kBranch}, {}, "2 个站点都名为“广州分部”（编号 510100、510101）"},
        {"a caller that may not change roles", {QStringLiteral("grant-site"), plain.name(), kCentre}, callerIni, "不能修改其他角色的设置"},
        {"revoking as a caller that may not change roles", {QStringLiteral("revoke-site"), plain.name()}, callerIni, "不能修改其他角色的设置"},
        {"revoking a role that is not there", {QStringLiteral("revoke-site"), QStringLiteral("site_nobody")}, {}, "也没有它的站点登录"},
    };
    for (const auto &c : cases) {
        const ToolRun run = admin(c.args, c.config);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << c.name << ": " << run.err.toStdString();
    }
    EXPECT_EQ(db->query(QStringLiteral("SELECT count(*) FROM tab_site_login")).at(0, 0).toInt(), 0);
    EXPECT_EQ(admin({QStringLiteral("grant-site"), plain.name()}).exitCode, 2);
    db->execute(QStringLiteral("DROP ROLE %1").arg(cannotLogin));
}

TEST_F(SiteLoginTool, SqliteHasNoSiteLogins)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("site.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[database]\ndriver=QSQLITE\ndatabase=%1\n").arg(dir.filePath(QStringLiteral("site.sqlite"))).toUtf8());
    file.close();
    ASSERT_EQ(admin({QStringLiteral("init")}, file.fileName()).exitCode, 0);
    const ToolRun run = admin({QStringLiteral("sites-without-login")}, file.fileName());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("只用于 PostgreSQL"))) << run.err.toStdString();
}

// The owner of the tables must pass the rules it makes; init says how, and creates nothing until then.
TEST_F(SiteLoginTool, InitByAnOwnerThatCannotPassTheRulesIsRefusedUntilItCan)
{
    TestSiteRole owner(*db, QString());
    const QString database = db->settings().database + QStringLiteral("_owned");
    db->execute(QStringLiteral("CREATE DATABASE %1 OWNER %2 TEMPLATE template0 ENCODING 'UTF8'").arg(database, owner.name()));
    const QString ownerIni = writeIni(owner.name(), database);

    ToolRun run = admin({QStringLiteral("init")}, ownerIni);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("ALTER ROLE %1 BYPASSRLS").arg(owner.name()))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("数据库未作改动"))) << run.err.toStdString();
    {
        platform::ConnectionSettings s = owner.settings();
        s.database = database;
        Connection as(s);
        as.open();
        EXPECT_EQ(InstalledSchemaVersion(as), 0);
    }
    db->execute(QStringLiteral("ALTER ROLE %1 BYPASSRLS").arg(owner.name()));
    run = admin({QStringLiteral("init")}, ownerIni);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("created\n"));
    db->execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(database));
}

// A network of version 4 as the older instructions set it up: a site role with SELECT, INSERT and
// DELETE given by hand. After init the role can do nothing (nor lock a table) until grant-site
// gives it its site; the notices stay.
TEST_F(SiteLoginTool, InitUpgradesAVersionFourNetworkAndTakesBackRightsGivenByHand)
{
    for (const QString &statement : VersionFiveStatements(Connection::Dialect::Postgres))
        db->execute(statement);
    for (const char *statement : {
             "DROP POLICY tab_notice_read ON tab_notice", "DROP POLICY tab_notice_send ON tab_notice",
             "DROP POLICY tab_notice_see_read ON tab_notice_see", "DROP POLICY tab_notice_see_write ON tab_notice_see",
             "ALTER TABLE tab_notice NO FORCE ROW LEVEL SECURITY", "ALTER TABLE tab_notice DISABLE ROW LEVEL SECURITY",
             "ALTER TABLE tab_notice_see NO FORCE ROW LEVEL SECURITY", "ALTER TABLE tab_notice_see DISABLE ROW LEVEL SECURITY",
             "DROP FUNCTION notice_delete(text)", "DROP FUNCTION notice_site_rights(name, boolean)",
             "DROP FUNCTION notice_current_site()", "DROP TABLE tab_site_login", "DROP TRIGGER tab_notice_arrival ON tab_notice",
             "DROP TRIGGER tab_notice_see_sender ON tab_notice_see", "DROP FUNCTION tab_notice_see_sender()",
             "ALTER TABLE tab_notice_see DROP COLUMN NOTICE_SEND_SITE",
             "CREATE OR REPLACE FUNCTION tab_notice_arrival() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "PERFORM pg_notify('notice_arrival', NEW.GUID); RETURN NULL; END $$",
             "CREATE TRIGGER tab_notice_arrival AFTER INSERT ON tab_notice FOR EACH ROW EXECUTE FUNCTION tab_notice_arrival()",
             "UPDATE notice_schema_version SET version = 4"})
        db->execute(QString::fromUtf8(statement));
    db->execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES (:hq, '王芳', '通知', :to), "
                               "(:centre, '李明', '周报', :back)"),
                {{QStringLiteral("hq"), kHeadquarters}, {QStringLiteral("to"), SiteListOf({kCentre, kBranch})},
                 {QStringLiteral("centre"), kCentre}, {QStringLiteral("back"), SiteListOf({kHeadquarters})}});
    // Headquarters has seen the centre's notice: the centre's read status shows it after the upgrade.
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
                               "SELECT GUID, :hq, '王芳' FROM tab_notice WHERE SEND_SITE = :centre"),
                {{QStringLiteral("hq"), kHeadquarters}, {QStringLiteral("centre"), kCentre}});
    TestSiteRole old(*db, QString());
    db->execute(QStringLiteral("GRANT SELECT, INSERT, DELETE ON tab_notice TO %1").arg(old.name()));
    db->execute(QStringLiteral("GRANT SELECT, INSERT ON tab_notice_see TO %1").arg(old.name()));
    db->execute(QStringLiteral("GRANT SELECT ON tab_site TO %1").arg(old.name()));
    auto lockAs = [&] {
        std::unique_ptr<Connection> as = old.connect();
        QSqlQuery q(as->database());
        q.exec(QStringLiteral("BEGIN"));
        const bool locked = q.exec(QStringLiteral("LOCK TABLE tab_notice IN ACCESS EXCLUSIVE MODE"));
        q.exec(QStringLiteral("ROLLBACK"));
        return locked;
    };
    ASSERT_TRUE(lockAs());

    const ToolRun run = admin({QStringLiteral("init")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(IsUpgradeReport(run.out, 4)) << run.out.toStdString();
    EXPECT_FALSE(lockAs());
    EXPECT_TRUE(siteOf(old).contains(QStringLiteral("permission denied")));
    EXPECT_EQ(db->query(QStringLiteral("SELECT count(*) FROM tab_notice")).at(0, 0).toInt(), 2);

    ASSERT_EQ(admin({QStringLiteral("grant-site"), old.name(), kCentre}).exitCode, 0);
    EXPECT_FALSE(lockAs());
    std::unique_ptr<Connection> as = old.connect();
    EXPECT_EQ(as->query(QStringLiteral("SELECT count(*) FROM tab_notice")).at(0, 0).toInt(), 2);
    EXPECT_EQ(as->query(QStringLiteral("SELECT count(*) FROM tab_notice WHERE SEND_SITE = :s"), {{QStringLiteral("s"), kCentre}})
                  .at(0, 0).toInt(), 1);
    EXPECT_EQ(as->query(QStringLiteral("SELECT count(*) FROM tab_notice_see WHERE SITE_NAME = :hq"), {{QStringLiteral("hq"), kHeadquarters}})
                  .at(0, 0).toInt(), 1);
}

} // namespace
