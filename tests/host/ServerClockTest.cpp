#include "host/ServerClock.h"
#include "platform/core/Exception.h"
#include "store/schema/Dialect.h"

#include "support/TestDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class ServerClockTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "database not available";
    }

    std::unique_ptr<platform::Connection> db;
    qint64 ticks = 0;   // the clock's monotonic milliseconds, moved by the test
};

// Reading the server's time asks the database at most once a minute.
TEST_P(ServerClockTest, AsksTheDatabaseAtMostOnceAMinute)
{
    ServerClock clock([this] { return ServerDateTime(*db); }, [this] { return ticks; });
    struct Step { qint64 at; quint64 statements; };
    const Step steps[] = {{0, 1}, {1000, 0}, {59999, 0}, {60000, 1}, {60001, 0}, {119999, 0}, {120000, 1}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        ticks = step.at;
        const quint64 before = db->statementCount();
        QDateTime now;
        for (int read = 0; read < 20; ++read)
            now = clock.now();
        EXPECT_EQ(db->statementCount() - before, step.statements);
        EXPECT_LE(qAbs(now.secsTo(ServerDateTime(*db))), 2);
    }
}

// While the database cannot be asked the last known offset stays, and the database is not asked
// again before the minute is over.
TEST_P(ServerClockTest, KeepsTheLastOffsetWhileTheDatabaseIsAway)
{
    const qint64 skew = 3600 * 1000;   // a server one hour ahead
    int asked = 0;
    bool away = false;
    ServerClock clock(
        [&] {
            ++asked;
            if (away)
                throw platform::DatabaseError(QStringLiteral("数据库不可用"));
            return ServerDateTime(*db).addMSecs(skew);
        },
        [this] { return ticks; });
    EXPECT_LE(qAbs(clock.now().msecsTo(QDateTime::currentDateTime().addMSecs(skew))), 2000);
    away = true;
    ticks = 60000;
    EXPECT_LE(qAbs(clock.now().msecsTo(QDateTime::currentDateTime().addMSecs(skew))), 2000);
    EXPECT_EQ(asked, 2);
    ticks = 90000;
    clock.now();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(clock.refresh());
    away = false;
    EXPECT_TRUE(clock.refresh());
    EXPECT_EQ(asked, 4);
}

// Never asked successfully: the local clock.
TEST(ServerClockWithoutDatabaseTest, LocalClockWhenNeverAnswered)
{
    ServerClock clock([]() -> QDateTime { throw platform::DatabaseError(QStringLiteral("数据库不可用")); });
    EXPECT_LE(qAbs(clock.now().secsTo(QDateTime::currentDateTime())), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerClockTest, AllBackends(), BackendName);

} // namespace
