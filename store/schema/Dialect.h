#pragma once

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QString>

// The SQL that differs between SQLite and PostgreSQL, as fragments for statement texts.
// Fragments take expressions (column names or :parameters), never values.
class SqlDialect
{
public:
    explicit SqlDialect(platform::Connection::Dialect dialect) : m_dialect(dialect) {}
    explicit SqlDialect(const platform::Connection &connection) : m_dialect(connection.dialect()) {}

    platform::Connection::Dialect dialect() const { return m_dialect; }

    // The database's current local date-time, to the second.
    QString currentDateTime() const;
    // The database's current local date-time minus a number of days.
    QString daysAgo(int days) const;
    // A bound date-time parameter compared with a date-time column (:name with the value bound
    // as a QDateTime or as "yyyy-MM-dd hh:mm:ss" text).
    QString dateTimeParam(const QString &name) const;
    // Characters start (from 1) to start + length - 1 of a text.
    QString substring(const QString &expression, int start, int length) const;
    // Two texts joined; null when either is null.
    QString concat(const QString &left, const QString &right) const;
    // Whether haystack contains needle as a plain substring (no pattern characters).
    QString contains(const QString &haystack, const QString &needle) const;

private:
    platform::Connection::Dialect m_dialect;
};

// The database server's current local date-time.
QDateTime ServerDateTime(platform::Connection &connection);
