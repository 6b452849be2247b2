// Notice store benchmark: fills a site network's notice tables at several sizes and measures
// the medians of the unread, received (one day) and sent (one day) queries and of a
// 1,000-row seen batch, on PostgreSQL and SQLite.
//
//   store_bench [--quick] [--pg-env FILE] [--sizes N,N,...] [--repeats N] [--analyze] [--pg-only|--sqlite-only] [--keep]
//
// Without --pg-env a private PostgreSQL cluster is started with tests/support/pg-server.sh in a
// temporary folder and stopped at the end.

#include "bench/support/NoticeBenchData.h"
#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <map>
#include <cstdio>
#include <memory>
#include <random>
#include <set>

using platform::ClientDataSet;
using platform::Connection;
using platform::ConnectionSettings;

using namespace noticebench;

namespace {

struct Sizes
{
    std::vector<int> rows;
    int repeats;
};

class Bench : public NoticeFill
{
public:
    using NoticeFill::NoticeFill;

    void report(const char *backend, int repeats, bool analyze, bool printPlans);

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
    if (!pg()) {
        // The file, and the part of it the recipient tables take (dbstat, where SQLite has it).
        const qint64 file = QFileInfo(m_db.settings().database).size();
        QString recipients = QStringLiteral("unknown");
        try {
            recipients = QString::number(m_db.query(QStringLiteral(
                "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master "
                "WHERE tbl_name IN ('tab_notice_recipient', 'tab_notice_recipient_name'))")).at(0, 0).toLongLong() / 1e6, 'f', 1);
        } catch (const platform::DatabaseError &) {
        }
        Out(QStringLiteral("  sqlite file %1 MB, of which the recipient tables %2 MB (built in %3 s)")
                .arg(file / 1e6, 0, 'f', 1).arg(recipients).arg(recipientSeconds, 0, 'f', 1));
    }
    if (printPlans) {
        plan(QStringLiteral("unread"), UnreadNoticesStatement(m_db.dialect(), m_net.measured, kEmployee, kEmployee), analyze);
        plan(QStringLiteral("must-read"), MustReadNoticesStatement(m_db.dialect(), m_net.measured, kEmployee), analyze);
        plan(QStringLiteral("received"), ReceivedNoticesStatement(m_db.dialect(), rf), analyze);
        plan(QStringLiteral("sent"), SentNoticesStatement(m_db.dialect(), sf), analyze);
    }
}

} // namespace

namespace {


struct Result
{
    int rows;
    double unread, mustRead, received, sent, batch;
};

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
    int repeats = 0;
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
        else if (a == QLatin1String("--sizes") && i + 1 < args.size()) {
            for (const QString &n : args.at(++i).split(u','))
                sizes.push_back(n.toInt());
        } else
            Fail(QStringLiteral("用法不对：store_bench [--quick] [--pg-env 文件] [--sizes N,N,...] [--repeats 次数] [--analyze] [--pg-only|--sqlite-only] [--keep]"));
    }
    if (sizes.empty())
        sizes = quick ? std::vector<int>{4000, 12000, 40000} : std::vector<int>{10000, 100000, 1000000};
    for (int n : sizes)
        if (n < kOwnNotices)
            Fail(QStringLiteral("每个规模至少要有被测站点的 %1 条消息：请把 --sizes 的每个值设为不小于它").arg(kOwnNotices));
    if (repeats <= 0)
        repeats = quick ? 5 : 15;

    const Network net = MeasuredNetwork();
    Out(QStringLiteral("network: %1 sites, measured site %2, employee %3, %4 of its notices at every size, half of them seen")
            .arg(kSites).arg(net.measured, kEmployee).arg(kOwnNotices));

    if (!sqliteOnly)
        StartPgServer(server, pgEnv, temp.path());

    std::vector<Result> pgResults, sqliteResults;
    for (int rows : sqliteOnly ? std::vector<int>{} : sizes) {
        const QString name = QStringLiteral("notice_bench_%1").arg(rows);
        RecreateDatabase(server, name);
        {
            Connection db(PgSettings(server, name));
            db.open();
            CreateSchema(db);
            Bench bench(db, net, rows);
            bench.fill();
            bench.report("postgresql", repeats, analyze, true);
            pgResults.push_back({rows, bench.unreadMedian, bench.mustReadMedian, bench.receivedMedian, bench.sentMedian, bench.batchMedian});
        }
        if (!keep)
            DropDatabase(server, name);
    }
    for (int rows : pgOnly ? std::vector<int>{} : sizes) {
        ConnectionSettings s;
        s.driver = QStringLiteral("QSQLITE");
        s.database = temp.path() + QStringLiteral("/notice_bench_%1.db").arg(rows);
        Connection db(s);
        db.open();
        CreateSchema(db);
        Bench bench(db, net, rows);
        bench.fill();
        bench.report("sqlite", repeats, false, true);
        sqliteResults.push_back({rows, bench.unreadMedian, bench.mustReadMedian, bench.receivedMedian, bench.sentMedian, bench.batchMedian});
        db.close();
        if (keep)
            Out(QStringLiteral("  kept %1").arg(s.database));
        else
            QFile::remove(s.database);
    }
    if (keep)
        temp.setAutoRemove(false);

    Out(QStringLiteral("\nmedians in ms          rows    unread must-read  received      sent  seen batch"));
    for (const auto &[label, results] : {std::pair{"postgresql", &pgResults}, std::pair{"sqlite", &sqliteResults}})
        for (const Result &r : *results)
            Out(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(QString::fromLatin1(label), -10).arg(r.rows, 12).arg(r.unread, 9, 'f', 2)
                    .arg(r.mustRead, 9, 'f', 2).arg(r.received, 9, 'f', 2).arg(r.sent, 9, 'f', 2).arg(r.batch, 11, 'f', 1));
    auto verdict = [](const QString &name, const Result &small, const Result &large, double Result::*figure) {
        const double ratio = large.*figure / small.*figure;
        Out(QStringLiteral("target %1_%2_vs_%3: %4x (goal <= 2.00x) %5")
                .arg(name).arg(large.rows).arg(small.rows).arg(ratio, 0, 'f', 2)
                .arg(ratio <= 2.0 ? QStringLiteral("met") : QStringLiteral("missed")));
    };
    if (!pgResults.empty())
        verdict(QStringLiteral("pg_unread"), pgResults.front(), pgResults.back(), &Result::unread);
    if (!sqliteResults.empty()) {
        verdict(QStringLiteral("sqlite_unread"), sqliteResults.front(), sqliteResults.back(), &Result::unread);
        verdict(QStringLiteral("sqlite_must_read"), sqliteResults.front(), sqliteResults.back(), &Result::mustRead);
        verdict(QStringLiteral("sqlite_received"), sqliteResults.front(), sqliteResults.back(), &Result::received);
    }
    return 0;
}
