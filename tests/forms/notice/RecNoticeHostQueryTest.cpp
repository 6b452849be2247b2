#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "host/DemoData.h"
#include "host/HostWindow.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "support/EventLoopWatch.h"
#include "support/MessageRecorder.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The notice center inside the real host on a demo database of the backend.
class RecNoticeHostQueryTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        m_db = OpenTestDatabase(GetParam());
        if (!m_db)
            GTEST_SKIP() << "no database";
        ASSERT_TRUE(CreateDemoDatabase(*m_db));
        m_config.site = QString::fromUtf8(kDemoLoginSite);
        m_config.employeeName = QStringLiteral("李明");
        m_config.userType = QStringLiteral("1");
        m_window = std::make_unique<HostWindow>(m_config, m_db.get());
        m_window->loadHostData();
        m_window->resize(1280, 860);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_TRUE(LibraryStart());
        m_started = true;
        const intptr_t params[] = {reinterpret_cast<intptr_t>(m_db.get())};
        NoticeExec(qApp, m_window->screen(), params, 0, "frm_RecNotice000");
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        if (m_started) {
            if (QWidget *open = frm_RecNotice.data()) {
                open->close();
                delete frm_RecNotice.data();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            DetachLibrary(DLL_PROCESS_DETACH);
        }
        m_window.reset();
        m_db.reset();
    }
    // The host's "查询(Q)" command, by its key.
    void pressF5()
    {
        for (QAction *action : m_window->findChildren<QAction *>()) {
            if (action->shortcut() == QKeySequence(Qt::Key_F5))
                action->trigger();
        }
    }

    HostConfig m_config;
    std::unique_ptr<platform::Connection> m_db;
    std::unique_ptr<HostWindow> m_window;
    MessageRecorder m_boxes;
    bool m_started = false;
};

TEST_P(RecNoticeHostQueryTest, QueryCommandRunsTheQueryOfTheActivePage)
{
    auto *form = qobject_cast<Tfrm_RecNotice *>(frm_RecNotice.data());
    ASSERT_TRUE(form);
    const struct
    {
        int page;
        bool received;
        bool sent;
    } cases[] = {{0, false, false}, {2, false, false}, {1, true, false}, {3, false, true}};
    for (const auto &c : cases) {
        form->QueryRec->close();
        form->QuerySend->close();
        form->PageControl1->setCurrentIndex(c.page);
        pressF5();
        EXPECT_EQ(form->QueryRec->isActive(), c.received) << c.page;
        EXPECT_EQ(form->QuerySend->isActive(), c.sent) << c.page;
    }
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, RecNoticeHostQueryTest, AllBackends(), BackendName);

} // namespace
