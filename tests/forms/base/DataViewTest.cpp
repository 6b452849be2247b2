#include "support/GridTestData.h"

#include "common/NoticeLibrary.h"
#include "forms/base/frame_DataView.h"
#include "forms/base/frame_Panel.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/GridPrinter.h"

#include <QHeaderView>
#include <QLabel>
#include "platform/settings/IniStorage.h"
#include "support/EventLoopWatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using platform::GridColumn;

namespace {

// The default width of 64 doubles as a marker: where the restore cases expect 64, the stored text
// must have left that column's width alone.
GridColumn Column(const QString &field, const QString &title = QStringLiteral("T"), bool visible = true, int width = 64)
{
    GridColumn column;
    column.fieldName = field;
    column.title = title;
    column.visible = visible;
    column.width = width;
    return column;
}

// Reads the field names from the grid's column list, so a moved column shows up as a changed
// sequence.
QStringList Order(const platform::DataGrid *grid)
{
    QStringList names;
    for (const GridColumn &column : grid->columns())
        names << column.fieldName;
    return names;
}

// The module's settings file in a temporary folder, and a form holding grid frames.
class DataViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // with an unusable folder.
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("Notice.ini"));
        storage.setIniFileName(file);
        ::IniStorageManager = &storage;
        // The name given to this form is the first part of kSection; the two must change together.
        form = std::make_unique<QWidget>();
        form->setObjectName(QStringLiteral("frm_Test"));
    }

    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        form.reset();
        ::IniStorageManager = nullptr;
    }

    // The form owns the returned frame through Qt's parent link. A test may still hold it in a
    // unique_ptr and delete it earlier, because a destroyed child takes itself off its parent's
    // list.
    TDataView *addView(const QString &name, const QList<GridColumn> &columns)
    {
        auto *view = new TDataView(form.get());
        view->setObjectName(name);
        view->DataViewGrid->setColumns(columns);
        return view;
    }

    // Truncating replaces the whole file, so no key from an earlier case survives. The file closes
    // at the end of this function, which puts the bytes on disk before a restore reads them.
    void writeFile(const QByteArray &bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Members are destroyed in reverse order: the folder is removed last, after the form and the
    // storage that could still use the file.
    QTemporaryDir dir;
    QString file;
    // SetUp hands out this member's address as the global storage; TearDown withdraws it before
    // the member dies.
    platform::IniStorageManager storage;
    std::unique_ptr<QWidget> form;
};

const QString kSection = QStringLiteral("frm_Test.DataView1.DataViewGrid.");

// Two of the five columns qualify: GUID is hidden, the third has no field name and the fourth no
// title. Widths go under the field name, and FieldIndex lists the names in order with a semicolon
// after each, the last one included.
TEST_F(DataViewTest, SavesVisibleNamedTitledColumnsUnderTheGridsPath)
{
    TDataView *view = addView(QStringLiteral("DataView1"),
                              {Column(QStringLiteral("发布时间"), QStringLiteral("发布时间"), true, 120),
                               Column(QStringLiteral("GUID"), QStringLiteral("GUID"), false, 50),
                               Column(QString(), QStringLiteral("no field")),
                               Column(QStringLiteral("untitled"), QString()),
                               Column(QStringLiteral("标题"), QStringLiteral("标题"), true, 300)});
    view->SaveLayout(file);
    // Compares the whole section, so a key written for one of the skipped columns fails the test
    // too.
    EXPECT_EQ(storage.readSection(kSection),
              (platform::IniValues{{QStringLiteral("发布时间"), QStringLiteral("120")},
                                   {QStringLiteral("标题"), QStringLiteral("300")},
                                   {QStringLiteral("FieldIndex"), QStringLiteral("发布时间;标题;")}}));
}

TEST_F(DataViewTest, RestoresWidthsAndOrder)
{
    struct Case
    {
        const char *name;
        QList<GridColumn> columns;
        // Lines placed below the section header of DataView1's grid.
        QByteArray stored;
        QStringList order;
        QList<int> widths;   // in the restored order
    };
    // In the first case B and A move to the front and C, which FieldIndex doesn't list, follows
    // with its 64. In the second, BETA finds the column Beta, but the width is read under the
    // spelling in FieldIndex: 90, not the 11 under Beta. The hidden H keeps 64 despite H=99.
    // Widths of 0, -5 and "wide" change nothing, and 99999999 is cut to 4096. Without FieldIndex
    // even valid widths are not applied.
    const Case cases[] = {
        {"stored order B;A; for A, B, C",
         {Column("A"), Column("B"), Column("C")},
         "FieldIndex=B;A;\nA=70\nB=80\n", {"B", "A", "C"}, {80, 70, 64}},
        {"names match in any case, the width key as stored",
         {Column("Alpha"), Column("Beta")},
         "FieldIndex=BETA;alpha;\nBETA=90\nBeta=11\nalpha=75\n", {"Beta", "Alpha"}, {90, 75}},
        {"hidden first column ends up behind",
         {Column("H", "T", false), Column("A"), Column("B")},
         "FieldIndex=B;A;H;\nH=99\n", {"B", "A", "H"}, {64, 64, 64}},
        {"unknown names, zero, negative and malformed widths are ignored",
         {Column("A"), Column("B"), Column("C")},
         "FieldIndex=X;C;A;B;\nX=10\nC=0\nA=-5\nB=wide\n", {"C", "A", "B"}, {64, 64, 64}},
        {"an oversized width is kept within bounds",
         {Column("A")},
         "FieldIndex=A;\nA=99999999\n", {"A"}, {4096}},
        {"no order text: nothing moves",
         {Column("A"), Column("B")},
         "A=10\nB=20\n", {"A", "B"}, {64, 64}},
    };
    for (const Case &c : cases) {
        // Another section stands first, so the restore has to find the grid's section by name and
        // not by position.
        writeFile("[Other]\nKeep=1\n[" + kSection.toUtf8() + "]\n" + c.stored);
        // The frame dies at the end of each round, which frees the name DataView1 on the shared
        // form for the next case.
        std::unique_ptr<TDataView> view(addView(QStringLiteral("DataView1"), c.columns));
        view->RestoreLayout(file);
        EXPECT_EQ(Order(view->DataViewGrid), c.order) << c.name;
        QList<int> widths;
        for (const GridColumn &column : view->DataViewGrid->columns())
            widths << column.width;
        EXPECT_EQ(widths, c.widths) << c.name;
    }
}

// A stored width of the filling column other than its own is the user's: it stands, unfilled.
TEST_F(DataViewTest, AStoredWidthOfTheFillingColumnEndsTheFilling)
{
    const struct
    {
        const char *name;
        QByteArray stored;
        bool fills;
    } cases[] = {
        {"its own width stored", "FieldIndex=A;B;\nA=64\nB=64\n", true},
        {"the user's width stored", "FieldIndex=A;B;\nA=64\nB=150\n", false},
        {"nothing stored for it", "FieldIndex=A;\nA=80\n", true},
    };
    for (const auto &c : cases) {
        writeFile("[" + kSection.toUtf8() + "]\n" + c.stored);
        std::unique_ptr<TDataView> view(addView(QStringLiteral("DataView1"), {Column("A"), Column("B")}));
        view->DataViewGrid->setFillField(QStringLiteral("B"));
        view->RestoreLayout(file);
        EXPECT_EQ(view->DataViewGrid->fillField().isEmpty(), !c.fills) << c.name;
    }
}

TEST_F(DataViewTest, FootersGoOnTheFirstVisibleNamedColumn)
{
    // footerColumn is the index expected to carry the footers, or -1 for none. In the second case
    // index 0 is hidden and index 1 has no field name, so B at index 2 gets them, although C would
    // qualify as well.
    struct Case { const char *name; QList<GridColumn> columns; int footerColumn; };
    const Case cases[] = {
        {"first column", {Column("A"), Column("B")}, 0},
        {"first column hidden", {Column("H", "T", false), Column(QString()), Column("B"), Column("C")}, 2},
        {"no named columns", {Column(QString()), Column(QString())}, -1},
        {"no columns", {}, -1},
    };
    for (const Case &c : cases) {
        QFile::remove(file);   // left by the previous case's frame
        std::unique_ptr<TDataView> view(addView(QStringLiteral("DataView1"), c.columns));
        // The form isn't shown in this test, so the step that places the footers is called by
        // hand.
        view->WindowCreated();
        for (int i = 0; i < view->DataViewGrid->columnCount(); ++i) {
            const auto footers = view->DataViewGrid->column(i).footers;
            if (i != c.footerColumn) {
                EXPECT_TRUE(footers.isEmpty()) << c.name << " column " << i;
                continue;
            }
            // Must be fatal: the checks below index both footers.
            ASSERT_EQ(footers.size(), 2) << c.name;
            EXPECT_EQ(footers[0].valueType, platform::FooterValueType::StaticText);
            EXPECT_EQ(footers[0].text, QStringLiteral("记录数"));
            EXPECT_EQ(footers[0].alignment, Qt::AlignCenter);
            EXPECT_EQ(footers[1].valueType, platform::FooterValueType::RecordCount);
        }
    }
}

// A grid with nothing to list still writes its section, holding FieldIndex with an empty text and
// no widths.
TEST_F(DataViewTest, GridWithoutNamedColumnsStoresAnEmptyOrderText)
{
    std::unique_ptr<TDataView> view(addView(QStringLiteral("DataView1"), {Column(QString())}));
    // Showing the form brings windowCreated() to true without a direct call to WindowCreated().
    form->show();
    ASSERT_TRUE(view->windowCreated());
    // Deletes the frame while the form is still alive; the save happens here, and the form's name
    // is still there to build the section from.
    view.reset();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(storage.readSection(kSection), (platform::IniValues{{QStringLiteral("FieldIndex"), QString()}}));
}

TEST_F(DataViewTest, LayoutSurvivesBetweenRunsAndTwoGridsShareTheFile)
{
    // Both rounds start from the same design columns, so any difference seen in the second round
    // must have come from the file.
    const QList<GridColumn> columns = {Column("A"), Column("B"), Column("C")};
    {
        TDataView *one = addView(QStringLiteral("DataView1"), columns);
        TDataView *two = addView(QStringLiteral("DataView2"), columns);
        form->show();
        ASSERT_TRUE(one->windowCreated() && two->windowCreated());
        // Moves C from index 2 to the front, giving C, A, B. The resize on the next line acts on
        // the new order, so the 111 belongs to C.
        one->DataViewGrid->moveColumn(2, 0);
        one->DataViewGrid->horizontalHeader()->resizeSection(0, 111);
        // The second grid keeps its order and widens just B, so a mix-up of the two sections would
        // show in either grid.
        two->DataViewGrid->horizontalHeader()->resizeSection(1, 222);
        form.reset();   // closing the form saves both grids
    }
    // A new form with the same name plays the next run; showing it is enough to bring the layouts
    // back, as RestoreLayout isn't called here.
    form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("frm_Test"));
    TDataView *one = addView(QStringLiteral("DataView1"), columns);
    TDataView *two = addView(QStringLiteral("DataView2"), columns);
    form->show();
    EXPECT_EQ(Order(one->DataViewGrid), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(one->DataViewGrid->column(0).width, 111);
    EXPECT_EQ(Order(two->DataViewGrid), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(two->DataViewGrid->column(1).width, 222);
}

TEST_F(DataViewTest, WithoutASettingsFileTheDesignLayoutStands)
{
    // The width of 30 differs from the helper's 64, so a fallback to some other width would be
    // noticed.
    TDataView *view = addView(QStringLiteral("DataView1"), {Column("A", "T", true, 30), Column("B")});
    view->RestoreLayout(file);
    EXPECT_EQ(view->DataViewGrid->column(0).width, 30);
    EXPECT_FALSE(QFile::exists(file));
    ::IniStorageManager = nullptr;   // before library start: nothing is read or written
    // With the global pointer null, neither showing nor destroying the form may touch the disk,
    // hence the second check that no file exists.
    form->show();
    form.reset();
    EXPECT_FALSE(QFile::exists(file));
}

// Title buttons are switched on while cells are drawn. NAME and CITY get one, MISSING does not,
// and the hidden QTY has no cells to draw.
TEST_F(DataViewTest, DrawnCellsMakeTitleButtonsThatSort)
{
    GridTestData data;
    platform::ClientDataSet dataSet;
    TDataView *view = addView(QStringLiteral("DataView1"),
                              {Column("NAME"), Column("MISSING"), Column("QTY", "T", false), Column("CITY")});
    view->DS->setDataSet(&dataSet);
    data.open(dataSet);
    form->resize(400, 200);
    view->resize(400, 200);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // grab() renders the viewport at once, so the cells have been drawn before the flags are read.
    view->DataViewGrid->viewport()->grab();
    const QList<bool> buttons = {true, false, false, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->DataViewGrid->column(i).titleButton, buttons[i]) << i;

    view->DataViewGrid->setMultiSelect(true);
    // Needs multi-selection, set just above; it gives the title click something to clear.
    view->DataViewGrid->selectRows({1, 2});
    view->DataViewGrid->clickTitle(0);
    EXPECT_EQ(dataSet.sortFields().size(), 1);
    EXPECT_TRUE(view->DataViewGrid->selectedRows().isEmpty()) << "a title click clears the selection";
}

TEST_F(DataViewTest, StateChangeLocksTheGridWhileTheDatasetIsEdited)
{
    GridTestData data;
    platform::ClientDataSet dataSet;
    TDataView *view = addView(QStringLiteral("DataView1"), {Column("NAME")});
    view->DS->setDataSet(&dataSet);
    data.open(dataSet);
    // Pointers to member functions let three ways of leaving the browsing state run through the
    // same checks.
    for (const auto enter : {&platform::ClientDataSet::edit, &platform::ClientDataSet::insert,
                             &platform::ClientDataSet::setKey}) {
        (dataSet.*enter)();
        // The lock arrives with a later turn of the event loop, so events are processed before the
        // check. The unlock after cancel() is expected at once.
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->DataViewGrid->isEnabled());
        dataSet.cancel();
        EXPECT_TRUE(view->DataViewGrid->isEnabled());
    }

    // With controls disabled the change is told when they are enabled again, and the frame
    // leaves the suspension to whoever made it.
    dataSet.disableControls();
    // Suspending twice shows that the calls nest: after one enableControls() the controls are
    // still disabled, and the second releases them.
    dataSet.disableControls();
    dataSet.edit();
    EXPECT_TRUE(view->DataViewGrid->isEnabled());
    dataSet.enableControls();
    EXPECT_TRUE(dataSet.controlsDisabled());
    dataSet.enableControls();
    EXPECT_FALSE(dataSet.controlsDisabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->DataViewGrid->isEnabled());
    dataSet.post();
    EXPECT_TRUE(view->DataViewGrid->isEnabled());

    // Edited and posted inside one handler: the grid is never disabled on the way.
    int changes = 0;
    // Counts the EnabledChange events that reach the watched object.
    struct Spy : QObject
    {
        int *count;
        explicit Spy(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            *count += event->type() == QEvent::EnabledChange;
            // Returning false lets the event go on to the grid, so watching doesn't alter its
            // behaviour.
            return false;
        }
    } spy(&changes);
    view->DataViewGrid->installEventFilter(&spy);
    // No event is processed between edit() and post(), so by the time the delayed lock could act
    // the edit is over.
    dataSet.edit();
    dataSet.post();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->DataViewGrid->isEnabled());
    // A grid disabled and enabled again would also pass the isEnabled() check; the count of zero
    // rules that out.
    EXPECT_EQ(changes, 0);
    // The spy is a local, while the grid lives on until TearDown.
    view->DataViewGrid->removeEventFilter(&spy);
}

TEST_F(DataViewTest, FrameDefaults)
{
    TDataView *view = addView(QStringLiteral("DataView1"), {});
    EXPECT_EQ(view->Panel1->text(), QStringLiteral("在这里描述您下面的表的意义"));
    EXPECT_TRUE(view->Panel1->isHidden());
    EXPECT_EQ(view->DataViewGrid->footerRowCount(), 2);
    EXPECT_EQ(view->DataViewGrid->footerColor(), QColor(221, 221, 255));
    EXPECT_EQ(view->DataViewGrid->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(view->DataViewGrid->tabKeyNavigation());
    EXPECT_EQ(view->DataViewPrint->margins(), QMarginsF(2, 2, 2, 2));
    EXPECT_TRUE(view->DataViewPrint->pageHeader().font.bold());
    EXPECT_EQ(view->DataViewPrint->pageFooter().font.pixelSize(), 14);
    EXPECT_EQ(view->DataViewGrid->dataSource(), view->DS);
}

// Folding acts on the panel's parent: the first click takes host from 180 to 10 and keeps 180 in
// the button's Tag property, and the second click puts that height back. Glyph 1 stands for open,
// 0 for folded.
TEST(WorkPanel, FoldsAndOpensItsPanel)
{
    QWidget host;
    host.resize(300, 180);
    TWorkPanel panel(&host);
    EXPECT_EQ(panel.glyphIndex(), 1);
    EXPECT_EQ(panel.ShowSpeed->toolTip(), QStringLiteral("最小化面板"));
    QTest::mouseClick(panel.ShowSpeed, Qt::LeftButton);
    EXPECT_EQ(host.height(), 10);
    EXPECT_EQ(panel.glyphIndex(), 0);
    EXPECT_EQ(panel.ShowSpeed->property("Tag").toInt(), 180);
    EXPECT_EQ(panel.ShowSpeed->toolTip(), QStringLiteral("最大化面板"));
    QTest::mouseClick(panel.ShowSpeed, Qt::LeftButton);
    EXPECT_EQ(host.height(), 180);
    EXPECT_EQ(panel.glyphIndex(), 1);
    EXPECT_EQ(panel.ShowSpeed->toolTip(), QStringLiteral("最小化面板"));
    EXPECT_EQ(host.maximumHeight(), QWIDGETSIZE_MAX) << "the panel can be resized again";
}

} // namespace
