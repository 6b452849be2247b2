/*
 * Checks the PostgreSQL trigger that announces new notices, and its installation by InitSchema.
 * One connection writes while a second one listens on the channel, so the announcement has to
 * travel through the server. The other test takes the trigger away and lowers the recorded version
 * to see the upgrade restore it.
 */
#include "store/schema/Schema.h"
#include "store/schema/SchemaVersion.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <QSqlDriver>

#include <gtest/gtest.h>

namespace {

// Every committed insert into tab_notice, by any client, is announced with the row's GUID alone;
// a rolled-back one is not.
TEST(ArrivalTrigger, AnnouncesEachCommittedInsertWithItsGuid)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    platform::Connection listener(db->settings());
    listener.open();
    QSqlDriver *driver = listener.database().driver();
    // Subscribe before the inserts: PostgreSQL does not deliver a notification to sessions that
    // begin listening later.
    ASSERT_TRUE(driver->subscribeToNotification(QString::fromLatin1(kNoticeArrivalChannel)));
    QSignalSpy spy(driver, &QSqlDriver::notification);

    try {
        db->runInTransaction([&] {
            db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE) VALUES ('撤回', ';甲站;')"));
            throw platform::Exception(QStringLiteral("测试有意撤销这次插入，无需处理"));
        });
    } catch (const platform::Exception &) {
    }
    // The rolled-back insert comes first, so if it were announced its message would arrive ahead
    // of this one.
    const QString guid = db->query(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE, CONTENT) "
                                                  "VALUES ('通知', ';甲站;', '正文') RETURNING GUID")).at(0, 0).toString();
    ASSERT_TRUE(spy.wait(20000));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QString::fromLatin1(kNoticeArrivalChannel));
    // Argument 2 of the signal is the payload, after the channel name and the source.
    EXPECT_EQ(spy.at(0).at(2).toString(), guid);
}

// A database of version 2 gets the trigger from init.
TEST(ArrivalTrigger, InitAddsItToAnOlderDatabase)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    auto triggers = [&] {
        return db->query(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname = 'tab_notice_arrival'")).at(0, 0).toInt();
    };
    InitSchema(*db);
    ASSERT_EQ(triggers(), 1);
    // Removing the trigger and setting the version to 2 imitates the older database.
    db->execute(QStringLiteral("DROP TRIGGER tab_notice_arrival ON tab_notice"));
    db->execute(QStringLiteral("UPDATE notice_schema_version SET version = 2"));
    const SchemaInitResult result = InitSchema(*db);
    EXPECT_EQ(result.kind, SchemaInitResult::Kind::Upgraded);
    EXPECT_EQ(result.fromVersion, 2);
    EXPECT_EQ(triggers(), 1);
    EXPECT_EQ(InstalledSchemaVersion(*db), kSchemaVersion);
}

} // namespace
