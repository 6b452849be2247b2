#pragma once

#include "support/MessageRecorder.h"
#include "support/TestDatabase.h"
#include "support/TestHost.h"

#include "forms/notice/ufrm_RecNotice.h"
#include "platform/app/Screen.h"
#include "platform/db/Connection.h"

#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace platform {
class ClientDataSet;
class DataGrid;
} // namespace platform

// Types text into a widget key by key, as a user would.
void TypeText(QWidget *target, const QString &text);

// One notice as a test writes it straight into tab_notice.
struct TestNotice
{
    QString title;
    QString sendSite = QStringLiteral("上海总部");
    QString person = QStringLiteral("王芳");
    int mustSee = 0;
    int mustReply = 0;
    int allowReply = 1;
    QString specifyPerson = QStringLiteral("ALL");
    int minutesAgo = 60;
    QString body = QStringLiteral("正文");
    QString recSites = QStringLiteral(";广东分拨中心;");
};

// A test host publishing the login identity and the site datasets, the module started on a
// fresh database of the backend, and the notice center opened through exec.
class RecNoticeTest : public ::testing::TestWithParam<Backend>
{
protected:
    static const QString kSite;
    static const QString kEmployee;

    void SetUp() override;
    void TearDown() override;

    // Starts the module with the identity and the login site's type.
    void startModule(const QString &site = kSite, const QString &employee = kEmployee,
                     const QString &loginSiteType = QStringLiteral("分拨中心"));
    // The request the host's "消息处理" command makes.
    void openNoticeCenter();
    void closeNoticeCenter();

    QString addNotice(const TestNotice &notice);
    qint64 count(const QString &sql, const platform::Params &params = {});
    // Seen records of a notice for the test identity.
    qint64 seenCount(const QString &guid);

    template <class T>
    T *widget(const char *name) const;

    Tfrm_RecNotice *form() const;
    platform::DataGrid *unreadGrid() const;
    // Clicks the tab of a page (0 to 3), as a user would.
    void openPage(int index);
    // Clicks a row of a grid as a user would.
    void clickRow(platform::DataGrid *grid, int row);
    QStringList listedTitles() const;
    // Types into a rich-text editor at its end, as a user would.
    void typeInto(QWidget *editor, const QString &text);

    std::unique_ptr<platform::Connection> m_db;
    std::unique_ptr<TestHost> m_host;
    platform::Screen m_screen;
    platform::ClientDataSet *m_loginSite = nullptr;
    MessageRecorder m_boxes;
    bool m_started = false;
};

template <class T>
T *RecNoticeTest::widget(const char *name) const
{
    Tfrm_RecNotice *root = form();
    T *found = root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    EXPECT_TRUE(found) << name;
    return found;
}
