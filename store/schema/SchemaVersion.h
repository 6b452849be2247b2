#pragma once

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

// The schema's version, kept in the one-row table notice_schema_version.
//   1  the tables without the SQLite CHECK constraints on text lengths (no version row)
//   2  SQLite text columns limited by CHECK constraints like PostgreSQL's VARCHAR(n)
//   3  PostgreSQL: the trigger that announces every new tab_notice row to listening hosts
//   4  SQLite: the recipient tables tab_notice_recipient_name and tab_notice_recipient, kept
//      by triggers on tab_notice, filled from the stored rows by the upgrade (PostgreSQL: no
//      change)
//   5  PostgreSQL: who may do what: site login roles (tab_site_login, notice_current_site()),
//      row-level security on tab_notice and tab_notice_see, deleting through notice_delete(),
//      the rights of site roles given only by notice_site_rights() (rights given by hand are
//      taken back); the arrival trigger announces each insert statement without a payload
//      (SQLite: no change)
//   6  a site's queries cost what its window of days holds, not its history: the recipient rows
//      keyed by site and NOTICE_DATETIME, on PostgreSQL too (tab_notice_recipient_name,
//      tab_notice_recipient, kept by triggers; the rule of who sees a notice looks them up; the
//      GIN index TAB_NOTICE_I1 goes and the key of the recipient rows takes its name), filled
//      from the stored rows by the upgrade; tab_site indexed by site_name; PostgreSQL's
//      tab_notice indexed by NOTICE_DATETIME for the purge
inline constexpr int kSchemaVersion = 6;

// The statements that create the version table and record kSchemaVersion when it holds no row.
QStringList SchemaVersionStatements(platform::Connection::Dialect dialect);

// The installed version: 0 when none of the module's tables exists, 1 when they exist without a
// version row, else the recorded version.
int InstalledSchemaVersion(platform::Connection &connection);

struct SchemaInitResult
{
    enum class Kind { Created, UpToDate, Upgraded } kind = Kind::Created;
    int fromVersion = 0;
};

// Creates the schema on an empty database, or brings an older one up to kSchemaVersion in one
// transaction; changes nothing on a current one. Throws platform::Exception when the database is
// newer than this program, or when rows hold values the current schema refuses, or (PostgreSQL)
// when the role may not pass the row-level rules or a table stays locked by another session for
// longer than kInitLockTimeoutSeconds (nothing changed in each case).
inline constexpr int kInitLockTimeoutSeconds = 10;
SchemaInitResult InitSchema(platform::Connection &connection);

// What keeps a client from working on this database, in the user's words, or an empty text.
// A database without the recipient rows keyed by time (older than version 6), which the notice
// lists read, is refused. An empty database or a newer one is not refused here.
QString SchemaProblemForClient(platform::Connection &connection);
