#include "store/schema/Schema.h"
#include "store/schema/SchemaVersion.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <QTest>
#include <QSqlDriver>

#include <gtest/gtest.h>

namespace {

// Every committed insert statement on tab_notice, by any client, is announced once and with
// nothing in it (a host trusts no notification's text); a rolled-back one is not announced.
TEST(ArrivalTrigger, AnnouncesEachCommittedInsertStatementOnceWithoutAPayload)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    platform::Connection listener(db->settings());
    listener.open();
    QSqlDriver *driver = listener.database().driver();
    ASSERT_TRUE(driver->subscribeToNotification(QString::fromLatin1(kNoticeArrivalChannel)));
    QSignalSpy spy(driver, &QSqlDriver::notification);

    try {
        db->runInTransaction([&] {
            db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE) VALUES ('撤回', ';甲站;')"));
            throw platform::Exception(QStringLiteral("测试有意撤销这次插入，无需处理"));
        });
    } catch (const platform::Exception &) {
    }
    // One send of three chunk rows, then a send of one row in a transaction of two statements.
    db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE) VALUES ('通知', ';甲站;'), ('通知', ';乙站;'), ('通知', ';丙站;')"));
    ASSERT_TRUE(spy.wait(20000));
    db->runInTransaction([&] {
        db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE) VALUES ('回复', ';甲站;')"));
        db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE) VALUES ('回复', ';乙站;')"));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 2; }, 20000));
    // Notifications arrive in commit order: one left over from the first send would be here.
    ASSERT_EQ(spy.size(), 2);
    for (const QList<QVariant> &call : spy) {
        EXPECT_EQ(call.at(0).toString(), QString::fromLatin1(kNoticeArrivalChannel));
        EXPECT_EQ(call.at(2).toString(), QString());
    }
}

// Databases of versions 2 and 4 (no trigger, a trigger per row) get the trigger per statement.
TEST(ArrivalTrigger, InitGivesOlderDatabasesTheStatementTrigger)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    auto triggers = [&] {
        // Bit 0 of tgtype: a row trigger.
        return db->query(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname = 'tab_notice_arrival' AND tgtype & 1 = 0"))
            .at(0, 0).toInt();
    };
    InitSchema(*db);
    ASSERT_EQ(triggers(), 1);
    db->execute(QStringLiteral("DROP TRIGGER tab_notice_arrival ON tab_notice"));
    db->execute(QStringLiteral("UPDATE notice_schema_version SET version = 2"));
    SchemaInitResult result = InitSchema(*db);
    EXPECT_EQ(result.kind, SchemaInitResult::Kind::Upgraded);
    EXPECT_EQ(result.fromVersion, 2);
    EXPECT_EQ(triggers(), 1);

    db->execute(QStringLiteral("DROP TRIGGER tab_notice_arrival ON tab_notice"));
    db->execute(QStringLiteral("CREATE TRIGGER tab_notice_arrival AFTER INSERT ON tab_notice FOR EACH ROW "
                               "EXECUTE FUNCTION tab_notice_arrival()"));
    db->execute(QStringLiteral("UPDATE notice_schema_version SET version = 4"));
    ASSERT_EQ(triggers(), 0);
    result = InitSchema(*db);
    EXPECT_EQ(result.fromVersion, 4);
    EXPECT_EQ(triggers(), 1);
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
}

} // namespace
