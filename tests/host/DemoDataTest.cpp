#include "host/DemoData.h"
#include "platform/db/Connection.h"
#include "store/schema/SchemaVersion.h"
#include "support/TestDatabase.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class DemoDataTest : public ::testing::TestWithParam<Backend>
{
protected:
    qint64 count(const QString &sql)
    {
        const platform::RowSet rows = m_db->query(sql);
        return rows.rowCount() == 1 ? rows.at(0, 0).toLongLong() : -1;
    }
    std::unique_ptr<platform::Connection> m_db;
};

TEST_P(DemoDataTest, FillsOnceWithSitesAndNoticesOfEveryKind)
{
    m_db = OpenTestDatabase(GetParam());
    if (!m_db)
        GTEST_SKIP() << "no database";
    ASSERT_TRUE(CreateDemoDatabase(*m_db));
    const qint64 sites = count(QStringLiteral("select count(*) from tab_site"));
    const qint64 notices = count(QStringLiteral("select count(*) from tab_notice"));
    EXPECT_GE(sites, 24);
    EXPECT_GE(notices, 6);
    // A second run changes nothing.
    EXPECT_FALSE(CreateDemoDatabase(*m_db));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_site")), sites);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice")), notices);

    const platform::Params login{{QStringLiteral("site"), QString::fromUtf8(kDemoLoginSite)}};
    const platform::RowSet loginType =
        m_db->query(QStringLiteral("select site_type from tab_site where site_name = :site"), login);
    ASSERT_EQ(loginType.rowCount(), 1);
    EXPECT_TRUE(loginType.at(0, 0).toString().contains(QStringLiteral("中心")));
    EXPECT_GE(count(QStringLiteral("select count(distinct province) from tab_site")), 3);
    // Three levels below the head office: centre, branch, outlet.
    EXPECT_GT(count(QStringLiteral("select count(*) from tab_site a join tab_site b on a.superior_site = b.site_code "
                                   "join tab_site c on b.superior_site = c.site_code "
                                   "join tab_site d on c.superior_site = d.site_code")),
              0);
    // Every superior is a known site.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_site a where a.superior_site is not null and not exists "
                                   "(select 1 from tab_site b where b.site_code = a.superior_site)")),
              0);

    const struct
    {
        const char *kind;
        const char *where;
    } kinds[] = {
        {"must see", "BL_MUST_SEE = 1"},
        {"must reply", "BL_MUST_REPLY = 1"},
        {"allow reply", "ALLOW_RESTORE = 1"},
        {"no reply", "ALLOW_RESTORE = 0"},
        {"one person", "SPECIFY_PERSON <> 'ALL'"},
        {"problem parcel", "TITLE like '%问题件%'"},
        {"attachment", "FILE_PATH is not null"},
    };
    const QString pattern = QStringLiteral("%;") + QString::fromUtf8(kDemoLoginSite) + QStringLiteral(";%");
    const platform::Params rec{{QStringLiteral("site"), pattern}};
    for (const auto &k : kinds) {
        const QString sql = QStringLiteral("select count(*) from tab_notice where REC_SITE like :site and ") + QString::fromUtf8(k.where);
        const platform::RowSet rows = m_db->query(sql, rec);
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_GT(rows.at(0, 0).toLongLong(), 0) << k.kind;
    }
    // The database filled the keys and times.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID is null or NOTICE_DATETIME is null")), 0);
    EXPECT_GE(count(QStringLiteral("select count(distinct SEND_SITE) from tab_notice")), 3);
}

// A demo file of version 3, from before the recipient rows, is brought up to date at the next
// start: its notices can be found by their sites again.
TEST(DemoDataUpgrade, OlderDemoFileGetsItsRecipientRows)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Sqlite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(CreateDemoDatabase(*db));
    for (const char *statement : {"DROP TRIGGER tab_notice_recipient_insert", "DROP TRIGGER tab_notice_recipient_delete",
                                  "DROP TRIGGER tab_notice_recipient_update", "DROP TABLE tab_notice_recipient",
                                  "DROP TABLE tab_notice_recipient_name", "UPDATE notice_schema_version SET version = 3"})
        db->execute(QString::fromUtf8(statement));
    EXPECT_FALSE(SchemaProblemForClient(*db).isEmpty());

    EXPECT_FALSE(CreateDemoDatabase(*db));
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
    EXPECT_TRUE(SchemaProblemForClient(*db).isEmpty());
    const platform::Params site{{QStringLiteral("site"), QString::fromUtf8(kDemoLoginSite)},
                                {QStringLiteral("enclosed"), QStringLiteral(";%1;").arg(QString::fromUtf8(kDemoLoginSite))}};
    const platform::RowSet listed = db->query(
        QStringLiteral("select count(*) from tab_notice_recipient r join tab_notice_recipient_name n on n.ID = r.SITE_ID "
                       "where n.SITE_NAME = :site"),
        site);
    const platform::RowSet addressed =
        db->query(QStringLiteral("select count(*) from tab_notice where instr(REC_SITE, :enclosed) > 0"), site);
    EXPECT_GT(addressed.at(0, 0).toLongLong(), 0);
    EXPECT_EQ(listed.at(0, 0).toLongLong(), addressed.at(0, 0).toLongLong());
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDataTest, AllBackends(), BackendName);

TEST(PlainTextRtf, SevenBitDocumentWithEscapes)
{
    const QString rtf = PlainTextRtf(QStringLiteral("第一行 {a}\\b\n第二行"));
    EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1\\ansi\\ansicpg936")));
    for (QChar ch : rtf)
        ASSERT_LT(ch.unicode(), 0x80);
    EXPECT_TRUE(rtf.contains(QStringLiteral("\\'b5\\'da")));   // 第 in code page 936
    EXPECT_TRUE(rtf.contains(QStringLiteral(" \\{a\\}\\\\b\\par\r\n")));
    EXPECT_TRUE(rtf.endsWith(QStringLiteral("\\par\r\n}\r\n")));
}

} // namespace
