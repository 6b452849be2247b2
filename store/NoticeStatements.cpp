#include "store/NoticeStatements.h"

#include "store/schema/Dialect.h"
#include "store/schema/Schema.h"

#include <QRegularExpression>

#include <exception>

namespace {

using platform::ClientDataSet;
using platform::Params;

// Index hints of the network's database, kept here as documentation only (the schema gives
// each database indexes of these names):
//   TAB_NOTICE_I      sent query on PostgreSQL (one sending site over a date range)
//   TAB_NOTICE_I2     sent query on SQLite
//   TAB_NOTICE_I1     unread, must-read and received queries on PostgreSQL: the key of
//                     tab_notice_recipient (one site's rows of a date range); on SQLite that
//                     table's primary key answers them
//   TAB_NOTICE_SEE_P  every look-up of seen records by GUID
//   TAB_SITE_I        the unseen sites, by site name

// Range ends travel as text to the second; SQLite stores date-times so, PostgreSQL casts them.
constexpr const char *kTimestampFormat = "yyyy-MM-dd HH:mm:ss";

QString Sql(const char *text) { return QString::fromUtf8(text); }

// The columns every list starts with.
QString HeadColumns()
{
    return Sql("t.PERSON AS \"发送人\", t.SEND_SITE AS \"发布站点\"");
}

QString BodyColumns()
{
    return Sql("t.CONTENT AS \"CONTENT\", t.CONTENT1 AS \"CONTENT1\", t.CONTENT2 AS \"CONTENT2\", "
               "t.GUID AS \"GUID\"");
}

QString FileColumns()
{
    // An empty path is no attachment either: other clients may write '' where we write null.
    return Sql("t.FILE_PATH AS \"FILE_PATH\", "
               "CASE WHEN t.FILE_PATH IS NULL OR t.FILE_PATH = '' THEN 0 ELSE 1 END AS bl_file");
}

// REC_SITE holds the site enclosed in semicolons: a plain substring test with the enclosed
// name bound (no pattern characters, so none need escaping). Where the statement reads one
// site's rows of a date range (recipientTime, a condition on r.NOTICE_DATETIME), the site's
// recipient rows of that range (tab_notice_recipient, kept by triggers, see
// store/schema/Schema.cpp) are read instead, by key: what the site received before the range
// is never read.
//   PostgreSQL: a notice row names the site exactly when it has the site's recipient row.
//   SQLite: the recipient rows may hold more (the ends of a list, rows left behind): the
//     substring test keeps exactly the rows it means.
// The empty name is never a recipient row: it keeps the plain test alone, as does a statement
// that reads rows of another kind (the sent query, one sending site's rows).
QString ContainsSite(Dialect dialect, const QString &site, platform::Params &params, const QString &recipientTime = {})
{
    const QString list = SiteListOf({site});
    const QString test = SqlDialect(dialect).contains(QStringLiteral("t.REC_SITE"), QStringLiteral(":rec_site"));
    if (site.isEmpty() || recipientTime.isEmpty()) {
        params.append({QStringLiteral("rec_site"), list});
        return test;
    }
    params.append({QStringLiteral("rec_site_name"), site});
    const QString rows = QStringLiteral("FROM tab_notice_recipient r WHERE r.SITE_ID = "
                                        "(SELECT n.ID FROM tab_notice_recipient_name n WHERE n.SITE_NAME = :rec_site_name) "
                                        "AND r.NOTICE_DATETIME ") + recipientTime;
    if (dialect == Dialect::Postgres)
        return QStringLiteral("t.GUID IN (SELECT r.GUID ") + rows + QStringLiteral(")");
    params.append({QStringLiteral("rec_site"), list});
    return QStringLiteral("t.rowid IN (SELECT r.NOTICE_ROWID ") + rows + QStringLiteral(") AND ") + test;
}

// Not earlier than the database's current date-time minus three days.
QString UnreadWindowStart(Dialect dialect)
{
    return QStringLiteral(">= ") + SqlDialect(dialect).daysAgo(3);
}

// The notices' time as the left side of a range condition. Where one site's recipient rows find
// the rows, SQLite's planner must not read the range of the whole table through TAB_NOTICE_I
// instead: "+" keeps a term from an index there. The value compares the same (the column's
// affinity would only convert a bound value that looks like a number, and a date-time does not).
QString NoticeTime(Dialect dialect, const QString &site)
{
    return dialect == Dialect::Sqlite && !site.isEmpty() ? QStringLiteral("+t.NOTICE_DATETIME ")
                                                         : QStringLiteral("t.NOTICE_DATETIME ");
}

QString TimestampParam(Dialect dialect, const QString &param)
{
    return SqlDialect(dialect).dateTimeParam(param);
}

QVariant TimestampValue(const QDateTime &value, const char *which)
{
    if (!value.isValid())
        throw platform::Exception(QStringLiteral("详细：查询的%1时间无效！").arg(QString::fromUtf8(which)));
    return value.toString(QString::fromLatin1(kTimestampFormat));
}

QString NoticeTypeCondition(NoticeType type)
{
    switch (type) {
    case NoticeType::All: return {};
    case NoticeType::MustSee: return QStringLiteral("t.BL_MUST_SEE = 1");
    case NoticeType::NotMustSee: return QStringLiteral("t.BL_MUST_SEE = 0");
    case NoticeType::MustReply: return QStringLiteral("t.BL_MUST_REPLY = 1");
    case NoticeType::NotMustReply: return QStringLiteral("t.BL_MUST_REPLY = 0");
    case NoticeType::AllowReply: return QStringLiteral("t.ALLOW_RESTORE = 1");
    case NoticeType::NotAllowReply: return QStringLiteral("t.ALLOW_RESTORE = 0");
    }
    return {};
}

// Leaves out titles whose first three characters are the problem-parcel prefix; a title
// without text does not begin with it.
QString ProblemParcelExclusion(Dialect dialect)
{
    return QStringLiteral("COALESCE(") + SqlDialect(dialect).substring(QStringLiteral("t.TITLE"), 1, 3)
        + QStringLiteral(", '') <> :problem_prefix");
}

QString AddressedTo(const QString &param)
{
    return QStringLiteral("(t.SPECIFY_PERSON = 'ALL' OR t.SPECIFY_PERSON = :") + param + QStringLiteral(")");
}

QString NoSeenRecord()
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM tab_notice_see s WHERE s.GUID = t.GUID "
                          "AND s.SITE_NAME = :seen_site AND s.EMPLOYEE_NAME = :seen_person)");
}

QVariant FlagValue(bool value) { return value ? 1 : 0; }

// The conditions of the unread list on tab_notice t, after WHERE: the list, the must-read
// variant (no specifyPerson), the arrivals and the count all read them from here.
QString UnreadConditions(Dialect dialect, const QString &site, const QString &person, const QString *specifyPerson,
                         platform::Params &params)
{
    QString sql = NoticeTime(dialect, site) + UnreadWindowStart(dialect) + QStringLiteral(" AND ")
        + ContainsSite(dialect, site, params, UnreadWindowStart(dialect));
    if (specifyPerson) {
        sql += QStringLiteral(" AND ") + AddressedTo(QStringLiteral("specify_person"));
        params.append({QStringLiteral("specify_person"), *specifyPerson});
    } else {
        sql += QStringLiteral(" AND t.BL_MUST_SEE = 1");
    }
    sql += QStringLiteral(" AND ") + NoSeenRecord();
    params.append({QStringLiteral("seen_site"), site});
    params.append({QStringLiteral("seen_person"), person});
    return sql;
}

NoticeStatement UnreadStatement(Dialect dialect, const QString &site, const QString &person,
                                const QString *specifyPerson)
{
    NoticeStatement st;
    st.sql = QStringLiteral("SELECT ") + HeadColumns()
        + Sql(", t.NOTICE_DATETIME AS \"发布时间\", t.TITLE AS \"标题\", ") + BodyColumns()
        + Sql(", t.ALLOW_RESTORE AS \"允许回复\", t.bl_must_see AS \"必看\", t.bl_must_reply AS \"必回\", "
              "0 AS employee_see, ")
        + FileColumns()
        + QStringLiteral(" FROM tab_notice t WHERE ") + UnreadConditions(dialect, site, person, specifyPerson, st.params)
        + QStringLiteral(" ORDER BY t.SEND_SITE, t.NOTICE_DATETIME");
    return st;
}

void AppendIf(QString &sql, const QString &condition)
{
    if (!condition.isEmpty())
        sql += QStringLiteral(" AND ") + condition;
}

} // namespace

QStringList NoticeTypeItems()
{
    return {QStringLiteral("全部"), QStringLiteral("必须查看"), QStringLiteral("非必须查看"),
            QStringLiteral("必须回复"), QStringLiteral("非必须回复"), QStringLiteral("允许回复"),
            QStringLiteral("不允许回复")};
}

NoticeType NoticeTypeAt(int index)
{
    if (index < 0 || index > int(NoticeType::NotAllowReply))
        return NoticeType::All;
    return NoticeType(index);
}

QStringList SeenStateItems()
{
    return {QStringLiteral("全部"), QStringLiteral("已查看"), QStringLiteral("未查看")};
}

SeenState SeenStateAt(int index)
{
    if (index < 0 || index > int(SeenState::Unseen))
        return SeenState::All;
    return SeenState(index);
}

QString SiteListOf(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    // A name with the separator in it would read as other sites (A;B as A and B).
    for (const QString &name : names)
        if (name.contains(u';'))
            throw platform::Exception(QStringLiteral("详细：站点\"") + name
                                      + QStringLiteral("\"的名称含有分号，不能放进站点列表：请先在站点资料中去掉名称里的分号！"));
    return QStringLiteral(";") + names.join(u';') + QStringLiteral(";");
}

QStringList SiteListNames(const QString &siteList)
{
    // The pieces between semicolons; text before the first one or after the last one is no name.
    QStringList parts = siteList.split(u';');
    if (parts.size() < 3)
        return {};
    parts.removeFirst();
    parts.removeLast();
    parts.removeAll(QString());
    return parts;
}

NoticeStatement UnreadNoticesStatement(Dialect dialect, const QString &site, const QString &person,
                                       const QString &specifyPerson)
{
    return UnreadStatement(dialect, site, person, &specifyPerson);
}

NoticeStatement MustReadNoticesStatement(Dialect dialect, const QString &site, const QString &person)
{
    return UnreadStatement(dialect, site, person, nullptr);
}

NoticeStatement UnreadArrivalsStatement(Dialect dialect, const QString &site, const QString &person,
                                        const QString &specifyPerson, const QDateTime &since)
{
    NoticeStatement st;
    st.sql = QStringLiteral("SELECT t.GUID, t.PERSON, t.SEND_SITE, t.TITLE, t.BL_MUST_SEE, t.NOTICE_DATETIME "
                            "FROM tab_notice t WHERE ")
        + UnreadConditions(dialect, site, person, &specifyPerson, st.params)
        + QStringLiteral(" AND t.NOTICE_DATETIME >= ") + TimestampParam(dialect, QStringLiteral("since"))
        + QStringLiteral(" ORDER BY t.NOTICE_DATETIME");
    st.params.append({QStringLiteral("since"), TimestampValue(since, "开始")});
    return st;
}

NoticeStatement UnreadCountStatement(Dialect dialect, const QString &site, const QString &person,
                                     const QString &specifyPerson)
{
    NoticeStatement st;
    st.sql = QStringLiteral("SELECT COUNT(*) FROM tab_notice t WHERE ")
        + UnreadConditions(dialect, site, person, &specifyPerson, st.params);
    return st;
}

NoticeStatement ReceivedNoticesStatement(Dialect dialect, const ReceivedFilter &f)
{
    NoticeStatement st;
    QString inner = QStringLiteral("SELECT ") + HeadColumns()
        + Sql(", t.NOTICE_DATETIME AS \"发布时间\", t.TITLE AS \"标题\", ") + BodyColumns()
        + Sql(", t.ALLOW_RESTORE AS \"允许回复\", "
              "CASE WHEN s.GUID IS NULL THEN 0 ELSE 1 END AS employee_see, "
              "t.BL_MUST_SEE AS \"必看\", t.BL_MUST_REPLY AS \"必回\", ")
        + FileColumns()
        + QStringLiteral(" FROM tab_notice t LEFT JOIN tab_notice_see s ON s.GUID = t.GUID "
                         "AND s.SITE_NAME = :seen_site AND s.EMPLOYEE_NAME = :seen_person")
        + QStringLiteral(" WHERE ") + NoticeTime(dialect, f.site);
    const QString range = QStringLiteral("BETWEEN ") + TimestampParam(dialect, QStringLiteral("range_start"))
        + QStringLiteral(" AND ") + TimestampParam(dialect, QStringLiteral("range_end"));
    inner += range;
    st.params = {{QStringLiteral("seen_site"), f.site},
                 {QStringLiteral("seen_person"), f.person},
                 {QStringLiteral("range_start"), TimestampValue(f.start, "开始")},
                 {QStringLiteral("range_end"), TimestampValue(f.end, "结束")}};
    inner += QStringLiteral(" AND ") + ContainsSite(dialect, f.site, st.params, range);
    if (!f.sendSite.isEmpty()) {
        inner += QStringLiteral(" AND t.SEND_SITE = :send_site");
        st.params.append({QStringLiteral("send_site"), f.sendSite});
    }
    if (!f.title.isEmpty()) {
        inner += QStringLiteral(" AND t.TITLE = :title");
        st.params.append({QStringLiteral("title"), f.title});
    }
    AppendIf(inner, NoticeTypeCondition(f.type));
    inner += QStringLiteral(" AND ") + AddressedTo(QStringLiteral("specify_person"));
    st.params.append({QStringLiteral("specify_person"), f.specifyPerson});
    if (!f.includeProblemParcels) {
        AppendIf(inner, ProblemParcelExclusion(dialect));
        st.params.append({QStringLiteral("problem_prefix"), QString::fromUtf8(kProblemParcelPrefix)});
    }

    st.sql = QStringLiteral("SELECT q.* FROM (") + inner + QStringLiteral(") q");
    if (f.seen == SeenState::Seen)
        st.sql += QStringLiteral(" WHERE q.employee_see = 1");
    else if (f.seen == SeenState::Unseen)
        st.sql += QStringLiteral(" WHERE q.employee_see = 0");
    st.sql += Sql(" ORDER BY q.\"发布时间\" DESC");
    return st;
}

NoticeStatement SentNoticesStatement(Dialect dialect, const SentFilter &f)
{
    NoticeStatement st;
    st.sql = QStringLiteral("SELECT ") + HeadColumns()
        + Sql(", t.ALLOW_RESTORE AS \"允许回复\", t.NOTICE_DATETIME AS \"发布时间\", t.TITLE AS \"标题\", ")
        + BodyColumns()
        + Sql(", t.REC_SITE AS \"接收站点\", t.BL_MUST_SEE AS \"必看\", t.BL_MUST_REPLY AS \"必回\", ")
        + FileColumns()
        + QStringLiteral(" FROM tab_notice t WHERE t.NOTICE_DATETIME BETWEEN ")
        + TimestampParam(dialect, QStringLiteral("range_start"))
        + QStringLiteral(" AND ") + TimestampParam(dialect, QStringLiteral("range_end"))
        // PostgreSQL plans the site's value from the column's statistics, and a site that has
        // sent many notices over the years looks as if its window of days held them all (the
        // plan then costs enough to be compiled, which takes longer than running it). As a
        // value of its own the site is planned like any other: TAB_NOTICE_I reads its window.
        + (dialect == Dialect::Postgres ? QStringLiteral(" AND t.SEND_SITE = (SELECT CAST(:send_site AS text))")
                                        : QStringLiteral(" AND t.SEND_SITE = :send_site"));
    st.params = {{QStringLiteral("range_start"), TimestampValue(f.start, "开始")},
                 {QStringLiteral("range_end"), TimestampValue(f.end, "结束")},
                 {QStringLiteral("send_site"), f.site}};
    if (!f.recSite.isEmpty()) {
        st.sql += QStringLiteral(" AND ") + ContainsSite(dialect, f.recSite, st.params);
    }
    AppendIf(st.sql, NoticeTypeCondition(f.type));
    if (!f.title.isEmpty()) {
        st.sql += QStringLiteral(" AND t.TITLE = :title");
        st.params.append({QStringLiteral("title"), f.title});
    }
    if (!f.includeProblemParcels) {
        AppendIf(st.sql, ProblemParcelExclusion(dialect));
        st.params.append({QStringLiteral("problem_prefix"), QString::fromUtf8(kProblemParcelPrefix)});
    }
    st.sql += QStringLiteral(" ORDER BY t.NOTICE_DATETIME DESC");
    return st;
}

NoticeStatement NoticeInsertStatement(const NoticeRecord &n)
{
    const bool withFile = !n.filePath.isEmpty();
    NoticeStatement st;
    st.sql = QStringLiteral("INSERT INTO tab_notice (SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, ALLOW_RESTORE, "
                            "CONTENT1, CONTENT2, BL_MUST_SEE, BL_MUST_REPLY, SPECIFY_PERSON")
        + (withFile ? QStringLiteral(", FILE_PATH") : QString())
        + QStringLiteral(") VALUES (:send_site, :person, :title, :rec_site, :content, :allow_restore, "
                         ":content1, :content2, :bl_must_see, :bl_must_reply, :specify_person")
        + (withFile ? QStringLiteral(", :file_path") : QString()) + QStringLiteral(")");
    st.params = {{QStringLiteral("send_site"), n.sendSite},
                 {QStringLiteral("person"), n.person},
                 {QStringLiteral("title"), n.title},
                 {QStringLiteral("rec_site"), n.recSite},
                 {QStringLiteral("content"), n.content},
                 {QStringLiteral("allow_restore"), FlagValue(n.allowRestore)},
                 {QStringLiteral("content1"), n.content1},
                 {QStringLiteral("content2"), n.content2},
                 {QStringLiteral("bl_must_see"), FlagValue(n.mustSee)},
                 {QStringLiteral("bl_must_reply"), FlagValue(n.mustReply)},
                 {QStringLiteral("specify_person"), n.specifyPerson}};
    if (withFile)
        st.params.append({QStringLiteral("file_path"), n.filePath});
    return st;
}

// Several chunk rows of one send in one insert: the notice's values bound once, each row's
// recipient list as rec_site__<row>.
NoticeStatement NoticeChunksInsertStatement(const NoticeRecord &n, const QStringList &chunks)
{
    const NoticeStatement one = NoticeInsertStatement(n);
    const qsizetype values = one.sql.indexOf(QStringLiteral(" VALUES "));
    const QString tuple = one.sql.mid(values + 8);
    NoticeStatement st;
    st.sql = one.sql.left(values + 8);
    for (const auto &param : one.params)
        if (param.first != u"rec_site")
            st.params.append(param);
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString name = QStringLiteral("rec_site__%1").arg(i);
        if (i)
            st.sql += QStringLiteral(", ");
        st.sql += QString(tuple).replace(QStringLiteral(":rec_site,"), QLatin1Char(':') + name + QLatin1Char(','));
        st.params.append({name, chunks.at(i)});
    }
    return st;
}

NoticeStatement ReplyInsertStatement(const ReplyRecord &r)
{
    NoticeRecord n;
    n.sendSite = r.site;
    n.person = r.person;
    n.title = r.title;
    n.recSite = SiteListOf({r.answeredSendSite});
    n.content = r.content;
    n.content1 = r.content1;
    n.content2 = r.content2;
    n.allowRestore = true;
    n.mustSee = false;
    n.mustReply = false;
    n.specifyPerson = r.answeredPerson;
    return NoticeInsertStatement(n);
}

NoticeStatement SeenInsertStatement(const QString &guid, const QString &site, const QString &person)
{
    return {QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
                           "VALUES (:guid, :site_name, :employee_name)"),
            {{QStringLiteral("guid"), guid},
             {QStringLiteral("site_name"), site},
             {QStringLiteral("employee_name"), person}}};
}

NoticeStatement SeenListStatement(const QString &guid)
{
    return {QStringLiteral("SELECT site_name, employee_name, see_date FROM tab_notice_see "
                           "WHERE GUID = :guid ORDER BY site_name"),
            {{QStringLiteral("guid"), guid}}};
}

NoticeStatement UnseenSitesStatement(const QString &guid, const QStringList &siteNames)
{
    NoticeStatement st;
    st.sql = QStringLiteral("SELECT s.site_code, s.site_name FROM tab_site s WHERE ");
    if (siteNames.isEmpty()) {
        st.sql += QStringLiteral("1 = 0");
        return st;
    }
    st.sql += QStringLiteral("s.site_name IN (");
    for (int i = 0; i < siteNames.size(); ++i) {
        const QString name = QStringLiteral("site_%1").arg(i);
        st.sql += (i ? QStringLiteral(", :") : QStringLiteral(":")) + name;
        st.params.append({name, siteNames.at(i)});
    }
    // The notice's seen sites once, looked up by hash (SITE_NAME is never null): a correlated
    // NOT EXISTS is planned as a loop over every listed site when the database's row rules on
    // tab_notice_see make the seen records look few.
    st.sql += QStringLiteral(") AND s.site_name NOT IN (SELECT e.SITE_NAME FROM tab_notice_see e WHERE e.GUID = :guid)");
    st.params.append({QStringLiteral("guid"), guid});
    return st;
}

NoticeStatement UnseenSitesStatement(Dialect dialect, const QString &guid, const QStringList &siteNames)
{
    if (dialect != Dialect::Postgres || siteNames.isEmpty())
        return UnseenSitesStatement(guid, siteNames);
    // PostgreSQL costs the IN list's look-ups in TAB_SITE_I as reads from disk and, for a chunk
    // row's few hundred names, would rather scan the whole site table: each distinct name is
    // looked up by itself instead (OFFSET 0 keeps the look-up from becoming a join the planner
    // may hash).
    NoticeStatement st;
    st.sql = QStringLiteral("SELECT s.site_code, s.site_name FROM (SELECT DISTINCT l.name FROM (VALUES ");
    for (int i = 0; i < siteNames.size(); ++i) {
        const QString name = QStringLiteral("site_%1").arg(i);
        st.sql += i ? QStringLiteral(", (:%1)").arg(name) : QStringLiteral("(CAST(:%1 AS text))").arg(name);
        st.params.append({name, siteNames.at(i)});
    }
    st.sql += QStringLiteral(") AS l(name)) AS l CROSS JOIN LATERAL (SELECT t.site_code, t.site_name FROM tab_site t "
                             "WHERE t.site_name = l.name OFFSET 0) AS s "
                             "WHERE s.site_name NOT IN (SELECT e.SITE_NAME FROM tab_notice_see e WHERE e.GUID = :guid)");
    st.params.append({QStringLiteral("guid"), guid});
    return st;
}

NoticeStatement NoticeDeleteStatement(Dialect dialect, const QString &guid)
{
    if (dialect == Dialect::Postgres)
        return {QStringLiteral("SELECT notice_delete(:guid)"), {{QStringLiteral("guid"), guid}}};
    return {QStringLiteral("DELETE FROM tab_notice WHERE GUID = :guid"), {{QStringLiteral("guid"), guid}}};
}

namespace {

// What a parameter holds in the user's words: the column of the same name, else a few
// parameters of the queries.
// The column a parameter stands for: rec_site__3, one row's value of a multi-row insert, is rec_site.
QString ColumnOfParam(const QString &param)
{
    const qsizetype row = param.indexOf(QStringLiteral("__"));
    return row < 0 ? param : param.left(row);
}

QString MeaningOf(const QString &name)
{
    const QString param = ColumnOfParam(name);
    if (param == u"rec_site_name" || param == u"seen_site")
        return QStringLiteral("站点");
    if (param == u"seen_person")
        return QStringLiteral("员工姓名");
    for (const ColumnLimit &limit : ColumnLimits())
        if (param.compare(QLatin1String(limit.column), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(limit.meaning);
    return QStringLiteral("输入的内容");
}

// Text with a NUL character cannot be stored by PostgreSQL (its driver would answer with a
// syntax error quoting every value) and is cut short by SQLite's length(): refused on both.
void CheckNoNul(const NoticeStatement &statement)
{
    for (const auto &[name, value] : statement.params)
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0)))
            throw platform::Exception(QStringLiteral("详细：") + MeaningOf(name)
                                      + QStringLiteral("含有空字符（NUL），数据库不能保存：请删去这个字符后再试！"));
}

qsizetype CharacterCount(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    return n;
}

// The column limit a refused statement broke: the constraint SQLite names, or (PostgreSQL
// says only "value too long for type character varying(n)") the first bound value of an
// insert that is longer than its column allows.
const ColumnLimit *BrokenLimit(const NoticeStatement &statement, const QString &refusal)
{
    if (const ColumnLimit *limit = ColumnLimitOfRefusal(refusal))
        return limit;
    static const QRegularExpression insertInto(QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\\w+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = insertInto.match(statement.sql);
    if (!m.hasMatch())
        return nullptr;
    for (const auto &[name, value] : statement.params) {
        const ColumnLimit *limit = ColumnLimitOf(m.capturedView(1), ColumnOfParam(name));
        if (limit && value.typeId() == QMetaType::QString && CharacterCount(value.toString()) > limit->maxChars)
            return limit;
    }
    return nullptr;
}

void Prepare(ClientDataSet &ds, const NoticeStatement &statement)
{
    CheckNoNul(statement);
    ds.close();
    ds.setCommandText(statement.sql);
    ds.setParams(statement.params);
}

Dialect DialectOf(const ClientDataSet &ds)
{
    const platform::Connection *connection = ds.remoteServer();
    if (!connection)
        throw platform::Exception(QStringLiteral("详细：数据集没有连接到数据库！"));
    return connection->dialect();
}

} // namespace

void OpenStatement(ClientDataSet &ds, const NoticeStatement &statement)
{
    Prepare(ds, statement);
    ds.open();
}

void ExecuteStatement(ClientDataSet &ds, const NoticeStatement &statement)
{
    Prepare(ds, statement);
    try {
        ds.execute();
    } catch (const platform::DatabaseError &e) {
        if (const ColumnLimit *limit = BrokenLimit(statement, e.message()))
            throw platform::DatabaseError(TooLongMessage(*limit));
        throw;
    }
}

void OpenUnreadNotices(ClientDataSet &ds, const QString &site, const QString &person, const QString &specifyPerson)
{
    OpenStatement(ds, UnreadNoticesStatement(DialectOf(ds), site, person, specifyPerson));
}

void OpenUnreadNotices(ClientDataSet &ds, const QString &site, const QString &person)
{
    OpenUnreadNotices(ds, site, person, person);
}

void OpenMustReadNotices(ClientDataSet &ds, const QString &site, const QString &person)
{
    OpenStatement(ds, MustReadNoticesStatement(DialectOf(ds), site, person));
}

void OpenReceivedNotices(ClientDataSet &ds, const ReceivedFilter &filter)
{
    OpenStatement(ds, ReceivedNoticesStatement(DialectOf(ds), filter));
}

void OpenSentNotices(ClientDataSet &ds, const SentFilter &filter)
{
    OpenStatement(ds, SentNoticesStatement(DialectOf(ds), filter));
}

void InsertNotice(ClientDataSet &ds, const NoticeRecord &notice)
{
    ExecuteStatement(ds, NoticeInsertStatement(notice));
}

void InsertNoticeChunks(ClientDataSet &ds, const NoticeRecord &notice, const QStringList &recSiteChunks)
{
    platform::Connection *connection = ds.remoteServer();
    if (!connection)
        throw platform::Exception(QStringLiteral("详细：数据集没有连接到数据库！"));
    if (recSiteChunks.isEmpty())   // a send that stores nothing must not look like a success
        throw platform::Exception(QStringLiteral("详细：您没有选择接收消息的站点！"));
    // A few statements for the whole send rather than a round trip per chunk row.
    constexpr qsizetype kRowsPerInsert = 100;
    connection->runInTransaction([&] {
        for (qsizetype from = 0; from < recSiteChunks.size(); from += kRowsPerInsert)
            ExecuteStatement(ds, NoticeChunksInsertStatement(notice, recSiteChunks.mid(from, kRowsPerInsert)));
    });
    ds.close();
}

void InsertReply(ClientDataSet &ds, const ReplyRecord &reply)
{
    ExecuteStatement(ds, ReplyInsertStatement(reply));
}

bool InsertSeen(ClientDataSet &ds, const QString &guid, const QString &site, const QString &person)
{
    try {
        ExecuteStatement(ds, SeenInsertStatement(guid, site, person));
        return true;
    } catch (const std::exception &) {
        // A record that exists, or any other refusal, is no concern of the user.
        return false;
    }
}

void OpenSeenBatch(ClientDataSet &ds)
{
    ds.close();
    ds.setCommandText(QString::fromLatin1(kSeenBatchQuery));
    ds.clearParams();
    ds.setUpdateTable(QStringLiteral("tab_notice_see"));
    ds.open();
}

void AppendSeen(ClientDataSet &ds, const QString &guid, const QString &site, const QString &person)
{
    ds.append();
    ds.fieldByName(QStringLiteral("guid")).setValue(guid);
    ds.fieldByName(QStringLiteral("site_name")).setValue(site);
    ds.fieldByName(QStringLiteral("employee_name")).setValue(person);
    ds.post();
}

namespace {

// An array literal of PostgreSQL's text[] for a bound parameter: every element quoted.
QString TextArrayLiteral(const QStringList &values, const QList<bool> &nulls)
{
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        if (nulls.at(i)) {
            out += QStringLiteral("NULL");
            continue;
        }
        out += u'"';
        for (QChar c : values.at(i)) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    out += u'}';
    return out;
}

// PostgreSQL: all appended rows in one statement that skips the rows a seen record already
// exists for. Answers the number of rows skipped, or -1 when the statement failed as a whole
// (a row the table refuses for another reason), so that the rows go one by one instead.
int InsertSeenRowsAtOnce(ClientDataSet &ds, platform::Connection &connection)
{
    const int rows = ds.recordCount();
    if (rows == 0)
        return 0;
    const char *const names[] = {"guid", "site_name", "employee_name"};
    QStringList values[3];
    QList<bool> nulls[3];
    for (int c = 0; c < 3; ++c) {
        const int column = ds.fieldIndex(QString::fromLatin1(names[c]));
        if (column < 0)
            return -1;
        for (int r = 0; r < rows; ++r) {
            const QVariant value = ds.value(r, column);
            values[c].append(value.toString());
            nulls[c].append(value.isNull());
        }
    }
    const QString insert = QStringLiteral(
        "INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
        "SELECT r.g, r.s, r.e FROM unnest(CAST(:guids AS text[]), CAST(:sites AS text[]), "
        "CAST(:persons AS text[])) AS r(g, s, e)");
    const platform::Params params{{QStringLiteral("guids"), TextArrayLiteral(values[0], nulls[0])},
                                  {QStringLiteral("sites"), TextArrayLiteral(values[1], nulls[1])},
                                  {QStringLiteral("persons"), TextArrayLiteral(values[2], nulls[2])}};
    // The rows come from a list that left out what this employee has seen, so an existing
    // record is rare (another window or client in between): a plain insert is tried first, as
    // it costs half of one that checks every row for a conflict. Inside a transaction a refusal
    // would abort the transaction, so there the checking insert goes at once.
    if (!connection.inTransaction()) {
        try {
            const qint64 inserted = connection.execute(insert, params);
            return inserted < 0 ? 0 : rows - int(inserted);
        } catch (const std::exception &) {
            // one of the rows exists already, or the table refused one: checked below
        }
    }
    try {
        const qint64 inserted = connection.execute(insert + QStringLiteral(" ON CONFLICT DO NOTHING"), params);
        if (inserted < 0)
            return -1;
        return rows - int(inserted);
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

int ApplySeenBatch(ClientDataSet &ds)
{
    int failed = -1;
    try {
        // On SQLite every commit is a file sync: the batch goes in one transaction there (a
        // refused row is skipped inside it). On the server the batch is one statement; only
        // when that fails as a whole do the rows go one by one, each committed on its own.
        platform::Connection *connection = ds.remoteServer();
        if (connection && connection->dialect() == Dialect::Sqlite) {
            connection->runInTransaction([&] { failed = ds.applyUpdates(-1); });
        } else {
            if (connection && ds.isActive() && ds.changeCount() == ds.recordCount())
                failed = InsertSeenRowsAtOnce(ds, *connection);
            if (failed < 0)
                failed = ds.applyUpdates(-1);
        }
    } catch (const std::exception &) {
        // Refusals are ignored, whatever they are.
    }
    ds.close();
    return failed;
}

int ApplySeenBatch(ClientDataSet &ds, const QStringList &guids, const QString &site, const QString &person)
{
    try {
        OpenSeenBatch(ds);
        for (const QString &guid : guids)
            AppendSeen(ds, guid, site, person);
    } catch (const std::exception &) {
        ds.close();
        return -1;
    }
    return ApplySeenBatch(ds);
}

void OpenSeenList(ClientDataSet &ds, const QString &guid)
{
    OpenStatement(ds, SeenListStatement(guid));
}

void OpenUnseenSites(ClientDataSet &ds, const QString &guid, const QStringList &siteNames)
{
    OpenStatement(ds, UnseenSitesStatement(DialectOf(ds), guid, siteNames));
}

void DeleteNotice(ClientDataSet &ds, const QString &guid)
{
    try {
        ExecuteStatement(ds, NoticeDeleteStatement(DialectOf(ds), guid));
    } catch (const platform::DatabaseError &e) {
        // The server's text is "ERROR:  <message>" with the function's context on further lines.
        static const QRegularExpression refusal(QStringLiteral("(?:^|\\n|:\\s+)(详细：[^\\n]*)"));
        const QRegularExpressionMatch m = refusal.match(e.message());
        if (DialectOf(ds) == Dialect::Postgres && m.hasMatch())
            throw NoticeRefused(m.captured(1).trimmed());
        throw;
    }
}
