#include "store/schema/Schema.h"

namespace {

// Unquoted identifiers throughout, so both databases treat the names case-insensitively.

const char *const kSqlite[] = {
    R"(CREATE TABLE IF NOT EXISTS tab_notice (
  GUID            VARCHAR(38) NOT NULL PRIMARY KEY DEFAULT ('{' || upper(hex(randomblob(4))) || '-'
                    || upper(hex(randomblob(2))) || '-4' || substr(upper(hex(randomblob(2))), 2) || '-'
                    || substr('89AB', 1 + (abs(random()) % 4), 1) || substr(upper(hex(randomblob(2))), 2) || '-'
                    || upper(hex(randomblob(6))) || '}')
                  CONSTRAINT tab_notice_guid_length CHECK (length(GUID) <= 38),
  NOTICE_DATETIME TIMESTAMP NOT NULL DEFAULT (datetime('now', 'localtime')),
  SEND_SITE       VARCHAR(100)
    CONSTRAINT tab_notice_send_site_length CHECK (length(SEND_SITE) <= 100),
  PERSON          VARCHAR(100)
    CONSTRAINT tab_notice_person_length CHECK (length(PERSON) <= 100),
  TITLE           VARCHAR(100)
    CONSTRAINT tab_notice_title_length CHECK (length(TITLE) <= 100),
  REC_SITE        VARCHAR(4000)
    CONSTRAINT tab_notice_rec_site_length CHECK (length(REC_SITE) <= 4000),
  CONTENT         VARCHAR(4000)
    CONSTRAINT tab_notice_content_length CHECK (length(CONTENT) <= 4000),
  CONTENT1        VARCHAR(4000)
    CONSTRAINT tab_notice_content1_length CHECK (length(CONTENT1) <= 4000),
  CONTENT2        VARCHAR(4000)
    CONSTRAINT tab_notice_content2_length CHECK (length(CONTENT2) <= 4000),
  ALLOW_RESTORE   INTEGER NOT NULL DEFAULT 0,
  BL_MUST_SEE     INTEGER NOT NULL DEFAULT 0,
  BL_MUST_REPLY   INTEGER NOT NULL DEFAULT 0,
  SPECIFY_PERSON  VARCHAR(100) NOT NULL DEFAULT 'ALL'
    CONSTRAINT tab_notice_specify_person_length CHECK (length(SPECIFY_PERSON) <= 100),
  FILE_PATH       VARCHAR(500)
    CONSTRAINT tab_notice_file_path_length CHECK (length(FILE_PATH) <= 500)
))",
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I ON tab_notice (NOTICE_DATETIME)",
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I1 ON tab_notice (NOTICE_DATETIME, SEND_SITE)",
    // The sent-notice query: one sending site over a date range.
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I2 ON tab_notice (SEND_SITE, NOTICE_DATETIME)",
    R"(CREATE TABLE IF NOT EXISTS tab_notice_see (
  GUID          VARCHAR(38) NOT NULL
    CONSTRAINT tab_notice_see_guid_length CHECK (length(GUID) <= 38),
  SITE_NAME     VARCHAR(100) NOT NULL
    CONSTRAINT tab_notice_see_site_name_length CHECK (length(SITE_NAME) <= 100),
  EMPLOYEE_NAME VARCHAR(100) NOT NULL
    CONSTRAINT tab_notice_see_employee_name_length CHECK (length(EMPLOYEE_NAME) <= 100),
  SEE_DATE      TIMESTAMP NOT NULL DEFAULT (datetime('now', 'localtime'))
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS TAB_NOTICE_SEE_P ON tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME)",
    R"(CREATE TABLE IF NOT EXISTS tab_site (
  site_code     VARCHAR(20) NOT NULL PRIMARY KEY
    CONSTRAINT tab_site_site_code_length CHECK (length(site_code) <= 20),
  site_name     VARCHAR(100) NOT NULL
    CONSTRAINT tab_site_site_name_length CHECK (length(site_name) <= 100),
  superior_site VARCHAR(100)
    CONSTRAINT tab_site_superior_site_length CHECK (length(superior_site) <= 100),
  site_type     VARCHAR(50)
    CONSTRAINT tab_site_site_type_length CHECK (length(site_type) <= 50),
  province      VARCHAR(50)
    CONSTRAINT tab_site_province_length CHECK (length(province) <= 50)
))",
    // The unseen-sites look-up finds sites by name.
    "CREATE INDEX IF NOT EXISTS TAB_SITE_I ON tab_site (site_name)",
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
    // Before version 6 the unread and received queries found a site's rows through a GIN index
    // of this name on string_to_array(REC_SITE, ';'): all of the site's rows, however old, for
    // a window of days. The recipient rows (tab_notice_recipient, below) take its place and its
    // name; the old index goes.
    R"(DO $$
BEGIN
  IF (SELECT x.indrelid FROM pg_index x WHERE x.indexrelid = to_regclass('tab_notice_i1')) = to_regclass('tab_notice') THEN
    DROP INDEX tab_notice_i1;
  END IF;
END
$$)",
    // The purge: the notices published before a date.
    "CREATE INDEX IF NOT EXISTS TAB_NOTICE_I2 ON tab_notice (NOTICE_DATETIME)",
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
    // The unseen-sites look-up and the rules find sites by name.
    "CREATE INDEX IF NOT EXISTS TAB_SITE_I ON tab_site (site_name)",
    // Every committed insert statement, whoever makes it, tells the listening hosts that there
    // may be something new. The notification carries nothing: any role may notify any channel,
    // so a host trusts none of them and reads what is there (host/NoticeArrival.cpp). One per
    // statement, and a transaction's equal notifications reach a listener once.
    R"(CREATE OR REPLACE FUNCTION tab_notice_arrival() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('notice_arrival', '');
  RETURN NULL;
END
$$)",
    "DROP TRIGGER IF EXISTS tab_notice_arrival ON tab_notice",
    "CREATE TRIGGER tab_notice_arrival AFTER INSERT ON tab_notice "
    "FOR EACH STATEMENT EXECUTE FUNCTION tab_notice_arrival()",
};

// Who may do what. The client is not trusted: a site's login role reads, sends, records and
// deletes only what is its site's, whatever statement it sends. store/schema/SiteLogin.h gives
// a role its site; the rules are here.
//   identity   notice_current_site(): the site of the session's login role (tab_site_login), or
//              null; every rule uses it and nothing else.
//   tab_notice a site sees the rows it sent or that name it among the recipients, inserts rows
//              sent by itself (must-reply only as a centre: a site whose tab_site.site_type holds
//              "中心", as the compose page decides), never updates; deletes only through
//              notice_delete(), which applies the rules of the sent page.
//   seen       a site records seen notices for itself and only for notices it sees; it reads its
//              own records and those of the notices it sent (the read-status dialog).
//   locks      no site right can lock a table against the others (no UPDATE, DELETE or TRUNCATE:
//              LOCK TABLE then allows only ACCESS SHARE and ROW EXCLUSIVE); GUID, NOTICE_DATETIME
//              and SEE_DATE are the database's to fill.
// The table owner passes the rules by BYPASSRLS (purge, stats, notice_delete); it is checked
// first, since rules forced on an owner without it would leave it an empty table.
// Names in function bodies resolve through a fixed search_path with pg_temp last (a site's
// temporary table must not stand in for a table); policies are bound to their objects when made.
const char *const kPostgresRules[] = {
    R"(DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_user AND (rolsuper OR rolbypassrls)) THEN
    RAISE EXCEPTION USING MESSAGE = format(
      '数据库角色 %s 没有 BYPASSRLS 属性，而消息表由行级安全保护，表的属主必须能越过它（清除旧消息、统计、删除消息的函数）：'
      '请在数据库服务器上以 postgres 用户运行 psql -c %s 后再试，数据库未作改动。',
      current_user, quote_literal(format('ALTER ROLE %I BYPASSRLS', current_user)));
  END IF;
END
$$)",
    // One login role, one site; a role is removed from here only by revoke-site or with its site.
    R"(CREATE TABLE IF NOT EXISTS tab_site_login (
  role_name name PRIMARY KEY,
  site_code text NOT NULL REFERENCES tab_site (site_code) ON UPDATE CASCADE ON DELETE CASCADE
))",
    // PL/pgSQL keeps the plan of its query for the session; an SQL function would plan it again
    // in every statement that asks.
    R"(CREATE OR REPLACE FUNCTION notice_current_site() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER AS $$
BEGIN
  RETURN (SELECT CAST(s.site_name AS text) FROM tab_site_login l JOIN tab_site s ON s.site_code = l.site_code
          WHERE l.role_name = session_user);
END
$$)",
    // A site reads its own recipient rows (and its own name's number), those of the notices
    // it sees: which other sites a notice went to stays with the notices it may read.
    "ALTER TABLE tab_notice_recipient_name ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE tab_notice_recipient_name FORCE ROW LEVEL SECURITY",
    "DROP POLICY IF EXISTS tab_notice_recipient_name_read ON tab_notice_recipient_name",
    R"(CREATE POLICY tab_notice_recipient_name_read ON tab_notice_recipient_name FOR SELECT USING (
  SITE_NAME = (SELECT notice_current_site())
))",
    "ALTER TABLE tab_notice_recipient ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE tab_notice_recipient FORCE ROW LEVEL SECURITY",
    "DROP POLICY IF EXISTS tab_notice_recipient_read ON tab_notice_recipient",
    R"(CREATE POLICY tab_notice_recipient_read ON tab_notice_recipient FOR SELECT USING (
  SITE_ID = (SELECT m.ID FROM tab_notice_recipient_name m WHERE m.SITE_NAME = (SELECT notice_current_site()))
))",
    // Policies read the site once per statement: "(SELECT notice_current_site())" is an init plan.
    // A row the site did not send is looked up by the whole key of its recipient row, one probe
    // of TAB_NOTICE_I1 per row the statement reads (OFFSET 0 keeps the planner from reading
    // all of the site's recipient rows into a hash instead, which would grow with its history).
    "ALTER TABLE tab_notice ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE tab_notice FORCE ROW LEVEL SECURITY",
    "DROP POLICY IF EXISTS tab_notice_read ON tab_notice",
    R"(CREATE POLICY tab_notice_read ON tab_notice FOR SELECT USING (
  SEND_SITE = (SELECT notice_current_site())
  OR EXISTS (SELECT 1 FROM tab_notice_recipient r
             WHERE r.SITE_ID = (SELECT m.ID FROM tab_notice_recipient_name m WHERE m.SITE_NAME = (SELECT notice_current_site()))
               AND r.NOTICE_DATETIME = tab_notice.NOTICE_DATETIME AND r.GUID = tab_notice.GUID OFFSET 0)
))",
    "DROP POLICY IF EXISTS tab_notice_send ON tab_notice",
    R"(CREATE POLICY tab_notice_send ON tab_notice FOR INSERT WITH CHECK (
  SEND_SITE = (SELECT notice_current_site())
  AND (BL_MUST_REPLY = 0 OR EXISTS (SELECT 1 FROM tab_site s
                                    WHERE s.site_name = (SELECT notice_current_site()) AND strpos(s.site_type, '中心') > 0))
))",
    // Each seen record carries the sending site of its notice, set by the database at insert, so
    // that the rule for the read status compares two columns instead of looking up the notice of
    // every record. Records from before are given theirs once.
    "ALTER TABLE tab_notice_see ADD COLUMN IF NOT EXISTS NOTICE_SEND_SITE text",
    R"(CREATE OR REPLACE FUNCTION tab_notice_see_sender() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.NOTICE_SEND_SITE := (SELECT n.SEND_SITE FROM tab_notice n WHERE n.GUID = NEW.GUID);
  RETURN NEW;
END
$$)",
    "DROP TRIGGER IF EXISTS tab_notice_see_sender ON tab_notice_see",
    "CREATE TRIGGER tab_notice_see_sender BEFORE INSERT ON tab_notice_see "
    "FOR EACH ROW EXECUTE FUNCTION tab_notice_see_sender()",
    "UPDATE tab_notice_see s SET NOTICE_SEND_SITE = n.SEND_SITE FROM tab_notice n "
    "WHERE n.GUID = s.GUID AND s.NOTICE_SEND_SITE IS NULL AND n.SEND_SITE IS NOT NULL",
    "ALTER TABLE tab_notice_see ENABLE ROW LEVEL SECURITY",
    "ALTER TABLE tab_notice_see FORCE ROW LEVEL SECURITY",
    "DROP POLICY IF EXISTS tab_notice_see_read ON tab_notice_see",
    R"(CREATE POLICY tab_notice_see_read ON tab_notice_see FOR SELECT USING (
  SITE_NAME = (SELECT notice_current_site()) OR NOTICE_SEND_SITE = (SELECT notice_current_site())
))",
    "DROP POLICY IF EXISTS tab_notice_see_write ON tab_notice_see",
    // The notice is looked up under the site's own rules: only notices it sees.
    R"(CREATE POLICY tab_notice_see_write ON tab_notice_see FOR INSERT WITH CHECK (
  SITE_NAME = (SELECT notice_current_site())
  AND EXISTS (SELECT 1 FROM tab_notice n WHERE n.GUID = tab_notice_see.GUID)
))",
    // The delete of the sent page (forms/notice/ufrm_RecNotice_Query.cpp): the site's own notice,
    // a centre site, never a problem-parcel title. Answers false when the row is gone already.
    // Refusals begin with "详细：", the form shows them as they are.
    R"(CREATE OR REPLACE FUNCTION notice_delete(p_guid text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER AS $$
DECLARE
  v_site text := notice_current_site();
  v_send_site text;
  v_title text;
BEGIN
  IF v_site IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = format(
      '详细：数据库登录角色 %s 没有对应的站点，不能删除消息：请系统管理员用 notice-admin grant-site 为它授权！', session_user);
  END IF;
  SELECT n.SEND_SITE, n.TITLE INTO v_send_site, v_title FROM tab_notice n WHERE n.GUID = p_guid FOR UPDATE;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF v_send_site IS DISTINCT FROM v_site THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = '详细：只能删除本站点发布的消息！';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM tab_site s WHERE s.site_name = v_site AND strpos(s.site_type, '中心') > 0) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = '详细：只有中心站点可以删除已发送的消息！';
  END IF;
  IF left(coalesce(v_title, ''), 3) = '问题件' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = '详细：问题件消息不允许删除！';
  END IF;
  DELETE FROM tab_notice n WHERE n.GUID = p_guid;
  RETURN true;
END
$$)",
    // A site role's rights, all of them: taken away first, then (granted) given again. The table
    // INSERT rights name the columns a client writes.
    R"(CREATE OR REPLACE FUNCTION notice_site_rights(p_role name, p_granted boolean) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('REVOKE ALL ON tab_notice, tab_notice_see, tab_site, tab_site_login, tab_notice_recipient, '
                 'tab_notice_recipient_name FROM %I', p_role);
  EXECUTE format('REVOKE ALL ON FUNCTION notice_current_site(), notice_delete(text) FROM %I', p_role);
  IF p_granted THEN
    EXECUTE format('GRANT SELECT ON tab_site, tab_notice_recipient, tab_notice_recipient_name TO %I', p_role);
    EXECUTE format('GRANT SELECT, INSERT (SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, CONTENT1, CONTENT2, ALLOW_RESTORE, '
                   'BL_MUST_SEE, BL_MUST_REPLY, SPECIFY_PERSON, FILE_PATH) ON tab_notice TO %I', p_role);
    EXECUTE format('GRANT SELECT, INSERT (GUID, SITE_NAME, EMPLOYEE_NAME) ON tab_notice_see TO %I', p_role);
    EXECUTE format('GRANT EXECUTE ON FUNCTION notice_current_site(), notice_delete(text) TO %I', p_role);
  END IF;
END
$$)",
    R"(DO $$
BEGIN
  EXECUTE format('ALTER FUNCTION notice_current_site() SET search_path = pg_catalog, %I, pg_temp', current_schema());
  EXECUTE format('ALTER FUNCTION notice_delete(text) SET search_path = pg_catalog, %I, pg_temp', current_schema());
  EXECUTE format('ALTER FUNCTION notice_site_rights(name, boolean) SET search_path = pg_catalog, %I, pg_temp', current_schema());
  EXECUTE format('ALTER FUNCTION tab_notice_see_sender() SET search_path = pg_catalog, %I, pg_temp', current_schema());
  EXECUTE format('ALTER FUNCTION tab_notice_recipients() SET search_path = pg_catalog, %I, pg_temp', current_schema());
END
$$)",
    "REVOKE ALL ON FUNCTION notice_current_site(), notice_delete(text), notice_site_rights(name, boolean) FROM PUBLIC",
    // Rights on the tables that a site role does not get from notice_site_rights (given by hand,
    // as older versions' instructions had it: DELETE on tab_notice among them) are taken back
    // from everyone; mapped roles get theirs again.
    R"(DO $$
DECLARE
  v_grantee oid;
BEGIN
  FOR v_grantee IN
    SELECT a.grantee FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a
    WHERE c.oid IN ('tab_notice'::regclass, 'tab_notice_see'::regclass, 'tab_site'::regclass, 'tab_site_login'::regclass,
                    'tab_notice_recipient'::regclass, 'tab_notice_recipient_name'::regclass)
      AND a.grantee <> c.relowner
    UNION
    SELECT a.grantee FROM pg_attribute t JOIN pg_class c ON c.oid = t.attrelid CROSS JOIN LATERAL aclexplode(t.attacl) a
    WHERE c.oid IN ('tab_notice'::regclass, 'tab_notice_see'::regclass, 'tab_site'::regclass, 'tab_site_login'::regclass,
                    'tab_notice_recipient'::regclass, 'tab_notice_recipient_name'::regclass)
      AND a.grantee <> c.relowner
  LOOP
    IF v_grantee = 0 THEN
      REVOKE ALL ON tab_notice, tab_notice_see, tab_site, tab_site_login, tab_notice_recipient, tab_notice_recipient_name
        FROM PUBLIC;
    ELSE
      PERFORM notice_site_rights(pg_get_userbyid(v_grantee), false);
    END IF;
  END LOOP;
  PERFORM notice_site_rights(l.role_name, true) FROM tab_site_login l JOIN pg_roles r ON r.rolname = l.role_name;
END
$$)",
};

// Neither database can index "REC_SITE contains ';name;'" together with the publication time, and
// a site's history grows every day it is kept: the unread, must-read and received queries ask
// for one site's rows of a few days. So the database keeps, for every tab_notice row, one row
// per site name of its REC_SITE in tab_notice_recipient, keyed by the site's number (in
// tab_notice_recipient_name), the notice's NOTICE_DATETIME and the notice row itself: a query
// reads one site's rows of its window of days in key order, whatever the site received before
// or the table holds. Triggers on tab_notice keep the rows, whoever writes tab_notice: an insert
// adds the row's names, a delete removes them, an update of REC_SITE, NOTICE_DATETIME or the row's
// key moves them. Numbered names are never removed.
//
// SQLite: the key is (site number, NOTICE_DATETIME, tab_notice rowid), three values, so that
// some 25 rows per notice stay small. A row's names are every non-empty piece between
// semicolons, the two ends included: the queries keep the substring test as the final check, so
// rows left behind (a row that INSERT OR REPLACE displaced while recursive triggers are off fires
// no delete trigger) only cost room. Names are split by json_each over REC_SITE made a JSON
// array: json_quote escapes quotes, backslashes and control characters, and no escape holds a
// semicolon, so replacing every ';' by '","' turns the quoted text into one JSON string per
// piece. Nothing in the triggers can conflict (DISTINCT, NOT EXISTS), so the conflict clause of
// the statement that fired them (INSERT OR REPLACE, INSERT OR FAIL) never applies to their rows.
// A name the list holds twice is one row; a notice is found once per tab_notice row (chunk) that
// names the site. VACUUM keeps the rowids of a table with indexes, and tab_notice has them (its
// GUID key at least); a copy made with the sqlite3 shell's .dump needs --preserve-rowids.
QString SqliteSiteNames(const QString &row)
{
    return QStringLiteral("json_each('[' || replace(json_quote(CAST(%1.REC_SITE AS TEXT)), ';', '\",\"') || ']')").arg(row);
}

// Numbers the names of the row (NEW) that have no number yet, then adds the row's recipient rows.
QString SqliteAddRecipients(const QString &row)
{
    return QStringLiteral(
               "  INSERT INTO tab_notice_recipient_name (SITE_NAME)\n"
               "    SELECT DISTINCT j.value FROM %1 j\n"
               "    WHERE j.value <> '' AND NOT EXISTS (SELECT 1 FROM tab_notice_recipient_name s WHERE s.SITE_NAME = j.value);\n"
               "  INSERT INTO tab_notice_recipient (SITE_ID, NOTICE_DATETIME, NOTICE_ROWID)\n"
               "    SELECT DISTINCT s.ID, %2.NOTICE_DATETIME, %2.rowid FROM %1 j JOIN tab_notice_recipient_name s ON s.SITE_NAME = j.value\n"
               "    WHERE j.value <> '' AND NOT EXISTS (SELECT 1 FROM tab_notice_recipient r WHERE r.SITE_ID = s.ID\n"
               "      AND r.NOTICE_DATETIME = %2.NOTICE_DATETIME AND r.NOTICE_ROWID = %2.rowid);\n")
        .arg(SqliteSiteNames(row), row);
}

// Removes the recipient rows of the row (OLD).
QString SqliteRemoveRecipients(const QString &row)
{
    return QStringLiteral(
               "  DELETE FROM tab_notice_recipient WHERE NOTICE_ROWID = %2.rowid AND NOTICE_DATETIME = %2.NOTICE_DATETIME\n"
               "    AND SITE_ID IN (SELECT s.ID FROM %1 j JOIN tab_notice_recipient_name s ON s.SITE_NAME = j.value WHERE j.value <> '');\n")
        .arg(SqliteSiteNames(row), row);
}

QStringList SqliteRecipientStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tab_notice_recipient_name (\n"
                       "  ID        INTEGER PRIMARY KEY,\n"
                       "  SITE_NAME TEXT NOT NULL UNIQUE\n"
                       ")"),
        // NOTICE_DATETIME with the affinity of tab_notice's, so that a copied value compares the same.
        QStringLiteral("CREATE TABLE IF NOT EXISTS tab_notice_recipient (\n"
                       "  SITE_ID         INTEGER NOT NULL,\n"
                       "  NOTICE_DATETIME TIMESTAMP NOT NULL,\n"
                       "  NOTICE_ROWID    INTEGER NOT NULL,\n"
                       "  PRIMARY KEY (SITE_ID, NOTICE_DATETIME, NOTICE_ROWID)\n"
                       ") WITHOUT ROWID"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS tab_notice_recipient_insert AFTER INSERT ON tab_notice BEGIN\n")
            + SqliteAddRecipients(QStringLiteral("NEW")) + QStringLiteral("END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS tab_notice_recipient_delete AFTER DELETE ON tab_notice BEGIN\n")
            + SqliteRemoveRecipients(QStringLiteral("OLD"))
            + QStringLiteral("END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS tab_notice_recipient_update AFTER UPDATE ON tab_notice\n"
                       "WHEN OLD.REC_SITE IS NOT NEW.REC_SITE OR OLD.NOTICE_DATETIME IS NOT NEW.NOTICE_DATETIME\n"
                       "  OR OLD.rowid IS NOT NEW.rowid BEGIN\n")
            + SqliteRemoveRecipients(QStringLiteral("OLD"))
            + SqliteAddRecipients(QStringLiteral("NEW")) + QStringLiteral("END"),
    };
}

// PostgreSQL: the key is (site number, NOTICE_DATETIME, GUID), and a row's names are exactly
// the names its REC_SITE holds enclosed in semicolons (the pieces between two semicolons, not
// the text before the first one or after the last one), each once: a notice row names a site
// when it has that site's recipient row, and the queries and the rules ask nothing else. The
// triggers are statement triggers over the statement's changed rows (transition tables), so a
// purge or a bulk load changes the recipient rows in one pass per statement, looked up by key;
// they run as the owner, whatever role wrote tab_notice (site roles only read their own
// recipient rows, see the rules below). The key index keeps the name the unread query's index
// has always had. A table copied or replicated without its triggers needs its recipient rows
// built again (RebuildRecipients).
// A name the list holds twice is given twice unless distinct is asked for; a statement that
// conflicts on it (ON CONFLICT DO NOTHING) or deletes it needs no more.
// (The slice is written "[2 : n]": a colon before a name would read as a bound parameter.)
QString PostgresSiteNames(const QString &row, bool distinct = false)
{
    return QStringLiteral("(SELECT %2p FROM unnest((string_to_array(%1.REC_SITE, ';'))"
                          "[2 : cardinality(string_to_array(%1.REC_SITE, ';')) - 1]) AS p WHERE p <> '')")
        .arg(row, distinct ? QStringLiteral("DISTINCT ") : QString());
}

// rows: a FROM item of tab_notice rows (its REC_SITE, NOTICE_DATETIME and GUID).
QString PostgresAddRecipients(const QString &rows)
{
    // The names without a number first, so that a name known already costs no number.
    return QStringLiteral(
               "    INSERT INTO tab_notice_recipient_name (SITE_NAME)\n"
               "      SELECT DISTINCT s.name FROM %1 n CROSS JOIN LATERAL %2 AS s(name)\n"
               "      WHERE NOT EXISTS (SELECT 1 FROM tab_notice_recipient_name m WHERE m.SITE_NAME = s.name)\n"
               "      ON CONFLICT (SITE_NAME) DO NOTHING;\n"
               "    INSERT INTO tab_notice_recipient (SITE_ID, NOTICE_DATETIME, GUID)\n"
               "      SELECT m.ID, n.NOTICE_DATETIME, n.GUID FROM %1 n CROSS JOIN LATERAL %2 AS s(name)\n"
               "      JOIN tab_notice_recipient_name m ON m.SITE_NAME = s.name\n"
               "      ON CONFLICT DO NOTHING;\n")
        .arg(rows, PostgresSiteNames(QStringLiteral("n")));
}

// The keys first: a delete joined to the changed rows themselves would carry each whole row
// (its body too) through every join, for rechecking.
QString PostgresRemoveRecipients(const QString &rows)
{
    return QStringLiteral(
               "    WITH k AS MATERIALIZED (SELECT m.ID, o.NOTICE_DATETIME, o.GUID FROM %1 o CROSS JOIN LATERAL %2 AS s(name)\n"
               "      JOIN tab_notice_recipient_name m ON m.SITE_NAME = s.name)\n"
               "    DELETE FROM tab_notice_recipient r USING k\n"
               "      WHERE r.SITE_ID = k.ID AND r.NOTICE_DATETIME = k.NOTICE_DATETIME AND r.GUID = k.GUID;\n")
        .arg(rows, PostgresSiteNames(QStringLiteral("o")));
}

// The rows of one transition table that the other has not with the same key, time and list.
QString PostgresChangedRows(const QString &table, const QString &other)
{
    return QStringLiteral("(SELECT GUID, NOTICE_DATETIME, REC_SITE FROM %1 EXCEPT SELECT GUID, NOTICE_DATETIME, REC_SITE FROM %2)")
        .arg(table, other);
}

QStringList PostgresRecipientStatements()
{
    QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tab_notice_recipient_name (\n"
                       "  ID        bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                       "  SITE_NAME text NOT NULL UNIQUE\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tab_notice_recipient (\n"
                       "  SITE_ID         bigint NOT NULL,\n"
                       "  NOTICE_DATETIME TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL,\n"
                       "  GUID            text NOT NULL,\n"
                       "  CONSTRAINT TAB_NOTICE_I1 PRIMARY KEY (SITE_ID, NOTICE_DATETIME, GUID)\n"
                       ")"),
        QStringLiteral("ALTER TABLE tab_notice_recipient SET (parallel_workers = 0)"),
        // Every statement here goes from the changed rows to their keys, a probe of an index
        // each: joined as sets, the planner would rather hash the whole recipient table for a
        // large purge or load (and compile the plan, which costs more than running it).
        QStringLiteral("CREATE OR REPLACE FUNCTION tab_notice_recipients() RETURNS trigger\n"
                       "LANGUAGE plpgsql SECURITY DEFINER SET enable_hashjoin = off SET enable_mergejoin = off SET jit = off AS $$\n"
                       "BEGIN\n"
                       "  IF TG_OP = 'INSERT' THEN\n")
            + PostgresAddRecipients(QStringLiteral("notice_new"))
            + QStringLiteral("  ELSIF TG_OP = 'DELETE' THEN\n")
            + PostgresRemoveRecipients(QStringLiteral("notice_old"))
            + QStringLiteral("  ELSIF TG_OP = 'UPDATE' THEN\n")
            + PostgresRemoveRecipients(PostgresChangedRows(QStringLiteral("notice_old"), QStringLiteral("notice_new")))
            + PostgresAddRecipients(PostgresChangedRows(QStringLiteral("notice_new"), QStringLiteral("notice_old")))
            + QStringLiteral("  ELSE\n"
                             "    TRUNCATE tab_notice_recipient;\n"
                             "  END IF;\n"
                             "  RETURN NULL;\n"
                             "END\n"
                             "$$"),
    };
    const struct
    {
        const char *name;
        const char *event;
    } triggers[] = {
        {"tab_notice_recipient_insert", "AFTER INSERT ON tab_notice REFERENCING NEW TABLE AS notice_new"},
        {"tab_notice_recipient_delete", "AFTER DELETE ON tab_notice REFERENCING OLD TABLE AS notice_old"},
        {"tab_notice_recipient_update", "AFTER UPDATE ON tab_notice REFERENCING OLD TABLE AS notice_old NEW TABLE AS notice_new"},
        {"tab_notice_recipient_truncate", "AFTER TRUNCATE ON tab_notice"},
    };
    for (const auto &t : triggers) {
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON tab_notice").arg(QLatin1String(t.name))
                   << QStringLiteral("CREATE TRIGGER %1 %2 FOR EACH STATEMENT EXECUTE FUNCTION tab_notice_recipients()")
                          .arg(QLatin1String(t.name), QLatin1String(t.event));
    }
    return statements;
}

// The VARCHAR widths of the tables above; the schema test holds both texts to this list.
const ColumnLimit kColumnLimits[] = {
    {"tab_notice", "guid", 38, "消息编号"},
    {"tab_notice", "send_site", 100, "发布站点"},
    {"tab_notice", "person", 100, "发送人"},
    {"tab_notice", "title", 100, "标题"},
    {"tab_notice", "rec_site", 4000, "接收站点列表"},
    {"tab_notice", "content", 4000, "正文（第 1 段）"},
    {"tab_notice", "content1", 4000, "正文（第 2 段）"},
    {"tab_notice", "content2", 4000, "正文（第 3 段）"},
    {"tab_notice", "specify_person", 100, "指定接收人"},
    {"tab_notice", "file_path", 500, "附件路径"},
    {"tab_notice_see", "guid", 38, "消息编号"},
    {"tab_notice_see", "site_name", 100, "查看站点"},
    {"tab_notice_see", "employee_name", 100, "查看人"},
    {"tab_site", "site_code", 20, "站点编号"},
    {"tab_site", "site_name", 100, "站点名称"},
    {"tab_site", "superior_site", 100, "上级站点"},
    {"tab_site", "site_type", 50, "站点类型"},
    {"tab_site", "province", 50, "省份"},
};

} // namespace

std::span<const ColumnLimit> ColumnLimits()
{
    return kColumnLimits;
}

const ColumnLimit *ColumnLimitOf(QStringView table, QStringView column)
{
    for (const ColumnLimit &limit : kColumnLimits)
        if (table.compare(QLatin1String(limit.table), Qt::CaseInsensitive) == 0
            && column.compare(QLatin1String(limit.column), Qt::CaseInsensitive) == 0)
            return &limit;
    return nullptr;
}

const ColumnLimit *ColumnLimitOfRefusal(QStringView message)
{
    static const QLatin1String prefix("CHECK constraint failed: ");
    const qsizetype at = message.indexOf(prefix);
    if (at < 0)
        return nullptr;
    qsizetype end = at + prefix.size();
    while (end < message.size() && (message[end].isLetterOrNumber() || message[end] == u'_'))
        ++end;
    const QStringView name = message.mid(at + prefix.size(), end - at - prefix.size());
    for (const ColumnLimit &limit : kColumnLimits)
        if (name.compare(QString(QLatin1String(limit.table) + u'_' + QLatin1String(limit.column)
                                 + QLatin1String("_length")), Qt::CaseInsensitive) == 0)
            return &limit;
    return nullptr;
}

QString TooLongMessage(const ColumnLimit &limit)
{
    return QStringLiteral("详细：%1最多 %2 个字符，这一项太长，数据库不能保存：请缩短后再试！")
        .arg(QString::fromUtf8(limit.meaning))
        .arg(limit.maxChars);
}

QStringList SchemaStatements(platform::Connection::Dialect dialect)
{
    QStringList statements;
    if (dialect == platform::Connection::Dialect::Postgres) {
        // The owner's check before anything is made.
        statements.append(QString::fromUtf8(kPostgresRules[0]));
        for (const char *s : kPostgres)
            statements.append(QString::fromUtf8(s));
        statements += PostgresRecipientStatements();
        for (const char *s : std::span(kPostgresRules).subspan(1))
            statements.append(QString::fromUtf8(s));
    } else {
        for (const char *s : kSqlite)
            statements.append(QString::fromUtf8(s));
        statements += SqliteRecipientStatements();
    }
    return statements;
}

void RebuildRecipients(platform::Connection &connection)
{
    if (connection.dialect() == platform::Connection::Dialect::Postgres) {
        connection.runInTransaction([&] {
            // The key is made once after the rows are in, by one sort, rather than row by row.
            connection.query(QStringLiteral("SELECT set_config('maintenance_work_mem', '256MB', true)"));
            connection.execute(QStringLiteral("ALTER TABLE tab_notice_recipient DROP CONSTRAINT IF EXISTS TAB_NOTICE_I1"));
            connection.execute(QStringLiteral("TRUNCATE tab_notice_recipient"));
            const QString names = PostgresSiteNames(QStringLiteral("n"), true);
            connection.execute(QStringLiteral("INSERT INTO tab_notice_recipient_name (SITE_NAME) SELECT d.name FROM "
                                              "(SELECT DISTINCT s.name FROM tab_notice n CROSS JOIN LATERAL %1 AS s(name)) d "
                                              "WHERE NOT EXISTS (SELECT 1 FROM tab_notice_recipient_name m WHERE m.SITE_NAME = d.name) "
                                              "ORDER BY 1").arg(names));
            connection.execute(QStringLiteral("INSERT INTO tab_notice_recipient (SITE_ID, NOTICE_DATETIME, GUID) "
                                              "SELECT m.ID, n.NOTICE_DATETIME, n.GUID FROM tab_notice n CROSS JOIN LATERAL %1 AS s(name) "
                                              "JOIN tab_notice_recipient_name m ON m.SITE_NAME = s.name").arg(names));
            connection.execute(QStringLiteral("ALTER TABLE tab_notice_recipient ADD CONSTRAINT TAB_NOTICE_I1 "
                                              "PRIMARY KEY (SITE_ID, NOTICE_DATETIME, GUID)"));
            connection.execute(QStringLiteral("ANALYZE tab_notice_recipient_name"));
            connection.execute(QStringLiteral("ANALYZE tab_notice_recipient"));
        });
        return;
    }
    connection.runInTransaction([&] {
        connection.execute(QStringLiteral("DELETE FROM tab_notice_recipient"));
        connection.execute(QStringLiteral("DELETE FROM tab_notice_recipient_name"));
        const QString names = SqliteSiteNames(QStringLiteral("t"));
        connection.execute(QStringLiteral("INSERT INTO tab_notice_recipient_name (SITE_NAME) SELECT DISTINCT j.value "
                                          "FROM tab_notice t, %1 j WHERE j.value <> '' ORDER BY 1").arg(names));
        // In key order, so that the rows are appended to the index instead of scattered into it.
        connection.execute(QStringLiteral("INSERT OR IGNORE INTO tab_notice_recipient (SITE_ID, NOTICE_DATETIME, NOTICE_ROWID) "
                                          "SELECT s.ID, t.NOTICE_DATETIME, t.rowid "
                                          "FROM tab_notice t, %1 j JOIN tab_notice_recipient_name s ON s.SITE_NAME = j.value "
                                          "WHERE j.value <> '' ORDER BY 1, 2, 3").arg(names));
    });
}

void QuietSchemaNotices(platform::Connection &connection)
{
    if (connection.dialect() == platform::Connection::Dialect::Postgres)
        connection.query(QStringLiteral("SELECT set_config('client_min_messages', 'warning', true)"));
}

void CreateSchema(platform::Connection &connection)
{
    const QStringList statements = SchemaStatements(connection.dialect());
    connection.runInTransaction([&] {
        QuietSchemaNotices(connection);
        for (const QString &statement : statements)
            connection.execute(statement);
    });
}
