// Notice store benchmark: fills a site network's notice tables at several sizes and measures
// the medians of the unread, received (one day) and sent (one day) queries and of a
// 1,000-row seen batch, on PostgreSQL and SQLite. At the largest size it then measures what a
// site's own history costs its queries (unread, received and sent over 7 days while the site's
// older rows grow), the read-status look-ups of a send to every site against one to 300, and
// the purge of the oldest day of notices against deleting the same rows by key in one statement.
//
//   store_bench [--quick] [--pg-env FILE] [--sizes N,N,...] [--sites N] [--repeats N] [--analyze]
//               [--pg-only|--sqlite-only] [--keep]
//
// Without --pg-env a private PostgreSQL cluster is started with tests/support/pg-server.sh in a
// temporary folder and stopped at the end.

#include "bench/support/NoticeBenchData.h"
#include "store/NoticeStatements.h"
#include "store/schema/Dialect.h"
#include "store/schema/Retention.h"
#include "store/schema/Schema.h"
#include "store/schema/SchemaVersion.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

using platform::ClientDataSet;
using platform::Connection;
using platform::ConnectionSettings;

using namespace noticebench;

namespace {

constexpr int kStatusSmall = 300;   // the sites of the smaller send whose read status is looked up
constexpr int kOwnSends = 300;      // the measured site's sends of the week

// The measured site's queries over 7 days (unread: its 3 days) with ownRows notices of its own.
struct HistoryFigures
{
    int ownRows = 0;
    double unread = 0, received = 0, sent = 0;
    int unreadRows = 0, receivedRows = 0, sentRows = 0;
};

// The read-status look-ups of one send (seen list and unseen sites of every chunk row).
struct StatusFigures
{
    int sites = 0, chunks = 0, listed = 0;
    double ms = 0;
    double perSite() const { return ms / sites; }
};

class Bench : public NoticeFill
{
public:
    using NoticeFill::NoticeFill;

    void report(const char *backend, int repeats, bool analyze, bool printPlans);
    // Rows from before the 7 days, each addressed to the measured site, and as many sent by it.
    void addHistory(int rows, int first);
    // Notices the measured site sends now, to a few sites each.
    void addOwnSends(int count);
    HistoryFigures measureHistory(int repeats, int ownRows);
    StatusFigures measureStatus(const QStringList &sites, const QString &title, int repeats);

    double unreadMedian = 0, mustReadMedian = 0, receivedMedian = 0, sentMedian = 0, batchMedian = 0;
    int unreadRows = 0, mustReadRows = 0, receivedRows = 0, sentRows = 0;

private:
    template<typename Run> double median(int repeats, Run run);
    void plan(const QString &name, const NoticeStatement &st, bool analyze);
};

template<typename Run> double Bench::median(int repeats, Run run)
{
    run(0);   // warm-up
    std::vector<double> ms;
    for (int r = 1; r <= repeats; ++r) {
        QElapsedTimer t;
        t.start();
        run(r);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void Bench::plan(const QString &name, const NoticeStatement &st, bool analyze)
{
    QStringList lines;
    if (pg()) {
        lines = ExplainLines(m_db, st.sql, st.params, analyze);
    } else {
        const platform::RowSet rows = m_db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + st.sql, st.params);
        for (int r = 0; r < rows.rowCount(); ++r)
            lines << rows.at(r, rows.columns.size() - 1).toString();
    }
    Out(QStringLiteral("  plan %1:").arg(name));
    for (const QString &line : lines)
        Out(QStringLiteral("    ") + line);
}

void Bench::report(const char *backend, int repeats, bool analyze, bool printPlans)
{
    ClientDataSet ds;
    ds.setRemoteServer(&m_db);
    const QDate yesterday = QDate::currentDate().addDays(-1);

    ReceivedFilter rf;
    rf.site = m_net.measured;
    rf.person = kEmployee;
    rf.specifyPerson = kEmployee;
    rf.start = QDateTime(yesterday, QTime(0, 0, 0));
    rf.end = QDateTime(yesterday, QTime(23, 59, 59));
    SentFilter sf;
    sf.site = m_net.measured;
    sf.start = rf.start;
    sf.end = rf.end;

    unreadMedian = median(repeats, [&](int) { OpenUnreadNotices(ds, m_net.measured, kEmployee); });
    unreadRows = ds.recordCount();
    mustReadMedian = median(repeats, [&](int) { OpenMustReadNotices(ds, m_net.measured, kEmployee); });
    mustReadRows = ds.recordCount();
    receivedMedian = median(repeats, [&](int) { OpenReceivedNotices(ds, rf); });
    receivedRows = ds.recordCount();
    sentMedian = median(repeats, [&](int) { OpenSentNotices(ds, sf); });
    sentRows = ds.recordCount();
    // A seen batch of 1,000 notices for a new employee each time.
    batchMedian = median(repeats, [&](int r) {
        QStringList guids;
        for (int k = 0; k < 1000; ++k)
            guids << m_guids[size_t((qint64(k) * 7919 + r) % qint64(m_guids.size()))];
        ApplySeenBatch(ds, guids, m_net.measured, QStringLiteral("批量%1").arg(r));
    });
    ds.close();

    Out(QStringLiteral("%1 %2 rows: fill %3 s (inserts %11 s, indexes %12 s); unread %4 ms (%5 rows), must-read %13 ms (%14 rows), "
                       "received %6 ms (%7 rows), sent %8 ms (%9 rows), seen batch %10 ms")
            .arg(QString::fromLatin1(backend)).arg(m_rows).arg(fillSeconds, 0, 'f', 1)
            .arg(unreadMedian, 0, 'f', 2).arg(unreadRows).arg(receivedMedian, 0, 'f', 2).arg(receivedRows)
            .arg(sentMedian, 0, 'f', 2).arg(sentRows).arg(batchMedian, 0, 'f', 1)
            .arg(insertSeconds, 0, 'f', 1).arg(indexSeconds, 0, 'f', 1)
            .arg(mustReadMedian, 0, 'f', 2).arg(mustReadRows));
    // The database's size, and the part the recipient rows take.
    QString recipients = QStringLiteral("unknown");
    double total = 0;
    if (pg()) {
        total = m_db.query(QStringLiteral("SELECT pg_database_size(current_database())")).at(0, 0).toLongLong() / 1e6;
        recipients = QString::number(m_db.query(QStringLiteral(
            "SELECT pg_total_relation_size('tab_notice_recipient') + pg_total_relation_size('tab_notice_recipient_name')"))
                                         .at(0, 0).toLongLong() / 1e6, 'f', 1);
    } else {
        total = QFileInfo(m_db.settings().database).size() / 1e6;
        try {
            recipients = QString::number(m_db.query(QStringLiteral(
                "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master "
                "WHERE tbl_name IN ('tab_notice_recipient', 'tab_notice_recipient_name'))")).at(0, 0).toLongLong() / 1e6, 'f', 1);
        } catch (const platform::DatabaseError &) {
        }
    }
    Out(QStringLiteral("  database %1 MB, of which the recipient rows %2 MB (built in %3 s)")
            .arg(total, 0, 'f', 1).arg(recipients).arg(recipientSeconds, 0, 'f', 1));
    if (printPlans) {
        plan(QStringLiteral("unread"), UnreadNoticesStatement(m_db.dialect(), m_net.measured, kEmployee, kEmployee), analyze);
        plan(QStringLiteral("must-read"), MustReadNoticesStatement(m_db.dialect(), m_net.measured, kEmployee), analyze);
        plan(QStringLiteral("received"), ReceivedNoticesStatement(m_db.dialect(), rf), analyze);
        plan(QStringLiteral("sent"), SentNoticesStatement(m_db.dialect(), sf), analyze);
    }
}

void Bench::addHistory(int rows, int first)
{
    const QDateTime now = QDateTime::currentDateTime();
    NoticeRecord n;
    const QString columns = QStringLiteral("GUID, NOTICE_DATETIME, SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, "
                                           "BL_MUST_SEE, SPECIFY_PERSON");
    constexpr int kPerStatement = 100;
    m_db.runInTransaction([&] {
        for (int from = first; from < first + rows; from += kPerStatement) {
            QString sql = QStringLiteral("INSERT INTO tab_notice (%1) VALUES ").arg(columns);
            platform::Params params;
            for (int k = from; k < std::min(first + rows, from + kPerStatement); ++k) {
                std::mt19937_64 rng(1000000 + k);
                // Both kinds of row a day apart from 8 days back, ten minutes apart.
                const QString when = now.addSecs(-8 * 86400 - qint64(k) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                for (const bool sentByIt : {false, true}) {
                    QStringList sites = PickSites(m_net, std::min(RecipientCount(rng), 250), rng);
                    if (!sentByIt)
                        sites.insert(int(rng() % (sites.size() + 1)), m_net.measured);
                    const QString tag = QStringLiteral("%1%2").arg(sentByIt ? u's' : u'r').arg(k);
                    if (!params.isEmpty())
                        sql += QStringLiteral(", ");
                    sql += QStringLiteral("(:g%1, :d%1, :s%1, :p%1, :t%1, :r%1, :c%1, :m%1, 'ALL')").arg(tag);
                    params << qMakePair(QStringLiteral("g") + tag, QVariant(QStringLiteral("{HIST-%1}").arg(tag)))
                           << qMakePair(QStringLiteral("d") + tag, QVariant(when))
                           << qMakePair(QStringLiteral("s") + tag,
                                        QVariant(sentByIt ? m_net.measured : m_net.sites.at(m_net.others[rng() % m_net.others.size()])))
                           << qMakePair(QStringLiteral("p") + tag, QVariant(QStringLiteral("员工%1").arg(int(rng() % 500))))
                           << qMakePair(QStringLiteral("t") + tag, QVariant(QStringLiteral("历史通知 %1").arg(k)))
                           << qMakePair(QStringLiteral("r") + tag, QVariant(SiteListOf(sites)))
                           << qMakePair(QStringLiteral("c") + tag, QVariant(Body(rng)))
                           << qMakePair(QStringLiteral("m") + tag, QVariant(int(rng() % 3 == 0)));
                }
            }
            m_db.execute(sql, params);
        }
    });
    m_db.execute(pg() ? QStringLiteral("ANALYZE tab_notice, tab_notice_recipient") : QStringLiteral("ANALYZE"));
}

void Bench::addOwnSends(int count)
{
    ClientDataSet ds;
    ds.setRemoteServer(&m_db);
    std::mt19937_64 rng(11);
    NoticeRecord n;
    n.sendSite = m_net.measured;
    n.person = kEmployee;
    for (int i = 0; i < count; ++i) {
        n.title = QStringLiteral("本站通知 %1").arg(i);
        n.recSite = SiteListOf(PickSites(m_net, 1 + int(rng() % 20), rng));
        n.content = Body(rng);
        n.mustSee = i % 3 == 0;
        InsertNotice(ds, n);
    }
}

HistoryFigures Bench::measureHistory(int repeats, int ownRows)
{
    ClientDataSet ds;
    ds.setRemoteServer(&m_db);
    const QDateTime now = QDateTime::currentDateTime();
    ReceivedFilter rf;
    rf.site = m_net.measured;
    rf.person = kEmployee;
    rf.specifyPerson = kEmployee;
    rf.start = now.addDays(-7).addSecs(120);
    rf.end = now.addSecs(60);
    SentFilter sf;
    sf.site = m_net.measured;
    sf.start = rf.start;
    sf.end = rf.end;
    HistoryFigures f;
    f.ownRows = ownRows;
    f.unread = median(repeats, [&](int) { OpenUnreadNotices(ds, m_net.measured, kEmployee); });
    f.unreadRows = ds.recordCount();
    f.received = median(repeats, [&](int) { OpenReceivedNotices(ds, rf); });
    f.receivedRows = ds.recordCount();
    f.sent = median(repeats, [&](int) { OpenSentNotices(ds, sf); });
    f.sentRows = ds.recordCount();
    ds.close();
    Out(QStringLiteral("%1 with %2 rows addressed to the measured site (and %3 sent by it before the 7 days): unread %4 ms "
                       "(%5 rows), received over 7 days %6 ms (%7 rows), sent over 7 days %8 ms (%9 rows)")
            .arg(pg() ? QStringLiteral("postgresql") : QStringLiteral("sqlite")).arg(ownRows).arg(ownRows - kOwnNotices)
            .arg(f.unread, 0, 'f', 2).arg(f.unreadRows).arg(f.received, 0, 'f', 2).arg(f.receivedRows)
            .arg(f.sent, 0, 'f', 2).arg(f.sentRows));
    return f;
}

StatusFigures Bench::measureStatus(const QStringList &sites, const QString &title, int repeats)
{
    ClientDataSet ds;
    ds.setRemoteServer(&m_db);
    NoticeRecord n;
    n.sendSite = m_net.measured;
    n.person = kEmployee;
    n.title = title;
    n.content = QStringLiteral("正文");
    InsertNoticeChunks(ds, n, Chunks(sites));
    const platform::RowSet rows = m_db.query(QStringLiteral("SELECT GUID, REC_SITE FROM tab_notice WHERE TITLE = :t"),
                                             {{QStringLiteral("t"), title}});
    std::vector<QString> guids;
    std::vector<QStringList> lists;
    for (int r = 0; r < rows.rowCount(); ++r) {
        guids.push_back(rows.at(r, 0).toString());
        lists.push_back(SiteListNames(rows.at(r, 1).toString()));
    }
    // A tenth of the sites of every chunk row have seen it.
    m_db.runInTransaction([&] {
        for (size_t c = 0; c < guids.size(); ++c)
            for (qsizetype i = 0; i < lists[c].size(); i += 10)
                m_db.execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (:g, :s, :e)"),
                             {{QStringLiteral("g"), guids[c]}, {QStringLiteral("s"), lists[c].at(i)}, {QStringLiteral("e"), kEmployee}});
    });
    m_db.execute(pg() ? QStringLiteral("ANALYZE tab_notice_see") : QStringLiteral("ANALYZE"));
    ClientDataSet comm1, comm2;
    comm1.setRemoteServer(&m_db);
    comm2.setRemoteServer(&m_db);
    StatusFigures f;
    f.sites = int(sites.size());
    f.chunks = int(guids.size());
    f.ms = median(repeats, [&](int) {
        f.listed = 0;
        for (size_t c = 0; c < guids.size(); ++c) {
            OpenSeenList(comm1, guids[c]);
            OpenUnseenSites(comm2, guids[c], lists[c]);
            f.listed += comm1.recordCount() + comm2.recordCount();
        }
    });
    comm1.close();
    comm2.close();
    Out(QStringLiteral("%1 read status of a send to %2 sites (%3 chunk rows): look-ups %4 ms, %5 µs a site (%6 rows listed)")
            .arg(pg() ? QStringLiteral("postgresql") : QStringLiteral("sqlite")).arg(f.sites).arg(f.chunks)
            .arg(f.ms, 0, 'f', 2).arg(f.perSite() * 1000, 0, 'f', 1).arg(f.listed));
    return f;
}

struct Result
{
    int rows;
    double unread, mustRead, received, sent, batch;
};

// What the history, status and purge parts give at the largest size, per database.
struct LargeResult
{
    std::vector<HistoryFigures> history;
    StatusFigures smallStatus, largeStatus;
    double purgeSeconds = 0, byKeySeconds = 0;
};

// Writes the configuration file notice-admin reads the database from.
QString WriteAdminConfig(const QString &folder, const ConnectionSettings &s)
{
    const QString path = folder + QStringLiteral("/notice-admin-%1.ini").arg(QFileInfo(s.database).baseName());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(QStringLiteral("无法写入配置文件“%1”：%2").arg(path, file.errorString()));
    QString text = QStringLiteral("[identity]\nsite=bench\n[database]\ndriver=%1\ndatabase=%2\n").arg(s.driver, s.database);
    if (s.driver == QLatin1String("QPSQL"))
        text += QStringLiteral("host=%1\nport=%2\nuser=%3\n").arg(s.host).arg(s.port).arg(s.user);
    file.write(text.toUtf8());
    return path;
}

// The purge of the notices older than 6 days (the oldest of the 7) by notice-admin, against
// deleting the same rows (their seen records, then the notices, their recipient rows by the
// triggers) by key in one statement each and committing, each on its own copy of the database
// as filled; the statements first. drop removes a copy.
void MeasurePurge(const ConnectionSettings &byKey, const ConnectionSettings &purged, const QString &folder,
                  const std::function<void(const ConnectionSettings &)> &drop, LargeResult &large)
{
    const auto keysOf = [](Connection &db) {
        QStringList keys;
        const RetentionStatement old = PurgedNoticesStatement(db.dialect(), ServerDateTime(db).addDays(-6));
        const platform::RowSet rows = db.query(old.sql, old.params);
        for (int r = 0; r < rows.rowCount(); ++r)
            keys << rows.at(r, 0).toString();
        return keys;
    };
    {
        // One statement deletes a seventh of the table: no statement time-out.
        ConnectionSettings settings = byKey;
        settings.statementTimeoutSeconds = 0;
        Connection db(settings);
        db.open();
        const QStringList keys = keysOf(db);
        qint64 seen = 0, notices = 0;
        QElapsedTimer timer;
        timer.start();
        db.runInTransaction([&] {
            const RetentionStatement s = SeenDeleteStatement(db.dialect(), keys);
            seen = db.execute(s.sql, s.params);
            const RetentionStatement n = NoticeDeleteByKeyStatement(db.dialect(), keys);
            notices = db.execute(n.sql, n.params);
        });
        large.byKeySeconds = timer.nsecsElapsed() / 1e9;
        Out(QStringLiteral("%1 deleting %2 notices and %3 seen records by key in one statement each, committed: %4 s")
                .arg(db.dialect() == Connection::Dialect::Postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite"))
                .arg(notices).arg(seen).arg(large.byKeySeconds, 0, 'f', 2));
    }
    drop(byKey);
    {
        // The benchmark made the tables without notice-admin: the version row it expects.
        Connection db(purged);
        db.open();
        for (const QString &statement : SchemaVersionStatements(db.dialect()))
            db.execute(statement);
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral(NOTICE_ADMIN_TOOL), {QStringLiteral("purge"), QStringLiteral("--older-than"), QStringLiteral("6"),
                                                   QStringLiteral("--config"), WriteAdminConfig(folder, purged)});
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        Fail(QStringLiteral("notice-admin purge 失败：%1").arg(QString::fromUtf8(tool.readAll()).trimmed()));
    large.purgeSeconds = timer.nsecsElapsed() / 1e9;
    Out(QStringLiteral("  notice-admin purge --older-than 6: %1 s: %2")
            .arg(large.purgeSeconds, 0, 'f', 2).arg(QString::fromUtf8(tool.readAll()).trimmed()));
}

// The history, status and purge parts at the largest size.
// copy makes a copy of the database as it is, under a name with the suffix; drop removes one.
LargeResult MeasureLarge(Bench &bench, const Network &net, int historyStep, int repeats,
                         const std::function<ConnectionSettings(const QString &)> &copy,
                         const std::function<void(const ConnectionSettings &)> &drop, const QString &folder)
{
    LargeResult large;
    const ConnectionSettings byKey = copy(QStringLiteral("_bykey")), purged = copy(QStringLiteral("_purge"));
    // The site's sends of the week, the same at every step.
    bench.addOwnSends(kOwnSends);
    large.history.push_back(bench.measureHistory(repeats, kOwnNotices));
    for (int step = 0; step < 2; ++step) {
        bench.addHistory(historyStep, step * historyStep);
        large.history.push_back(bench.measureHistory(repeats, kOwnNotices + (step + 1) * historyStep));
    }
    std::mt19937_64 rng(5);
    QStringList everyone;
    for (int i : net.others)
        everyone << net.sites.at(i);
    large.smallStatus = bench.measureStatus(PickSites(net, kStatusSmall, rng), QStringLiteral("状态通知小"), repeats);
    large.largeStatus = bench.measureStatus(everyone, QStringLiteral("状态通知全网"), repeats);
    MeasurePurge(byKey, purged, folder, drop, large);
    return large;
}

} // namespace

int Run(QCoreApplication &app, QTemporaryDir &temp, PgServer &server);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    PgServer server;   // stopped before temp goes, when this program started it
    try {
        return Run(app, temp, server);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "store_bench: %s\n", e.what());
        return 1;
    }
}

int Run(QCoreApplication &app, QTemporaryDir &temp, PgServer &server)
{
    bool quick = false, analyze = false, pgOnly = false, sqliteOnly = false, keep = false;
    QString pgEnv;
    std::vector<int> sizes;
    int repeats = 0, sites = 40000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--quick"))
            quick = true;
        else if (a == QLatin1String("--analyze"))
            analyze = true;
        else if (a == QLatin1String("--pg-only"))
            pgOnly = true;
        else if (a == QLatin1String("--sqlite-only"))
            sqliteOnly = true;
        else if (a == QLatin1String("--keep"))
            keep = true;
        else if (a == QLatin1String("--pg-env") && i + 1 < args.size())
            pgEnv = args.at(++i);
        else if (a == QLatin1String("--repeats") && i + 1 < args.size())
            repeats = args.at(++i).toInt();
        else if (a == QLatin1String("--sites") && i + 1 < args.size())
            sites = args.at(++i).toInt();
        else if (a == QLatin1String("--sizes") && i + 1 < args.size()) {
            for (const QString &n : args.at(++i).split(u','))
                sizes.push_back(n.toInt());
        } else
            Fail(QStringLiteral("用法不对：store_bench [--quick] [--pg-env 文件] [--sizes N,N,...] [--sites 站点数] [--repeats 次数] "
                                "[--analyze] [--pg-only|--sqlite-only] [--keep]"));
    }
    if (sizes.empty())
        sizes = quick ? std::vector<int>{4000, 12000, 40000} : std::vector<int>{10000, 100000, 1000000};
    for (int n : sizes)
        if (n < kOwnNotices)
            Fail(QStringLiteral("每个规模至少要有被测站点的 %1 条消息：请把 --sizes 的每个值设为不小于它").arg(kOwnNotices));
    if (sites <= kMeasuredSite + kStatusSmall)
        Fail(QStringLiteral("--sites 至少要 %1 个站点：请改大后再运行").arg(kMeasuredSite + kStatusSmall + 1));
    if (repeats <= 0)
        repeats = quick ? 5 : 15;
    // The measured site's rows grow in two steps from kOwnNotices to kOwnNotices + 2 steps.
    const int historyStep = quick ? 5000 : 25000;

    const Network net = MeasuredNetwork(sites);
    Out(QStringLiteral("network: %1 sites, measured site %2, employee %3, %4 of its notices at every size, half of them seen")
            .arg(sites).arg(net.measured, kEmployee).arg(kOwnNotices));

    if (!sqliteOnly)
        StartPgServer(server, pgEnv, temp.path());

    std::vector<Result> pgResults, sqliteResults;
    LargeResult pgLarge, sqliteLarge;
    for (int rows : sqliteOnly ? std::vector<int>{} : sizes) {
        const QString name = QStringLiteral("notice_bench_%1").arg(rows);
        const bool largest = rows == sizes.back();
        RecreateDatabase(server, name);
        {
            auto db = std::make_unique<Connection>(PgSettings(server, name));
            db->open();
            CreateSchema(*db);
            Bench bench(*db, net, rows);
            bench.fill();
            bench.report("postgresql", repeats, analyze, true);
            pgResults.push_back({rows, bench.unreadMedian, bench.mustReadMedian, bench.receivedMedian, bench.sentMedian, bench.batchMedian});
            if (largest) {
                // The purge works on a copy as filled; the copy is made with no session on the original.
                const auto copy = [&](const QString &suffix) {
                    db->close();
                    DropDatabase(server, name + suffix);
                    Connection admin(PgSettings(server, QStringLiteral("postgres")));
                    admin.open();
                    admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name + suffix, name));
                    db->open();
                    return PgSettings(server, name + suffix);
                };
                const auto drop = [&](const ConnectionSettings &copied) { DropDatabase(server, copied.database); };
                pgLarge = MeasureLarge(bench, net, historyStep, repeats, copy, drop, temp.path());
            }
        }
        if (!keep) {
            DropDatabase(server, name);
            DropDatabase(server, name + QStringLiteral("_purge"));
        }
    }
    for (int rows : pgOnly ? std::vector<int>{} : sizes) {
        ConnectionSettings s;
        s.driver = QStringLiteral("QSQLITE");
        s.database = temp.path() + QStringLiteral("/notice_bench_%1.db").arg(rows);
        const auto copyFile = [&](const QString &suffix) -> QString {
            return temp.path() + QStringLiteral("/notice_bench_%1%2.db").arg(rows).arg(suffix);
        };
        {
            Connection db(s);
            db.open();
            CreateSchema(db);
            Bench bench(db, net, rows);
            bench.fill();
            bench.report("sqlite", repeats, false, true);
            sqliteResults.push_back({rows, bench.unreadMedian, bench.mustReadMedian, bench.receivedMedian, bench.sentMedian, bench.batchMedian});
            if (rows == sizes.back()) {
                const auto copy = [&](const QString &suffix) {
                    db.close();
                    ConnectionSettings c = s;
                    c.database = copyFile(suffix);
                    QFile::remove(c.database);
                    if (!QFile::copy(s.database, c.database))
                        Fail(QStringLiteral("无法复制数据库文件到“%1”：请检查临时文件夹的空间").arg(c.database));
                    db.open();
                    return c;
                };
                const auto drop = [](const ConnectionSettings &copied) { QFile::remove(copied.database); };
                sqliteLarge = MeasureLarge(bench, net, historyStep, repeats, copy, drop, temp.path());
            }
            db.close();
        }
        if (keep) {
            Out(QStringLiteral("  kept %1 and %2").arg(s.database, copyFile(QStringLiteral("_purge"))));
        } else {
            QFile::remove(s.database);
            QFile::remove(copyFile(QStringLiteral("_purge")));
        }
    }
    if (keep)
        temp.setAutoRemove(false);

    Out(QStringLiteral("\nmedians in ms          rows    unread must-read  received      sent  seen batch"));
    for (const auto &[label, results] : {std::pair{"postgresql", &pgResults}, std::pair{"sqlite", &sqliteResults}})
        for (const Result &r : *results)
            Out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(QString::fromLatin1(label), -10).arg(r.rows, 12).arg(r.unread, 9, 'f', 2)
                    .arg(r.mustRead, 9, 'f', 2).arg(r.received, 9, 'f', 2).arg(r.sent, 9, 'f', 2).arg(r.batch, 11, 'f', 1));
    Out(QStringLiteral("\nat %1 rows, medians in ms  own rows    unread  received (7 days)  sent (7 days)").arg(sizes.back()));
    for (const auto &[label, large] : {std::pair{"postgresql", &pgLarge}, std::pair{"sqlite", &sqliteLarge}})
        for (const HistoryFigures &h : large->history)
            Out(QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(QString::fromLatin1(label), -24).arg(h.ownRows, 10).arg(h.unread, 9, 'f', 2)
                    .arg(h.received, 18, 'f', 2).arg(h.sent, 14, 'f', 2));

    auto verdict = [](const QString &name, double ratio, double goal) {
        Out(QStringLiteral("target %1: %2x (goal <= %3x) %4")
                .arg(name).arg(ratio, 0, 'f', 2).arg(goal, 0, 'f', 2)
                .arg(ratio <= goal ? QStringLiteral("met") : QStringLiteral("missed")));
    };
    auto scale = [&](const QString &name, const Result &small, const Result &large, double Result::*figure) {
        verdict(QStringLiteral("%1_%2_vs_%3").arg(name).arg(large.rows).arg(small.rows), large.*figure / small.*figure, 2.0);
    };
    if (!pgResults.empty())
        scale(QStringLiteral("pg_unread"), pgResults.front(), pgResults.back(), &Result::unread);
    if (!sqliteResults.empty()) {
        scale(QStringLiteral("sqlite_unread"), sqliteResults.front(), sqliteResults.back(), &Result::unread);
        scale(QStringLiteral("sqlite_must_read"), sqliteResults.front(), sqliteResults.back(), &Result::mustRead);
        scale(QStringLiteral("sqlite_received"), sqliteResults.front(), sqliteResults.back(), &Result::received);
    }
    for (const auto &[prefix, large, present] : {std::tuple{"pg", &pgLarge, !pgResults.empty()},
                                                 std::tuple{"sqlite", &sqliteLarge, !sqliteResults.empty()}}) {
        if (!present)
            continue;
        const HistoryFigures &first = large->history.front(), &last = large->history.back();
        const QString versus = QStringLiteral("history_%1_vs_%2").arg(last.ownRows).arg(first.ownRows);
        verdict(QStringLiteral("%1_unread_%2").arg(QLatin1String(prefix), versus), last.unread / first.unread, 1.5);
        verdict(QStringLiteral("%1_received_%2").arg(QLatin1String(prefix), versus), last.received / first.received, 1.5);
        verdict(QStringLiteral("%1_sent_%2").arg(QLatin1String(prefix), versus), last.sent / first.sent, 1.5);
        verdict(QStringLiteral("%1_status_per_site_%2_vs_%3").arg(QLatin1String(prefix)).arg(large->largeStatus.sites).arg(large->smallStatus.sites),
                large->largeStatus.perSite() / large->smallStatus.perSite(), 1.2);
        verdict(QStringLiteral("%1_purge_vs_delete_by_key").arg(QLatin1String(prefix)), large->purgeSeconds / large->byKeySeconds, 2.0);
    }
    return 0;
}
