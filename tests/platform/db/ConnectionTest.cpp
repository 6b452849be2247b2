#include "platform/db/Connection.h"
#include "store/schema/Dialect.h"
#include "store/schema/Schema.h"

#include "support/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using platform::Connection;
using platform::DatabaseError;
using platform::Params;
using platform::RowSet;

namespace {

QString Str(const QVariant &v) { return v.toString(); }

class ConnectionTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "database not available";
    }
    bool pg() const { return db->dialect() == Connection::Dialect::Postgres; }
    qint64 count(const QString &table)
    {
        return db->query(QStringLiteral("SELECT COUNT(*) FROM ") + table).at(0, 0).toLongLong();
    }

    std::unique_ptr<Connection> db;
};

// Values that would change a statement spliced into its text come back verbatim.
TEST_P(ConnectionTest, HostileValuesAreStoredAndReadBackVerbatim)
{
    const QString values[] = {
        QStringLiteral("O'Brien's \"quoted\" text"),
        QStringLiteral("a; DELETE FROM tab_notice; --"),
        QStringLiteral("'); DROP TABLE tab_notice; --"),
        QStringLiteral("-- only a comment"),
        QStringLiteral("/* block */ SELECT * FROM tab_site WHERE 1=1 OR ''=''"),
        QStringLiteral(":title ? $1 %s %_ \\ \\' \\\\"),
        QStringLiteral("问题件:上海浦东营业部；张三"),
        QStringLiteral("emoji 😀 and U+FFFD \uFFFD"),
        QStringLiteral(""),
        QString(4000, u'长'),
    };
    for (const QString &value : values) {
        SCOPED_TRACE(value.left(40).toStdString());
        db->execute(QStringLiteral("INSERT INTO tab_notice (CONTENT, REC_SITE, PERSON) VALUES (:v, :v, :p)"),
                    {{QStringLiteral("v"), value}, {QStringLiteral("p"), QStringLiteral("x")}});
        const RowSet rows = db->query(QStringLiteral("SELECT CONTENT, REC_SITE FROM tab_notice WHERE CONTENT = :v"),
                                      {{QStringLiteral("v"), value}});
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(Str(rows.at(0, 0)), value);
        EXPECT_EQ(Str(rows.at(0, 1)), value);
        db->execute(QStringLiteral("DELETE FROM tab_notice"));
    }
    EXPECT_EQ(count(QStringLiteral("tab_site")), 0);   // still there
}

TEST_P(ConnectionTest, PlaceholdersOutsideLiteralsAndComments)
{
    const RowSet rows = db->query(
        QStringLiteral("SELECT ':v' AS literal, :v AS bound, :V AS again -- :missing\n"),
        {{QStringLiteral("v"), QStringLiteral("value")}});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(Str(rows.at(0, 0)), QStringLiteral(":v"));
    EXPECT_EQ(Str(rows.at(0, 1)), QStringLiteral("value"));
    EXPECT_EQ(Str(rows.at(0, 2)), QStringLiteral("value"));
    try {
        db->query(QStringLiteral("SELECT :absent AS a"));
        FAIL() << "a parameter without a value must be refused";
    } catch (const platform::Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral(":absent"))) << e.what();
    }
}

// A placeholder per list entry, as recipient lists bind them: each finds its own value, names
// ignore case and the first of two equal names is the one used.
TEST_P(ConnectionTest, LongPlaceholderListsBindEachValue)
{
    QString sql = QStringLiteral("SELECT :First AS f");
    platform::Params params{{QStringLiteral("first"), QStringLiteral("甲")}};
    for (int i = 0; i < 300; ++i) {
        sql += QStringLiteral(", :P%1 AS c%1").arg(i);
        params.append({QStringLiteral("p%1").arg(i), QStringLiteral("值%1").arg(i)});
    }
    params.append({QStringLiteral("FIRST"), QStringLiteral("乙")});
    const RowSet rows = db->query(sql, params);
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(Str(rows.at(0, 0)), QStringLiteral("甲"));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(Str(rows.at(0, i + 1)), QStringLiteral("值%1").arg(i));
}

// Column names as the statement names them; date-times as date-times under any alias, and a
// text that looks like a date stays text.
TEST_P(ConnectionTest, AliasesAndDateTimes)
{
    db->execute(QStringLiteral("INSERT INTO tab_notice (PERSON, TITLE) VALUES (:p, :t)"),
                {{QStringLiteral("p"), QStringLiteral("张三")}, {QStringLiteral("t"), QStringLiteral("2024-01-02 03:04:05")}});
    const RowSet rows = db->query(QStringLiteral(
        "SELECT * FROM (SELECT PERSON AS 发送人, NOTICE_DATETIME AS 发布时间, TITLE AS 标题, GUID FROM tab_notice) x"));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.columns.mid(0, 3), QStringList({QStringLiteral("发送人"), QStringLiteral("发布时间"), QStringLiteral("标题")}));
    EXPECT_EQ(rows.at(0, 0).toString(), QStringLiteral("张三"));
    EXPECT_EQ(rows.at(0, 1).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(rows.at(0, 2).typeId(), QMetaType::QString);
    EXPECT_EQ(rows.at(0, 2).toString(), QStringLiteral("2024-01-02 03:04:05"));
    // Filled by the database: its local clock and a braced upper-case GUID.
    const qint64 skew = rows.at(0, 1).toDateTime().secsTo(QDateTime::currentDateTime());
    EXPECT_LE(std::abs(skew), 120) << rows.at(0, 1).toDateTime().toString().toStdString();
    static const QRegularExpression guid(QStringLiteral(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(rows.at(0, 3).toString()).hasMatch()) << rows.at(0, 3).toString().toStdString();

    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES ('g', 's', 'e')"));
    const RowSet seen = db->query(QStringLiteral("SELECT see_date AS 查看日期 FROM tab_notice_see"));
    EXPECT_EQ(seen.at(0, 0).typeId(), QMetaType::QDateTime);

    // A date-time parameter compares with the column on both databases.
    const QDateTime stamp(QDate(2024, 3, 4), QTime(5, 6, 7));
    db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = :d"), {{QStringLiteral("d"), stamp}});
    const SqlDialect dialect(*db);
    const RowSet hit = db->query(QStringLiteral("SELECT NOTICE_DATETIME FROM tab_notice WHERE NOTICE_DATETIME BETWEEN ")
                                     + dialect.dateTimeParam(QStringLiteral("a")) + QStringLiteral(" AND ")
                                     + dialect.dateTimeParam(QStringLiteral("b")),
                                 {{QStringLiteral("a"), stamp}, {QStringLiteral("b"), stamp.addSecs(1)}});
    ASSERT_EQ(hit.rowCount(), 1);
    EXPECT_EQ(hit.at(0, 0).toDateTime(), stamp);
}

TEST_P(ConnectionTest, RefusedStatementCarriesTheServersMessage)
{
    try {
        db->query(QStringLiteral("SELECT * FROM no_such_table"));
        FAIL() << "expected a refusal";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_table"))) << e.what();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("数据库未能执行这项操作："))) << e.what();
    }
    const QString insert = QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES ('g', 's', 'e')");
    db->execute(insert);
    try {
        db->execute(insert);
        FAIL() << "expected a refused duplicate";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("unique"), Qt::CaseInsensitive)) << e.what();
    }
    // The connection is still usable.
    EXPECT_EQ(count(QStringLiteral("tab_notice_see")), 1);
}

TEST_P(ConnectionTest, TransactionCommitsOrRollsBackAndRethrows)
{
    const QString insert = QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES (:c, :n)");
    db->runInTransaction([&] { db->execute(insert, {{QStringLiteral("c"), QStringLiteral("A")}, {QStringLiteral("n"), QStringLiteral("甲")}}); });
    EXPECT_EQ(count(QStringLiteral("tab_site")), 1);

    EXPECT_THROW(db->runInTransaction([&] {
        db->execute(insert, {{QStringLiteral("c"), QStringLiteral("B")}, {QStringLiteral("n"), QStringLiteral("乙")}});
        throw platform::Exception(QStringLiteral("stop"));
    }), platform::Exception);
    EXPECT_EQ(count(QStringLiteral("tab_site")), 1);

    // A refused statement inside: rolled back, rethrown with the server's message (not taken
    // for a lost connection).
    try {
        db->runInTransaction([&] {
            db->execute(insert, {{QStringLiteral("c"), QStringLiteral("C")}, {QStringLiteral("n"), QStringLiteral("丙")}});
            db->execute(insert, {{QStringLiteral("c"), QStringLiteral("A")}, {QStringLiteral("n"), QStringLiteral("again")}});
        });
        FAIL() << "expected the duplicate key to be refused";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("unique"), Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_EQ(count(QStringLiteral("tab_site")), 1);

    // A failing inner transaction undoes only its own work.
    db->runInTransaction([&] {
        db->execute(insert, {{QStringLiteral("c"), QStringLiteral("D")}, {QStringLiteral("n"), QStringLiteral("丁")}});
        try {
            db->runInTransaction([&] {
                db->execute(insert, {{QStringLiteral("c"), QStringLiteral("E")}, {QStringLiteral("n"), QStringLiteral("戊")}});
                throw platform::Exception(QStringLiteral("inner"));
            });
        } catch (const platform::Exception &) {
        }
    });
    const RowSet codes = db->query(QStringLiteral("SELECT site_code FROM tab_site ORDER BY site_code"));
    ASSERT_EQ(codes.rowCount(), 2);
    EXPECT_EQ(Str(codes.at(1, 0)), QStringLiteral("D"));
}

// A refused row is reported and the batch goes on, also inside a transaction.
TEST_P(ConnectionTest, InsertRowsGoesPastRefusedRows)
{
    struct Case { const char *name; bool inTransaction; int maxErrors; int errors; qint64 stored; };
    const Case cases[] = {
        {"no limit", false, -1, 2, 3},
        {"no limit in a transaction", true, -1, 2, 3},
        {"stops after the first refusal", false, 0, 1, 1},
        {"one refusal allowed", false, 1, 2, 2},
    };
    const QStringList columns = {QStringLiteral("guid"), QStringLiteral("site_name"), QStringLiteral("employee_name")};
    const std::vector<QVariantList> rows = {
        {QStringLiteral("g1"), QStringLiteral("s"), QStringLiteral("e")},
        {QStringLiteral("g1"), QStringLiteral("s"), QStringLiteral("e")},   // duplicate
        {QStringLiteral("g2"), QStringLiteral("s"), QStringLiteral("e")},
        {QStringLiteral("g2"), QStringLiteral("s"), QStringLiteral("e")},   // duplicate
        {QStringLiteral("g3"), QStringLiteral("s"), QStringLiteral("e")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->execute(QStringLiteral("DELETE FROM tab_notice_see"));
        std::vector<platform::ApplyError> errors;
        if (c.inTransaction)
            db->runInTransaction([&] { errors = db->insertRows(QStringLiteral("tab_notice_see"), columns, rows, c.maxErrors); });
        else
            errors = db->insertRows(QStringLiteral("tab_notice_see"), columns, rows, c.maxErrors);
        ASSERT_EQ(int(errors.size()), c.errors);
        EXPECT_EQ(errors[0].row, 1);
        EXPECT_FALSE(errors[0].message.isEmpty());
        if (c.errors > 1) {
            EXPECT_EQ(errors[1].row, 3);
        }
        EXPECT_EQ(count(QStringLiteral("tab_notice_see")), c.stored);
    }
}

TEST_P(ConnectionTest, KeyAndTableColumns)
{
    auto lower = [](QStringList l) { for (QString &s : l) s = s.toLower(); return l; };
    EXPECT_EQ(lower(db->keyColumns(QStringLiteral("tab_notice"))), QStringList{QStringLiteral("guid")});
    EXPECT_EQ(lower(db->keyColumns(QStringLiteral("TAB_SITE"))), QStringList{QStringLiteral("site_code")});
    EXPECT_EQ(lower(db->keyColumns(QStringLiteral("tab_notice_see"))),
              QStringList({QStringLiteral("guid"), QStringLiteral("site_name"), QStringLiteral("employee_name")}));
    EXPECT_TRUE(db->keyColumns(QStringLiteral("no_such_table")).isEmpty());
    // PostgreSQL's seen records also carry the notice's sending site, for the database's rules.
    QStringList seenColumns{QStringLiteral("guid"), QStringLiteral("site_name"), QStringLiteral("employee_name"),
                            QStringLiteral("see_date")};
    if (pg())
        seenColumns << QStringLiteral("notice_send_site");
    EXPECT_EQ(lower(db->tableColumns(QStringLiteral("tab_notice_see"))), seenColumns);
}

TEST_P(ConnectionTest, SchemaIsIdempotentAndNamesItsIndexes)
{
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('A', '甲')"));
    CreateSchema(*db);
    EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
    const RowSet indexes = db->query(pg() ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 'public'")
                                          : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    QStringList names;
    for (int r = 0; r < indexes.rowCount(); ++r)
        names.append(indexes.at(r, 0).toString().toUpper());
    for (const char *name : {"TAB_NOTICE_I", "TAB_NOTICE_I1", "TAB_NOTICE_SEE_P"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(ServerDateTime(*db).date(), QDate::currentDate());
}

// The connection is killed from a second one; the next use reconnects.
TEST_P(ConnectionTest, ReconnectsOnceAfterTheConnectionWasLost)
{
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('A', '甲')"));
    if (pg()) {
        Connection killer(db->settings());
        killer.open();
        auto kill = [&] {
            const RowSet killed = killer.query(QStringLiteral(
                "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
            ASSERT_EQ(killed.rowCount(), 1);
            ASSERT_TRUE(killed.at(0, 0).toBool());
        };
        kill();
        EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
        // Inside a transaction the work is gone: the use fails clearly, the next one works.
        try {
            db->runInTransaction([&] {
                db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('B', '乙')"));
                kill();
                db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('C', '丙')"));
            });
            FAIL() << "the transaction cannot survive a lost connection";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("事务进行中断开"))) << e.what();
        }
        EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
        // A batch goes on after a loss between two rows... on the reopened connection.
        kill();
        const auto errors = db->insertRows(QStringLiteral("tab_site"), {QStringLiteral("site_code"), QStringLiteral("site_name")},
                                           {{QStringLiteral("D"), QStringLiteral("丁")}}, -1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(count(QStringLiteral("tab_site")), 2);
        // So does a single write: the closed connection is seen before anything is sent.
        kill();
        EXPECT_EQ(db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('E', '戊')")), 1);
        EXPECT_EQ(count(QStringLiteral("tab_site")), 3);
    } else {
        const QString path = db->settings().database;
        const QString saved = path + QStringLiteral(".saved");
        ASSERT_TRUE(QFile::copy(path, saved));
        ASSERT_TRUE(QFile::remove(path));
        try {
            count(QStringLiteral("tab_site"));
            FAIL() << "a vanished database file must not be served from the old handle";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("不存在"))) << e.what();
        }
        EXPECT_FALSE(QFile::exists(path)) << "no empty database may be created in its place";
        ASSERT_TRUE(QFile::copy(saved, path));
        EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest, AllBackends(), BackendName);

TEST(ConnectionStatementTest, OnlyReadsAreTakenForReads)
{
    struct Case { const char *sql; bool read; };
    const Case cases[] = {
        {"SELECT * FROM tab_notice", true},
        {"  \n select count(*) from tab_site", true},
        {"-- list\n/* sites */ (SELECT site_name FROM tab_site) UNION SELECT 'x'", true},
        {"WITH recursive owned(code) AS (SELECT 1) SELECT code FROM owned", true},
        {"VALUES (1)", true},
        {"SELECT 'insert into x' AS text, \"update\" FROM t", true},
        {"SELECT update_time, deleted FROM t", true},
        {"INSERT INTO tab_notice (TITLE) VALUES ('a')", false},
        {"insert into tab_notice_see select * from x", false},
        {"UPDATE tab_notice SET TITLE = 'a'", false},
        {"DELETE FROM tab_notice", false},
        {"WITH d AS (DELETE FROM tab_notice RETURNING GUID) SELECT * FROM d", false},
        {"SELECT * INTO copy_of FROM tab_notice", false},
        {"SELECT * FROM tab_notice FOR UPDATE", false},
        {"CALL rec_notice('a')", false},
        {"CREATE TABLE t (a int)", false},
        {"", false},
        {"-- nothing", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Connection::isReadStatement(QString::fromUtf8(c.sql)), c.read);
    }
}

TEST(ConnectionStatementTest, MessagesSayWhatToDo)
{
    platform::ConnectionSettings settings;
    settings.driver = QStringLiteral("ODBC");
    Connection odd(settings);
    try {
        odd.open();
        FAIL() << "an unknown driver must be refused";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("数据库驱动\"ODBC\"不受支持：请在数据库设置中选用 QSQLITE 或 QPSQL。"));
    }
    std::unique_ptr<Connection> db = OpenTestDatabase(Backend::Sqlite);
    ASSERT_TRUE(db);
    try {
        db->query(QStringLiteral("SELECT :absent AS a"));
        FAIL() << "a parameter without a value must be refused";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("语句的参数 :absent 没有给值，语句无法执行：请联系系统管理员。"));
    }
}

// The test server's backends are terminated from inside the statement that writes, once the
// sequence die_once is first advanced: after the write was committed, or before.
class PostgresConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = OpenTestDatabase(Backend::Postgres);
        if (!db)
            GTEST_SKIP() << "PostgreSQL not available";
        db->execute(QStringLiteral("CREATE SEQUENCE die_once"));
        db->execute(QStringLiteral(
            "CREATE FUNCTION die_once() RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
            "IF nextval('die_once') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
            "PERFORM pg_sleep(30); END IF; RETURN 0; END $$"));
        db->execute(QStringLiteral(
            "CREATE PROCEDURE commit_then_die(t text) LANGUAGE plpgsql AS $$ BEGIN "
            "INSERT INTO tab_notice (TITLE, PERSON) VALUES (t, 'x'); COMMIT; PERFORM die_once(); END $$"));
        db->execute(QStringLiteral(
            "CREATE FUNCTION die_on_marked_notice() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.PERSON = 'die' THEN PERFORM die_once(); END IF; RETURN NEW; END $$"));
        db->execute(QStringLiteral(
            "CREATE FUNCTION die_on_marked_seen() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.EMPLOYEE_NAME = 'die' THEN PERFORM die_once(); END IF; RETURN NEW; END $$"));
        db->execute(QStringLiteral("CREATE TRIGGER die_notice BEFORE INSERT ON tab_notice FOR EACH ROW "
                                   "EXECUTE FUNCTION die_on_marked_notice()"));
        db->execute(QStringLiteral("CREATE TRIGGER die_seen BEFORE INSERT ON tab_notice_see FOR EACH ROW "
                                   "EXECUTE FUNCTION die_on_marked_seen()"));
    }
    qint64 count(const QString &sql) { return db->query(sql).at(0, 0).toLongLong(); }

    std::unique_ptr<Connection> db;
};

// A write whose connection died is never sent again: exactly one row or none, with a message
// that says to check first; a read afterwards reconnects, and so does the next write.
TEST_F(PostgresConnectionTest, WriteIsNotReplayedAfterTheConnectionDied)
{
    struct Case { const char *name; const char *sql; qint64 stored; };
    const Case cases[] = {
        {"died after the commit", "CALL commit_then_die('标题')", 1},
        {"died before the commit", "INSERT INTO tab_notice (TITLE, PERSON) VALUES ('标题', 'die')", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db->execute(QStringLiteral("DELETE FROM tab_notice"));
        db->query(QStringLiteral("SELECT setval('die_once', 1, false)"));
        try {
            db->execute(QString::fromUtf8(c.sql));
            FAIL() << "the lost connection must be reported";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("与数据库的连接已断开，这项操作可能已经保存，也可能没有保存"))) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("terminating connection"))) << e.what();
        }
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_notice WHERE TITLE = '标题'")), c.stored);
        db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, PERSON) VALUES ('again', 'x')"));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_notice WHERE TITLE = 'again'")), 1);
    }
}

// A batch row whose connection died is reported and not sent again; the rows after it were
// not sent yet and are stored on the reopened connection.
TEST_F(PostgresConnectionTest, BatchRowIsNotReplayedAfterTheConnectionDied)
{
    const QStringList columns = {QStringLiteral("guid"), QStringLiteral("site_name"), QStringLiteral("employee_name")};
    const std::vector<QVariantList> rows = {
        {QStringLiteral("g1"), QStringLiteral("s"), QStringLiteral("e")},
        {QStringLiteral("g2"), QStringLiteral("s"), QStringLiteral("die")},
        {QStringLiteral("g3"), QStringLiteral("s"), QStringLiteral("e")},
    };
    const auto errors = db->insertRows(QStringLiteral("tab_notice_see"), columns, rows, -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].row, 1);
    EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("与数据库的连接已断开"))) << errors[0].message.toStdString();
    const RowSet stored = db->query(QStringLiteral("SELECT guid FROM tab_notice_see ORDER BY guid"));
    ASSERT_EQ(stored.rowCount(), 2);
    EXPECT_EQ(Str(stored.at(0, 0)), QStringLiteral("g1"));
    EXPECT_EQ(Str(stored.at(1, 0)), QStringLiteral("g3"));
}

// A read that lost its connection is sent once more on a reopened one.
TEST_F(PostgresConnectionTest, ReadIsRetriedAfterTheConnectionDied)
{
    const quint64 before = db->statementCount();
    const RowSet rows = db->query(QStringLiteral("SELECT die_once() AS died, 7 AS seven"));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.at(0, 1).toInt(), 7);
    EXPECT_GE(db->statementCount() - before, 2u);
    EXPECT_EQ(count(QStringLiteral("SELECT last_value FROM die_once")), 2);
}

int SocketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// Keep-alives and a user time-out on the client's socket and in the server's session, and the
// statement time-out of the settings: a dead peer is noticed within about 30 s.
TEST_F(PostgresConnectionTest, DeadPeerAndStatementTimeOutsReachSocketAndServer)
{
    struct Case { const char *name; QString options; int timeoutSeconds; int idle; QString serverTimeout; };
    const Case cases[] = {
        {"defaults", QString(), 30, 10, QStringLiteral("30s")},
        {"options given", QStringLiteral("keepalives_idle=20"), 7, 20, QStringLiteral("7s")},
        {"no statement limit", QString(), 0, 10, QStringLiteral("0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::ConnectionSettings settings = db->settings();
        settings.options = c.options;
        settings.statementTimeoutSeconds = c.timeoutSeconds;
        Connection conn(settings);
        conn.open();
        const QVariant handle = conn.database().driver()->handle();
        ASSERT_STREQ(handle.typeName(), "pg_conn*");
        const int fd = PQsocket(*static_cast<PGconn *const *>(handle.constData()));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(SocketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), c.idle);
        EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
        EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
        EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
        const RowSet server = conn.query(QStringLiteral(
            "SELECT current_setting('statement_timeout'), current_setting('tcp_keepalives_idle'), "
            "current_setting('tcp_keepalives_interval'), current_setting('tcp_keepalives_count'), "
            "current_setting('tcp_user_timeout')"));
        EXPECT_EQ(Str(server.at(0, 0)), c.serverTimeout);
        EXPECT_EQ(Str(server.at(0, 1)), QStringLiteral("10"));
        EXPECT_EQ(Str(server.at(0, 2)), QStringLiteral("5"));
        EXPECT_EQ(Str(server.at(0, 3)), QStringLiteral("3"));
        EXPECT_EQ(Str(server.at(0, 4)), QStringLiteral("30000"));
    }
}

// A statement that runs past the time-out is cancelled by the server with its message; the
// connection goes on.
TEST_F(PostgresConnectionTest, StatementTimeOutCancelsALongStatement)
{
    platform::ConnectionSettings settings = db->settings();
    settings.statementTimeoutSeconds = 1;
    Connection conn(settings);
    conn.open();
    try {
        conn.query(QStringLiteral("SELECT pg_sleep(30)"));
        FAIL() << "the statement must be cancelled";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("statement timeout"))) << e.what();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("数据库未能执行这项操作："))) << e.what();
    }
    EXPECT_EQ(conn.query(QStringLiteral("SELECT 1")).at(0, 0).toInt(), 1);
}

// A statement with parameters stays prepared on the server between uses, each use planned for
// its own values; a use that failed, a use inside a use, a table changed under it and a
// reopened session all leave the next use answering as a fresh statement would.
TEST_F(PostgresConnectionTest, RepeatedStatementStaysPrepared)
{
    const QString kept = QStringLiteral("SELECT TITLE, PERSON FROM tab_notice WHERE PERSON = :p /*kept*/ ORDER BY TITLE");
    auto prepared = [this](const char *marker) {
        return count(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE '%%1%'")
                         .arg(QLatin1String(marker)));
    };
    for (const char *person : {"甲", "乙", "甲"})
        db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, PERSON) VALUES (:t, :p)"),
                    {{QStringLiteral("t"), QStringLiteral("%1的通知").arg(QString::fromUtf8(person))},
                     {QStringLiteral("p"), QString::fromUtf8(person)}});
    EXPECT_EQ(db->query(QStringLiteral("SHOW plan_cache_mode")).at(0, 0).toString(), QStringLiteral("force_custom_plan"));

    // Other values on every use, one prepared statement.
    for (const auto &[person, rows] : {std::pair{"甲", 2}, std::pair{"乙", 1}, std::pair{"丙", 0}, std::pair{"甲", 2}})
        EXPECT_EQ(db->query(kept, {{QStringLiteral("p"), QString::fromUtf8(person)}}).rowCount(), rows) << person;
    EXPECT_EQ(prepared("/*kept*/"), 1);

    // A use that fails while reading.
    try {
        db->queryRows(kept, {{QStringLiteral("p"), QStringLiteral("甲")}}, [](const auto &) {},
                      [](const QSqlQuery &) { throw DatabaseError(QStringLiteral("读到一半")); });
        FAIL() << "the handler's error must come through";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("读到一半"));
    }
    EXPECT_EQ(db->query(kept, {{QStringLiteral("p"), QStringLiteral("甲")}}).rowCount(), 2);

    // The same statement run while it is read gets a query of its own: the read it cut short says
    // so instead of ending early as if it had read every row.
    int inner = -1;
    EXPECT_THROW(db->queryRows(kept, {{QStringLiteral("p"), QStringLiteral("甲")}}, [](const auto &) {},
                               [&](const QSqlQuery &) {
                                   if (inner < 0)
                                       inner = db->query(kept, {{QStringLiteral("p"), QStringLiteral("乙")}}).rowCount();
                               }),
                 DatabaseError);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(db->query(kept, {{QStringLiteral("p"), QStringLiteral("甲")}}).rowCount(), 2);

    // A column that changed its type: the kept plan is refused and the statement prepared anew.
    db->execute(QStringLiteral("ALTER TABLE tab_notice ALTER COLUMN TITLE TYPE text"));
    const RowSet changed = db->query(kept, {{QStringLiteral("p"), QStringLiteral("乙")}});
    ASSERT_EQ(changed.rowCount(), 1);
    EXPECT_EQ(Str(changed.at(0, 0)), QStringLiteral("乙的通知"));

    // A session that died: the read is sent again on the new one, prepared there.
    const QString dying = QStringLiteral("SELECT die_once() + :n AS n /*dying*/");
    EXPECT_EQ(db->query(dying, {{QStringLiteral("n"), 5}}).at(0, 0).toInt(), 5);
    EXPECT_EQ(db->query(dying, {{QStringLiteral("n"), 6}}).at(0, 0).toInt(), 6);
    EXPECT_EQ(prepared("/*dying*/"), 1);

    // Only so many are kept.
    for (int i = 0; i < 40; ++i)
        db->query(QStringLiteral("SELECT :v::int + %1 AS v /*many*/").arg(i), {{QStringLiteral("v"), i}});
    EXPECT_LE(prepared("/*many*/"), 32);
    EXPECT_GE(prepared("/*many*/"), 30);
}

TEST(DateTimeTextTest, ParsesTheStoredFormOnly)
{
    struct Case { const char *text; bool ok; QDateTime expected; };
    const Case cases[] = {
        {"2024-02-29 23:59:58", true, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))},
        {"2024-02-29T23:59:58", true, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))},
        {"2024-02-29 23:59:58.123", true, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123))},
        {"2024-02-29 23:59", true, QDateTime(QDate(2024, 2, 29), QTime(23, 59))},
        {"2024-02-29", true, QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2023-02-29 00:00:00", false, {}},
        {"2024-13-01 00:00:00", false, {}},
        {"2024-01-01 24:00:00", false, {}},
        {"2024-01-01 00:00:00x", false, {}},
        {"2024/01/01 00:00:00", false, {}},
        {"标题 2024-01-01", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QDate d;
        QTime t;
        ASSERT_EQ(platform::ParseDateTimeText(QString::fromUtf8(c.text), d, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(QDateTime(d, t), c.expected);
        }
    }
}

} // namespace
