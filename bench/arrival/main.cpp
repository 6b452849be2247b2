// arrival_bench: time from a notice's commit on another connection to the host's status update.
//   arrival_bench [--quick] [--pg-env FILE]

#include "bench/support/BenchForms.h"
#include "bench/support/BenchPostgres.h"
#include "bench/support/BenchSupport.h"
#include "host/HostWindow.h"
#include "host/NoticeArrival.h"
#include "platform/db/Connection.h"
#include "store/schema/Schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using platform::Connection;
using platform::ConnectionSettings;

// Times how long a running host window takes to show a notice that another connection has
// inserted. Run prepares a database with the schema, first on PostgreSQL and then on SQLite, and
// hands its settings to Measure, which starts the window on one connection and inserts notices one
// at a time through a second. The samples go to Report, which sets their 95th percentile against a
// goal. Failures are thrown, while a missed goal is just printed and Run still returns 0.
const char *const kSite = "广州天河站";
const char *const kEmployee = "李明";

// Thrown, so that a server this program started is stopped on the way out.
[[noreturn]] void Fail(const QString &message)
{
    throw platform::Exception(message);
}

// Takes the samples by value, so sorting leaves the caller's order alone. At least one sample is
// needed, since size() - 1 would wrap on an empty vector.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Nearest rank: with 20 samples and p = 0.95, 0.95 * 19 + 0.5 = 18.55 is cut to index 18, the
    // second largest.
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

// Milliseconds from each commit to the host showing the new unread count.
std::vector<double> Measure(const ConnectionSettings &settings, int notices)
{
    HostConfig config;
    config.site = QString::fromUtf8(kSite);
    config.employeeName = QString::fromUtf8(kEmployee);
    config.database = settings;
    config.notify.trayMessages = false;
    Connection host(settings);
    host.open();
    HostWindow window(config, &host);
    window.startArrival();
    // qWaitFor runs the event loop while it waits, which the window on this thread needs to make
    // progress. Inserting before the host listens would count its start-up in the first sample.
    if (!QTest::qWaitFor([&] { return window.arrival()->listening(); }, 30000))
        Fail(QStringLiteral("主程序 30 秒内没有开始监听新消息：请检查数据库连接与 [notify] 设置"));

    Connection other(settings);
    other.open();
    std::vector<double> ms;
    for (int i = 0; i < notices; ++i) {
        // Read anew for each notice: nothing here marks notices as read, so the target rises by
        // one each round.
        const int expected = window.unreadCount() + 1;
        other.execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE) VALUES (:s, :p, :t, :r)"),
                      {{QStringLiteral("s"), QStringLiteral("北京分拨中心")},
                       {QStringLiteral("p"), QStringLiteral("王芳")},
                       {QStringLiteral("t"), QStringLiteral("测速 %1").arg(i)},
                       {QStringLiteral("r"), QStringLiteral(";北京分拨中心;%1;").arg(QString::fromUtf8(kSite))}});
        // Started once execute has returned, so the cost of the insert itself stays out of the
        // sample.
        QElapsedTimer clock;
        clock.start();
        if (!QTest::qWaitFor([&] { return window.unreadCount() >= expected; }, 30000))
            Fail(QStringLiteral("第 %1 条消息 30 秒内没有到达主程序：请检查数据库的通知触发器（notice-admin init）").arg(i));
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// Only the 95th percentile decides, and a value equal to the goal still meets it; the median and
// maximum are printed for information.
bool Report(const char *name, const std::vector<double> &ms, double goal)
{
    const double p50 = Percentile(ms, 0.5), p95 = Percentile(ms, 0.95);
    Out(QStringLiteral("%1: %2 notices, p50 %3 ms, p95 %4 ms, max %5 ms")
            .arg(QLatin1String(name)).arg(ms.size()).arg(p50, 0, 'f', 1).arg(p95, 0, 'f', 1)
            .arg(*std::max_element(ms.begin(), ms.end()), 0, 'f', 1));
    return p95 <= goal;
}

} // namespace

int Run(bool quick, const QString &pgEnv)
{
    const int notices = quick ? 20 : 100;
    QTemporaryDir temp;
    if (!temp.isValid())
        Fail(QStringLiteral("无法创建临时文件夹：请检查 TMPDIR 所指的文件夹是否可写、磁盘是否已满"));

    // Declared after temp and so destroyed before it: the server object goes first, then the
    // folder it was given.
    noticebench::PgServer server;
    noticebench::StartPgServer(server, pgEnv, temp.path());
    ConnectionSettings pg = noticebench::PgSettings(server, QString());

    const QString name = QStringLiteral("notice_arrival_bench");
    noticebench::RecreateDatabase(server, name);
    pg.database = name;
    {
        // The block closes this connection before Measure opens its own two.
        Connection c(pg);
        c.open();
        CreateSchema(c);
    }
    const std::vector<double> pgMs = Measure(pg, notices);
    // Measure's connections are locals and are gone by now; PostgreSQL refuses to drop a database
    // that still has sessions.
    noticebench::DropDatabase(server, name);

    ConnectionSettings sqlite;
    sqlite.driver = QStringLiteral("QSQLITE");
    sqlite.database = temp.filePath(QStringLiteral("arrival.sqlite"));
    {
        Connection c(sqlite);
        c.open();
        CreateSchema(c);
    }
    const std::vector<double> sqliteMs = Measure(sqlite, notices);

    const bool pgMet = Report("postgresql", pgMs, 1000);
    const bool sqliteMet = Report("sqlite", sqliteMs, 2000);
    Out(QStringLiteral("target arrival_p95_postgresql: %1 ms (goal 1000 ms) %2")
            .arg(Percentile(pgMs, 0.95), 0, 'f', 1).arg(pgMet ? QStringLiteral("met") : QStringLiteral("missed")));
    Out(QStringLiteral("target arrival_p95_sqlite: %1 ms (goal 2000 ms) %2")
            .arg(Percentile(sqliteMs, 0.95), 0, 'f', 1).arg(sqliteMet ? QStringLiteral("met") : QStringLiteral("missed")));
    return 0;
}

int main(int argc, char **argv)
{
    return noticebench::FormBenchMain(argc, argv, "arrival_bench", Run);
}
