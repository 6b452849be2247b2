/*
 * Paints a data grid onto a paged device. print measures columns, line heights and the page count
 * once, then draws for each page the header, the footer, a row of titles and that page's share of
 * the rows. Texts come from the grid's model, while widths, hidden columns and the cell font come
 * from the grid itself, so the colours a cell-parameters handler sets do not appear. printToPdf
 * runs the same print on a PDF writer.
 */
#include "platform/grid/GridPrinter.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataGridModel.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>

namespace platform {

namespace {

QString expand(QString text, int page, int pages)
{
    // The closing brace keeps the two marks apart, so replacing the first leaves the second
    // intact: on page 2 of 5, "{page}/{pages}" becomes "2/5".
    text.replace(QLatin1String("{page}"), QString::number(page));
    text.replace(QLatin1String("{pages}"), QString::number(pages));
    return text;
}

struct PrintColumn
{
    int column;
    double width;   // device pixels
};

} // namespace

GridPrinter::GridPrinter(QObject *parent) : QObject(parent) {}

GridPrinter::~GridPrinter() = default;

void GridPrinter::setGrid(DataGrid *grid)
{
    m_grid = grid;
}

DataGrid *GridPrinter::grid() const
{
    return m_grid;
}

int GridPrinter::print(QPagedPaintDevice *device)
{
    if (!m_grid || !device)
        return 0;
    QPainter painter;
    if (!painter.begin(device))
        return 0;

    const double dpi = device->logicalDpiX();
    // Device pixels per margin unit: at 300 dpi a margin of 2 mm is 2 * 300 / 25.4, about 23.6
    // pixels.
    const double perUnit = m_units == Units::Millimeters ? dpi / 25.4 : dpi;
    const QRectF page(m_margins.left() * perUnit, m_margins.top() * perUnit,
                      device->width() - (m_margins.left() + m_margins.right()) * perUnit,
                      device->height() - (m_margins.top() + m_margins.bottom()) * perUnit);
    // Keeps columns at their size on screen: 64 pixels at 96 dpi become 200 at 300 dpi. qMax rules
    // out a division by zero.
    const double screenToDevice = dpi / qMax(1, m_grid->logicalDpiX());

    // Visible columns, scaled down together when wider than the page.
    QList<PrintColumn> columns;
    double total = 0;
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        if (m_grid->isColumnHidden(c))
            continue;
        const double w = m_grid->columnWidth(c) * screenToDevice;
        columns.append({c, w});
        total += w;
    }
    // One factor for all columns keeps their proportions: 3000 pixels on a page of 2400 are each
    // multiplied by 0.8. Narrower grids are not stretched.
    if (total > page.width() && total > 0) {
        for (auto &column : columns)
            column.width *= page.width() / total;
    }

    QFont cellFont = m_grid->font();
    QFont headerFont = m_header.font;
    QFont footerFont = m_footer.font;
    // Each font is set on the painter before it is measured, because the painter's metrics are
    // those of the device and not of the screen.
    painter.setFont(headerFont);
    const double headerHeight = painter.fontMetrics().height() * 1.5;
    painter.setFont(footerFont);
    const double footerHeight = painter.fontMetrics().height() * 1.5;
    painter.setFont(cellFont);
    const double rowHeight = painter.fontMetrics().height() * 1.4;

    DataGridModel *model = m_grid->gridModel();
    const int rows = model->rowCount();
    const double bodyHeight = page.height() - headerHeight - footerHeight - rowHeight;   // less the titles
    // At least one row per page, or the division below would fail on a very small page. Pages are
    // rounded up: 41 rows at 20 per page give 60 / 20 = 3. An empty grid still gets one page with
    // titles.
    const int perPage = qMax(1, int(bodyHeight / rowHeight));
    const int pages = qMax(1, (rows + perPage - 1) / perPage);

    auto drawSection = [&](const PageSection &section, const QRectF &box, bool ruleBelow, int pageNo) {
        painter.setFont(section.font);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, expand(section.leftText, pageNo, pages));
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, expand(section.centerText, pageNo, pages));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, expand(section.rightText, pageNo, pages));
        // The rule runs along the edge facing the table: under the header, above the footer.
        if (section.line == RuleLine::Single) {
            const double y = ruleBelow ? box.bottom() : box.top();
            painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        }
    };

    for (int p = 0; p < pages; ++p) {
        // The device starts on its first page, so a new page is asked for only between pages.
        if (p > 0)
            device->newPage();
        drawSection(m_header, QRectF(page.left(), page.top(), page.width(), headerHeight), true, p + 1);
        drawSection(m_footer, QRectF(page.left(), page.bottom() - footerHeight, page.width(), footerHeight),
                    false, p + 1);

        double y = page.top() + headerHeight;
        QFont titleFont = cellFont;
        titleFont.setBold(true);
        painter.setPen(Qt::black);
        double x = page.left();
        for (const auto &column : columns) {
            const QRectF cell(x, y, column.width, rowHeight);
            painter.setFont(titleFont);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                             model->headerData(column.column, Qt::Horizontal).toString());
            x += column.width;
        }
        y += rowHeight;
        painter.setFont(cellFont);
        const int first = p * perPage;
        // The last page may be short: with 41 rows at 20 per page, the third page runs from 40 to
        // 41.
        const int last = qMin(rows, first + perPage);
        for (int row = first; row < last; ++row) {
            x = page.left();
            for (const auto &column : columns) {
                const QRectF cell(x, y, column.width, rowHeight);
                painter.drawRect(cell);
                const QModelIndex index = model->index(row, column.column);
                QString text = index.data(Qt::DisplayRole).toString();
                // Only check box columns answer this role. Clear and greyed boxes both print as an
                // empty cell.
                const QVariant check = index.data(Qt::CheckStateRole);
                if (check.isValid())
                    text = check.value<Qt::CheckState>() == Qt::Checked ? QStringLiteral("√") : QString();
                const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>());
                const QRectF inner = cell.adjusted(2, 0, -2, 0);
                painter.drawText(inner, int(align | Qt::AlignVCenter),
                                 painter.fontMetrics().elidedText(text, Qt::ElideRight, int(inner.width())));
                x += column.width;
            }
            y += rowHeight;
        }
    }
    painter.end();
    return pages;
}

bool GridPrinter::printToPdf(const QString &fileName)
{
    {
        // Trying the file first answers false for a path that cannot be written. The inner block
        // closes it again before the writer uses it. Opening creates or empties the file, which is
        // why it is removed below when nothing was printed.
        QFile probe(fileName);
        if (!probe.open(QIODevice::WriteOnly))
            return false;
    }
    QPdfWriter writer(fileName);
    // Set before print, which takes all its measures from the device's resolution.
    writer.setResolution(300);
    const bool ok = print(&writer) > 0;
    if (!ok)
        QFile::remove(fileName);
    return ok;
}

} // namespace platform
