#pragma once

#include "platform/core/Export.h"
#include "platform/grid/GridColumn.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QTableView>

#include <functional>

class QAbstractButton;
class QScrollBar;

namespace platform {

class ClientDataSet;
class DataSource;
class DataGridModel;
class GridFooterBar;
class GridHeader;
class GridIndicator;

// What a cell-parameters handler may change before a cell is drawn.
struct NOTICE_PLATFORM_EXPORT GridCellParams
{
    int row = -1;            // dataset row being drawn
    int column = -1;         // grid column
    QString fieldName;
    bool selected = false;
    QColor background;
    QColor foreground;
    QFont font;
};

// Data grid over the dataset of a data source. The grid's current row is the dataset's cursor
// both ways; titles with a title button sort the dataset itself (Ctrl adds a column to the
// sort); up to a few footer rows under the columns show static texts or the record count.
// Nothing is edited through the grid.
class NOTICE_PLATFORM_EXPORT DataGrid : public QTableView
{
    Q_OBJECT
public:
    using CellParamsHandler = std::function<void(GridCellParams &)>;

    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    ClientDataSet *dataSet() const;
    DataGridModel *gridModel() const { return m_model; }

    // Declared columns, in grid order. With none declared, opening the dataset declares one
    // column per field.
    QList<GridColumn> columns() const;
    void setColumns(const QList<GridColumn> &columns);
    int columnCount() const;
    GridColumn column(int index) const;
    void setColumn(int index, const GridColumn &column);
    // The visible column of this field (case-insensitive) is shown as wide as the viewport
    // leaves beside the others, never narrower than its own width, which stays as it is; empty:
    // none. Resizing that column by hand ends the filling.
    void setFillField(const QString &fieldName);
    QString fillField() const { return m_fillField; }
    void moveColumn(int from, int to);
    // First column whose field name equals name ignoring case, -1 when none.
    int findColumn(const QString &fieldName) const;

    void setFooterRowCount(int rows);
    int footerRowCount() const { return m_footerRows; }
    void setFooterColor(const QColor &color);
    QColor footerColor() const { return m_footerColor; }
    // The text a footer cell shows now (empty when the column has no such footer).
    QString footerText(int column, int footerRow) const;
    // Width in pixels the footer's text may use: its own column, and where the text is wider,
    // the following visible columns in display order whose footer in that row is empty.
    int footerTextWidth(int column, int footerRow) const;

    void setIndicatorVisible(bool visible);
    bool isIndicatorVisible() const;
    void setColumnLines(bool on);
    bool columnLines() const { return m_columnLines; }
    void setRowLines(bool on);
    bool rowLines() const { return m_rowLines; }
    void setMultiSelect(bool on);
    bool multiSelect() const { return m_multiSelect; }
    // Title buttons sort; with multi-sort marking Ctrl+click adds a column to the sort.
    void setSortMarking(bool on) { m_sortMarking = on; }
    bool sortMarking() const { return m_sortMarking; }
    void setMultiSortMarking(bool on) { m_multiSortMarking = on; }
    bool multiSortMarking() const { return m_multiSortMarking; }
    // Typing printable text searches the current column.
    void setIncrementalSearch(bool on) { m_incrementalSearch = on; }
    bool incrementalSearch() const { return m_incrementalSearch; }
    QString incrementalSearchText() const { return m_searchText; }

    // Visible columns over a field of the open dataset become title buttons when columns are
    // declared or changed and when the dataset opens.
    void setAutoTitleButtons(bool on);
    bool autoTitleButtons() const;
    // Whether a click on the column's title sorts the dataset: sort marking is on and the
    // column is a title button over a field of the open dataset. Known without painting.
    bool isColumnSortable(int column) const;
    // Sort position (1 = first) and direction of the column's field in the dataset's sort;
    // 0 when the column is not part of it.
    int sortMarker(int column, bool *descending = nullptr) const;
    // The click on a title, as the mouse gives it (tests and keyboard users).
    void clickTitle(int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Dataset rows selected, ascending.
    QList<int> selectedRows() const;
    void selectRows(const QList<int> &rows);

    // Called for every cell drawn; must not throw (an error is reported once and the cell drawn
    // with the default colours).
    void setCellParamsHandler(CellParamsHandler handler);

    // Locks the grid while its dataset is edited (its own dataset's state does so by itself):
    // disabled once the events queued now have run, enabled again at once.
    void setEditLock(bool locked);
    const CellParamsHandler &cellParamsHandler() const { return m_cellParams; }
    // Used by the delegate: the colours and font a cell is drawn with.
    GridCellParams cellParams(const QModelIndex &index, bool selected) const;

Q_SIGNALS:
    // A cell of the column is being drawn (visible cells only).
    void drawColumnCell(int row, int column);
    void titleBtnClick(int column);
    void dblClick();
    void columnMoved(int from, int to);
    void columnResized(int column, int width);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void attachDataSet();
    void applyColumnsToHeader();
    // Makes the dataset's row current; reselect also when it is current already.
    void syncFromDataSet(bool reselect = false);
    void dataSetStateChanged();
    void dataSetCurrentRowChanged(int row);
    void autoDeclareColumns();
    void fillWidth();
    void headerSectionMoved(int logical, int oldVisual, int newVisual);
    void headerSectionResized(int logical, int oldSize, int newSize);
    void updateFooterGeometry();
    static void setScrollRange(QScrollBar *bar, QHeaderView *header, QAbstractItemView::ScrollMode mode, int room);
    bool searchIncrementally(const QString &text);

    DataGridModel *m_model;
    GridHeader *m_header;
    GridIndicator *m_indicator;
    GridFooterBar *m_footer;
    QAbstractButton *m_corner = nullptr;
    QPointer<DataSource> m_source;
    QPointer<ClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_dsLinks;
    QMetaObject::Connection m_sourceLink;
    CellParamsHandler m_cellParams;
    QColor m_footerColor{221, 221, 255};
    int m_footerRows = 0;
    bool m_columnLines = true;
    bool m_rowLines = true;
    bool m_multiSelect = false;
    bool m_sortMarking = true;
    bool m_multiSortMarking = true;
    bool m_incrementalSearch = true;
    bool m_autoColumns = false;
    bool m_syncing = false;
    mutable bool m_cellParamsFailed = false;   // set while painting
    bool m_applyingHeader = false;
    QString m_fillField;
    bool m_inGeometries = false;
    bool m_lockPending = false;
    bool m_lockWanted = false;
    QString m_searchText;
    QElapsedTimer m_searchClock;

    friend class GridFooterBar;
    friend class GridHeader;
    friend class GridIndicator;
};

} // namespace platform
