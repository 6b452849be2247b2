#include "support/GridTestData.h"

#include "platform/grid/DataGrid.h"
#include "platform/grid/DataGridModel.h"
#include "platform/grid/GridPrinter.h"
#include "support/MessageRecorder.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform;

namespace {

GridColumn Column(const QString &field, const QString &title, bool titleButton = true)
{
    GridColumn column;
    column.fieldName = field;
    column.title = title;
    column.titleButton = titleButton;
    return column;
}

class DataGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source.setDataSet(&dataSet);
        grid.setDataSource(&source);
        grid.setColumns({Column(QStringLiteral("ID"), QStringLiteral("编号")),
                         Column(QStringLiteral("NAME"), QStringLiteral("名称")),
                         Column(QStringLiteral("QTY"), QStringLiteral("数量")),
                         Column(QStringLiteral("CITY"), QStringLiteral("城市"), false)});
        grid.resize(500, 300);
        data.open(dataSet);
    }

    // Name of the record under the grid's current row.
    QString currentName() const
    {
        return grid.model()->index(grid.currentIndex().row(), 1).data().toString();
    }

    GridTestData data;
    ClientDataSet dataSet;
    DataSource source;
    DataGrid grid;
};

TEST_F(DataGridTest, ModelStaysConsistentThroughEveryDatasetChange)
{
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(grid.model()->rowCount(), 5);
    dataSet.append();
    dataSet.fieldByName(QStringLiteral("NAME")).setValue(QStringLiteral("echo"));
    dataSet.post();
    EXPECT_EQ(grid.model()->rowCount(), 6);
    dataSet.setRecNo(0);
    dataSet.insert();
    dataSet.cancel();
    EXPECT_EQ(grid.model()->rowCount(), 6);
    dataSet.setRecNo(1);
    dataSet.deleteRecord();
    EXPECT_EQ(grid.model()->rowCount(), 5);
    dataSet.sortBy({{QStringLiteral("NAME"), true}});
    grid.moveColumn(0, 3);
    dataSet.disableControls();
    dataSet.last();
    dataSet.enableControls();
    dataSet.close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
    data.open(dataSet);
    EXPECT_EQ(grid.model()->rowCount(), 5);
}

TEST_F(DataGridTest, CursorFollowsBothWaysWithOneNotificationPerMove)
{
    QSignalSpy changes(&dataSet, &ClientDataSet::dataChanged);
    grid.setCurrentIndex(grid.model()->index(2, 1));
    EXPECT_EQ(dataSet.recNo(), 2);
    EXPECT_EQ(changes.count(), 1);

    changes.clear();
    dataSet.setRecNo(4);
    EXPECT_EQ(grid.currentIndex().row(), 4);
    EXPECT_EQ(grid.currentIndex().column(), 1) << "the current column stays";
    EXPECT_EQ(changes.count(), 1);

    changes.clear();
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(dataSet.recNo(), 3);
    EXPECT_EQ(changes.count(), 1);

    dataSet.first();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.selectedRows(), QList<int>{0});
}

TEST_F(DataGridTest, TitleClicksSortTheDatasetAndKeepTheCurrentRecord)
{
    dataSet.setRecNo(2);   // Charlie
    grid.clickTitle(1);
    ASSERT_EQ(dataSet.sortFields().size(), 1);
    EXPECT_EQ(dataSet.sortFields()[0].name, QStringLiteral("NAME"));
    EXPECT_FALSE(dataSet.sortFields()[0].descending);
    EXPECT_EQ(currentName(), QStringLiteral("Charlie"));
    EXPECT_EQ(dataSet.fieldByName(QStringLiteral("NAME")).asString(), QStringLiteral("Charlie"));

    struct Step { const char *name; int column; Qt::KeyboardModifiers modifiers; QList<QPair<QString, bool>> sort; };
    const Step steps[] = {
        {"same title again: descending", 1, Qt::NoModifier, {{QStringLiteral("NAME"), true}}},
        {"Ctrl adds a column", 2, Qt::ControlModifier, {{QStringLiteral("NAME"), true}, {QStringLiteral("QTY"), false}}},
        {"Ctrl on a sorted column turns it", 2, Qt::ControlModifier, {{QStringLiteral("NAME"), true}, {QStringLiteral("QTY"), true}}},
        {"plain click sorts by that column alone", 2, Qt::NoModifier, {{QStringLiteral("QTY"), false}}},
        {"no title button: nothing", 3, Qt::NoModifier, {{QStringLiteral("QTY"), false}}},
    };
    for (const Step &step : steps) {
        grid.clickTitle(step.column, step.modifiers);
        QList<QPair<QString, bool>> sort;
        for (const SortField &field : dataSet.sortFields())
            sort.append({field.name, field.descending});
        EXPECT_EQ(sort, step.sort) << step.name;
        EXPECT_EQ(currentName(), QStringLiteral("Charlie")) << step.name;
    }
    bool descending = true;
    EXPECT_EQ(grid.sortMarker(2, &descending), 1);
    EXPECT_FALSE(descending);
    EXPECT_EQ(grid.sortMarker(1), 0);

    // Two sort columns: rows in QTY order; the second column turns the two rows of quantity 2.
    auto column = [this](int c) {
        QStringList texts;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            texts << grid.model()->index(row, c).data().toString();
        return texts;
    };
    grid.clickTitle(1, Qt::ControlModifier);
    const QStringList up = column(1);
    EXPECT_EQ(column(2), (QStringList{"1", "2", "2", "3", "5"}));
    grid.clickTitle(1, Qt::ControlModifier);
    EXPECT_EQ(column(2), (QStringList{"1", "2", "2", "3", "5"}));
    const QStringList down = column(1);
    EXPECT_EQ(down[1], up[2]);
    EXPECT_EQ(down[2], up[1]);
    EXPECT_EQ(grid.sortMarker(1), 2);
}

// Which columns sort, as the grid knows it before anything is drawn.
QList<bool> Sortable(const DataGrid &grid)
{
    QList<bool> out;
    for (int c = 0; c < grid.columnCount(); ++c)
        out << grid.isColumnSortable(c);
    return out;
}

TEST_F(DataGridTest, SortabilityIsKnownBeforeAnyPaintAndFollowsTheOpenFields)
{
    QSignalSpy drawn(&grid, &DataGrid::drawColumnCell);
    ASSERT_FALSE(grid.isVisible());
    struct Step { const char *name; const char *sql; QList<bool> sortable; };
    const Step steps[] = {
        {"all four fields", "SELECT ID, NAME, QTY, CITY, FLAG FROM t", {true, true, true, false}},
        {"reopened without NAME and QTY", "SELECT ID, CITY FROM t", {true, false, false, false}},
        {"fields in another case", "SELECT id AS id, qty AS qty FROM t", {true, false, true, false}},
        {"reopened with every field again", "SELECT * FROM t", {true, true, true, false}},
    };
    for (const Step &step : steps) {
        dataSet.close();
        EXPECT_EQ(Sortable(grid), (QList<bool>{false, false, false, false})) << step.name << ": closed";
        dataSet.setCommandText(QString::fromUtf8(step.sql));
        dataSet.open();
        EXPECT_EQ(Sortable(grid), step.sortable) << step.name;
    }
    grid.setSortMarking(false);
    EXPECT_EQ(Sortable(grid), (QList<bool>{false, false, false, false})) << "sort marking off";
    grid.setSortMarking(true);

    // A declared change is decided at once too.
    GridColumn city = grid.column(3);
    city.titleButton = true;
    grid.setColumn(3, city);
    EXPECT_TRUE(grid.isColumnSortable(3));
    GridColumn id = grid.column(0);
    id.fieldName = QStringLiteral("NO_SUCH_FIELD");
    grid.setColumn(0, id);
    EXPECT_FALSE(grid.isColumnSortable(0));
    EXPECT_EQ(drawn.count(), 0) << "nothing was painted";
}

TEST(DataGridTitleButtons, VisibleColumnsOverOpenFieldsBecomeTitleButtonsWithoutPaint)
{
    GridTestData data;
    ClientDataSet dataSet;
    DataSource source;
    source.setDataSet(&dataSet);
    DataGrid grid;
    grid.setAutoTitleButtons(true);
    grid.setDataSource(&source);
    GridColumn hidden = Column(QStringLiteral("QTY"), QStringLiteral("数量"), false);
    hidden.visible = false;
    grid.setColumns({Column(QStringLiteral("NAME"), QStringLiteral("名称"), false),
                     Column(QStringLiteral("MISSING"), QStringLiteral("无"), false), hidden,
                     Column(QStringLiteral("CITY"), QStringLiteral("城市"), false)});
    QSignalSpy drawn(&grid, &DataGrid::drawColumnCell);
    EXPECT_EQ(Sortable(grid), (QList<bool>{false, false, false, false})) << "no open dataset";
    EXPECT_FALSE(grid.column(0).titleButton);

    data.open(dataSet);
    EXPECT_EQ(Sortable(grid), (QList<bool>{true, false, false, true}));
    const QList<bool> buttons = {true, false, false, true};
    for (int c = 0; c < grid.columnCount(); ++c)
        EXPECT_EQ(grid.column(c).titleButton, buttons[c]) << c;

    // Reopened without CITY: no longer sortable, though it stays a title button.
    dataSet.close();
    dataSet.setCommandText(QStringLiteral("SELECT ID, NAME FROM t"));
    dataSet.open();
    EXPECT_EQ(Sortable(grid), (QList<bool>{true, false, false, false}));
    EXPECT_TRUE(grid.column(3).titleButton);

    // A column shown later becomes a title button when it is declared visible.
    GridColumn name = grid.column(0);
    name.fieldName = QStringLiteral("ID");
    grid.setColumn(0, name);
    hidden = grid.column(2);
    hidden.fieldName = QStringLiteral("NAME");
    hidden.visible = true;
    grid.setColumn(2, hidden);
    EXPECT_EQ(Sortable(grid), (QList<bool>{true, false, true, false}));

    grid.clickTitle(2);
    ASSERT_EQ(dataSet.sortFields().size(), 1);
    EXPECT_EQ(dataSet.sortFields().front().name, QStringLiteral("NAME"));
    grid.clickTitle(1);
    EXPECT_EQ(dataSet.sortFields().front().name, QStringLiteral("NAME")) << "a column without a field sorts nothing";
    EXPECT_EQ(drawn.count(), 0) << "nothing was painted";
}

TEST_F(DataGridTest, TitleClickSignalOnlyForTitleButtons)
{
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy clicks(&grid, &DataGrid::titleBtnClick);
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(grid.horizontalHeader()->sectionViewportPosition(1) + 10, 5));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 1);
    EXPECT_EQ(dataSet.sortFields().size(), 1);
    grid.clickTitle(3);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DataGridTest, FootersShowStaticTextAndTheRecordCount)
{
    GridColumn column = grid.column(1);
    column.footers = {{FooterValueType::StaticText, QStringLiteral("记录数"), Qt::AlignCenter},
                      {FooterValueType::RecordCount, QString(), Qt::AlignCenter}};
    grid.setColumn(1, column);
    grid.setFooterRowCount(2);
    EXPECT_EQ(grid.footerText(1, 0), QStringLiteral("记录数"));
    EXPECT_EQ(grid.footerText(1, 1), QStringLiteral("5"));
    EXPECT_EQ(grid.footerText(0, 0), QString());
    dataSet.append();
    dataSet.post();
    EXPECT_EQ(grid.footerText(1, 1), QStringLiteral("6"));
    dataSet.close();
    EXPECT_EQ(grid.footerText(1, 1), QStringLiteral("0"));
}

TEST_F(DataGridTest, AWideFooterTextRunsOnOverEmptyFooterCellsOnly)
{
    GridColumn first = grid.column(0);
    first.footers = {{FooterValueType::StaticText, QStringLiteral("记录数"), Qt::AlignCenter}};
    grid.setColumn(0, first);
    GridColumn third = grid.column(2);
    third.footers = {{FooterValueType::StaticText, QStringLiteral("x"), Qt::AlignCenter}};
    grid.setColumn(2, third);
    grid.setFooterRowCount(1);
    const int needed = grid.fontMetrics().horizontalAdvance(QStringLiteral("记录数")) + 4;

    grid.setColumnWidth(0, needed + 10);               // fits: its own cell only
    EXPECT_EQ(grid.footerTextWidth(0, 0), needed + 10);

    grid.setColumnWidth(0, 10);                        // runs on over the empty second cell
    grid.setColumnWidth(1, needed);
    EXPECT_EQ(grid.footerTextWidth(0, 0), 10 + needed);

    grid.setColumnWidth(1, 20);                        // and stops before the third, which has text
    EXPECT_EQ(grid.footerTextWidth(0, 0), 30);

    grid.moveColumn(2, 1);                             // the column that follows now has text
    EXPECT_EQ(grid.footerTextWidth(0, 0), 10);
}

TEST_F(DataGridTest, FooterRowsDoNotCoverTheLastRow)
{
    grid.setFooterRowCount(2);
    grid.resize(400, 130);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const int footer = 2 * (grid.fontMetrics().height() + 6);
    EXPECT_LE(grid.viewport()->geometry().bottom(), grid.height() - footer);
    grid.scrollToBottom();
    const QRect last = grid.visualRect(grid.model()->index(grid.model()->rowCount() - 1, 0));
    EXPECT_GT(last.height(), 0);
    EXPECT_LE(last.bottom(), grid.viewport()->height());
    grid.setFooterRowCount(0);
    EXPECT_GT(grid.viewport()->geometry().bottom(), grid.height() - footer);
    // Footers set while the grid is hidden, at an unchanged size, are in place when it shows again.
    grid.hide();
    grid.setFooterRowCount(2);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_LE(grid.viewport()->geometry().bottom(), grid.height() - footer);
}

TEST_F(DataGridTest, CheckBoxColumnsShowOneAndZero)
{
    GridColumn flag = Column(QStringLiteral("FLAG"), QStringLiteral("标志"));
    flag.checkBoxes = true;
    grid.setColumns({Column(QStringLiteral("NAME"), QStringLiteral("名称")), flag});
    const QList<QVariant> expected = {Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked};
    for (int row = 0; row < 5; ++row) {
        const QModelIndex index = grid.model()->index(row, 1);
        EXPECT_EQ(index.data(Qt::CheckStateRole), expected[row]) << row;
        EXPECT_FALSE(index.data(Qt::DisplayRole).isValid()) << row;
        EXPECT_FALSE(index.flags() & Qt::ItemIsUserCheckable);
    }
    EXPECT_FALSE(grid.model()->index(0, 0).data(Qt::CheckStateRole).isValid());

    // Each box on screen is the style's own drawing of its state.
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QImage shown = grid.viewport()->grab().toImage();
    const int w = grid.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &grid);
    const int h = grid.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &grid);
    for (int row = 1; row < 5; ++row) {   // row 0 is current, drawn selected
        const QRect cell = grid.visualRect(grid.model()->index(row, 1));
        const QRect at(cell.center().x() - w / 2, cell.center().y() - h / 2, w, h);
        QImage drawn(at.size() * shown.devicePixelRatio(), shown.format());
        drawn.setDevicePixelRatio(shown.devicePixelRatio());
        drawn.fill(shown.pixel(cell.left() + 1, cell.top() + 1));
        QPainter painter(&drawn);
        QStyleOptionViewItem box;
        box.initFrom(grid.viewport());
        box.rect = QRect(QPoint(0, 0), at.size());
        const auto check = expected[row].value<Qt::CheckState>();
        box.state = QStyle::State_Enabled
            | (check == Qt::Checked ? QStyle::State_On : check == Qt::Unchecked ? QStyle::State_Off : QStyle::State_NoChange);
        grid.style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, &painter, &grid);
        painter.end();
        const qreal ratio = shown.devicePixelRatio();
        EXPECT_EQ(shown.copy(QRect(at.topLeft() * ratio, at.size() * ratio)), drawn) << row;
    }
}

TEST_F(DataGridTest, LockedWhileTheDatasetIsEditedInsertedOrSearched)
{
    struct Case { const char *name; void (ClientDataSet::*enter)(); void (ClientDataSet::*leave)(); };
    const Case cases[] = {
        {"edit", &ClientDataSet::edit, &ClientDataSet::cancel},
        {"insert", &ClientDataSet::append, &ClientDataSet::cancel},
        {"key search", &ClientDataSet::setKey, &ClientDataSet::cancel},
        {"edit then post", &ClientDataSet::edit, &ClientDataSet::post},
    };
    for (const Case &c : cases) {
        (dataSet.*c.enter)();
        QCoreApplication::processEvents();
        EXPECT_FALSE(grid.isEnabled()) << c.name;
        (dataSet.*c.leave)();
        EXPECT_TRUE(grid.isEnabled()) << c.name;
    }
    // A row edited and posted inside one handler leaves the grid as it was: no lock, no repaint
    // of every cell.
    struct EnabledChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::EnabledChange;
            return false;
        }
    } changes;
    grid.installEventFilter(&changes);
    dataSet.edit();
    dataSet.post();
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.isEnabled());
    EXPECT_EQ(changes.count, 0);
    grid.removeEventFilter(&changes);
}

TEST_F(DataGridTest, MovingToAnotherRowRepaintsNeitherTheTitlesNorTheFrame)
{
    struct Paints : QObject
    {
        QMap<QObject *, int> count;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count[watched];
            return false;
        }
    } paints;
    grid.resize(500, grid.horizontalHeader()->sizeHint().height() + 3 * grid.verticalHeader()->defaultSectionSize());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    QWidget *titles = grid.horizontalHeader()->viewport();
    for (QObject *watched : std::initializer_list<QObject *>{&grid, titles, grid.viewport()})
        watched->installEventFilter(&paints);
    dataSet.next();
    dataSet.last();   // scrolls the rows
    QCoreApplication::processEvents();
    EXPECT_GT(paints.count.value(grid.viewport()), 0);
    EXPECT_EQ(paints.count.value(titles), 0) << "the titles show no selection";
    EXPECT_EQ(paints.count.value(&grid), 0) << "the moved scroll bar fills its own background";
    EXPECT_GT(grid.verticalScrollBar()->value(), 0);
}

TEST_F(DataGridTest, TypingSearchesTheCurrentColumn)
{
    grid.setCurrentIndex(grid.model()->index(0, 1));
    QTest::keyClicks(&grid, QStringLiteral("CA"));
    EXPECT_EQ(currentName(), QStringLiteral("carol"));
    EXPECT_EQ(dataSet.recNo(), 4);
    EXPECT_EQ(grid.incrementalSearchText(), QStringLiteral("CA"));
    QTest::keyClick(&grid, Qt::Key_Backspace);
    EXPECT_EQ(grid.incrementalSearchText(), QStringLiteral("C"));
    QTest::keyClicks(&grid, QStringLiteral("h"));
    EXPECT_EQ(currentName(), QStringLiteral("Charlie"));
    QTest::keyClicks(&grid, QStringLiteral("z"));
    EXPECT_EQ(currentName(), QStringLiteral("Charlie")) << "no match keeps the row";
    EXPECT_EQ(grid.incrementalSearchText(), QStringLiteral("Ch"));
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.incrementalSearchText(), QString()) << "moving ends the search";
}

TEST_F(DataGridTest, CellParamsHandlerColoursRows)
{
    grid.setCellParamsHandler([](GridCellParams &params) {
        if (params.row == 1)
            params.background = QColor(255, 0, 0);
    });
    grid.setRowLines(false);
    grid.setColumnLines(false);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    dataSet.setRecNo(3);
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(grid.model()->index(1, 0));
    EXPECT_EQ(image.pixelColor(cell.right() - 2, cell.center().y()), QColor(255, 0, 0));
    const QRect other = grid.visualRect(grid.model()->index(2, 0));
    EXPECT_NE(image.pixelColor(other.right() - 2, other.center().y()), QColor(255, 0, 0));
}

// A dataset whose rows went while its controls were disabled refuses a move to a row the grid
// still shows: the refusal is reported once and the grid stays on the dataset's row.
TEST_F(DataGridTest, ARefusedMoveIsReportedOnceAndTheGridStaysOnTheDatasetsRow)
{
    MessageRecorder boxes;
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    dataSet.setRecNo(1);
    dataSet.disableControls();
    dataSet.last();
    dataSet.deleteRecord();
    dataSet.deleteRecord();
    dataSet.setRecNo(1);
    ASSERT_EQ(grid.model()->rowCount(), 5);

    const QRect last = grid.visualRect(grid.model()->index(4, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
    ASSERT_TRUE(boxes.waitFor(1));
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Error);
    EXPECT_FALSE(boxes.asked[0].text.isEmpty());
    EXPECT_EQ(dataSet.recNo(), 1);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(grid.selectedRows(), QList<int>{1});

    // Still working: the grid shows the rows left, and a move the dataset accepts goes through.
    dataSet.enableControls();
    ASSERT_EQ(grid.model()->rowCount(), 3);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid.visualRect(grid.model()->index(2, 1)).center());
    EXPECT_EQ(dataSet.recNo(), 2);
    EXPECT_EQ(grid.selectedRows(), QList<int>{2});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes.asked.size(), 1);
}

// The cell-parameters handler runs while painting: an error there is reported once however
// often the grid paints, the cell keeps the default colours and the other cells theirs.
TEST_F(DataGridTest, AFailingCellParamsHandlerIsReportedOnceWhilePainting)
{
    MessageRecorder boxes;
    int calls = 0;
    grid.setCellParamsHandler([&calls](GridCellParams &params) {
        ++calls;
        if (params.row == 2)
            throw Exception(QStringLiteral("颜色规则出错"));
        params.background = QColor(255, 0, 0);
    });
    grid.setRowLines(false);
    grid.setColumnLines(false);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    for (int i = 0; i < 3; ++i)
        grid.viewport()->repaint();
    ASSERT_TRUE(boxes.waitFor(1));
    grid.viewport()->repaint();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("颜色规则出错"));
    EXPECT_GT(calls, 5);

    dataSet.setRecNo(4);
    const QImage image = grid.viewport()->grab().toImage();
    auto colourOf = [&](int row) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 0));
        return image.pixelColor(cell.right() - 2, cell.center().y());
    };
    EXPECT_EQ(colourOf(1), QColor(255, 0, 0));
    EXPECT_EQ(colourOf(2), grid.palette().color(QPalette::Base));

    // A new handler starts afresh: its error is reported again.
    grid.setCellParamsHandler([](GridCellParams &) { throw Exception(QStringLiteral("另一条规则出错")); });
    grid.viewport()->repaint();
    ASSERT_TRUE(boxes.waitFor(2));
    EXPECT_EQ(boxes.asked.size(), 2);
}

TEST_F(DataGridTest, ColumnsMoveAndResizeFromTheHeader)
{
    QSignalSpy moved(&grid, &DataGrid::columnMoved);
    grid.horizontalHeader()->moveSection(0, 2);
    QStringList fields;
    for (const GridColumn &column : grid.columns())
        fields << column.fieldName;
    EXPECT_EQ(fields, (QStringList{QStringLiteral("NAME"), QStringLiteral("QTY"), QStringLiteral("ID"),
                                   QStringLiteral("CITY")}));
    EXPECT_EQ(moved.count(), 1);
    for (int i = 0; i < grid.columnCount(); ++i)
        EXPECT_EQ(grid.horizontalHeader()->visualIndex(i), i);
    EXPECT_EQ(grid.model()->index(0, 2).data().toString(), QStringLiteral("1"));

    grid.horizontalHeader()->resizeSection(1, 150);
    EXPECT_EQ(grid.column(1).width, 150);

    GridColumn hidden = grid.column(0);
    hidden.visible = false;
    grid.setColumn(0, hidden);
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.column(0).width, hidden.width) << "hiding keeps the declared width";
}

TEST_F(DataGridTest, MultiSelectAndDoubleClick)
{
    grid.setMultiSelect(true);
    EXPECT_EQ(grid.selectedRows(), QList<int>{0}) << "the current row";
    grid.clearSelection();
    grid.selectRows({3, 1});
    EXPECT_EQ(grid.selectedRows(), (QList<int>{1, 3}));
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy doubleClicks(&grid, &DataGrid::dblClick);
    const QRect cell = grid.visualRect(grid.model()->index(2, 1));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(dataSet.recNo(), 2);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, grid.viewport()->height() - 3));
    EXPECT_EQ(doubleClicks.count(), 1) << "below the last row";
}

TEST(DataGridAuto, DeclaresOneColumnPerFieldWhenNoneAreDeclared)
{
    GridTestData data;
    ClientDataSet dataSet;
    DataSource source;
    source.setDataSet(&dataSet);
    DataGrid grid;
    grid.setDataSource(&source);
    EXPECT_EQ(grid.columnCount(), 0);
    data.open(dataSet);
    ASSERT_EQ(grid.columnCount(), 5);
    EXPECT_EQ(grid.column(3).fieldName, QStringLiteral("CITY"));
    EXPECT_EQ(grid.model()->index(0, 3).data().toString(), QStringLiteral("北京"));
}

TEST(DataGridSource, FollowsTheDatasetOfItsSource)
{
    GridTestData data;
    ClientDataSet first;
    ClientDataSet second;
    data.open(first);
    second.setRemoteServer(data.connection.get());
    second.setCommandText(QStringLiteral("SELECT NAME FROM t WHERE QTY = 2"));
    second.open();
    DataSource source;
    DataGrid grid;
    grid.setColumns({Column(QStringLiteral("NAME"), QStringLiteral("名称"))});
    grid.setDataSource(&source);
    source.setDataSet(&first);
    EXPECT_EQ(grid.model()->rowCount(), 5);
    source.setDataSet(&second);
    EXPECT_EQ(grid.model()->rowCount(), 2);
    first.setRecNo(3);
    EXPECT_EQ(grid.currentIndex().row(), 0) << "the old dataset no longer moves the grid";
}

// The text of a PDF file as poppler's pdftotext reads it, pages separated by form feeds. A glyph
// the font shares between an ideograph and its radical may come back as the radical: NFKC
// maps those back.
QString PdfText(const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

TEST_F(DataGridTest, PrintsAllRowsToPdf)
{
    QTemporaryDir dir;
    GridPrinter printer;
    printer.setGrid(&grid);
    printer.pageHeader().centerText = QStringLiteral("清单");
    printer.pageFooter().rightText = QStringLiteral("{page}/{pages}");
    GridColumn name = grid.column(1);
    name.width = 200;   // wide enough that no name is elided
    grid.setColumn(1, name);
    grid.setColumnHidden(2, true);
    const QString file = dir.filePath(QStringLiteral("grid.pdf"));
    ASSERT_TRUE(printer.printToPdf(file));
    const QString text = PdfText(file);
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 1) << text.toStdString();
    for (const char *expected : {"清单", "1/1", "编号", "名称", "城市", "delta", "alpha", "Charlie", "bravo",
                                 "carol", "北京", "上海", "广州"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("数量"))) << "hidden columns are not printed";
    // Rows in the dataset's order, each on its own line.
    EXPECT_LT(text.indexOf(QStringLiteral("delta")), text.indexOf(QStringLiteral("alpha")));
    EXPECT_LT(text.indexOf(QStringLiteral("alpha")), text.indexOf(QStringLiteral("carol")));

    EXPECT_FALSE(printer.printToPdf(dir.filePath(QStringLiteral("missing/grid.pdf"))));
    GridPrinter unbound;
    EXPECT_FALSE(unbound.printToPdf(dir.filePath(QStringLiteral("none.pdf"))));
}

TEST_F(DataGridTest, PrintsRowsOverAsManyPagesAsItSays)
{
    GridColumn name = grid.column(1);
    name.width = 200;   // wide enough that no name is elided
    grid.setColumn(1, name);
    // Names of letters only: the text Qt's PDF writer records for some digit runs in the CJK
    // font does not read back, though the page shows them.
    auto nameOf = [](int i) { return QString(QStringLiteral("row") + QChar(u'a' + i / 26) + QChar(u'a' + i % 26)); };
    for (int i = 0; i < 150; ++i) {
        dataSet.append();
        dataSet.fieldByName(QStringLiteral("NAME")).setValue(nameOf(i));
        dataSet.post();
    }
    QTemporaryDir dir;
    GridPrinter printer;
    printer.setGrid(&grid);
    printer.pageFooter().rightText = QStringLiteral("{page}/{pages}");
    const QString file = dir.filePath(QStringLiteral("long.pdf"));
    QPdfWriter writer(file);
    writer.setResolution(300);
    const int pages = printer.print(&writer);
    ASSERT_GT(pages, 1);
    const QString text = PdfText(file);
    const QStringList printed = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), pages) << text.toStdString();
    for (int page = 1; page <= pages; ++page)
        EXPECT_TRUE(printed[page - 1].contains(QStringLiteral("%1/%2").arg(page).arg(pages))) << page;
    // Every row once, the first on the first page and the last on the last.
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(text.count(nameOf(i)), 1) << i;
    EXPECT_TRUE(printed.first().contains(QStringLiteral("delta")));
    EXPECT_TRUE(printed.last().contains(nameOf(149)));
}

} // namespace

// The filling column takes what the viewport leaves beside the others, never less than its own
// width, and keeps its own width as the column's; the user's resize of it ends the filling.
TEST_F(DataGridTest, TheFillColumnTakesTheWidthLeftOverUntilTheUserResizesIt)
{
    grid.show();
    QHeaderView *header = grid.horizontalHeader();
    const int name = 1;
    const int own = grid.column(name).width;
    grid.setFillField(QStringLiteral("name"));
    const struct
    {
        int width;
        bool fills;   // false: the viewport is narrower than the columns
    } cases[] = {{900, true}, {1500, true}, {120, false}, {700, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        grid.resize(c.width, 300);
        const int others = header->length() - header->sectionSize(name);
        const int expected = c.fills ? grid.viewport()->width() - others : own;
        EXPECT_EQ(header->sectionSize(name), qMax(own, expected));
        if (c.fills) {
            EXPECT_EQ(header->length(), grid.viewport()->width());
        }
        EXPECT_EQ(grid.column(name).width, own) << "the column keeps its own width";
    }
    // Another column resized by hand: the filling column gives way.
    header->resizeSection(0, header->sectionSize(0) + 40);
    EXPECT_EQ(header->length(), grid.viewport()->width());

    header->resizeSection(name, 90);
    EXPECT_TRUE(grid.fillField().isEmpty());
    EXPECT_EQ(grid.column(name).width, 90);
    grid.resize(1200, 300);
    EXPECT_EQ(header->sectionSize(name), 90);
}
