#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "common/udm_BasicData.h"
#include "common/udm_GlobalData.h"
#include "platform/app/Screen.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/settings/IniStorage.h"
#include "support/TestHost.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host = std::make_unique<TestHost>();
    }
    void TearDown() override
    {
        DetachLibrary(DLL_PROCESS_DETACH);
        m_host.reset();
    }

    std::unique_ptr<TestHost> m_host;
    MessageRecorder m_boxes;
};

TEST_F(LifecycleTest, StartTakesTheHostsDataSetsThemselves)
{
    platform::ClientDataSet *owner = m_host->addDataSet(QStringLiteral("loginSiteOwner"));
    platform::ClientDataSet *site = m_host->addDataSet(QStringLiteral("SITE"));
    ASSERT_TRUE(LibraryStart());
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    ASSERT_NE(dm_BasicData, nullptr);
    ASSERT_NE(dm_GlobalData, nullptr);
    ASSERT_NE(IniStorageManager, nullptr);
    EXPECT_EQ(dm_GlobalData->loginSiteOwner.data(), owner);
    EXPECT_EQ(dm_GlobalData->site.data(), site);
    EXPECT_EQ(dm_GlobalData->ds_loginSiteOwner->dataSet(), owner);
    EXPECT_EQ(dm_GlobalData->ds_site->dataSet(), site);
    EXPECT_EQ(dm_BasicData->HostConnection.data(), nullptr);
    for (platform::ClientDataSet *dataSet : {dm_BasicData->comm, dm_BasicData->comm1, dm_BasicData->comm2})
        EXPECT_EQ(dataSet->remoteServer(), dm_BasicData->temp);
    EXPECT_EQ(dm_BasicData->temp->property("Port").toInt(), 8866);
    EXPECT_EQ(IniStorageManager->iniFileName(), SettingsFilePath());
    // Start runs once.
    Tdm_BasicData *first = dm_BasicData;
    EXPECT_TRUE(LibraryStart());
    EXPECT_EQ(dm_BasicData, first);
}

TEST_F(LifecycleTest, MissingHostDataSetIsReportedAndStartGoesOn)
{
    const struct
    {
        const char *present;
        const char *message;
        bool ownerTaken;
    } cases[] = {
        {"site", "全局数据集\"loginSiteOwner\"不存在！", false},
        {"loginSiteOwner", "全局数据集\"site\"不存在！", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.present);
        m_boxes.asked.clear();
        m_host->dataSets().clear();
        platform::ClientDataSet *present = m_host->addDataSet(QString::fromLatin1(c.present));
        ASSERT_TRUE(LibraryStart());
        // Start opens no box (it runs inside dlopen); the error waits for the first exec.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(m_boxes.asked.isEmpty());
        EXPECT_EQ(PendingStartErrors(), QStringList{QString::fromUtf8(c.message)});
        ASSERT_NE(dm_GlobalData, nullptr);
        EXPECT_EQ(dm_GlobalData->site.data(), dm_GlobalData->ownSite());
        EXPECT_EQ(dm_GlobalData->loginSiteOwner.data(), c.ownerTaken ? present : dm_GlobalData->ownLoginSiteOwner());
        // The data sources are pointed only after both datasets were taken.
        EXPECT_EQ(dm_GlobalData->ds_loginSiteOwner->dataSet(), dm_GlobalData->ownLoginSiteOwner());
        EXPECT_EQ(dm_GlobalData->ds_site->dataSet(), dm_GlobalData->ownSite());
        EXPECT_FALSE(dm_GlobalData->site->isActive());
        ASSERT_NE(IniStorageManager, nullptr);

        // Shown once, in the standard error display, before the request itself is answered.
        NoticeExec(qApp, nullptr, nullptr, -1, "nothing000");
        ASSERT_EQ(m_boxes.asked.size(), 2);
        EXPECT_EQ(m_boxes.asked[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(m_boxes.asked[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(m_boxes.asked[1].text, QStringLiteral("详细：此窗体不存在！"));
        NoticeExec(qApp, nullptr, nullptr, -1, "nothing000");
        ASSERT_EQ(m_boxes.asked.size(), 3);
        EXPECT_EQ(m_boxes.asked[2].text, QStringLiteral("详细：此窗体不存在！"));
        EXPECT_TRUE(PendingStartErrors().isEmpty());
        DetachLibrary(DLL_PROCESS_DETACH);
    }
}

TEST_F(LifecycleTest, StartErrorsNotShownAreDroppedAtDetach)
{
    ASSERT_TRUE(LibraryStart());
    EXPECT_EQ(PendingStartErrors(), QStringList{QStringLiteral("全局数据集\"loginSiteOwner\"不存在！")});
    DetachLibrary(DLL_PROCESS_DETACH);
    EXPECT_TRUE(PendingStartErrors().isEmpty());
    m_host->addDataSet(QStringLiteral("loginSiteOwner"));
    m_host->addDataSet(QStringLiteral("site"));
    ASSERT_TRUE(LibraryStart());
    NoticeExec(qApp, nullptr, nullptr, -1, "nothing000");
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("详细：此窗体不存在！"));
}

TEST_F(LifecycleTest, DetachRestoresAndFreesInOrder)
{
    m_host->addDataSet(QStringLiteral("loginSiteOwner"));
    m_host->addDataSet(QStringLiteral("site"));
    ASSERT_TRUE(LibraryStart());
    platform::Screen *saved = CurrentScreen();
    platform::Screen hostScreen;
    NoticeExec(qApp, &hostScreen, nullptr, -1, "nothing000");
    ASSERT_EQ(CurrentScreen(), &hostScreen);

    QStringList freed;
    bool restoredFirst = false;
    auto record = [&](const QString &name) {
        if (freed.isEmpty())
            restoredFirst = CurrentScreen() == saved && CurrentApplication() == qApp;
        freed << name;
    };
    QObject::connect(dm_BasicData, &QObject::destroyed, [&] { record(QStringLiteral("dm_BasicData")); });
    QObject::connect(dm_GlobalData, &QObject::destroyed, [&] { record(QStringLiteral("dm_GlobalData")); });
    QObject::connect(IniStorageManager, &QObject::destroyed, [&] { record(QStringLiteral("IniStorageManager")); });

    // Thread notifications are ignored.
    DetachLibrary(DLL_THREAD_ATTACH);
    DetachLibrary(DLL_THREAD_DETACH);
    EXPECT_TRUE(freed.isEmpty());
    EXPECT_EQ(CurrentScreen(), &hostScreen);

    DetachLibrary(DLL_PROCESS_DETACH);
    EXPECT_EQ(freed, (QStringList{QStringLiteral("dm_BasicData"), QStringLiteral("dm_GlobalData"),
                                  QStringLiteral("IniStorageManager")}));
    EXPECT_TRUE(restoredFirst);
    EXPECT_EQ(dm_BasicData, nullptr);
    EXPECT_EQ(dm_GlobalData, nullptr);
    EXPECT_EQ(IniStorageManager, nullptr);
    EXPECT_FALSE(LibraryStarted());
}

TEST_F(LifecycleTest, DetachLeavesOpenFormsAlone)
{
    m_host->addDataSet(QStringLiteral("loginSiteOwner"));
    m_host->addDataSet(QStringLiteral("site"));
    ASSERT_TRUE(LibraryStart());
    auto *form = new QWidget;
    frm_RecNotice = form;
    DetachLibrary(DLL_PROCESS_DETACH);
    EXPECT_EQ(frm_RecNotice.data(), form);
    delete form;
}

TEST(SettingsFilePath, PortableFolderOrUserConfiguration)
{
    QTemporaryDir executableDir;
    ASSERT_TRUE(executableDir.isValid());
    const QString fallback = SettingsFilePath(executableDir.path());
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/Notice.ini")));
    EXPECT_FALSE(fallback.startsWith(executableDir.path()));

    // A file named WindowsIni is no folder.
    QFile plain(executableDir.filePath(QStringLiteral("WindowsIni")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(SettingsFilePath(executableDir.path()), fallback);
    ASSERT_TRUE(plain.remove());

    ASSERT_TRUE(QDir(executableDir.path()).mkdir(QStringLiteral("WindowsIni")));
    EXPECT_EQ(SettingsFilePath(executableDir.path()), executableDir.filePath(QStringLiteral("WindowsIni/Notice.ini")));
}

} // namespace
