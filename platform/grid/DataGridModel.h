#pragma once

#include "platform/core/Export.h"
#include "platform/grid/GridColumn.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace platform {

class ClientDataSet;

// Table model over a client dataset and a list of declared columns. Rows are the dataset's
// records in its current order, read on demand: nothing is copied. The row count is kept in
// step with the dataset's notifications so that views always see consistent changes.
class NOTICE_PLATFORM_EXPORT DataGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataGridModel(QObject *parent = nullptr);
    ~DataGridModel() override;

    void setDataSet(ClientDataSet *dataSet);
    ClientDataSet *dataSet() const;

    const QList<GridColumn> &columns() const { return m_columns; }
    void setColumns(const QList<GridColumn> &columns);
    // Changes of one column that keep the structure: width, title, alignment, footers, ...
    void updateColumn(int column, const GridColumn &value);
    void moveColumn(int from, int to);
    // Records a width the view already shows (no notification).
    void setColumnWidth(int column, int width);
    // Index of the dataset field behind the column, -1 when it has none.
    int fieldIndexOf(int column) const;
    // Whether the column sorts from its title: a title button over a field of the open dataset.
    // Decided when columns are declared or changed and when the dataset opens, closes or
    // resets; painting only reads it.
    bool isSortable(int column) const;
    // When on, a visible column over a field of the open dataset becomes a title button at
    // those same moments (and stays one).
    void setAutoTitleButtons(bool on);
    bool autoTitleButtons() const { return m_autoTitleButtons; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Text shown for a value (null as empty text, date-times as "yyyy-MM-dd hh:mm:ss").
    static QString displayText(const QVariant &value);

Q_SIGNALS:
    void columnsChanged();

private:
    void resolveFields();
    void datasetReset();
    void datasetRowInserted(int row);
    void datasetRowRemoved(int row);
    void datasetRowUpdated(int row);
    void datasetDataChanged(int field);
    int datasetRows() const;
    int datasetRow(int row) const;

    QPointer<ClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_links;
    QList<GridColumn> m_columns;
    std::vector<int> m_fieldIndex;
    std::vector<bool> m_sortable;
    bool m_autoTitleButtons = false;
    int m_rows = 0;
    int m_pendingInsert = -1;
    int m_pendingRemove = -1;
};

} // namespace platform
