#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/grid/DataGrid.h"
#include "support/EventLoopWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform;

namespace {

// Counts its layout passes and the layout requests it receives.
class CountingGrid : public DataGrid
{
public:
    void layOutAgain() { updateGeometries(); }
    QMargins margins() const { return viewportMargins(); }
    int passes = 0;
    int layoutRequests = 0;

protected:
    void updateGeometries() override
    {
        ++passes;
        DataGrid::updateGeometries();
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return DataGrid::event(event);
    }
};

// Everything the layout decides, to compare two passes.
struct Geometry
{
    QRect viewport, header, indicator, footer;
    QMargins margins;
    bool vbar, hbar;
    int vmax, vpage, hmax, hpage;
    bool operator==(const Geometry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Geometry &g)
{
    auto r = [](const QRect &q) {
        return QStringLiteral("%1,%2 %3x%4").arg(q.x()).arg(q.y()).arg(q.width()).arg(q.height()).toStdString();
    };
    return os << "viewport " << r(g.viewport) << " header " << r(g.header) << " indicator " << r(g.indicator)
              << " footer " << r(g.footer) << " vbar " << g.vbar << " " << g.vmax << "/" << g.vpage << " hbar "
              << g.hbar << " " << g.hmax << "/" << g.hpage;
}

Geometry Measure(CountingGrid &grid)
{
    const QWidget *footer = grid.findChild<QWidget *>(QStringLiteral("GridFooter"), Qt::FindDirectChildrenOnly);
    return {grid.viewport()->geometry(),
            grid.horizontalHeader()->geometry(),
            grid.verticalHeader()->geometry(),
            footer && footer->isVisibleTo(&grid) ? footer->geometry() : QRect(),
            grid.margins(),
            grid.verticalScrollBar()->isVisibleTo(&grid),
            grid.horizontalScrollBar()->isVisibleTo(&grid),
            grid.verticalScrollBar()->maximum(),
            grid.verticalScrollBar()->pageStep(),
            grid.horizontalScrollBar()->maximum(),
            grid.horizontalScrollBar()->pageStep()};
}

struct GridCase
{
    QAbstractItemView::ScrollMode mode;
    int footerRows;
    bool indicator;
    int height;
    std::unique_ptr<ClientDataSet> dataSet;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<CountingGrid> grid;

    std::string name() const
    {
        return QStringLiteral("%1, %2 footer rows, %3, %4 px high")
            .arg(mode == QAbstractItemView::ScrollPerItem ? QStringLiteral("per item") : QStringLiteral("per pixel"))
            .arg(footerRows)
            .arg(indicator ? QStringLiteral("indicator") : QStringLiteral("no indicator"))
            .arg(height)
            .toStdString();
    }
};

} // namespace

// Whatever the row count, height, footer, indicator and scroll mode, a layout pass reaches a
// fixed point: a second pass changes nothing, and a settled grid asks for no further pass.
TEST(GridGeometry, LayoutIsAFixedPointAcrossRowCountsAndHeights)
{
    Connection connection([] { ConnectionSettings s; s.database = QStringLiteral(":memory:"); return s; }());
    connection.execute(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, TITLE TEXT, SITE TEXT)"));
    std::vector<QVariantList> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back({i, QStringLiteral("通知标题 %1").arg(i), QStringLiteral("站点%1").arg(i)});
    connection.insertRows(QStringLiteral("t"), {QStringLiteral("ID"), QStringLiteral("TITLE"), QStringLiteral("SITE")},
                          rows, -1);

    // Heights in steps across the point where the vertical scroll bar appears for 2 to 9 rows.
    std::vector<GridCase> cases;
    for (auto mode : {QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel})
        for (int footerRows : {0, 2})
            for (bool indicator : {true, false})
                for (int height = 90; height <= 330; height += 20) {
                    GridCase c{mode, footerRows, indicator, height, std::make_unique<ClientDataSet>(),
                               std::make_unique<DataSource>(), std::make_unique<CountingGrid>()};
                    c.source->setDataSet(c.dataSet.get());
                    c.grid->setDataSource(c.source.get());
                    GridColumn title;
                    title.fieldName = QStringLiteral("TITLE");
                    title.title = QStringLiteral("标题");
                    title.width = 180;
                    title.footers = {{FooterValueType::StaticText, QStringLiteral("记录数"), Qt::AlignCenter},
                                     {FooterValueType::RecordCount, QString(), Qt::AlignCenter}};
                    GridColumn site;
                    site.fieldName = QStringLiteral("SITE");
                    site.title = QStringLiteral("站点");
                    site.width = 140;
                    c.grid->setColumns({title, site});
                    c.grid->setVerticalScrollMode(mode);
                    c.grid->setFooterRowCount(footerRows);
                    c.grid->setIndicatorVisible(indicator);
                    c.dataSet->setRemoteServer(&connection);
                    c.grid->resize(340, height);
                    c.grid->show();
                    cases.push_back(std::move(c));
                }

    // Grows and shrinks across the scroll bar's threshold, by reopening and by appending rows.
    const int counts[] = {0, 8, 9, 7, 2, 40, 1, 15, 9, 8, 0, 40, 3};
    for (const int count : counts) {
        for (GridCase &c : cases) {
            c.dataSet->close();
            c.dataSet->setCommandText(QStringLiteral("SELECT ID, TITLE, SITE FROM t WHERE ID <= %1 ORDER BY ID").arg(count));
            c.dataSet->open();
        }
        const QString busy = WatchEventLoop(3000);
        ASSERT_TRUE(busy.isEmpty()) << count << " rows: the layout never settles: " << busy.toStdString();
        for (GridCase &c : cases) {
            c.grid->passes = 0;
            c.grid->layoutRequests = 0;
        }
        QTest::qWait(500);
        for (GridCase &c : cases) {
            SCOPED_TRACE(c.name() + ", " + std::to_string(count) + " rows");
            EXPECT_EQ(c.grid->passes, 0) << "a settled grid lays itself out again";
            EXPECT_EQ(c.grid->layoutRequests, 0) << "a settled grid asks for a layout";
            const Geometry settled = Measure(*c.grid);
            // Scrolled by item, one row taller than the viewport is shown cut, not scrolled.
            const bool needed = c.grid->verticalHeader()->length() > settled.viewport.height()
                && (c.mode == QAbstractItemView::ScrollPerPixel || count > 1);
            EXPECT_EQ(settled.vbar, needed) << "the vertical scroll bar shows exactly when the rows do not fit: "
                                            << settled;
            c.grid->layOutAgain();
            EXPECT_EQ(Measure(*c.grid), settled) << "a second pass changes the layout";
        }
    }

    // The 9th row appended to 8 listed, as an arrival does.
    for (GridCase &c : cases) {
        c.dataSet->close();
        c.dataSet->setCommandText(QStringLiteral("SELECT ID, TITLE, SITE FROM t WHERE ID <= 8 ORDER BY ID"));
        c.dataSet->open();
    }
    ASSERT_TRUE(WatchEventLoop(3000).isEmpty());
    for (GridCase &c : cases) {
        c.dataSet->append();
        c.dataSet->fieldByName(QStringLiteral("TITLE")).setValue(QStringLiteral("新到的通知"));
        c.dataSet->post();
    }
    const QString busy = WatchEventLoop(3000);
    EXPECT_TRUE(busy.isEmpty()) << "a 9th row appended: the layout never settles: " << busy.toStdString();
}
