#include "RecNoticeFixture.h"

#include "common/NoticeLibrary.h"
#include "forms/base/frame_DataView.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"
#include "platform/widgets/LookupComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <functional>

namespace {

using platform::MessageIcon;

const QString kCaption = QStringLiteral("消息处理");

QString Repeat(const QString &text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

TEST_P(RecNoticeTest, OpensOnceWithTheDefaultsOfEveryPage)
{
    openNoticeCenter();
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->objectName(), QStringLiteral("frm_RecNotice"));
    EXPECT_EQ(form()->windowTitle(), kCaption);
    EXPECT_TRUE(form()->isMaximized());
    EXPECT_EQ(m_host->mdiArea()->subWindowList().size(), 1);

    auto *pages = widget<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 4);
    const QStringList tabs{QStringLiteral("未查看的消息"), QStringLiteral("接收消息查询"), QStringLiteral("发送新消息"),
                           QStringLiteral("已发送消息查询")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->tabText(i), tabs.at(i));
        EXPECT_EQ(pages->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 1));
    }
    EXPECT_EQ(pages->currentIndex(), 0);

    // Each page as a user opens it: its controls are on screen and placed at once.
    for (int i : {1, 2, 3, 0}) {
        openPage(i);
        for (QWidget *control : pages->widget(i)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
            EXPECT_FALSE(control->geometry().isEmpty()) << control->objectName().toStdString();
        }
    }

    const QDate today = QDate::currentDate();
    for (const char *start : {"DBDateTimeEditEh1", "DBDateTimeEditEh3"})
        EXPECT_EQ(widget<QDateTimeEdit>(start)->dateTime(), QDateTime(today, QTime(0, 0, 0))) << start;
    for (const char *end : {"DBDateTimeEditEh2", "DBDateTimeEditEh4"})
        EXPECT_EQ(widget<QDateTimeEdit>(end)->dateTime(), QDateTime(today, QTime(23, 59, 59))) << end;
    EXPECT_EQ(widget<QLineEdit>("DBEditEh1")->text(), kSite);
    EXPECT_EQ(widget<QLineEdit>("DBEditEh3")->text(), kEmployee);
    EXPECT_TRUE(widget<QLineEdit>("DBEditEh1")->isReadOnly());
    EXPECT_EQ(widget<QComboBox>("DBComboBoxEh1")->currentText(), QStringLiteral("全部"));
    EXPECT_EQ(widget<QComboBox>("DBComboBoxEh1")->count(), 3);
    for (const char *types : {"ComboBox1", "ComboBox2"}) {
        auto *box = widget<QComboBox>(types);
        ASSERT_EQ(box->count(), 7) << types;
        EXPECT_EQ(box->itemText(6), QStringLiteral("不允许回复"));
        EXPECT_EQ(box->currentText(), QStringLiteral("全部"));
    }
    EXPECT_TRUE(widget<QCheckBox>("CheckBox4")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("CheckBox5")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>("CheckBox3")->isChecked());
    EXPECT_TRUE(widget<QPushButton>("Button1")->isHidden());
    EXPECT_TRUE(widget<QPushButton>("Button6")->isHidden());
    EXPECT_EQ(widget<QPushButton>("Button2")->text(), QStringLiteral("回复(&1)"));
    EXPECT_EQ(widget<QPushButton>("Button10")->toolTip(), QStringLiteral("删除已发送的消息"));
    EXPECT_EQ(widget<QLabel>("Panel7")->text(), QStringLiteral("回复"));
    EXPECT_TRUE(widget<platform::RichEdit>("Editor2")->isReadOnly());
    EXPECT_FALSE(widget<platform::RichEdit>("Editor1")->isReadOnly());
    auto *caption = widget<TDataView>("DataView1")->Panel1;
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), QStringLiteral("以下显示的是您一天以来还未查看的消息！"));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    for (const char *name : {"Editor", "Editor3", "Editor4", "Memo2", "DBMemo5", "DBEditEh4", "Label16", "Label17",
                             "Panel18", "Button3", "Button4", "Button5", "Button7", "Button8", "Button9",
                             "WorkPanel1", "WorkPanel2", "DataView2", "DataView3"})
        EXPECT_TRUE(form()->findChild<QObject *>(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(m_boxes.asked.isEmpty());

    // A second request shows the same window.
    Tfrm_RecNotice *first = form();
    openNoticeCenter();
    EXPECT_EQ(form(), first);
    EXPECT_EQ(m_host->mdiArea()->subWindowList().size(), 1);
}

// The unread, received and sent lists of the form as it stands: check-box columns that show 1
// ticked, centred texts at their widths (or wider where the font needs it), a hidden GUID, no
// indicator and no column lines.
TEST_P(RecNoticeTest, TheThreeListsShowTheNoticeColumns)
{
    TestNotice received;
    received.title = QStringLiteral("栏目收到");
    received.mustReply = 1;
    const QString guid = addNotice(received);
    m_db->execute(QStringLiteral("update tab_notice set FILE_PATH = :p where GUID = :g"),
                  {{QStringLiteral("p"), QStringLiteral("2024-05-06\\上海总部\\a.doc")}, {QStringLiteral("g"), guid}});
    TestNotice sent;
    sent.title = QStringLiteral("栏目发出");
    sent.sendSite = kSite;
    sent.person = kEmployee;
    sent.recSites = QStringLiteral(";上海总部;");
    addNotice(sent);
    openNoticeCenter();

    struct Shown
    {
        const char *field;
        const char *title;
        int width;
        bool box;
        bool centred;
    };
    const Shown shown[] = {
        {"bl_file", "附件", 28, true, false},      {"必看", "必看", 28, true, false},
        {"必回", "必回", 28, true, false},         {"允许回复", "允许回复", 52, true, false},
        {"发送人", "发送人", 160, false, true},    {"发布站点", "发布站点", 120, false, true},
        {"发布时间", "发布时间", 120, false, true}, {"标题", "标题", 300, false, false},
    };
    const struct
    {
        int page;
        const char *view;
        const char *query;   // the page's hidden query button
        const char *start;
        QString title;
    } lists[] = {
        {0, "DataView1", nullptr, nullptr, received.title},
        {1, "DataView2", "Button1", "DBDateTimeEditEh1", received.title},
        {3, "DataView3", "Button6", "DBDateTimeEditEh3", sent.title},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.view);
        openPage(list.page);
        if (list.query) {
            widget<QDateTimeEdit>(list.start)->setDateTime(QDateTime::currentDateTime().addDays(-1));
            widget<QPushButton>(list.query)->click();
        }
        platform::DataGrid *grid = widget<TDataView>(list.view)->DataViewGrid;
        EXPECT_FALSE(grid->isIndicatorVisible());
        EXPECT_FALSE(grid->columnLines());
        ASSERT_EQ(grid->columnCount(), int(std::size(shown)) + 1);
        ASSERT_EQ(grid->model()->rowCount(), 1);
        for (int i = 0; i < int(std::size(shown)); ++i) {
            const Shown &c = shown[i];
            SCOPED_TRACE(c.field);
            const platform::GridColumn column = grid->column(i);
            EXPECT_EQ(column.fieldName, QString::fromUtf8(c.field));
            EXPECT_EQ(grid->model()->headerData(i, Qt::Horizontal).toString(), QString::fromUtf8(c.title));
            EXPECT_EQ(column.checkBoxes, c.box);
            EXPECT_FALSE(grid->isColumnHidden(i));
            EXPECT_GE(grid->columnWidth(i), c.width);
            const QModelIndex cell = grid->model()->index(0, i);
            EXPECT_EQ(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                      c.box || c.centred ? Qt::Alignment(Qt::AlignCenter) : Qt::AlignLeft | Qt::AlignVCenter);
        }
        EXPECT_EQ(grid->column(int(std::size(shown))).fieldName, QStringLiteral("GUID"));
        EXPECT_TRUE(grid->isColumnHidden(int(std::size(shown))));
        auto cell = [grid](const char *field) { return grid->model()->index(0, grid->findColumn(QString::fromUtf8(field))); };
        EXPECT_EQ(cell("标题").data().toString(), list.title);
        EXPECT_EQ(cell("允许回复").data(Qt::CheckStateRole), QVariant(Qt::Checked));
        EXPECT_EQ(cell("必看").data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
        // A publication time is shown whole.
        const QString published = cell("发布时间").data().toString();
        EXPECT_EQ(published.size(), 19) << published.toStdString();
        EXPECT_GE(grid->columnWidth(grid->findColumn(QStringLiteral("发布时间"))),
                  grid->fontMetrics().horizontalAdvance(published));
    }
    platform::DataGrid *unread = widget<TDataView>("DataView1")->DataViewGrid;
    EXPECT_EQ(unread->model()->index(0, 0).data(Qt::CheckStateRole), QVariant(Qt::Checked)) << "it has an attachment";
    EXPECT_EQ(unread->model()->index(0, 2).data(Qt::CheckStateRole), QVariant(Qt::Checked)) << "it must be answered";
}

TEST_P(RecNoticeTest, SplittersKeepTheirMinimumSizes)
{
    openNoticeCenter();
    struct Case
    {
        int page;
        const char *splitter;
        const char *panel;
        bool height;
        int minimum;
    } cases[] = {
        {0, "Splitter1", "Panel1", true, 60},
        {0, "Splitter3", "Panel3", false, 60},
        {1, "Splitter2", "Panel4", true, 60},
        {3, "Splitter6", "Panel16", true, 60},
        {3, "Splitter4", "Panel14", false, 30},
    };
    for (const Case &c : cases) {
        widget<QTabWidget>("PageControl1")->setCurrentIndex(c.page);
        auto *splitter = widget<QSplitter>(c.splitter);
        ASSERT_TRUE(splitter);
        // The grid frame has a caption line of the same name: the panel is the splitter's own.
        QWidget *panel = splitter->widget(0);
        EXPECT_EQ(panel->objectName(), QString::fromLatin1(c.panel));
        QCoreApplication::processEvents();
        // Drag the handle to the very start, as a user would.
        QSplitterHandle *handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
        const QPoint far = c.height ? QPoint(grip.x(), grip.y() - 2000) : QPoint(grip.x() - 2000, grip.y());
        QMouseEvent move(QEvent::MouseMove, far, handle->mapToGlobal(far), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, far);
        EXPECT_EQ(c.height ? panel->height() : panel->width(), c.minimum) << c.splitter;
    }
}

TEST_P(RecNoticeTest, FirstLoadListsTheUnreadNoticesAndShowsTheFirst)
{
    addNotice({.title = QStringLiteral("较早的通知"), .minutesAgo = 90, .body = QStringLiteral("第一条正文")});
    addNotice({.title = QStringLiteral("较晚的通知"), .minutesAgo = 30});
    addNotice({.title = QStringLiteral("湖南的通知"), .sendSite = QStringLiteral("湖南分拨中心"), .minutesAgo = 10});
    addNotice({.title = QStringLiteral("给别人的回复"), .specifyPerson = QStringLiteral("王五")});
    addNotice({.title = QStringLiteral("别的站点的"), .recSites = QStringLiteral(";广州分部;")});
    addNotice({.title = QStringLiteral("四天前的"), .minutesAgo = 4 * 24 * 60});
    openNoticeCenter();

    QStringList expected{QStringLiteral("较早的通知"), QStringLiteral("较晚的通知"), QStringLiteral("湖南的通知")};
    // The list is ordered by sending site as the database collates it, then by time.
    const platform::RowSet order = m_db->query(
        QStringLiteral("select SEND_SITE from tab_notice where TITLE in ('较早的通知', '湖南的通知') order by SEND_SITE"));
    if (order.at(0, 0).toString() != QStringLiteral("上海总部"))
        expected = QStringList{QStringLiteral("湖南的通知"), QStringLiteral("较早的通知"), QStringLiteral("较晚的通知")};
    EXPECT_EQ(listedTitles(), expected);
    EXPECT_EQ(unreadGrid()->currentIndex().row(), 0);
    EXPECT_EQ(form()->RecCds->recNo(), 0);
    EXPECT_EQ(widget<platform::RichEdit>("Editor2")->toPlainText().isEmpty(), false);
    EXPECT_EQ(widget<QLabel>("Panel7")->text(), QStringLiteral("回复：") + expected.at(0));
    EXPECT_EQ(widget<platform::RichEdit>("Editor1")->toPlainText(), QStringLiteral("您好！\n  "));
    EXPECT_EQ(form()->RecCds->changeCount(), 0);
}

// The list's caption says how many it lists and how many of them still need the employee; the
// ordinary ones are seen by being listed, a must-see one once shown, a must-reply one once answered.
TEST_P(RecNoticeTest, ListCaptionCountsTheListAndWhatStillNeedsTheEmployee)
{
    const struct
    {
        const char *title;
        int mustSee;
        int mustReply;
        int minutesAgo;
    } notices[] = {
        {"普通通知甲", 0, 0, 40}, {"必看通知", 1, 0, 30}, {"必回通知", 1, 1, 20}, {"普通通知乙", 0, 0, 10}};
    for (const auto &n : notices) {
        TestNotice notice;
        notice.title = QString::fromUtf8(n.title);
        notice.mustSee = n.mustSee;
        notice.mustReply = n.mustReply;
        notice.minutesAgo = n.minutesAgo;
        addNotice(notice);
    }
    openNoticeCenter();
    ASSERT_TRUE(form());
    auto *caption = widget<TDataView>("DataView1")->Panel1;
    const QString head = QStringLiteral("以下显示的是您一天以来还未查看的消息！");
    ASSERT_EQ(listedTitles().size(), 4);
    EXPECT_EQ(caption->text(), head + QStringLiteral("共 4 条，其中 2 条还需要您查看或回复（必看未看、必回未回）。"));

    // Shown, the must-see notice is seen; the must-reply one stays until it is answered.
    clickRow(unreadGrid(), listedTitles().indexOf(QStringLiteral("必看通知")));
    EXPECT_EQ(caption->text(), head + QStringLiteral("共 4 条，其中 1 条还需要您查看或回复（必看未看、必回未回）。"));
    clickRow(unreadGrid(), listedTitles().indexOf(QStringLiteral("必回通知")));
    EXPECT_EQ(caption->text(), head + QStringLiteral("共 4 条，其中 1 条还需要您查看或回复（必看未看、必回未回）。"));
    typeInto(widget<platform::RichEdit>("Editor1"), QStringLiteral("已办理"));
    QTest::mouseClick(widget<QPushButton>("Button2"), Qt::LeftButton);
    ASSERT_TRUE(m_boxes.waitFor(1));
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：发送成功！"));
    EXPECT_EQ(caption->text(), head + QStringLiteral("共 4 条，都已不需要您再处理。"));
}

TEST_P(RecNoticeTest, LaterRequestAppendsNewNoticesOnceAndSelectsTheFirstRow)
{
    const QString mustSee1 = addNotice({.title = QStringLiteral("必看一"), .mustSee = 1, .minutesAgo = 50});
    const QString mustSee2 = addNotice({.title = QStringLiteral("必看二"), .mustSee = 1, .minutesAgo = 40});
    addNotice({.title = QStringLiteral("必回一"), .mustSee = 1, .mustReply = 1, .minutesAgo = 30});
    openNoticeCenter();
    EXPECT_EQ(listedTitles(), (QStringList{QStringLiteral("必看一"), QStringLiteral("必看二"), QStringLiteral("必回一")}));
    EXPECT_EQ(seenCount(mustSee1), 1);
    EXPECT_EQ(seenCount(mustSee2), 0);

    addNotice({.title = QStringLiteral("新来的"), .minutesAgo = 5});
    widget<QTabWidget>("PageControl1")->setCurrentIndex(2);
    clickRow(unreadGrid(), 2);
    openNoticeCenter();

    // The two notices still unseen come back from the query and are not listed again.
    EXPECT_EQ(listedTitles(), (QStringList{QStringLiteral("必看一"), QStringLiteral("必看二"), QStringLiteral("必回一"),
                                           QStringLiteral("新来的")}));
    EXPECT_EQ(widget<QTabWidget>("PageControl1")->currentIndex(), 0);
    EXPECT_EQ(unreadGrid()->currentIndex().row(), 0);
    EXPECT_EQ(form()->RecCds->changeCount(), 0);
    EXPECT_EQ(seenCount(form()->RecCds->fieldByName(QStringLiteral("GUID")).asString()), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice_see")), 2);
}

TEST_P(RecNoticeTest, EmptyListShowsNothingAndALaterRequestLoadsAnew)
{
    openNoticeCenter();
    EXPECT_TRUE(listedTitles().isEmpty());
    EXPECT_TRUE(widget<platform::RichEdit>("Editor2")->toPlainText().isEmpty());
    EXPECT_TRUE(widget<platform::RichEdit>("Editor1")->toPlainText().isEmpty());
    EXPECT_EQ(widget<QLabel>("Panel7")->text(), QStringLiteral("回复"));

    addNotice({.title = QStringLiteral("后来的通知"), .mustSee = 1});
    openNoticeCenter();
    EXPECT_EQ(listedTitles(), QStringList{QStringLiteral("后来的通知")});
    EXPECT_EQ(widget<QLabel>("Panel7")->text(), QStringLiteral("回复：后来的通知"));
}

// The seen rules per kind of notice: when a seen record is written.
TEST_P(RecNoticeTest, SeenRulesPerKindOfNotice)
{
    const struct Kind
    {
        const char *title;
        int mustSee;
        int mustReply;
        int afterLoad;      // records once the list is loaded
        int afterScroll;    // after every row was current, back and forth
        int afterReplies;   // after two replies to each
    } kinds[] = {
        {"甲 普通", 0, 0, 1, 1, 1},
        {"乙 必看", 1, 0, 0, 1, 1},
        {"丙 必看必回", 1, 1, 0, 0, 1},
        {"丁 必看", 1, 0, 0, 1, 1},
    };
    QStringList guids;
    int minutes = 50;
    for (const Kind &k : kinds) {
        guids << addNotice({.title = QString::fromUtf8(k.title), .mustSee = k.mustSee, .mustReply = k.mustReply,
                            .minutesAgo = minutes});
        minutes -= 5;
    }
    // The first row becomes current at load; start the list on the ordinary notice.
    openNoticeCenter();
    ASSERT_EQ(listedTitles().size(), 4);
    auto expectStage = [&](int Kind::*stage, const char *name) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seenCount(guids.at(i)), kinds[i].*stage) << name << " " << kinds[i].title;
    };
    expectStage(&Kind::afterLoad, "load");

    for (int row : {1, 2, 3, 2, 1, 3, 1})
        clickRow(unreadGrid(), row);
    expectStage(&Kind::afterScroll, "scroll");

    for (int round = 0; round < 2; ++round) {
        for (int row = 0; row < 4; ++row) {
            clickRow(unreadGrid(), row);
            typeInto(widget<platform::RichEdit>("Editor1"), QStringLiteral("收到"));
            m_boxes.asked.clear();
            QTest::mouseClick(widget<QPushButton>("Button2"), Qt::LeftButton);
            ASSERT_EQ(m_boxes.asked.size(), 1);
            EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("详细：发送成功！"));
            EXPECT_EQ(m_boxes.asked[0].icon, MessageIcon::Information);
        }
    }
    expectStage(&Kind::afterReplies, "replies");
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where SPECIFY_PERSON = '王芳'")), 8);
}

TEST_P(RecNoticeTest, ReplyRowCarriesEveryField)
{
    const QString longTitle = QStringLiteral("A") + Repeat(QStringLiteral("汉"), 49);   // 99 bytes
    const struct
    {
        const char *name;
        QString title;
        QString stored;
    } cases[] = {
        {"plain", QStringLiteral("车辆调度"), QStringLiteral("回复：车辆调度")},
        {"already a reply", QStringLiteral("回复：车辆调度"), QStringLiteral("回复：车辆调度")},
        {"reply mid-title", QStringLiteral("再次回复：车辆"), QStringLiteral("再次回复：车辆")},
        // "回复：" + 99 bytes is cut at 100 bytes, before the character that would be halved.
        {"cut at 100 bytes", longTitle, QStringLiteral("回复：A") + Repeat(QStringLiteral("汉"), 46)},
    };
    int minutes = 60;
    for (const auto &c : cases)
        addNotice({.title = c.title, .sendSite = QStringLiteral("湖南分拨中心"), .person = QStringLiteral("周敏"),
                   .minutesAgo = minutes--});
    openNoticeCenter();
    ASSERT_EQ(listedTitles().size(), 4);
    for (int row = 0; row < 4; ++row) {
        clickRow(unreadGrid(), row);
        const auto &c = cases[row];
        m_db->execute(QStringLiteral("delete from tab_notice where SEND_SITE = :s"), {{QStringLiteral("s"), kSite}});
        typeInto(widget<platform::RichEdit>("Editor1"), QStringLiteral("已安排车辆"));
        QTest::mouseClick(widget<QPushButton>("Button2"), Qt::LeftButton);
        const platform::RowSet rows = m_db->query(
            QStringLiteral("select SEND_SITE, PERSON, TITLE, REC_SITE, ALLOW_RESTORE, BL_MUST_SEE, BL_MUST_REPLY, "
                           "SPECIFY_PERSON, FILE_PATH, CONTENT, CONTENT1, CONTENT2 from tab_notice where SEND_SITE = :s"),
            {{QStringLiteral("s"), kSite}});
        ASSERT_EQ(rows.rowCount(), 1) << c.name;
        EXPECT_EQ(rows.at(0, 0).toString(), kSite);
        EXPECT_EQ(rows.at(0, 1).toString(), kEmployee);
        EXPECT_EQ(rows.at(0, 2).toString(), c.stored) << c.name;
        EXPECT_LE(platform::Gb18030Length(rows.at(0, 2).toString()), 100);
        EXPECT_EQ(rows.at(0, 3).toString(), QStringLiteral(";湖南分拨中心;"));
        EXPECT_EQ(rows.at(0, 4).toInt(), 1);
        EXPECT_EQ(rows.at(0, 5).toInt(), 0);
        EXPECT_EQ(rows.at(0, 6).toInt(), 0);
        EXPECT_EQ(rows.at(0, 7).toString(), QStringLiteral("周敏"));
        EXPECT_TRUE(rows.at(0, 8).isNull());
        const QString body = rows.at(0, 9).toString() + rows.at(0, 10).toString() + rows.at(0, 11).toString();
        EXPECT_TRUE(body.startsWith(QStringLiteral("{\\rtf")));
        platform::RichEdit stored;
        stored.setText(body);
        EXPECT_EQ(stored.toPlainText(), QStringLiteral("您好！\n  已安排车辆"));
        // The reply pane starts over with the greeting.
        EXPECT_EQ(widget<platform::RichEdit>("Editor1")->toPlainText(), QStringLiteral("您好！\n  "));
    }
}

// Checks made before anything reaches the database do not depend on it: one backend runs them.
class RecNoticeInputTest : public RecNoticeTest
{
};

TEST_P(RecNoticeInputTest, ReplyRefusalsInOrder)
{
    const struct
    {
        const char *name;
        TestNotice notice;   // empty title: no notice at all
        QString typed;
        QString message;
    } cases[] = {
        {"no notice", {}, QStringLiteral("内容"), QStringLiteral("详细：当前没有消息可供回复！")},
        {"problem parcel without replies", {.title = QStringLiteral("问题件:单号 123"), .allowReply = 0},
         QStringLiteral("内容"), QStringLiteral("详细：问题件消息请到\"收到问题件查询\"菜单下回复！")},
        {"problem parcel wording without colon", {.title = QStringLiteral("问题件：单号 123"), .allowReply = 0},
         QStringLiteral("内容"), QStringLiteral("详细：此消息不允许回复！")},
        {"no replies", {.title = QStringLiteral("通知"), .allowReply = 0}, QStringLiteral("内容"),
         QStringLiteral("详细：此消息不允许回复！")},
        {"untouched greeting", {.title = QStringLiteral("通知")}, QString(), QStringLiteral("详细：您没有填写消息内容！")},
        {"greeting and blanks", {.title = QStringLiteral("通知")}, QStringLiteral("   \n  "),
         QStringLiteral("详细：您没有填写消息内容！")},
        {"too long", {.title = QStringLiteral("通知")}, Repeat(QStringLiteral("长"), 1600),
         QStringLiteral("详细：消息内容长度为\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_db->execute(QStringLiteral("delete from tab_notice"));
        if (!c.notice.title.isEmpty())
            addNotice(c.notice);
        openNoticeCenter();
        if (!c.typed.isEmpty())
            typeInto(widget<platform::RichEdit>("Editor1"), c.typed);
        m_boxes.asked.clear();
        QTest::mouseClick(widget<QPushButton>("Button2"), Qt::LeftButton);
        ASSERT_EQ(m_boxes.asked.size(), 1);
        EXPECT_TRUE(m_boxes.asked[0].text.startsWith(c.message)) << m_boxes.asked[0].text.toStdString();
        EXPECT_EQ(m_boxes.asked[0].caption, kCaption);
        EXPECT_EQ(m_boxes.asked[0].icon, MessageIcon::Warning);
        EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where SEND_SITE = :s"), {{QStringLiteral("s"), kSite}}), 0);
        if (c.message.contains(QStringLiteral("内容"))) {
            EXPECT_EQ(QApplication::focusWidget(), widget<QWidget>("Editor1"));
        }
        closeNoticeCenter();
    }
}

// Whatever was done in the reply editor, the next notice shows the bare greeting again: its
// text, the caret after it, the typing format of the first greeting, nothing to undo.
TEST_P(RecNoticeTest, NextNoticeResetsTheReplyEditor)
{
    addNotice({.title = QStringLiteral("第一条"), .minutesAgo = 30});
    addNotice({.title = QStringLiteral("第二条"), .minutesAgo = 20, .body = QStringLiteral("另一条正文")});
    openNoticeCenter();
    auto *editor = widget<platform::RichEdit>("Editor1");
    const QTextCharFormat typing = editor->currentCharFormat();
    const struct
    {
        const char *name;
        std::function<void()> touch;
    } cases[] = {
        {"untouched", [] {}},
        {"typed", [&] { typeInto(editor, QStringLiteral("这是回复")); }},
        {"bold at the caret", [&] { QTest::mouseClick(widget<QToolButton>("BoldButton1"), Qt::LeftButton); }},
        {"caret moved", [&] {
             QTextCursor cursor = editor->textCursor();
             cursor.setPosition(1);
             editor->setTextCursor(cursor);
         }},
        {"text selected", [&] {
             QTextCursor cursor = editor->textCursor();
             cursor.setPosition(0);
             cursor.setPosition(2, QTextCursor::KeepAnchor);
             editor->setTextCursor(cursor);
         }},
        {"untouched again", [] {}},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.touch();
        row = 1 - row;
        clickRow(unreadGrid(), row);
        ASSERT_EQ(form()->RecCds->recNo(), row);
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("您好！\n  "));
        EXPECT_FALSE(editor->textCursor().hasSelection());
        EXPECT_EQ(editor->textCursor().position(), editor->document()->characterCount() - 1);
        EXPECT_TRUE(editor->currentCharFormat() == typing);
        EXPECT_FALSE(editor->document()->isUndoAvailable());
    }
}

TEST_P(RecNoticeTest, FailedReplyKeepsTheTextAndRecordsNothing)
{
    const QString guid = addNotice({.title = QStringLiteral("必回"), .mustSee = 1, .mustReply = 1});
    openNoticeCenter();
    typeInto(widget<platform::RichEdit>("Editor1"), QStringLiteral("这是回复"));
    // The reply's sender is longer than the column allows: the database refuses the row.
    m_host->setValue(QStringLiteral("employeeName"), Repeat(QStringLiteral("长"), 120));
    QTest::mouseClick(widget<QPushButton>("Button2"), Qt::LeftButton);
    ASSERT_EQ(m_boxes.asked.size(), 1);
    const platform::MessageRequest &box = m_boxes.asked[0];
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("详细："))) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("发送失败！"))) << box.text.toStdString();
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(widget<platform::RichEdit>("Editor1")->toPlainText(), QStringLiteral("您好！\n  这是回复"));
    EXPECT_EQ(seenCount(guid), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice")), 1);
}

TEST_P(RecNoticeTest, RightsAndNationwideSitesFollowTheLoginSite)
{
    const struct
    {
        const char *site;
        const char *type;
        bool central;
        bool nationwide;
    } cases[] = {
        {"广东分拨中心", "分拨中心", true, true},
        {"北京", "中心", true, true},
        {"北京", "分部", false, true},
        {"湖南分拨中心", "分拨中心", true, false},
        {"广州分部", "分部", false, false},
        {"北京市", "转运中心", true, false},
        {"广东分拨中心 ", "网点", false, false},
        {"上海总部", "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site + std::string(" / ") + c.type);
        if (m_started) {
            closeNoticeCenter();
            DetachLibrary(DLL_PROCESS_DETACH);
            m_started = false;
        }
        startModule(QString::fromUtf8(c.site), kEmployee, QString::fromUtf8(c.type));
        openNoticeCenter();
        ASSERT_TRUE(form());
        openPage(2);
        EXPECT_EQ(widget<QCheckBox>("CheckBox2")->isEnabled(), c.central);
        EXPECT_EQ(!widget<QPushButton>("Button11")->isHidden(), c.nationwide);
        openPage(3);
        EXPECT_EQ(widget<QPushButton>("Button10")->isEnabled(), c.central);
    }
}

TEST_P(RecNoticeTest, ProblemParcelRowsPaintRed)
{
    addNotice({.title = QStringLiteral("普通通知"), .minutesAgo = 30});
    addNotice({.title = QStringLiteral("关于问题件的处理办法"), .minutesAgo = 20});
    addNotice({.title = QStringLiteral("问题件:单号 42"), .minutesAgo = 10});
    openNoticeCenter();
    platform::DataGrid *grid = unreadGrid();
    ASSERT_EQ(listedTitles().size(), 3);
    QCoreApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    const int column = grid->findColumn(QStringLiteral("标题"));
    auto redShare = [&](int row) {
        const QRect rect = grid->visualRect(grid->model()->index(row, column)).adjusted(1, 1, -1, -1);
        int red = 0, all = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                ++all;
                red += QColor(image.pixel(x * image.width() / grid->viewport()->width(),
                                          y * image.height() / grid->viewport()->height())) == QColor(255, 0, 0);
            }
        }
        return all ? double(red) / all : 0.0;
    };
    EXPECT_LT(redShare(0), 0.01);
    EXPECT_GT(redShare(1), 0.5);
    EXPECT_GT(redShare(2), 0.5);

    // A selected problem-parcel row differs from an unselected one and from an ordinary selected row.
    const QModelIndex problem = grid->model()->index(2, column);
    const platform::GridCellParams unselected = grid->cellParams(problem, false);
    const platform::GridCellParams selected = grid->cellParams(problem, true);
    const platform::GridCellParams ordinary = grid->cellParams(grid->model()->index(0, column), true);
    EXPECT_EQ(unselected.background, QColor(255, 0, 0));
    EXPECT_NE(selected.background, unselected.background);
    EXPECT_NE(selected.background, ordinary.background);
    EXPECT_GT(selected.background.red(), selected.background.green()) << "still red";
    EXPECT_NE(selected.foreground, selected.background);
}

TEST_P(RecNoticeTest, SiteBoxesLookUpWhatWasTypedOnLeaving)
{
    openNoticeCenter();
    const struct
    {
        const char *typed;
        const char *shown;
    } cases[] = {
        {"510100", "广州分部"},
        {"湖南分拨中心", "湖南分拨中心"},
        {"没有的站点", ""},
        {"", ""},
    };
    for (const char *name : {"DBLookupComboboxEh1", "DBLookupComboboxEh2"}) {
        openPage(QByteArray(name).endsWith('1') ? 1 : 3);
        auto *box = widget<platform::LookupComboBox>(name);
        auto *other = widget<QLineEdit>(QByteArray(name).endsWith('1') ? "DBEditEh2" : "DBEditEh5");
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.typed);
            QApplication::setActiveWindow(m_host.get());
            box->setFocus();
            box->setText(QString());
            TypeText(box->lineEdit(), QString::fromUtf8(c.typed));
            other->setFocus();
            EXPECT_EQ(box->text(), QString::fromUtf8(c.shown));
            if (*c.typed && !*c.shown) {
                EXPECT_TRUE(box->hasFocus());
            }
        }
    }
}

TEST_P(RecNoticeTest, EachPageHandsItsWorkContext)
{
    openNoticeCenter();
    auto *pages = widget<QTabWidget>("PageControl1");
    const struct
    {
        int page;
        const char *view;
        const char *dataSet;
        const char *button;
    } cases[] = {
        {1, "DataView2", "QueryRec", "Button1"},
        {2, nullptr, nullptr, nullptr},
        {3, "DataView3", "QuerySend", "Button6"},
        {0, "DataView1", "RecCds", nullptr},
    };
    for (const auto &c : cases) {
        pages->setCurrentIndex(c.page);
        auto name = [](QObject *o) { return o ? o->objectName() : QString(); };
        EXPECT_EQ(name(form()->CurrentView), QString::fromLatin1(c.view ? c.view : "")) << c.page;
        EXPECT_EQ(name(form()->CurrentDataSet), QString::fromLatin1(c.dataSet ? c.dataSet : "")) << c.page;
        EXPECT_EQ(name(form()->QueryButton), QString::fromLatin1(c.button ? c.button : "")) << c.page;
        EXPECT_EQ(form()->ContextNumber, 0);
        EXPECT_EQ(m_host->resetSearchCalls().last(),
                  c.view ? static_cast<QObject *>(form()->findChild<TDataView *>(QString::fromLatin1(c.view))->DataViewGrid)
                         : nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecNoticeTest, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, RecNoticeInputTest, ::testing::Values(Backend::Sqlite), BackendName);
