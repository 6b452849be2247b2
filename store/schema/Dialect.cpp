/*
 * Builds the SQL fragments that PostgreSQL and SQLite spell differently, and reads the database
 * clock with one of them. The fragment methods only return text chosen by m_dialect; nothing runs
 * until a caller places that text in a statement. ServerDateTime runs such a statement itself and
 * turns either database's answer into a QDateTime.
 */
#include "store/schema/Dialect.h"

using platform::Connection;

QString SqlDialect::currentDateTime() const
{
    // SQLite's 'now' is UTC, so 'localtime' is needed to get local time; both forms stop at whole
    // seconds.
    return m_dialect == Connection::Dialect::Postgres ? QStringLiteral("LOCALTIMESTAMP(0)")
                                                      : QStringLiteral("datetime('now', 'localtime')");
}

QString SqlDialect::daysAgo(int days) const
{
    if (m_dialect == Connection::Dialect::Postgres)
        return QStringLiteral("(LOCALTIMESTAMP(0) - INTERVAL '%1 days')").arg(days);
    // SQLite adds its modifier, hence the negated count: 3 becomes '-3 days'.
    return QStringLiteral("datetime('now', 'localtime', '%1 days')").arg(-days);
}

QString SqlDialect::dateTimeParam(const QString &name) const
{
    // The colon is optional: "start" and ":start" both give ":start".
    const QString param = name.startsWith(u':') ? name : u':' + name;
    return m_dialect == Connection::Dialect::Postgres ? QStringLiteral("CAST(%1 AS TIMESTAMP)").arg(param) : param;
}

QString SqlDialect::substring(const QString &expression, int start, int length) const
{
    // Both databases count characters in substr.
    return QStringLiteral("substr(%1, %2, %3)").arg(expression).arg(start).arg(length);
}

QString SqlDialect::concat(const QString &left, const QString &right) const
{
    // PostgreSQL cannot resolve || between two values of unknown type (a literal and a
    // parameter), so both sides are made text there.
    if (m_dialect == Connection::Dialect::Postgres)
        return QStringLiteral("(CAST(%1 AS TEXT) || CAST(%2 AS TEXT))").arg(left, right);
    return QStringLiteral("(%1 || %2)").arg(left, right);
}

QString SqlDialect::contains(const QString &haystack, const QString &needle) const
{
    // A plain text search, so % and _ in the needle are ordinary characters, unlike with LIKE.
    if (m_dialect == Connection::Dialect::Postgres)
        return QStringLiteral("(strpos(%1, %2) > 0)").arg(haystack, needle);
    return QStringLiteral("(instr(%1, %2) > 0)").arg(haystack, needle);
}

QDateTime ServerDateTime(Connection &connection)
{
    const SqlDialect dialect(connection);
    const platform::RowSet rows = connection.query(QStringLiteral("SELECT ") + dialect.currentDateTime()
                                                   + QStringLiteral(" AS now"));
    if (rows.rowCount() != 1)
        throw platform::DatabaseError(QStringLiteral("数据库没有返回服务器时间：请检查数据库连接后再试。"));
    const QVariant v = rows.at(0, 0);
    // SQLite has no date type and answers with text, which is parsed below.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    QDate date;
    QTime time;
    if (platform::ParseDateTimeText(v.toString(), date, time))
        return QDateTime(date, time);
    throw platform::DatabaseError(QStringLiteral("数据库返回的服务器时间“%1”无法识别：请联系系统管理员。").arg(v.toString()));
}
