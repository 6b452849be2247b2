// The notice center without the mouse: every page reached and worked with key events only.

#include "RecNoticeFixture.h"

#include "forms/base/frame_DataView.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class KeyboardTest : public RecNoticeTest
{
protected:
    // Opens the notice center as the active window.
    void openActive()
    {
        openNoticeCenter();
        ASSERT_TRUE(form());
        form()->show();
        form()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form()));
    }

    static QWidget *focused() { return QApplication::focusWidget(); }
    static QString focusedName() { return focused() ? focused()->objectName() : QStringLiteral("(none)"); }

    // A key pressed where the focus is, as the keyboard sends it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focused();
        ASSERT_TRUE(target) << "no widget has the focus";
        QTest::keyClick(target, key, modifiers);
    }
    // The key that moves on from the focused widget: Ctrl+Tab out of an editor, Tab elsewhere.
    static void next()
    {
        if (qobject_cast<platform::RichEdit *>(focused()))
            press(Qt::Key_Tab, Qt::ControlModifier);
        else
            press(Qt::Key_Tab);
    }
    // Moves on until target has the focus; false after a round through the form.
    static bool moveTo(QWidget *target)
    {
        for (int i = 0; i < 80 && focused() != target && focused(); ++i)
            next();
        return focused() == target;
    }

    int currentPage() const { return widget<QTabWidget>("PageControl1")->currentIndex(); }
    platform::DataGrid *gridOf(const char *view) const { return widget<TDataView>(view)->DataViewGrid; }
    platform::ClientDataSet *dataSet(const char *name) const
    {
        return form()->findChild<platform::ClientDataSet *>(QString::fromLatin1(name));
    }
};

TEST_P(KeyboardTest, CtrlPageKeysChangePagesFromWhereverTheFocusIs)
{
    TestNotice n;
    n.title = QStringLiteral("通知一");
    addNotice(n);
    openActive();
    QTabWidget *pages = widget<QTabWidget>("PageControl1");

    const char *const starts[] = {"PageControl1", "DataViewGrid", "Editor1", "Editor2"};
    for (const char *start : starts) {
        SCOPED_TRACE(start);
        pages->setCurrentIndex(0);
        QWidget *from = std::string(start) == "PageControl1" ? static_cast<QWidget *>(pages->tabBar())
                                                              : widget<QWidget>(start);
        if (std::string(start) == "DataViewGrid")
            from = gridOf("DataView1");
        from->setFocus();
        ASSERT_EQ(focused(), from);
        press(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(currentPage(), 1);
        press(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(currentPage(), 2);
        press(Qt::Key_PageUp, Qt::ControlModifier);
        press(Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(currentPage(), 0);
        // Round the ends.
        press(Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(currentPage(), 3);
        press(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(currentPage(), 0);
    }
}

TEST_P(KeyboardTest, UnreadPageListReadAndReplyByKeysOnly)
{
    for (const auto &[title, body, minutes] :
         {std::tuple{QStringLiteral("早到的通知"), QStringLiteral("第一条正文"), 90},
          std::tuple{QStringLiteral("晚到的通知"), QStringLiteral("第二条正文"), 30}}) {
        TestNotice n;
        n.title = title;
        n.body = body;
        n.minutesAgo = minutes;
        addNotice(n);
    }
    openActive();
    platform::ClientDataSet *list = dataSet("RecCds");
    ASSERT_EQ(list->recordCount(), 2);
    widget<QTabWidget>("PageControl1")->tabBar()->setFocus();

    // Tab reaches the grid; the arrows move its row and the body follows.
    platform::DataGrid *grid = gridOf("DataView1");
    ASSERT_TRUE(moveTo(grid)) << focusedName().toStdString();
    ASSERT_EQ(list->recNo(), 0);
    const QString firstBody = widget<platform::RichEdit>("Editor2")->toPlainText();
    press(Qt::Key_Down);
    EXPECT_EQ(list->recNo(), 1);
    const QString secondBody = widget<platform::RichEdit>("Editor2")->toPlainText();
    EXPECT_NE(firstBody, secondBody);
    EXPECT_EQ(secondBody, list->fieldByName(QStringLiteral("CONTENT")).asString());
    press(Qt::Key_Up);
    EXPECT_EQ(list->recNo(), 0);
    press(Qt::Key_Down);

    // The shown body takes the focus with a caret that the keys move.
    auto *body = widget<platform::RichEdit>("Editor2");
    ASSERT_TRUE(moveTo(body)) << focusedName().toStdString();
    EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    // In the reply editor Tab is a tab character; Ctrl+Tab leaves it for the reply button.
    auto *reply = widget<platform::RichEdit>("Editor1");
    ASSERT_TRUE(moveTo(reply)) << focusedName().toStdString();
    reply->moveCursor(QTextCursor::End);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), reply);
    TypeText(reply, QStringLiteral("已收到"));
    EXPECT_TRUE(reply->toPlainText().endsWith(QStringLiteral("\t已收到"))) << reply->toPlainText().toStdString();
    EXPECT_FALSE(reply->toolTip().isEmpty());
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(focused(), reply);
    EXPECT_EQ(currentPage(), 0);
    EXPECT_TRUE(reply->toPlainText().endsWith(QStringLiteral("\t已收到")));

    auto *button = widget<QPushButton>("Button2");
    ASSERT_TRUE(moveTo(button)) << focusedName().toStdString();
    const qint64 before = count(QStringLiteral("select count(*) from tab_notice"));
    press(Qt::Key_Space);
    ASSERT_TRUE(m_boxes.waitFor(1));
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：发送成功！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice")), before + 1);
}

TEST_P(KeyboardTest, ComposeTabOrderEditorKeysAndTheFocusBackAfterTheFileDialog)
{
    openActive();
    widget<QTabWidget>("PageControl1")->tabBar()->setFocus();
    press(Qt::Key_PageDown, Qt::ControlModifier);
    press(Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(currentPage(), 2);

    auto *title = widget<QLineEdit>("DBEditEh4");
    ASSERT_TRUE(moveTo(title)) << focusedName().toStdString();
    QStringList order{focusedName()};
    while (order.size() < 20 && focusedName() != QStringLiteral("Button3")) {
        next();
        order << focusedName();
    }
    EXPECT_EQ(order, (QStringList{"DBEditEh4", "Memo2", "Button4", "Button5", "Button11", "CheckBox3", "CheckBox2", "CheckBox1",
                                  "Editor", "Button7", "Button9", "Button3"}));

    auto *editor = widget<platform::RichEdit>("Editor");
    ASSERT_TRUE(moveTo(editor));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\t"));
    EXPECT_TRUE(editor->toolTip().contains(QStringLiteral("Ctrl+Tab")));
    press(Qt::Key_Tab, Qt::ControlModifier);
    auto *add = widget<QPushButton>("Button7");
    EXPECT_EQ(focused(), add);

    // The attachment chosen with the keys; afterwards the form's keys work at once.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("附件.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("attachment");
    file.close();
    form()->findChild<QFileDialog *>(QStringLiteral("OpenDialog1"))->setDirectory(dir.path());
    // The dialog is answered with the keys once it is open (the button's key press paints it
    // down, which may run queued work before the release opens the dialog).
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("附件.txt"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    answer.start();
    press(Qt::Key_Space);
    answer.stop();
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：附件.txt"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == form()->window(); }));
    EXPECT_EQ(focused(), add);
    auto *allowReply = widget<QCheckBox>("CheckBox1");
    ASSERT_TRUE(allowReply->isChecked());
    press(Qt::Key_6, Qt::AltModifier);
    // A mnemonic clicks its button a moment later, as a pressed-down button shows.
    EXPECT_TRUE(QTest::qWaitFor([allowReply] { return !allowReply->isChecked(); }));

    // Alt+3 sends: the empty title is refused and gets the focus.
    press(Qt::Key_3, Qt::AltModifier);
    ASSERT_TRUE(m_boxes.waitFor(1));
    EXPECT_EQ(focused(), title);
}

struct QueryPageKeys
{
    const char *name;
    int index;
    const char *start;
    const char *end;
    const char *button;
    const char *view;
    const char *dataSet;
};

TEST_P(KeyboardTest, QueryPagesReachedAndBrowsedByKeysOnly)
{
    for (int i = 0; i < 3; ++i) {
        TestNotice received;
        received.title = QStringLiteral("收到的通知%1").arg(i);
        received.minutesAgo = 30 + i;
        addNotice(received);
        TestNotice sent;
        sent.title = QStringLiteral("发出的通知%1").arg(i);
        sent.sendSite = kSite;
        sent.person = kEmployee;
        sent.recSites = QStringLiteral(";上海总部;");
        sent.minutesAgo = 30 + i;
        addNotice(sent);
    }
    openActive();
    const QueryPageKeys pages[] = {
        {"received", 1, "DBDateTimeEditEh1", "DBDateTimeEditEh2", "Button1", "DataView2", "QueryRec"},
        {"sent", 3, "DBDateTimeEditEh3", "DBDateTimeEditEh4", "Button6", "DataView3", "QuerySend"},
    };
    for (const QueryPageKeys &page : pages) {
        SCOPED_TRACE(page.name);
        widget<QTabWidget>("PageControl1")->setCurrentIndex(0);
        widget<QTabWidget>("PageControl1")->tabBar()->setFocus();
        for (int i = 0; i < page.index; ++i)
            press(Qt::Key_PageDown, Qt::ControlModifier);
        ASSERT_EQ(currentPage(), page.index);
        const QDateTime now = QDateTime::currentDateTime();
        widget<QDateTimeEdit>(page.start)->setDateTime(now.addDays(-1));
        widget<QDateTimeEdit>(page.end)->setDateTime(now.addSecs(3600));
        // The host's query command (F5) presses the page's hidden query button.
        widget<QPushButton>(page.button)->click();
        platform::ClientDataSet *list = dataSet(page.dataSet);
        ASSERT_EQ(list->recordCount(), 3);

        platform::DataGrid *grid = gridOf(page.view);
        ASSERT_TRUE(moveTo(grid)) << focusedName().toStdString();
        const int first = list->recNo();
        press(Qt::Key_Down);
        EXPECT_EQ(list->recNo(), first + 1);
        press(Qt::Key_Down);
        EXPECT_EQ(list->recNo(), first + 2);
        press(Qt::Key_Up);
        EXPECT_EQ(list->recNo(), first + 1);
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Sqlite, KeyboardTest, ::testing::Values(Backend::Sqlite), BackendName);
