// Queries of the notice center at scale: received and sent notices over 7 days and the read
// status of a send to 3,000 sites, on PostgreSQL and SQLite; and on PostgreSQL what the
// database's row-level rules cost: the unread and received queries and the status look-ups run
// as the site's login role against the same statements run by the owner, who passes the rules.
//
//   bench_queries [--quick] [--pg-env FILE] [--sizes SMALL,LARGE] [--repeats N] [--pg-only] [--rls-only] [--explain] [--keep]

#include "bench/support/BenchForms.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/NoticeBenchData.h"
#include "forms/notice/ufrm_NoticeSee.h"
#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"
#include "store/schema/SiteLogin.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QApplication>
#include <QDialog>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

using platform::ClientDataSet;
using namespace noticebench;

namespace {

constexpr int kOwnSends = 300;
constexpr int kStatusSeen = 1000;

struct Figures
{
    int rows = 0;
    double received = 0, sent = 0, status = 0, statusData = 0, statusPlain = 0, statusStockWidgets = 0;
    int receivedRows = 0, sentRows = 0, statusRows = 0;
};

template <typename Run>
double MedianOf(int repeats, Run run)
{
    run();   // warm-up
    std::vector<double> ms;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(ms);
}

// The sends of the measured site, the same at every size: a few sites each, and one send to
// every other site cut into chunk rows, whose GUIDs it answers. 1,000 seen records spread over
// the chunks.
std::vector<QString> AddOwnSends(Connection &db, const Network &net)
{
    ClientDataSet ds;
    ds.setRemoteServer(&db);
    std::mt19937_64 rng(11);
    NoticeRecord n;
    n.sendSite = net.measured;
    n.person = kEmployee;
    n.content = QStringLiteral("正文");
    for (int i = 0; i < kOwnSends; ++i) {
        n.title = QStringLiteral("本站通知 %1").arg(i);
        n.recSite = SiteListOf(PickSites(net, 1 + int(rng() % 20), rng));
        n.mustSee = i % 3 == 0;
        InsertNotice(ds, n);
    }
    QStringList everyone;
    for (int i : net.others)
        everyone << net.sites.at(i);
    n.title = QStringLiteral("全网通知");
    InsertNoticeChunks(ds, n, Chunks(everyone));
    const platform::RowSet chunks = db.query(QStringLiteral("SELECT GUID, REC_SITE FROM tab_notice WHERE TITLE = :t"),
                                             {{QStringLiteral("t"), n.title}});
    std::vector<QString> guids;
    std::vector<QStringList> lists;
    for (int r = 0; r < chunks.rowCount(); ++r) {
        guids.push_back(chunks.at(r, 0).toString());
        lists.push_back(SiteListNames(chunks.at(r, 1).toString()));
    }
    db.runInTransaction([&] {
        for (int k = 0; k < kStatusSeen; ++k) {
            const size_t c = size_t(k) % guids.size();
            const QStringList &sites = lists[c];
            // Rounds over the chunks; a chunk with fewer sites than rounds gets a further
            // employee for a site seen already.
            const int round = k / int(guids.size());
            const QString site = sites.at(round % sites.size());
            const QString employee = round < sites.size() ? kEmployee : QStringLiteral("员工%1").arg(round / sites.size());
            db.execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (:g, :s, :e)"),
                       {{QStringLiteral("g"), guids[c]}, {QStringLiteral("s"), site}, {QStringLiteral("e"), employee}});
        }
    });
    db.execute(QStringLiteral("ANALYZE"));
    return guids;
}

int PlainRun(Connection &db, const NoticeStatement &st)
{
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    if (!q.prepare(st.sql))
        Fail(q.lastError().text());
    for (const auto &[name, value] : st.params)
        q.bindValue(QLatin1Char(':') + name, value);
    if (!q.exec())
        Fail(q.lastError().text());
    int rows = 0;
    const int columns = q.record().count();
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            q.value(c);
        ++rows;
    }
    return rows;
}

Figures Measure(Connection &db, const Network &net, int rows, int repeats)
{
    NoticeFill data(db, net, rows);
    data.otherSenders = true;
    data.fill();
    const std::vector<QString> statusGuids = AddOwnSends(db, net);

    Figures f;
    f.rows = rows;
    const QDateTime now = QDateTime::currentDateTime();
    ClientDataSet list;
    list.setRemoteServer(&db);
    ReceivedFilter rf;
    rf.site = net.measured;
    rf.person = kEmployee;
    rf.specifyPerson = kEmployee;
    rf.start = now.addDays(-7).addSecs(120);
    rf.end = now.addSecs(60);
    f.received = MedianOf(repeats, [&] { OpenReceivedNotices(list, rf); });
    f.receivedRows = list.recordCount();
    SentFilter sf;
    sf.site = net.measured;
    sf.start = rf.start;
    sf.end = rf.end;
    f.sent = MedianOf(repeats, [&] { OpenSentNotices(list, sf); });
    f.sentRows = list.recordCount();
    list.close();

    std::vector<QStringList> sites;
    for (const QString &guid : statusGuids) {
        const platform::RowSet r = db.query(QStringLiteral("SELECT REC_SITE FROM tab_notice WHERE GUID = :g"),
                                            {{QStringLiteral("g"), guid}});
        sites.push_back(SiteListNames(r.at(0, 0).toString()));
    }
    ClientDataSet comm1, comm2;
    comm1.setRemoteServer(&db);
    comm2.setRemoteServer(&db);
    // Where a status goes, summed over the chunk rows of one repeat: the look-ups, the dialog
    // built, shown and painted, closed and deleted.
    std::vector<double> lookUps, builds, shows, closes;
    f.status = MedianOf(repeats, [&] {
        f.statusRows = 0;
        double lookUp = 0, build = 0, show = 0, close = 0;
        for (size_t i = 0; i < statusGuids.size(); ++i) {
            QElapsedTimer part;
            part.start();
            OpenSeenList(comm1, statusGuids[i]);
            OpenUnseenSites(comm2, statusGuids[i], sites[i]);
            lookUp += part.nsecsElapsed() / 1e6;
            f.statusRows += comm1.recordCount() + comm2.recordCount();
            part.restart();
            auto *dialog = new Tfrm_NoticeSee(nullptr, &comm1, &comm2);
            build += part.nsecsElapsed() / 1e6;
            part.restart();
            dialog->show();
            Settle();
            show += part.nsecsElapsed() / 1e6;
            part.restart();
            dialog->close();
            Settle();
            // Deleted as the event loop deletes it once the modal loop has ended: a dialog left
            // for later would keep following the shared datasets.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            close += part.nsecsElapsed() / 1e6;
        }
        lookUps.push_back(lookUp);
        builds.push_back(build);
        shows.push_back(show);
        closes.push_back(close);
    });
    Out(QStringLiteral("status of which: look-ups %1 ms, dialogs built %2 ms, shown and painted %3 ms, closed %4 ms")
            .arg(Median(lookUps), 0, 'f', 2).arg(Median(builds), 0, 'f', 2).arg(Median(shows), 0, 'f', 2)
            .arg(Median(closes), 0, 'f', 2));
    // For comparison, what stock Qt widgets take for the same: a dialog of the same size with two
    // tabs and a plain QTableView of each result, built, shown, painted, closed and deleted.
    std::vector<double> bares;
    MedianOf(repeats, [&] {
        double bare = 0;
        for (size_t i = 0; i < statusGuids.size(); ++i) {
            OpenSeenList(comm1, statusGuids[i]);
            OpenUnseenSites(comm2, statusGuids[i], sites[i]);
            bare += Ms([&] {
                auto *dialog = new QDialog;
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->setFixedSize(592, 333);
                auto *pages = new QTabWidget(dialog);
                pages->setDocumentMode(true);
                for (ClientDataSet *result : {&comm1, &comm2}) {
                    auto *table = new QTableView(pages);
                    table->setModel(new PlainRowsModel(*result, table));
                    // No row titles: measuring them would cost more than the rest of the table.
                    table->verticalHeader()->hide();
                    pages->addTab(table, result == &comm1 ? QStringLiteral("已看") : QStringLiteral("未看"));
                }
                (new QVBoxLayout(dialog))->addWidget(pages);
                dialog->show();
                Settle();
                dialog->close();
                Settle();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            });
        }
        bares.push_back(bare);
    });
    Out(QStringLiteral("stock Qt widgets for the same (two tabs, a QTableView of each result), built, shown, painted "
                       "and closed: %1 ms over the %2 chunk rows")
            .arg(Median(bares), 0, 'f', 2).arg(statusGuids.size()));
    f.statusStockWidgets = Median(bares);
    f.statusData = MedianOf(repeats, [&] {
        for (size_t i = 0; i < statusGuids.size(); ++i) {
            OpenSeenList(comm1, statusGuids[i]);
            OpenUnseenSites(comm2, statusGuids[i], sites[i]);
        }
        comm1.close();
        comm2.close();
    });
    f.statusPlain = MedianOf(repeats, [&] {
        for (size_t i = 0; i < statusGuids.size(); ++i) {
            PlainRun(db, SeenListStatement(statusGuids[i]));
            PlainRun(db, UnseenSitesStatement(db.dialect(), statusGuids[i], sites[i]));
        }
    });
    Out(QStringLiteral("%1 %2 rows: received %3 ms (%4 rows), sent %5 ms (%6 rows), status of %7 chunk rows %8 ms "
                       "(%9 rows listed; the two datasets alone %12 ms, plain statements %10 ms); fill %11 s (inserts %13 s, "
                       "indexes %14 s)")
            .arg(db.dialect() == Connection::Dialect::Postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite"))
            .arg(rows).arg(f.received, 0, 'f', 2).arg(f.receivedRows).arg(f.sent, 0, 'f', 2).arg(f.sentRows)
            .arg(statusGuids.size()).arg(f.status, 0, 'f', 2).arg(f.statusRows).arg(f.statusPlain, 0, 'f', 2)
            .arg(data.fillSeconds, 0, 'f', 1).arg(f.statusData, 0, 'f', 2)
            .arg(data.insertSeconds, 0, 'f', 1).arg(data.indexSeconds, 0, 'f', 1));
    return f;
}

// One statement as the owner (no rules apply) and as the site's role (the rules apply).
struct RlsFigure
{
    const char *name;
    double owner = 0, site = 0;
    int ownerRows = 0, siteRows = 0;
    double ratio() const { return site / owner; }
};

// The site's login role of the measured site, dropped again afterwards.
class BenchSiteRole
{
public:
    BenchSiteRole(Connection &owner, const QString &site, bool keep) : m_owner(owner), m_keep(keep)
    {
        m_name = QStringLiteral("bench_site_%1").arg(QCoreApplication::applicationPid());
        m_owner.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name));
        m_owner.execute(QStringLiteral("CREATE ROLE %1 LOGIN").arg(m_name));
        GrantSiteLogin(m_owner, m_name, site);
    }
    ~BenchSiteRole()
    {
        if (m_keep)
            return;
        try {
            m_owner.execute(QStringLiteral("DROP OWNED BY %1").arg(m_name));
            m_owner.execute(QStringLiteral("DROP ROLE %1").arg(m_name));
        } catch (const std::exception &) {
        }
    }
    ConnectionSettings settings() const
    {
        ConnectionSettings s = m_owner.settings();
        s.user = m_name;
        return s;
    }

private:
    Connection &m_owner;
    QString m_name;
    bool m_keep;
};

// The unread query, the received query (7 days) and the status look-ups of the measured site's
// sends, each as the owner and as the site's role, the two taking turns in every repeat.
std::vector<RlsFigure> MeasureRls(Connection &owner, const Network &net, const std::vector<QString> &statusGuids,
                                  int repeats, bool explain, bool keep)
{
    BenchSiteRole role(owner, net.measured, keep);
    if (keep)
        Out(QStringLiteral("kept: database %1, site role %2").arg(owner.settings().database, role.settings().user));
    Connection site(role.settings());
    site.open();
    const QDateTime now = QDateTime::currentDateTime();
    ReceivedFilter rf;
    rf.site = net.measured;
    rf.person = kEmployee;
    rf.specifyPerson = kEmployee;
    rf.start = now.addDays(-7).addSecs(120);
    rf.end = now.addSecs(60);
    std::vector<NoticeStatement> status;
    for (const QString &guid : statusGuids) {
        const platform::RowSet r = owner.query(QStringLiteral("SELECT REC_SITE FROM tab_notice WHERE GUID = :g"),
                                               {{QStringLiteral("g"), guid}});
        status.push_back(SeenListStatement(guid));
        status.push_back(UnseenSitesStatement(Connection::Dialect::Postgres, guid, SiteListNames(r.at(0, 0).toString())));
    }
    const struct
    {
        const char *name;
        std::vector<NoticeStatement> statements;
    } work[] = {
        {"unread", {UnreadNoticesStatement(Connection::Dialect::Postgres, net.measured, kEmployee, kEmployee)}},
        {"received", {ReceivedNoticesStatement(Connection::Dialect::Postgres, rf)}},
        {"status look-ups", status},
    };
    std::vector<RlsFigure> figures;
    for (const auto &w : work) {
        RlsFigure f{w.name};
        auto runAll = [&](Connection &db) {
            int rows = 0;
            for (const NoticeStatement &st : w.statements)
                rows += PlainRun(db, st);
            return rows;
        };
        f.ownerRows = runAll(owner);   // warm-up
        f.siteRows = runAll(site);
        std::vector<double> ownerMs, siteMs;
        for (int r = 0; r < repeats; ++r) {
            ownerMs.push_back(Ms([&] { runAll(owner); }));
            siteMs.push_back(Ms([&] { runAll(site); }));
        }
        f.owner = Median(ownerMs);
        f.site = Median(siteMs);
        if (f.siteRows != f.ownerRows)
            Fail(QStringLiteral("站点角色的%1查询得到 %2 行，属主得到 %3 行：规则改变了站点自己的查询结果，请检查策略。")
                     .arg(QString::fromLatin1(w.name)).arg(f.siteRows).arg(f.ownerRows));
        Out(QStringLiteral("rules %1: owner %2 ms, site role %3 ms (%4 rows), %5x")
                .arg(QString::fromLatin1(w.name)).arg(f.owner, 0, 'f', 2).arg(f.site, 0, 'f', 2).arg(f.siteRows)
                .arg(f.ratio(), 0, 'f', 2));
        if (explain || f.ratio() > 1.2) {
            const NoticeStatement &st = w.statements.front();
            for (auto [who, db] : {std::pair{"owner", &owner}, std::pair{"site role", &site}}) {
                Out(QStringLiteral("  plan of %1 as the %2:").arg(QString::fromLatin1(w.name), QString::fromLatin1(who)));
                for (const QString &line : ExplainLines(*db, st.sql, st.params, true))
                    Out(QStringLiteral("    ") + line);
            }
        }
        figures.push_back(f);
    }
    return figures;
}

QString Verdict(const QString &name, double measured, double goal)
{
    return QStringLiteral("target %1: %2x (goal <= %3x) %4")
        .arg(name).arg(measured, 0, 'f', 2).arg(goal, 0, 'f', 2)
        .arg(measured <= goal ? QStringLiteral("met") : QStringLiteral("missed"));
}

int Run(QApplication &app, QTemporaryDir &temp, PgServer &server)
{
    bool quick = false, pgOnly = false, rlsOnly = false, explain = false, keep = false;
    QString pgEnv;
    std::vector<int> sizes;
    int repeats = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--quick"))
            quick = true;
        else if (a == QLatin1String("--pg-only"))
            pgOnly = true;
        else if (a == QLatin1String("--rls-only"))
            rlsOnly = true;
        else if (a == QLatin1String("--explain"))
            explain = true;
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
            Fail(QStringLiteral("用法不对：bench_queries [--quick] [--pg-env 文件] [--sizes 小,大] [--repeats 次数] [--pg-only] "
                                "[--rls-only] [--explain] [--keep]"));
    }
    if (sizes.empty())
        sizes = quick ? std::vector<int>{4000, 40000} : std::vector<int>{10000, 1000000};
    if (sizes.size() != 2 || sizes[0] < kOwnNotices || sizes[1] < sizes[0])
        Fail(QStringLiteral("选项 --sizes 要给两个规模，先小后大，每个不小于 %1：请改正后再运行").arg(kOwnNotices));
    if (repeats <= 0)
        repeats = quick ? 5 : 11;

    const Network net = MeasuredNetwork();

    StartPgServer(server, pgEnv, temp.path());

    // The rules at the large size: the worst of the three ratios is the target.
    auto rlsTarget = [](const std::vector<RlsFigure> &figures) {
        double worst = 0;
        for (const RlsFigure &f : figures)
            worst = std::max(worst, f.ratio());
        Out(QStringLiteral("target rls_overhead: %1x (goal 1.2x) %2")
                .arg(worst, 0, 'f', 2).arg(worst <= 1.2 ? QStringLiteral("met") : QStringLiteral("missed")));
    };
    std::vector<RlsFigure> rls;
    if (rlsOnly) {
        const QString name = QStringLiteral("notice_queries_rls_%1").arg(sizes[1]);
        RecreateDatabase(server, name);
        {
            Connection db(PgSettings(server, name));
            db.open();
            CreateSchema(db);
            NoticeFill data(db, net, sizes[1]);
            data.otherSenders = true;
            data.fill();
            Out(QStringLiteral("postgresql %1 rows: fill %2 s").arg(sizes[1]).arg(data.fillSeconds, 0, 'f', 1));
            rls = MeasureRls(db, net, AddOwnSends(db, net), repeats, explain, keep);
        }
        if (!keep)
            DropDatabase(server, name);
        rlsTarget(rls);
        return 0;
    }

    std::vector<Figures> pg, sqlite;
    for (int rows : sizes) {
        const QString name = QStringLiteral("notice_queries_%1").arg(rows);
        RecreateDatabase(server, name);
        {
            Connection db(PgSettings(server, name));
            db.open();
            CreateSchema(db);
            pg.push_back(Measure(db, net, rows, repeats));
            if (rows == sizes[1]) {
                const platform::RowSet chunks = db.query(QStringLiteral("SELECT GUID FROM tab_notice WHERE TITLE = '全网通知'"));
                std::vector<QString> guids;
                for (int r = 0; r < chunks.rowCount(); ++r)
                    guids.push_back(chunks.at(r, 0).toString());
                rls = MeasureRls(db, net, guids, repeats, explain, false);
            }
        }
        DropDatabase(server, name);
    }
    for (int rows : pgOnly ? std::vector<int>{} : sizes) {
        ConnectionSettings s;
        s.driver = QStringLiteral("QSQLITE");
        s.database = temp.path() + QStringLiteral("/notice_queries_%1.db").arg(rows);
        {
            Connection db(s);
            db.open();
            CreateSchema(db);
            sqlite.push_back(Measure(db, net, rows, repeats));
            db.close();
        }
        QFile::remove(s.database);
    }

    Out(QStringLiteral("\nmedians in ms          rows  received      sent    status  plain status"));
    for (const auto &[label, results] : {std::pair{"postgresql", &pg}, std::pair{"sqlite", &sqlite}})
        for (const Figures &r : *results)
            Out(QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(QString::fromLatin1(label), -10).arg(r.rows, 12).arg(r.received, 9, 'f', 2)
                    .arg(r.sent, 9, 'f', 2).arg(r.status, 9, 'f', 2).arg(r.statusPlain, 13, 'f', 2));
    if (sqlite.size() == 2)
        Out(QStringLiteral("sqlite at %1 rows against %2: sent %3x (no goal)")
                .arg(sizes[1]).arg(sizes[0]).arg(sqlite[1].sent / sqlite[0].sent, 0, 'f', 2));
    const QString scale = QStringLiteral("%1_vs_%2").arg(sizes[1]).arg(sizes[0]);
    Out(Verdict(QStringLiteral("pg_received_") + scale, pg[1].received / pg[0].received, 2.0));
    Out(Verdict(QStringLiteral("pg_sent_") + scale, pg[1].sent / pg[0].sent, 2.0));
    if (sqlite.size() == 2)
        Out(Verdict(QStringLiteral("sqlite_received_") + scale, sqlite[1].received / sqlite[0].received, 2.0));
    Out(QStringLiteral("pg status against the plain statements alone at %1 rows: %2x (no goal)")
            .arg(sizes[1]).arg(pg[1].status / pg[1].statusPlain, 0, 'f', 2));
    // The stock window's side has the query too: the plain statements, then the stock widgets.
    Out(Verdict(QStringLiteral("pg_status_vs_stock_window_%1").arg(sizes[1]),
                pg[1].status / (pg[1].statusPlain + pg[1].statusStockWidgets), 1.0));
    rlsTarget(rls);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    PgServer server;
    try {
        return Run(app, temp, server);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_queries: %s\n", e.what());
        return 1;
    }
}
