#include "rules/NoticeColumns.h"
#include "rules/SeenRules.h"
#include "rules/UnreadNotices.h"

#include "store/NoticeStatements.h"
#include "store/schema/Dialect.h"
#include "support/TestDatabase.h"

#include <QSet>

#include <gtest/gtest.h>

using platform::ClientDataSet;

namespace {

const NoticeReader kReader{QStringLiteral("广州分部"), QStringLiteral("张三")};

class UnreadRulesTest : public BackendTest
{
protected:
    QString add(const QString &title, const QString &recSite, const QString &specifyPerson = QStringLiteral("ALL"),
                bool mustSee = false)
    {
        NoticeRecord n;
        n.sendSite = QStringLiteral("上海总部");
        n.person = QStringLiteral("王芳");
        n.title = title;
        n.recSite = recSite;
        n.content = QStringLiteral("正文");
        n.mustSee = mustSee;
        n.specifyPerson = specifyPerson;
        InsertNotice(ds, n);
        const platform::RowSet rows = db->query(QStringLiteral("SELECT GUID FROM tab_notice WHERE TITLE = :t"),
                                                {{QStringLiteral("t"), title}});
        EXPECT_EQ(rows.rowCount(), 1);
        return rows.at(0, 0).toString();
    }

    QSet<QString> guidsOf(const platform::RowSet &rows, int column)
    {
        QSet<QString> out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out.insert(rows.at(r, column).toString());
        return out;
    }

    QSet<QString> listed(ClientDataSet &list)
    {
        QSet<QString> out;
        for (list.first(); !list.eof(); list.next())
            out.insert(list.fieldByName(NoticeColumn::Guid()).asString());
        return out;
    }

    platform::RowSet run(const NoticeStatement &statement) { return db->query(statement.sql, statement.params); }
};

// The arrival watcher counts and reports what the unread list shows: one set of conditions.
TEST_P(UnreadRulesTest, TheListItsCountAndTheArrivalsPickTheSameNotices)
{
    const QString wanted = add(QStringLiteral("给本站"), QStringLiteral(";上海总部;广州分部;"));
    const QString toMe = add(QStringLiteral("给张三"), QStringLiteral(";广州分部;"), kReader.employee);
    add(QStringLiteral("给李四"), QStringLiteral(";广州分部;"), QStringLiteral("李四"));
    add(QStringLiteral("名称相近"), QStringLiteral(";广州分部二;二广州分部;"));
    add(QStringLiteral("别的站"), QStringLiteral(";深圳分部;"));
    const QString old = add(QStringLiteral("四天前"), QStringLiteral(";广州分部;"));
    db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = ") + SqlDialect(db->dialect()).daysAgo(4)
                    + QStringLiteral(" WHERE GUID = :g"),
                {{QStringLiteral("g"), old}});
    const QString seen = add(QStringLiteral("已看"), QStringLiteral(";广州分部;"));
    InsertSeen(ds, seen, kReader.site, kReader.employee);
    const QString seenByOther = add(QStringLiteral("别人已看"), QStringLiteral(";广州分部;"));
    InsertSeen(ds, seenByOther, kReader.site, QStringLiteral("李四"));
    InsertSeen(ds, wanted, QStringLiteral("上海总部"), kReader.employee);
    const QSet<QString> expected{wanted, toMe, seenByOther};

    ClientDataSet list;
    list.setRemoteServer(db.get());
    OpenUnreadList(list, kReader);
    EXPECT_EQ(listed(list), expected);

    const platform::RowSet count = run(UnreadCount(db->dialect(), kReader));
    ASSERT_EQ(count.rowCount(), 1);
    EXPECT_EQ(count.at(0, 0).toInt(), expected.size());

    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-10);
    EXPECT_EQ(guidsOf(run(UnreadArrivals(db->dialect(), kReader, longAgo)), 0), expected);
    const QDateTime later = QDateTime::currentDateTime().addDays(1);
    EXPECT_EQ(run(UnreadArrivals(db->dialect(), kReader, later)).rowCount(), 0);

    // The must-read list: must-see notices only, whoever at the site they name.
    const QString mustSee = add(QStringLiteral("必看给李四"), QStringLiteral(";广州分部;"), QStringLiteral("李四"), true);
    OpenMustReadList(list, kReader);
    EXPECT_EQ(listed(list), QSet<QString>{mustSee});
}

TEST_P(UnreadRulesTest, TheNamedColumnsAreTheColumnsOfEachList)
{
    const QStringList common{NoticeColumn::Person(),     NoticeColumn::SendSite(), NoticeColumn::Published(),
                             NoticeColumn::Title(),      NoticeColumn::Content(),  NoticeColumn::Content1(),
                             NoticeColumn::Content2(),   NoticeColumn::Guid(),     NoticeColumn::AllowReply(),
                             NoticeColumn::MustSee(),    NoticeColumn::MustReply(), NoticeColumn::FilePath(),
                             NoticeColumn::HasFile()};
    ReceivedFilter received;
    received.site = kReader.site;
    received.person = kReader.employee;
    received.specifyPerson = kReader.employee;
    received.start = QDateTime::currentDateTime().addDays(-1);
    received.end = QDateTime::currentDateTime().addDays(1);
    SentFilter sent;
    sent.site = kReader.site;
    sent.start = received.start;
    sent.end = received.end;
    const struct
    {
        const char *name;
        NoticeStatement statement;
        QStringList also;
        QStringList not_;
    } lists[] = {
        {"unread", UnreadListStatement(db->dialect(), kReader), {NoticeColumn::EmployeeSeen()}, {NoticeColumn::RecSites()}},
        {"received", ReceivedNoticesStatement(db->dialect(), received), {NoticeColumn::EmployeeSeen()},
         {NoticeColumn::RecSites()}},
        {"sent", SentNoticesStatement(db->dialect(), sent), {NoticeColumn::RecSites()}, {NoticeColumn::EmployeeSeen()}},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.name);
        OpenStatement(ds, l.statement);
        for (const QString &name : common + l.also)
            EXPECT_GE(ds.fieldIndex(name), 0) << name.toStdString();
        for (const QString &name : l.not_)
            EXPECT_LT(ds.fieldIndex(name), 0) << name.toStdString();
    }
    OpenSeenList(ds, QStringLiteral("{G}"));
    for (const QString &name : {SeenColumn::SiteName(), SeenColumn::EmployeeName(), SeenColumn::SeeDate()})
        EXPECT_GE(ds.fieldIndex(name), 0) << name.toStdString();
    OpenUnseenSites(ds, QStringLiteral("{G}"), {kReader.site});
    for (const QString &name : {SiteColumn::Code(), SiteColumn::Name()})
        EXPECT_GE(ds.fieldIndex(name), 0) << name.toStdString();
}

TEST_P(UnreadRulesTest, ALaterLoadAppendsWhatIsNotListedYetInTheQuerysOrder)
{
    const QString first = add(QStringLiteral("第一条"), QStringLiteral(";广州分部;"), QStringLiteral("ALL"), true);
    ClientDataSet list;
    list.setRemoteServer(db.get());
    OpenUnreadList(list, kReader);
    ASSERT_EQ(list.recordCount(), 1);
    const QString second = add(QStringLiteral("第二条"), QStringLiteral(";广州分部;"));
    const QString third = add(QStringLiteral("第三条"), QStringLiteral(";广州分部;"));
    db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = ") + SqlDialect(db->dialect()).daysAgo(1)
                    + QStringLiteral(" WHERE GUID = :g"),
                {{QStringLiteral("g"), third}});

    ClientDataSet fetched;
    fetched.setRemoteServer(db.get());
    OpenUnreadList(fetched, kReader);
    ASSERT_EQ(fetched.recordCount(), 3);
    fetched.last();
    EXPECT_EQ(AppendUnlistedNotices(list, fetched), 2);
    EXPECT_EQ(fetched.recNo(), 0);
    EXPECT_EQ(list.changeCount(), 0) << "the list holds no changes to send";
    QStringList order;
    for (list.first(); !list.eof(); list.next())
        order << list.fieldByName(NoticeColumn::Guid()).asString();
    EXPECT_EQ(order, (QStringList{first, third, second}));
    list.setRecNo(1);
    EXPECT_EQ(list.fieldByName(NoticeColumn::Title()).asString(), QStringLiteral("第三条"));
    EXPECT_EQ(list.fieldByName(NoticeColumn::MustSee()).asInteger(), 0);
    EXPECT_EQ(list.fieldByName(NoticeColumn::EmployeeSeen()).asInteger(), 0);
    EXPECT_TRUE(list.fieldByName(NoticeColumn::FilePath()).isNull());

    EXPECT_EQ(AppendUnlistedNotices(list, fetched), 0) << "every notice is listed once";
    EXPECT_EQ(list.recordCount(), 3);
}

TEST_P(UnreadRulesTest, ListedOrdinaryNoticesAreRecordedInOneBatchAndTheListStaysAsItWas)
{
    const QString ordinary = add(QStringLiteral("普通"), QStringLiteral(";广州分部;"));
    const QString mustSee = add(QStringLiteral("必看"), QStringLiteral(";广州分部;"), QStringLiteral("ALL"), true);
    const QString already = add(QStringLiteral("普通已看"), QStringLiteral(";广州分部;"));
    ClientDataSet list;
    list.setRemoteServer(db.get());
    OpenUnreadList(list, kReader);
    ASSERT_EQ(list.recordCount(), 3);
    // Another window recorded it in between: the batch skips it without a word.
    InsertSeen(ds, already, kReader.site, kReader.employee);

    ClientDataSet batch;
    batch.setRemoteServer(db.get());
    list.last();
    RecordListedNoticesSeen(list, batch, kReader);
    EXPECT_FALSE(batch.isActive());
    EXPECT_EQ(list.recNo(), 0);
    for (list.first(); !list.eof(); list.next())
        EXPECT_EQ(list.fieldByName(NoticeColumn::EmployeeSeen()).asInteger(), 0);
    const platform::RowSet seen = db->query(QStringLiteral("SELECT GUID FROM tab_notice_see WHERE SITE_NAME = :s "
                                                           "AND EMPLOYEE_NAME = :e"),
                                            {{QStringLiteral("s"), kReader.site}, {QStringLiteral("e"), kReader.employee}});
    EXPECT_EQ(guidsOf(seen, 0), (QSet<QString>{ordinary, already}));
    EXPECT_FALSE(guidsOf(seen, 0).contains(mustSee));
}

INSTANTIATE_TEST_SUITE_P(Backends, UnreadRulesTest, AllBackends(), BackendName);

} // namespace
