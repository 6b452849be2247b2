#include "store/schema/Schema.h"

namespace {

// Unquoted identifiers throughout, so both databases treat the names case-insensitively.

const char *const kSqlite[] = {
    R"(CREATE TABLE IF NOT EXISTS tab_notice (
  GUID            VARCHAR(38) NOT NULL PRIMARY KEY DEFAULT ('{' || upper(hex(randomblob(4))) || '-'
                    || upper(hex(randomblob(2))) || '-4' || substr(upper(hex(randomblob(2))), 2) || '-'
                    || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(upper(hex(randomblob(2))), 2) || '-'
                    || upper(hex(randomblob(6))) || '}'),
  NOTICE_DATETIME TIMESTAMP NOT NULL DEFAULT (datetime('now', 'localtime')),
  SEND_SITE       VARCHAR(100),
  PERSON          VARCHAR(100),
  TITLE           VARCHAR(100),
  REC_SITE        VARCHAR(4000),
  CONTENT         VARCHAR(4000),
  CONTENT1        VARCHAR(4000),
  CONTENT2        VARCHAR(4000),
  ALLOW_RESTORE   INTEGER NOT NULL DEFAULT 0,
  BL_MUST_SEE     INTEGER NOT NULL DEFAULT 0,
  BL_MUST_REPLY   INTEGER NOT NULL DEFAULT 0,
  SPECIFY_PERSON  VARCHAR(100) NOT NULL DEFAULT 'ALL',
  FILE_PATH       VARCHAR(500)
))",
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I ON tab_notice (NOTICE_DATETIME)",
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I1 ON tab_notice (NOTICE_DATETIME, SEND_SITE)",
    // The sent-notice query: one sending site over a date range.
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I2 ON tab_notice (SEND_SITE, NOTICE_DATETIME)",
    R"(CREATE TABLE IF NOT EXISTS tab_notice_see (
  GUID          VARCHAR(38) NOT NULL,
  SITE_NAME     VARCHAR(100) NOT NULL,
  EMPLOYEE_NAME VARCHAR(100) NOT NULL,
  SEE_DATE      TIMESTAMP NOT NULL DEFAULT (datetime('now', 'localtime'))
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS TAB_NOTICE_SEE_P ON tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME)",
    R"(CREATE TABLE IF NOT EXISTS tab_site (
  site_code     VARCHAR(20) NOT NULL PRIMARY KEY,
  site_name     VARCHAR(100) NOT NULL,
  superior_site VARCHAR(100),
  site_type     VARCHAR(50),
  province      VARCHAR(50)
))",
};

const char *const kPostgres[] = {
    R"(CREATE TABLE IF NOT EXISTS tab_notice (
  GUID            VARCHAR(38) NOT NULL PRIMARY KEY DEFAULT ('{' || upper(gen_random_uuid()::text) || '}'),
  NOTICE_DATETIME TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL DEFAULT LOCALTIMESTAMP(0),
  SEND_SITE       VARCHAR(100),
  PERSON          VARCHAR(100),
  TITLE           VARCHAR(100),
  REC_SITE        VARCHAR(4000),
  CONTENT         VARCHAR(4000),
  CONTENT1        VARCHAR(4000),
  CONTENT2        VARCHAR(4000),
  ALLOW_RESTORE   INTEGER NOT NULL DEFAULT 0,
  BL_MUST_SEE     INTEGER NOT NULL DEFAULT 0,
  BL_MUST_REPLY   INTEGER NOT NULL DEFAULT 0,
  SPECIFY_PERSON  VARCHAR(100) NOT NULL DEFAULT 'ALL',
  FILE_PATH       VARCHAR(500)
))",
    // The sent-notice query: one sending site over a date range.
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I ON tab_notice (SEND_SITE, NOTICE_DATETIME)",
    // The unread and received queries select the rows whose REC_SITE names one site: the
    // statements add "string_to_array(REC_SITE, ';') @> the site's parts", which this index
    // answers with exactly that site's rows, whatever the size of the table. There is no index
    // on NOTICE_DATETIME alone: the planner would AND the three-day window (a large part of
    // the table) into that scan.
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I1 ON tab_notice USING gin (string_to_array(REC_SITE, ';'))",
    // Every statement on tab_notice reads a few thousand rows through an index; starting
    // parallel workers for them costs more than it saves.
    "ALTER TABLE tab_notice SET (parallel_workers = 0)",
    R"(CREATE TABLE IF NOT EXISTS tab_notice_see (
  GUID          VARCHAR(38) NOT NULL,
  SITE_NAME     VARCHAR(100) NOT NULL,
  EMPLOYEE_NAME VARCHAR(100) NOT NULL,
  SEE_DATE      TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL DEFAULT LOCALTIMESTAMP(0)
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS TAB_NOTICE_SEE_P ON tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME)",
    R"(CREATE TABLE IF NOT EXISTS tab_site (
  site_code     VARCHAR(20) NOT NULL PRIMARY KEY,
  site_name     VARCHAR(100) NOT NULL,
  superior_site VARCHAR(100),
  site_type     VARCHAR(50),
  province      VARCHAR(50)
))",
};

} // namespace

QStringList SchemaStatements(platform::Connection::Dialect dialect)
{
    QStringList statements;
    if (dialect == platform::Connection::Dialect::Postgres) {
        for (const char *s : kPostgres)
            statements.append(QString::fromUtf8(s));
    } else {
        for (const char *s : kSqlite)
            statements.append(QString::fromUtf8(s));
    }
    return statements;
}

void CreateSchema(platform::Connection &connection)
{
    const QStringList statements = SchemaStatements(connection.dialect());
    connection.runInTransaction([&] {
        for (const QString &statement : statements)
            connection.execute(statement);
    });
}
