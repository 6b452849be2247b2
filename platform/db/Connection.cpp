#include "platform/db/Connection.h"

#include "platform/db/SqlText.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <libpq-fe.h>
#include <algorithm>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace platform {

namespace {

QAtomicInteger<quint64> g_connectionCounter;

// Dead-peer detection on PostgreSQL: an idle connection is probed after 10 s, then every 5 s,
// and given up after 3 unanswered probes (25 s); data left unacknowledged for 30 s ends it too.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveCount = 3;
constexpr int kUserTimeoutMs = 30000;
constexpr int kConnectTimeoutSeconds = 10;
// Prepared statements kept per connection.
constexpr std::size_t kKeptStatements = 32;

// A statement the server refused, with its text; turned into the user's message before it
// leaves the connection.
struct ServerRefusal
{
    QString text;
};

// Whether the driver's handle is a PostgreSQL connection (the driver registers it under the
// struct's name); conn is then that connection, which may be null.
bool PgHandle(const QSqlDatabase &db, PGconn *&conn)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return false;
    conn = *static_cast<PGconn *const *>(handle.constData());
    return true;
}

// The server's version number (150004 for 15.4), 0 when unknown.
int ServerVersion(const QSqlDatabase &db)
{
    PGconn *conn = nullptr;
    return PgHandle(db, conn) && conn ? PQserverVersion(conn) : 0;
}

QString refusedText(const QString &server)
{
    return QStringLiteral("数据库未能执行这项操作：%1。请检查填写的内容后重试；仍然失败请联系系统管理员。").arg(server);
}

QString lostWriteText(const QString &server)
{
    return QStringLiteral("与数据库的连接已断开，这项操作可能已经保存，也可能没有保存：请先查询确认，再决定是否重做。（%1）")
        .arg(server);
}

QString lostTransactionText(const QString &server)
{
    return QStringLiteral("与数据库的连接在事务进行中断开，这个事务的操作都已撤销：请重做这项操作。（%1）").arg(server);
}

bool isNameStart(QChar c) { return c == u'_' || c.isLetter(); }
bool isNameChar(QChar c) { return c == u'_' || c.isLetterOrNumber(); }

// Values as the statements compare them: date-times as "yyyy-MM-dd hh:mm:ss" text on both
// databases (SQLite keeps them so; PostgreSQL reads the text as a local timestamp).
QVariant toDatabaseValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QVariant(DateTimeText(dt)) : QVariant();
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(d.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant();
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

struct BoundStatement
{
    QString sql;
    QVariantList values;
};

// Finds a parameter by name ignoring case; the first of equal names wins. Long lists (a
// placeholder per site of a recipient list) are looked up through a hash, not scanned per use.
class ParamIndex
{
public:
    explicit ParamIndex(const Params &params) : m_params(params)
    {
        if (params.size() <= 8)
            return;
        m_byName.reserve(params.size());
        for (qsizetype k = 0; k < params.size(); ++k) {
            const QString key = params.at(k).first.toCaseFolded();
            if (!m_byName.contains(key))   // the first of equal names wins
                m_byName.insert(key, k);
        }
    }
    qsizetype find(QStringView name) const
    {
        if (m_byName.isEmpty()) {
            for (qsizetype k = 0; k < m_params.size(); ++k)
                if (QStringView(m_params.at(k).first).compare(name, Qt::CaseInsensitive) == 0)
                    return k;
            return -1;
        }
        return m_byName.value(name.toString().toCaseFolded(), -1);
    }

private:
    const Params &m_params;
    QHash<QString, qsizetype> m_byName;
};

// Rewrites :name placeholders as positional ones, skipping literals, quoted identifiers,
// comments and PostgreSQL's :: casts. A name may appear more than once.
BoundStatement bindPlaceholders(const QString &sql, const Params &params)
{
    const ParamIndex index(params);
    BoundStatement out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out.sql += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (const SqlSpan span = SqlSpanAt(sql, i); span.kind != SqlSpan::None) {
            copyUntil(span.end);
        } else if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            copyUntil(i + 2);
        } else if (c == u':' && i + 1 < n && isNameStart(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            const QStringView name = QStringView(sql).mid(i + 1, j - i - 1);
            const qsizetype found = index.find(name);
            if (found < 0)
                throw Exception(QStringLiteral("语句的参数 :%1 没有给值，语句无法执行：请联系系统管理员。").arg(name));
            out.values.append(toDatabaseValue(params.at(found).second));
            out.sql += u'?';
            i = j;
        } else {
            ++i;
            out.sql += c;
        }
    }
    return out;
}

QString errorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

ColumnType typeFromDeclaration(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(u"DATE") || t.contains(u"TIME"))
        return ColumnType::DateTime;
    if (t.contains(u"INT"))
        return ColumnType::Integer;
    if (t.contains(u"CHAR") || t.contains(u"CLOB") || t.contains(u"TEXT"))
        return ColumnType::Text;
    if (t.contains(u"BLOB"))
        return ColumnType::Bytes;
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB") || t.contains(u"NUMERIC")
        || t.contains(u"DECIMAL"))
        return ColumnType::Float;
    if (t.contains(u"BOOL"))
        return ColumnType::Bool;
    return ColumnType::Unknown;
}

ColumnType typeFromMetaType(int id)
{
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::UChar:
        return ColumnType::Integer;
    case QMetaType::Double: case QMetaType::Float:
        return ColumnType::Float;
    case QMetaType::QString:
        return ColumnType::Text;
    case QMetaType::QDateTime:
        return ColumnType::DateTime;
    case QMetaType::Bool:
        return ColumnType::Bool;
    case QMetaType::QByteArray:
        return ColumnType::Bytes;
    default:
        return ColumnType::Unknown;
    }
}

std::vector<ColumnInfo> columnsOf(const QSqlQuery &query, Connection::Dialect dialect)
{
    const QSqlRecord record = query.record();
    std::vector<ColumnInfo> columns(size_t(record.count()));
    sqlite3_stmt *stmt = nullptr;
    if (dialect == Connection::Dialect::Sqlite && query.result()) {
        const QVariant handle = query.result()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    }
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        columns[size_t(i)].name = field.name();
        ColumnType type = ColumnType::Unknown;
        if (stmt) {
            // The declared type follows a column through aliases and derived tables, so a
            // renamed NOTICE_DATETIME is still a date-time and a date-like TITLE stays text.
            if (const char *declared = sqlite3_column_decltype(stmt, i))
                type = typeFromDeclaration(QString::fromUtf8(declared));
        }
        if (type == ColumnType::Unknown)
            type = typeFromMetaType(field.metaType().id());
        columns[size_t(i)].type = type;
    }
    return columns;
}

int digits(QStringView s, qsizetype from, qsizetype count)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

bool ParseDateTimeText(QStringView s, QDate &date, QTime &time)
{
    // yyyy-MM-dd[( |T)hh:mm[:ss[.z...]]]
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return false;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    if (y < 0 || mo < 0 || d < 0)
        return false;
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (s.size() > 10) {
        if ((s[10] != u' ' && s[10] != u'T') || s.size() < 16 || s[13] != u':')
            return false;
        h = digits(s, 11, 2);
        mi = digits(s, 14, 2);
        qsizetype pos = 16;
        if (s.size() > 16) {
            if (s[16] != u':' || s.size() < 19)
                return false;
            sec = digits(s, 17, 2);
            pos = 19;
            if (s.size() > 19) {
                if (s[19] != u'.' || s.size() == 20)
                    return false;
                int scale = 100;
                for (pos = 20; pos < s.size(); ++pos) {
                    const char16_t c = s[pos].unicode();
                    if (c < u'0' || c > u'9')
                        return false;
                    ms += (c - u'0') * scale;
                    scale /= 10;
                }
            }
        }
        if (h < 0 || mi < 0 || sec < 0)
            return false;
    }
    date = QDate(y, mo, d);
    time = QTime(h, mi, sec, ms);
    return date.isValid() && time.isValid();
}

QString DateTimeText(const QDateTime &value)
{
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    const QTime t = local.time();
    return local.toString(t.msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                   : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Connection::Connection(ConnectionSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_name(QStringLiteral("notice-connection-%1").arg(++g_connectionCounter))
{
}

Connection::~Connection()
{
    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

bool Connection::isReadStatement(const QString &sql)
{
    static const QStringList reads = {QStringLiteral("SELECT"), QStringLiteral("WITH"), QStringLiteral("VALUES"),
                                      QStringLiteral("TABLE")};
    static const QStringList writes = {
        QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("MERGE"),
        QStringLiteral("INTO"), QStringLiteral("TRUNCATE"), QStringLiteral("CREATE"), QStringLiteral("DROP"),
        QStringLiteral("ALTER"), QStringLiteral("CALL"), QStringLiteral("COPY")};
    const qsizetype n = sql.size();
    bool first = true;
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (const SqlSpan span = SqlSpanAt(sql, i); span.kind != SqlSpan::None) {
            if (span.kind == SqlSpan::Quoted)
                first = false;
            i = span.end;
        } else if (isNameStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql.at(j)))
                ++j;
            const QString word = sql.mid(i, j - i).toUpper();
            if (first && !reads.contains(word))
                return false;
            if (writes.contains(word))
                return false;
            first = false;
            i = j;
        } else {
            if (!c.isSpace() && c != u'(')
                first = false;
            ++i;
        }
    }
    return !first;
}

Connection::Dialect Connection::dialect() const
{
    return m_settings.driver.compare(u"QPSQL", Qt::CaseInsensitive) == 0 ? Dialect::Postgres
                                                                          : Dialect::Sqlite;
}

void Connection::open()
{
    if (isOpen())
        return;
    const QString driver = dialect() == Dialect::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (m_settings.driver.compare(u"QPSQL", Qt::CaseInsensitive) != 0
        && m_settings.driver.compare(u"QSQLITE", Qt::CaseInsensitive) != 0)
        throw DatabaseError(QStringLiteral("数据库驱动\"%1\"不受支持：请在数据库设置中选用 QSQLITE 或 QPSQL。")
                                .arg(m_settings.driver));
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(driver, m_name);
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("数据库驱动 %1 没有安装：请安装 Qt 的 %1 驱动（libqt6sql6-sqlite 或 libqt6sql6-psql）后重试。")
                                .arg(driver));
    db.setDatabaseName(m_settings.database);
    db.setHostName(m_settings.host);
    if (m_settings.port > 0)
        db.setPort(m_settings.port);
    db.setUserName(m_settings.user);
    db.setPassword(m_settings.password);
    QString options = m_settings.options;
    if (dialect() == Dialect::Postgres) {
        // Options given in the settings win over these defaults.
        QStringList keys;
        for (const QString &part : options.split(u';', Qt::SkipEmptyParts))
            keys.append(part.section(u'=', 0, 0).trimmed().toLower());
        const std::pair<const char *, int> defaults[] = {
            {"connect_timeout", kConnectTimeoutSeconds}, {"keepalives", 1},
            {"keepalives_idle", kKeepAliveIdleSeconds}, {"keepalives_interval", kKeepAliveIntervalSeconds},
            {"keepalives_count", kKeepAliveCount}, {"tcp_user_timeout", kUserTimeoutMs}};
        for (const auto &[key, value] : defaults) {
            if (keys.contains(QLatin1String(key)))
                continue;
            if (!options.isEmpty() && !options.endsWith(u';'))
                options += u';';
            options += QStringLiteral("%1=%2").arg(QLatin1String(key)).arg(value);
        }
    }
    db.setConnectOptions(options);
    if (!db.open()) {
        const QString message = errorText(db.lastError());
        throw DatabaseError(message.isEmpty()
                                ? QStringLiteral("无法打开数据库：请检查数据库设置后重试。")
                                : QStringLiteral("无法打开数据库：%1。请检查数据库设置、网络和数据库服务器后重试。").arg(message));
    }
    m_everOpened = true;
    m_transactionDepth = 0;
    ++m_openCount;
    rememberFile();
    applySessionSettings();
}

// The server's side of the session: its statement time-out and its own dead-peer detection,
// so that a client gone silently releases its locks.
// SQLite: a page cache of 64 MiB instead of 2 MiB. A site's notices lie scattered through a file
// of gigabytes; with the small cache every query reads the upper pages of tab_notice's tree and
// the site's rows from the file again, with this one a repeated query (the unread list, the
// received list) finds them in memory. The cache grows only as pages are read.
void Connection::applySessionSettings()
{
    if (dialect() == Dialect::Sqlite) {
        QSqlQuery q(database());
        ++m_statementCount;
        if (!q.exec(QStringLiteral("PRAGMA cache_size = -65536"))) {
            const QString message = errorText(q.lastError());
            close();
            throw DatabaseError(QStringLiteral("无法设置数据库会话：%1。请检查数据库文件后重试。").arg(message));
        }
        return;
    }
    // Kept statements are planned for each execution's values, as statements prepared afresh are
    // (the server's choice of a generic plan after five runs would ignore a site's share of the
    // rows); the setting exists from PostgreSQL 12 on, older servers keep nothing.
    const bool keep = ServerVersion(database()) >= 120000;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT set_config('statement_timeout', ?, false), set_config('tcp_keepalives_idle', ?, false), "
                             "set_config('tcp_keepalives_interval', ?, false), set_config('tcp_keepalives_count', ?, false), "
                             "set_config('tcp_user_timeout', ?, false)")
              + (keep ? QStringLiteral(", set_config('plan_cache_mode', 'force_custom_plan', false)") : QString()));
    q.addBindValue(QString::number(qint64(qMax(0, m_settings.statementTimeoutSeconds)) * 1000));
    q.addBindValue(QString::number(kKeepAliveIdleSeconds));
    q.addBindValue(QString::number(kKeepAliveIntervalSeconds));
    q.addBindValue(QString::number(kKeepAliveCount));
    q.addBindValue(QString::number(kUserTimeoutMs));
    ++m_statementCount;
    if (!q.exec()) {
        const QString message = errorText(q.lastError());
        close();
        throw DatabaseError(QStringLiteral("无法设置数据库会话：%1。请检查数据库服务器后重试。").arg(message));
    }
    m_keepStatements = keep;
}

void Connection::close()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    // Kept statements end with their session. Should reopens pile them up, the oldest go now.
    for (KeptQuery &kept : m_kept)
        m_closedKept.push_back(std::move(kept.query));
    m_kept.clear();
    if (m_closedKept.size() > 4 * kKeptStatements)
        m_closedKept.erase(m_closedKept.begin(), m_closedKept.end() - 4 * kKeptStatements);
    m_keepStatements = false;
    m_transactionDepth = 0;
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::rememberFile()
{
    m_fileDevice = m_fileInode = 0;
    if (dialect() != Dialect::Sqlite)
        return;
    const QString &path = m_settings.database;
    if (path.isEmpty() || path == u":memory:" || path.startsWith(u"file:"))
        return;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        m_fileDevice = quint64(st.st_dev);
        m_fileInode = quint64(st.st_ino);
    }
}

// An SQLite file that was deleted or replaced under an open connection would go on serving
// the old, unlinked file; treat it as a lost connection.
void Connection::checkFile()
{
    if (m_fileInode == 0 || !isOpen())
        return;
    struct stat st {};
    const bool present = ::stat(QFile::encodeName(m_settings.database).constData(), &st) == 0;
    if (present && quint64(st.st_dev) == m_fileDevice && quint64(st.st_ino) == m_fileInode)
        return;
    const QString reason = QStringLiteral("数据库文件已被删除或替换");
    const bool inTransaction = m_transactionDepth > 0;
    close();
    if (inTransaction)
        throw DatabaseError(lostTransactionText(reason));
    reopenAfterLoss(reason);
}

// Whether the server is known to have closed the connection, seen without sending anything:
// a terminated backend or a restarted server leaves the socket closed by the peer.
bool Connection::peerClosed() const
{
    if (dialect() != Dialect::Postgres || !isOpen())
        return false;
    PGconn *conn = nullptr;
    if (!PgHandle(database(), conn))
        return false;
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return true;
    pollfd p{PQsocket(conn), short(POLLIN | POLLRDHUP), 0};
    if (p.fd < 0)
        return true;
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Before a use: a connection found lost is reopened, as nothing of the use was sent yet;
// inside a transaction the work is gone with it, so the use fails.
void Connection::ensureOpen()
{
    checkFile();
    if (peerClosed()) {
        const QString reason = QStringLiteral("数据库服务器关闭了连接");
        const bool inTransaction = m_transactionDepth > 0;
        close();
        if (inTransaction)
            throw DatabaseError(lostTransactionText(reason));
        reopenAfterLoss(reason);
        return;
    }
    if (!isOpen()) {
        if (m_everOpened)
            reopenAfterLoss(QStringLiteral("连接已关闭"));
        else
            open();
    }
}

bool Connection::connectionLost()
{
    if (!isOpen())
        return true;
    if (dialect() == Dialect::Sqlite) {
        if (m_fileInode == 0)
            return false;
        struct stat st {};
        return ::stat(QFile::encodeName(m_settings.database).constData(), &st) != 0
               || quint64(st.st_ino) != m_fileInode;
    }
    if (peerClosed())
        return true;
    QSqlQuery probe(database());
    ++m_statementCount;
    if (probe.exec(QStringLiteral("SELECT 1")))
        return false;
    // A transaction that a refused statement aborted refuses the probe too, on a live connection.
    return probe.lastError().nativeErrorCode() != u"25P02";
}

void Connection::reopenAfterLoss(const QString &reason)
{
    close();
    if (dialect() == Dialect::Sqlite && m_fileInode != 0 && !QFileInfo::exists(m_settings.database))
        throw DatabaseError(QStringLiteral("与数据库的连接已断开（%1），无法重新打开：数据库文件\"%2\"不存在。"
                                           "请恢复该文件，或在数据库设置中改正它的路径。")
                                .arg(reason, m_settings.database));
    try {
        open();
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("与数据库的连接已断开（%1），重新连接失败：%2").arg(reason, e.message()));
    }
}

// After a use lost the connection: closes it, so that the next use reopens it, and fails.
void Connection::failAfterLoss(const QString &reason, bool sent)
{
    const bool inTransaction = m_transactionDepth > 0;
    close();
    if (inTransaction)
        throw DatabaseError(lostTransactionText(reason));
    if (sent)
        throw DatabaseError(lostWriteText(reason));
    throw DatabaseError(QStringLiteral("与数据库的连接已断开，重新连接后仍然失败：请检查网络和数据库服务器后重试。（%1）")
                            .arg(reason));
}

// Runs one use of the connection. When the server refuses it, the use fails with the server's
// message. When the connection was lost during it, a use that may be repeated (a read) is tried
// once more on a reopened connection; any other fails, as the server may have done it.
template<typename Use>
auto Connection::withReconnect(bool retry, Use &&use)
{
    ensureOpen();
    try {
        return use();
    } catch (const ServerRefusal &e) {
        if (!connectionLost())
            throw DatabaseError(refusedText(e.text));
        if (!retry || m_transactionDepth > 0)
            failAfterLoss(e.text, true);
        reopenAfterLoss(e.text);
    }
    try {
        return use();
    } catch (const ServerRefusal &e) {
        if (!connectionLost())
            throw DatabaseError(refusedText(e.text));
        failAfterLoss(e.text, false);
    }
}

namespace {

// A query as every statement of the connection runs: read forward only, PostgreSQL numbers
// as doubles where they have a fraction.
void SetUpQuery(QSqlQuery &q, Connection::Dialect dialect)
{
    q.setForwardOnly(true);
    if (dialect == Connection::Dialect::Postgres)
        q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
}

void BindAll(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < int(values.size()); ++i)
        q.bindValue(i, values.at(i));
}

// A kept query is finished after each use, whatever the use did, so that its next use starts clean.
struct FinishAfterUse
{
    std::shared_ptr<QSqlQuery> query;
    ~FinishAfterUse() { query->finish(); }
};

// Refusals after which a kept statement is prepared afresh and tried once more: the server no
// longer fits its plan to the tables (a column changed type), or no longer knows it.
bool PreparedAgainOn(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == u"0A000" || code == u"26000";
}

} // namespace

std::shared_ptr<QSqlQuery> Connection::keptQuery(const QString &sql, bool &reused)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->sql == sql) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            reused = true;
            return m_kept.front().query;
        }
    }
    auto query = std::make_shared<QSqlQuery>(database());
    SetUpQuery(*query, dialect());
    if (!query->prepare(sql))
        throw ServerRefusal{errorText(query->lastError())};
    m_kept.push_front(KeptQuery{sql, query});
    if (m_kept.size() > kKeptStatements)
        m_kept.pop_back();   // the least recently used one
    reused = false;
    return query;
}

void Connection::forgetKept(const QString &sql)
{
    m_kept.remove_if([&sql](const KeptQuery &kept) { return kept.sql == sql; });
}

// Runs the statement and hands the executed query to use, whose answer it returns.
template<typename Use>
auto Connection::run(const QString &sql, const Params &params, Use &&use)
{
    const BoundStatement bound = bindPlaceholders(sql, params);
    ++m_statementCount;
    const bool keep = m_keepStatements && !bound.values.isEmpty()
                      && std::none_of(m_kept.begin(), m_kept.end(), [&](const KeptQuery &kept) {
                             return kept.sql == bound.sql && kept.query.use_count() > 1;
                         });
    if (!keep) {
        QSqlQuery q(database());
        SetUpQuery(q, dialect());
        bool ok;
        if (bound.values.isEmpty()) {
            ok = q.exec(bound.sql);
        } else {
            if (!q.prepare(bound.sql))
                throw ServerRefusal{errorText(q.lastError())};
            BindAll(q, bound.values);
            ok = q.exec();
        }
        if (!ok)
            throw ServerRefusal{errorText(q.lastError())};
        return use(q);
    }
    bool reused = false;
    std::shared_ptr<QSqlQuery> q = keptQuery(bound.sql, reused);
    BindAll(*q, bound.values);
    bool ok = q->exec();
    if (!ok && reused && m_transactionDepth == 0 && PreparedAgainOn(q->lastError())) {
        forgetKept(bound.sql);
        q = keptQuery(bound.sql, reused);
        BindAll(*q, bound.values);
        ok = q->exec();
    }
    if (!ok) {
        const QSqlError error = q->lastError();
        if (PreparedAgainOn(error))
            forgetKept(bound.sql);
        throw ServerRefusal{errorText(error)};
    }
    FinishAfterUse finish{q};
    return use(*q);
}

void Connection::queryRows(const QString &sql, const Params &params, const ColumnsHandler &columns,
                           const RowHandler &row)
{
    withReconnect(isReadStatement(sql), [&] {
        return run(sql, params, [&](QSqlQuery &q) {
            if (!q.isSelect())
                throw DatabaseError(QStringLiteral("这条语句不返回记录，不能打开：请改为执行它。"));
            columns(columnsOf(q, dialect()));
            while (q.next())
                row(q);
            if (q.lastError().isValid())
                throw ServerRefusal{errorText(q.lastError())};
            return 0;
        });
    });
}

RowSet Connection::query(const QString &sql, const Params &params)
{
    RowSet rows;
    std::vector<ColumnType> types;
    queryRows(
        sql, params,
        [&](const std::vector<ColumnInfo> &columns) {
            rows = RowSet();
            types.clear();
            for (const ColumnInfo &c : columns) {
                rows.columns.append(c.name);
                types.push_back(c.type);
            }
        },
        [&](const QSqlQuery &q) {
            for (int i = 0; i < int(types.size()); ++i) {
                QVariant v = q.value(i);
                if (types[size_t(i)] == ColumnType::DateTime && v.typeId() == QMetaType::QString) {
                    QDate d;
                    QTime t;
                    if (ParseDateTimeText(v.toString(), d, t))
                        v = QDateTime(d, t);
                }
                rows.cells.push_back(std::move(v));
            }
        });
    return rows;
}

qint64 Connection::execute(const QString &sql, const Params &params)
{
    return withReconnect(false, [&] {
        return run(sql, params, [](QSqlQuery &q) { return qint64(q.numRowsAffected()); });
    });
}

namespace {

QString quotedIdentifier(const QString &name)
{
    // Plain names stay unquoted so that both databases treat them case-insensitively.
    bool plain = !name.isEmpty() && (name.at(0) == u'_' || (name.at(0).unicode() < 128 && name.at(0).isLetter()));
    for (QChar c : name)
        plain = plain && c.unicode() < 128 && (c == u'_' || c == u'$' || c.isLetterOrNumber());
    if (plain)
        return name;
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString qualifiedName(const QString &table)
{
    const QStringList parts = table.split(u'.');
    QStringList out;
    for (const QString &p : parts)
        out.append(quotedIdentifier(p.trimmed()));
    return out.join(u'.');
}

} // namespace

std::vector<ApplyError> Connection::insertRows(const QString &table, const QStringList &columns,
                                               const std::vector<QVariantList> &rows, int maxErrors)
{
    std::vector<ApplyError> errors;
    if (rows.empty())
        return errors;
    if (table.trimmed().isEmpty() || columns.isEmpty())
        throw Exception(QStringLiteral("没有给出表或列，无法插入记录：请联系系统管理员。"));
    QStringList names, marks;
    for (const QString &c : columns) {
        names.append(quotedIdentifier(c));
        marks.append(QStringLiteral("?"));
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(qualifiedName(table), names.join(u", "), marks.join(u", "));
    // Inside a transaction a refused row would abort the whole transaction on PostgreSQL, so
    // each row gets its own savepoint there; outside one every row commits on its own.
    const bool savepoints = m_transactionDepth > 0 && dialect() == Dialect::Postgres;
    QSqlQuery q(database());
    quint64 preparedFor = 0;
    auto prepare = [&] {
        q = QSqlQuery(database());
        if (!q.prepare(sql))
            throw ServerRefusal{errorText(q.lastError())};
        preparedFor = m_openCount;
        return 0;
    };
    withReconnect(true, prepare);
    bool reopened = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        const QVariantList &row = rows[r];
        if (row.size() != columns.size()) {
            errors.push_back({int(r), QStringLiteral("这一行有 %1 个值，而表有 %2 列：请联系系统管理员。")
                                          .arg(row.size()).arg(columns.size())});
        } else {
            ensureOpen();   // a connection found closed before the row is reopened: the row was not sent
            if (preparedFor != m_openCount)
                withReconnect(true, prepare);
            for (int c = 0; c < row.size(); ++c)
                q.bindValue(c, toDatabaseValue(row[c]));
            if (savepoints)
                QSqlQuery(database()).exec(QStringLiteral("SAVEPOINT notice_row"));
            ++m_statementCount;
            if (q.exec()) {
                if (savepoints)
                    QSqlQuery(database()).exec(QStringLiteral("RELEASE SAVEPOINT notice_row"));
            } else {
                const QString message = errorText(q.lastError());
                if (connectionLost()) {
                    if (m_transactionDepth > 0)
                        failAfterLoss(message, true);
                    // The row may or may not be stored and is not sent again; the rows after it
                    // were not sent yet and go on once the connection is back.
                    errors.push_back({int(r), lostWriteText(message)});
                    close();
                    if (reopened)
                        break;
                    reopened = true;
                    try {
                        reopenAfterLoss(message);
                    } catch (const DatabaseError &) {
                        break;
                    }
                } else {
                    if (savepoints)
                        QSqlQuery(database()).exec(QStringLiteral("ROLLBACK TO SAVEPOINT notice_row"));
                    errors.push_back({int(r), refusedText(message)});
                }
            }
        }
        if (maxErrors >= 0 && int(errors.size()) > maxErrors)
            break;
    }
    return errors;
}

void Connection::runInTransaction(const std::function<void()> &work)
{
    ensureOpen();
    QSqlDatabase db = database();
    const int depth = m_transactionDepth;
    const QString savepoint = QStringLiteral("notice_tx%1").arg(depth);
    if (depth == 0) {
        if (!db.transaction()) {
            // Nothing was done yet, so beginning again on a reopened connection is safe.
            const QString message = errorText(db.lastError());
            if (!connectionLost())
                throw DatabaseError(refusedText(message));
            reopenAfterLoss(message);
            db = database();
            if (!db.transaction())
                throw DatabaseError(refusedText(errorText(db.lastError())));
        }
    } else {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SAVEPOINT ") + savepoint))
            throw DatabaseError(refusedText(errorText(q.lastError())));
    }
    m_transactionDepth = depth + 1;
    const quint64 openCount = m_openCount;
    try {
        work();
    } catch (...) {
        if (m_transactionDepth == depth + 1 && m_openCount == openCount) {  // still the same connection
            m_transactionDepth = depth;
            if (depth == 0)
                database().rollback();
            else
                QSqlQuery(database()).exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint);
        }
        throw;
    }
    if (m_transactionDepth != depth + 1 || m_openCount != openCount)
        throw DatabaseError(lostTransactionText(QStringLiteral("连接已重新打开")));
    m_transactionDepth = depth;
    if (depth == 0) {
        if (!database().commit()) {
            const QString message = errorText(database().lastError());
            if (connectionLost())
                failAfterLoss(message, true);   // the commit may have reached the server
            database().rollback();
            throw DatabaseError(refusedText(message));
        }
    } else {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint))
            throw DatabaseError(refusedText(errorText(q.lastError())));
    }
}

QStringList Connection::keyColumns(const QString &table)
{
    QStringList keys;
    QString name = table.trimmed();
    if (name.isEmpty())
        return keys;
    if (dialect() == Dialect::Sqlite) {
        // Table names cannot be bound in a pragma statement; the table-valued pragma functions
        // take them as bound arguments instead.
        const RowSet info = query(QStringLiteral("SELECT name, pk FROM pragma_table_info(:t) WHERE pk > 0 ORDER BY pk"),
                                  {{QStringLiteral("t"), name}});
        for (int r = 0; r < info.rowCount(); ++r)
            keys.append(info.at(r, 0).toString());
        if (!keys.isEmpty())
            return keys;
        const RowSet indexes = query(QStringLiteral("SELECT name FROM pragma_index_list(:t) WHERE \"unique\" = 1 "
                                                    "ORDER BY seq"), {{QStringLiteral("t"), name}});
        if (indexes.rowCount() == 0)
            return keys;
        const RowSet columns = query(QStringLiteral("SELECT name FROM pragma_index_info(:i) ORDER BY seqno"),
                                     {{QStringLiteral("i"), indexes.at(indexes.rowCount() - 1, 0)}});
        for (int r = 0; r < columns.rowCount(); ++r)
            keys.append(columns.at(r, 0).toString());
        return keys;
    }
    const RowSet rows = query(QStringLiteral(
        "SELECT a.attname, i.indisprimary, i.indexrelid, array_position(i.indkey::int2[], a.attnum) AS pos "
        "FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
        "WHERE i.indrelid = to_regclass(:t) AND (i.indisprimary OR i.indisunique) "
        "ORDER BY i.indisprimary DESC, i.indexrelid, pos"), {{QStringLiteral("t"), name}});
    QVariant chosen;
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (!chosen.isValid())
            chosen = rows.at(r, 2);
        if (rows.at(r, 2) != chosen)
            break;
        keys.append(rows.at(r, 0).toString());
    }
    return keys;
}

QStringList Connection::tableColumns(const QString &table)
{
    const QString name = table.trimmed();
    if (name.isEmpty())
        return {};
    const RowSet rows = query(dialect() == Dialect::Sqlite
                                  ? QStringLiteral("SELECT name FROM pragma_table_info(:t) ORDER BY cid")
                                  : QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(:t) "
                                                   "AND attnum > 0 AND NOT attisdropped ORDER BY attnum"),
                              {{QStringLiteral("t"), name}});
    QStringList columns;
    for (int r = 0; r < rows.rowCount(); ++r)
        columns.append(rows.at(r, 0).toString());
    return columns;
}

} // namespace platform
