#pragma once

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

#include <span>

// Creates the tables and indexes of the notice module where they are missing; running it on
// a database that has them changes nothing.
//   tab_notice       one row per notice (and per chunk of a long recipient list)
//   tab_notice_see   one row per notice, site and employee that has seen it
//   tab_site         the sites of the network
//   tab_site_login   PostgreSQL: the site of each site's login role (store/schema/SiteLogin.h)
//   tab_notice_recipient, tab_notice_recipient_name   who each notice row is addressed to (below)
// On PostgreSQL the database decides what a site may do (row-level security and functions, see
// Schema.cpp); the role that runs this must be a superuser or have BYPASSRLS.
// The database fills GUID ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex),
// NOTICE_DATETIME and SEE_DATE (its own local date-time) at insert, and on PostgreSQL
// tab_notice_see.NOTICE_SEND_SITE (the sending site of the seen notice, for the rules).
void CreateSchema(platform::Connection &connection);

// PostgreSQL: the channel on which the schema's trigger announces every insert statement on
// tab_notice, with an empty payload. Any role may notify any channel: a notification is a hint.
inline constexpr const char *kNoticeArrivalChannel = "notice_arrival";

// The recipient rows of every notice row (the site names of REC_SITE, one row each), kept by
// triggers on tab_notice, through which the queries and (PostgreSQL) the rules find one site's
// notices of a window of days:
//   tab_notice_recipient_name   every site name a REC_SITE has held, numbered
//   tab_notice_recipient        (site number, NOTICE_DATETIME, the notice row: SQLite its rowid,
//                               PostgreSQL its GUID), one row per name of a notice row
// Clears them and fills them again from the rows of tab_notice, in one transaction (a schema
// upgrade, or a bulk load made with the triggers dropped).
void RebuildRecipients(platform::Connection &connection);

// PostgreSQL: the rest of the running transaction sends no notices ("already exists, skipping").
void QuietSchemaNotices(platform::Connection &connection);

// The statements CreateSchema runs, in order, for one database.
QStringList SchemaStatements(platform::Connection::Dialect dialect);

// A text column's greatest length in characters, the same in both schemas (PostgreSQL by
// VARCHAR(n), SQLite by the CHECK constraint <table>_<column>_length), and what the column
// holds in the user's words.
struct ColumnLimit
{
    const char *table;
    const char *column;   // lower case
    int maxChars;
    const char *meaning;
};

// Every limited text column of the schema.
std::span<const ColumnLimit> ColumnLimits();
// The limit of table.column (case-insensitive), or null.
const ColumnLimit *ColumnLimitOf(QStringView table, QStringView column);
// The limit whose SQLite constraint a refusal names ("CHECK constraint failed: <name>"), or null.
const ColumnLimit *ColumnLimitOfRefusal(QStringView message);
// The message for a value over its column's limit.
QString TooLongMessage(const ColumnLimit &limit);
