// The data grid over notice-shaped rows, against QTableView + QStandardItemModel +
// QSortFilterProxyModel holding the same data, in the same run. Times are medians of fresh
// runs and include the repaint that follows each operation; memory is the heap in use by the
// view and its data container.

#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/grid/DataGrid.h"
#include "bench/support/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kScrollSteps = 400;
constexpr int kRuns = 3;

// Generates the rows from a counter i running from 0 to :rows - 1, so every run sees the same
// data. The remainders control how often values repeat: 997 senders, 311 sites and times within
// one week (604,800 seconds). Every tenth row has a file path and bl_file = 1.
const char *const kSql = R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :rows)
SELECT '员工' || (i % 997) AS 发送人,
       '站点' || (i * 7919 % 311) AS 发布站点,
       datetime(1700000000 + i * 37 % 604800, 'unixepoch') AS 发布时间,
       '关于第' || i || '批快件的处理通知' AS 标题,
       i % 2 AS 允许回复, i % 3 = 0 AS 必看, i % 5 = 0 AS 必回,
       ';站点' || (i % 311) || ';站点' || ((i + 1) % 311) || ';' AS 接收站点,
       '{\rtf1\ansi 各站点请注意：第' || i || '批快件请于当日处理完毕，并回复处理结果。}' AS CONTENT,
       '' AS CONTENT1, '' AS CONTENT2,
       printf('{%08X-0000-4000-8000-%012X}', i * 2654435761 % 4294967296, i) AS GUID,
       CASE WHEN i % 10 = 0 THEN '/notice/2024/' || i || '.doc' ELSE '' END AS FILE_PATH,
       i % 10 = 0 AS bl_file
FROM n)";

// Gives the bytes allocated in the whole process at this moment, through glibc's own counters. It
// means something only as a difference: callers take one reading before building a view and one
// after.
size_t HeapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;   // small blocks in the arenas, large ones mapped
}

double TimeMs(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Takes both the data grid and the plain view, so the two are driven through identical steps.
// repaint() paints at once, whereas update() would let Qt merge several steps into one painting
// and hide their cost.
void ScrollFirstToLast(QTableView &view)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    view.viewport()->repaint();
    for (int step = 1; step <= kScrollSteps; ++step) {
        // The product is formed in 64 bits because a scroll range above 5,368,709 times 400 steps
        // would overflow an int. At the last step the division comes out exactly at the maximum.
        // The maximum is read anew each time, as a view may change it while laying out.
        bar->setValue(int(qint64(bar->maximum()) * step / kScrollSteps));
        view.viewport()->repaint();
    }
    view.setCurrentIndex(view.model()->index(view.model()->rowCount() - 1, 1));
    view.repaint();
    Settle();
}

// The results of one run: three times in milliseconds and the heap growth in bytes.
struct Figures
{
    double show = 0, sort = 0, scroll = 0;
    size_t memory = 0;
};

// Compares two columns, the first deciding; as a grid's two sort markers do.
class TwoColumnProxy : public QSortFilterProxyModel
{
public:
    // Column numbers of the source model; -1 means that the column takes no part in the
    // comparison.
    int first = -1, second = -1;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        // Uses only the row of the indexes handed in and replaces the column, so the result does
        // not depend on which column the proxy was told to sort by.
        const auto compare = [&](int column) {
            return QVariant::compare(sourceModel()->index(left.row(), column).data(),
                                     sourceModel()->index(right.row(), column).data());
        };
        // The second column is consulted only when the first is equal. Values that cannot be
        // ordered are not equal either, so they end here with false. With second at -1, equal
        // values also answer false, as a strict "less than" must.
        const auto a = compare(first);
        if (a != QPartialOrdering::Equivalent || second < 0)
            return a == QPartialOrdering::Less;
        return compare(second) == QPartialOrdering::Less;
    }
};

// Measures one fresh data grid. The grid is declared last and therefore destroyed first, while the
// data source and dataset it refers to still exist.
Figures RunGrid(const platform::ClientDataSet &source)
{
    Figures f;
    const size_t before = HeapInUse();
    auto dataSet = std::make_unique<platform::ClientDataSet>();
    platform::DataSource dataSource;
    dataSource.setDataSet(dataSet.get());
    auto grid = std::make_unique<platform::DataGrid>();
    f.show = TimeMs([&] {
        // Copying the rows belongs to the measured time, just as filling the item model does in
        // RunBaseline.
        dataSet->copyDataFrom(source);
        QList<platform::GridColumn> columns;
        for (const QString &name : source.fieldNames()) {
            platform::GridColumn column;
            column.fieldName = name;
            column.title = name;
            column.width = 90;
            column.titleButton = true;
            columns << column;
        }
        grid->setColumns(columns);
        grid->setFooterRowCount(2);
        grid->setDataSource(&dataSource);
        grid->resize(1200, 700);
        grid->show();
        Settle();
        grid->repaint();
    });
    // Read after showing and before sorting, so it covers the copied data and the view but nothing
    // that sorting may allocate.
    f.memory = HeapInUse() - before;
    f.sort = TimeMs([&] {
        // The first click sorts by column 1; the click with Ctrl brings in column 2 as the second
        // key. RunBaseline does the same with its first and second fields, including a repaint
        // after each step.
        grid->clickTitle(1);
        grid->repaint();
        grid->clickTitle(2, Qt::ControlModifier);
        grid->repaint();
        Settle();
    });
    f.scroll = TimeMs([&] { ScrollFirstToLast(*grid); });
    return f;
}

// The same steps as RunGrid with stock Qt classes. The view is destroyed before the proxy and the
// proxy before the model, in reverse order of declaration.
Figures RunBaseline(const platform::ClientDataSet &source)
{
    Figures f;
    const size_t before = HeapInUse();
    auto model = std::make_unique<QStandardItemModel>();
    auto proxy = std::make_unique<TwoColumnProxy>();
    auto view = std::make_unique<QTableView>();
    f.show = TimeMs([&] {
        const int rows = source.recordCount();
        const int columns = source.fieldCount();
        model->setColumnCount(columns);
        model->setHorizontalHeaderLabels(source.fieldNames());
        // Rows and columns are set before filling, so that setItem() never has to enlarge the
        // model. The model takes ownership of each item.
        model->setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto *item = new QStandardItem;
                item->setData(source.value(r, c), Qt::DisplayRole);
                model->setItem(r, c, item);
            }
        }
        proxy->setSourceModel(model.get());
        view->setModel(proxy.get());
        view->horizontalHeader()->setDefaultSectionSize(90);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->setSortingEnabled(false);
        view->resize(1200, 700);
        view->show();
        Settle();
        view->repaint();
    });
    f.memory = HeapInUse() - before;
    f.sort = TimeMs([&] {
        proxy->first = 1;
        proxy->second = -1;
        proxy->sort(1);
        view->repaint();
        proxy->second = 2;
        // Assigning to second does not notify the proxy. Without invalidate() it would keep its
        // present order, since the following sort() names the same column as before.
        proxy->invalidate();
        proxy->sort(1);
        view->repaint();
        Settle();
    });
    f.scroll = TimeMs([&] { ScrollFirstToLast(*view); });
    return f;
}

// Prints measured divided by baseline: 80 ms against 100 ms gives 0.80x and is met. A baseline of
// 0 gives a ratio of 0 instead of a division by zero, and that counts as met.
void RatioTarget(const char *name, double measured, double baseline)
{
    const double ratio = baseline > 0 ? measured / baseline : 0;
    std::printf("target %s: %.2fx (goal <= 1.00x) %s\n", name, ratio, ratio <= 1.0 ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = quick ? 10000 : 100000;

    // The database lives in memory and belongs to this connection, so no file is left behind.
    platform::Connection connection([] { platform::ConnectionSettings s; s.database = QStringLiteral(":memory:"); return s; }());
    platform::ClientDataSet source;
    source.setRemoteServer(&connection);
    source.setCommandText(QString::fromUtf8(kSql));
    source.setParam(QStringLiteral("rows"), rows);
    // The query runs once, outside every measurement; both sides then read from this one dataset.
    source.open();
    std::printf("rows: %d, columns: %d\n", source.recordCount(), source.fieldCount());

    std::vector<double> gridShow, gridSort, gridScroll, baseShow, baseSort, baseScroll;
    size_t gridMemory = 0, baseMemory = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Grid and baseline take turns within each run, so a slow phase of the machine affects
        // both.
        const Figures g = RunGrid(source);
        const Figures b = RunBaseline(source);
        gridShow.push_back(g.show);
        gridSort.push_back(g.sort);
        gridScroll.push_back(g.scroll);
        baseShow.push_back(b.show);
        baseSort.push_back(b.sort);
        baseScroll.push_back(b.scroll);
        // The smallest growth is kept for memory. The first run has to set the value, because the
        // initial 0 would otherwise always be the minimum.
        gridMemory = run == 0 ? g.memory : std::min(gridMemory, g.memory);
        baseMemory = run == 0 ? b.memory : std::min(baseMemory, b.memory);
    }
    std::printf("%-8s %12s %12s\n", "", "grid", "baseline");
    std::printf("%-8s %9.1f ms %9.1f ms\n", "show", Median(gridShow), Median(baseShow));
    std::printf("%-8s %9.1f ms %9.1f ms\n", "sort", Median(gridSort), Median(baseSort));
    std::printf("%-8s %9.1f ms %9.1f ms\n", "scroll", Median(gridScroll), Median(baseScroll));
    std::printf("%-8s %9.1f MB %9.1f MB\n", "memory", gridMemory / 1048576.0, baseMemory / 1048576.0);
    RatioTarget("grid_show", Median(gridShow), Median(baseShow));
    RatioTarget("grid_sort_two_columns", Median(gridSort), Median(baseSort));
    RatioTarget("grid_scroll_first_to_last", Median(gridScroll), Median(baseScroll));
    RatioTarget("grid_memory", double(gridMemory), double(baseMemory));
    return 0;
}
