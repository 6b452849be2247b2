/*
 * Runs an in-memory, editable data set against a real database, once for each backend the test
 * support offers. Rows are loaded by open, walked with a cursor, changed under edit, append,
 * insert and delete, and collected in a change log. That log is either sent by applyUpdates,
 * undone by cancelUpdates or accepted locally by mergeChangeLog. Many tests therefore compare two
 * places: what the data set holds and what the tables hold. Field writes need an edit or insert
 * state first, and post or a cursor move completes them.
 */
#include "platform/dataset/ClientDataSet.h"

#include "support/TestDatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using platform::ClientDataSet;
using platform::Connection;
using platform::DataSetState;
using platform::DataSource;
using platform::SortField;

namespace {

// The condition is never true, so opening this gives the columns without rows: an empty batch to
// append to.
const QString kSeenBatch = QStringLiteral("select t.guid,t.site_name,t.employee_name from tab_notice_see t where 1=0");

class ClientDataSetTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Each test opens its database anew. Without one the test is skipped, and its body does
        // not run with a null connection.
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "database not available";
        ds.setRemoteServer(db.get());
    }

    // Leaving out filePath binds an invalid variant, which is stored as NULL. The tests rely on
    // that for notices without an attachment.
    void addNotice(const QString &title, int allowRestore, const QDateTime &when, const QVariant &filePath = {})
    {
        db->execute(QStringLiteral("INSERT INTO tab_notice (PERSON, SEND_SITE, TITLE, ALLOW_RESTORE, NOTICE_DATETIME, FILE_PATH) "
                                   "VALUES (:p, :s, :t, :a, :d, :f)"),
                    {{QStringLiteral("p"), QStringLiteral("张三")}, {QStringLiteral("s"), QStringLiteral("总部")},
                     {QStringLiteral("t"), title}, {QStringLiteral("a"), allowRestore},
                     {QStringLiteral("d"), when}, {QStringLiteral("f"), filePath}});
    }

    // Three notices, opened in title order under the display names.
    void openNotices()
    {
        // Ordered by title the rows become a, b, c at 0, 1, 2, with 2, 10 and 1 in 允许回复. The
        // insertion order differs on purpose from the loaded order.
        addNotice(QStringLiteral("b"), 10, QDateTime(QDate(2024, 1, 2), QTime(8, 0)), QStringLiteral("2024-01-02\\总部\\x.doc"));
        addNotice(QStringLiteral("a"), 2, QDateTime(QDate(2024, 1, 3), QTime(8, 0)));
        addNotice(QStringLiteral("c"), 1, QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
        ds.setCommandText(QStringLiteral("SELECT PERSON AS 发送人, NOTICE_DATETIME AS 发布时间, TITLE AS 标题, "
                                         "ALLOW_RESTORE AS 允许回复, FILE_PATH, GUID FROM tab_notice ORDER BY TITLE"));
        ds.open();
    }

    // Reads by row number and leaves the cursor alone, so it can be used between checks of the
    // current record.
    QStringList column(const QString &name)
    {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.value(r, ds.fieldIndex(name)).toString();
        return out;
    }

    // Asks the database and not the data set, which shows whether a change was really sent.
    qint64 count(const QString &table)
    {
        return db->query(QStringLiteral("SELECT COUNT(*) FROM ") + table).at(0, 0).toLongLong();
    }

    // Declared before the data set, so the connection outlives the data set that uses it.
    std::unique_ptr<Connection> db;
    ClientDataSet ds;
};

TEST_P(ClientDataSetTest, CursorWalksTheRows)
{
    openNotices();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    ASSERT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    QStringList titles;
    for (ds.first(); !ds.eof(); ds.next())
        titles << ds.fieldByName(QStringLiteral("标题")).asString();
    EXPECT_EQ(titles, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Running off the end sets eof but leaves the cursor on the last row, 2, so prior then leads
    // to 1 and not back to 2.
    EXPECT_EQ(ds.recNo(), 2);
    ds.prior();
    EXPECT_EQ(ds.recNo(), 1);
    ds.last();
    EXPECT_EQ(ds.recNo(), 2);
    // With three rows the valid numbers are 0 to 2. A number outside that range throws and is not
    // clamped.
    EXPECT_THROW(ds.setRecNo(3), platform::Exception);
    ds.setRecNo(1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asString(), QStringLiteral("b"));

    // An empty result still has its fields.
    ds.close();
    ds.setCommandText(kSeenBatch);
    ds.open();
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.bof());
    // No row is current in an empty result, which -1 expresses, and bof and eof hold together.
    EXPECT_EQ(ds.recNo(), -1);
    EXPECT_EQ(ds.fieldCount(), 3);
    // Reading a field without a current row gives null and does not throw.
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("GUID")).isNull());
}

TEST_P(ClientDataSetTest, FieldsByNameInAnyCaseWithNullAwareReads)
{
    openNotices();
    ds.setRecNo(1);   // "b", with an attachment
    for (const char *name : {"file_path", "FILE_PATH", "File_Path"})
        EXPECT_EQ(ds.fieldByName(QString::fromLatin1(name)).asString(), QStringLiteral("2024-01-02\\总部\\x.doc")) << name;
    EXPECT_EQ(ds.fieldIndex(QStringLiteral("guid")), ds.fieldIndex(QStringLiteral("GUID")));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("允许回复")).asInteger(), 10);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("发布时间")).asDateTime(), QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    // As text, a date-time has one fixed form with seconds.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("发布时间")).asString(), QStringLiteral("2024-01-02 08:00:00"));
    ds.first();   // "a", no attachment
    const platform::Field path = ds.fieldByName(QStringLiteral("file_path"));
    EXPECT_TRUE(path.isNull());
    // A null reads as an empty string or zero, so callers who must tell it from a real value have
    // to ask isNull.
    EXPECT_EQ(path.asString(), QString());
    EXPECT_EQ(path.asInteger(), 0);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asInteger(), 0);   // not a number
    // findField answers with an empty optional where fieldByName throws, so it suits columns that
    // may be absent.
    EXPECT_FALSE(ds.findField(QStringLiteral("nothing")).has_value());
    try {
        ds.fieldByName(QStringLiteral("nothing"));
        FAIL();
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("数据集没有字段“nothing”：请检查查询语句所选的列。"));
    }
}

TEST_P(ClientDataSetTest, EditPostCancelAndTheChangeLog)
{
    openNotices();
    // Writing in the browse state is refused. The data set does not switch to editing by itself.
    EXPECT_THROW(ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("x")), platform::Exception);
    const QVariant guid = ds.fieldByName(QStringLiteral("GUID")).value();

    ds.edit();
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("changed"));
    ds.cancel();
    // Cancel brings back the loaded value and leaves no trace in the change log.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asString(), QStringLiteral("a"));
    EXPECT_EQ(ds.changeCount(), 0);

    // Posting keeps the row's other values.
    ds.edit();
    ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("changed"));
    ds.post();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asString(), QStringLiteral("changed"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("GUID")).value(), guid);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("发布时间")).asDateTime(), QDateTime(QDate(2024, 1, 3), QTime(8, 0)));
    EXPECT_EQ(ds.changeCount(), 1);
    ds.edit();   // the same row again: still one changed row
    ds.fieldByName(QStringLiteral("允许回复")).setValue(3);
    ds.post();
    EXPECT_EQ(ds.changeCount(), 1);

    ds.append();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    // The new record sits behind rows 0 to 2 and is current before it has been posted.
    EXPECT_EQ(ds.recNo(), 3);
    ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("new"));
    ds.next();   // moving posts
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recordCount(), 4);
    // Two changed rows: the edited one and the appended one.
    EXPECT_EQ(ds.changeCount(), 2);

    ds.setRecNo(1);
    ds.insert();   // before the current row
    // The empty record takes position 1 and moves "b" to 2. Cancelling removes it, so "b" is
    // current at 1 again.
    EXPECT_EQ(ds.recNo(), 1);
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asString(), QStringLiteral("b"));

    ds.deleteRecord();
    // The deleted "b" came from the database, so its removal has to be remembered as a third
    // change.
    EXPECT_EQ(ds.changeCount(), 3);
    EXPECT_EQ(column(QStringLiteral("标题")), QStringList({QStringLiteral("changed"), QStringLiteral("c"), QStringLiteral("new")}));

    ds.setKey();
    EXPECT_EQ(ds.state(), DataSetState::SetKey);
    ds.cancel();
    EXPECT_EQ(ds.state(), DataSetState::Browse);

    // Undoes the edit, the insertion and the deletion together, and restores the loaded order.
    ds.cancelUpdates();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(column(QStringLiteral("标题")), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    ds.last();
    ds.deleteRecord();
    EXPECT_EQ(ds.recNo(), 1);   // the new last row
    // Takes the deletion as the new baseline without sending it. From here on cancelUpdates cannot
    // bring the row back: two rows remain here, while the table still has three.
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    ds.cancelUpdates();   // nothing left to undo
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(count(QStringLiteral("tab_notice")), 3);   // nothing was sent
}

// A text set on a field keeps the column's type where it converts.
TEST_P(ClientDataSetTest, TextOnTypedFieldsKeepsTheType)
{
    openNotices();
    struct Case { const char *field; const char *text; int type; };
    // Text that does not convert is kept as text. Empty text becomes null in a number column but
    // stays an empty string in a text column.
    const Case cases[] = {
        {"允许回复", "1", QMetaType::LongLong},
        {"允许回复", "1.5", QMetaType::Double},
        {"允许回复", "abc", QMetaType::QString},
        {"允许回复", "", QMetaType::UnknownType},
        {"发布时间", "2024-05-06 07:08:09", QMetaType::QDateTime},
        {"发布时间", "tomorrow", QMetaType::QString},
        {"标题", "2024-05-06 07:08:09", QMetaType::QString},
        {"标题", "", QMetaType::QString},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
        // All cases edit the same row, so the type must come from the column and not from the
        // value stored last. After "abc" was kept in 允许回复, an empty text there still gives null.
        ds.edit();
        platform::Field f = ds.fieldByName(QString::fromUtf8(c.field));
        f.setAsString(QString::fromUtf8(c.text));
        ds.post();
        // The field was fetched before post and still reads the current value afterwards, so it is
        // a view on the record and not a snapshot.
        EXPECT_EQ(f.value().typeId(), c.type);
        EXPECT_EQ(f.asString(), QString::fromUtf8(c.text));
    }
}

// The seen batch: appended rows reach the update table; refused duplicates are reported and
// do not stop the others.
TEST_P(ClientDataSetTest, ApplyUpdatesGoesPastRefusedRows)
{
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES ('g0', '站', '人')"));
    // failed is the number of refused rows, stored the table's row count including g0, and left
    // the number of changes still in the log.
    struct Case { const char *name; int maxErrors; int failed; qint64 stored; int left; };
    // Without a limit g0 and the second g1 are refused while g1 and g2 go in: 2 failed, 3 stored,
    // 2 left. With limit 0 the refusal of g0 ends the run: 1 failed, 1 stored, and all 4 changes
    // stay.
    const Case cases[] = {
        {"no limit", -1, 2, 3, 2},
        {"stop at the first refusal", 0, 1, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case stored but keeps g0, on which the first refusal depends.
        db->execute(QStringLiteral("DELETE FROM tab_notice_see WHERE GUID <> 'g0'"));
        ds.close();
        ds.setCommandText(kSeenBatch);
        ds.open();
        EXPECT_EQ(ds.updateTable(), QStringLiteral("tab_notice_see"));
        for (const char *guid : {"g0", "g1", "g1", "g2"}) {   // g0 exists, the second g1 repeats
            ds.append();
            ds.fieldByName(QStringLiteral("guid")).setValue(QString::fromLatin1(guid));
            ds.fieldByName(QStringLiteral("site_name")).setValue(QStringLiteral("站"));
            ds.fieldByName(QStringLiteral("employee_name")).setValue(QStringLiteral("人"));
            ds.post();
        }
        EXPECT_EQ(ds.changeCount(), 4);
        EXPECT_EQ(ds.applyUpdates(c.maxErrors), c.failed);
        ASSERT_EQ(int(ds.lastApplyErrors().size()), c.failed);
        // The error carries the row's position in the data set. The g0 record was appended first,
        // hence 0.
        EXPECT_EQ(ds.lastApplyErrors()[0].row, 0);
        EXPECT_FALSE(ds.lastApplyErrors()[0].message.isEmpty());
        EXPECT_EQ(count(QStringLiteral("tab_notice_see")), c.stored);
        // Refused and unsent rows stay in the log, so they can be corrected and applied again.
        EXPECT_EQ(ds.changeCount(), c.left);
    }
    // The database filled the date of each record.
    EXPECT_EQ(db->query(QStringLiteral("SELECT COUNT(*) FROM tab_notice_see WHERE SEE_DATE IS NULL")).at(0, 0).toInt(), 0);
}

TEST_P(ClientDataSetTest, ApplyUpdatesWritesEditsAndDeletionsByKey)
{
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES ('A', '甲'), ('B', '乙'), ('C', '丙')"));
    ds.setCommandText(QStringLiteral("SELECT site_code, site_name, province FROM tab_site ORDER BY site_code"));
    ds.open();
    ds.edit();
    // The quote and the dashes have to arrive unchanged as data, which shows that values do not
    // become part of the statement's text.
    ds.fieldByName(QStringLiteral("SITE_NAME")).setValue(QStringLiteral("甲'; --"));
    ds.post();
    ds.next();
    ds.deleteRecord();
    ds.append();
    ds.fieldByName(QStringLiteral("site_code")).setValue(QStringLiteral("D"));
    ds.fieldByName(QStringLiteral("site_name")).setValue(QStringLiteral("丁"));
    ds.post();
    EXPECT_EQ(ds.applyUpdates(-1), 0);
    // Once all rows have been accepted, the log is empty and a second apply would have nothing to
    // send.
    EXPECT_EQ(ds.changeCount(), 0);
    const platform::RowSet rows = db->query(QStringLiteral("SELECT site_code, site_name FROM tab_site ORDER BY site_code"));
    // A was renamed, B deleted and D added, while C was not touched, so A, C and D remain.
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.at(0, 1).toString(), QStringLiteral("甲'; --"));
    EXPECT_EQ(rows.at(1, 0).toString(), QStringLiteral("C"));
    EXPECT_EQ(rows.at(2, 0).toString(), QStringLiteral("D"));
}

// Nulls first, numbers as numbers, date-times as date-times, text in code point order; stable;
// the current record stays current.
TEST_P(ClientDataSetTest, SortKeepsTheCurrentRecord)
{
    openNotices();
    // This character lies beyond the 16-bit range and is stored as two surrogates. Compared by
    // UTF-16 units it would come before "！", by code point it comes after, so the pair tells the
    // two orders apart.
    addNotice(QStringLiteral("😀"), 2, QDateTime(QDate(2023, 12, 31), QTime(8, 0)));
    addNotice(QStringLiteral("！"), 2, QDateTime(QDate(2023, 12, 30), QTime(8, 0)));
    addNotice(QStringLiteral("中"), 10, QDateTime(QDate(2024, 2, 1), QTime(8, 0)));
    ds.close();
    ds.open();
    ds.setRecNo(ds.recordCount() - 1);   // "😀", last in code point order
    const QString current = ds.fieldByName(QStringLiteral("标题")).asString();

    // The flag means descending. c has 1; a, 😀 and ！ share 2 and go from the newest date to the
    // oldest; 中 and b share 10 and do the same. Compared as text, 10 would come before 2.
    ds.sortBy({{QStringLiteral("允许回复"), false}, {QStringLiteral("发布时间"), true}});
    EXPECT_EQ(column(QStringLiteral("标题")), QStringList({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("😀"),
                                                           QStringLiteral("！"), QStringLiteral("中"), QStringLiteral("b")}));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asString(), current);

    ds.sortBy({{QStringLiteral("标题"), false}});
    EXPECT_EQ(column(QStringLiteral("标题")), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                           QStringLiteral("中"), QStringLiteral("！"), QStringLiteral("😀")}));
    ds.sortBy({{QStringLiteral("FILE_PATH"), true}, {QStringLiteral("允许回复"), false}});   // nulls last when descending
    // b is the one notice with a path, so it leads when nulls go last.
    EXPECT_EQ(column(QStringLiteral("标题")).first(), QStringLiteral("b"));
    // Among the rows without a path c has 1, and a, ！ and 😀 tie at 2. 中 with 10 comes after these
    // four.
    EXPECT_EQ(column(QStringLiteral("标题")).mid(1, 4),   // equal keys keep their load order
              QStringList({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("！"), QStringLiteral("😀")}));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("标题")).asString(), current);
    EXPECT_THROW(ds.sortBy({{QStringLiteral("nothing"), false}}), platform::Exception);

    // A fresh data set running the same command supplies the load order to compare with, so the
    // test does not depend on how a backend collates titles.
    const QStringList loaded = [&] { ClientDataSet fresh; fresh.setRemoteServer(db.get());
        fresh.setCommandText(ds.commandText()); fresh.open(); QStringList out;
        for (fresh.first(); !fresh.eof(); fresh.next()) out << fresh.fieldByName(QStringLiteral("标题")).asString();
        return out; }();
    // An empty list of sort fields takes the sorting back and restores the load order.
    ds.sortBy({});
    EXPECT_EQ(column(QStringLiteral("标题")), loaded);
}

TEST_P(ClientDataSetTest, CopyOfAnotherDataSet)
{
    openNotices();
    // The order becomes c, a, b and the cursor stays on a, so the edit below changes the middle
    // row.
    ds.sortBy({{QStringLiteral("允许回复"), false}});
    ds.edit();
    ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("edited"));
    ds.post();
    ClientDataSet copy;
    copy.copyDataFrom(ds);
    EXPECT_TRUE(copy.isActive());
    EXPECT_EQ(copy.state(), DataSetState::Browse);
    EXPECT_EQ(copy.recNo(), 0);
    // The copy takes the edited value and the sorted order, but the edit counts as original data
    // there, and its cursor starts at the first row.
    EXPECT_EQ(copy.changeCount(), 0);
    EXPECT_EQ(copy.fieldNames(), ds.fieldNames());
    QStringList titles;
    for (copy.first(); !copy.eof(); copy.next())
        titles << copy.fieldByName(QStringLiteral("标题")).asString();
    EXPECT_EQ(titles, column(QStringLiteral("标题")));
    copy.first();
    // Values are copied with their types, so a date-time does not turn into text.
    EXPECT_EQ(copy.fieldByName(QStringLiteral("发布时间")).value().typeId(), QMetaType::QDateTime);
    copy.edit();   // the copy is its own
    copy.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("other"));
    copy.post();
    EXPECT_NE(ds.value(0, ds.fieldIndex(QStringLiteral("标题"))).toString(), QStringLiteral("other"));

    ClientDataSet closed;
    copy.copyDataFrom(closed);
    // Copying from a closed data set closes the target, even though it held rows before.
    EXPECT_FALSE(copy.isActive());
}

// Notifications reach the data source; disabled controls hear nothing until the last enable,
// which sends one reset and one data change.
TEST_P(ClientDataSetTest, NotificationsAndCountedDisable)
{
    openNotices();
    DataSource source;
    source.setDataSet(&ds);
    QSignalSpy state(&source, &DataSource::stateChange);
    QSignalSpy data(&source, &DataSource::dataChange);
    QSignalSpy reset(&ds, &ClientDataSet::reset);

    ds.next();
    EXPECT_EQ(data.count(), 1);
    // -1 stands for the whole record, as after a cursor move. A write to one field sends that
    // field's index instead.
    EXPECT_EQ(data.takeFirst().at(0).toInt(), -1);
    ds.edit();
    EXPECT_EQ(state.count(), 1);
    ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("x"));
    // Just one signal, from the write: entering the edit state changed the state but announced no
    // data change.
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.takeFirst().at(0).toInt(), ds.fieldIndex(QStringLiteral("标题")));
    ds.post();
    // The signals sent by post are not examined. Clearing them makes the counts below start from
    // zero.
    state.clear();
    data.clear();

    ds.disableControls();
    ds.disableControls();
    EXPECT_TRUE(ds.controlsDisabled());
    ds.first();
    ds.edit();
    ds.fieldByName(QStringLiteral("标题")).setValue(QStringLiteral("y"));
    ds.post();
    ds.sortBy({{QStringLiteral("标题"), false}});
    ds.enableControls();
    // Two disables need two enables, so after the first one the controls are still off.
    EXPECT_TRUE(ds.controlsDisabled());
    // Moving, editing, posting and sorting have all passed without a signal.
    EXPECT_EQ(data.count() + state.count() + reset.count(), 0);
    ds.enableControls();
    EXPECT_FALSE(ds.controlsDisabled());
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toInt(), -1);
    EXPECT_EQ(state.count(), 0);   // browse before and after
    ds.enableControls();           // one too many: ignored
    EXPECT_EQ(reset.count(), 1);
}

TEST_P(ClientDataSetTest, OpenNeedsAConnectionAndReportsRefusals)
{
    ClientDataSet lone;
    lone.setCommandText(QStringLiteral("SELECT 1 AS a"));
    // The command needs no table, so what fails here is the missing connection.
    EXPECT_THROW(lone.open(), platform::Exception);
    ds.setCommandText(QStringLiteral("SELECT * FROM no_such_table"));
    try {
        ds.open();
        FAIL();
    } catch (const platform::DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_table"))) << e.what();
    }
    // A failed open leaves the data set closed and not half open.
    EXPECT_FALSE(ds.isActive());
    // Parameters by name, and execute for statements without rows.
    ds.setCommandText(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES (:code, :name)"));
    ds.setParam(QStringLiteral("code"), QStringLiteral("A"));
    ds.setParam(QStringLiteral(":name"), QStringLiteral("甲"));
    // Parameter names match in any case and with or without the leading colon, so three calls
    // leave two parameters and the code is B.
    ds.setParam(QStringLiteral("CODE"), QStringLiteral("B"));   // replaces
    EXPECT_EQ(ds.params().size(), 2);
    ds.execute();
    EXPECT_EQ(db->query(QStringLiteral("SELECT site_code FROM tab_site")).at(0, 0).toString(), QStringLiteral("B"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ClientDataSetTest, AllBackends(), BackendName);

// The derivation itself is tested with the command-text analysis.
TEST(UpdateTableTest, DerivedFromTheCommandTextUnlessSet)
{
    // No connection is set, so the table name has to come from the command text alone.
    ClientDataSet ds;
    ds.setCommandText(QStringLiteral("select t.guid,t.site_name,t.employee_name from tab_notice_see t where 1=0"));
    EXPECT_EQ(ds.updateTable(), QStringLiteral("tab_notice_see"));
    ds.setCommandText(QStringLiteral("select * from a, b"));
    // With two tables in the from clause there is no single one to write to, so the name stays
    // empty until it is set explicitly.
    EXPECT_EQ(ds.updateTable(), QString());
    ds.setUpdateTable(QStringLiteral("b"));
    EXPECT_EQ(ds.updateTable(), QStringLiteral("b"));
}

} // namespace
