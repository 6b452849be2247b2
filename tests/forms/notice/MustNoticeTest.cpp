#include "RecNoticeFixture.h"

#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "forms/base/frame_DataView.h"
#include "platform/richtext/RichTextToolBar.h"
#include "forms/notice/ufrm_MustNotice.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {

using platform::MessageIcon;

const QString kCaption = QStringLiteral("必读消息");
const QString kGateRefusal = QStringLiteral("详细：您还有必看消息未看或必回消息未回复！");
const QString kGreetingShown = QStringLiteral("您好！\n  ");

QString Repeat(const QString &text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

// The notice-center fixture with the must-read dialog opened through exec, as the host's
// "必看消息(R)" command does. The test's steps run inside the dialog's modal loop.
class MustNoticeTest : public RecNoticeTest
{
protected:
    using Drive = std::function<void(Tfrm_MustNotice *)>;

    // Opens the dialog and runs drive inside it; answers once exec has returned. A dialog the
    // steps leave open fails the test and is closed without its gate.
    void runDialog(const Drive &drive)
    {
        if (!m_started)
            startModule();
        QPointer<Tfrm_MustNotice> opened;
        QTimer::singleShot(0, qApp, [&] {
            opened = qobject_cast<Tfrm_MustNotice *>(frm_MustNotice.data());
            if (!opened) {
                ADD_FAILURE() << "the must-read dialog did not open";
                return;
            }
            EXPECT_TRUE(opened->isVisible());
            EXPECT_TRUE(opened->isModal());
            opened->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(opened));
            drive(opened);
            if (opened && opened->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                opened->hide();
            }
        });
        const intptr_t params[] = {reinterpret_cast<intptr_t>(m_db.get())};
        NoticeExec(qApp, &m_screen, params, 0, "frm_MustNotice000");
        // The dialog frees itself once it has closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(opened);
        delete opened.data();
        EXPECT_FALSE(frm_MustNotice);
    }

    template <class T>
    static T *child(Tfrm_MustNotice *dialog, const char *name)
    {
        T *found = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    static platform::DataGrid *grid(Tfrm_MustNotice *dialog)
    {
        return child<TDataView>(dialog, "DataView1")->DataViewGrid;
    }

    static QStringList titles(Tfrm_MustNotice *dialog)
    {
        platform::DataGrid *g = grid(dialog);
        const int column = g->findColumn(QStringLiteral("标题"));
        QStringList out;
        for (int row = 0; row < g->model()->rowCount(); ++row)
            out << g->model()->index(row, column).data().toString();
        return out;
    }

    // The "完成" box of a row as the grid shows it.
    static bool doneShown(Tfrm_MustNotice *dialog, int row)
    {
        platform::DataGrid *g = grid(dialog);
        const QModelIndex index = g->model()->index(row, g->findColumn(QStringLiteral("employee_see")));
        return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }

    static QColor rowColour(Tfrm_MustNotice *dialog, int row)
    {
        platform::DataGrid *g = grid(dialog);
        return g->cellParams(g->model()->index(row, g->findColumn(QStringLiteral("标题"))), false).background;
    }

    // Escape, as a user presses it in the dialog.
    static void pressEscape(Tfrm_MustNotice *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }

    qint64 seenBy(const QString &guid, const QString &employee)
    {
        return count(QStringLiteral("select count(*) from tab_notice_see where GUID = :g and SITE_NAME = :s and "
                                    "EMPLOYEE_NAME = :e"),
                     {{QStringLiteral("g"), guid}, {QStringLiteral("s"), kSite}, {QStringLiteral("e"), employee}});
    }

    qint64 seenRows() { return count(QStringLiteral("select count(*) from tab_notice_see")); }
};

TEST_P(MustNoticeTest, OpensMaximisedWithItsComponents)
{
    addNotice({.title = QStringLiteral("必看"), .mustSee = 1});
    runDialog([&](Tfrm_MustNotice *dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("frm_MustNotice"));
        EXPECT_EQ(dialog->windowTitle(), kCaption);
        EXPECT_TRUE(dialog->isMaximized());
        EXPECT_EQ(dialog->normalGeometry().size(), QSize(800, 600));
        EXPECT_TRUE(child<platform::RichEdit>(dialog, "Editor1")->isReadOnly());
        EXPECT_FALSE(child<platform::RichEdit>(dialog, "Editor")->isReadOnly());
        EXPECT_TRUE(child<platform::ClientDataSet>(dialog, "cdsRec"));
        EXPECT_TRUE(child<platform::ClientDataSet>(dialog, "cdsComplete"));

        const QStringList expected = {QStringLiteral("附件"), QStringLiteral("完成"), QStringLiteral("必看"),
                                      QStringLiteral("必回"), QStringLiteral("允许回复"), QStringLiteral("发送人"),
                                      QStringLiteral("发布站点"), QStringLiteral("发布时间"), QStringLiteral("标题")};
        platform::DataGrid *g = grid(dialog);
        QStringList shown;
        for (int c = 0; c < g->columnCount(); ++c)
            shown << g->column(c).title;
        EXPECT_EQ(shown, expected);

        // The reply button stands at the left end of the toolbar, before the formatting items.
        auto *bar = child<QToolBar>(dialog, "StandardToolBar");
        auto *button = child<QPushButton>(dialog, "Button2");
        ASSERT_FALSE(bar->actions().isEmpty());
        EXPECT_EQ(bar->widgetForAction(bar->actions().first()), button);
        EXPECT_EQ(button->text(), QStringLiteral("回复(&1)"));
        EXPECT_GT(bar->actions().size(), 10);
        auto *menu = child<QMenu>(dialog, "PopupMenu1");
        EXPECT_EQ(menu->actions().size(), 3);

        // The splitters keep the upper panes at 60 pixels at least.
        for (const char *name : {"Splitter1", "Splitter2"}) {
            auto *splitter = child<QSplitter>(dialog, name);
            QSplitterHandle *handle = splitter->handle(1);
            const QPoint grip = handle->rect().center();
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
            const QPoint far(grip.x(), grip.y() - 2000);
            QMouseEvent move(QEvent::MouseMove, far, handle->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &move);
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, far);
            EXPECT_EQ(splitter->widget(0)->height(), 60) << name;
        }

        // A double click on a notice without attachment says so.
        const QModelIndex index = g->model()->index(0, g->findColumn(QStringLiteral("标题")));
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(index).center());
        ASSERT_TRUE(m_boxes.waitFor(1));
        EXPECT_EQ(m_boxes.asked.last().text, QStringLiteral("详细：此消息不存在附件！"));
        pressEscape(dialog);
    });
}

TEST_P(MustNoticeTest, ListsTheOpenMustSeeNoticesOfTheLastThreeDays)
{
    const int day = 24 * 60;
    addNotice({.title = QStringLiteral("早一些"), .mustSee = 1, .minutesAgo = 3 * day - 10});
    addNotice({.title = QStringLiteral("超过三天"), .mustSee = 1, .minutesAgo = 3 * day + 10});
    addNotice({.title = QStringLiteral("不必看"), .mustSee = 0, .minutesAgo = 50});
    addNotice({.title = QStringLiteral("别的站点"), .mustSee = 1, .minutesAgo = 50, .recSites = QStringLiteral(";湖南分拨中心;")});
    addNotice({.title = QStringLiteral("名字相近"), .mustSee = 1, .minutesAgo = 50, .recSites = QStringLiteral(";广东分拨中心二;")});
    addNotice({.title = QStringLiteral("多个站点"), .mustSee = 1, .minutesAgo = 40,
               .recSites = QStringLiteral(";湖南分拨中心;广东分拨中心;广州分部;")});
    const QString seen = addNotice({.title = QStringLiteral("本人已看"), .mustSee = 1, .minutesAgo = 30});
    const QString seenByOther = addNotice({.title = QStringLiteral("同事已看"), .mustSee = 1, .minutesAgo = 20});
    addNotice({.title = QStringLiteral("必回"), .mustSee = 1, .mustReply = 1, .minutesAgo = 10});
    addNotice({.title = QStringLiteral("指定他人"), .mustSee = 1, .specifyPerson = QStringLiteral("张三"), .minutesAgo = 5});
    auto addSeen = [&](const QString &guid, const QString &employee) {
        m_db->execute(QStringLiteral("insert into tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) values (:g, :s, :e)"),
                      {{QStringLiteral("g"), guid}, {QStringLiteral("s"), kSite}, {QStringLiteral("e"), employee}});
    };
    addSeen(seen, kEmployee);
    addSeen(seenByOther, QStringLiteral("赵六"));
    startModule();
    // The window is the database's: a host clock far ahead changes nothing.
    m_host->setServerDateTime(QDateTime::currentDateTime().addDays(10));
    m_host->setValue(QStringLiteral("userType"), QStringLiteral("2"));
    runDialog([&](Tfrm_MustNotice *dialog) {
        EXPECT_EQ(titles(dialog), (QStringList{QStringLiteral("早一些"), QStringLiteral("多个站点"), QStringLiteral("同事已看"),
                                               QStringLiteral("必回"), QStringLiteral("指定他人")}));
        dialog->close();
    });
}

TEST_P(MustNoticeTest, ShowingCompletesAMustSeeNoticeOnceAndColoursItsRow)
{
    const QString first = addNotice({.title = QStringLiteral("第一条"), .mustSee = 1, .minutesAgo = 30,
                                     .body = QStringLiteral("第一条的正文")});
    const QString second = addNotice({.title = QStringLiteral("第二条"), .mustSee = 1, .minutesAgo = 20});
    const QString reply = addNotice({.title = QStringLiteral("要回复"), .mustSee = 1, .mustReply = 1, .minutesAgo = 10});
    startModule();
    m_host->setValue(QStringLiteral("userType"), QStringLiteral("2"));
    runDialog([&](Tfrm_MustNotice *dialog) {
        const QColor open(255, 128, 255);
        const QColor done = grid(dialog)->palette().color(QPalette::Base);
        EXPECT_EQ(child<platform::RichEdit>(dialog, "Editor1")->toPlainText(), QStringLiteral("第一条的正文"));
        EXPECT_EQ(child<platform::RichEdit>(dialog, "Editor")->toPlainText(), kGreetingShown);
        EXPECT_TRUE(doneShown(dialog, 0));
        EXPECT_EQ(rowColour(dialog, 0), done);
        EXPECT_FALSE(doneShown(dialog, 1));
        EXPECT_EQ(rowColour(dialog, 1), open);
        EXPECT_EQ(dialog->cdsComplete->recordCount(), 1);
        // The selected row stays readable.
        for (int row : {0, 1}) {
            platform::DataGrid *g = grid(dialog);
            const platform::GridCellParams selected =
                g->cellParams(g->model()->index(row, g->findColumn(QStringLiteral("标题"))), true);
            EXPECT_NE(selected.background, selected.foreground) << row;
        }

        clickRow(grid(dialog), 1);
        EXPECT_TRUE(doneShown(dialog, 1));
        EXPECT_EQ(rowColour(dialog, 1), done);
        clickRow(grid(dialog), 0);
        clickRow(grid(dialog), 1);
        EXPECT_EQ(dialog->cdsComplete->recordCount(), 2);

        // Showing a must-reply notice completes nothing.
        clickRow(grid(dialog), 2);
        EXPECT_FALSE(doneShown(dialog, 2));
        EXPECT_EQ(rowColour(dialog, 2), open);
        EXPECT_EQ(dialog->cdsComplete->recordCount(), 2);
        // Nothing reaches the database before the dialog closes.
        EXPECT_EQ(seenRows(), 0);
        pressEscape(dialog);
    });
    EXPECT_EQ(seenBy(first, kEmployee), 1);
    EXPECT_EQ(seenBy(second, kEmployee), 1);
    EXPECT_EQ(seenBy(reply, kEmployee), 0);
    EXPECT_EQ(m_boxes.asked.size(), 0);
}

TEST_P(MustNoticeTest, CloseIsRefusedUntilEveryNoticeIsDone)
{
    const QString seen = addNotice({.title = QStringLiteral("必看"), .mustSee = 1, .minutesAgo = 30});
    const QString answered = addNotice({.title = QStringLiteral("回复：问候"), .mustSee = 1, .mustReply = 1, .minutesAgo = 10});
    runDialog([&](Tfrm_MustNotice *dialog) {
        // Escape, then the title bar.
        pressEscape(dialog);
        dialog->close();
        ASSERT_EQ(m_boxes.asked.size(), 2);
        for (const platform::MessageRequest &box : m_boxes.asked) {
            EXPECT_EQ(box.text, kGateRefusal);
            EXPECT_EQ(box.caption, kCaption);
            EXPECT_EQ(box.icon, MessageIcon::Warning);
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(seenRows(), 0);

        clickRow(grid(dialog), 1);
        typeInto(child<platform::RichEdit>(dialog, "Editor"), QStringLiteral("收到"));
        QTest::mouseClick(child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
        ASSERT_EQ(m_boxes.asked.size(), 3);
        EXPECT_EQ(m_boxes.asked[2].text, QStringLiteral("详细：发送成功！"));
        EXPECT_EQ(m_boxes.asked[2].icon, MessageIcon::Information);
        EXPECT_TRUE(doneShown(dialog, 1));
        EXPECT_EQ(child<platform::RichEdit>(dialog, "Editor")->toPlainText(), kGreetingShown);
        pressEscape(dialog);
    });
    EXPECT_EQ(m_boxes.asked.size(), 3);
    EXPECT_EQ(seenBy(seen, kEmployee), 1);
    EXPECT_EQ(seenBy(answered, kEmployee), 1);
    // The reply: to the sender alone, its title prefixed once more.
    const platform::RowSet rows = m_db->query(
        QStringLiteral("select TITLE, REC_SITE, SPECIFY_PERSON, SEND_SITE, PERSON, ALLOW_RESTORE, BL_MUST_SEE, "
                       "BL_MUST_REPLY from tab_notice where SEND_SITE = :s"),
        {{QStringLiteral("s"), kSite}});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.at(0, 0).toString(), QStringLiteral("回复：回复：问候"));
    EXPECT_EQ(rows.at(0, 1).toString(), QStringLiteral(";上海总部;"));
    EXPECT_EQ(rows.at(0, 2).toString(), QStringLiteral("王芳"));
    EXPECT_EQ(rows.at(0, 4).toString(), kEmployee);
    EXPECT_EQ(rows.at(0, 5).toInt(), 1);
    EXPECT_EQ(rows.at(0, 6).toInt(), 0);
    EXPECT_EQ(rows.at(0, 7).toInt(), 0);
}

TEST_P(MustNoticeTest, UserTypeTwoLeavesEarlyWithTheCompletedNoticesWritten)
{
    const QString shown = addNotice({.title = QStringLiteral("看过"), .mustSee = 1, .minutesAgo = 30});
    const QString open = addNotice({.title = QStringLiteral("没看"), .mustSee = 1, .minutesAgo = 10});
    startModule();
    m_host->setValue(QStringLiteral("userType"), QStringLiteral("2"));
    runDialog([&](Tfrm_MustNotice *dialog) { dialog->close(); });
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_EQ(seenBy(shown, kEmployee), 1);
    EXPECT_EQ(seenBy(open, kEmployee), 0);
}

TEST_P(MustNoticeTest, RefusedCompletionDoesNotKeepTheDialogOpen)
{
    const QString first = addNotice({.title = QStringLiteral("第一条"), .mustSee = 1, .minutesAgo = 30});
    const QString second = addNotice({.title = QStringLiteral("第二条"), .mustSee = 1, .minutesAgo = 10});
    runDialog([&](Tfrm_MustNotice *dialog) {
        clickRow(grid(dialog), 1);
        // Another window of the same employee records the first notice meanwhile.
        m_db->execute(QStringLiteral("insert into tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) values (:g, :s, :e)"),
                      {{QStringLiteral("g"), first}, {QStringLiteral("s"), kSite}, {QStringLiteral("e"), kEmployee}});
        pressEscape(dialog);
    });
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_EQ(seenBy(first, kEmployee), 1);
    EXPECT_EQ(seenBy(second, kEmployee), 1);
}

// Checks made before anything reaches the database do not depend on it: one backend runs them.
class MustNoticeInputTest : public MustNoticeTest
{
};

TEST_P(MustNoticeInputTest, ReplyRefusalsInOrder)
{
    const struct
    {
        const char *name;
        TestNotice notice;   // empty title: no notice at all
        QString typed;
        QString message;
        QString editorAfter;   // empty: the typed text stays
    } cases[] = {
        {"no notice", {}, QString(), QStringLiteral("详细：当前没有消息可供回复！"), QString()},
        {"no replies", {.title = QStringLiteral("通知"), .mustSee = 1, .allowReply = 0}, QStringLiteral("内容"),
         QStringLiteral("详细：此消息不允许回复！"), kGreetingShown},
        {"untouched greeting", {.title = QStringLiteral("通知"), .mustSee = 1}, QString(),
         QStringLiteral("详细：您没有填写消息内容！"), QString()},
        {"greeting and blanks", {.title = QStringLiteral("通知"), .mustSee = 1}, QStringLiteral("   \n  "),
         QStringLiteral("详细：您没有填写消息内容！"), QString()},
        {"too long", {.title = QStringLiteral("通知"), .mustSee = 1}, Repeat(QStringLiteral("长"), 1600),
         QStringLiteral("详细：消息内容长度为\""), QString()},
    };
    startModule();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_db->execute(QStringLiteral("delete from tab_notice"));
        if (!c.notice.title.isEmpty())
            addNotice(c.notice);
        m_boxes.asked.clear();
        runDialog([&](Tfrm_MustNotice *dialog) {
            auto *editor = child<platform::RichEdit>(dialog, "Editor");
            if (!c.typed.isEmpty())
                typeInto(editor, c.typed);
            const QString typed = editor->toPlainText();
            QTest::mouseClick(child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
            ASSERT_EQ(m_boxes.asked.size(), 1);
            EXPECT_TRUE(m_boxes.asked[0].text.startsWith(c.message)) << m_boxes.asked[0].text.toStdString();
            EXPECT_EQ(m_boxes.asked[0].caption, kCaption);
            EXPECT_EQ(m_boxes.asked[0].icon, MessageIcon::Warning);
            EXPECT_EQ(editor->toPlainText(), c.editorAfter.isEmpty() ? typed : c.editorAfter);
            if (c.message.contains(QStringLiteral("内容"))) {
                EXPECT_EQ(QApplication::focusWidget(), editor);
            }
            pressEscape(dialog);
        });
        EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where SEND_SITE = :s"), {{QStringLiteral("s"), kSite}}), 0);
    }
}

TEST_P(MustNoticeTest, FailedReplyKeepsTheTextAndTheNoticeOpen)
{
    const QString guid = addNotice({.title = QStringLiteral("必回"), .mustSee = 1, .mustReply = 1});
    startModule();
    runDialog([&](Tfrm_MustNotice *dialog) {
        auto *editor = child<platform::RichEdit>(dialog, "Editor");
        typeInto(editor, QStringLiteral("这是回复"));
        // The reply's sender is longer than the column allows: the database refuses the row.
        m_host->setValue(QStringLiteral("employeeName"), Repeat(QStringLiteral("长"), 120));
        QTest::mouseClick(child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
        m_host->setValue(QStringLiteral("employeeName"), kEmployee);
        ASSERT_EQ(m_boxes.asked.size(), 1);
        EXPECT_TRUE(m_boxes.asked[0].text.startsWith(QStringLiteral("详细："))) << m_boxes.asked[0].text.toStdString();
        EXPECT_TRUE(m_boxes.asked[0].text.endsWith(QStringLiteral("发送失败！"))) << m_boxes.asked[0].text.toStdString();
        EXPECT_EQ(m_boxes.asked[0].icon, MessageIcon::Warning);
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("您好！\n  这是回复"));
        EXPECT_FALSE(doneShown(dialog, 0));
        EXPECT_EQ(dialog->cdsComplete->recordCount(), 0);
        pressEscape(dialog);
        ASSERT_EQ(m_boxes.asked.size(), 2);
        EXPECT_EQ(m_boxes.asked[1].text, kGateRefusal);
        m_host->setValue(QStringLiteral("userType"), QStringLiteral("2"));
        pressEscape(dialog);
    });
    EXPECT_EQ(seenBy(guid, kEmployee), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice")), 1);
}

TEST_P(MustNoticeTest, FailingListIsReportedAndTheDialogCanBeClosed)
{
    m_db->execute(QStringLiteral("alter table tab_notice rename to tab_notice_gone"));
    runDialog([&](Tfrm_MustNotice *dialog) {
        ASSERT_TRUE(m_boxes.waitFor(1));
        EXPECT_TRUE(m_boxes.asked[0].text.contains(QStringLiteral("tab_notice"), Qt::CaseInsensitive))
            << m_boxes.asked[0].text.toStdString();
        EXPECT_EQ(titles(dialog), QStringList());
        pressEscape(dialog);
    });
    EXPECT_EQ(m_boxes.asked.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, MustNoticeTest, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, MustNoticeInputTest, ::testing::Values(Backend::Sqlite), BackendName);
