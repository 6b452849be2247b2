/*
 * Checks the calls through which the library reaches its host's datasets, values, trees and server
 * time, with a TestHost serving as the main form. Each fixture test gets a new host and a newly
 * started library. The tests then change the host's lists and look at what the next call answers.
 * The library remembers the index of its last hit between look-ups, so the order of calls within a
 * test matters.
 */
#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/TestHost.h"
#include "support/MessageRecorder.h"

#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A started library inside a test host that has the two datasets library start needs.
class BridgeTest : public ::testing::Test
{
protected:
    // The order of the two datasets counts: loginSiteOwner gets index 0 and site index 1, and
    // several tests fetch site with at(1).
    void SetUp() override
    {
        m_host = std::make_unique<TestHost>();
        m_host->addDataSet(QStringLiteral("loginSiteOwner"));
        m_host->addDataSet(QStringLiteral("site"));
        ASSERT_TRUE(LibraryStart());
    }
    // The library is detached while the host still exists; only then is the host destroyed.
    void TearDown() override
    {
        DetachLibrary(DLL_PROCESS_DETACH);
        m_host.reset();
    }

    // Adds a dataset on each call and does not search for an existing one; the duplicate-name test
    // depends on that.
    platform::ClientDataSet *dataSet(const QString &name) { return m_host->addDataSet(name); }

    std::unique_ptr<TestHost> m_host;
    MessageRecorder m_boxes;
};

// Returns the text of the platform::Exception the call throws. The marker for a call that throws
// nothing makes a comparison fail with a readable value; exceptions of other types pass through.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST_F(BridgeTest, DataSetLookUpIgnoresCase)
{
    // Added after the fixture's two, so loginSiteOwner stands before it in the list. The look-up
    // must compare whole names, since the earlier entry begins with the same letters.
    platform::ClientDataSet *loginSite = dataSet(QStringLiteral("loginSite"));
    const struct
    {
        const char *asked;
        platform::ClientDataSet *expected;
    } cases[] = {
        {"loginSite", loginSite}, {"LOGINSITE", loginSite}, {"loginsite", loginSite},
        {"site", m_host->dataSets().at(1)}, {"Site", m_host->dataSets().at(1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetGlobalCds(QString::fromLatin1(c.asked)), c.expected) << c.asked;
}

TEST_F(BridgeTest, MissingDataSetAndTreeRaiseExactTexts)
{
    EXPECT_EQ(messageOf([] { GetGlobalCds(QStringLiteral("nope")); }), QStringLiteral("全局数据集\"nope\"不存在！"));
    // An empty name is no special case: it fails with the same text, with nothing between the
    // quotes.
    EXPECT_EQ(messageOf([] { GetGlobalCds(QString()); }), QStringLiteral("全局数据集\"\"不存在！"));
    EXPECT_EQ(messageOf([] { GetGlobalTree(QStringLiteral("AllSiteTree1")); }),
              QStringLiteral("全局Tree\"AllSiteTree1\"不存在！"));
    // The name is written to GlobalTree before the look-up, also when the look-up fails.
    EXPECT_EQ(m_host->globalTreeWrites(), QStringList{QStringLiteral("AllSiteTree1")});
    // Exactly one write is expected, so the two failed dataset look-ups above must leave
    // GlobalTree alone.
    EXPECT_EQ(m_host->globalTree(), QStringLiteral("AllSiteTree1"));
}

TEST_F(BridgeTest, ValueLookUp)
{
    m_host->setValue(QStringLiteral("site"), QStringLiteral("广东分拨中心"));
    m_host->setValue(QStringLiteral("employeeName"), QStringLiteral("张三"));
    // Quotes, semicolons and comment marks must come back unchanged, as plain text.
    m_host->setValue(QStringLiteral("odd"), QStringLiteral("it's; drop table tab_notice; --"));
    EXPECT_EQ(GetGlobalValue(QStringLiteral("SITE")), QStringLiteral("广东分拨中心"));
    EXPECT_EQ(GetGlobalValue(QStringLiteral("employeename")), QStringLiteral("张三"));
    EXPECT_EQ(GetGlobalValue(QStringLiteral("odd")), QStringLiteral("it's; drop table tab_notice; --"));
    // A missing value answers an empty text, whereas a missing dataset or tree raises an
    // exception.
    EXPECT_EQ(GetGlobalValue(QStringLiteral("userType")), QString());
    // The list is read anew: a value set later is seen.
    m_host->setValue(QStringLiteral("userType"), QStringLiteral("2"));
    EXPECT_EQ(GetGlobalValue(QStringLiteral("userType")), QStringLiteral("2"));
}

TEST_F(BridgeTest, TreeLookUpAnswersTheHostsNodes)
{
    platform::CheckTree *own = m_host->addTree(QStringLiteral("OwnerSiteTree1"));
    platform::CheckTree *all = m_host->addTree(QStringLiteral("AllSiteTree1"));
    // The answer is the address of the host's own node list, not a copy. The recorded write keeps
    // the caller's spelling, "allsitetree1", and not the tree's name.
    EXPECT_EQ(GetGlobalTree(QStringLiteral("allsitetree1")), &all->nodes());
    EXPECT_EQ(GetGlobalTree(QStringLiteral("OwnerSiteTree1")), &own->nodes());
    EXPECT_EQ(m_host->globalTreeWrites(), (QStringList{QStringLiteral("allsitetree1"), QStringLiteral("OwnerSiteTree1")}));
}

// Two entries of the same name: the remembered entry wins over the first one of the list.
TEST_F(BridgeTest, RememberedIndexIsTriedFirst)
{
    // A reference to the host's own list, so each assignment below changes what the library sees
    // at its next look-up.
    auto &list = m_host->dataSets();
    platform::ClientDataSet *first = dataSet(QStringLiteral("dup"));
    platform::ClientDataSet *second = dataSet(QStringLiteral("DUP"));
    platform::ClientDataSet *other = dataSet(QStringLiteral("other"));
    // Index 0, remembered since the start, holds "other" and does not match, so the scan goes on
    // to second at index 1.
    list = {other, second, first};
    EXPECT_EQ(GetGlobalCds(QStringLiteral("dup")), second);   // scanned, index 1 remembered
    list = {first, second};
    EXPECT_EQ(GetGlobalCds(QStringLiteral("dup")), second);   // index 1 tried first
    list = {first};
    EXPECT_EQ(GetGlobalCds(QStringLiteral("dup")), first);    // list too short: scan, index 0
    // Same list as two steps before, but the scan in between left index 0 remembered, so now first
    // wins.
    list = {first, second};
    EXPECT_EQ(GetGlobalCds(QStringLiteral("dup")), first);
}

TEST_F(BridgeTest, RememberedIndexesAreIndependentAndResetAtStart)
{
    // The names "x" and "X" make two entries that a look-up without regard to case cannot tell
    // apart; only the position decides between a and b.
    auto &values = m_host->values();
    QLineEdit *a = m_host->setValue(QStringLiteral("x"), QStringLiteral("a"));
    m_host->setValue(QStringLiteral("filler"), QString());
    QLineEdit *b = m_host->setValue(QStringLiteral("X"), QStringLiteral("b"));
    // The list becomes filler, b, a. Index 0 does not match, so the scan stops at b and remembers
    // index 1.
    values = {m_host->values().at(1), b, a};
    EXPECT_EQ(GetGlobalValue(QStringLiteral("x")), QStringLiteral("b"));   // value index 1

    // A dataset look-up does not move the value index.
    platform::ClientDataSet *site = m_host->dataSets().at(1);
    EXPECT_EQ(GetGlobalCds(QStringLiteral("site")), site);
    // A scan from the front would answer a; b shows that index 1 is still tried first.
    values = {a, b};
    EXPECT_EQ(GetGlobalValue(QStringLiteral("x")), QStringLiteral("b"));

    // Library start sets it back to 0.
    DetachLibrary(DLL_PROCESS_DETACH);
    // The list is still a, b, so index 0 answers a where the old index 1 would have given b.
    ASSERT_TRUE(LibraryStart());
    EXPECT_EQ(GetGlobalValue(QStringLiteral("x")), QStringLiteral("a"));
}

TEST_F(BridgeTest, ServerTimeTakesTheLocalSecond)
{
    // The last minute of a year: if the replaced second carried over into the next minute, the
    // date, hour and minute checks would fail.
    const QDate date(2023, 12, 31);
    const QTime time(23, 59, 47);
    // The server's time keeps its zone: local, UTC or a fixed offset.
    const QDateTime cases[] = {QDateTime(date, time), QDateTime(date, time, Qt::UTC),
                               QDateTime(date, time, Qt::OffsetFromUTC, 8 * 3600)};
    for (const QDateTime &server : cases) {
        SCOPED_TRACE(server.toString(Qt::ISODate).toStdString());
        m_host->setServerDateTime(server);
        // The clock may tick during the call, so the second is read before and after it and either
        // reading is accepted. The server's own 47 must not come through.
        const int before = QTime::currentTime().second();
        const QDateTime value = GetServerDateTime();
        const int after = QTime::currentTime().second();
        EXPECT_EQ(value.date(), date);
        EXPECT_EQ(value.time().hour(), 23);
        EXPECT_EQ(value.time().minute(), 59);
        EXPECT_TRUE(value.time().second() == before || value.time().second() == after);
        EXPECT_EQ(value.timeSpec(), server.timeSpec());
        EXPECT_EQ(value.offsetFromUtc(), server.offsetFromUtc());
    }
}

TEST_F(BridgeTest, MainFormWithoutBridgePropertiesFails)
{
    // The fixture's host still has a dataset named site, so the errors below come from the form in
    // use and not from an unknown name.
    QMainWindow plain;
    platform::SetMainForm(&plain);
    EXPECT_EQ(messageOf([] { GetGlobalCds(QStringLiteral("site")); }), QStringLiteral("主窗体没有属性\"GlobalCdsAddr\"！"));
    EXPECT_EQ(messageOf([] { GetGlobalValue(QStringLiteral("site")); }), QStringLiteral("主窗体没有属性\"GlobalValueAddr\"！"));
    EXPECT_EQ(messageOf([] { GetGlobalTree(QStringLiteral("t")); }), QStringLiteral("主窗体没有属性\"GlobalTree\"！"));
    EXPECT_EQ(messageOf([] { GetServerDateTime(); }), QStringLiteral("主窗体没有属性\"ServerDateTime\"！"));
    // The plain window is destroyed at the end of this test, so the host is made the main form
    // again before that and before TearDown detaches the library.
    platform::SetMainForm(m_host.get());
}

} // namespace
