#include "store/NoticeStatements.h"

#include "support/TestDatabase.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::ClientDataSet;
using platform::Connection;

namespace {

const QString kSite = QStringLiteral("上海浦东营业部");
const QString kPerson = QStringLiteral("张三");

NoticeRecord Notice(const QString &title, const QString &recSite, const QString &specifyPerson = QStringLiteral("ALL"))
{
    NoticeRecord n;
    n.sendSite = QStringLiteral("广州分拨中心");
    n.person = QStringLiteral("李四");
    n.title = title;
    n.recSite = recSite;
    n.content = QStringLiteral("{\\rtf1 body}");
    n.specifyPerson = specifyPerson;
    return n;
}

QStringList Column(ClientDataSet &ds, const QString &name)
{
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << ds.fieldByName(name).asString();
    ds.first();
    return out;
}

QSet<QString> SetOf(const QStringList &list) { return QSet<QString>(list.begin(), list.end()); }

} // namespace

class NoticeStoreTest : public BackendTest
{
protected:
    QStringList guids()
    {
        QStringList out;
        const platform::RowSet rows = db->query(QStringLiteral("SELECT GUID FROM tab_notice"));
        for (int r = 0; r < rows.rowCount(); ++r)
            out << rows.at(r, 0).toString();
        return out;
    }

    // Inserts through the catalogue and answers the new row's GUID.
    QString add(const NoticeRecord &n)
    {
        const QSet<QString> before = SetOf(guids());
        InsertNotice(ds, n);
        QStringList added;
        for (const QString &g : guids())
            if (!before.contains(g))
                added << g;
        EXPECT_EQ(added.size(), 1);
        return added.value(0);
    }

    // Puts the row's publication time at a fixed text "yyyy-MM-dd HH:mm:ss".
    void setTime(const QString &guid, const QString &when)
    {
        db->execute(pg() ? QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = CAST(:t AS timestamp) WHERE GUID = :g")
                         : QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = :t WHERE GUID = :g"),
                    {{QStringLiteral("t"), when}, {QStringLiteral("g"), guid}});
    }

    // Makes the row the given number of seconds old by the database's clock.
    void setAge(const QString &guid, int seconds)
    {
        if (pg())
            db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = "
                                       "LOCALTIMESTAMP(0) - CAST(:s AS integer) * INTERVAL '1 second' WHERE GUID = :g"),
                        {{QStringLiteral("s"), seconds}, {QStringLiteral("g"), guid}});
        else
            db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = datetime('now', 'localtime', :m) WHERE GUID = :g"),
                        {{QStringLiteral("m"), QStringLiteral("-%1 seconds").arg(seconds)}, {QStringLiteral("g"), guid}});
    }

    qint64 count(const QString &sql, const platform::Params &params = {})
    {
        return db->query(sql, params).at(0, 0).toLongLong();
    }

    qint64 seenCount(const QString &guid)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM tab_notice_see WHERE GUID = :g"), {{QStringLiteral("g"), guid}});
    }

    void addSite(const QString &code, const QString &name)
    {
        db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name) VALUES (:c, :n)"),
                    {{QStringLiteral("c"), code}, {QStringLiteral("n"), name}});
    }

    ReceivedFilter received() const
    {
        ReceivedFilter f;
        f.site = kSite;
        f.person = kPerson;
        f.specifyPerson = kPerson;
        f.start = QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0));
        f.end = QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59));
        return f;
    }

    SentFilter sent() const
    {
        SentFilter f;
        f.site = QStringLiteral("广州分拨中心");
        f.start = QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0));
        f.end = QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59));
        return f;
    }

};

TEST_P(NoticeStoreTest, ListsNameTheirColumnsInOrder)
{
    const QString g = add(Notice(QStringLiteral("t"), SiteListOf({kSite})));
    setTime(g, QStringLiteral("2024-05-01 08:00:00"));
    const QStringList unread = {QStringLiteral("发送人"), QStringLiteral("发布站点"), QStringLiteral("发布时间"),
                                QStringLiteral("标题"), QStringLiteral("CONTENT"), QStringLiteral("CONTENT1"),
                                QStringLiteral("CONTENT2"), QStringLiteral("GUID"), QStringLiteral("允许回复"),
                                QStringLiteral("必看"), QStringLiteral("必回"), QStringLiteral("employee_see"),
                                QStringLiteral("FILE_PATH"), QStringLiteral("bl_file")};
    OpenUnreadNotices(ds, kSite, kPerson);
    EXPECT_EQ(ds.fieldNames(), unread);
    OpenMustReadNotices(ds, kSite, kPerson);
    EXPECT_EQ(ds.fieldNames(), unread);

    OpenReceivedNotices(ds, received());
    EXPECT_EQ(ds.fieldNames(),
              (QStringList{QStringLiteral("发送人"), QStringLiteral("发布站点"), QStringLiteral("发布时间"),
                           QStringLiteral("标题"), QStringLiteral("CONTENT"), QStringLiteral("CONTENT1"),
                           QStringLiteral("CONTENT2"), QStringLiteral("GUID"), QStringLiteral("允许回复"),
                           QStringLiteral("employee_see"), QStringLiteral("必看"), QStringLiteral("必回"),
                           QStringLiteral("FILE_PATH"), QStringLiteral("bl_file")}));
    EXPECT_EQ(ds.recordCount(), 1);

    OpenSentNotices(ds, sent());
    EXPECT_EQ(ds.fieldNames(),
              (QStringList{QStringLiteral("发送人"), QStringLiteral("发布站点"), QStringLiteral("允许回复"),
                           QStringLiteral("发布时间"), QStringLiteral("标题"), QStringLiteral("CONTENT"),
                           QStringLiteral("CONTENT1"), QStringLiteral("CONTENT2"), QStringLiteral("GUID"),
                           QStringLiteral("接收站点"), QStringLiteral("必看"), QStringLiteral("必回"),
                           QStringLiteral("FILE_PATH"), QStringLiteral("bl_file")}));
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("接收站点")).asString(), SiteListOf({kSite}));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("发布时间")).asString(), QStringLiteral("2024-05-01 08:00:00"));
}

// Who a notice reaches: the whole site name between semicolons, and SPECIFY_PERSON "ALL" or
// the user. The must-read list ignores SPECIFY_PERSON.
TEST_P(NoticeStoreTest, AddressingByWholeSiteNameAndPerson)
{
    struct Case
    {
        const char *recSite;
        const char *specifyPerson;
        bool unread;
        bool mustRead;
    };
    const Case cases[] = {
        {";A;", "ALL", true, true},
        {";B;A;C;", "ALL", true, true},
        {";AB;", "ALL", false, false},
        {";BA;", "ALL", false, false},
        {";XA;AX;", "ALL", false, false},
        {"A", "ALL", false, false},
        {"A;", "ALL", false, false},
        {";A;", "张三", true, true},
        {";A;", "王五", false, true},
        {";B;", "张三", false, false},
        {"", "ALL", false, false},
    };
    QMap<QString, Case> byGuid;
    for (const Case &c : cases) {
        NoticeRecord n = Notice(QString::fromUtf8(c.recSite) + u'/' + QString::fromUtf8(c.specifyPerson),
                                QString::fromUtf8(c.recSite), QString::fromUtf8(c.specifyPerson));
        n.mustSee = true;
        byGuid.insert(add(n), c);
    }
    QSet<QString> unread, mustRead;
    for (auto it = byGuid.cbegin(); it != byGuid.cend(); ++it) {
        if (it.value().unread)
            unread.insert(it.key());
        if (it.value().mustRead)
            mustRead.insert(it.key());
    }

    OpenUnreadNotices(ds, QStringLiteral("A"), kPerson);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), unread);
    OpenMustReadNotices(ds, QStringLiteral("A"), kPerson);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), mustRead);

    ReceivedFilter f = received();
    f.site = QStringLiteral("A");
    f.start = QDateTime::currentDateTime().addDays(-1);
    f.end = QDateTime::currentDateTime().addDays(1);
    OpenReceivedNotices(ds, f);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), unread);
}

TEST_P(NoticeStoreTest, ReplyReachesOnlyTheEmployeeWhoSentTheNotice)
{
    ReplyRecord r;
    r.site = QStringLiteral("广州分拨中心");
    r.person = QStringLiteral("李四");
    r.title = QStringLiteral("回复：到货");
    r.answeredSendSite = kSite;
    r.answeredPerson = kPerson;
    r.content = QStringLiteral("c0");
    r.content1 = QStringLiteral("c1");
    r.content2 = QStringLiteral("c2");
    InsertReply(ds, r);

    const platform::RowSet row = db->query(QStringLiteral(
        "SELECT SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, CONTENT1, CONTENT2, ALLOW_RESTORE, BL_MUST_SEE, "
        "BL_MUST_REPLY, SPECIFY_PERSON, FILE_PATH FROM tab_notice"));
    ASSERT_EQ(row.rowCount(), 1);
    const QVariantList expected = {r.site, r.person, r.title, SiteListOf({kSite}),
                                   QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"), 1, 0, 0, kPerson};
    for (int c = 0; c < expected.size(); ++c) {
        EXPECT_EQ(row.at(0, c).toString(), expected.at(c).toString()) << row.columns.at(c).toStdString();
    }
    EXPECT_TRUE(row.at(0, 11).isNull());

    OpenUnreadNotices(ds, kSite, kPerson);
    EXPECT_EQ(ds.recordCount(), 1);
    OpenUnreadNotices(ds, kSite, QStringLiteral("王五"));
    EXPECT_EQ(ds.recordCount(), 0);
    OpenUnreadNotices(ds, QStringLiteral("广州分拨中心"), kPerson);
    EXPECT_EQ(ds.recordCount(), 0);
}

TEST_P(NoticeStoreTest, UnreadWindowIsThreeDaysByTheDatabaseClock)
{
    struct Case
    {
        const char *name;
        int ageSeconds;
        bool listed;
    };
    const Case cases[] = {
        {"fresh", 0, true},
        {"three days less a minute", 3 * 86400 - 60, true},
        {"three days and a minute", 3 * 86400 + 60, false},
        {"six days", 6 * 86400, false},
    };
    QSet<QString> listed;
    for (const Case &c : cases) {
        NoticeRecord n = Notice(QString::fromUtf8(c.name), SiteListOf({kSite}));
        n.mustSee = true;
        const QString g = add(n);
        setAge(g, c.ageSeconds);
        if (c.listed)
            listed.insert(g);
    }
    OpenUnreadNotices(ds, kSite, kPerson);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), listed);
    OpenMustReadNotices(ds, kSite, kPerson);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), listed);
}

TEST_P(NoticeStoreTest, UnreadLeavesOutWhatTheEmployeeHasSeenAndOrdersBySiteThenTime)
{
    const QString list = SiteListOf({kSite});
    NoticeRecord b = Notice(QStringLiteral("b-late"), list);
    b.sendSite = QStringLiteral("B");
    const QString bLate = add(b);
    setAge(bLate, 60);
    b.title = QStringLiteral("b-early");
    const QString bEarly = add(b);
    setAge(bEarly, 3600);
    NoticeRecord a = Notice(QStringLiteral("a"), list);
    a.sendSite = QStringLiteral("A");
    a.mustSee = true;
    const QString aGuid = add(a);
    const QString seen = add(Notice(QStringLiteral("seen"), list));

    ASSERT_TRUE(InsertSeen(ds, seen, kSite, kPerson));
    OpenUnreadNotices(ds, kSite, kPerson);
    EXPECT_EQ(Column(ds, QStringLiteral("标题")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b-early"), QStringLiteral("b-late")}));
    EXPECT_EQ(Column(ds, QStringLiteral("employee_see")), (QStringList{"0", "0", "0"}));
    OpenMustReadNotices(ds, kSite, kPerson);
    EXPECT_EQ(Column(ds, QStringLiteral("GUID")), QStringList{aGuid});

    // Another employee of the site, and the same employee name at another site, still see it.
    OpenUnreadNotices(ds, kSite, QStringLiteral("王五"));
    EXPECT_EQ(ds.recordCount(), 4);
    ASSERT_TRUE(InsertSeen(ds, aGuid, QStringLiteral("北京"), kPerson));
    OpenMustReadNotices(ds, kSite, kPerson);
    EXPECT_EQ(ds.recordCount(), 1);
}

TEST_P(NoticeStoreTest, NoticeTypeItemsAndTheirConditions)
{
    EXPECT_EQ(NoticeTypeItems(),
              (QStringList{QStringLiteral("全部"), QStringLiteral("必须查看"), QStringLiteral("非必须查看"),
                           QStringLiteral("必须回复"), QStringLiteral("非必须回复"), QStringLiteral("允许回复"),
                           QStringLiteral("不允许回复")}));
    EXPECT_EQ(NoticeTypeAt(99), NoticeType::All);
    EXPECT_EQ(NoticeTypeAt(-1), NoticeType::All);

    // title: must see, must reply, allow reply
    const char *kinds[] = {"111", "100", "001", "000", "110"};
    for (const char *k : kinds) {
        NoticeRecord n = Notice(QString::fromLatin1(k), SiteListOf({kSite}));
        n.mustSee = k[0] == '1';
        n.mustReply = k[1] == '1';
        n.allowRestore = k[2] == '1';
        setTime(add(n), QStringLiteral("2024-05-01 12:00:00"));
    }
    const QList<QPair<NoticeType, QSet<QString>>> cases = {
        {NoticeType::All, {"111", "100", "001", "000", "110"}},
        {NoticeType::MustSee, {"111", "100", "110"}},
        {NoticeType::NotMustSee, {"001", "000"}},
        {NoticeType::MustReply, {"111", "110"}},
        {NoticeType::NotMustReply, {"100", "001", "000"}},
        {NoticeType::AllowReply, {"111", "001"}},
        {NoticeType::NotAllowReply, {"100", "000", "110"}},
    };
    for (const auto &[type, titles] : cases) {
        SCOPED_TRACE(NoticeTypeItems().at(int(type)).toStdString());
        EXPECT_EQ(NoticeTypeAt(int(type)), type);
        ReceivedFilter rf = received();
        rf.type = type;
        OpenReceivedNotices(ds, rf);
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("标题"))), titles);
        SentFilter sf = sent();
        sf.type = type;
        OpenSentNotices(ds, sf);
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("标题"))), titles);
    }
}

TEST_P(NoticeStoreTest, ReceivedSeenStateNarrowsTheDerivedTable)
{
    const QString list = SiteListOf({kSite});
    const QString seen = add(Notice(QStringLiteral("seen"), list));
    const QString other = add(Notice(QStringLiteral("other"), list));
    setTime(seen, QStringLiteral("2024-05-01 09:00:00"));
    setTime(other, QStringLiteral("2024-05-01 10:00:00"));
    ASSERT_TRUE(InsertSeen(ds, seen, kSite, kPerson));
    ASSERT_TRUE(InsertSeen(ds, other, kSite, QStringLiteral("王五")));   // someone else's record

    EXPECT_EQ(SeenStateItems(), (QStringList{QStringLiteral("全部"), QStringLiteral("已查看"), QStringLiteral("未查看")}));
    const struct
    {
        SeenState state;
        QStringList titles;
        QStringList employeeSee;
    } cases[] = {
        {SeenState::All, {"other", "seen"}, {"0", "1"}},
        {SeenState::Seen, {"seen"}, {"1"}},
        {SeenState::Unseen, {"other"}, {"0"}},
    };
    for (const auto &c : cases) {
        ReceivedFilter f = received();
        f.seen = c.state;
        OpenReceivedNotices(ds, f);
        EXPECT_EQ(Column(ds, QStringLiteral("标题")), c.titles) << int(c.state);
        EXPECT_EQ(Column(ds, QStringLiteral("employee_see")), c.employeeSee) << int(c.state);
    }
}

TEST_P(NoticeStoreTest, ReceivedRangeSendSiteAndTitleConditions)
{
    const QString list = SiteListOf({kSite});
    NoticeRecord n = Notice(QStringLiteral("到货通知"), list);
    const QString first = add(n);
    setTime(first, QStringLiteral("2024-05-01 00:00:00"));
    n.title = QStringLiteral("到货通知2");
    n.sendSite = QStringLiteral("北京");
    const QString last = add(n);
    setTime(last, QStringLiteral("2024-05-01 23:59:59"));
    n.title = QStringLiteral("次日");
    setTime(add(n), QStringLiteral("2024-05-02 00:00:00"));

    struct Case
    {
        const char *name;
        const char *sendSite;
        const char *title;
        QStringList titles;
    };
    const Case cases[] = {
        {"whole day, newest first", "", "", {"到货通知2", "到货通知"}},
        {"sending site", "北京", "", {"到货通知2"}},
        {"sending site without rows", "北", "", {}},
        {"whole title", "", "到货通知", {"到货通知"}},
        {"title is not a prefix match", "", "到货", {}},
    };
    for (const Case &c : cases) {
        ReceivedFilter f = received();
        f.sendSite = QString::fromUtf8(c.sendSite);
        f.title = QString::fromUtf8(c.title);
        OpenReceivedNotices(ds, f);
        EXPECT_EQ(Column(ds, QStringLiteral("标题")), c.titles) << c.name;
    }
    ReceivedFilter f = received();
    f.start = QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59));
    f.end = f.start;
    OpenReceivedNotices(ds, f);
    EXPECT_EQ(Column(ds, QStringLiteral("GUID")), QStringList{last});

    f.start = QDateTime();
    EXPECT_THROW(OpenReceivedNotices(ds, f), platform::Exception);
}

TEST_P(NoticeStoreTest, SentQueryListsTheSiteOwnNoticesWithReceivingSiteCondition)
{
    NoticeRecord n = Notice(QStringLiteral("to A and B"), QStringLiteral(";A;B;"));
    setTime(add(n), QStringLiteral("2024-05-01 08:00:00"));
    n.title = QStringLiteral("to AB");
    n.recSite = QStringLiteral(";AB;");
    setTime(add(n), QStringLiteral("2024-05-01 09:00:00"));
    n.title = QStringLiteral("other sender");
    n.sendSite = QStringLiteral("北京");
    setTime(add(n), QStringLiteral("2024-05-01 10:00:00"));

    const struct
    {
        const char *recSite;
        const char *title;
        QStringList titles;
    } cases[] = {
        {"", "", {"to AB", "to A and B"}},
        {"A", "", {"to A and B"}},
        {"B", "", {"to A and B"}},
        {"AB", "", {"to AB"}},
        {"", "to AB", {"to AB"}},
        {"A", "to AB", {}},
    };
    for (const auto &c : cases) {
        SentFilter f = sent();
        f.recSite = QString::fromUtf8(c.recSite);
        f.title = QString::fromUtf8(c.title);
        OpenSentNotices(ds, f);
        EXPECT_EQ(Column(ds, QStringLiteral("标题")), c.titles) << c.recSite << " / " << c.title;
    }
}

TEST_P(NoticeStoreTest, ProblemParcelExclusionLooksAtTheFirstThreeCharacters)
{
    const struct
    {
        const char *title;
        bool keptWhenExcluding;
    } cases[] = {
        {"问题件:123456", false},
        {"问题件", false},
        {"关于问题件的说明", true},
        {"问题", true},
        {"问 题件", true},
        {"", true},
    };
    QSet<QString> all, kept;
    for (const auto &c : cases) {
        const QString g = add(Notice(QString::fromUtf8(c.title), SiteListOf({kSite})));
        setTime(g, QStringLiteral("2024-05-01 12:00:00"));
        all.insert(g);
        if (c.keptWhenExcluding)
            kept.insert(g);
    }
    for (bool include : {true, false}) {
        ReceivedFilter rf = received();
        rf.includeProblemParcels = include;
        OpenReceivedNotices(ds, rf);
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), include ? all : kept);
        SentFilter sf = sent();
        sf.includeProblemParcels = include;
        OpenSentNotices(ds, sf);
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))), include ? all : kept);
    }
}

TEST_P(NoticeStoreTest, AttachmentPathAndBlFile)
{
    const QString list = SiteListOf({kSite});
    const QString none = add(Notice(QStringLiteral("none"), list));
    NoticeRecord n = Notice(QStringLiteral("file"), list);
    n.filePath = QStringLiteral("2024-05-01\\广州分拨中心\\{6F9619FF-8B86-D011-B42D-00C04FC964FF}.xls");
    const QString file = add(n);
    for (const QString &g : {none, file})
        setAge(g, 60);

    const platform::RowSet stored = db->query(QStringLiteral("SELECT FILE_PATH FROM tab_notice WHERE GUID = :g"),
                                              {{QStringLiteral("g"), none}});
    EXPECT_TRUE(stored.at(0, 0).isNull());

    ReceivedFilter rf = received();
    rf.start = QDateTime::currentDateTime().addDays(-1);
    rf.end = QDateTime::currentDateTime().addDays(1);
    SentFilter sf = sent();
    sf.start = rf.start;
    sf.end = rf.end;
    const std::function<void()> opens[] = {
        [&] { OpenUnreadNotices(ds, kSite, kPerson); },
        [&] { OpenReceivedNotices(ds, rf); },
        [&] { OpenSentNotices(ds, sf); },
    };
    for (const auto &open : opens) {
        open();
        ASSERT_EQ(ds.recordCount(), 2);
        for (ds.first(); !ds.eof(); ds.next()) {
            const bool hasFile = ds.fieldByName(QStringLiteral("GUID")).asString() == file;
            EXPECT_EQ(ds.fieldByName(QStringLiteral("FILE_PATH")).isNull(), !hasFile);
            EXPECT_EQ(ds.fieldByName(QStringLiteral("FILE_PATH")).asString(), hasFile ? n.filePath : QString());
            EXPECT_EQ(ds.fieldByName(QStringLiteral("bl_file")).asInteger(), hasFile ? 1 : 0);
        }
    }
}

TEST_P(NoticeStoreTest, ChunkedSendStoresEveryChunkOrNone)
{
    const QStringList chunks = {QStringLiteral(";A;B;"), QStringLiteral(";C;"), QStringLiteral(";D;E;")};
    NoticeRecord n = Notice(QStringLiteral("群发"), QString());
    n.mustSee = true;
    InsertNoticeChunks(ds, n, chunks);

    SentFilter f = sent();
    f.start = QDateTime::currentDateTime().addDays(-1);
    f.end = QDateTime::currentDateTime().addDays(1);
    OpenSentNotices(ds, f);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("接收站点"))), SetOf(chunks));
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("GUID"))).size(), 3);
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("标题"))), QSet<QString>{QStringLiteral("群发")});

    // Each receiving site finds a send once per chunk row that names it (the must-read list
    // only the must-see send).
    InsertNoticeChunks(ds, Notice(QStringLiteral("重发"), QString()), {QStringLiteral(";A;X;"), QStringLiteral(";Y;A;")});
    ReceivedFilter rf = received();
    rf.start = f.start;
    rf.end = f.end;
    const struct
    {
        const char *site;
        QStringList lists;
        int mustRead;
    } receivers[] = {
        {"A", {";A;B;", ";A;X;", ";Y;A;"}, 1},
        {"C", {";C;"}, 1},
        {"E", {";D;E;"}, 1},
        {"X", {";A;X;"}, 0},
    };
    for (const auto &r : receivers) {
        rf.site = QString::fromUtf8(r.site);
        OpenReceivedNotices(ds, rf);
        QStringList lists;
        for (const QString &guid : Column(ds, QStringLiteral("GUID")))
            lists << db->query(QStringLiteral("SELECT REC_SITE FROM tab_notice WHERE GUID = :g"), {{QStringLiteral("g"), guid}})
                         .at(0, 0).toString();
        lists.sort();
        EXPECT_EQ(lists, r.lists) << r.site;
        OpenMustReadNotices(ds, rf.site, kPerson);
        EXPECT_EQ(ds.recordCount(), r.mustRead) << r.site;
    }
    db->execute(QStringLiteral("DELETE FROM tab_notice WHERE TITLE = :t"), {{QStringLiteral("t"), QStringLiteral("重发")}});

    // A refused chunk takes the whole send back.
    if (pg()) {
        db->execute(QStringLiteral(
            "CREATE FUNCTION refuse_chunk() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN IF NEW.REC_SITE = ';FAIL;' THEN RAISE EXCEPTION 'chunk refused'; END IF; RETURN NEW; END$$"));
        db->execute(QStringLiteral("CREATE TRIGGER refuse_chunk BEFORE INSERT ON tab_notice "
                                   "FOR EACH ROW EXECUTE FUNCTION refuse_chunk()"));
    } else {
        db->execute(QStringLiteral("CREATE TRIGGER refuse_chunk BEFORE INSERT ON tab_notice "
                                   "WHEN NEW.REC_SITE = ';FAIL;' BEGIN SELECT RAISE(ABORT, 'chunk refused'); END"));
    }
    n.title = QStringLiteral("失败的群发");
    EXPECT_THROW(InsertNoticeChunks(ds, n, {QStringLiteral(";F;"), QStringLiteral(";FAIL;"), QStringLiteral(";G;")}),
                 platform::DatabaseError);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_notice WHERE TITLE = :t"), {{QStringLiteral("t"), n.title}}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_notice")), 3);
    // A send of more rows than one statement takes: refused in a later statement, nothing
    // stays; stored, every row once with its own GUID.
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many << QStringLiteral(";S%1;").arg(i);
    QStringList refused = many;
    refused[180] = QStringLiteral(";FAIL;");
    n.title = QStringLiteral("大群发");
    EXPECT_THROW(InsertNoticeChunks(ds, n, refused), platform::DatabaseError);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_notice WHERE TITLE = :t"), {{QStringLiteral("t"), n.title}}), 0);
    InsertNoticeChunks(ds, n, many);
    const platform::RowSet stored = db->query(QStringLiteral("SELECT GUID, REC_SITE FROM tab_notice WHERE TITLE = :t"),
                                              {{QStringLiteral("t"), n.title}});
    QSet<QString> guids, lists;
    for (int r = 0; r < stored.rowCount(); ++r) {
        guids << stored.at(r, 0).toString();
        lists << stored.at(r, 1).toString();
    }
    EXPECT_EQ(stored.rowCount(), 250);
    EXPECT_EQ(guids.size(), 250);
    EXPECT_EQ(lists, SetOf(many));
    db->execute(QStringLiteral("DELETE FROM tab_notice WHERE TITLE = :t"), {{QStringLiteral("t"), n.title}});
    EXPECT_THROW(InsertNoticeChunks(ds, n, {}), platform::Exception);
    // The connection is usable afterwards.
    InsertNotice(ds, Notice(QStringLiteral("after"), QStringLiteral(";A;")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_notice")), 4);
}

TEST_P(NoticeStoreTest, DeleteRemovesOneRowAndLeavesSeenRecords)
{
    // On PostgreSQL the database deletes for the login's site: the sender, a centre.
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) VALUES ('510000', :n, '分拨中心')"),
                {{QStringLiteral("n"), Notice(QString(), QString()).sendSite}});
    EXPECT_EQ(MapLoginToSite(*db, Notice(QString(), QString()).sendSite), pg());
    const QString list = SiteListOf({kSite});
    const QString doomed = add(Notice(QStringLiteral("x"), list));
    const QString sibling = add(Notice(QStringLiteral("x"), list));
    ASSERT_TRUE(InsertSeen(ds, doomed, kSite, kPerson));
    DeleteNotice(ds, doomed);
    EXPECT_EQ(guids(), QStringList{sibling});
    EXPECT_EQ(seenCount(doomed), 1);
    DeleteNotice(ds, doomed);   // nothing left to delete is no error
    EXPECT_EQ(guids(), QStringList{sibling});
}

// The database's refusal reaches the caller as its message alone, and deletes nothing.
TEST_P(NoticeStoreTest, DeleteOfAnotherSitesNoticeIsRefusedWithTheDatabasesMessage)
{
    if (!pg())
        GTEST_SKIP() << "SQLite serves one site";
    db->execute(QStringLiteral("INSERT INTO tab_site (site_code, site_name, site_type) VALUES ('510000', '广东分拨中心', '分拨中心')"));
    ASSERT_TRUE(MapLoginToSite(*db, QStringLiteral("广东分拨中心")));
    const QString other = add(Notice(QStringLiteral("x"), SiteListOf({QStringLiteral("广东分拨中心")})));
    try {
        DeleteNotice(ds, other);
        ADD_FAILURE() << "deleted another site's notice";
    } catch (const NoticeRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("详细：只能删除本站点发布的消息！"));
    }
    EXPECT_EQ(guids(), QStringList{other});
    EXPECT_FALSE(ds.isActive());
}

TEST_P(NoticeStoreTest, SecondSeenRecordIsRefusedQuietly)
{
    const QString g = add(Notice(QStringLiteral("x"), QStringLiteral(";A;")));
    EXPECT_TRUE(InsertSeen(ds, g, kSite, kPerson));
    EXPECT_FALSE(InsertSeen(ds, g, kSite, kPerson));
    EXPECT_TRUE(InsertSeen(ds, g, kSite, QStringLiteral("王五")));
    EXPECT_EQ(seenCount(g), 2);
    // The connection is usable afterwards.
    EXPECT_TRUE(InsertSeen(ds, g, QStringLiteral("北京"), kPerson));
}

TEST_P(NoticeStoreTest, SeenBatchKeepsOnPastARefusedRow)
{
    QStringList gs;
    for (int i = 0; i < 4; ++i)
        gs << add(Notice(QStringLiteral("n%1").arg(i), QStringLiteral(";A;")));
    ASSERT_TRUE(InsertSeen(ds, gs.at(1), kSite, kPerson));

    EXPECT_EQ(ApplySeenBatch(ds, {gs.at(0), gs.at(1), gs.at(2), gs.at(2), gs.at(3)}, kSite, kPerson), 2);
    EXPECT_FALSE(ds.isActive());
    for (const QString &g : gs) {
        EXPECT_EQ(seenCount(g), 1);
    }

    // The form-driven way: open, append over time, apply once.
    OpenSeenBatch(ds);
    EXPECT_EQ(ds.recordCount(), 0);
    AppendSeen(ds, gs.at(0), kSite, QStringLiteral("王五"));
    AppendSeen(ds, gs.at(0), kSite, kPerson);
    EXPECT_EQ(ApplySeenBatch(ds), 1);
    EXPECT_EQ(seenCount(gs.at(0)), 2);
    EXPECT_EQ(ApplySeenBatch(ds, {}, kSite, kPerson), 0);

    // Inside a transaction an existing record neither aborts it nor stops the other rows.
    const QString later = add(Notice(QStringLiteral("n9"), QStringLiteral(";A;")));
    db->runInTransaction([&] { EXPECT_EQ(ApplySeenBatch(ds, {gs.at(3), later}, kSite, kPerson), 1); });
    EXPECT_EQ(seenCount(later), 1);
    EXPECT_EQ(seenCount(gs.at(3)), 1);
}

TEST_P(NoticeStoreTest, SeenListAndUnseenSites)
{
    addSite(QStringLiteral("001"), QStringLiteral("A"));
    addSite(QStringLiteral("002"), QStringLiteral("B"));
    addSite(QStringLiteral("003"), QStringLiteral("C"));
    addSite(QStringLiteral("004"), QStringLiteral("AB"));
    const QString g = add(Notice(QStringLiteral("x"), QStringLiteral(";C;B;A;X;")));
    const QString other = add(Notice(QStringLiteral("y"), QStringLiteral(";A;")));
    ASSERT_TRUE(InsertSeen(ds, g, QStringLiteral("C"), QStringLiteral("乙")));
    ASSERT_TRUE(InsertSeen(ds, g, QStringLiteral("C"), QStringLiteral("甲")));
    ASSERT_TRUE(InsertSeen(ds, g, QStringLiteral("B"), QStringLiteral("丙")));
    ASSERT_TRUE(InsertSeen(ds, other, QStringLiteral("A"), QStringLiteral("丁")));

    OpenSeenList(ds, g);
    EXPECT_EQ(ds.fieldNames().join(u',').toLower(), QStringLiteral("site_name,employee_name,see_date"));
    EXPECT_EQ(Column(ds, QStringLiteral("site_name")), (QStringList{"B", "C", "C"}));
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("employee_name"))), (QSet<QString>{"乙", "甲", "丙"}));
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("see_date")).isNull());

    const struct
    {
        const char *list;
        QSet<QString> sites;
    } cases[] = {
        {";C;B;A;X;", {"A"}},
        {";A;AB;", {"A", "AB"}},
        {";X;", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        OpenUnseenSites(ds, g, SiteListNames(QString::fromUtf8(c.list)));
        EXPECT_EQ(ds.fieldNames().join(u',').toLower(), QStringLiteral("site_code,site_name")) << c.list;
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("site_name"))), c.sites) << c.list;
    }
    OpenUnseenSites(ds, g, {QStringLiteral("A")});
    EXPECT_EQ(Column(ds, QStringLiteral("site_code")), QStringList{"001"});
}

// Quotes, semicolons, LIKE wildcards, comment markers and keywords are values like any other:
// stored and matched exactly, never part of a statement. Each case has a decoy site that a
// spliced or unescaped pattern would match.
TEST_P(NoticeStoreTest, HostileTextIsStoredAndMatchedExactly)
{
    const struct
    {
        const char *value;
        const char *decoy;
    } cases[] = {
        {"O'Brien", "O''Brien"},
        {"say \"hi\"", "say hi"},
        {"%", "Q"},
        {"A_", "AB"},
        {"A%", "AXYZ"},
        {"_", "Z"},
        {"a\\b", "ab"},
        {"x -- y", "x "},
        {"x;y", "x"},
        {"'; DROP TABLE tab_notice; --", "Q"},
        {"SELECT * FROM tab_site WHERE 1=1 OR ''='", "Q"},
    };
    for (const auto &c : cases) {
        const QString value = QString::fromUtf8(c.value);
        const QString decoy = QString::fromUtf8(c.decoy);
        // Site lists refuse the separator in a name; as a site the value has a full-width one.
        const QString site = QString(value).replace(u';', u'；');
        SCOPED_TRACE(c.value);
        db->execute(QStringLiteral("DELETE FROM tab_notice"));
        NoticeRecord n = Notice(value, SiteListOf({site}), value);
        n.sendSite = value;
        n.person = value;
        n.mustSee = true;
        const QString g = add(n);
        setTime(g, QStringLiteral("2024-05-01 12:00:00"));
        NoticeRecord d = Notice(decoy, SiteListOf({decoy}));
        d.sendSite = decoy;
        setTime(add(d), QStringLiteral("2024-05-01 12:00:00"));
        db->execute(QStringLiteral("UPDATE tab_notice SET NOTICE_DATETIME = NOTICE_DATETIME"));   // table still there

        ReceivedFilter rf = received();
        rf.site = site;
        rf.person = value;
        rf.specifyPerson = value;
        rf.title = value;
        rf.sendSite = value;
        OpenReceivedNotices(ds, rf);
        EXPECT_EQ(Column(ds, QStringLiteral("GUID")), QStringList{g});
        for (const char *field : {"发送人", "发布站点", "标题"}) {
            EXPECT_EQ(ds.fieldByName(QString::fromUtf8(field)).asString(), value);
        }

        SentFilter sf = sent();
        sf.site = value;
        sf.recSite = site;
        sf.title = value;
        OpenSentNotices(ds, sf);
        EXPECT_EQ(Column(ds, QStringLiteral("接收站点")), QStringList{SiteListOf({site})});

        ASSERT_TRUE(InsertSeen(ds, g, site, value));
        ReceivedFilter seen = received();
        seen.site = site;
        seen.person = value;
        seen.specifyPerson = value;
        seen.seen = SeenState::Seen;
        OpenReceivedNotices(ds, seen);
        EXPECT_EQ(Column(ds, QStringLiteral("GUID")), QStringList{g});
        OpenSeenList(ds, g);
        EXPECT_EQ(Column(ds, QStringLiteral("employee_name")), QStringList{value});

        const NoticeStatement statements[] = {
            UnreadNoticesStatement(db->dialect(), site, value, value),
            MustReadNoticesStatement(db->dialect(), site, value),
            ReceivedNoticesStatement(db->dialect(), rf),
            SentNoticesStatement(db->dialect(), sf),
            NoticeInsertStatement(n),
            SeenInsertStatement(value, value, value),
            SeenListStatement(value),
            UnseenSitesStatement(value, {value}),
            NoticeDeleteStatement(db->dialect(), value),
        };
        if (value.size() >= 3) {   // shorter ones occur in column names
            for (const NoticeStatement &st : statements) {
                EXPECT_FALSE(st.sql.contains(value)) << st.sql.toStdString();
            }
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tab_site")), 0);
}

TEST_P(NoticeStoreTest, HostileSiteNamesInUnreadAndUnseenSites)
{
    const QStringList names = {QStringLiteral("A_"), QStringLiteral("%"), QStringLiteral("O'Brien"),
                               QStringLiteral("a\\b")};
    for (int i = 0; i < names.size(); ++i)
        addSite(QString::number(i), names.at(i));
    addSite(QStringLiteral("9"), QStringLiteral("AB"));
    const QString g = add(Notice(QStringLiteral("x"), SiteListOf(names)));
    add(Notice(QStringLiteral("decoy"), QStringLiteral(";AB;Q;ab;")));
    for (const QString &name : names) {
        OpenUnreadNotices(ds, name, kPerson);
        EXPECT_EQ(Column(ds, QStringLiteral("GUID")), QStringList{g}) << name.toStdString();
    }
    ASSERT_TRUE(InsertSeen(ds, g, QStringLiteral("%"), kPerson));
    OpenUnseenSites(ds, g, SiteListNames(SiteListOf(names)));
    EXPECT_EQ(SetOf(Column(ds, QStringLiteral("site_name"))),
              (QSet<QString>{QStringLiteral("A_"), QStringLiteral("O'Brien"), QStringLiteral("a\\b")}));
}

// Other clients write tab_notice with SQL of their own: the unread, must-read and received
// queries find their rows by the whole site name all the same, whatever characters it holds.
TEST_P(NoticeStoreTest, RowsWrittenWithPlainSqlAreFoundByTheWholeSiteName)
{
    const struct
    {
        const char *site;
        const char *recSite;
        bool found;
    } cases[] = {
        {"A", ";A;", true},
        {"A", ";B;A;C;", true},
        {"A", ";A;A;", true},
        {"A", ";AB;", false},
        {"A", ";BA;", false},
        {"A", ";AB;BA;XA;AX;", false},
        {"A", "A;", false},
        {"A", ";A", false},
        {"A", "A", false},
        {"say \"hi\"", ";x;say \"hi\";", true},
        {"say \"hi\"", ";say hi;say \"hi;", false},
        {"a\\b", ";a\\b;", true},
        {"a\\b", ";ab;a\\\\b;", false},
        {"O'Brien", ";O'Brien;", true},
        {"O'Brien", ";O''Brien;", false},
        {"%", ";%;", true},
        {"%", ";Q;%%;", false},
        {"A_", ";A_;", true},
        {"A_", ";AB;", false},
        {" 浦东 营业部 ", "; 浦东 营业部 ;", true},
        {" 浦东 营业部 ", ";浦东 营业部;", false},
        {"上海浦东营业部", ";北京;上海浦东营业部;", true},
        {"上海浦东营业部", ";上海浦东营业部2;上海浦东;", false},
        {"制表\t符", ";制表\t符;", true},
    };
    QMap<QString, QSet<QString>> expected;   // site -> titles
    int i = 0;
    for (const auto &c : cases) {
        const QString title = QString::number(i++);
        db->execute(QStringLiteral("INSERT INTO tab_notice (SEND_SITE, TITLE, REC_SITE, BL_MUST_SEE) VALUES ('外部', :t, :r, 1)"),
                    {{QStringLiteral("t"), title}, {QStringLiteral("r"), QString::fromUtf8(c.recSite)}});
        expected[QString::fromUtf8(c.site)];
        if (c.found)
            expected[QString::fromUtf8(c.site)].insert(title);
    }
    // One more row of literal SQL, several rows in one statement.
    db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE, BL_MUST_SEE) VALUES ('L1', ';A;%;', 1), ('L2', ';ZZ;', 1)"));
    expected[QStringLiteral("A")].insert(QStringLiteral("L1"));
    expected[QStringLiteral("%")].insert(QStringLiteral("L1"));

    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        OpenUnreadNotices(ds, it.key(), kPerson);
        EXPECT_EQ(Column(ds, QStringLiteral("标题")).size(), it.value().size());
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("标题"))), it.value());
        OpenMustReadNotices(ds, it.key(), kPerson);
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("标题"))), it.value());
        ReceivedFilter f = received();
        f.site = it.key();
        f.start = QDateTime::currentDateTime().addDays(-1);
        f.end = QDateTime::currentDateTime().addDays(1);
        OpenReceivedNotices(ds, f);
        EXPECT_EQ(Column(ds, QStringLiteral("标题")).size(), it.value().size());
        EXPECT_EQ(SetOf(Column(ds, QStringLiteral("标题"))), it.value());
    }
}

// Updates and deletes made with plain SQL: a changed REC_SITE moves the row to its new sites,
// a changed time in or out of a window, a deleted row is found nowhere and leaves no recipient
// row behind; a row displaced by INSERT OR REPLACE is found under its new list only.
TEST_P(NoticeStoreTest, RecipientsFollowUpdatesAndDeletesOfOtherClients)
{
    auto foundAt = [&](const char *site) {
        OpenUnreadNotices(ds, QString::fromUtf8(site), kPerson);
        return Column(ds, QStringLiteral("标题"));
    };
    auto recipientRows = [&] { return count(QStringLiteral("SELECT count(*) FROM tab_notice_recipient")); };
    db->execute(QStringLiteral("INSERT INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g1}', 'n1', ';A;B;')"));
    db->execute(QStringLiteral("INSERT INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g2}', 'n2', ';B;')"));
    const struct
    {
        const char *change;
        QStringList a, b, c;
        qint64 recipientRows;
    } steps[] = {
        {"", {"n1"}, {"n1", "n2"}, {}, 3},
        {"UPDATE tab_notice SET REC_SITE = ';B;C;C;' WHERE GUID = '{g1}'", {}, {"n1", "n2"}, {"n1"}, 3},
        {"UPDATE tab_notice SET TITLE = 'm1' WHERE GUID = '{g1}'", {}, {"m1", "n2"}, {"m1"}, 3},
        {"UPDATE tab_notice SET REC_SITE = NULL WHERE GUID = '{g2}'", {}, {"m1"}, {"m1"}, 2},
        {"UPDATE tab_notice SET REC_SITE = ';A;' WHERE REC_SITE IS NULL", {"n2"}, {"m1"}, {"m1"}, 3},
        {"DELETE FROM tab_notice WHERE GUID = '{g1}'", {"n2"}, {}, {}, 1},
        {"DELETE FROM tab_notice", {}, {}, {}, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.change);
        if (*step.change)
            db->execute(QString::fromUtf8(step.change));
        EXPECT_EQ(foundAt("A"), step.a);
        EXPECT_EQ(SetOf(foundAt("B")), SetOf(step.b));
        EXPECT_EQ(foundAt("C"), step.c);
        EXPECT_EQ(recipientRows(), step.recipientRows);
    }

    // Out of the unread window and back.
    db->execute(QStringLiteral("INSERT INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g4}', 'n4', ';A;B;')"));
    setAge(QStringLiteral("{g4}"), 5 * 86400);
    EXPECT_EQ(foundAt("A"), QStringList{});
    EXPECT_EQ(recipientRows(), 2);
    setAge(QStringLiteral("{g4}"), 60);
    EXPECT_EQ(foundAt("A"), QStringList{"n4"});
    db->execute(pg() ? QStringLiteral("TRUNCATE tab_notice") : QStringLiteral("DELETE FROM tab_notice"));
    EXPECT_EQ(recipientRows(), 0);

    db->execute(QStringLiteral("INSERT INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g3}', 'n3', ';A;')"));
    db->execute(pg() ? QStringLiteral("INSERT INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g3}', 'n3', ';C;') "
                                      "ON CONFLICT (GUID) DO UPDATE SET REC_SITE = EXCLUDED.REC_SITE")
                     : QStringLiteral("INSERT OR REPLACE INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g3}', 'n3', ';C;')"));
    if (!pg()) {
        // Another client's connection may run without recursive triggers: no delete trigger then.
        db->execute(QStringLiteral("PRAGMA recursive_triggers = OFF"));
        db->execute(QStringLiteral("INSERT OR REPLACE INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g3}', 'n3', ';B;')"));
        db->execute(QStringLiteral("INSERT OR IGNORE INTO tab_notice (GUID, TITLE, REC_SITE) VALUES ('{g3}', 'n3', ';A;')"));
        db->execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
    }
    EXPECT_EQ(foundAt("A"), QStringList{});
    EXPECT_EQ(foundAt("B"), pg() ? QStringList{} : QStringList{"n3"});
    EXPECT_EQ(foundAt("C"), pg() ? QStringList{"n3"} : QStringList{});

    // SQLite: rows keep their place in the recipient rows through VACUUM.
    if (!pg()) {
        db->execute(QStringLiteral("INSERT INTO tab_notice (TITLE, REC_SITE) VALUES ('n4', ';D;'), ('n5', ';D;E;'), ('n6', ';E;')"));
        db->execute(QStringLiteral("DELETE FROM tab_notice WHERE TITLE = 'n4'"));
        db->execute(QStringLiteral("VACUUM"));
        EXPECT_EQ(foundAt("D"), QStringList{"n5"});
        EXPECT_EQ(SetOf(foundAt("E")), (QSet<QString>{"n5", "n6"}));
        EXPECT_EQ(foundAt("B"), QStringList{"n3"});
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, NoticeStoreTest, AllBackends(), BackendName);

TEST(SiteList, FormatAndNames)
{
    const struct
    {
        QStringList names;
        const char *list;
    } cases[] = {
        {{}, ""},
        {{"A"}, ";A;"},
        {{"A", "B", "C"}, ";A;B;C;"},
        {{"上海", "北京"}, ";上海;北京;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SiteListOf(c.names), QString::fromUtf8(c.list));
        EXPECT_EQ(SiteListNames(QString::fromUtf8(c.list)), c.names);
    }
    const struct
    {
        const char *list;
        QStringList names;
    } reads[] = {
        {";", {}},
        {";;", {}},
        {"A;B;", {"B"}},
        {";A;B", {"A"}},
        {";A;;B;", {"A", "B"}},
    };
    for (const auto &r : reads) {
        EXPECT_EQ(SiteListNames(QString::fromUtf8(r.list)), r.names) << r.list;
    }
}
