#include "RecNoticeFixture.h"

#include "common/NoticeLibrary.h"
#include "common/udm_BasicData.h"
#include "forms/base/frame_DataView.h"
#include "forms/notice/ufrm_NoticeSee.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/widgets/LookupComboBox.h"
#include "support/EventLoopWatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using platform::MessageIcon;

const QString kCaption = QStringLiteral("消息处理");

// The controls of one query page.
struct QueryPage
{
    int index;
    const char *start;
    const char *end;
    const char *button;
    const char *view;
    const char *dataSet;
    const char *types;
    const char *problemParcels;
    const char *siteBox;
    const char *title;
};

const QueryPage kReceived{1, "DBDateTimeEditEh1", "DBDateTimeEditEh2", "Button1", "DataView2", "QueryRec",
                          "ComboBox1", "CheckBox4", "DBLookupComboboxEh1", "DBEditEh2"};
const QueryPage kSent{3, "DBDateTimeEditEh3", "DBDateTimeEditEh4", "Button6", "DataView3", "QuerySend",
                      "ComboBox2", "CheckBox5", "DBLookupComboboxEh2", "DBEditEh5"};

class RecNoticeQueryTest : public RecNoticeTest
{
protected:
    void SetUp() override
    {
        RecNoticeTest::SetUp();
        if (!m_db)
            return;
        openNoticeCenter();
        ASSERT_TRUE(form());
    }

    // Shows the page and sets a range from two days ago to one hour ahead.
    void showPage(const QueryPage &page)
    {
        widget<QTabWidget>("PageControl1")->setCurrentIndex(page.index);
        const QDateTime now = QDateTime::currentDateTime();
        setRange(page, now.addDays(-2), now.addSecs(3600));
    }
    void setRange(const QueryPage &page, const QDateTime &start, const QDateTime &end)
    {
        widget<QDateTimeEdit>(page.start)->setDateTime(start);
        widget<QDateTimeEdit>(page.end)->setDateTime(end);
    }
    // The page's hidden query button, pressed as the host's query command presses it.
    void query(const QueryPage &page) { widget<QPushButton>(page.button)->click(); }

    platform::DataGrid *grid(const QueryPage &page) const
    {
        return widget<TDataView>(page.view)->DataViewGrid;
    }
    platform::ClientDataSet *list(const QueryPage &page) const
    {
        return form()->findChild<platform::ClientDataSet *>(QString::fromLatin1(page.dataSet));
    }
    QStringList titles(const QueryPage &page) const
    {
        QStringList out;
        platform::DataGrid *g = grid(page);
        const int column = g->findColumn(QStringLiteral("标题"));
        for (int row = 0; row < g->model()->rowCount(); ++row)
            out << g->model()->index(row, column).data().toString();
        return out;
    }
    void selectTitle(const QueryPage &page, const QString &title)
    {
        const int row = titles(page).indexOf(title);
        ASSERT_GE(row, 0) << title.toStdString();
        clickRow(grid(page), row);
        ASSERT_EQ(list(page)->fieldByName(QStringLiteral("标题")).asString(), title);
    }

    void addSeen(const QString &guid, const QString &site, const QString &employee)
    {
        m_db->execute(QStringLiteral("insert into tab_notice_see (GUID, SITE_NAME, EMPLOYEE_NAME) values (:g, :s, :e)"),
                      {{QStringLiteral("g"), guid}, {QStringLiteral("s"), site}, {QStringLiteral("e"), employee}});
    }
    qint64 seenRows() { return count(QStringLiteral("select count(*) from tab_notice_see")); }
    void renameTable(const char *from, const char *to)
    {
        m_db->execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(from), QLatin1String(to)));
    }
    QString sentNotice(const QString &title, const QString &recSites = QStringLiteral(";上海总部;"), int minutesAgo = 60)
    {
        TestNotice n;
        n.title = title;
        n.sendSite = kSite;
        n.person = kEmployee;
        n.recSites = recSites;
        n.minutesAgo = minutesAgo;
        return addNotice(n);
    }
};

// Checks made before anything reaches the database do not depend on it: one backend runs them.
class RecNoticeQueryInputTest : public RecNoticeQueryTest
{
};

TEST_P(RecNoticeQueryInputTest, RangeOfAtMostSevenDays)
{
    const QDateTime day(QDate::currentDate().addDays(-3), QTime(0, 0, 0));
    const struct
    {
        const char *name;
        QDateTime start;
        QDateTime end;
        const char *refusal;   // nullptr: the query runs
    } cases[] = {
        {"exactly seven days", day, day.addDays(7), nullptr},
        {"equal ends", day, day, nullptr},
        {"eight days", day, day.addDays(8), "详细：结束日期不能超过开始日期\"7\"天！"},
        {"seven days and a second", day, day.addDays(7).addSecs(1), "详细：结束日期不能超过开始日期\"7\"天！"},
        {"end before start", day, day.addSecs(-1), "详细：结束日期不能比开始日期还早！"},
    };
    for (const QueryPage &page : {kReceived, kSent}) {
        widget<QTabWidget>("PageControl1")->setCurrentIndex(page.index);
        for (const auto &c : cases) {
            list(page)->close();
            m_boxes.asked.clear();
            setRange(page, c.start, c.end);
            query(page);
            if (c.refusal) {
                ASSERT_EQ(m_boxes.asked.size(), 1) << c.name;
                EXPECT_EQ(m_boxes.asked.first().text, QString::fromUtf8(c.refusal)) << c.name;
                EXPECT_EQ(m_boxes.asked.first().caption, QStringLiteral("日期时间错误")) << c.name;
                EXPECT_EQ(m_boxes.asked.first().icon, MessageIcon::Warning) << c.name;
                EXPECT_FALSE(list(page)->isActive()) << c.name;
            } else {
                EXPECT_TRUE(m_boxes.asked.isEmpty()) << c.name;
                EXPECT_TRUE(list(page)->isActive()) << c.name;
            }
        }
    }
}

TEST_P(RecNoticeQueryTest, NoticeTypesAndSeenStatesOfTheReceivedQuery)
{
    // Newest first: A (must see, must reply), B (must see, no replies), C (ordinary), D (ordinary, no replies).
    struct Kind
    {
        const char *title;
        int mustSee, mustReply, allowReply, minutesAgo;
    };
    const Kind kinds[] = {{"A", 1, 1, 1, 10}, {"B", 1, 0, 0, 20}, {"C", 0, 0, 1, 30}, {"D", 0, 0, 0, 40}};
    QMap<QString, QString> guids;
    for (const Kind &k : kinds) {
        TestNotice n;
        n.title = QString::fromLatin1(k.title);
        n.mustSee = k.mustSee;
        n.mustReply = k.mustReply;
        n.allowReply = k.allowReply;
        n.minutesAgo = k.minutesAgo;
        guids[n.title] = addNotice(n);
    }
    const struct
    {
        int type;
        int seen;
        QStringList rows;
    } cases[] = {
        {0, 0, {"A", "B", "C", "D"}}, {0, 1, {"B", "C"}}, {0, 2, {"A", "D"}},
        {1, 0, {"A", "B"}},           {1, 1, {"B"}},      {1, 2, {"A"}},
        {2, 0, {"C", "D"}},           {2, 1, {"C"}},      {2, 2, {"D"}},
        {3, 0, {"A"}},                {3, 1, {}},         {3, 2, {"A"}},
        {4, 0, {"B", "C", "D"}},      {4, 1, {"B", "C"}}, {4, 2, {"D"}},
        {5, 0, {"A", "C"}},           {5, 1, {"C"}},      {5, 2, {"A"}},
        {6, 0, {"B", "D"}},           {6, 1, {"B"}},      {6, 2, {"D"}},
    };
    showPage(kReceived);
    auto *types = widget<QComboBox>("ComboBox1");
    auto *seen = widget<QComboBox>("DBComboBoxEh1");
    for (const auto &c : cases) {
        // B and C seen before every query.
        m_db->execute(QStringLiteral("delete from tab_notice_see"));
        addSeen(guids["B"], kSite, kEmployee);
        addSeen(guids["C"], kSite, kEmployee);
        types->setCurrentIndex(c.type);
        seen->setCurrentIndex(c.seen);
        query(kReceived);
        const std::string name = QString(types->currentText() + QLatin1Char('/') + seen->currentText()).toStdString();
        EXPECT_EQ(titles(kReceived), c.rows) << name;
        EXPECT_TRUE(m_boxes.asked.isEmpty()) << name;
    }
}

TEST_P(RecNoticeQueryTest, NoticeTypesOfTheSentQuery)
{
    const struct
    {
        const char *title;
        int mustSee, mustReply, allowReply;
    } kinds[] = {{"A", 1, 1, 1}, {"B", 1, 0, 0}, {"C", 0, 0, 1}, {"D", 0, 0, 0}};
    int minutes = 0;
    for (const auto &k : kinds) {
        TestNotice n;
        n.title = QString::fromLatin1(k.title);
        n.sendSite = kSite;
        n.mustSee = k.mustSee;
        n.mustReply = k.mustReply;
        n.allowReply = k.allowReply;
        n.minutesAgo = minutes += 10;
        addNotice(n);
    }
    // Sent by another site: never listed.
    TestNotice other;
    other.title = QStringLiteral("别处");
    other.recSites = QStringLiteral(";上海总部;");
    addNotice(other);
    const QList<QStringList> expected = {{"A", "B", "C", "D"}, {"A", "B"}, {"C", "D"}, {"A"},
                                         {"B", "C", "D"},      {"A", "C"}, {"B", "D"}};
    showPage(kSent);
    const qint64 seenBefore = seenRows();
    for (int type = 0; type < expected.size(); ++type) {
        widget<QComboBox>("ComboBox2")->setCurrentIndex(type);
        query(kSent);
        EXPECT_EQ(titles(kSent), expected.at(type)) << type;
    }
    EXPECT_EQ(seenRows(), seenBefore);
}

TEST_P(RecNoticeQueryTest, ListingRecordsOrdinaryNoticesSeenExceptWhenSeenIsChosen)
{
    TestNotice ordinary;
    ordinary.title = QStringLiteral("普通");
    const QString guid = addNotice(ordinary);
    showPage(kReceived);
    auto *seen = widget<QComboBox>("DBComboBoxEh1");

    seen->setCurrentIndex(1);   // 已查看
    query(kReceived);
    EXPECT_TRUE(titles(kReceived).isEmpty());
    EXPECT_EQ(seenRows(), 0);

    seen->setCurrentIndex(2);   // 未查看
    query(kReceived);
    EXPECT_EQ(titles(kReceived), QStringList{ordinary.title});
    EXPECT_EQ(seenCount(guid), 1);
    // The list shows the state as it was read, with the first row current.
    EXPECT_EQ(list(kReceived)->fieldByName(QStringLiteral("employee_see")).asInteger(), 0);
    EXPECT_EQ(list(kReceived)->recNo(), 0);
    EXPECT_FALSE(list(kReceived)->controlsDisabled());

    seen->setCurrentIndex(1);
    query(kReceived);
    EXPECT_EQ(titles(kReceived), QStringList{ordinary.title});
    EXPECT_EQ(seenCount(guid), 1);
}

// A list that shrinks under a maximised notice center settles: the grid stops laying itself out.
TEST_P(RecNoticeQueryTest, AListThatGrowsAndShrinksSettles)
{
    m_host->resize(1400, 1000);
    for (int i = 0; i < 7; ++i) {
        TestNotice n;
        n.title = QStringLiteral("通知%1").arg(i);
        n.minutesAgo = i < 2 ? 60 : 600;
        addNotice(n);
    }
    showPage(kReceived);
    const QDateTime now = QDateTime::currentDateTime();
    struct Step { const char *name; int hoursBack; int rows; };
    for (const Step step : {Step{"seven", 48, 7}, Step{"two", 3, 2}, Step{"seven again", 48, 7}, Step{"none", 0, 0}}) {
        setRange(kReceived, now.addSecs(-qint64(step.hoursBack) * 3600 - 60), now.addSecs(3600));
        query(kReceived);
        EXPECT_EQ(titles(kReceived).size(), step.rows) << step.name;
        const QString busy = WatchEventLoop();
        EXPECT_TRUE(busy.isEmpty()) << step.name << ": the window never settles: " << busy.toStdString();
    }
}

TEST_P(RecNoticeQueryTest, ProblemParcelExclusionLooksAtTheFirstThreeCharacters)
{
    const QStringList all{QStringLiteral("问题件:破损"), QStringLiteral("关于问题件的说明"), QStringLiteral("普通")};
    int minutes = 0;
    for (const QString &title : all) {
        TestNotice received;
        received.title = title;
        received.minutesAgo = minutes += 10;
        addNotice(received);
        sentNotice(title + QStringLiteral("。"), QStringLiteral(";上海总部;"), minutes);
    }
    for (const QueryPage &page : {kReceived, kSent}) {
        const QString tail = page.index == kSent.index ? QStringLiteral("。") : QString();
        showPage(page);
        query(page);
        EXPECT_EQ(titles(page).size(), 3) << page.view;
        widget<QCheckBox>(page.problemParcels)->click();
        ASSERT_FALSE(widget<QCheckBox>(page.problemParcels)->isChecked());
        query(page);
        EXPECT_EQ(titles(page), (QStringList{all.at(1) + tail, all.at(2) + tail})) << page.view;
    }
}

TEST_P(RecNoticeQueryTest, SiteAndTitleConditionsCompareWholeTexts)
{
    // "广州" is also the beginning of "广州分部".
    m_db->execute(QStringLiteral("insert into tab_site (site_code, site_name, superior_site, site_type) "
                                 "values ('510199', '广州', '510000', '分部')"));
    const struct
    {
        const char *title;
        const char *sendSite;
        const char *recSites;
    } notices[] = {
        {"通知", "广州", ";广州;"},
        {"通知二", "广州分部", ";广州分部;"},
        {"重要通知", "广州分部", ";广州分部;广州;"},
    };
    int minutes = 0;
    for (const auto &n : notices) {
        TestNotice received;
        received.title = QString::fromUtf8(n.title);
        received.sendSite = QString::fromUtf8(n.sendSite);
        received.minutesAgo = minutes += 10;
        addNotice(received);
        TestNotice sent = received;
        sent.title += QStringLiteral("(发)");
        sent.sendSite = kSite;
        sent.recSites = QString::fromUtf8(n.recSites);
        addNotice(sent);
    }
    const struct
    {
        const char *name;
        const QueryPage &page;
        const char *site;
        const char *title;
        QStringList rows;
    } cases[] = {
        {"sending site", kReceived, "广州", "", {"通知"}},
        {"longer sending site", kReceived, "广州分部", "", {"通知二", "重要通知"}},
        {"title", kReceived, "", "通知", {"通知"}},
        {"title with a blank", kReceived, "", "通知 ", {}},
        {"both", kReceived, "广州分部", "重要通知", {"重要通知"}},
        {"receiving site", kSent, "广州", "", {"通知(发)", "重要通知(发)"}},
        {"title sent", kSent, "", "通知", {}},
        {"whole title sent", kSent, "", "通知二(发)", {"通知二(发)"}},
    };
    for (const auto &c : cases) {
        showPage(c.page);
        widget<platform::LookupComboBox>(c.page.siteBox)->setText(QString::fromUtf8(c.site));
        auto *title = widget<QLineEdit>(c.page.title);
        title->clear();
        TypeText(title, QString::fromUtf8(c.title));
        query(c.page);
        EXPECT_EQ(titles(c.page), c.rows) << c.name;
    }
}

// The recipients of a sent notice read as names, not as the stored list.
TEST_P(RecNoticeQueryTest, RecipientsOfASentNoticeReadAsNames)
{
    const struct
    {
        QString stored;
        QString shown;
    } cases[] = {
        {QStringLiteral(";广州分部;深圳分部;"), QStringLiteral("广州分部、深圳分部")},
        {QStringLiteral(";上海总部;"), QStringLiteral("上海总部")},
        {QStringLiteral(";广州分部;;深圳分部;"), QStringLiteral("广州分部、深圳分部")},
    };
    int n = 0;
    for (const auto &c : cases) {
        sentNotice(QStringLiteral("发出的通知%1").arg(n), c.stored, 60 + n);
        ++n;
    }
    showPage(kSent);
    query(kSent);
    n = 0;
    for (const auto &c : cases) {
        const QString title = QStringLiteral("发出的通知%1").arg(n++);
        SCOPED_TRACE(title.toStdString());
        selectTitle(kSent, title);
        EXPECT_EQ(widget<QPlainTextEdit>("DBMemo5")->toPlainText(), c.shown);
    }
}

TEST_P(RecNoticeQueryTest, StatusDialogListsWhoHasSeenAndTheSitesThatHaveNot)
{
    const QString guid = sentNotice(QStringLiteral("盘点通知"), QStringLiteral(";上海总部;湖南分拨中心;广州分部;不存在站点;"));
    addSeen(guid, QStringLiteral("上海总部"), QStringLiteral("王芳"));
    addSeen(guid, QStringLiteral("上海总部"), QStringLiteral("张伟"));
    addSeen(guid, QStringLiteral("广州分部"), QStringLiteral("赵强"));
    // A record of another notice changes nothing.
    addSeen(QStringLiteral("{other}"), QStringLiteral("湖南分拨中心"), QStringLiteral("钱七"));
    showPage(kSent);

    // Nothing listed yet.
    widget<QPushButton>("Button8")->click();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.first().text, QStringLiteral("详细：没有任何已发送消息！"));
    EXPECT_EQ(m_boxes.asked.first().caption, kCaption);
    EXPECT_EQ(m_boxes.asked.first().icon, MessageIcon::Warning);

    query(kSent);
    ASSERT_EQ(titles(kSent), QStringList{QStringLiteral("盘点通知")});
    m_screen.setCursorShape(102, QCursor(Qt::WaitCursor));
    bool inspected = false;
    QTimer::singleShot(0, [&] {
        Tfrm_NoticeSee *dialog = frm_NoticeSee.data();
        if (!dialog)
            return;
        inspected = true;
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->objectName(), QStringLiteral("frm_NoticeSee"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("查看情况"));
        EXPECT_EQ(dialog->size(), QSize(592, 333));
        EXPECT_EQ(m_screen.cursor(), 102);
        EXPECT_EQ(dialog->PageControl1->tabText(0), QStringLiteral("已看站点人员"));
        EXPECT_EQ(dialog->PageControl1->tabText(1), QStringLiteral("未看站点"));
        auto rows = [](TDataView *view) {
            QStringList out;
            platform::DataGrid *g = view->DataViewGrid;
            for (int row = 0; row < g->model()->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < g->columnCount(); ++column)
                    cells << g->model()->index(row, column).data().toString();
                out << cells.join(QLatin1Char('|'));
            }
            return out;
        };
        auto columns = [](TDataView *view) {
            QStringList out;
            for (const platform::GridColumn &c : view->DataViewGrid->columns())
                out << QStringLiteral("%1 %2 %3").arg(c.fieldName, c.title).arg(c.width);
            return out;
        };
        EXPECT_EQ(columns(dialog->DataView1),
                  (QStringList{"SITE_NAME 站点名称 100", "EMPLOYEE_NAME 员工姓名 100", "SEE_DATE 查看日期 200"}));
        EXPECT_EQ(columns(dialog->DataView2), (QStringList{"SITE_CODE 站点编号 70", "SITE_NAME 站点名称 100"}));
        QStringList seen = rows(dialog->DataView1);
        ASSERT_EQ(seen.size(), 3);
        for (QString &row : seen)
            row = row.section(QLatin1Char('|'), 0, 1);   // the date is the database's
        // The site seen by two employees is listed once per employee.
        seen.sort();
        EXPECT_EQ(seen, (QStringList{"上海总部|张伟", "上海总部|王芳", "广州分部|赵强"}));
        EXPECT_EQ(rows(dialog->DataView2), QStringList{QStringLiteral("410000|湖南分拨中心")});
        // Escape on the grid closes the dialog.
        dialog->PageControl1->setCurrentIndex(1);
        QTest::keyClick(dialog->DataView2->DataViewGrid, Qt::Key_Escape);
        EXPECT_TRUE(frm_NoticeSee.isNull());
        EXPECT_FALSE(dialog->isVisible());
        if (frm_NoticeSee)
            frm_NoticeSee->done(0);
    });
    widget<QPushButton>("Button8")->click();
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(frm_NoticeSee.isNull());
    EXPECT_EQ(m_screen.cursor(), 0);
    EXPECT_FALSE(dm_BasicData->comm1->isActive());
    EXPECT_FALSE(dm_BasicData->comm2->isActive());
    EXPECT_EQ(m_boxes.asked.size(), 1);
}

TEST_P(RecNoticeQueryTest, DeletionRefusedCancelledAndDone)
{
    const QString problem = sentNotice(QStringLiteral("问题件:破损"), QStringLiteral(";上海总部;"), 10);
    const QString later = sentNotice(QStringLiteral("关于问题件"), QStringLiteral(";上海总部;"), 20);
    // One send in two chunks: two rows with the same title.
    TestNotice chunk;
    chunk.sendSite = kSite;
    chunk.title = QStringLiteral("分批通知");
    chunk.minutesAgo = 30;
    chunk.recSites = QStringLiteral(";上海总部;");
    const QString first = addNotice(chunk);
    m_db->execute(QStringLiteral("update tab_notice set TITLE = 'x' where GUID = :g"), {{QStringLiteral("g"), first}});
    chunk.recSites = QStringLiteral(";湖南分拨中心;");
    chunk.minutesAgo = 31;
    const QString second = addNotice(chunk);
    m_db->execute(QStringLiteral("update tab_notice set TITLE = :t where GUID = :g"),
                  {{QStringLiteral("t"), chunk.title}, {QStringLiteral("g"), first}});
    addSeen(later, QStringLiteral("上海总部"), QStringLiteral("王芳"));
    showPage(kSent);
    query(kSent);
    ASSERT_EQ(titles(kSent).size(), 4);
    const qint64 notices = count(QStringLiteral("select count(*) from tab_notice"));

    selectTitle(kSent, QStringLiteral("问题件:破损"));
    widget<QPushButton>("Button10")->click();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.last().text, QStringLiteral("详细：问题件消息不允许删除！"));
    EXPECT_EQ(m_boxes.asked.last().icon, MessageIcon::Warning);
    EXPECT_EQ(m_boxes.asked.last().caption, kCaption);

    selectTitle(kSent, QStringLiteral("关于问题件"));
    m_boxes.answers = {QMessageBox::Cancel};
    widget<QPushButton>("Button10")->click();
    ASSERT_EQ(m_boxes.asked.size(), 2);
    const platform::MessageRequest question = m_boxes.asked.last();
    EXPECT_EQ(question.text, QStringLiteral("详细：您确定删除标题为\"关于问题件\"的消息吗？"));
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(question.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice")), notices);
    EXPECT_EQ(titles(kSent).size(), 4);

    m_boxes.answers = {QMessageBox::Ok, QMessageBox::Ok};
    widget<QPushButton>("Button10")->click();
    ASSERT_EQ(m_boxes.asked.size(), 4);
    EXPECT_EQ(m_boxes.asked.last().text, QStringLiteral("详细：成功删除消息！"));
    EXPECT_EQ(m_boxes.asked.last().icon, MessageIcon::Information);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID = :g"), {{QStringLiteral("g"), later}}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice_see where GUID = :g"), {{QStringLiteral("g"), later}}), 1);
    EXPECT_FALSE(titles(kSent).contains(QStringLiteral("关于问题件")));
    EXPECT_EQ(list(kSent)->changeCount(), 0);
    EXPECT_FALSE(dm_BasicData->comm2->isActive());

    // One chunk goes, the other stays.
    const int row = titles(kSent).indexOf(chunk.title);
    ASSERT_GE(row, 0);
    clickRow(grid(kSent), row);
    const QString chosen = list(kSent)->fieldByName(QStringLiteral("GUID")).asString();
    m_boxes.answers = {QMessageBox::Ok, QMessageBox::Ok};
    widget<QPushButton>("Button10")->click();
    EXPECT_EQ(m_boxes.asked.last().text, QStringLiteral("详细：成功删除消息！"));
    EXPECT_EQ(titles(kSent).count(chunk.title), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID in (:a, :b)"),
                    {{QStringLiteral("a"), first}, {QStringLiteral("b"), second}}),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID = :g"), {{QStringLiteral("g"), chosen}}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID = :g"), {{QStringLiteral("g"), problem}}), 1);
}

// The database has the last word: a site the form takes for a centre but the database does not
// is refused with the database's message, as a warning, and the row stays.
TEST_P(RecNoticeQueryTest, DeletionTheDatabaseRefusesKeepsTheRow)
{
    if (GetParam() != Backend::Postgres)
        GTEST_SKIP() << "SQLite serves one site and has no rules of its own";
    const QString guid = sentNotice(QStringLiteral("盘点通知"));
    m_db->execute(QStringLiteral("update tab_site set site_type = '分部' where site_name = :s"), {{QStringLiteral("s"), kSite}});
    showPage(kSent);
    query(kSent);
    ASSERT_EQ(titles(kSent), QStringList{QStringLiteral("盘点通知")});
    m_boxes.answers = {QMessageBox::Ok, QMessageBox::Ok};
    widget<QPushButton>("Button10")->click();
    ASSERT_EQ(m_boxes.asked.size(), 2);
    EXPECT_EQ(m_boxes.asked.last().text, QStringLiteral("详细：只有中心站点可以删除已发送的消息！"));
    EXPECT_EQ(m_boxes.asked.last().icon, MessageIcon::Warning);
    EXPECT_EQ(m_boxes.asked.last().caption, kCaption);
    EXPECT_EQ(titles(kSent), QStringList{QStringLiteral("盘点通知")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID = :g"), {{QStringLiteral("g"), guid}}), 1);
    EXPECT_FALSE(dm_BasicData->comm2->isActive());
}

TEST_P(RecNoticeQueryTest, FailuresReachTheErrorDisplayAndLoseNothing)
{
    const QString guid = sentNotice(QStringLiteral("发出的通知"));
    TestNotice received;
    received.title = QStringLiteral("收到的通知");
    addNotice(received);
    m_screen.setCursorShape(102, QCursor(Qt::WaitCursor));

    // A failing delete keeps the row.
    showPage(kSent);
    query(kSent);
    ASSERT_EQ(titles(kSent).size(), 1);
    renameTable("tab_notice", "tab_notice_away");
    m_boxes.answers = {QMessageBox::Ok};
    widget<QPushButton>("Button10")->click();
    ASSERT_TRUE(m_boxes.waitFor(2));
    renameTable("tab_notice_away", "tab_notice");
    EXPECT_EQ(m_boxes.asked.at(1).icon, MessageIcon::Error) << m_boxes.asked.at(1).text.toStdString();
    EXPECT_NE(m_boxes.asked.at(1).text, QStringLiteral("详细：成功删除消息！"));
    EXPECT_EQ(titles(kSent), QStringList{QStringLiteral("发出的通知")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where GUID = :g"), {{QStringLiteral("g"), guid}}), 1);
    EXPECT_FALSE(dm_BasicData->comm2->isActive());

    // A failing status look-up shows no dialog and restores the cursor.
    renameTable("tab_notice_see", "tab_notice_see_away");
    widget<QPushButton>("Button8")->click();
    ASSERT_TRUE(m_boxes.waitFor(3));
    EXPECT_EQ(m_boxes.asked.at(2).icon, MessageIcon::Error);
    EXPECT_TRUE(frm_NoticeSee.isNull());
    EXPECT_EQ(m_screen.cursor(), 0);
    EXPECT_FALSE(dm_BasicData->comm1->isActive());
    EXPECT_FALSE(dm_BasicData->comm2->isActive());

    // A failing query leaves its list closed.
    showPage(kReceived);
    widget<QPushButton>("Button1")->click();
    ASSERT_TRUE(m_boxes.waitFor(4));
    EXPECT_EQ(m_boxes.asked.at(3).icon, MessageIcon::Error);
    EXPECT_FALSE(list(kReceived)->isActive());
    EXPECT_TRUE(titles(kReceived).isEmpty());
    renameTable("tab_notice_see_away", "tab_notice_see");
    query(kReceived);
    EXPECT_EQ(titles(kReceived), QStringList{received.title});
    EXPECT_EQ(m_boxes.asked.size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecNoticeQueryTest, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, RecNoticeQueryInputTest, ::testing::Values(Backend::Sqlite), BackendName);

} // namespace
