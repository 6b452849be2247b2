#pragma once

// The data shape the store benchmarks fill: a network of 3,000 sites with notices of the last
// 7 days, sends cut into chunks of at most 4,000 bytes, 2,000 rows at every size addressed to
// the measured site and half of those seen by its employee; the private PostgreSQL cluster.

#include "bench/support/BenchPostgres.h"
#include "bench/support/BenchSupport.h"

#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"

#include "platform/core/Exception.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace noticebench {

using platform::Connection;
using platform::ConnectionSettings;

inline constexpr int kSites = 3000;
inline constexpr int kOwnNotices = 2000;
inline constexpr int kMeasuredSite = 1234;
inline constexpr int kListBytes = 4000;   // one REC_SITE chunk, counted in GB18030 bytes
inline const QString kEmployee = QStringLiteral("张三");

[[noreturn]] inline void Fail(const QString &text)
{
    throw platform::Exception(text);
}

// CJK characters take two bytes in the client's code page, everything else here one.
inline int ListBytes(const QString &text)
{
    int n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

// A network of sites named like real ones: a place, a district and a kind of site.
inline QStringList SiteNames(int count = kSites)
{
    const QString places = QStringLiteral("广深珠汕佛韶河梅惠汕东中江阳湛茂肇清潮揭云北上天重石太呼沈长哈南杭合福厦济郑武长成贵昆拉西兰西银乌");
    const QString districts = QStringLiteral("天河越秀海珠荔湾白云黄埔番禺花都南沙从化增城宝安龙岗福田罗湖南山盐田坪山光明龙华大鹏浦东徐汇静安普陀虹口杨浦闵行嘉定金山松江青浦奉贤崇明朝阳海淀丰台顺义");
    const QStringList kinds = {QStringLiteral("营业部"), QStringLiteral("分部"), QStringLiteral("网点"),
                               QStringLiteral("分拨中心"), QStringLiteral("转运中心"), QStringLiteral("承包区")};
    std::mt19937 rng(7);
    std::set<QString> seen;
    QStringList names;
    while (names.size() < count) {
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

// The benchmarks' network: every site of SiteNames, the measured one at kMeasuredSite.
inline Network MeasuredNetwork(int sites = kSites)
{
    Network net;
    net.sites = SiteNames(sites);
    net.measured = net.sites.at(kMeasuredSite);
    for (int i = 0; i < sites; ++i)
        if (i != kMeasuredSite)
            net.others.push_back(i);
    return net;
}

// Number of receiving sites of one send: most go to one site (replies, single orders), some
// to a region, a few to hundreds.
inline int RecipientCount(std::mt19937_64 &rng)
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

inline QStringList PickSites(const Network &net, int count, std::mt19937_64 &rng)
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
inline QStringList Chunks(const QStringList &names)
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
inline QString MakeBody(std::mt19937_64 &rng)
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

inline const QString &Body(std::mt19937_64 &rng)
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

// Fills the notice tables of one database with a number of rows.
class NoticeFill
{
public:
    NoticeFill(Connection &db, const Network &net, int rows) : m_db(db), m_net(net), m_rows(rows) {}

    void fill();

    double fillSeconds = 0, insertSeconds = 0, indexSeconds = 0;
    double recipientSeconds = 0;   // building the recipient rows, part of indexSeconds
    // When set, the measured site sends none of the rows, so that a benchmark adds the same
    // sends of its own at every size.
    bool otherSenders = false;
    // Every notice row's GUID, in the order of the rows.
    const std::vector<QString> &guids() const { return m_guids; }

protected:
    bool pg() const { return m_db.dialect() == Connection::Dialect::Postgres; }
    void insertBatch(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows);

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
inline void AppendCopyValue(QByteArray &out, const QVariant &v)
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

inline void NoticeFill::copyRows(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows)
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
            Fail(QStringLiteral("没能启动 psql：请先运行 scripts/install-deps.sh 安装 postgresql 客户端"));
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

inline void NoticeFill::finishCopies()
{
    for (auto &[table, copy] : m_copies) {
        copy.process->write(copy.buffer);
        copy.buffer.clear();
        while (copy.process->bytesToWrite() > 0)
            copy.process->waitForBytesWritten(1000);
        copy.process->closeWriteChannel();
        copy.process->waitForFinished(-1);
        if (copy.process->exitStatus() != QProcess::NormalExit || copy.process->exitCode() != 0)
            Fail(QStringLiteral("向 %1 批量写入（COPY）失败：请查看上面 psql 的输出").arg(table));
    }
    m_copies.clear();
}

inline void NoticeFill::insertBatch(const QString &table, const QStringList &columns, const std::vector<QVariantList> &rows)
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

inline void NoticeFill::fill()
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
    // The triggers on tab_notice too (the recipient rows'); those rows are built at once after
    // the fill, as a schema upgrade builds them.
    QList<QPair<QString, QString>> triggers;
    {
        const platform::RowSet t = m_db.query(pg()
            ? QStringLiteral("SELECT tgname, pg_get_triggerdef(oid) FROM pg_trigger "
                             "WHERE tgrelid = to_regclass('tab_notice') AND NOT tgisinternal")
            : QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'tab_notice'"));
        for (int r = 0; r < t.rowCount(); ++r) {
            triggers.append({t.at(r, 0).toString(), t.at(r, 1).toString()});
            m_db.execute(QStringLiteral("DROP TRIGGER ") + t.at(r, 0).toString()
                         + (pg() ? QStringLiteral(" ON tab_notice") : QString()));
        }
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
                    << m_net.sites.at(int(ownRng() % m_net.sites.size())) << QStringLiteral("王%1").arg(own % 97)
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
                                    otherSenders ? m_net.sites.at(m_net.others[rng() % m_net.others.size()])
                                                 : m_net.sites.at(int(rng() % m_net.sites.size())),
                                    QStringLiteral("员工%1").arg(int(rng() % 500)),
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
    // Building the indexes of a million rows takes longer than the session's statement
    // time-out (30 s): none for the build, the session's own again for the measured queries.
    QString timeout;
    if (pg()) {
        timeout = m_db.query(QStringLiteral("SELECT current_setting('statement_timeout')")).at(0, 0).toString();
        m_db.execute(QStringLiteral("SET statement_timeout = 0"));
        m_db.execute(QStringLiteral("SET maintenance_work_mem = '1GB'"));
    }
    for (const auto &[name, def] : indexes)
        m_db.execute(def);
    for (const auto &[name, def] : triggers)
        m_db.execute(def);
    if (!m_db.tableColumns(QStringLiteral("tab_notice_recipient")).isEmpty()) {
        QElapsedTimer recipientTimer;
        recipientTimer.start();
        RebuildRecipients(m_db);
        recipientSeconds = recipientTimer.elapsed() / 1000.0;
    }
    if (pg()) {
        m_db.execute(QStringLiteral("VACUUM ANALYZE"));
        // The load's pages are written out now, not by the checkpointer during the measuring.
        m_db.execute(QStringLiteral("CHECKPOINT"));
        m_db.query(QStringLiteral("SELECT set_config('statement_timeout', :t, false)"), {{QStringLiteral("t"), timeout}});
    } else {
        m_db.execute(QStringLiteral("ANALYZE"));
    }
    indexSeconds = indexTimer.elapsed() / 1000.0;
    fillSeconds = timer.elapsed() / 1000.0;
}

} // namespace noticebench
