#include "store/schema/SchemaVersion.h"

#include "store/schema/Schema.h"

#include <QSqlQuery>

using platform::Connection;

namespace {

// The tables whose presence makes a database version 1 at least, each with its length checks.
const char *const kTables[] = {"tab_notice", "tab_notice_see", "tab_site"};
// The names must stay equal to those in Schema.cpp: DROP TRIGGER IF EXISTS passes silently over a
// name that matches nothing.
const char *const kSqliteRecipientTriggers[] = {"tab_notice_recipient_insert", "tab_notice_recipient_delete",
                                                "tab_notice_recipient_update"};

void DropSqliteRecipientTriggers(Connection &connection)
{
    for (const char *trigger : kSqliteRecipientTriggers)
        connection.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
}

// Relies on the column list being empty for a missing table, which gives one test for both
// databases.
bool TableExists(Connection &connection, const QString &table)
{
    return !connection.tableColumns(table).isEmpty();
}

// SQLite before version 2: rebuilds each table whose CREATE statement lacks its length
// constraints and copies its rows. Refuses (before changing anything) when a row holds a value
// longer than its column's limit.
void AddSqliteLengthChecks(Connection &connection)
{
    QStringList rebuild;
    for (const char *t : kTables) {
        const QString table = QString::fromLatin1(t);
        const platform::RowSet rows = connection.query(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND lower(name) = :name"),
            {{QStringLiteral("name"), table}});
        // A missing table gives no row and is left to the schema statements. A table whose stored
        // CREATE text already holds a constraint such as "tab_site_site_code_length CHECK" is kept
        // as it is.
        if (rows.rowCount() == 1 && !rows.at(0, 0).toString().contains(QStringLiteral("_length CHECK"), Qt::CaseInsensitive))
            rebuild.append(table);
    }
    for (const QString &table : rebuild) {
        for (const ColumnLimit &limit : ColumnLimits()) {
            if (table != QLatin1String(limit.table))
                continue;
            // For tab_site.site_code this counts the rows with length(site_code) > 20, so exactly
            // 20 characters still pass, as in the CHECK. A NULL has a NULL length and is not
            // counted.
            const platform::RowSet over = connection.query(
                QStringLiteral("SELECT count(*) FROM %1 WHERE length(%2) > %3").arg(table, QLatin1String(limit.column)).arg(limit.maxChars));
            const qint64 count = over.at(0, 0).toLongLong();
            if (count > 0)
                throw platform::Exception(
                    QStringLiteral("表 %1 中有 %2 行的%3（%4）超过 %5 个字符，升级后的结构不能保存：请先缩短这些值再运行 init，数据库未作改动。")
                        .arg(table).arg(count).arg(QString::fromUtf8(limit.meaning), QLatin1String(limit.column)).arg(limit.maxChars));
        }
    }
    // The renames are finished before the tables are created below: CREATE TABLE IF NOT EXISTS
    // would find a table still under its old name and leave it without constraints.
    for (const QString &table : rebuild) {
        // Index names are global in SQLite: the old table's indexes go before the new ones are made.
        const platform::RowSet indexes = connection.query(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND lower(tbl_name) = :name AND sql IS NOT NULL"),
            {{QStringLiteral("name"), table}});
        // The indexes SQLite makes itself for a PRIMARY KEY have no SQL text and cannot be dropped
        // by name; the query leaves them out and they go with the old table.
        for (int i = 0; i < indexes.rowCount(); ++i)
            connection.execute(QStringLiteral("DROP INDEX \"%1\"").arg(indexes.at(i, 0).toString()));
        connection.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %1_v1").arg(table));
    }
    for (const QString &statement : SchemaStatements(Connection::Dialect::Sqlite))
        connection.execute(statement);
    // The rows are copied without the recipient triggers; the upgrade builds the recipient rows
    // at once afterwards (and makes the triggers again).
    DropSqliteRecipientTriggers(connection);
    for (const QString &table : rebuild) {
        // Copies the columns both tables have, matched without regard to case. A column the old
        // table lacks takes its default.
        const QStringList oldColumns = connection.tableColumns(table + QStringLiteral("_v1"));
        QStringList shared;
        for (const QString &column : connection.tableColumns(table))
            if (oldColumns.contains(column, Qt::CaseInsensitive))
                shared.append(column);
        const QString list = shared.join(QStringLiteral(", "));
        // The rowid is not in the list, so copied rows are numbered anew. Recipient rows refer to
        // rowids and can therefore be built only after this copy.
        connection.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1_v1").arg(table, list));
        connection.execute(QStringLiteral("DROP TABLE %1_v1").arg(table));
    }
}

} // namespace

QStringList SchemaVersionStatements(Connection::Dialect dialect)
{
    // SQLite takes a function call as a column default only in parentheses.
    const QString now = dialect == Connection::Dialect::Postgres ? QStringLiteral("LOCALTIMESTAMP(0)")
                                                                 : QStringLiteral("(datetime('now', 'localtime'))");
    // InitSchema uses these by position: the table first, the row second.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS notice_schema_version (\n"
                       "  version    INTEGER NOT NULL,\n"
                       "  applied_at TIMESTAMP NOT NULL DEFAULT %1\n"
                       ")").arg(now),
        QStringLiteral("INSERT INTO notice_schema_version (version) SELECT %1 "
                       "WHERE NOT EXISTS (SELECT 1 FROM notice_schema_version)").arg(kSchemaVersion),
    };
}

int InstalledSchemaVersion(Connection &connection)
{
    if (TableExists(connection, QStringLiteral("notice_schema_version"))) {
        // On an empty version table max() still gives one row, holding NULL; that case falls
        // through to the table check below.
        const platform::RowSet rows = connection.query(QStringLiteral("SELECT max(version) FROM notice_schema_version"));
        if (rows.rowCount() == 1 && !rows.at(0, 0).isNull())
            return rows.at(0, 0).toInt();
    }
    // One of the tables is enough, so a partly created database counts as version 1 and is
    // upgraded, not created.
    for (const char *table : kTables)
        if (TableExists(connection, QString::fromLatin1(table)))
            return 1;
    return 0;
}

SchemaInitResult InitSchema(Connection &connection)
{
    SchemaInitResult result;
    const Connection::Dialect dialect = connection.dialect();
    const auto work = [&] {
        if (dialect == Connection::Dialect::Postgres) {
            // An upgrade waiting for a table lock held by a long transaction would stall every
            // site's statements queued behind it: it gives up after a while instead.
            connection.query(QStringLiteral("SELECT set_config('lock_timeout', :t, true)"),
                             {{QStringLiteral("t"), QStringLiteral("%1s").arg(kInitLockTimeoutSeconds)}});
            // two inits at once: the second waits
            connection.query(QStringLiteral("SELECT pg_advisory_xact_lock(7461636)"));
            QuietSchemaNotices(connection);
        }
        const int installed = InstalledSchemaVersion(connection);
        if (installed > kSchemaVersion)
            throw platform::Exception(QStringLiteral("数据库的结构版本是 %1，比本程序认识的版本 %2 新：请使用新版本的 notice-admin，数据库未作改动。")
                                          .arg(installed).arg(kSchemaVersion));
        result.fromVersion = installed;
        if (installed == kSchemaVersion) {
            result.kind = SchemaInitResult::Kind::UpToDate;
            return;
        }
        result.kind = installed == 0 ? SchemaInitResult::Kind::Created : SchemaInitResult::Kind::Upgraded;
        const bool sqlite = dialect == Connection::Dialect::Sqlite;
        // Before version 6: no recipient rows keyed by time. SQLite's older recipient table (from
        // version 4) goes with its triggers, which would also stay on the renamed table of version
        // 1; they are made again on tab_notice, then the rows built.
        const bool buildRecipients = installed > 0 && installed < 6;
        if (buildRecipients && sqlite) {
            DropSqliteRecipientTriggers(connection);
            connection.execute(QStringLiteral("DROP TABLE IF EXISTS tab_notice_recipient"));
        }
        if (installed == 1 && sqlite)
            AddSqliteLengthChecks(connection);
        for (const QString &statement : SchemaStatements(dialect))
            connection.execute(statement);
        if (buildRecipients)
            RebuildRecipients(connection);
        const QStringList version = SchemaVersionStatements(dialect);
        connection.execute(version[0]);
        connection.execute(QStringLiteral("DELETE FROM notice_schema_version"));
        connection.execute(version[1]);
    };
    try {
        connection.runInTransaction(work);
    } catch (const platform::DatabaseError &e) {
        if (dialect == Connection::Dialect::Postgres && e.message().contains(QLatin1String("lock timeout")))
            throw platform::Exception(QStringLiteral("另一个数据库会话（也可能是另一个 notice-admin init）占用着消息表，等了 %1 秒仍未释放，数据库未作改动：请稍后重试，"
                                                     "或在 pg_stat_activity 中找出长时间未结束的事务并结束它。")
                                          .arg(kInitLockTimeoutSeconds));
        throw;
    }
    return result;
}

QString SchemaProblemForClient(Connection &connection)
{
    const int installed = InstalledSchemaVersion(connection);
    if (installed == 0 || installed > kSchemaVersion)
        return {};
    // What the lists need, rather than the number: tables made by CreateSchema have no version row.
    if (connection.tableColumns(QStringLiteral("tab_notice_recipient")).contains(QStringLiteral("notice_datetime"), Qt::CaseInsensitive))
        return {};
    return QStringLiteral("数据库 %1 的结构版本是 %2，本程序需要版本 %3：请让系统管理员运行 notice-admin init 升级数据库后再启动。")
        .arg(connection.settings().database).arg(installed).arg(kSchemaVersion);
}
