#include "platform/grid/DataGrid.h"

#include "platform/core/Guard.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGridModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace platform {

namespace {

constexpr int kSearchPauseMs = 1500;
constexpr int kIndicatorWidth = 12;

QColor lineColor(const QPalette &palette)
{
    return palette.color(QPalette::Mid);
}

bool isSearchKey(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    return true;
}

} // namespace

// Titles with sort markers: a triangle (up ascending, down descending) and, in a sort of more
// than one column, the column's position in it.
class GridHeader : public QHeaderView
{
public:
    explicit GridHeader(DataGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid) {}

protected:
    // The titles show no selection: a new current row, which selects every column, would
    // otherwise repaint all of them.
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override
    {
        if (highlightSections())
            QHeaderView::selectionChanged(selected, deselected);
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        bool descending = false;
        const int position = m_grid->sortMarker(logicalIndex, &descending);
        if (position == 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const int size = 7;
        const int x = rect.right() - size - 4;
        const int y = rect.center().y() - size / 2;
        QPainterPath path;
        if (descending) {
            path.moveTo(x, y);
            path.lineTo(x + size, y);
            path.lineTo(x + size / 2.0, y + size);
        } else {
            path.moveTo(x, y + size);
            path.lineTo(x + size, y + size);
            path.lineTo(x + size / 2.0, y);
        }
        path.closeSubpath();
        painter->fillPath(path, palette().color(QPalette::Dark));
        if (m_grid->dataSet() && m_grid->dataSet()->sortFields().size() > 1) {
            QFont small = font();
            small.setPixelSize(qMax(7, QFontMetrics(font()).height() / 2));
            painter->setFont(small);
            painter->setPen(palette().color(QPalette::WindowText));
            painter->drawText(QRect(x - 10, rect.top(), 10, rect.height()),
                              Qt::AlignRight | Qt::AlignVCenter, QString::number(position));
        }
        painter->restore();
    }

private:
    DataGrid *m_grid;
};

// Row indicator: a narrow column that marks the current row.
class GridIndicator : public QHeaderView
{
public:
    explicit GridIndicator(DataGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid) {}

    // The width is fixed and the rows take the default height: measuring the first and last
    // hundred sections' contents, as the base class does on every reset, finds nothing else.
    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (logicalIndex != m_grid->currentIndex().row())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const int h = qMin(8, rect.height() - 2);
        const QPointF top(rect.left() + 3, rect.center().y() - h / 2.0);
        QPainterPath path;
        path.moveTo(top);
        path.lineTo(top.x() + h / 2.0, rect.center().y());
        path.lineTo(top.x(), top.y() + h);
        path.closeSubpath();
        painter->fillPath(path, palette().color(QPalette::WindowText));
        painter->restore();
    }

private:
    DataGrid *m_grid;
};

// Footer rows under the columns, scrolled with them.
class GridFooterBar : public QWidget
{
public:
    explicit GridFooterBar(DataGrid *grid) : QWidget(grid), m_grid(grid) {}

    int rowHeight() const { return fontMetrics().height() + 6; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const QWidget *viewport = m_grid->viewport();
        const int left = viewport->geometry().left() - geometry().left();
        const int right = left + viewport->width();
        painter.setClipRect(QRect(left, 0, right - left, height()));
        const int rows = m_grid->footerRowCount();
        const int h = rowHeight();
        const QHeaderView *header = m_grid->horizontalHeader();
        for (int column = 0; column < m_grid->columnCount(); ++column) {
            if (m_grid->isColumnHidden(column))
                continue;
            const int x = left + m_grid->columnViewportPosition(column);
            const int w = m_grid->columnWidth(column);
            if (x + w < left || x > right)
                continue;
            for (int row = 0; row < rows; ++row) {
                const QRect cell(x, row * h, w, h);
                painter.fillRect(cell, m_grid->footerColor());
                painter.setPen(lineColor(palette()));
                painter.drawLine(cell.topRight(), cell.bottomRight());
                painter.drawLine(cell.bottomLeft(), cell.bottomRight());
            }
        }
        // Texts after all cells: a text wider than its cell runs on over empty footer cells.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (m_grid->isColumnHidden(column))
                continue;
            const GridColumn col = m_grid->column(column);
            const int x = left + m_grid->columnViewportPosition(column);
            for (int row = 0; row < rows; ++row) {
                const QString text = m_grid->footerText(column, row);
                if (text.isEmpty())
                    continue;
                const int own = m_grid->columnWidth(column);
                const int w = m_grid->footerTextWidth(column, row);
                if (x + w < left || x > right)
                    continue;
                Qt::Alignment align = row < col.footers.size() ? col.footers[row].alignment
                                                                : Qt::AlignLeft | Qt::AlignVCenter;
                const QRect cell(x, row * h, w, h);
                if (w > own) {
                    painter.fillRect(cell.adjusted(0, 0, -1, -1), m_grid->footerColor());
                    align = Qt::AlignLeft;
                }
                painter.setPen(palette().color(QPalette::WindowText));
                const QRect inner = cell.adjusted(2, 0, -2, 0);
                painter.drawText(inner, int((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                                 fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
            }
        }
    }

private:
    DataGrid *m_grid;
};

// Draws cells with the colours of the cell-parameters handler, check boxes for 1/0 columns,
// and the row and column lines the grid asks for.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const GridCellParams params = m_grid->cellParams(index, selected);
        Q_EMIT m_grid->drawColumnCell(index.row(), index.column());
        painter->save();
        painter->fillRect(option.rect, params.background);
        const auto &columns = m_grid->gridModel()->columns();
        const bool checkBoxes = index.column() < columns.size() && columns[index.column()].checkBoxes;
        if (checkBoxes) {
            const QVariant state = index.data(Qt::CheckStateRole);
            if (state.isValid()) {
                QStyleOptionViewItem box(option);
                const QStyle *style = m_grid->style();
                const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, m_grid);
                const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, m_grid);
                const auto check = state.value<Qt::CheckState>();
                box.state = QStyle::State_Enabled
                    | (check == Qt::Checked ? QStyle::State_On
                       : check == Qt::Unchecked ? QStyle::State_Off : QStyle::State_NoChange);
                painter->drawPixmap(option.rect.center().x() - w / 2, option.rect.center().y() - h / 2,
                                    checkPixmap(box, check, QSize(w, h), painter->device()->devicePixelRatio()));
            }
        } else {
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!text.isEmpty()) {
                // Clipped at the cell's edge rather than elided: one text layout per cell.
                painter->setFont(params.font);
                painter->setPen(params.foreground);
                const Qt::Alignment alignment = columns[index.column()].alignment;
                painter->drawText(option.rect.adjusted(2, 0, -2, 0), int(alignment | Qt::AlignVCenter), text);
            }
        }
        // One-pixel lines as filled rectangles: the same pixels, without the line rasterizer.
        const QRect &r = option.rect;
        if (m_grid->rowLines())
            painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor(option.palette));
        if (m_grid->columnLines())
            painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), lineColor(option.palette));
        if ((option.state & QStyle::State_HasFocus) && m_grid->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = option.rect.adjusted(0, 0, -1, -1);
            focus.backgroundColor = params.background;
            m_grid->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_grid);
        }
        painter->restore();
    }

private:
    // The style's check box, drawn once per state: a grid shows the same few boxes in every row.
    QPixmap checkPixmap(QStyleOptionViewItem box, Qt::CheckState check, QSize size, qreal ratio) const
    {
        const QStyle *style = m_grid->style();
        if (m_checkStyle != style || m_checkPalette != box.palette.cacheKey()
            || m_checkGroup != box.palette.currentColorGroup() || m_checkSize != size || m_checkRatio != ratio) {
            for (QPixmap &pixmap : m_checks)
                pixmap = QPixmap();
            m_checkStyle = style;
            m_checkPalette = box.palette.cacheKey();
            m_checkGroup = box.palette.currentColorGroup();
            m_checkSize = size;
            m_checkRatio = ratio;
        }
        QPixmap &pixmap = m_checks[check == Qt::Checked ? 0 : check == Qt::Unchecked ? 1 : 2];
        if (pixmap.isNull()) {
            pixmap = QPixmap(size * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter on(&pixmap);
            box.rect = QRect(QPoint(0, 0), size);
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, &on, m_grid);
        }
        return pixmap;
    }

    DataGrid *m_grid;
    mutable QPixmap m_checks[3];
    mutable const QStyle *m_checkStyle = nullptr;
    mutable qint64 m_checkPalette = 0;
    mutable QPalette::ColorGroup m_checkGroup = QPalette::NColorGroups;
    mutable QSize m_checkSize;
    mutable qreal m_checkRatio = 0;
};

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DataGridModel(this))
    , m_header(new GridHeader(this))
    , m_indicator(new GridIndicator(this))
    , m_footer(new GridFooterBar(this))
{
    setHorizontalHeader(m_header);
    setVerticalHeader(m_indicator);
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    m_header->setSectionsClickable(true);
    m_header->setSectionsMovable(true);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setDefaultAlignment(Qt::AlignCenter);
    m_header->setMinimumSectionSize(8);

    const int rowHeight = fontMetrics().height() + 4;
    m_indicator->setSectionResizeMode(QHeaderView::Fixed);
    m_indicator->setMinimumSectionSize(1);
    m_indicator->setDefaultSectionSize(rowHeight);
    m_indicator->setFixedWidth(kIndicatorWidth);
    m_indicator->setSectionsClickable(false);

    m_footer->setObjectName(QStringLiteral("GridFooter"));
    // The corner button over the row indicator: placed by this grid's layout pass.
    m_corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    m_footer->hide();
    // The scroll bars' holders fill their own background: a moved bar then repaints the bar,
    // not the grid and every pane around it.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()})
        if (QWidget *holder = bar->parentWidget(); holder && holder != this)
            holder->setAutoFillBackground(true);

    Connect(m_header, &QHeaderView::sectionClicked, this,
            [this](int section) { clickTitle(section, QApplication::keyboardModifiers()); });
    Connect(m_header, &QHeaderView::sectionMoved, this, &DataGrid::headerSectionMoved);
    Connect(m_header, &QHeaderView::sectionResized, this, &DataGrid::headerSectionResized);
    Connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnsToHeader();
        syncFromDataSet();
        m_footer->update();
    });
    Connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        syncFromDataSet();
        m_footer->update();
    });
    Connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        syncFromDataSet();
        m_footer->update();
    });
    connect(m_model, &QAbstractItemModel::headerDataChanged, m_footer, qOverload<>(&QWidget::update));
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    disconnect(m_sourceLink);
    m_source = source;
    if (source)
        m_sourceLink = Connect(source, &DataSource::dataSetChanged, this, &DataGrid::attachDataSet);
    attachDataSet();
}

DataSource *DataGrid::dataSource() const
{
    return m_source;
}

ClientDataSet *DataGrid::dataSet() const
{
    return m_dataSet;
}

void DataGrid::attachDataSet()
{
    ClientDataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (ds == m_dataSet && ds == m_model->dataSet())
        return;
    for (const auto &link : m_dsLinks)
        disconnect(link);
    m_dsLinks.clear();
    m_dataSet = ds;
    m_model->setDataSet(ds);
    if (ds) {
        m_dsLinks << Connect(ds, &ClientDataSet::stateChanged, this, &DataGrid::dataSetStateChanged)
                  << Connect(ds, &ClientDataSet::currentRowChanged, this, &DataGrid::dataSetCurrentRowChanged)
                  << Connect(ds, &ClientDataSet::reset, this, [this] {
                         m_cellParamsFailed = false;
                         autoDeclareColumns();
                         syncFromDataSet();
                         m_header->viewport()->update();
                     });
    }
    autoDeclareColumns();
    dataSetStateChanged();
    syncFromDataSet();
}

void DataGrid::autoDeclareColumns()
{
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    if (!m_autoColumns && !m_model->columns().isEmpty())
        return;
    const QStringList names = m_dataSet->fieldNames();
    QStringList current;
    for (const GridColumn &c : m_model->columns())
        current << c.fieldName;
    if (m_autoColumns && current == names)
        return;
    QList<GridColumn> columns;
    for (const QString &name : names) {
        GridColumn c;
        c.fieldName = name;
        c.title = name;
        columns << c;
    }
    m_model->setColumns(columns);
    m_autoColumns = true;
}

QList<GridColumn> DataGrid::columns() const
{
    return m_model->columns();
}

void DataGrid::setColumns(const QList<GridColumn> &columns)
{
    m_autoColumns = false;
    m_model->setColumns(columns);
    autoDeclareColumns();
    fillWidth();
}

void DataGrid::setFillField(const QString &fieldName)
{
    m_fillField = fieldName;
    if (m_fillField.isEmpty()) {
        // The column goes back to its own width.
        const auto &columns = m_model->columns();
        m_applyingHeader = true;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns[i].visible && m_header->sectionSize(int(i)) != columns[i].width)
                m_header->resizeSection(int(i), columns[i].width);
        }
        m_applyingHeader = false;
        return;
    }
    fillWidth();
}

void DataGrid::fillWidth()
{
    if (m_fillField.isEmpty())
        return;
    const auto &columns = m_model->columns();
    int fill = -1;
    int others = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (!columns[i].visible)
            continue;
        if (fill < 0 && columns[i].fieldName.compare(m_fillField, Qt::CaseInsensitive) == 0)
            fill = int(i);
        else
            others += m_header->sectionSize(int(i));
    }
    if (fill < 0)
        return;
    const int width = qMax(columns[fill].width, viewport()->width() - others);
    if (m_header->sectionSize(fill) == width)
        return;
    m_applyingHeader = true;
    m_header->resizeSection(fill, width);
    m_applyingHeader = false;
}

int DataGrid::columnCount() const
{
    return int(m_model->columns().size());
}

GridColumn DataGrid::column(int index) const
{
    return m_model->columns().value(index);
}

void DataGrid::setColumn(int index, const GridColumn &column)
{
    if (index < 0 || index >= columnCount())
        return;
    m_autoColumns = false;
    m_model->updateColumn(index, column);
    m_applyingHeader = true;
    m_header->resizeSection(index, column.width);
    setColumnHidden(index, !column.visible);
    m_applyingHeader = false;
    fillWidth();
    m_header->viewport()->update();
    m_footer->update();
}

void DataGrid::moveColumn(int from, int to)
{
    if (from < 0 || from >= columnCount() || to < 0 || to >= columnCount() || from == to)
        return;
    m_autoColumns = false;
    m_model->moveColumn(from, to);
    applyColumnsToHeader();
    Q_EMIT columnMoved(from, to);
}

int DataGrid::findColumn(const QString &fieldName) const
{
    const auto &columns = m_model->columns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void DataGrid::applyColumnsToHeader()
{
    m_applyingHeader = true;
    // Grid order is the column list; the header never keeps a visual order of its own.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int from = m_header->visualIndex(visual);
        if (from != visual)
            m_header->moveSection(from, visual);
    }
    const auto &columns = m_model->columns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        m_header->resizeSection(int(i), columns[i].width);
        setColumnHidden(int(i), !columns[i].visible);
    }
    m_applyingHeader = false;
    m_footer->update();
}

void DataGrid::headerSectionMoved(int, int oldVisual, int newVisual)
{
    if (m_applyingHeader)
        return;
    m_applyingHeader = true;
    m_header->moveSection(newVisual, oldVisual);
    m_applyingHeader = false;
    moveColumn(oldVisual, newVisual);
}

void DataGrid::headerSectionResized(int logical, int, int newSize)
{
    m_footer->update();
    if (m_applyingHeader || newSize == 0)   // 0: the column is being hidden
        return;
    m_model->setColumnWidth(logical, newSize);
    const GridColumn resized = m_model->columns().value(logical);
    if (!m_fillField.isEmpty() && resized.fieldName.compare(m_fillField, Qt::CaseInsensitive) == 0)
        m_fillField.clear();   // the user's width wins
    else
        fillWidth();
    Q_EMIT columnResized(logical, newSize);
}

void DataGrid::setFooterRowCount(int rows)
{
    m_footerRows = qBound(0, rows, 8);
    updateFooterGeometry();
}

void DataGrid::setFooterColor(const QColor &color)
{
    m_footerColor = color;
    m_footer->update();
}

QString DataGrid::footerText(int column, int footerRow) const
{
    const auto &columns = m_model->columns();
    if (column < 0 || column >= columns.size() || footerRow < 0 || footerRow >= columns[column].footers.size())
        return QString();
    const GridFooter &footer = columns[column].footers[footerRow];
    switch (footer.valueType) {
    case FooterValueType::StaticText:
        return footer.text;
    case FooterValueType::RecordCount:
        return QString::number(m_dataSet && m_dataSet->isActive() ? m_dataSet->recordCount() : 0);
    case FooterValueType::None:
        break;
    }
    return QString();
}

int DataGrid::footerTextWidth(int column, int footerRow) const
{
    const int own = columnWidth(column);
    const QString text = footerText(column, footerRow);
    const int needed = fontMetrics().horizontalAdvance(text) + 4;
    int width = own;
    const QHeaderView *header = horizontalHeader();
    for (int visual = header->visualIndex(column) + 1; width < needed && visual < header->count(); ++visual) {
        const int next = header->logicalIndex(visual);
        if (isColumnHidden(next))
            continue;
        if (!footerText(next, footerRow).isEmpty())
            break;
        width += columnWidth(next);
    }
    return width;
}

void DataGrid::updateFooterGeometry()
{
    m_footer->setVisible(m_footerRows > 0);
    updateGeometries();
}

void DataGrid::updateGeometries()
{
    // One pass decides everything from the final margins: the headers, the footer rows under the
    // viewport, both scroll ranges and the header offsets, as QTableView does but with the
    // footer's margin included from the start. The base class would first set a bottom margin of
    // 0 and measure the ranges on that taller viewport; flipping margins and ranges on every pass
    // made the scroll area post a new round each time, and the grid never settled. A second pass
    // over a settled grid now changes nothing, so nothing is posted again.
    if (m_inGeometries)
        return;
    // Every column and model reset asks for this; measuring the headers of a hidden grid
    // (one being built) is wasted: showing it lays it out (its headers' show asks again).
    if (!isVisible())
        return;
    m_inGeometries = true;
    QHeaderView *rows = verticalHeader();
    QHeaderView *titles = horizontalHeader();
    int left = 0;
    if (!rows->isHidden())
        left = qMin(qMax(rows->minimumWidth(), rows->sizeHint().width()), rows->maximumWidth());
    int top = 0;
    if (!titles->isHidden())
        top = qMin(qMax(titles->minimumHeight(), titles->sizeHint().height()), titles->maximumHeight());
    const int bottom = m_footerRows > 0 ? m_footerRows * m_footer->rowHeight() : 0;
    const bool reverse = isRightToLeft();
    const QMargins margins(reverse ? 0 : left, top, reverse ? left : 0, bottom);
    if (viewportMargins() != margins)
        setViewportMargins(margins);

    const QRect area = viewport()->geometry();
    const int rowsLeft = reverse ? area.right() + 1 : area.left() - left;
    rows->setGeometry(rowsLeft, area.top(), left, area.height());
    if (rows->isHidden())
        QMetaObject::invokeMethod(rows, "updateGeometries");
    titles->setGeometry(area.left(), area.top() - top, area.width(), top);
    if (titles->isHidden())
        QMetaObject::invokeMethod(titles, "updateGeometries");
    if (m_corner) {
        const bool corner = !rows->isHidden() && !titles->isHidden();
        if (corner)
            m_corner->setGeometry(rowsLeft, area.top() - top, left, top);
        if (m_corner->isHidden() == corner)
            m_corner->setHidden(!corner);
    }

    // Where everything fits without scroll bars, the ranges are measured without them.
    QSize room = area.size();
    const QSize most = maximumViewportSize();
    if (most.width() >= titles->length() && most.height() >= rows->length())
        room = most;
    setScrollRange(horizontalScrollBar(), titles, horizontalScrollMode(), room.width());
    setScrollRange(verticalScrollBar(), rows, verticalScrollMode(), room.height());
    QScrollBar *bar = verticalScrollBar();
    if (verticalScrollMode() != QAbstractItemView::ScrollPerItem)
        rows->setOffset(bar->value());
    else if (bar->maximum() > 0 && bar->value() == bar->maximum())
        rows->setOffsetToLastSection();
    else
        rows->setOffsetToSectionPosition(bar->value());

    if (bottom > 0) {
        const QRect footer(frameWidth(), area.bottom() + 1, width() - 2 * frameWidth(), bottom);
        if (m_footer->geometry() != footer)
            m_footer->setGeometry(footer);
        m_footer->raise();
    }
    m_footer->update();
    m_inGeometries = false;
    QAbstractItemView::updateGeometries();   // editors and fetching; QTableView's pass is the one above
}

void DataGrid::setScrollRange(QScrollBar *bar, QHeaderView *header, QAbstractItemView::ScrollMode mode, int room)
{
    // Sections that fit when scrolled to the end, counted from the last.
    const int count = header->count();
    int fit = 0;
    for (int length = 0, visual = count - 1; visual >= 0; --visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        length += header->sectionSize(logical);
        if (length > room)
            break;
        ++fit;
    }
    fit = qMax(fit, 1);
    if (mode == QAbstractItemView::ScrollPerItem) {
        const int shown = count - header->hiddenSectionCount();
        bar->setRange(0, qMax(0, shown - fit));
        bar->setPageStep(fit);
        bar->setSingleStep(1);
        if (fit >= shown && header->orientation() == Qt::Horizontal)
            header->setOffset(0);
    } else {
        bar->setPageStep(room);
        bar->setRange(0, qMax(0, header->length() - room));
        bar->setSingleStep(qMax(room / (fit + 1), 2));
    }
}

void DataGrid::setIndicatorVisible(bool visible)
{
    m_indicator->setVisible(visible);
}

bool DataGrid::isIndicatorVisible() const
{
    return !m_indicator->isHidden();
}

void DataGrid::setColumnLines(bool on)
{
    m_columnLines = on;
    viewport()->update();
}

void DataGrid::setRowLines(bool on)
{
    m_rowLines = on;
    viewport()->update();
}

void DataGrid::setMultiSelect(bool on)
{
    m_multiSelect = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void DataGrid::setAutoTitleButtons(bool on)
{
    m_model->setAutoTitleButtons(on);
}

bool DataGrid::autoTitleButtons() const
{
    return m_model->autoTitleButtons();
}

bool DataGrid::isColumnSortable(int column) const
{
    return m_sortMarking && m_model->isSortable(column);
}

int DataGrid::sortMarker(int column, bool *descending) const
{
    if (!m_sortMarking || !m_dataSet || column < 0 || column >= columnCount())
        return 0;
    const QString name = m_model->columns()[column].fieldName;
    if (name.isEmpty())
        return 0;
    const auto &fields = m_dataSet->sortFields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            if (descending)
                *descending = fields[i].descending;
            return int(i) + 1;
        }
    }
    return 0;
}

void DataGrid::clickTitle(int column, Qt::KeyboardModifiers modifiers)
{
    if (column < 0 || column >= columnCount())
        return;
    const GridColumn col = m_model->columns()[column];
    if (!col.titleButton)
        return;
    if (isColumnSortable(column) && m_dataSet && m_dataSet->isActive()) {
        QList<SortField> fields = m_dataSet->sortFields();
        qsizetype at = -1;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields[i].name.compare(col.fieldName, Qt::CaseInsensitive) == 0)
                at = i;
        }
        if ((modifiers & Qt::ControlModifier) && m_multiSortMarking) {
            if (at >= 0)
                fields[at].descending = !fields[at].descending;
            else
                fields.append(SortField{col.fieldName, false});
        } else {
            const bool descending = at >= 0 && !fields[at].descending;
            fields = {SortField{col.fieldName, descending}};
        }
        m_dataSet->sortBy(fields);
        m_header->viewport()->update();
    }
    Q_EMIT titleBtnClick(column);
}

QList<int> DataGrid::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DataGrid::selectRows(const QList<int> &rows)
{
    QItemSelection selection;
    const int last = m_model->columnCount() - 1;
    for (int row : rows) {
        if (row >= 0 && row < m_model->rowCount() && last >= 0)
            selection.select(m_model->index(row, 0), m_model->index(row, last));
    }
    selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

GridCellParams DataGrid::cellParams(const QModelIndex &index, bool selected) const
{
    GridCellParams params;
    params.row = index.row();
    params.column = index.column();
    params.fieldName = m_model->columns().value(index.column()).fieldName;
    params.selected = selected;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    params.background = selected ? palette().color(group, QPalette::Highlight) : palette().color(QPalette::Base);
    params.foreground = selected ? palette().color(group, QPalette::HighlightedText) : palette().color(QPalette::Text);
    params.font = font();
    if (m_cellParams) {
        // Runs while painting: an error is reported once (until the handler or the data is
        // replaced) and the cell keeps the default colours.
        GridCellParams changed = params;
        try {
            m_cellParams(changed);
            params = changed;
        } catch (...) {
            if (!m_cellParamsFailed) {
                m_cellParamsFailed = true;
                ReportError(std::current_exception());
            }
        }
    }
    return params;
}

void DataGrid::setCellParamsHandler(CellParamsHandler handler)
{
    m_cellParams = std::move(handler);
    m_cellParamsFailed = false;
    viewport()->update();
}

void DataGrid::syncFromDataSet(bool reselect)
{
    m_indicator->viewport()->update();
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    const int row = m_dataSet->recNo();
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (currentIndex().row() == row && !reselect)
        return;
    int column = currentIndex().column();
    if (column < 0 || isColumnHidden(column)) {
        column = 0;
        while (column < columnCount() && isColumnHidden(column))
            ++column;
    }
    if (column >= columnCount())
        return;
    const QModelIndex index = m_model->index(row, column);
    m_syncing = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
    scrollTo(index);
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    m_indicator->viewport()->update();
    if (m_syncing || !m_dataSet || !m_dataSet->isActive() || !current.isValid())
        return;
    if (current.row() == m_dataSet->recNo())
        return;
    if (!RunGuarded([&] { m_dataSet->setRecNo(current.row()); })) {
        // The dataset refused to move (reported above): the grid goes back to the dataset's row,
        // now and once the input that asked for the move has been handled, since a mouse press
        // selects the clicked row after the current index has changed.
        syncFromDataSet();
        QMetaObject::invokeMethod(this, [this] { syncFromDataSet(true); }, Qt::QueuedConnection);
    }
}

void DataGrid::setEditLock(bool locked)
{
    // Unlocked at once, locked once the events queued now have run: a row edited and posted
    // inside one handler (a flag set in passing) never repaints the whole grid twice.
    m_lockWanted = locked;
    if (!locked) {
        if (!isEnabled())
            setEnabled(true);
        return;
    }
    if (m_lockPending || !isEnabled())
        return;
    m_lockPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_lockPending = false;
        if (m_lockWanted && isEnabled())
            setEnabled(false);
    }, Qt::QueuedConnection);
}

void DataGrid::dataSetStateChanged()
{
    setEditLock(m_dataSet && m_dataSet->isEditing());
}

void DataGrid::dataSetCurrentRowChanged(int)
{
    syncFromDataSet();
}

bool DataGrid::searchIncrementally(const QString &text)
{
    if (!m_dataSet || !m_dataSet->isActive())
        return false;
    int column = currentIndex().column();
    if (column < 0)
        column = 0;
    const int field = m_model->fieldIndexOf(column);
    const int rows = qMin(m_model->rowCount(), m_dataSet->recordCount());
    if (field < 0 || rows == 0)
        return false;
    const int start = qMax(0, currentIndex().row());
    for (int i = 0; i < rows; ++i) {
        const int row = (start + i) % rows;
        if (DataGridModel::displayText(m_dataSet->value(row, field)).startsWith(text, Qt::CaseInsensitive)) {
            const QModelIndex index = m_model->index(row, column);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(index);
            return true;
        }
    }
    return false;
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (m_incrementalSearch) {
        if (isSearchKey(event)) {
            if (!m_searchClock.isValid() || m_searchClock.elapsed() > kSearchPauseMs)
                m_searchText.clear();
            m_searchClock.start();
            const QString candidate = m_searchText + event->text();
            if (searchIncrementally(candidate))
                m_searchText = candidate;
            else
                QApplication::beep();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Backspace && !m_searchText.isEmpty()) {
            m_searchText.chop(1);
            m_searchClock.start();
            if (!m_searchText.isEmpty())
                searchIncrementally(m_searchText);
            event->accept();
            return;
        }
    }
    m_searchText.clear();
    QTableView::keyPressEvent(event);
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid())
        Q_EMIT dblClick();
}

void DataGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);   // lays out the headers and the footer through updateGeometries
    fillWidth();
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (dx != 0)
        m_footer->update();
}

} // namespace platform
