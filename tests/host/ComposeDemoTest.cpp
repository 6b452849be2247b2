// The demo identity composes notices in the real notice center inside the host's window.

#include "DemoHostFixture.h"
#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "forms/notice/ufrm_SiteSelect.h"
#include "host/DemoData.h"
#include "host/HostWindow.h"
#include "platform/app/Screen.h"
#include "platform/checktree/CheckTree.h"
#include "platform/db/Connection.h"
#include "platform/richtext/RichEdit.h"
#include "support/EventLoopWatch.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ComposeDemoTest : public DemoHostTest
{
protected:
    void SetUp() override
    {
        openDemoHost();
        if (HasFatalFailure())
            return;
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_TRUE(LibraryStart());
        const intptr_t params[] = {reinterpret_cast<intptr_t>(m_connection.get())};
        NoticeExec(qApp, &m_screen, params, 0, "frm_RecNotice000");
        QCoreApplication::processEvents();
        m_form = qobject_cast<Tfrm_RecNotice *>(frm_RecNotice.data());
        ASSERT_TRUE(m_form);
        m_form->PageControl1->setCurrentIndex(2);
    }
    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        if (QWidget *open = frm_RecNotice.data()) {
            open->close();
            delete frm_RecNotice.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DetachLibrary(DLL_PROCESS_DETACH);
        m_window.reset();
    }

    // Presses a recipient button and answers the site dialog with answer.
    void choose(QPushButton *button, const std::function<void(Tfrm_SiteSelect *)> &answer)
    {
        QTimer::singleShot(0, m_form, [&] {
            ASSERT_TRUE(frm_SiteSelect);
            answer(frm_SiteSelect);
        });
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Sends a notice to the memo's sites; answers the REC_SITE stored for it.
    QString send(const QString &title)
    {
        child<QLineEdit>("DBEditEh4")->setText(title);
        child<QTextEdit>("Editor")->setPlainText(QStringLiteral("演示内容"));
        m_boxes.asked.clear();
        QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
        EXPECT_EQ(m_boxes.asked.size(), 1);
        EXPECT_EQ(m_boxes.asked.value(0).text, QStringLiteral("详细：发送成功！"));
        const platform::RowSet rows = m_connection->query(
            QStringLiteral("select REC_SITE, SEND_SITE from tab_notice where TITLE = :t"), {{QStringLiteral("t"), title}});
        EXPECT_EQ(rows.rowCount(), 1);
        if (rows.rowCount() != 1)
            return QString();
        EXPECT_EQ(rows.at(0, 1).toString(), m_config.site);
        return rows.at(0, 0).toString();
    }

    // A control of the notice center, found by its name as a user finds it by its place.
    template <class T>
    T *child(const char *name) const
    {
        T *found = m_form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    platform::Screen m_screen;
    Tfrm_RecNotice *m_form = nullptr;
};

TEST_F(ComposeDemoTest, SendsToItsOwnSitesAnotherSiteAndTheWholeCountry)
{
    choose(child<QPushButton>("Button4"), [](Tfrm_SiteSelect *dialog) {
        dialog->fcTreeView1->nodes().item(0)->setChecked(true);   // cascades to every site below
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    const QString own = child<QPlainTextEdit>("Memo2")->toPlainText();
    EXPECT_TRUE(own.startsWith(QStringLiteral(";广东分拨中心;"))) << own.toStdString();
    EXPECT_EQ(send(QStringLiteral("发给下属站点")), own);

    QString other;
    choose(child<QPushButton>("Button5"), [&](Tfrm_SiteSelect *dialog) {
        platform::CheckTreeNodes &nodes = dialog->fcTreeView1->nodes();
        for (int i = 0; i < nodes.count() && other.isEmpty(); ++i) {
            if (nodes.item(i)->kind() == QStringLiteral("站点")) {
                nodes.item(i)->setChecked(true);
                other = nodes.item(i)->caption();
            }
        }
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    ASSERT_FALSE(other.isEmpty());
    EXPECT_EQ(send(QStringLiteral("发给其它站点")), QStringLiteral(";") + other + QStringLiteral(";"));

    ASSERT_TRUE(child<QPushButton>("Button11")->isVisible());
    choose(child<QPushButton>("Button11"), [](Tfrm_SiteSelect *dialog) {
        QTest::mouseClick(dialog->Button4, Qt::LeftButton);
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    const QString country = send(QStringLiteral("发给全国站点"));
    const platform::RowSet sites = m_connection->query(QStringLiteral("select site_name from tab_site"));
    ASSERT_GT(sites.rowCount(), 3);
    for (int i = 0; i < sites.rowCount(); ++i)
        EXPECT_TRUE(country.contains(QStringLiteral(";") + sites.at(i, 0).toString() + QStringLiteral(";")))
            << sites.at(i, 0).toString().toStdString();
}

} // namespace
