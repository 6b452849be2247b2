/*
 * Checks the database layer by running the same tests against the backends that AllBackends()
 * supplies, so both SQL dialects have to give the same visible results. The fixture opens the
 * database before a test body runs, and the bodies then work through that one connection. The
 * tests cover bound values, column names and types, refusals, nested transactions, batch inserts,
 * catalog lookups, schema creation and recovery from a lost connection. Several tests count rows
 * after a failure, because the exception alone would not show what was left in the tables. The
 * date-time parser is tested apart from this, with no database.
 */
#include "platform/db/Connection.h"
#include "store/schema/Dialect.h"
#include "store/schema/Schema.h"

#include "support/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using platform::Connection;
using platform::DatabaseError;
using platform::Params;
using platform::RowSet;

namespace {

QString Str(const QVariant &v) { return v.toString(); }

// GoogleTest builds a new fixture object for each test and parameter, so the connection pointer is
// never shared between tests.
class ConnectionTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // A null result means the backend cannot be reached. Skipping inside SetUp keeps the test
        // body from running, which is why the bodies use db without checking it.
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "database not available";
    }
    // Needed where the test itself must differ by database: the index catalog and the way a
    // connection is broken.
    bool pg() const { return db->dialect() == Connection::Dialect::Postgres; }
    // The table name is joined into the SQL text, so pass fixed names and no outside values.
    // COUNT(*) returns one row even for an empty table, so at(0, 0) has a cell to read.
    qint64 count(const QString &table)
    {
        return db->query(QStringLiteral("SELECT COUNT(*) FROM ") + table).at(0, 0).toLongLong();
    }

    std::unique_ptr<Connection> db;
};

// Values that would change a statement spliced into its text come back verbatim.
TEST_P(ConnectionTest, HostileValuesAreStoredAndReadBackVerbatim)
{
    // The values mix quotes, statement ends, comment marks, placeholder look-alikes and
    // backslashes with text outside ASCII. The last one is 4000 characters but 12000 bytes in
    // UTF-8, so a column width counted in bytes would refuse it.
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
        // :v stands twice in the statement but is supplied once, so a single named value has to
        // fill both columns.
        db->execute(QStringLiteral("INSERT INTO tab_notice (CONTENT, REC_SITE, PERSON) VALUES (:v, :v, :p)"),
                    {{QStringLiteral("v"), value}, {QStringLiteral("p"), QStringLiteral("x")}});
        // The value is bound in the WHERE clause too. The row is found only if the stored text
        // equals the bound text, which checks the parameter in a comparison as well as in an
        // insert.
        const RowSet rows = db->query(QStringLiteral("SELECT CONTENT, REC_SITE FROM tab_notice WHERE CONTENT = :v"),
                                      {{QStringLiteral("v"), value}});
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(Str(rows.at(0, 0)), value);
        EXPECT_EQ(Str(rows.at(0, 1)), value);
        // Empties the table between values. It also fails if an earlier value had managed to drop
        // tab_notice.
        db->execute(QStringLiteral("DELETE FROM tab_notice"));
    }
    EXPECT_EQ(count(QStringLiteral("tab_site")), 0);   // still there
}

TEST_P(ConnectionTest, PlaceholdersOutsideLiteralsAndComments)
{
    // The quoted ':v' must stay text, :v and :V must both take the value named v, and :missing
    // must not be asked for because it follows the comment mark. The line break ends that comment.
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
        // The message has to name the placeholder, colon included, so that a caller can find it in
        // a long statement.
        EXPECT_TRUE(e.message().contains(QStringLiteral(":absent"))) << e.what();
    }
}

// Column names as the statement names them; date-times as date-times under any alias, and a
// text that looks like a date stays text.
TEST_P(ConnectionTest, AliasesAndDateTimes)
{
    // NOTICE_DATETIME and GUID are left out on purpose, so the values read back below are the ones
    // the database fills in.
    db->execute(QStringLiteral("INSERT INTO tab_notice (PERSON, TITLE) VALUES (:p, :t)"),
                {{QStringLiteral("p"), QStringLiteral("张三")}, {QStringLiteral("t"), QStringLiteral("2024-01-02 03:04:05")}});
    // The aliases are set in an inner SELECT and read through *, so the outer statement shows
    // neither the real column names nor their types. The date-time must still be recognised.
    const RowSet rows = db->query(QStringLiteral(
        "SELECT * FROM (SELECT PERSON AS 发送人, NOTICE_DATETIME AS 发布时间, TITLE AS 标题, GUID FROM tab_notice) x"));
    ASSERT_EQ(rows.rowCount(), 1);
    // The fourth column is left out of the comparison because its letter case depends on the
    // backend: PostgreSQL folds an unquoted GUID to lower case.
    EXPECT_EQ(rows.columns.mid(0, 3), QStringList({QStringLiteral("发送人"), QStringLiteral("发布时间"), QStringLiteral("标题")}));
    EXPECT_EQ(rows.at(0, 0).toString(), QStringLiteral("张三"));
    // The type is checked, not just the text, since both columns would look like dates when
    // printed. The title has the shape of a date-time and must still arrive as a QString.
    EXPECT_EQ(rows.at(0, 1).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(rows.at(0, 2).typeId(), QMetaType::QString);
    EXPECT_EQ(rows.at(0, 2).toString(), QStringLiteral("2024-01-02 03:04:05"));
    // Filled by the database: its local clock and a braced upper-case GUID.
    const qint64 skew = rows.at(0, 1).toDateTime().secsTo(QDateTime::currentDateTime());
    // The difference may have either sign, so its absolute value is compared. A clock in UTC on a
    // machine one hour away from it would give 3600 seconds and fail the limit of 120.
    EXPECT_LE(std::abs(skew), 120) << rows.at(0, 1).toDateTime().toString().toStdString();
    static const QRegularExpression guid(QStringLiteral(
        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(rows.at(0, 3).toString()).hasMatch()) << rows.at(0, 3).toString().toStdString();

    // see_date is omitted, so its default is read back, this time through a direct alias with no
    // inner SELECT.
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES ('g', 's', 'e')"));
    const RowSet seen = db->query(QStringLiteral("SELECT see_date AS 查看日期 FROM tab_notice_see"));
    EXPECT_EQ(seen.at(0, 0).typeId(), QMetaType::QDateTime);

    // A date-time parameter compares with the column on both databases.
    const QDateTime stamp(QDate(2024, 3, 4), QTime(5, 6, 7));
    // No WHERE is needed, as the table holds the single row inserted above. The QDateTime is bound
    // as it is, not turned into text first.
    db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = :d"), {{QStringLiteral("d"), stamp}});
    const SqlDialect dialect(*db);
    // dateTimeParam returns SQL text around a named placeholder, so the names a and b must match
    // the parameter list. BETWEEN includes both ends: the stored 05:06:07 equals the lower bound,
    // and the upper one is 05:06:08.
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
        // Just the table name is looked for, because the wording around it differs between the
        // servers.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_table"))) << e.what();
    }
    // The three values form the whole primary key of tab_notice_see, so running the same text
    // twice makes the second run a duplicate.
    const QString insert = QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES ('g', 's', 'e')");
    db->execute(insert);
    try {
        db->execute(insert);
        FAIL() << "expected a refused duplicate";
    } catch (const DatabaseError &e) {
        // SQLite writes UNIQUE in capitals and PostgreSQL writes it in lower case, hence the
        // comparison without regard to case.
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

    // B is inserted successfully before the throw, so a count that stays at 1 proves the rollback.
    // EXPECT_THROW proves that the callback's own exception reaches the caller.
    EXPECT_THROW(db->runInTransaction([&] {
        db->execute(insert, {{QStringLiteral("c"), QStringLiteral("B")}, {QStringLiteral("n"), QStringLiteral("乙")}});
        throw platform::Exception(QStringLiteral("stop"));
    }), platform::Exception);
    EXPECT_EQ(count(QStringLiteral("tab_site")), 1);

    // A refused statement inside: rolled back, rethrown with the server's message (not taken
    // for a lost connection).
    try {
        // C goes in first and would be kept without a rollback. The second insert then repeats the
        // committed key A and is refused, so the count has to remain 1.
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
            // The inner exception is caught inside the outer callback, so the outer transaction
            // ends normally and commits. E is undone with the inner one while D, inserted before
            // it, is kept.
            db->runInTransaction([&] {
                db->execute(insert, {{QStringLiteral("c"), QStringLiteral("E")}, {QStringLiteral("n"), QStringLiteral("戊")}});
                throw platform::Exception(QStringLiteral("inner"));
            });
        } catch (const platform::Exception &) {
        }
    });
    // Sorted by code, the table now holds A and D, so index 1 must be D. B, C and E were all
    // rolled back.
    const RowSet codes = db->query(QStringLiteral("SELECT site_code FROM tab_site ORDER BY site_code"));
    ASSERT_EQ(codes.rowCount(), 2);
    EXPECT_EQ(Str(codes.at(1, 0)), QStringLiteral("D"));
}

// A refused row is reported and the batch goes on, also inside a transaction.
TEST_P(ConnectionTest, InsertRowsGoesPastRefusedRows)
{
    // maxErrors is the number of refusals tolerated, with -1 for no limit. The rows are g1, g1,
    // g2, g2, g3. With 0 the batch stores g1 and stops at row 1: one error, one stored. With 1 it
    // goes on to g2 and stops at row 3: two errors, two stored. With -1 it also reaches g3.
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
        // Without this the g1 left by the previous case would be refused at row 0 and shift the
        // expected errors.
        db->execute(QStringLiteral("DELETE FROM tab_notice_see"));
        std::vector<platform::ApplyError> errors;
        // In PostgreSQL a failed statement blocks the rest of its transaction until a rollback, so
        // this case passes only if a refused row is undone on its own.
        if (c.inTransaction)
            db->runInTransaction([&] { errors = db->insertRows(QStringLiteral("tab_notice_see"), columns, rows, c.maxErrors); });
        else
            errors = db->insertRows(QStringLiteral("tab_notice_see"), columns, rows, c.maxErrors);
        // An ASSERT, because the lines below index into the list and must not run on a shorter
        // one.
        ASSERT_EQ(int(errors.size()), c.errors);
        // The row number counts from zero in the given rows, so 1 is the second g1.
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
    // Takes the list by value and changes its copy. Letter case is ignored that way, while the
    // order of the columns is still compared.
    auto lower = [](QStringList l) { for (QString &s : l) s = s.toLower(); return l; };
    EXPECT_EQ(lower(db->keyColumns(QStringLiteral("tab_notice"))), QStringList{QStringLiteral("guid")});
    // The table is asked for in capitals here, so the lookup must not depend on the case of the
    // name.
    EXPECT_EQ(lower(db->keyColumns(QStringLiteral("TAB_SITE"))), QStringList{QStringLiteral("site_code")});
    EXPECT_EQ(lower(db->keyColumns(QStringLiteral("tab_notice_see"))),
              QStringList({QStringLiteral("guid"), QStringLiteral("site_name"), QStringLiteral("employee_name")}));
    // An unknown table gives an empty list, not an exception.
    EXPECT_TRUE(db->keyColumns(QStringLiteral("no_such_table")).isEmpty());
    // see_date is a column but not part of the key, which separates this result from the one of
    // keyColumns.
    EXPECT_EQ(lower(db->tableColumns(QStringLiteral("tab_notice_see"))),
              QStringList({QStringLiteral("guid"), QStringLiteral("site_name"), QStringLiteral("employee_name"),
                           QStringLiteral("see_date")}));
}

TEST_P(ConnectionTest, SchemaIsIdempotentAndNamesItsIndexes)
{
    // The row goes in before the schema is created a second time. If that run dropped and rebuilt
    // the table, the count would fall to 0.
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('A', '甲')"));
    CreateSchema(*db);
    EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
    const RowSet indexes = db->query(pg() ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = 'public'")
                                          : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    QStringList names;
    // Names are raised to upper case because PostgreSQL keeps unquoted names in lower case.
    // Further indexes in the list, such as those SQLite makes for keys, do no harm since only the
    // presence of three is tested.
    for (int r = 0; r < indexes.rowCount(); ++r)
        names.append(indexes.at(r, 0).toString().toUpper());
    for (const char *name : {"TAB_NOTICE_I", "TAB_NOTICE_I1", "TAB_NOTICE_SEE_P"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(ServerDateTime(*db).date(), QDate::currentDate());
}

// The connection is killed from a second one; the next use reconnects.
TEST_P(ConnectionTest, ReconnectsOnceAfterTheConnectionWasLost)
{
    // Committed before the connection is broken, so the later counts can tell the same data from
    // an empty database.
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('A', '甲')"));
    if (pg()) {
        // A second session with the same settings, because the ended session cannot report on its
        // own end.
        Connection killer(db->settings());
        killer.open();
        // Ends the other sessions on this database and spares its own by pid. Exactly one row is
        // expected, so no third session may be open on the test database. The ASSERT leaves only
        // the lambda, not the test.
        auto kill = [&] {
            const RowSet killed = killer.query(QStringLiteral(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
            ASSERT_EQ(killed.rowCount(), 1);
        };
        kill();
        // This query is the first to meet the dead session. It has to reopen the connection and
        // run again to return 1 instead of throwing.
        EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
        // Inside a transaction the work is gone: the use fails clearly, the next one works.
        try {
            // The server discards B when the session ends. Repeating just the insert of C on a new
            // connection would store half of the transaction, so an error that says the connection
            // was lost is required instead.
            db->runInTransaction([&] {
                db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('B', '乙')"));
                kill();
                db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('C', '丙')"));
            });
            FAIL() << "the transaction cannot survive a lost connection";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("lost"))) << e.what();
        }
        // Still only A, and the same Connection object is usable again after the failed
        // transaction.
        EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
        // A batch goes on after a loss between two rows... on the reopened connection.
        kill();
        // The session is already dead when the batch begins. The row must be stored after a
        // reconnect and not be reported as refused, which leaves A and D in the table.
        const auto errors = db->insertRows(QStringLiteral("tab_site"), {QStringLiteral("site_code"), QStringLiteral("site_name")},
                                           {{QStringLiteral("D"), QStringLiteral("丁")}}, -1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(count(QStringLiteral("tab_site")), 2);
    } else {
        const QString path = db->settings().database;
        const QString saved = path + QStringLiteral(".saved");
        // The copy is made first, as it is the only way to bring the data back after the file is
        // removed.
        ASSERT_TRUE(QFile::copy(path, saved));
        ASSERT_TRUE(QFile::remove(path));
        // On Unix an open handle can still read a file that has been deleted, so the query would
        // succeed unless the connection checks that the path is still there.
        try {
            count(QStringLiteral("tab_site"));
            FAIL() << "a vanished database file must not be served from the old handle";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("does not exist"))) << e.what();
        }
        // By default SQLite creates a missing file when it opens one, and the empty result would
        // hide the loss.
        EXPECT_FALSE(QFile::exists(path)) << "no empty database may be created in its place";
        // With the file back in place the same Connection must reopen it and find the committed
        // row.
        ASSERT_TRUE(QFile::copy(saved, path));
        EXPECT_EQ(count(QStringLiteral("tab_site")), 1);
    }
}

// Runs each TEST_P above once per backend, with BackendName supplying the suffix of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest, AllBackends(), BackendName);

TEST(DateTimeTextTest, ParsesTheStoredFormOnly)
{
    struct Case { const char *text; bool ok; QDateTime expected; };
    // Accepted are a space or a T between date and time, a fraction, missing seconds and a missing
    // time, which becomes midnight. Refused are impossible dates (2023 has no 29 February), hour
    // 24, slashes, and text before or after the date.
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
        // d and t are filled by the call and are read below only when it reports success.
        ASSERT_EQ(platform::ParseDateTimeText(QString::fromUtf8(c.text), d, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(QDateTime(d, t), c.expected);
        }
    }
}

} // namespace
