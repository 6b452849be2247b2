/*
 * Tests the host's window inside the test process, on a demo database. The base fixture supplies
 * the window, connection, configuration and message recorder that the tests share. One group
 * compares what the window publishes, such as data sets, line edits, trees and a server time
 * property, with the configuration and the database. Another goes through the module side: the
 * library start that picks up the host's objects, and the loading, calling and unloading of a
 * library. The last sends form messages and triggers the query shortcut to see which form's button
 * is pressed.
 */
#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "common/udm_GlobalData.h"
#include "DemoHostFixture.h"
#include "FakeExecCall.h"
#include "host/DemoData.h"
#include "host/HostWindow.h"
#include "host/SiteTrees.h"
#include "platform/app/FormMessageEvent.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/text/Codepage.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLibrary>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The host on a freshly filled demo database of its own.
class HostWindowTest : public DemoHostTest
{
protected:
    void SetUp() override
    {
        // Both values go in before openDemoHost(), and a later test expects to read them back from
        // the window's line edits.
        m_config.ftpAddressHex = QStringLiteral("0A1B2C");
        m_config.noticeFileDown = QStringLiteral("http://files.example/");
        openDemoHost();
    }

    // Compares the object name exactly, case included, and returns null when nothing matches, so
    // callers that go on to use the result check it first.
    platform::ClientDataSet *hostDataSet(const QString &name)
    {
        for (platform::ClientDataSet *dataSet : m_window->dataSets())
            if (dataSet->objectName() == name)
                return dataSet;
        return nullptr;
    }

};

TEST_F(HostWindowTest, PublishesTheDataSetsOfTheDatabase)
{
    platform::ClientDataSet *site = hostDataSet(QStringLiteral("site"));
    platform::ClientDataSet *owner = hostDataSet(QStringLiteral("loginSiteOwner"));
    platform::ClientDataSet *loginSite = hostDataSet(QStringLiteral("loginSite"));
    ASSERT_TRUE(site && owner && loginSite);
    // The expected number comes from the table itself, so the test holds when the demo data grows
    // or shrinks.
    const platform::RowSet all = m_connection->query(QStringLiteral("select count(*) from tab_site"));
    EXPECT_EQ(site->recordCount(), all.at(0, 0).toInt());
    for (const char *field : {"SITE_CODE", "SITE_NAME", "SUPERIOR_SITE"}) {
        EXPECT_GE(site->fieldIndex(QString::fromLatin1(field)), 0) << field;
        EXPECT_GE(owner->fieldIndex(QString::fromLatin1(field)), 0) << field;
    }
    ASSERT_EQ(loginSite->recordCount(), 1);
    EXPECT_EQ(loginSite->fieldByName(QStringLiteral("type")).asString(), QStringLiteral("分拨中心"));

    // loginSiteOwner: the login site and everything below it, nothing else.
    QStringList owned;
    // Moves the cursor of the published data set itself, not of a copy, and leaves it at the end.
    for (owner->first(); !owner->eof(); owner->next())
        owned << owner->fieldByName(QStringLiteral("SITE_NAME")).asString();
    EXPECT_TRUE(owned.contains(QString::fromUtf8(kDemoLoginSite)));
    EXPECT_TRUE(owned.contains(QStringLiteral("深圳南山网点")));
    EXPECT_TRUE(owned.contains(QStringLiteral("广州分部")));
    EXPECT_FALSE(owned.contains(QStringLiteral("长沙分部")));
    EXPECT_FALSE(owned.contains(QStringLiteral("上海总部")));
}

TEST_F(HostWindowTest, PublishesValuesTreesAndServerTime)
{
    const struct
    {
        const char *name;
        QString value;
    } values[] = {
        {"site", m_config.site},
        {"employeeName", m_config.employeeName},
        {"userType", m_config.userType},
        {"FTPNoticeAddress", m_config.ftpAddressHex},
        {"FTPNoticePassword", QString()},
        {"NoticeFileDown", m_config.noticeFileDown},
    };
    QStringList names;
    for (QLineEdit *edit : m_window->values())
        names << edit->objectName();
    // This check has to stand beside the next loop, which passes silently over a name that has no
    // line edit. All names in the values table are in this list.
    for (const char *name : {"site", "employeeName", "userType", "FTPNoticeAddress", "FTPNoticeUser",
                             "FTPNoticePassword", "FTPNoticeDir", "FTPNoticePort", "NoticeFileDown", "NoticeKeyGuid"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    for (const auto &v : values) {
        for (QLineEdit *edit : m_window->values()) {
            if (edit->objectName() == QString::fromLatin1(v.name)) {
                EXPECT_EQ(edit->text(), v.value) << v.name;
            }
        }
    }

    QStringList trees;
    for (platform::CheckTree *tree : m_window->trees())
        trees << tree->objectName();
    // The order counts as well as the names, because trees are taken by position: 0 and 1 below, 2
    // in the library start test.
    EXPECT_EQ(trees, (QStringList{QStringLiteral("OwnerSiteTree1"), QStringLiteral("NotOwnerSiteTree1"),
                                  QStringLiteral("AllSiteTree1")}));
    const platform::CheckTreeNodes &own = m_window->trees().at(0)->nodes();
    // A single root, the login site, with whatever it owns beneath it.
    ASSERT_EQ(own.rowCount(), 1);
    EXPECT_EQ(own.index(0, 0).data().toString(), QString::fromUtf8(kDemoLoginSite));
    const platform::CheckTreeNodes &notOwn = m_window->trees().at(1)->nodes();
    EXPECT_GE(notOwn.rowCount(), 3);   // province nodes

    // secsTo() is signed, so the absolute value allows five seconds in either direction.
    const QDateTime server = m_window->property("ServerDateTime").toDateTime();
    EXPECT_LE(qAbs(server.secsTo(QDateTime::currentDateTime())), 5);
}

// The module reads the server time often; the host answers from the offset it loaded.
TEST_F(HostWindowTest, ServerTimeCostsNoStatement)
{
    // Only the difference matters, as opening the host has already run statements. Fifty reads
    // must leave the count where it was, and each must still give a valid time.
    const quint64 before = m_connection->statementCount();
    for (int read = 0; read < 50; ++read)
        EXPECT_TRUE(m_window->property("ServerDateTime").toDateTime().isValid());
    EXPECT_EQ(m_connection->statementCount(), before);
}

// The module's library start takes the host's own dataset objects.
TEST_F(HostWindowTest, LibraryStartFindsTheHostsDataSets)
{
    ASSERT_TRUE(LibraryStart());
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    // Compares addresses: the module has to hold the very object of the window, not a data set
    // with equal rows.
    EXPECT_EQ(dm_GlobalData->site.data(), hostDataSet(QStringLiteral("site")));
    EXPECT_EQ(dm_GlobalData->loginSiteOwner.data(), hostDataSet(QStringLiteral("loginSiteOwner")));
    // The key is in upper case while the line edit is named site, so the look-up may not depend on
    // case.
    EXPECT_EQ(GetGlobalValue(QStringLiteral("SITE")), QString::fromUtf8(kDemoLoginSite));
    EXPECT_EQ(GetGlobalTree(QStringLiteral("AllSiteTree1")), &m_window->trees().at(2)->nodes());
    // Detached while the window still exists, because the module has been given pointers to its
    // data sets.
    DetachLibrary(DLL_PROCESS_DETACH);
}

TEST_F(HostWindowTest, MenuCommandsCallExecWithNameAndThreeCharacters)
{
    QString error;
    ASSERT_TRUE(m_window->loadLibrary(QStringLiteral(FAKE_NOTICE_FILE), &error)) << error.toStdString();
    // A second handle on the file that the window has loaded. The loader maps a library once per
    // process, so fake_last_call reads the record that the window's calls write.
    QLibrary fake(QStringLiteral(FAKE_NOTICE_FILE));
    auto lastCall = reinterpret_cast<const FakeExecCall *(*)()>(fake.resolve("fake_last_call"));
    ASSERT_NE(lastCall, nullptr);

    const struct
    {
        void (HostWindow::*command)();
        const char *formName;
    } commands[] = {{&HostWindow::openNoticeCenter, "frm_RecNotice000"}, {&HostWindow::openMustRead, "frm_MustNotice000"}};
    // Starts from the present count, since the library may have recorded calls earlier in this
    // process. From 4, for example, the two commands must give 5 and then 6: one call each.
    int calls = lastCall()->count;
    for (const auto &c : commands) {
        (m_window.get()->*c.command)();
        const FakeExecCall *call = lastCall();
        EXPECT_EQ(call->count, ++calls);
        EXPECT_STREQ(call->formName, c.formName);
        EXPECT_EQ(call->application, qApp);
        EXPECT_EQ(call->screen, m_window->screen());
        EXPECT_EQ(call->paramsHigh, 0);
        // The connection travels as an address inside an integer, and it must be the fixture's own
        // connection object.
        EXPECT_EQ(call->param0, reinterpret_cast<intptr_t>(m_connection.get()));
    }
    EXPECT_TRUE(m_window->unloadLibrary());
    EXPECT_FALSE(m_window->libraryLoaded());
}

TEST_F(HostWindowTest, LibraryThatCannotServeIsRefused)
{
    // The two fail at different steps: one file is not there to load, the other is a real library
    // without the entry point.
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        {"missing file", m_dir.filePath(QStringLiteral("libNotice.so"))},
        {"no exec", QStringLiteral(PLATFORM_LIBRARY_FILE)},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(m_window->loadLibrary(c.path, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(m_window->libraryLoaded()) << c.name;
    }
    m_window->openNoticeCenter();   // nothing to call: no crash, no box
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_F(HostWindowTest, FormMessagesAndWorkContext)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("消息处理"));
    auto *button = new QPushButton(&form);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
    // Stored as QObject * and not as QPushButton *, so that the property's type does not depend on
    // the kind of button.
    form.setProperty("QueryButton", QVariant::fromValue<QObject *>(button));

    // Without a name findChild() takes the first label it meets, so another label in the status
    // bar could change what is tested.
    auto *label = m_window->statusBar()->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(platform::FormMessageEvent::send(m_window.get(), platform::WM_FORM_CREATED, &form));
    EXPECT_EQ(label->text(), QStringLiteral("已打开：消息处理"));
    // The form has to become the active one before the shortcut below, which works on the active
    // form.
    platform::FormMessageEvent::send(m_window.get(), platform::WM_FORM_ACTIVATED, &form);
    EXPECT_EQ(label->text(), QStringLiteral("当前窗体：消息处理"));

    // The host's query command (F5) presses the active form's query button.
    for (QAction *action : m_window->findChildren<QAction *>()) {
        // Found by its key and triggered directly, so no keyboard focus is needed. Two actions on
        // F5 would press the button twice and fail the count.
        if (action->shortcut() == QKeySequence(Qt::Key_F5))
            action->trigger();
    }
    EXPECT_EQ(pressed, 1);

    // Called by name through the meta-object, so a renamed method would still compile and fail
    // only here. A null object clears the current grid again.
    QMetaObject::invokeMethod(m_window.get(), "ResetSearch", Q_ARG(QObject *, button));
    EXPECT_EQ(m_window->currentGrid(), button);
    QMetaObject::invokeMethod(m_window.get(), "ResetSearch", Q_ARG(QObject *, nullptr));
    EXPECT_EQ(m_window->currentGrid(), nullptr);

    platform::FormMessageEvent::send(m_window.get(), platform::WM_FORM_CLOSED, &form);
    EXPECT_EQ(label->text(), QStringLiteral("已关闭：消息处理"));
}

TEST_F(HostWindowTest, QueryCommandFindsTheButtonOfTheActiveChildWindow)
{
    // Forms that are child windows themselves publish the button on the child window.
    auto *window = new QMdiSubWindow;
    window->setWidget(new QWidget);
    auto *button = new QPushButton(window->widget());
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
    window->setProperty("QueryButton", QVariant::fromValue<QObject *>(button));
    // The area takes ownership of the child window, which is why nothing here deletes it.
    m_window->mdiArea()->addSubWindow(window);
    // QMdiArea does not activate a hidden child, so the windows are shown before one is made
    // active. The ASSERT then keeps a failed activation from looking like a broken shortcut.
    m_window->show();
    window->show();
    m_window->mdiArea()->setActiveSubWindow(window);
    ASSERT_EQ(m_window->mdiArea()->activeSubWindow(), window);
    for (QAction *action : m_window->findChildren<QAction *>()) {
        if (action->shortcut() == QKeySequence(Qt::Key_F5))
            action->trigger();
    }
    EXPECT_EQ(pressed, 1);
}

} // namespace
