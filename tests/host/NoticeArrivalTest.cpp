#include "FakeExecCall.h"

#include "host/HostWindow.h"
#include "host/NoticeArrival.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "store/NoticeStatements.h"
#include "support/MessageRecorder.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLibrary>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

namespace {

constexpr int kWaitMs = 20000;
const QString kSite = QStringLiteral("广州天河站");
const QString kEmployee = QStringLiteral("李明");

QString Quoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// One notice row as another client writes it.
struct Row
{
    QString recSite;
    QString specifyPerson = QStringLiteral("ALL");
    QString title = QStringLiteral("排班调整");
    bool mustSee = false;
    bool seenAlready = false;   // a seen record of this employee exists when it is committed
};

// The host on a database of its own, and a second client that inserts notices: on PostgreSQL
// another connection with plain SQL, on SQLite another process (the sqlite3 program).
class ArrivalTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        m_db = OpenTestDatabase(GetParam());
        if (!m_db)
            GTEST_SKIP() << "no database";
        m_config.site = kSite;
        m_config.employeeName = kEmployee;
        m_config.database = m_db->settings();
        // The watcher, not the fallback check, has to bring SQLite's rows in time.
        m_config.notify.fallbackSeconds = 3600;
    }
    void TearDown() override
    {
        m_window.reset();
        m_hostConnection.reset();
    }

    void startHost()
    {
        m_hostConnection = std::make_unique<platform::Connection>(m_config.database);
        m_hostConnection->open();
        m_window = std::make_unique<HostWindow>(m_config, m_hostConnection.get());
        m_window->startArrival();
        ASSERT_NE(m_window->arrival(), nullptr);
        m_arrived = std::make_unique<QSignalSpy>(m_window->arrival(), &NoticeArrival::noticesArrived);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->arrival()->listening(); }, kWaitMs));
    }

    // Inserts the row and answers its GUID.
    QString insert(const Row &row)
    {
        const QString guid = QStringLiteral("{T%1-%2}").arg(++m_serial).arg(QString::number(QDateTime::currentMSecsSinceEpoch()));
        QStringList statements;
        if (row.seenAlready)
            statements << QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (%1, %2, %3)")
                              .arg(Quoted(guid), Quoted(kSite), Quoted(kEmployee));
        statements << QStringLiteral("INSERT INTO tab_notice (GUID, SEND_SITE, PERSON, TITLE, REC_SITE, SPECIFY_PERSON, BL_MUST_SEE) "
                                     "VALUES (%1, '北京分拨中心', '王芳', %2, %3, %4, %5)")
                          .arg(Quoted(guid), Quoted(row.title), Quoted(row.recSite), Quoted(row.specifyPerson))
                          .arg(row.mustSee ? 1 : 0);
        if (GetParam() == Backend::Postgres) {
            m_db->runInTransaction([&] {
                for (const QString &statement : statements)
                    m_db->execute(statement);
            });
        } else {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"), {m_config.database.database});
            const QString script = QStringLiteral(".timeout 10000\nBEGIN;\n") + statements.join(QStringLiteral(";\n"))
                + QStringLiteral(";\nCOMMIT;\n");
            sqlite.write(script.toUtf8());
            sqlite.closeWriteChannel();
            EXPECT_TRUE(sqlite.waitForFinished(kWaitMs));
            EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
        }
        return guid;
    }

    // The GUIDs reported so far, in order.
    QStringList arrivedGuids() const
    {
        QStringList guids;
        for (const QList<QVariant> &call : *m_arrived)
            for (const ArrivedNotice &n : call.at(0).value<QList<ArrivedNotice>>())
                guids.append(n.guid);
        return guids;
    }
    bool waitForArrivals(qsizetype count)
    {
        return QTest::qWaitFor([&] { return arrivedGuids().size() >= count; }, kWaitMs);
    }

    std::unique_ptr<platform::Connection> m_db;
    HostConfig m_config;
    std::unique_ptr<platform::Connection> m_hostConnection;
    std::unique_ptr<HostWindow> m_window;
    std::unique_ptr<QSignalSpy> m_arrived;
    MessageRecorder m_boxes;
    int m_serial = 0;
};

TEST_P(ArrivalTest, OnlyNoticesForThisSiteAndEmployeeNotYetSeenArrive)
{
    startHost();
    const struct
    {
        const char *name;
        Row row;
        bool arrives;
    } cases[] = {
        {"other site", {QStringLiteral(";北京分拨中心;")}, false},
        {"site name only part of a listed name", {QStringLiteral(";广州天河站东;天河站;")}, false},
        {"another employee", {QStringLiteral(";广州天河站;"), QStringLiteral("张伟")}, false},
        {"already seen", {QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("已看"), false, true}, false},
        {"every employee of the site", {QStringLiteral(";北京分拨中心;广州天河站;")}, true},
        {"this employee by name", {QStringLiteral(";广州天河站;"), kEmployee, QStringLiteral("回复：排班")}, true},
        {"must see", {QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("必看通知"), true}, true},
    };
    QStringList expected;
    for (const auto &c : cases) {
        const QString guid = insert(c.row);
        if (c.arrives)
            expected.append(guid);
    }
    ASSERT_TRUE(waitForArrivals(expected.size())) << arrivedGuids().join(u' ').toStdString();
    // Rows the host passed over would have been reported before a later one.
    const QString last = insert({QStringLiteral(";广州天河站;")});
    expected.append(last);
    ASSERT_TRUE(waitForArrivals(expected.size()));
    EXPECT_EQ(arrivedGuids(), expected);

    EXPECT_EQ(m_window->unreadCount(), expected.size());
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("UnreadLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("待处理消息：%1 条").arg(expected.size()));
    EXPECT_TRUE(m_window->windowTitle().contains(QStringLiteral("%1 条消息待处理").arg(expected.size())));
}

TEST_P(ArrivalTest, RowsAlreadyThereAtStartAreNoArrivals)
{
    const QString before = insert({QStringLiteral(";广州天河站;")});
    startHost();
    EXPECT_EQ(m_window->unreadCount(), 1);
    const QString after = insert({QStringLiteral(";广州天河站;")});
    ASSERT_TRUE(waitForArrivals(1));
    EXPECT_EQ(arrivedGuids(), QStringList{after});
    EXPECT_EQ(m_window->unreadCount(), 2);
}

// SQLite in write-ahead-log mode commits into the log file only.
class SqliteArrivalTest : public ArrivalTest
{
};

TEST_P(SqliteArrivalTest, InsertsIntoTheWriteAheadLogArrive)
{
    ASSERT_EQ(m_db->query(QStringLiteral("PRAGMA journal_mode=WAL")).at(0, 0).toString(), QStringLiteral("wal"));
    startHost();
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
        expected.append(insert({QStringLiteral(";广州天河站;")}));
        ASSERT_TRUE(waitForArrivals(expected.size()));
    }
    EXPECT_EQ(arrivedGuids(), expected);
}

// What the host asks the module for when a notice arrives.
TEST_P(ArrivalTest, NoticeCenterReloadAndMustReadDialogRequests)
{
    const struct
    {
        const char *name;
        bool centerOpen;
        bool openMustRead;
        bool mustSee;
        const char *request;   // null: none
    } cases[] = {
        {"nothing open, ordinary notice", false, true, false, nullptr},
        {"open notice center reloads", true, false, false, "frm_RecNotice000"},
        {"must-see with the setting off", false, false, true, nullptr},
        {"must-see with the setting on", false, true, true, "frm_MustNotice000"},
    };
    QLibrary fake(QStringLiteral(FAKE_NOTICE_FILE));
    auto lastCall = reinterpret_cast<const FakeExecCall *(*)()>(fake.resolve("fake_last_call"));
    ASSERT_NE(lastCall, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_config.notify.openMustRead = c.openMustRead;
        m_window.reset();
        startHost();
        QString error;
        ASSERT_TRUE(m_window->loadLibrary(QStringLiteral(FAKE_NOTICE_FILE), &error)) << error.toStdString();
        QPointer<QMdiSubWindow> center;
        if (c.centerOpen) {
            auto *form = new QWidget;
            form->setObjectName(QStringLiteral("frm_RecNotice"));
            center = m_window->mdiArea()->addSubWindow(form);
            center->show();
        }
        const int callsBefore = lastCall()->count;
        insert({QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("通知"), c.mustSee});
        ASSERT_TRUE(waitForArrivals(1));
        if (c.request) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return lastCall()->count == callsBefore + 1; }, kWaitMs));
            EXPECT_STREQ(lastCall()->formName, c.request);
        } else {
            // The must-read request is posted to the event loop: let it run.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(lastCall()->count, callsBefore);
        }
        delete center;
        EXPECT_TRUE(m_window->unloadLibrary());
    }
}

// The module itself: its open notice center lists the new notice after the host's request.
TEST_P(ArrivalTest, OpenNoticeCenterListGrowsByTheNewNotice)
{
    // A must-reply notice stays unread while the center lists it.
    const QString first = insert({QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("请回复")});
    m_db->execute(QStringLiteral("UPDATE tab_notice SET BL_MUST_SEE = 1, BL_MUST_REPLY = 1 WHERE GUID = %1").arg(Quoted(first)));
    startHost();
    m_window->loadHostData();
    QString error;
    ASSERT_TRUE(m_window->loadLibrary(QStringLiteral(NOTICE_LIBRARY_FILE), &error)) << error.toStdString();
    m_window->openNoticeCenter();
    auto *center = m_window->findChild<QWidget *>(QStringLiteral("frm_RecNotice"));
    ASSERT_NE(center, nullptr);
    auto *list = center->findChild<platform::ClientDataSet *>(QStringLiteral("RecCds"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->recordCount(), 1);

    const QString guid = insert({QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("新通知"), true});
    ASSERT_TRUE(waitForArrivals(1));
    EXPECT_EQ(arrivedGuids(), QStringList{guid});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->recordCount() == 2; }, kWaitMs)) << list->recordCount();
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_TRUE(m_window->unloadLibrary());
}

// Arrivals while the user composes: the rows join page 1, the user stays, page 1's tab counts them.
TEST_P(ArrivalTest, ArrivalsWhileAnotherPageIsShownStayOnThatPageAndAreCountedOnTheTab)
{
    insert({QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("早先的通知")});
    startHost();
    m_window->loadHostData();
    QString error;
    ASSERT_TRUE(m_window->loadLibrary(QStringLiteral(NOTICE_LIBRARY_FILE), &error)) << error.toStdString();
    m_window->openNoticeCenter();
    auto *center = m_window->findChild<QWidget *>(QStringLiteral("frm_RecNotice"));
    ASSERT_NE(center, nullptr);
    auto *list = center->findChild<platform::ClientDataSet *>(QStringLiteral("RecCds"));
    auto *pages = center->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    ASSERT_TRUE(list && pages);
    ASSERT_EQ(list->recordCount(), 1);
    // Listing recorded the ordinary notice seen: the host's count says so.
    EXPECT_EQ(m_window->unreadCount(), 0);
    pages->setCurrentIndex(2);

    insert({QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("新通知一")});
    insert({QStringLiteral(";广州天河站;"), QStringLiteral("ALL"), QStringLiteral("新通知二")});
    ASSERT_TRUE(waitForArrivals(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->recordCount() == 3; }, kWaitMs)) << list->recordCount();
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_EQ(list->recNo(), 0);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("未查看的消息 (2)"));
    EXPECT_TRUE(m_window->statusBar()->currentMessage().contains(QStringLiteral("新通知二")));
    EXPECT_EQ(m_window->unreadCount(), 0);

    // Looking at page 1 takes the count off its tab.
    pages->setCurrentIndex(0);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("未查看的消息"));
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_TRUE(m_window->unloadLibrary());
}

TEST_P(ArrivalTest, IdleListeningCostsNoStatementOnPostgresAndOnePerFallbackOnSqlite)
{
    m_config.notify.fallbackSeconds = 1;
    startHost();
    const NoticeArrival &arrival = *m_window->arrival();
    const quint64 before = arrival.connection().statementCount();
    const int checksBefore = arrival.checksRun();
    QElapsedTimer clock;
    clock.start();
    if (GetParam() == Backend::Postgres) {
        // Several liveness looks at the socket.
        QTest::qWait(3500);
        EXPECT_EQ(arrival.connection().statementCount(), before);
    } else {
        QSignalSpy checks(m_window->arrival(), &NoticeArrival::checked);
        ASSERT_TRUE(QTest::qWaitFor([&] { return checks.size() >= 3; }, kWaitMs));
        const quint64 statements = arrival.connection().statementCount() - before;
        const qint64 periods = clock.elapsed() / (m_config.notify.fallbackSeconds * 1000) + 1;
        EXPECT_EQ(statements, quint64(arrival.checksRun() - checksBefore));
        EXPECT_LE(qint64(statements), periods);
    }
    EXPECT_TRUE(arrivedGuids().isEmpty());
}

// Notifications are hints that anyone can send: a site role's flood of them (200 made an
// earlier host run 182 queries) costs the listening host at most one check a second, and a
// real notice still arrives.
TEST(ArrivalPostgresTest, AFloodOfNotificationsFromAnySiteIsAtMostOneCheckASecond)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    const QString other = QStringLiteral("北京分拨中心");
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) VALUES ('1', :a, '站'), ('2', :b, '分拨中心')"),
                {{QStringLiteral("a"), kSite}, {QStringLiteral("b"), other}});
    TestSiteRole hostRole(*db, kSite);
    TestSiteRole hostile(*db, other);
    HostConfig config;
    config.site = kSite;
    config.employeeName = kEmployee;
    config.database = hostRole.settings();
    platform::Connection hostConnection(config.database);
    hostConnection.open();
    HostWindow window(config, &hostConnection);
    window.startArrival();
    NoticeArrival *arrival = window.arrival();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrival->listening(); }, kWaitMs));
    QSignalSpy arrived(arrival, &NoticeArrival::noticesArrived);
    const quint64 statementsBefore = arrival->connection().statementCount();
    const int checksBefore = arrival->checksRun();

    // Each notification reaches the host, and the host's event loop runs, before the next is sent.
    QSignalSpy notified(arrival->connection().database().driver(), &QSqlDriver::notification);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<platform::Connection> flood = hostile.connect();
    for (int i = 0; i < 200; ++i) {
        flood->execute(QStringLiteral("SELECT pg_notify('notice_arrival', :p)"),
                       {{QStringLiteral("p"), QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(i, 8, 10, QChar(u'0'))}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return notified.size() > i; }, kWaitMs)) << i;
    }
    flood->execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES (:s, '王芳', '通知', :r)"),
                   {{QStringLiteral("s"), other}, {QStringLiteral("r"), SiteListOf({kSite})}});
    ASSERT_TRUE(arrived.wait(kWaitMs));
    const qint64 seconds = clock.elapsed() / 1000;

    const int checks = arrival->checksRun() - checksBefore;
    EXPECT_GE(checks, 1);
    EXPECT_LE(checks, seconds + 2) << "in " << clock.elapsed() << " ms";
    // A check, and a count of the unread notices when one was new.
    EXPECT_LE(arrival->connection().statementCount() - statementsBefore, quint64(checks + 1));
    EXPECT_EQ(window.unreadCount(), 1);
}

// Hosts coming back after an outage spread out: each waits a random time up to its backoff.
TEST(ArrivalRetry, WaitsARandomTimeUpToTheBackoff)
{
    QRandomGenerator random(42);
    EXPECT_EQ(RetryDelayMs(0, random), 0);
    for (const int backoff : {500, 1000, 10000}) {
        int least = backoff, most = 0;
        for (int i = 0; i < 1000; ++i) {
            const int delay = RetryDelayMs(backoff, random);
            ASSERT_GE(delay, 0);
            ASSERT_LE(delay, backoff);
            least = std::min(least, delay);
            most = std::max(most, delay);
        }
        EXPECT_LT(least, backoff / 10) << backoff;
        EXPECT_GT(most, backoff * 9 / 10) << backoff;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ArrivalTest, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SqliteArrivalTest, ::testing::Values(Backend::Sqlite), BackendName);

// The listening backend terminated and the database refusing connections for a while, as when
// the server restarts (the shared test cluster itself stays up for the other tests).
TEST(ArrivalPostgresTest, ResumesAfterTheConnectionIsLostAndCatchesUpOnce)
{
    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    if (!db)
        GTEST_SKIP() << "no database";
    MessageRecorder boxes;
    HostConfig config;
    config.site = kSite;
    config.employeeName = kEmployee;
    config.database = db->settings();
    platform::Connection hostConnection(config.database);
    hostConnection.open();
    auto window = std::make_unique<HostWindow>(config, &hostConnection);
    window->startArrival();
    NoticeArrival *arrival = window->arrival();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrival->listening(); }, kWaitMs));
    QSignalSpy arrived(arrival, &NoticeArrival::noticesArrived);
    QSignalSpy state(arrival, &NoticeArrival::listeningChanged);
    auto guids = [&] {
        QStringList all;
        for (const QList<QVariant> &call : arrived)
            for (const ArrivedNotice &n : call.at(0).value<QList<ArrivedNotice>>())
                all.append(n.guid);
        return all;
    };
    auto insert = [&] {
        const platform::RowSet rows = db->query(QStringLiteral(
            "INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES ('北京分拨中心', '王芳', '通知', ';广州天河站;') RETURNING GUID"));
        return rows.at(0, 0).toString();
    };
    const QString name = config.database.database;
    // A database cannot refuse connections on its own behalf: that is done from the server's.
    const std::optional<platform::ConnectionSettings> server = TestPostgresServer();
    ASSERT_TRUE(server.has_value());
    platform::Connection admin(*server);
    admin.open();
    struct Reopen
    {
        platform::Connection &admin;
        QString name;
        ~Reopen() { admin.execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(name)); }
    } reopen{admin, name};

    QStringList expected{insert()};
    ASSERT_TRUE(QTest::qWaitFor([&] { return guids().size() == 1; }, kWaitMs));

    admin.execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(name));
    db->query(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                             "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arrival->listening(); }, kWaitMs));
    EXPECT_GT(arrival->retryBackoffMs(), 0);
    EXPECT_LE(arrival->retryDelayMs(), arrival->retryBackoffMs());
    expected << insert() << insert();
    // Refused reconnects do not resume listening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.size() >= 1; }, kWaitMs));
    EXPECT_FALSE(state.last().at(0).toBool());

    admin.execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrival->listening(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return guids().size() >= 3; }, kWaitMs)) << guids().join(u' ').toStdString();
    expected << insert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guids().size() >= 4; }, kWaitMs));
    EXPECT_EQ(guids(), expected);
    EXPECT_EQ(window->unreadCount(), 4);
    window.reset();
}

} // namespace
