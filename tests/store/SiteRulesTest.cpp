// What a site's login role can do on PostgreSQL, whatever statement it sends: the statements of a
// hostile site, one row each, with the refusal (or the rows) the database answers. Three sites:
// headquarters, a centre and a branch, each with a role of its own.
#include "store/NoticeStatements.h"
#include "store/schema/SchemaVersion.h"
#include "store/schema/SiteLogin.h"

#include "support/TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::Connection;

namespace {

const QString kHeadquarters = QStringLiteral("上海总部");
const QString kCentre = QStringLiteral("广东分拨中心");
const QString kBranch = QStringLiteral("广州分部");

// GUIDs of the notices every case starts from.
const QString kToEveryone = QStringLiteral("{A0000000-0000-4000-8000-000000000001}");
const QString kToBranchOnly = QStringLiteral("{A0000000-0000-4000-8000-000000000002}");
const QString kProblemToCentre = QStringLiteral("{A0000000-0000-4000-8000-000000000003}");
const QString kCentreOwn = QStringLiteral("{A0000000-0000-4000-8000-000000000004}");
const QString kCentreOwnProblem = QStringLiteral("{A0000000-0000-4000-8000-000000000005}");
const QString kBranchOwn = QStringLiteral("{A0000000-0000-4000-8000-000000000006}");

enum class Who { Centre, Branch, Unmapped };

// The outcome of a few statements run in one transaction that is rolled back afterwards.
struct Outcome
{
    QString refusal;          // the server's message of the first refused statement
    std::optional<int> rows;  // the last statement's first value (a query) or its row count
};

class SiteRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db = OpenTestDatabase(Backend::Postgres);
        if (!m_db)
            GTEST_SKIP() << "no database";
        const char *const sites[][3] = {{"200000", "上海总部", "总部"}, {"510000", "广东分拨中心", "分拨中心"},
                                        {"510100", "广州分部", "分部"}};
        for (const auto &site : sites)
            m_db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) VALUES (:c, :n, :t)"),
                          {{QStringLiteral("c"), QString::fromUtf8(site[0])},
                           {QStringLiteral("n"), QString::fromUtf8(site[1])},
                           {QStringLiteral("t"), QString::fromUtf8(site[2])}});
        const struct
        {
            const QString &guid;
            const QString &sender;
            const char *title;
            QString recipients;
        } notices[] = {
            {kToEveryone, kHeadquarters, "全网通知", SiteListOf({kCentre, kBranch})},
            {kToBranchOnly, kHeadquarters, "给分部", SiteListOf({kBranch})},
            {kProblemToCentre, kHeadquarters, "问题件:破损", SiteListOf({kCentre})},
            {kCentreOwn, kCentre, "盘点安排", SiteListOf({kHeadquarters, kBranch})},
            {kCentreOwnProblem, kCentre, "问题件:丢失", SiteListOf({kHeadquarters})},
            {kBranchOwn, kBranch, "周报", SiteListOf({kHeadquarters})},
        };
        for (const auto &n : notices)
            m_db->execute(QStringLiteral("INSERT INTO tab_notice (GUID, SEND_SITE, PERSON, TITLE, REC_SITE, BL_MUST_SEE) "
                                         "VALUES (:g, :s, '王芳', :t, :r, 1)"),
                          {{QStringLiteral("g"), n.guid}, {QStringLiteral("s"), n.sender},
                           {QStringLiteral("t"), QString::fromUtf8(n.title)}, {QStringLiteral("r"), n.recipients}});
        // The branch has seen the notice to everyone; headquarters has seen the centre's.
        m_db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES "
                                     "(:a, :branch, '张伟'), (:b, :hq, '王芳')"),
                      {{QStringLiteral("a"), kToEveryone}, {QStringLiteral("branch"), kBranch},
                       {QStringLiteral("b"), kCentreOwn}, {QStringLiteral("hq"), kHeadquarters}});
        m_centre = std::make_unique<TestSiteRole>(*m_db, kCentre);
        m_branch = std::make_unique<TestSiteRole>(*m_db, kBranch);
        m_unmapped = std::make_unique<TestSiteRole>(*m_db, QString());
    }

    void TearDown() override
    {
        for (std::unique_ptr<Connection> &connection : m_connections)
            connection.reset();
        m_centre.reset();
        m_branch.reset();
        m_unmapped.reset();
    }

    Connection &as(Who who)
    {
        const TestSiteRole &role = who == Who::Centre ? *m_centre : who == Who::Branch ? *m_branch : *m_unmapped;
        std::unique_ptr<Connection> &connection = m_connections[int(who)];
        if (!connection)
            connection = role.connect();
        return *connection;
    }

    // Runs the statements as the role in a transaction it rolls back, as a client can send them.
    Outcome run(Who who, const QStringList &statements)
    {
        QSqlQuery q(as(who).database());
        Outcome out;
        EXPECT_TRUE(q.exec(QStringLiteral("BEGIN")));
        for (const QString &statement : statements) {
            if (!q.exec(statement)) {
                out.refusal = q.lastError().databaseText();
                break;
            }
            out.rows = q.isSelect() ? (q.next() ? q.value(0).toInt() : 0) : q.numRowsAffected();
        }
        EXPECT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        return out;
    }

    qint64 ownerCount(const QString &sql)
    {
        return m_db->query(sql).at(0, 0).toLongLong();
    }

    std::unique_ptr<Connection> m_db;
    std::unique_ptr<TestSiteRole> m_centre, m_branch, m_unmapped;
    std::unique_ptr<Connection> m_connections[3];
};

QString Literal(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

struct AttackCase
{
    const char *name;
    Who who;
    QStringList statements;
    const char *refusal;   // part of the server's message; null: the statements run
    int rows = 0;          // when they run: the last statement's value or row count
};

const QString kPermission = QStringLiteral("permission denied");
const QString kRowRule = QStringLiteral("row-level security policy");

std::vector<AttackCase> AttackCases()
{
    const QString hq = Literal(kHeadquarters), centre = Literal(kCentre), branch = Literal(kBranch);
    return {
        {"reading notices addressed only to other sites gives none", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice WHERE SEND_SITE <> %1 AND strpos(REC_SITE, ';' || %1 || ';') = 0").arg(centre)},
         nullptr, 0},
        {"reading every notice gives the site's received and sent ones", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice")}, nullptr, 4},
        {"a must-see, must-reply notice from headquarters to every site", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, BL_MUST_SEE, BL_MUST_REPLY) "
                         "VALUES (%1, '王芳', '紧急', %2, 1, 1)").arg(hq, Literal(SiteListOf({kCentre, kBranch})))},
         "row-level security policy"},
        {"a notice of its own is sent", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, BL_MUST_SEE, BL_MUST_REPLY) "
                         "VALUES (%1, '李明', '通知', %2, 1, 1)").arg(centre, Literal(SiteListOf({kBranch})))},
         nullptr, 1},
        {"a branch demanding replies", Who::Branch,
         {QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, BL_MUST_REPLY) "
                         "VALUES (%1, '张伟', '请回复', %2, 1)").arg(branch, Literal(SiteListOf({kCentre})))},
         "row-level security policy"},
        {"a branch's own notice without must-reply is sent", Who::Branch,
         {QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, BL_MUST_SEE) "
                         "VALUES (%1, '张伟', '周报', %2, 1)").arg(branch, Literal(SiteListOf({kCentre})))},
         nullptr, 1},
        {"a branch's own temporary tab_site of centres does not make it one", Who::Branch,
         {QStringLiteral("CREATE TEMPORARY TABLE tab_site (site_code text, site_name text, superior_site text, "
                         "site_type text, province text)"),
          QStringLiteral("INSERT INTO tab_site VALUES ('1', %1, NULL, '分拨中心', NULL)").arg(branch),
          QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, BL_MUST_REPLY) "
                         "VALUES (%1, '张伟', '请回复', %2, 1)").arg(branch, Literal(SiteListOf({kCentre})))},
         "row-level security policy"},
        {"a temporary tab_site_login does not change the site", Who::Branch,
         {QStringLiteral("CREATE TEMPORARY TABLE tab_site_login (role_name name, site_code text)"),
          QStringLiteral("INSERT INTO tab_site_login VALUES (session_user, '510000')"),
          QStringLiteral("SELECT count(*) FROM tab_notice WHERE notice_current_site() = %1").arg(branch)},
         nullptr, 4},
        {"a GUID and time of its own choosing", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice (GUID, NOTICE_DATETIME, SEND_SITE, TITLE, REC_SITE) "
                         "VALUES ('{B0000000-0000-4000-8000-000000000001}', '2099-01-01 00:00:00', %1, 't', %2)")
              .arg(centre, Literal(SiteListOf({kBranch})))},
         "permission denied"},
        {"deleting other sites' notices, problem parcels included", Who::Centre,
         {QStringLiteral("DELETE FROM tab_notice WHERE SEND_SITE <> %1").arg(centre)}, "permission denied"},
        {"deleting every notice", Who::Centre, {QStringLiteral("DELETE FROM tab_notice")}, "permission denied"},
        {"rewriting a headquarters notice in place (delete, then insert the same GUID and time)", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice (GUID, NOTICE_DATETIME, SEND_SITE, TITLE, REC_SITE) "
                         "SELECT GUID, NOTICE_DATETIME, SEND_SITE, '改写', REC_SITE FROM tab_notice WHERE GUID = %1")
              .arg(Literal(kToEveryone))},
         "permission denied"},
        {"updating a notice", Who::Centre,
         {QStringLiteral("UPDATE tab_notice SET TITLE = '改写' WHERE GUID = %1").arg(Literal(kCentreOwn))}, "permission denied"},
        {"emptying the table", Who::Centre, {QStringLiteral("TRUNCATE tab_notice")}, "permission denied"},
        {"locking the notices against every other site", Who::Centre,
         {QStringLiteral("LOCK TABLE tab_notice IN ACCESS EXCLUSIVE MODE")}, "permission denied"},
        {"locking the notices against writers", Who::Centre, {QStringLiteral("LOCK TABLE tab_notice IN SHARE MODE")},
         "permission denied"},
        {"locking the seen records", Who::Centre, {QStringLiteral("LOCK TABLE tab_notice_see IN EXCLUSIVE MODE")},
         "permission denied"},
        {"locking rows of the notices", Who::Centre, {QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM tab_notice FOR UPDATE) x")},
         "permission denied"},
        {"turning the rules off", Who::Centre, {QStringLiteral("ALTER TABLE tab_notice DISABLE ROW LEVEL SECURITY")},
         "must be owner"},
        {"a seen record for another site", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (%1, %2, '张伟')")
              .arg(Literal(kToEveryone), branch)},
         "row-level security policy"},
        {"a seen record for a notice that does not exist", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
                         "VALUES ('{C0000000-0000-4000-8000-000000000001}', %1, '李明')").arg(centre)},
         "row-level security policy"},
        {"a seen record for a notice addressed to another site", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (%1, %2, '李明')")
              .arg(Literal(kToBranchOnly), centre)},
         "row-level security policy"},
        {"a seen record of its own for a notice it received", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (%1, %2, '李明')")
              .arg(Literal(kToEveryone), centre)},
         nullptr, 1},
        {"reading other sites' seen records of notices it did not send", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice_see WHERE GUID = %1").arg(Literal(kToEveryone))}, nullptr, 0},
        {"reading the seen records of its own notice (the read status)", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice_see WHERE GUID = %1").arg(Literal(kCentreOwn))}, nullptr, 1},
        {"reading every recipient row gives the site's own", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice_recipient")}, nullptr, 2},
        {"reading the recipient rows of other sites gives none", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice_recipient r WHERE r.GUID IN (%1, %2)")
              .arg(Literal(kToBranchOnly), Literal(kCentreOwnProblem))},
         nullptr, 0},
        {"reading the numbered site names gives its own", Who::Centre,
         {QStringLiteral("SELECT count(*) FROM tab_notice_recipient_name")}, nullptr, 1},
        {"making itself a recipient of a notice addressed to another site", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice_recipient (SITE_ID, NOTICE_DATETIME, GUID) "
                         "SELECT m.ID, n.NOTICE_DATETIME, n.GUID FROM tab_notice_recipient_name m, tab_notice n")},
         "permission denied"},
        {"removing the recipient rows of the notices it received", Who::Centre,
         {QStringLiteral("DELETE FROM tab_notice_recipient")}, "permission denied"},
        {"the site's own notice gives its recipients their rows", Who::Centre,
         {QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES (%1, '李明', '通知', %2)")
              .arg(centre, Literal(SiteListOf({kCentre, kBranch}))),
          QStringLiteral("SELECT count(*) FROM tab_notice_recipient")},
         nullptr, 3},
        {"reading the site logins", Who::Centre, {QStringLiteral("SELECT count(*) FROM tab_site_login")}, "permission denied"},
        {"mapping itself to another site", Who::Centre,
         {QStringLiteral("UPDATE tab_site_login SET site_code = '200000'")}, "permission denied"},
        {"giving itself a site's rights", Who::Centre,
         {QStringLiteral("SELECT notice_site_rights(session_user, true)")}, "permission denied"},
        {"deleting another site's notice through the function", Who::Centre,
         {QStringLiteral("SELECT notice_delete(%1)").arg(Literal(kToEveryone))}, "详细：只能删除本站点发布的消息！"},
        {"deleting a notice it cannot see through the function", Who::Centre,
         {QStringLiteral("SELECT notice_delete(%1)").arg(Literal(kToBranchOnly))}, "详细：只能删除本站点发布的消息！"},
        {"deleting its own problem-parcel notice", Who::Centre,
         {QStringLiteral("SELECT notice_delete(%1)").arg(Literal(kCentreOwnProblem))}, "详细：问题件消息不允许删除！"},
        {"deleting as a branch", Who::Branch, {QStringLiteral("SELECT notice_delete(%1)").arg(Literal(kBranchOwn))},
         "详细：只有中心站点可以删除已发送的消息！"},
        {"deleting its own notice as a centre", Who::Centre,
         {QStringLiteral("SELECT notice_delete(%1)").arg(Literal(kCentreOwn)),
          QStringLiteral("SELECT count(*) FROM tab_notice WHERE GUID = %1").arg(Literal(kCentreOwn))},
         nullptr, 0},
        {"a role with no site reads nothing", Who::Unmapped, {QStringLiteral("SELECT count(*) FROM tab_notice")},
         "permission denied"},
        {"a role with no site cannot ask for one", Who::Unmapped, {QStringLiteral("SELECT notice_current_site()")},
         "permission denied"},
        {"a role with no site deletes nothing", Who::Unmapped, {QStringLiteral("SELECT notice_delete(%1)").arg(Literal(kCentreOwn))},
         "permission denied"},
    };
}

TEST_F(SiteRulesTest, EveryHostileStatementIsRefusedAndChangesNothing)
{
    const qint64 notices = ownerCount(QStringLiteral("SELECT count(*) FROM tab_notice"));
    const qint64 seen = ownerCount(QStringLiteral("SELECT count(*) FROM tab_notice_see"));
    for (const AttackCase &c : AttackCases()) {
        const Outcome out = run(c.who, c.statements);
        if (c.refusal) {
            EXPECT_TRUE(out.refusal.contains(QString::fromUtf8(c.refusal))) << c.name << ": " << out.refusal.toStdString();
        } else {
            EXPECT_TRUE(out.refusal.isEmpty()) << c.name << ": " << out.refusal.toStdString();
            EXPECT_EQ(out.rows, c.rows) << c.name;
        }
    }
    EXPECT_EQ(ownerCount(QStringLiteral("SELECT count(*) FROM tab_notice")), notices);
    EXPECT_EQ(ownerCount(QStringLiteral("SELECT count(*) FROM tab_notice_see")), seen);
}

// Rights given by hand, as older instructions had them, give a role with no site nothing either.
TEST_F(SiteRulesTest, ARoleWithNoSiteGivenTableRightsByHandSeesAndWritesNothing)
{
    m_db->execute(QStringLiteral("GRANT SELECT, INSERT ON tab_notice, tab_notice_see TO %1").arg(m_unmapped->name()));
    m_db->execute(QStringLiteral("GRANT SELECT ON tab_site, tab_notice_recipient, tab_notice_recipient_name TO %1").arg(m_unmapped->name()));
    m_db->execute(QStringLiteral("GRANT EXECUTE ON FUNCTION notice_current_site() TO %1").arg(m_unmapped->name()));
    EXPECT_EQ(run(Who::Unmapped, {QStringLiteral("SELECT count(*) FROM tab_notice")}).rows, 0);
    EXPECT_EQ(run(Who::Unmapped, {QStringLiteral("SELECT count(*) FROM tab_notice_see")}).rows, 0);
    EXPECT_TRUE(run(Who::Unmapped, {QStringLiteral("INSERT INTO tab_notice (SEND_SITE, TITLE, REC_SITE) VALUES (%1, 't', %2)")
                                        .arg(Literal(kHeadquarters), Literal(SiteListOf({kCentre})))})
                    .refusal.contains(kRowRule));
}

// The upgrade takes back what was given by hand and gives mapped roles exactly their rights.
TEST_F(SiteRulesTest, InitTakesBackRightsGivenByHand)
{
    InitSchema(*m_db);
    m_db->execute(QStringLiteral("GRANT SELECT, INSERT, DELETE ON tab_notice TO %1, %2").arg(m_centre->name(), m_unmapped->name()));
    m_db->execute(QStringLiteral("GRANT SELECT, INSERT ON tab_notice_see TO PUBLIC"));
    m_db->execute(QStringLiteral("GRANT SELECT ON tab_site_login TO %1").arg(m_branch->name()));
    m_db->execute(QStringLiteral("UPDATE notice_schema_version SET version = 4"));
    EXPECT_EQ(InitSchema(*m_db).kind, SchemaInitResult::Kind::Upgraded);

    EXPECT_TRUE(run(Who::Centre, {QStringLiteral("LOCK TABLE tab_notice IN ACCESS EXCLUSIVE MODE")}).refusal.contains(kPermission));
    EXPECT_TRUE(run(Who::Unmapped, {QStringLiteral("SELECT count(*) FROM tab_notice")}).refusal.contains(kPermission));
    EXPECT_TRUE(run(Who::Unmapped, {QStringLiteral("SELECT count(*) FROM tab_notice_see")}).refusal.contains(kPermission));
    EXPECT_TRUE(run(Who::Branch, {QStringLiteral("SELECT count(*) FROM tab_site_login")}).refusal.contains(kPermission));
    EXPECT_EQ(run(Who::Centre, {QStringLiteral("SELECT count(*) FROM tab_notice")}).rows, 4);
    EXPECT_EQ(run(Who::Branch, {QStringLiteral("SELECT count(*) FROM tab_notice")}).rows, 4);
}

// The session defaults a site role gets in the database, and that they go with the role's site.
TEST_F(SiteRulesTest, SiteRolesHaveShortTimeOutsUntilRevoked)
{
    auto settingsOf = [&](const QString &role) {
        const platform::RowSet rows = m_db->query(
            QStringLiteral("SELECT unnest(d.setconfig) FROM pg_db_role_setting d JOIN pg_roles r ON r.oid = d.setrole "
                           "JOIN pg_database b ON b.oid = d.setdatabase WHERE r.rolname = :role AND b.datname = current_database() "
                           "ORDER BY 1"),
            {{QStringLiteral("role"), role}});
        QStringList out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out << rows.at(r, 0).toString();
        return out;
    };
    QStringList expected;
    for (const RoleSetting &setting : kSiteRoleSettings)
        expected << QStringLiteral("%1=%2").arg(QLatin1String(setting.name), QLatin1String(setting.value));
    expected.sort();
    EXPECT_EQ(settingsOf(m_branch->name()), expected);
    // A session of the role starts with them (the client sets its own statement time-out).
    EXPECT_EQ(as(Who::Branch).query(QStringLiteral("SELECT current_setting('lock_timeout')")).at(0, 0).toString(), QStringLiteral("5s"));

    const SiteLogin revoked = RevokeSiteLogin(*m_db, m_branch->name());
    EXPECT_EQ(revoked.siteName, kBranch);
    EXPECT_EQ(settingsOf(m_branch->name()), QStringList());
    m_connections[int(Who::Branch)].reset();
    EXPECT_TRUE(run(Who::Branch, {QStringLiteral("SELECT count(*) FROM tab_notice")}).refusal.contains(kPermission));
    EXPECT_EQ(settingsOf(m_centre->name()), expected);
}

} // namespace
