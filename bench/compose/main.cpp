// Sending one notice to every site of a large network, against a plain multi-row insert of the
// same rows, and the unread query at one site before and after.
//
//   bench_compose [--quick] [--explain] [--pg-env FILE] [--repeats N]

#include "bench/support/BenchPostgres.h"
#include "bench/support/BenchSupport.h"
#include "rules/RecipientChunks.h"
#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"

#include "platform/core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using platform::ClientDataSet;
using platform::Connection;
using platform::ConnectionSettings;
using namespace noticebench;

namespace {

const QString kEmployee = QStringLiteral("张三");
const QString kDatabase = QStringLiteral("notice_bench_compose");

double Ms(QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

NoticeRecord Notice(const QString &title)
{
    NoticeRecord n;
    n.sendSite = QStringLiteral("广东分拨中心");
    n.person = QStringLiteral("李明");
    n.title = title;
    n.content = QStringLiteral("{\\rtf1 \\'c7\\'eb\\'b8\\'f7\\'d5\\'be\\'b5\\'e3\\'d7\\'a2\\'d2\\'e2\\'a1\\'a3}");
    n.allowRestore = true;
    n.mustSee = true;
    return n;
}

// One insert of every chunk row, all values bound.
void MultiRowInsert(Connection &db, const NoticeRecord &n, const QStringList &chunks)
{
    QString sql = QStringLiteral("insert into tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, ALLOW_RESTORE, "
                                 "CONTENT1, CONTENT2, BL_MUST_SEE, BL_MUST_REPLY, SPECIFY_PERSON) values ");
    platform::Params params{{QStringLiteral("s"), n.sendSite}, {QStringLiteral("p"), n.person},
                            {QStringLiteral("t"), n.title},    {QStringLiteral("c"), n.content},
                            {QStringLiteral("a"), 1},          {QStringLiteral("m"), 1},
                            {QStringLiteral("r"), 0},          {QStringLiteral("e"), QStringLiteral("ALL")}};
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (i)
            sql += QLatin1Char(',');
        sql += QStringLiteral("(:s, :p, :t, :k%1, :c, :a, '', '', :m, :r, :e)").arg(i);
        params.append({QStringLiteral("k%1").arg(i), chunks.at(i)});
    }
    db.runInTransaction([&] { db.execute(sql, params); });
}

double UnreadMedian(ClientDataSet &ds, const QString &site, int repeats, int &rows)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        OpenUnreadNotices(ds, site, kEmployee, kEmployee);
        times.push_back(Ms(timer));
        rows = ds.recordCount();
        ds.close();
    }
    return Median(times);
}

int Run(QCoreApplication &app, QTemporaryDir &temp, PgServer &server)
{
    bool quick = false, explain = false;
    int repeats = 0;
    QString pgEnv;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick"))
            quick = true;
        else if (args.at(i) == QLatin1String("--explain"))
            explain = true;
        else if (args.at(i) == QLatin1String("--pg-env") && i + 1 < args.size())
            pgEnv = args.at(++i);
        else if (args.at(i) == QLatin1String("--repeats") && i + 1 < args.size())
            repeats = args.at(++i).toInt();
        else
            throw platform::Exception(QStringLiteral("用法不对：bench_compose [--quick] [--explain] [--pg-env 文件] [--repeats 次数]"));
    }
    const int sites = quick ? 4000 : 40000;
    if (repeats <= 0)
        repeats = quick ? 3 : 7;

    StartPgServer(server, pgEnv, temp.path());
    RecreateDatabase(server, kDatabase);
    double sendMedian = 0, plainMedian = 0, unreadBefore = 0, unreadAfter = 0;
    int chunkCount = 0, rowsBefore = 0, rowsAfter = 0;
    {
        Connection db(PgSettings(server, kDatabase));
        db.open();
        CreateSchema(db);
        QStringList names;
        for (int i = 0; i < sites; ++i)
            names << QStringLiteral("网点%1").arg(i, 5, 10, QLatin1Char('0'));
        const QString measured = names.at(sites / 3);
        const QString list = SiteListOf(names);

        // The measured site's own notices, from a few sending sites.
        ClientDataSet ds;
        ds.setRemoteServer(&db);
        NoticeRecord own = Notice(QStringLiteral("本站消息"));
        own.recSite = QStringLiteral(";") + measured + QStringLiteral(";");
        db.runInTransaction([&] {
            for (int i = 0; i < 2000; ++i)
                InsertNotice(ds, own);
        });
        db.execute(QStringLiteral("ANALYZE"));
        unreadBefore = UnreadMedian(ds, measured, repeats * 3, rowsBefore);

        std::vector<double> sends, plains;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            const QStringList chunks = RecipientChunks(list);
            InsertNoticeChunks(ds, Notice(QStringLiteral("全国通知")), chunks);
            sends.push_back(Ms(timer));
            chunkCount = int(chunks.size());

            const QStringList plainChunks = RecipientChunks(list);
            timer.restart();
            MultiRowInsert(db, Notice(QStringLiteral("全国通知(对照)")), plainChunks);
            plains.push_back(Ms(timer));
        }
        sendMedian = Median(sends);
        plainMedian = Median(plains);
        db.execute(QStringLiteral("ANALYZE"));
        unreadAfter = UnreadMedian(ds, measured, repeats * 3, rowsAfter);
        if (explain) {
            const NoticeStatement unread = UnreadNoticesStatement(db.dialect(), measured, kEmployee, kEmployee);
            // EXPLAIN cannot be prepared; a function runs it with the values bound.
            db.execute(QStringLiteral(
                "CREATE OR REPLACE FUNCTION pg_temp.bench_explain(q text, args json) RETURNS SETOF text "
                "LANGUAGE plpgsql AS $$ DECLARE line text; BEGIN "
                "FOR line IN EXECUTE q USING args LOOP RETURN NEXT line; END LOOP; END $$"));
            QString sql = unread.sql;
            QJsonArray values;
            for (int i = 0; i < unread.params.size(); ++i) {
                sql.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(unread.params.at(i).first)),
                            QStringLiteral("($1->>%1)").arg(i));
                values.append(unread.params.at(i).second.toString());
            }
            const platform::RowSet plan = db.query(
                QStringLiteral("SELECT * FROM pg_temp.bench_explain(:q, CAST(:args AS json))"),
                platform::Params{{QStringLiteral("q"), QVariant(QStringLiteral("EXPLAIN ANALYZE ") + sql)},
                                 {QStringLiteral("args"),
                                  QVariant(QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)))}});
            for (int i = 0; i < plan.rowCount(); ++i)
                Out(plan.at(i, 0).toString());
        }
    }
    DropDatabase(server, kDatabase);

    Out(QStringLiteral("postgresql: %1 sites, %2 chunk rows per send, %3 repeats").arg(sites).arg(chunkCount).arg(repeats));
    Out(QStringLiteral("send to all sites (cut, chunk inserts, commit): median %1 ms").arg(sendMedian, 0, 'f', 2));
    Out(QStringLiteral("plain multi-row insert of the same rows:         median %1 ms").arg(plainMedian, 0, 'f', 2));
    Out(QStringLiteral("unread query at %1: before %2 ms (%3 rows), after %4 ms (%5 rows)")
            .arg(QStringLiteral("the measured site")).arg(unreadBefore, 0, 'f', 2).arg(rowsBefore)
            .arg(unreadAfter, 0, 'f', 2).arg(rowsAfter));
    const double sendRatio = sendMedian / plainMedian;
    const double unreadRatio = unreadAfter / unreadBefore;
    Out(QStringLiteral("target send_all_sites_vs_multirow_insert: %1x (goal <= 2.00x) %2")
            .arg(sendRatio, 0, 'f', 2).arg(sendRatio <= 2.0 ? QStringLiteral("met") : QStringLiteral("missed")));
    Out(QStringLiteral("target unread_after_send_vs_before: %1x (goal <= 2.00x) %2")
            .arg(unreadRatio, 0, 'f', 2).arg(unreadRatio <= 2.0 ? QStringLiteral("met") : QStringLiteral("missed")));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    PgServer server;
    try {
        return Run(app, temp, server);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_compose: %s\n", e.what());
        return 1;
    }
}
