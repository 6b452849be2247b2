// Notice store benchmark: fills a site network's notice tables at several sizes and measures
// the medians of the unread, received (one day) and sent (one day) queries and of a
// 1,000-row seen batch, on PostgreSQL and SQLite.
//
//   store_bench [--quick] [--pg-env FILE] [--sizes N,N,...] [--repeats N] [--analyze] [--pg-only] [--keep]
//
// Without --pg-env a private PostgreSQL cluster is started with tests/support/pg-server.sh in a
// temporary folder and stopped at the end.

#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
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

namespace {

constexpr int kSites = 3000;
constexpr int kOwnNotices = 2000;
constexpr int kMeasuredSite = 1234;
constexpr int kListBytes = 4000;   // one REC_SITE chunk, counted in GB18030 bytes
const QString kEmployee = QStringLiteral("张三");

void Out(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const QString &text)
{
    throw platform::Exception(text);
}

// CJK characters take two bytes in the client's code page, everything else here one.
int ListBytes(const QString &text)
{
    int n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

// A network of sites named like real ones: a place, a district and a kind of site.
QStringList SiteNames()
{
    const QString places = QStringLiteral("广深珠汕佛韶河梅惠汕东中江阳湛茂肇清潮揭云北上天重石太呼沈长哈南杭合福厦济郑武长成贵昆拉西兰西银乌");
    const QString districts = QStringLiteral("天河越秀海珠荔湾白云黄埔番禺花都南沙从化增城宝安龙岗福田罗湖南山盐田坪山光明龙华大鹏浦东徐汇静安普陀虹口杨浦闵行嘉定金山松江青浦奉贤崇明朝阳海淀丰台顺义");
    const QStringList kinds = {QStringLiteral("营业部"), QStringLiteral("分部"), QStringLiteral("网点"),
                               QStringLiteral("分拨中心"), QStringLiteral("转运中心"), QStringLiteral("承包区")};
    std::mt19937 rng(7);
    std::set<QString> seen;
    QStringList names;
    while (names.size() < kSites) {
        QString name = places.at(int(rng() % places.size()));
        const int d = int(rng() % (districts.size() / 2)) * 2;
        name += districts.mid(d, 2);
        name += kinds.at(int(rng() % kinds.size()));
        if (rng() % 3 == 0)
            name += QString::number(int(rng() % 90) + 10);
        if (seen.insert(name).second)
            names << name;
    }
    return names;
}

struct Network
{
    QStringList sites;
    QString measured;
    std::vector<int> others;   // indexes of every site but the measured one
};

// Number of receiving sites of one send: most go to one site (replies, single orders), some
// to a region, a few to hundreds.
int RecipientCount(std::mt19937_64 &rng)
{
    const int r = int(rng() % 100);
    if (r < 55)
        return 1;
    if (r < 80)
        return 2 + int(rng() % 9);
    if (r < 95)
        return 11 + int(rng() % 90);
    return 101 + int(rng() % 400);
}

QStringList PickSites(const Network &net, int count, std::mt19937_64 &rng)
{
    std::set<int> chosen;
    while (int(chosen.size()) < count)
        chosen.insert(net.others[rng() % net.others.size()]);
    QStringList out;
    for (int i : chosen)
        out << net.sites.at(i);
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// Cuts a list of names into site lists of at most kListBytes each.
QStringList Chunks(const QStringList &names)
{
    QStringList out;
    QStringList current;
    int bytes = 1;
    for (const QString &n : names) {
        const int add = ListBytes(n) + 1;
        if (!current.isEmpty() && bytes + add > kListBytes) {
            out << SiteListOf(current);
            current.clear();
            bytes = 1;
        }
        current << n;
        bytes += add;
    }
    if (!current.isEmpty())
        out << SiteListOf(current);
    return out;
}

// Bodies as the editors store them: RTF in 7-bit ASCII, a few hundred bytes to a few kilobytes.
QString MakeBody(std::mt19937_64 &rng)
{
    QString text = QStringLiteral("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"
                                  "\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs18 ");
    static const char hex[] = "0123456789abcdef";
    const int words = 20 + int(rng() % 200);
    for (int i = 0; i < words; ++i) {
        const int hi = 0xb0 + int(rng() % 40), lo = 0xa1 + int(rng() % 90);
        const char piece[] = {'\\', '\'', hex[hi >> 4], hex[hi & 15], '\\', '\'', hex[lo >> 4], hex[lo & 15], 0};
        text += QLatin1String(piece);
    }
    text += QStringLiteral("\\par\n}");
    return text;
}

const QString &Body(std::mt19937_64 &rng)
{
    static const std::vector<QString> pool = [] {
        std::mt19937_64 r(99);
        std::vector<QString> out;
        for (int i = 0; i < 256; ++i)
            out.push_back(MakeBody(r));
        return out;
    }();
    return pool[rng() % pool.size()];
}

struct Sizes
{
    std::vector<int> rows;
    int repeats;
};

class Bench
{
public:
    Bench(Connection &db, const Network &net, int rows) : m_db(db), m_net(net), m_rows(rows) {}

    void fill();
    void report(const char *backend, int repeats, bool analyze, bool printPlans);

    double unreadMedian = 0, receivedMedian = 0, sentMedian = 0, batchMedian = 0;
    int unreadRows = 0, receivedRows = 0, sentRows = 0;
    double fillSeconds = 0, insertSeconds = 0, indexSeconds = 0;

private:
    bool pg() const { return m_db.dialect() == Connection::Dialect::Postgres; }
    void insertBatch(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows);
    template<typename Run> double median(int repeats, Run run);
    void plan(const QString &name, const NoticeStatement &st, bool analyze);

    // PostgreSQL fills through COPY, one psql process per table.
    struct Copy
    {
        std::unique_ptr<QProcess> process;
        QByteArray buffer;
    };
    void copyRows(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows);
    void finishCopies();

    Connection &m_db;
    const Network &m_net;
    int m_rows;
    std::vector<QString> m_guids;
    std::map<QString, Copy> m_copies;
};

// A value in COPY's text format.
void AppendCopyValue(QByteArray &out, const QVariant &v)
{
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    const QByteArray text = v.toString().toUtf8();
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

void Bench::copyRows(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows)
{
    Copy &copy = m_copies[table];
    if (!copy.process) {
        const ConnectionSettings &s = m_db.settings();
        copy.process = std::make_unique<QProcess>();
        copy.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.process->start(QStringLiteral("psql"),
                            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                             QStringLiteral("-h"), s.host, QStringLiteral("-p"), QString::number(s.port),
                             QStringLiteral("-U"), s.user, QStringLiteral("-d"), s.database, QStringLiteral("-c"),
                             QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u','))});
        if (!copy.process->waitForStarted())
            Fail(QStringLiteral("psql did not start"));
    }
    for (const QVariantList &row : rows) {
        for (int c = 0; c < row.size(); ++c) {
            if (c)
                copy.buffer += '\t';
            AppendCopyValue(copy.buffer, row[c]);
        }
        copy.buffer += '\n';
    }
    if (copy.buffer.size() > (4 << 20)) {
        copy.process->write(copy.buffer);
        copy.buffer.clear();
        while (copy.process->bytesToWrite() > (16 << 20))
            copy.process->waitForBytesWritten(1000);
    }
}

void Bench::finishCopies()
{
    for (auto &[table, copy] : m_copies) {
        copy.process->write(copy.buffer);
        copy.buffer.clear();
        while (copy.process->bytesToWrite() > 0)
            copy.process->waitForBytesWritten(1000);
        copy.process->closeWriteChannel();
        copy.process->waitForFinished(-1);
        if (copy.process->exitStatus() != QProcess::NormalExit || copy.process->exitCode() != 0)
            Fail(QStringLiteral("COPY into %1 failed").arg(table));
    }
    m_copies.clear();
}

void Bench::insertBatch(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows)
{
    if (rows.empty())
        return;
    QElapsedTimer timer;
    timer.start();
    if (pg()) {
        copyRows(table, columns, rows);
        insertSeconds += timer.nsecsElapsed() / 1e9;
        return;
    }
    // SQLite: one prepared single-row insert run per row, inside the fill's transaction (a
    // multi-row insert costs more per bound parameter as their count grows). Every value is bound.
    const int perStatement = 1;
    const QString marks = QStringLiteral("(") + QStringList(columns.size(), QStringLiteral("?")).join(u',') + QStringLiteral(")");
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(u',')
        + QStringLiteral(") VALUES ") + QStringList(perStatement, marks).join(u',');
    QSqlQuery q(m_db.database());
    if (!q.prepare(sql))
        Fail(q.lastError().text());
    for (size_t first = 0; first < rows.size(); first += size_t(perStatement)) {
        int i = 0;
        for (size_t r = first; r < first + size_t(perStatement); ++r)
            for (const QVariant &v : rows[r])
                q.bindValue(i++, v);
        if (!q.exec())
            Fail(q.lastError().text());
    }
    insertSeconds += timer.nsecsElapsed() / 1e9;
}

void Bench::fill()
{
    QElapsedTimer timer;
    timer.start();
    std::mt19937_64 rng(20240501);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime oldest = now.addSecs(-7 * 86400 + 600);
    auto stamp = [&](qint64 secondsAfterOldest) {
        return oldest.addSecs(secondsAfterOldest).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const qint64 span = oldest.secsTo(now) - 60;

    // Indexes are dropped during the fill and rebuilt from their own definitions afterwards.
    QList<QPair<QString, QString>> indexes;
    const platform::RowSet defs = pg()
        ? m_db.query(QStringLiteral(
              "SELECT i.relname, pg_get_indexdef(i.oid) FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
              "JOIN pg_class t ON t.oid = x.indrelid WHERE t.relname IN ('tab_notice', 'tab_notice_see', 'tab_site') "
              "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.oid)"))
        : m_db.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                    "AND tbl_name IN ('tab_notice', 'tab_notice_see', 'tab_site')"));
    for (int r = 0; r < defs.rowCount(); ++r) {
        indexes.append({defs.at(r, 0).toString(), defs.at(r, 1).toString()});
        m_db.execute(QStringLiteral("DROP INDEX ") + defs.at(r, 0).toString());
    }

    const QStringList siteColumns = m_db.tableColumns(QStringLiteral("tab_site"));
    m_db.runInTransaction([&] {
        std::vector<QVariantList> batch;
        for (int i = 0; i < m_net.sites.size(); ++i) {
            QVariantList row;
            for (const QString &c : siteColumns) {
                const QString l = c.toLower();
                if (l == QLatin1String("site_code"))
                    row << QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
                else if (l == QLatin1String("site_name"))
                    row << m_net.sites.at(i);
                else if (l == QLatin1String("superior_site"))
                    row << m_net.sites.at(i - i % 50);
                else if (l == QLatin1String("site_type"))
                    row << (i % 50 == 0 ? QStringLiteral("分拨中心") : QStringLiteral("网点"));
                else
                    row << QVariant();
            }
            batch.push_back(row);
            if (batch.size() == 500) {
                insertBatch(QStringLiteral("tab_site"), siteColumns, batch);
                batch.clear();
            }
        }
        insertBatch(QStringLiteral("tab_site"), siteColumns, batch);
    });
    finishCopies();

    const QStringList noticeColumns = {"GUID", "NOTICE_DATETIME", "SEND_SITE", "PERSON", "TITLE", "REC_SITE",
                                       "CONTENT", "CONTENT1", "CONTENT2", "ALLOW_RESTORE", "BL_MUST_SEE",
                                       "BL_MUST_REPLY", "SPECIFY_PERSON", "FILE_PATH"};
    const QStringList seenColumns = {"GUID", "SITE_NAME", "EMPLOYEE_NAME", "SEE_DATE"};
    const int batchRows = 200;
    m_guids.clear();
    m_guids.reserve(size_t(m_rows));

    m_db.runInTransaction([&] {
        std::vector<QVariantList> notices, seen;
        QStringList pending;        // chunks of the current send still to write
        QVariantList sendTemplate;
        int own = 0;
        for (int i = 0; i < m_rows; ++i) {
            // The same 2,000 own notices at every size, spread evenly through the rows.
            const bool isOwn = own < kOwnNotices && qint64(i) * kOwnNotices / m_rows >= own;
            QVariantList row;
            QString guid;
            QStringList listSites;
            if (isOwn) {
                std::mt19937_64 ownRng(own);
                guid = QStringLiteral("{OWN-%1}").arg(own, 6, 10, QLatin1Char('0'));
                QStringList sites = PickSites(m_net, std::min(RecipientCount(ownRng), 250), ownRng);
                sites.insert(int(ownRng() % (sites.size() + 1)), m_net.measured);
                const bool replyToMe = own % 20 == 0;
                row << guid << stamp(qint64(own) * span / kOwnNotices)
                    << m_net.sites.at(int(ownRng() % kSites)) << QStringLiteral("王%1").arg(own % 97)
                    << QStringLiteral("通知 %1").arg(own) << SiteListOf(sites) << Body(ownRng) << QString() << QString()
                    << 1 << int(own % 3 == 0) << 0
                    << (replyToMe ? kEmployee : QStringLiteral("ALL")) << QVariant();
                if (own % 2 == 0)
                    seen.push_back({guid, m_net.measured, kEmployee, stamp(qint64(own) * span / kOwnNotices + 30)});
                ++own;
            } else {
                if (pending.isEmpty()) {
                    const QStringList sites = PickSites(m_net, RecipientCount(rng), rng);
                    pending = Chunks(sites);
                    const bool reply = sites.size() == 1 && rng() % 2 == 0;
                    const int flags = int(rng() % 8);
                    sendTemplate = {QVariant(), stamp(qint64(i) * span / m_rows),   // rows arrive in time order
                                    m_net.sites.at(int(rng() % kSites)), QStringLiteral("员工%1").arg(int(rng() % 500)),
                                    QString((rng() % 50 == 0 ? QStringLiteral("问题件:") : QString())
                                            + QStringLiteral("关于第%1批货物的通知").arg(i)),
                                    QVariant(), Body(rng), QString(), QString(),
                                    int((flags & 1) || (flags & 4)), int((flags & 2) || (flags & 4)), int(flags & 4 ? 1 : 0),
                                    reply ? QStringLiteral("员工%1").arg(int(rng() % 500)) : QStringLiteral("ALL"),
                                    rng() % 10 == 0 ? QVariant(QStringLiteral("2024-05-01\\站点\\{%1}.xls").arg(i))
                                                    : QVariant()};
                }
                row = sendTemplate;
                guid = QStringLiteral("{N-%1}").arg(i, 8, 10, QLatin1Char('0'));
                row[0] = guid;
                row[5] = pending.takeFirst();
                listSites = SiteListNames(row[5].toString());
                // Some employees of some receiving sites have seen it.
                const int readers = int(rng() % 3);
                std::set<QString> used;
                for (int k = 0; k < readers && !listSites.isEmpty(); ++k) {
                    const QString site = listSites.at(int(rng() % listSites.size()));
                    const QString person = QStringLiteral("员工%1").arg(int(rng() % 500));
                    if (used.insert(site + u'/' + person).second)
                        seen.push_back({guid, site, person, row[1]});
                }
            }
            m_guids.push_back(guid);
            notices.push_back(row);
            if (int(notices.size()) == batchRows) {
                insertBatch(QStringLiteral("tab_notice"), noticeColumns, notices);
                notices.clear();
            }
            if (int(seen.size()) >= batchRows) {
                insertBatch(QStringLiteral("tab_notice_see"), seenColumns, seen);
                seen.clear();
            }
        }
        insertBatch(QStringLiteral("tab_notice"), noticeColumns, notices);
        insertBatch(QStringLiteral("tab_notice_see"), seenColumns, seen);
    });
    QElapsedTimer copyTimer;
    copyTimer.start();
    finishCopies();
    insertSeconds += copyTimer.nsecsElapsed() / 1e9;

    QElapsedTimer indexTimer;
    indexTimer.start();
    if (pg())
        m_db.execute(QStringLiteral("SET maintenance_work_mem = '1GB'"));
    for (const auto &[name, def] : indexes)
        m_db.execute(def);
    if (pg())
        m_db.execute(QStringLiteral("VACUUM ANALYZE"));
    else
        m_db.execute(QStringLiteral("ANALYZE"));
    indexSeconds = indexTimer.elapsed() / 1000.0;
    fillSeconds = timer.elapsed() / 1000.0;
}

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
    platform::RowSet rows;
    if (pg()) {
        // EXPLAIN cannot be prepared; a function runs it with the statement's values bound
        // (EXECUTE ... USING), so the plan is the one a bound execution gets.
        m_db.execute(QStringLiteral(
            "CREATE OR REPLACE FUNCTION pg_temp.bench_explain(q text, args json) RETURNS SETOF text "
            "LANGUAGE plpgsql AS $$ DECLARE line text; BEGIN "
            "FOR line IN EXECUTE q USING args LOOP RETURN NEXT line; END LOOP; END $$"));
        QString sql = st.sql;
        QJsonArray args;
        for (int i = 0; i < st.params.size(); ++i) {
            const QRegularExpression mark(QStringLiteral(":%1\\b").arg(st.params.at(i).first));
            sql.replace(mark, QStringLiteral("($1->>%1)").arg(i));
            args.append(st.params.at(i).second.toString());
        }
        sql.prepend(analyze ? QStringLiteral("EXPLAIN (ANALYZE, BUFFERS) ") : QStringLiteral("EXPLAIN "));
        rows = m_db.query(QStringLiteral("SELECT * FROM pg_temp.bench_explain(:q, CAST(:args AS json))"),
                          {{QStringLiteral("q"), sql},
                           {QStringLiteral("args"), QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))}});
    } else {
        rows = m_db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + st.sql, st.params);
    }
    Out(QStringLiteral("  plan %1:").arg(name));
    for (int r = 0; r < rows.rowCount(); ++r)
        Out(QStringLiteral("    ") + rows.at(r, rows.columns.size() - 1).toString());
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

    Out(QStringLiteral("%1 %2 rows: fill %3 s (inserts %11 s, indexes %12 s); unread %4 ms (%5 rows), received %6 ms (%7 rows), sent %8 ms (%9 rows), "
                       "seen batch %10 ms")
            .arg(QString::fromLatin1(backend)).arg(m_rows).arg(fillSeconds, 0, 'f', 1)
            .arg(unreadMedian, 0, 'f', 2).arg(unreadRows).arg(receivedMedian, 0, 'f', 2).arg(receivedRows)
            .arg(sentMedian, 0, 'f', 2).arg(sentRows).arg(batchMedian, 0, 'f', 1)
            .arg(insertSeconds, 0, 'f', 1).arg(indexSeconds, 0, 'f', 1));
    if (printPlans) {
        plan(QStringLiteral("unread"), UnreadNoticesStatement(m_db.dialect(), m_net.measured, kEmployee, kEmployee), analyze);
        plan(QStringLiteral("received"), ReceivedNoticesStatement(m_db.dialect(), rf), analyze);
        plan(QStringLiteral("sent"), SentNoticesStatement(m_db.dialect(), sf), analyze);
    }
}

} // namespace

namespace {

struct PgServer
{
    QString host;
    int port = 0;
    QString user;
    QString script;   // set when this program started the server and must stop it
    QString dir;

    ~PgServer()
    {
        if (!script.isEmpty())
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir});
    }
};

void ReadEnv(PgServer &server, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        Fail(QStringLiteral("cannot read %1").arg(path));
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("host"))
            server.host = value;
        else if (key == QLatin1String("port"))
            server.port = value.toInt();
        else if (key == QLatin1String("user"))
            server.user = value;
    }
}

ConnectionSettings PgSettings(const PgServer &server, const QString &database)
{
    ConnectionSettings s;
    s.driver = QStringLiteral("QPSQL");
    s.host = server.host;
    s.port = server.port;
    s.user = server.user;
    s.database = database;
    return s;
}

struct Result
{
    int rows;
    double unread, received, sent, batch;
};

} // namespace

int Run(QCoreApplication &app, QTemporaryDir &temp, PgServer &server);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    // The cluster runs as another user when this runs as root: it must reach its folder.
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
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
    bool quick = false, analyze = false, pgOnly = false, keep = false;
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
            Fail(QStringLiteral("usage: store_bench [--quick] [--pg-env FILE] [--sizes N,N,...] [--repeats N] [--analyze] [--pg-only] [--keep]"));
    }
    if (sizes.empty())
        sizes = quick ? std::vector<int>{4000, 12000, 40000} : std::vector<int>{10000, 100000, 1000000};
    for (int n : sizes)
        if (n < kOwnNotices)
            Fail(QStringLiteral("every size must hold the %1 notices of the measured site").arg(kOwnNotices));
    if (repeats <= 0)
        repeats = quick ? 5 : 15;

    Network net;
    net.sites = SiteNames();
    net.measured = net.sites.at(kMeasuredSite);
    for (int i = 0; i < kSites; ++i)
        if (i != kMeasuredSite)
            net.others.push_back(i);
    Out(QStringLiteral("network: %1 sites, measured site %2, employee %3, %4 of its notices at every size, half of them seen")
            .arg(kSites).arg(net.measured, kEmployee).arg(kOwnNotices));

    if (pgEnv.isEmpty()) {
        server.script = QStringLiteral(NOTICE_SOURCE_DIR "/tests/support/pg-server.sh");
        server.dir = temp.path() + QStringLiteral("/pg");
        if (QProcess::execute(QStringLiteral("bash"), {server.script, QStringLiteral("start"), server.dir}) != 0)
            Fail(QStringLiteral("PostgreSQL did not start"));
        pgEnv = server.dir + QStringLiteral("/server.env");
    }
    ReadEnv(server, pgEnv);

    std::vector<Result> pgResults, sqliteResults;
    for (int rows : sizes) {
        const QString name = QStringLiteral("notice_bench_%1").arg(rows);
        {
            Connection admin(PgSettings(server, QStringLiteral("postgres")));
            admin.open();
            admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
            admin.execute(QStringLiteral("CREATE DATABASE ") + name);
        }
        {
            Connection db(PgSettings(server, name));
            db.open();
            CreateSchema(db);
            Bench bench(db, net, rows);
            bench.fill();
            bench.report("postgresql", repeats, analyze, true);
            pgResults.push_back({rows, bench.unreadMedian, bench.receivedMedian, bench.sentMedian, bench.batchMedian});
        }
        if (!keep) {
            Connection admin(PgSettings(server, QStringLiteral("postgres")));
            admin.open();
            admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + name);
        }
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
        sqliteResults.push_back({rows, bench.unreadMedian, bench.receivedMedian, bench.sentMedian, bench.batchMedian});
        db.close();
        QFile::remove(s.database);
    }

    Out(QStringLiteral("\nmedians in ms          rows    unread  received      sent  seen batch"));
    for (const auto &[label, results] : {std::pair{"postgresql", &pgResults}, std::pair{"sqlite", &sqliteResults}})
        for (const Result &r : *results)
            Out(QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(QString::fromLatin1(label), -10).arg(r.rows, 12).arg(r.unread, 9, 'f', 2)
                    .arg(r.received, 9, 'f', 2).arg(r.sent, 9, 'f', 2).arg(r.batch, 11, 'f', 1));
    const Result &small = pgResults.front(), &large = pgResults.back();
    const double ratio = large.unread / small.unread;
    if (!sqliteResults.empty()) {
        const Result &sSmall = sqliteResults.front(), &sLarge = sqliteResults.back();
        Out(QStringLiteral("sqlite unread at %1 rows: %2x its median at %3 rows (no goal)")
                .arg(sLarge.rows).arg(sLarge.unread / sSmall.unread, 0, 'f', 2).arg(sSmall.rows));
    }
    Out(QStringLiteral("target pg_unread_%1_vs_%2: %3x (goal <= 2.00x) %4")
            .arg(large.rows).arg(small.rows).arg(ratio, 0, 'f', 2)
            .arg(ratio <= 2.0 ? QStringLiteral("met") : QStringLiteral("missed")));
    return 0;
}
