#pragma once

// Statements that turn a database of today's schema (version 6) into one of version 5, as the
// upgrade finds it: no recipient rows keyed by time (SQLite: the recipient table of version 4,
// keyed by site and rowid, filled; PostgreSQL: none, the GIN index on the recipient list and the
// rule that reads it), no index on tab_site.site_name nor (PostgreSQL) on NOTICE_DATETIME alone.
// The rows of tab_notice, tab_notice_see and tab_site stay.

#include "platform/db/Connection.h"

#include <QRegularExpression>
#include <QStringList>

// init's report of an upgrade from a version: "upgraded from N in S s", the seconds it took.
inline bool IsUpgradeReport(const QString &out, int fromVersion)
{
    return QRegularExpression(QStringLiteral("^upgraded from %1 in \\d+\\.\\d s\n$").arg(fromVersion)).match(out).hasMatch();
}

inline QStringList VersionFiveStatements(platform::Connection::Dialect dialect)
{
    if (dialect == platform::Connection::Dialect::Sqlite)
        return {
            QStringLiteral("DROP TRIGGER tab_notice_recipient_insert"),
            QStringLiteral("DROP TRIGGER tab_notice_recipient_delete"),
            QStringLiteral("DROP TRIGGER tab_notice_recipient_update"),
            QStringLiteral("DROP TABLE tab_notice_recipient"),
            QStringLiteral("CREATE TABLE tab_notice_recipient (SITE_ID INTEGER NOT NULL, NOTICE_ROWID INTEGER NOT NULL, "
                           "PRIMARY KEY (SITE_ID, NOTICE_ROWID)) WITHOUT ROWID"),
            QStringLiteral("INSERT INTO tab_notice_recipient SELECT DISTINCT s.ID, t.rowid FROM tab_notice t, "
                           "json_each('[' || replace(json_quote(CAST(t.REC_SITE AS TEXT)), ';', '\",\"') || ']') j "
                           "JOIN tab_notice_recipient_name s ON s.SITE_NAME = j.value"),
            QStringLiteral("DROP INDEX TAB_SITE_I"),
            QStringLiteral("UPDATE notice_schema_version SET version = 5"),
        };
    return {
        QStringLiteral("DROP POLICY tab_notice_read ON tab_notice"),
        QStringLiteral("CREATE POLICY tab_notice_read ON tab_notice FOR SELECT USING (SEND_SITE = (SELECT notice_current_site()) "
                       "OR string_to_array(REC_SITE, ';') @> ARRAY[(SELECT notice_current_site())])"),
        QStringLiteral("DROP TRIGGER tab_notice_recipient_insert ON tab_notice"),
        QStringLiteral("DROP TRIGGER tab_notice_recipient_delete ON tab_notice"),
        QStringLiteral("DROP TRIGGER tab_notice_recipient_update ON tab_notice"),
        QStringLiteral("DROP TRIGGER tab_notice_recipient_truncate ON tab_notice"),
        QStringLiteral("DROP FUNCTION tab_notice_recipients()"),
        QStringLiteral("DROP TABLE tab_notice_recipient, tab_notice_recipient_name"),
        QStringLiteral("DROP INDEX TAB_SITE_I"),
        QStringLiteral("DROP INDEX TAB_NOTICE_I2"),
        QStringLiteral("CREATE INDEX TAB_NOTICE_I1 ON tab_notice USING gin (string_to_array(REC_SITE, ';'))"),
        QStringLiteral("UPDATE notice_schema_version SET version = 5"),
    };
}
