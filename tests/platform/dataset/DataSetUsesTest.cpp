// The ways the notice forms use client datasets, walked through step by step on both
// databases: the unread list extended row by row from a second dataset, the copy that the
// seen batch walks, a must-see row marked while its data change is being handled, the
// completion records applied at closing, the delete of the current sent row, counted
// suspension of control updates and sorting by the grids.

#include "platform/dataset/ClientDataSet.h"
#include "store/schema/Dialect.h"

#include "support/TestDatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using platform::ClientDataSet;
using platform::Connection;
using platform::DataSetState;
using platform::DataSource;

namespace {

const QString kSeenBatch = QStringLiteral("select t.guid,t.site_name,t.employee_name from tab_notice_see t where 1=0");
const QString kSite = QStringLiteral("上海浦东");
const QString kPerson = QStringLiteral("李四");

struct Notice
{
    const char *title;
    QDateTime when;
    int mustSee = 0;
    int mustReply = 0;
    qint64 allowRestore = 1;
    QVariant filePath = {};
    const char *sendSite = "总部";
};

class DataSetUsesTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "database not available";
        for (ClientDataSet *ds : {&list, &comm1, &comm2, &execComm})
            ds->setRemoteServer(db.get());
    }

    void add(const Notice &n)
    {
        db->execute(QStringLiteral("INSERT INTO tab_notice (PERSON, SEND_SITE, TITLE, REC_SITE, CONTENT, NOTICE_DATETIME, "
                                   "ALLOW_RESTORE, BL_MUST_SEE, BL_MUST_REPLY, FILE_PATH) "
                                   "VALUES (:p, :s, :t, :r, :c, :d, :a, :ms, :mr, :f)"),
                    {{QStringLiteral("p"), QStringLiteral("张三")}, {QStringLiteral("s"), QString::fromUtf8(n.sendSite)},
                     {QStringLiteral("t"), QString::fromUtf8(n.title)},
                     {QStringLiteral("r"), QString(QStringLiteral(";北京;") + kSite + u';')},
                     {QStringLiteral("c"), QString(QStringLiteral("{\\rtf1 ") + QString::fromUtf8(n.title) + u'}')},
                     {QStringLiteral("d"), n.when}, {QStringLiteral("a"), n.allowRestore},
                     {QStringLiteral("ms"), n.mustSee}, {QStringLiteral("mr"), n.mustReply},
                     {QStringLiteral("f"), n.filePath}});
    }

    // The unread list as the notice center reads it: display names, a constant employee_see,
    // a derived bl_file, rows without a seen record of the employee.
    void openUnread(ClientDataSet &ds)
    {
        ds.close();
        ds.setCommandText(QStringLiteral(
            "SELECT t.PERSON AS \"发送人\", t.SEND_SITE AS \"发布站点\", t.NOTICE_DATETIME AS \"发布时间\", "
            "t.TITLE AS \"标题\", t.CONTENT AS \"CONTENT\", t.CONTENT1 AS \"CONTENT1\", t.CONTENT2 AS \"CONTENT2\", "
            "t.GUID AS \"GUID\", t.ALLOW_RESTORE AS \"允许回复\", t.bl_must_see AS \"必看\", t.bl_must_reply AS \"必回\", "
            "0 AS employee_see, t.FILE_PATH AS \"FILE_PATH\", "
            "CASE WHEN t.FILE_PATH IS NULL OR t.FILE_PATH = '' THEN 0 ELSE 1 END AS bl_file "
            "FROM tab_notice t WHERE ")
            + SqlDialect(*db).contains(QStringLiteral("t.REC_SITE"), QStringLiteral(":rec_site"))
            + QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM tab_notice_see s WHERE s.GUID = t.GUID "
                             "AND s.SITE_NAME = :seen_site AND s.EMPLOYEE_NAME = :seen_person) "
                             "ORDER BY t.SEND_SITE, t.NOTICE_DATETIME"));
        ds.clearParams();
        ds.setParam(QStringLiteral("rec_site"), QString(u';' + kSite + u';'));
        ds.setParam(QStringLiteral("seen_site"), kSite);
        ds.setParam(QStringLiteral("seen_person"), kPerson);
        ds.open();
    }

    // Records every unseen ordinary notice of the list as seen through comm2, ignoring refusals;
    // the list is left after its last row.
    void markListSeen(ClientDataSet &rows)
    {
        rows.first();
        comm2.close();
        comm2.setCommandText(kSeenBatch);
        comm2.open();
        for (int i = 0, n = rows.recordCount(); i < n; ++i) {
            if (rows.fieldByName(QStringLiteral("employee_see")).asInteger() == 0
                && rows.fieldByName(QStringLiteral("必看")).asInteger() == 0) {
                comm2.append();
                comm2.fieldByName(QStringLiteral("guid")).setValue(rows.fieldByName(QStringLiteral("GUID")).asString());
                comm2.fieldByName(QStringLiteral("site_name")).setValue(kSite);
                comm2.fieldByName(QStringLiteral("employee_name")).setValue(kPerson);
                comm2.post();
            }
            rows.next();
        }
        comm2.applyUpdates(-1);
        comm2.close();
    }

    // Shows the current row of the list: the same notice twice in a row does nothing; a shown
    // must-see notice without reply duty is recorded through execComm and marked locally.
    void showCurrent(ClientDataSet &rows)
    {
        if (!rows.isActive() || rows.isEmpty())
            return;
        const QString guid = rows.fieldByName(QStringLiteral("GUID")).asString();
        if (guid == lastShown)
            return;
        lastShown = guid;
        shown << rows.fieldByName(QStringLiteral("标题")).asString();
        if (rows.fieldByName(QStringLiteral("必看")).asInteger() != 1
            || rows.fieldByName(QStringLiteral("employee_see")).asInteger() != 0
            || rows.fieldByName(QStringLiteral("必回")).asInteger() != 0)
            return;
        execComm.close();
        execComm.setCommandText(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
                                               "VALUES (:guid, :site, :person)"));
        execComm.setParam(QStringLiteral("guid"), guid);
        execComm.setParam(QStringLiteral("site"), kSite);
        execComm.setParam(QStringLiteral("person"), kPerson);
        try {
            execComm.execute();
        } catch (const platform::Exception &) {
        }
        rows.edit();
        rows.fieldByName(QStringLiteral("employee_see")).setValue(1);
        rows.post();
        rows.mergeChangeLog();
    }

    QStringList seenGuids()
    {
        const platform::RowSet rows = db->query(QStringLiteral("SELECT GUID FROM tab_notice_see ORDER BY GUID"));
        QStringList out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out << rows.at(r, 0).toString();
        return out;
    }

    QStringList guidsWhere(const QString &condition)
    {
        const platform::RowSet rows = db->query(QStringLiteral("SELECT GUID FROM tab_notice WHERE ") + condition
                                                + QStringLiteral(" ORDER BY GUID"));
        QStringList out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out << rows.at(r, 0).toString();
        return out;
    }

    QStringList titles(ClientDataSet &ds)
    {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.value(r, ds.fieldIndex(QStringLiteral("标题"))).toString();
        return out;
    }

    std::unique_ptr<Connection> db;
    ClientDataSet list, comm1, comm2, execComm;
    QString lastShown;
    QStringList shown;
};

const QDateTime kDay(QDate(2024, 5, 6), QTime(8, 0));

// A later load: every row of the second dataset is appended to the list field by field from
// the value's text form and reads back exactly as the query gave it, with the same types;
// the list holds no pending change, hears nothing until its controls are enabled again, and
// sorts the appended rows among the others.
TEST_P(DataSetUsesTest, LaterLoadAppendsRowsFromTheirTextForms)
{
    add({"早", kDay});
    add({"晚", kDay.addSecs(7200)});
    openUnread(list);
    ASSERT_EQ(list.recordCount(), 2);

    add({"毫秒", kDay.addMSecs(3600250), 1});
    add({"2024-01-02 03:04:05", kDay.addSecs(1800), 0, 0, 2147483647, QStringLiteral("")});
    add({"附件", kDay.addSecs(5400), 1, 1, 0, QStringLiteral("20240506\\总部\\{A}.doc")});
    add({"-0", kDay.addDays(-1), 0, 0, -7, QVariant(), "北京"});

    DataSource source;
    source.setDataSet(&list);
    QSignalSpy state(&source, &DataSource::stateChange);
    QSignalSpy data(&source, &DataSource::dataChange);
    list.disableControls();

    openUnread(comm1);
    ASSERT_EQ(comm1.recordCount(), 6);
    for (comm1.first(); !comm1.eof(); comm1.next()) {
        list.append();
        for (int f = 0; f < comm1.fieldCount(); ++f) {
            const platform::Field from = comm1.field(f);
            if (!from.isNull())
                list.fieldByName(from.name()).setAsString(from.asString());
        }
        list.post();
    }
    list.mergeChangeLog();
    comm1.first();
    EXPECT_EQ(list.changeCount(), 0);
    ASSERT_EQ(list.recordCount(), 8);
    for (int r = 0; r < comm1.recordCount(); ++r) {
        for (int f = 0; f < comm1.fieldCount(); ++f) {
            SCOPED_TRACE("row " + std::to_string(r) + ", " + comm1.fieldNames()[f].toStdString());
            const QVariant expected = comm1.value(r, f);
            const QVariant got = list.value(2 + r, list.fieldIndex(comm1.fieldNames()[f]));
            EXPECT_EQ(got.typeId(), expected.typeId());
            EXPECT_EQ(got, expected) << got.toString().toStdString() << " for " << expected.toString().toStdString();
        }
    }
    comm1.close();
    list.first();
    EXPECT_EQ(state.count() + data.count(), 0);
    list.enableControls();
    EXPECT_EQ(state.count(), 0);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toInt(), -1);

    // Sorting by the publication time puts every copied row among the loaded ones.
    list.sortBy({{QStringLiteral("发布时间"), false}});
    QDateTime previous;
    for (list.first(); !list.eof(); list.next()) {
        const platform::Field when = list.fieldByName(QStringLiteral("发布时间"));
        ASSERT_EQ(when.value().typeId(), QMetaType::QDateTime) << when.asString().toStdString();
        EXPECT_LE(previous, when.asDateTime());
        previous = when.asDateTime();
    }
    list.sortBy({{QStringLiteral("允许回复"), false}});
    EXPECT_EQ(titles(list).first(), QStringLiteral("-0"));
    EXPECT_EQ(titles(list).last(), QStringLiteral("2024-01-02 03:04:05"));
}

// The first load: the list is reopened while its controls are suspended, the second dataset
// gets a copy of its rows, and the ordinary notices of the copy are recorded as seen; a second
// pass meets existing records and is silent about them.
TEST_P(DataSetUsesTest, FirstLoadCopiesTheListForTheSeenBatch)
{
    add({"普通", kDay});
    add({"必看", kDay.addSecs(60), 1});
    add({"普通二", kDay.addSecs(120), 0, 0, 0, QStringLiteral("x.doc")});
    DataSource source;
    source.setDataSet(&list);
    QSignalSpy state(&source, &DataSource::stateChange);
    QSignalSpy data(&source, &DataSource::dataChange);

    list.disableControls();
    openUnread(list);
    comm1.copyDataFrom(list);
    ASSERT_EQ(comm1.recordCount(), 3);
    EXPECT_EQ(comm1.changeCount(), 0);
    markListSeen(comm1);
    EXPECT_TRUE(comm1.eof());
    EXPECT_EQ(comm1.recNo(), 2);
    EXPECT_FALSE(comm2.isActive());
    comm1.close();
    list.first();
    EXPECT_EQ(state.count() + data.count(), 0);
    list.enableControls();
    EXPECT_EQ(state.count(), 1);   // inactive before, browse after
    EXPECT_EQ(data.count(), 1);

    EXPECT_EQ(seenGuids(), guidsWhere(QStringLiteral("BL_MUST_SEE = 0")));
    EXPECT_EQ(list.recordCount(), 3);   // the list itself is unchanged
    for (list.first(); !list.eof(); list.next())
        EXPECT_EQ(list.fieldByName(QStringLiteral("employee_see")).asInteger(), 0);

    comm1.copyDataFrom(list);
    EXPECT_NO_THROW(markListSeen(comm1));
    EXPECT_EQ(seenGuids().size(), 2);
    openUnread(list);
    EXPECT_EQ(titles(list), QStringList({QStringLiteral("必看")}));
}

// Showing rows from within the data-change notification: each must-see notice is recorded
// once and marked locally (edit, set, post, merge), whatever scrolling and sorting follow;
// the state notifications see edit and browse, and the list keeps no pending change.
TEST_P(DataSetUsesTest, ShownMustSeeRowsAreMarkedFromTheDataChange)
{
    add({"甲", kDay, 1});
    add({"乙", kDay.addSecs(60), 1});
    add({"丙", kDay.addSecs(120), 1, 1});   // must reply: showing it records nothing
    add({"丁", kDay.addSecs(180)});
    DataSource source;
    source.setDataSet(&list);
    QList<DataSetState> states;
    QObject::connect(&source, &DataSource::dataChange, [&] { showCurrent(list); });
    QObject::connect(&source, &DataSource::stateChange, [&] { states << list.state(); });

    openUnread(list);                     // shows the first row at once
    EXPECT_EQ(list.fieldByName(QStringLiteral("employee_see")).asInteger(), 1);
    list.next();
    list.prior();
    list.next();
    list.sortBy({{QStringLiteral("发布时间"), true}});
    list.next();                          // 乙 -> 甲 after the sort
    list.setRecNo(0);                     // 丁
    list.setRecNo(1);                     // 丙
    EXPECT_EQ(shown, QStringList({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("乙"),
                                  QStringLiteral("甲"), QStringLiteral("丁"), QStringLiteral("丙")}));
    EXPECT_EQ(list.changeCount(), 0);
    EXPECT_EQ(list.state(), DataSetState::Browse);
    EXPECT_EQ(seenGuids(), guidsWhere(QStringLiteral("BL_MUST_SEE = 1 AND BL_MUST_REPLY = 0")));
    QStringList marked;
    for (int r = 0; r < list.recordCount(); ++r)
        if (list.value(r, list.fieldIndex(QStringLiteral("employee_see"))).toInt() == 1)
            marked << list.value(r, list.fieldIndex(QStringLiteral("标题"))).toString();
    EXPECT_EQ(marked, QStringList({QStringLiteral("乙"), QStringLiteral("甲")}));
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.first(), DataSetState::Browse);   // opened
    EXPECT_EQ(states.count(DataSetState::Edit), 2);
    EXPECT_EQ(states.count(DataSetState::Browse), 3);
}

// The received query: the seen batch runs on the result list itself with its controls
// suspended; the list is moved back to its first row and shows it once, when enabled.
TEST_P(DataSetUsesTest, SeenBatchOnTheResultListWithControlsSuspended)
{
    add({"甲", kDay});
    add({"乙", kDay.addSecs(60), 1});
    add({"丙", kDay.addSecs(120)});
    db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) "
                               "SELECT GUID, :s, :p FROM tab_notice WHERE TITLE = :t"),
                {{QStringLiteral("s"), kSite}, {QStringLiteral("p"), kPerson}, {QStringLiteral("t"), QStringLiteral("丙")}});
    ClientDataSet &queryRec = list;
    DataSource source;
    source.setDataSet(&queryRec);
    QObject::connect(&source, &DataSource::dataChange, [&] { showCurrent(queryRec); });
    // Every row, seen or not (as with the seen state "全部").
    queryRec.setCommandText(QStringLiteral("SELECT t.TITLE AS \"标题\", t.GUID AS \"GUID\", t.bl_must_see AS \"必看\", "
                                           "t.bl_must_reply AS \"必回\", 0 AS employee_see FROM tab_notice t "
                                           "ORDER BY t.NOTICE_DATETIME DESC"));
    queryRec.open();
    EXPECT_EQ(shown, QStringList({QStringLiteral("丙")}));

    queryRec.disableControls();
    markListSeen(queryRec);
    EXPECT_TRUE(queryRec.eof());
    queryRec.first();
    queryRec.enableControls();
    EXPECT_EQ(shown, QStringList({QStringLiteral("丙")}));   // the same row: not shown again
    EXPECT_EQ(seenGuids(), guidsWhere(QStringLiteral("BL_MUST_SEE = 0")));   // 丙's record was there already
    EXPECT_EQ(queryRec.changeCount(), 0);
    EXPECT_FALSE(queryRec.controlsDisabled());
}

// Completion records: one appended row per done notice, posted locally; at closing the rows
// not yet sent are applied with no error limit, on their own or inside one transaction; a
// refused one is left behind without stopping the others, and the row count stays the number
// of completions.
TEST_P(DataSetUsesTest, CompletionRecordsAreAppliedAtClosing)
{
    add({"甲", kDay, 1});
    add({"乙", kDay.addSecs(60), 1});
    add({"丙", kDay.addSecs(120), 1});
    const QStringList guids = guidsWhere(QStringLiteral("1 = 1"));
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on their own");
        db->execute(QStringLiteral("DELETE FROM tab_notice_see"));
        db->execute(QStringLiteral("INSERT INTO tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) VALUES (:g, :s, :p)"),
                    {{QStringLiteral("g"), guids[1]}, {QStringLiteral("s"), kSite}, {QStringLiteral("p"), kPerson}});
        ClientDataSet complete;
        complete.setRemoteServer(db.get());
        complete.close();
        complete.setCommandText(kSeenBatch);
        complete.open();
        EXPECT_EQ(complete.changeCount(), 0);
        for (const QString &guid : guids) {
            complete.append();
            complete.fieldByName(QStringLiteral("guid")).setValue(guid);
            complete.fieldByName(QStringLiteral("site_name")).setValue(kSite);
            complete.fieldByName(QStringLiteral("employee_name")).setValue(kPerson);
            complete.post();
        }
        EXPECT_EQ(complete.recordCount(), 3);
        ASSERT_GT(complete.changeCount(), 0);
        int failed = -1;
        if (inTransaction)
            db->runInTransaction([&] { failed = complete.applyUpdates(-1); });
        else
            failed = complete.applyUpdates(-1);
        EXPECT_EQ(failed, 1);
        ASSERT_EQ(complete.lastApplyErrors().size(), 1u);
        EXPECT_EQ(complete.lastApplyErrors().at(0).row, 1);
        EXPECT_EQ(complete.changeCount(), 1);   // the refused row is still not sent
        EXPECT_EQ(complete.recordCount(), 3);
        EXPECT_EQ(seenGuids(), guids);
        complete.close();
        EXPECT_EQ(complete.changeCount(), 0);
    }
}

// Deleting the current sent notice: the delete runs on another dataset, the row leaves the
// list locally and the change log is merged, so nothing is pending and a later apply sends
// nothing; the cursor moves to the following row, or to the new last one.
TEST_P(DataSetUsesTest, DeletingTheCurrentRowWithAMerge)
{
    add({"甲", kDay});
    add({"乙", kDay.addSecs(60)});
    add({"丙", kDay.addSecs(120)});
    add({"丁", kDay.addSecs(180)});
    ClientDataSet &querySend = list;
    DataSource source;
    source.setDataSet(&querySend);
    QObject::connect(&source, &DataSource::dataChange, [&] { showCurrent(querySend); });
    querySend.setCommandText(QStringLiteral("SELECT t.TITLE AS \"标题\", t.GUID AS \"GUID\", t.bl_must_see AS \"必看\", "
                                            "t.bl_must_reply AS \"必回\", 0 AS employee_see FROM tab_notice t "
                                            "WHERE t.SEND_SITE = :site ORDER BY t.NOTICE_DATETIME DESC"));
    querySend.setParam(QStringLiteral("site"), QStringLiteral("总部"));
    querySend.open();
    querySend.sortBy({{QStringLiteral("标题"), false}});   // by the grid: 丁 丙 乙 甲 in code point order
    ASSERT_EQ(titles(querySend), QStringList({QStringLiteral("丁"), QStringLiteral("丙"), QStringLiteral("乙"),
                                              QStringLiteral("甲")}));

    struct Case { int row; const char *deleted; const char *current; };
    const Case cases[] = {{1, "丙", "乙"}, {2, "甲", "乙"}, {0, "丁", "乙"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deleted);
        querySend.setRecNo(c.row);
        const QString guid = querySend.fieldByName(QStringLiteral("GUID")).asString();
        ASSERT_EQ(querySend.fieldByName(QStringLiteral("标题")).asString(), QString::fromUtf8(c.deleted));
        comm2.close();
        comm2.setCommandText(QStringLiteral("DELETE FROM tab_notice WHERE GUID = :guid"));
        comm2.setParam(QStringLiteral("guid"), guid);
        comm2.execute();
        comm2.close();
        querySend.deleteRecord();
        querySend.mergeChangeLog();
        EXPECT_EQ(querySend.changeCount(), 0);
        EXPECT_EQ(querySend.fieldByName(QStringLiteral("标题")).asString(), QString::fromUtf8(c.current));
        EXPECT_EQ(shown.last(), QString::fromUtf8(c.current));
        EXPECT_EQ(guidsWhere(QStringLiteral("1 = 1")).size(), querySend.recordCount());
    }
    EXPECT_EQ(titles(querySend), QStringList({QStringLiteral("乙")}));
    EXPECT_EQ(querySend.applyUpdates(-1), 0);
    EXPECT_EQ(guidsWhere(QStringLiteral("1 = 1")).size(), 1);
    querySend.sortBy({});
    EXPECT_EQ(titles(querySend), QStringList({QStringLiteral("乙")}));
}

// The text form of a value sets the same value again on a field of its type.
TEST_P(DataSetUsesTest, TextFormsSetTheSameValueAgain)
{
    struct Case { const char *name; const char *sql; QVariant value; };
    const Case cases[] = {
        {"float sum", "CAST(:v AS DOUBLE PRECISION)", 0.1 + 0.2},
        {"third", "CAST(:v AS DOUBLE PRECISION)", 1.0 / 3},
        {"large float", "CAST(:v AS DOUBLE PRECISION)", 1.2345678901234567e21},
        {"negative half", "CAST(:v AS DOUBLE PRECISION)", -2.5},
        {"largest integer", "CAST(:v AS BIGINT)", std::numeric_limits<qint64>::max()},
        {"smallest integer", "CAST(:v AS BIGINT)", std::numeric_limits<qint64>::min()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet ds;
        ds.setRemoteServer(db.get());
        ds.setCommandText(QStringLiteral("SELECT ") + QString::fromUtf8(c.sql) + QStringLiteral(" AS v"));
        ds.setParam(QStringLiteral("v"), c.value);
        ds.open();
        const platform::Field f = ds.fieldByName(QStringLiteral("v"));
        ASSERT_EQ(f.value(), c.value);
        const QString text = f.asString();
        ds.edit();
        ds.fieldByName(QStringLiteral("v")).setAsString(text);
        ds.post();
        EXPECT_EQ(f.value().typeId(), c.value.typeId()) << text.toStdString();
        EXPECT_EQ(f.value(), c.value) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DataSetUsesTest, AllBackends(), BackendName);

} // namespace
