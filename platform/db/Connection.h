#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Export.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace platform {

// Named parameters of a statement, in the order they were set. Names are written
// without the leading colon; statements refer to them as :name.
using Params = QList<QPair<QString, QVariant>>;

struct NOTICE_PLATFORM_EXPORT ConnectionSettings
{
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString database;                           // file path (SQLite) or database name
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString options;                            // driver connect options
    // PostgreSQL: a statement running longer is cancelled by the server; 0: no limit.
    int statementTimeoutSeconds = 30;
};

// Rows returned by a statement: column names exactly as the statement names them
// (aliases included), cells in row-major order.
struct NOTICE_PLATFORM_EXPORT RowSet
{
    QStringList columns;
    std::vector<QVariant> cells;
    int rowCount() const { return columns.isEmpty() ? 0 : int(cells.size() / size_t(columns.size())); }
    const QVariant &at(int row, int column) const { return cells[size_t(row) * size_t(columns.size()) + size_t(column)]; }
};

// What a result column holds, as the table declares it or, for expressions, as the first
// row shows it.
enum class ColumnType { Unknown, Integer, Float, Text, DateTime, Bool, Bytes };

struct NOTICE_PLATFORM_EXPORT ColumnInfo
{
    QString name;
    ColumnType type = ColumnType::Unknown;
};

// Date-times as SQLite keeps them: "yyyy-MM-dd hh:mm:ss" (optionally ".zzz", 'T' accepted).
NOTICE_PLATFORM_EXPORT bool ParseDateTimeText(QStringView text, QDate &date, QTime &time);
NOTICE_PLATFORM_EXPORT QString DateTimeText(const QDateTime &value);

// One row that the database refused while applying a batch.
struct NOTICE_PLATFORM_EXPORT ApplyError
{
    int row = -1;       // index into the batch
    QString message;    // the server's message
};

// The host's connection to the database. Everything runs on the thread that owns it.
// A connection found lost before a use is reopened first. A read (a SELECT or WITH ... SELECT
// opened as a query) that loses the connection is tried once more on a reopened one; a write
// is never sent twice: it fails with a message that it may or may not have been stored, and
// the next use reopens the connection. On PostgreSQL, keep-alives and a user time-out notice
// a dead server within about 30 s.
// On PostgreSQL 12 and later a statement with parameters stays prepared for its next use, so
// that a repeated statement is one round trip to the server instead of three; every execution
// is still planned for its own values.
class NOTICE_PLATFORM_EXPORT Connection : public QObject
{
    Q_OBJECT
public:
    enum class Dialect { Sqlite, Postgres };

    explicit Connection(ConnectionSettings settings, QObject *parent = nullptr);
    ~Connection() override;

    const ConnectionSettings &settings() const { return m_settings; }
    Dialect dialect() const;

    void open();                 // throws DatabaseError with the driver's message
    void close();
    bool isOpen() const;

    // A statement that returns rows.
    RowSet query(const QString &sql, const Params &params = {});
    // A statement that returns none; answers the number of rows affected (-1 when unknown).
    qint64 execute(const QString &sql, const Params &params = {});
    // A statement that returns rows, read forward only: columns() once, then row() per row with
    // the query positioned on it. Date-time columns of SQLite arrive as text (ParseDateTimeText).
    using ColumnsHandler = std::function<void(const std::vector<ColumnInfo> &columns)>;
    using RowHandler = std::function<void(const QSqlQuery &row)>;
    void queryRows(const QString &sql, const Params &params, const ColumnsHandler &columns,
                   const RowHandler &row);
    // Inserts rows into a table, one statement per row; a refused row is reported and the
    // batch goes on until more than maxErrors rows failed (-1: no limit). When it stopped
    // early, the rows after the last reported one were not tried.
    std::vector<ApplyError> insertRows(const QString &table, const QStringList &columns,
                                       const std::vector<QVariantList> &rows, int maxErrors);
    // Runs work in one transaction: commits when it returns, rolls back and rethrows when it throws.
    void runInTransaction(const std::function<void()> &work);
    bool inTransaction() const { return m_transactionDepth > 0; }

    // Columns of the table's primary key, or else of its first unique index; empty when
    // it has neither (or no such table).
    QStringList keyColumns(const QString &table);
    // The table's column names in table order; empty when there is no such table.
    QStringList tableColumns(const QString &table);

    // The underlying Qt connection (tests and benchmarks).
    QSqlDatabase database() const;
    // Statements sent to the database so far, probes included.
    quint64 statementCount() const { return m_statementCount; }
    // PostgreSQL: whether the server has closed the connection, seen without sending anything.
    bool closedByServer() const { return peerClosed(); }

    // Whether the statement only reads: it begins with SELECT, WITH, VALUES or TABLE and names
    // no data-changing keyword outside literals and comments.
    static bool isReadStatement(const QString &sql);

private:
    template<typename Use> auto withReconnect(bool retry, Use &&use);
    template<typename Use> auto run(const QString &sql, const Params &params, Use &&use);
    std::shared_ptr<QSqlQuery> keptQuery(const QString &sql, bool &reused);
    void forgetKept(const QString &sql);
    void ensureOpen();
    void checkFile();
    bool connectionLost();
    bool peerClosed() const;
    void applySessionSettings();
    [[noreturn]] void failAfterLoss(const QString &reason, bool sent);
    void reopenAfterLoss(const QString &reason);
    void rememberFile();

    ConnectionSettings m_settings;
    QString m_name;
    int m_transactionDepth = 0;
    bool m_everOpened = false;
    quint64 m_openCount = 0;    // opens so far, to notice a reopen between two uses
    quint64 m_statementCount = 0;
    quint64 m_fileDevice = 0;   // SQLite: the opened file, to notice it vanishing or being replaced
    quint64 m_fileInode = 0;
    // Statements kept prepared, the most recently used first. One in use is shared with its use,
    // which it outlives the list for; the same statement run meanwhile gets a query of its own.
    struct KeptQuery
    {
        QString sql;
        std::shared_ptr<QSqlQuery> query;
    };
    std::list<KeptQuery> m_kept;
    // Those of closed sessions: let go of with the driver, so that nothing is sent for them.
    std::vector<std::shared_ptr<QSqlQuery>> m_closedKept;
    bool m_keepStatements = false;
};

} // namespace platform
