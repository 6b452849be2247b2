// What each statement on the notice tables reads, measured on a database where one site has a
// long history besides a few days' notices, and other sites have many: a statement may read
// about what it asks for (the site's rows of its window of days, the notice's sites, the keys to
// delete), never the site's history, another site's rows or a whole table. PostgreSQL counts the
// rows every scan of the executed plan touched (EXPLAIN ANALYZE), also as the site's login role
// under the row-level rules; SQLite the steps of its virtual machine, and the steps of full
// table scans, which must be none.
#include "store/NoticeStatements.h"
#include "store/schema/Retention.h"

#include "support/TestDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>

using platform::Connection;

namespace {

// The fixture's shape.
constexpr int kSites = 40000;               // tab_site; the measured site is 站点7
constexpr int kOthersRows = 20000;          // other sites' notices of the last 7 days
constexpr int kWindowRows = 70;             // notices to the measured site over the last 7 days...
constexpr int kUnreadRows = 30;             // ...of which the last 3 days
constexpr int kHistoryRows = 4000;          // notices to the measured site from before
constexpr int kSentRows = 30;               // notices the measured site sent in the last 7 days
constexpr int kSentHistoryRows = 2000;      // and before
constexpr int kStatusSites = 250;           // the sites of one notice the measured site sent (a chunk row)
constexpr int kStatusSeen = 25;             // of which have seen it
constexpr int kKeys = 50;                   // notices and seen records deleted by key
constexpr int kOrphans = 50;                // seen records of notices deleted long ago

const QString kSite = QStringLiteral("站点7");
const QString kPerson = QStringLiteral("张三");

QString SiteName(int i) { return QStringLiteral("站点%1").arg(i); }

// Minutes before the database's current time, as a column value.
QString MinutesAgo(Connection::Dialect dialect, const QString &minutes)
{
    if (dialect == Connection::Dialect::Postgres)
        return QStringLiteral("LOCALTIMESTAMP(0) - CAST(%1 AS integer) * INTERVAL '1 minute'").arg(minutes);
    return QStringLiteral("datetime('now', 'localtime', '-' || (%1) || ' minutes')").arg(minutes);
}

// count rows numbered i from 1, the other sites named by i (never the measured one).
QString Numbered(int count, const QString &insert)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) %2").arg(count).arg(insert);
}

QString OtherSite(const QString &of)
{
    return QStringLiteral("'站点' || CAST(10 + (%1) % %2 AS TEXT)").arg(of).arg(kSites - 10);
}

void Fill(Connection &db)
{
    const Connection::Dialect d = db.dialect();
    db.execute(Numbered(kSites, QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) "
                                               "SELECT 'S' || CAST(i AS TEXT), '站点' || CAST(i AS TEXT), '网点' FROM n")));
    const QString notice = QStringLiteral(
        "INSERT INTO tab_notice (GUID, NOTICE_DATETIME, SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, BL_MUST_SEE) "
        "SELECT '{%1-' || CAST(i AS TEXT) || '}', %2, %3, '李四', '%1', %4, '{\\rtf1 正文}', i % 2 FROM n");
    const QString others = QStringLiteral("';' || %1 || ';' || %2 || ';'").arg(OtherSite(QStringLiteral("i")), OtherSite(QStringLiteral("i * 37")));
    const QString toSite = QStringLiteral("';' || %1 || ';站点7;'").arg(OtherSite(QStringLiteral("i")));
    const QString elsewhere = OtherSite(QStringLiteral("i * 11"));
    const struct
    {
        int count;
        const char *title;
        QString minutesAgo, sender, recipients;
    } rows[] = {
        {kOthersRows, "others", QStringLiteral("10 + i * 9900 / %1").arg(kOthersRows), elsewhere, others},
        {kWindowRows, "window", QStringLiteral("i * 140 - 100"), elsewhere, toSite},
        {kHistoryRows, "history", QStringLiteral("11520 + i * 100"), elsewhere, toSite},
        {kSentRows, "sent", QStringLiteral("i * 300"), QStringLiteral("'站点7'"), others},
        {kSentHistoryRows, "sent-history", QStringLiteral("11520 + i * 200"), QStringLiteral("'站点7'"), others},
    };
    for (const auto &r : rows)
        db.execute(Numbered(r.count, notice.arg(QString::fromLatin1(r.title), MinutesAgo(d, r.minutesAgo), r.sender, r.recipients)));
    QStringList status;
    for (int i = 0; i < kStatusSites; ++i)
        status << SiteName(100 + i * 13);
    db.execute(QStringLiteral("INSERT INTO tab_notice (GUID, SEND_SITE, PERSON, TITLE, REC_SITE) VALUES ('{status}', '站点7', '李四', 'status', :r)"),
               {{QStringLiteral("r"), SiteListOf(status)}});
    const QString seen = QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) ");
    db.execute(seen + QStringLiteral("SELECT GUID, '站点7', '张三' FROM tab_notice WHERE TITLE = 'window' AND BL_MUST_SEE = 0"));
    for (const char *employee : {"员工甲", "员工乙", "员工丙"})
        db.execute(Numbered(kOthersRows, seen + QStringLiteral("SELECT '{others-' || CAST(i AS TEXT) || '}', %1, '%2' FROM n")
                                                    .arg(OtherSite(QStringLiteral("i")), QString::fromUtf8(employee))));
    db.execute(Numbered(kStatusSeen, seen + QStringLiteral("SELECT '{status}', '站点' || CAST(100 + (i - 1) * 13 AS TEXT), '员工' FROM n")));
    // Records of notices deleted long ago.
    db.execute(Numbered(kOrphans, QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME, SEE_DATE) "
                                                 "SELECT '{gone-' || CAST(i AS TEXT) || '}', '站点9', '员工', '2000-01-01 00:00:00' FROM n")));
    db.execute(QStringLiteral("ANALYZE"));
}

struct Statement
{
    QString sql;
    platform::Params params;
};

template <typename S> Statement Of(const S &s) { return {s.sql, s.params}; }

QStringList Keys(const QString &prefix, int count)
{
    QStringList keys;
    for (int i = 1; i <= count; ++i)
        keys << QStringLiteral("{%1-%2}").arg(prefix).arg(i);
    return keys;
}

struct PlanCase
{
    const char *name;
    std::function<Statement(Connection::Dialect)> statement;
    int needed;             // the rows it asks for
    bool asSite = false;    // PostgreSQL: run as the measured site's login role
};

// siteId: the measured site's number among the recipient rows' names.
std::vector<PlanCase> PlanCases(qint64 siteId)
{
    const QDateTime now = QDateTime::currentDateTime();
    ReceivedFilter received;
    received.site = kSite;
    received.person = kPerson;
    received.specifyPerson = kPerson;
    received.start = now.addDays(-7);
    received.end = now.addSecs(600);
    SentFilter sent;
    sent.site = kSite;
    sent.start = received.start;
    sent.end = received.end;
    SentFilter sentTo = sent;
    sentTo.recSite = SiteName(10 + 5);
    QStringList status;
    for (int i = 0; i < kStatusSites; ++i)
        status << SiteName(100 + i * 13);
    using D = Connection::Dialect;
    const auto unread = [](D d) { return Of(UnreadNoticesStatement(d, kSite, kPerson, kPerson)); };
    const auto receivedWeek = [=](D d) { return Of(ReceivedNoticesStatement(d, received)); };
    const auto seenList = [](D) { return Of(SeenListStatement(QStringLiteral("{status}"))); };
    const auto unseen = [=](D d) { return Of(UnseenSitesStatement(d, QStringLiteral("{status}"), status)); };
    // The rows past a retention of 200 days: the oldest of the site's history and of its sends.
    const int purged = kHistoryRows - (200 * 1440 - 11520) / 100 + kSentHistoryRows - (200 * 1440 - 11520) / 200;
    // The measured site's recipient rows from before 250 days: the oldest of its history.
    const int oldest = kHistoryRows - (250 * 1440 - 11520) / 100;
    return {
        {"unread", unread, kUnreadRows},
        {"must-read", [](D d) { return Of(MustReadNoticesStatement(d, kSite, kPerson)); }, kUnreadRows},
        {"unread count", [](D d) { return Of(UnreadCountStatement(d, kSite, kPerson, kPerson)); }, kUnreadRows},
        {"arrivals of the last day",
         [=](D d) { return Of(UnreadArrivalsStatement(d, kSite, kPerson, kPerson, now.addDays(-1))); }, kUnreadRows},
        {"received over 7 days", receivedWeek, kWindowRows},
        {"sent over 7 days", [=](D d) { return Of(SentNoticesStatement(d, sent)); }, kSentRows + 1},
        {"sent over 7 days to one site", [=](D d) { return Of(SentNoticesStatement(d, sentTo)); }, kSentRows + 1},
        {"seen list", seenList, kStatusSeen},
        {"unseen sites", unseen, kStatusSites},
        {"notices past the retention", [=](D d) { return Of(PurgedNoticesStatement(d, now.addDays(-200))); }, purged},
        {"the site's recipient rows past the retention",
         [=](D d) { return Of(RecipientDeleteStatement(d, {siteId}, now.addDays(-250))); }, oldest},
        {"seen records deleted by key", [](D d) { return Of(SeenDeleteStatement(d, Keys(QStringLiteral("others"), kKeys))); }, kKeys * 3},
        {"notices deleted by key", [](D d) { return Of(NoticeDeleteByKeyStatement(d, Keys(QStringLiteral("others"), kKeys))); }, kKeys},
        {"seen records of deleted notices deleted by key",
         [=](D d) { return Of(OrphanSeenDeleteStatement(d, Keys(QStringLiteral("gone"), kOrphans), now.addDays(-200))); },
         kOrphans},
        {"unread as the site", unread, kUnreadRows, true},
        {"received over 7 days as the site", receivedWeek, kWindowRows, true},
        {"seen list as the site", seenList, kStatusSeen, true},
        {"unseen sites as the site", unseen, kStatusSites, true},
        {"a received notice by its key as the site",
         [](D) { return Statement{QStringLiteral("SELECT TITLE FROM tab_notice WHERE GUID = :g"), {{QStringLiteral("g"), QStringLiteral("{window-3}")}}}; },
         1, true},
    };
}

// A statement's text with its values as literals (the test's own values), for EXPLAIN.
QString WithLiterals(const Statement &st)
{
    static const QRegularExpression param(QStringLiteral("(?<![:\\w]):([A-Za-z_]\\w*)"));
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = param.globalMatch(st.sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += st.sql.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        QString literal = m.captured();
        for (const auto &[name, value] : st.params)
            if (name.compare(m.captured(1), Qt::CaseInsensitive) == 0)
                literal = u'\'' + value.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
        out += literal;
    }
    return out + st.sql.mid(at);
}

struct Reading
{
    qint64 rows = 0;        // PostgreSQL: rows the scans touched; SQLite: virtual machine steps
    qint64 fullScans = 0;   // SQLite: steps of full table scans
    QString plan;           // for the failure message
    QString error;
};

// PostgreSQL: every scan node's rows, those its filters removed included, times its loops.
void SumScans(const QJsonObject &node, Reading &reading)
{
    const QString type = node.value(QStringLiteral("Node Type")).toString();
    static const QStringList scans = {QStringLiteral("Seq Scan"), QStringLiteral("Index Scan"), QStringLiteral("Index Only Scan"),
                                      QStringLiteral("Bitmap Index Scan"), QStringLiteral("Bitmap Heap Scan")};
    if (scans.contains(type)) {
        const double loops = node.value(QStringLiteral("Actual Loops")).toDouble();
        const double rows = node.value(QStringLiteral("Actual Rows")).toDouble()
            + node.value(QStringLiteral("Rows Removed by Filter")).toDouble()
            + node.value(QStringLiteral("Rows Removed by Index Recheck")).toDouble();
        reading.rows += qint64(rows * loops);
    }
    for (const QJsonValue &child : node.value(QStringLiteral("Plans")).toArray())
        SumScans(child.toObject(), reading);
}

Reading ReadPostgres(Connection &db, const Statement &st)
{
    Reading reading;
    QSqlQuery q(db.database());
    // Deletes are rolled back.
    q.exec(QStringLiteral("BEGIN"));
    if (q.exec(QStringLiteral("EXPLAIN (ANALYZE, FORMAT JSON) ") + WithLiterals(st)) && q.next()) {
        const QJsonObject plan = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array().at(0).toObject();
        SumScans(plan.value(QStringLiteral("Plan")).toObject(), reading);
        reading.plan = q.value(0).toString();
        QSqlQuery text(db.database());
        if (text.exec(QStringLiteral("EXPLAIN ") + WithLiterals(st))) {
            reading.plan.clear();
            while (text.next())
                reading.plan += text.value(0).toString() + u'\n';
        }
    } else {
        reading.error = q.lastError().text();
    }
    QSqlQuery(db.database()).exec(QStringLiteral("ROLLBACK"));
    return reading;
}

Reading ReadSqlite(Connection &db, const Statement &st)
{
    Reading reading;
    const QVariant handle = db.database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        reading.error = QStringLiteral("no sqlite3 handle");
        return reading;
    }
    sqlite3 *sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    const QByteArray sql = st.sql.toUtf8();
    sqlite3_exec(sqlite, "SAVEPOINT plan_test", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(sqlite, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        reading.error = QString::fromUtf8(sqlite3_errmsg(sqlite));
    } else {
        std::vector<QByteArray> texts;
        for (const auto &[name, value] : st.params) {
            const int index = sqlite3_bind_parameter_index(stmt, (u':' + name).toUtf8().constData());
            if (index == 0)
                continue;
            if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
                sqlite3_bind_int64(stmt, index, value.toLongLong());
            } else {
                texts.push_back(value.toString().toUtf8());
                sqlite3_bind_text(stmt, index, texts.back().constData(), int(texts.back().size()), SQLITE_STATIC);
            }
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            reading.error = QString::fromUtf8(sqlite3_errmsg(sqlite));
        reading.rows = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
        reading.fullScans = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_exec(sqlite, "ROLLBACK TO plan_test; RELEASE plan_test", nullptr, nullptr, nullptr);
    const platform::RowSet lines = db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + st.sql, st.params);
    for (int r = 0; r < lines.rowCount(); ++r)
        reading.plan += lines.at(r, lines.columns.size() - 1).toString() + u'\n';
    return reading;
}

// What a statement may read for each row it needs, and besides. A site's history is 4,000 rows,
// other sites' rows of the week 12,000: reading either is far past the allowance.
constexpr int kRowsPerNeeded = 4, kRowsBesides = 50;           // PostgreSQL: rows
constexpr int kStepsPerNeeded = 150, kStepsBesides = 3000;     // SQLite: virtual machine steps

class StatementPlansTest : public BackendTest
{
};

TEST_P(StatementPlansTest, EveryStatementReadsWhatItAsksForNotTheTable)
{
    Fill(*db);
    std::unique_ptr<TestSiteRole> role;
    std::unique_ptr<Connection> site;
    if (pg()) {
        role = std::make_unique<TestSiteRole>(*db, kSite);
        site = role->connect();
    }
    const qint64 siteId = db->query(QStringLiteral("SELECT ID FROM tab_notice_recipient_name WHERE SITE_NAME = :s"),
                                    {{QStringLiteral("s"), kSite}}).at(0, 0).toLongLong();
    for (const PlanCase &c : PlanCases(siteId)) {
        if (c.asSite && !pg())
            continue;
        SCOPED_TRACE(c.name);
        const Statement st = c.statement(db->dialect());
        const Reading reading = pg() ? ReadPostgres(c.asSite ? *site : *db, st) : ReadSqlite(*db, st);
        ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();
        if (pg()) {
            EXPECT_LE(reading.rows, qint64(c.needed) * kRowsPerNeeded + kRowsBesides)
                << "rows read for " << c.needed << " needed; plan:\n" << reading.plan.toStdString();
        } else {
            EXPECT_EQ(reading.fullScans, 0) << "plan:\n" << reading.plan.toStdString();
            EXPECT_LE(reading.rows, qint64(c.needed) * kStepsPerNeeded + kStepsBesides)
                << "steps for " << c.needed << " rows needed; plan:\n" << reading.plan.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementPlansTest, AllBackends(), BackendName);

} // namespace
