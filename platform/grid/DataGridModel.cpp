/*
 * Shows the records of a client dataset as table rows under a list of declared columns, reading
 * each value from the dataset when a view asks for it. The dataset's signals lead to the
 * datasetXxx methods, which turn them into model notifications. m_rows is the row count views have
 * been told of, and it changes only between a begin call and its end call. resolveFields works out
 * the field and sortability of the columns ahead of time, so data and isSortable just look them
 * up.
 */
#include "platform/grid/DataGridModel.h"

#include "platform/dataset/ClientDataSet.h"

#include <QDateTime>

namespace platform {

DataGridModel::DataGridModel(QObject *parent) : QAbstractTableModel(parent) {}

DataGridModel::~DataGridModel() = default;

void DataGridModel::setDataSet(ClientDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    beginResetModel();
    // The old links go before the new dataset is stored, or signals of the former dataset would go
    // on changing the row count.
    for (const auto &link : m_links)
        disconnect(link);
    m_links.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_links << connect(dataSet, &ClientDataSet::reset, this, &DataGridModel::datasetReset)
                << connect(dataSet, &ClientDataSet::rowInserted, this, &DataGridModel::datasetRowInserted)
                << connect(dataSet, &ClientDataSet::rowRemoved, this, &DataGridModel::datasetRowRemoved)
                << connect(dataSet, &ClientDataSet::rowUpdated, this, &DataGridModel::datasetRowUpdated)
                << connect(dataSet, &ClientDataSet::dataChanged, this, &DataGridModel::datasetDataChanged)
                << connect(dataSet, &QObject::destroyed, this, [this] { setDataSet(nullptr); });
    }
    m_rows = datasetRows();
    resolveFields();
    endResetModel();
}

ClientDataSet *DataGridModel::dataSet() const
{
    return m_dataSet;
}

void DataGridModel::setColumns(const QList<GridColumn> &columns)
{
    // A reset, because the new list may have another number of columns. columnsChanged follows
    // endResetModel, so its listeners already find the new columns in place.
    beginResetModel();
    m_columns = columns;
    resolveFields();
    endResetModel();
    Q_EMIT columnsChanged();
}

void DataGridModel::updateColumn(int column, const GridColumn &value)
{
    if (column < 0 || column >= m_columns.size())
        return;
    // The old column is copied before it is overwritten; the comparisons below decide which
    // notifications are needed.
    const GridColumn old = m_columns[column];
    m_columns[column] = value;
    const bool fieldChanged = old.fieldName != value.fieldName;
    // Visibility counts here because automatic title buttons go to visible columns only.
    if (fieldChanged || old.visible != value.visible || old.titleButton != value.titleButton)
        resolveFields();
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    // A new title or width leaves the cells as they are. Without rows there is no last cell to
    // name, hence the test of m_rows.
    if (m_rows > 0 && (fieldChanged || old.alignment != value.alignment || old.checkBoxes != value.checkBoxes))
        Q_EMIT dataChanged(index(0, column), index(m_rows - 1, column));
}

void DataGridModel::setColumnWidth(int column, int width)
{
    if (column >= 0 && column < m_columns.size())
        m_columns[column].width = width;
}

void DataGridModel::moveColumn(int from, int to)
{
    if (from < 0 || from >= m_columns.size() || to < 0 || to >= m_columns.size() || from == to)
        return;
    // Qt wants the target as a position before the move, while QList::move takes the final index.
    // Moving column 1 to 3 therefore passes 4, and moving 3 to 1 passes 1. Equal positions were
    // turned away above because Qt refuses such a move.
    beginMoveColumns(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_columns.move(from, to);
    // The lookup arrays go by column position, so they must be rebuilt before views are told that
    // the move is done.
    resolveFields();
    endMoveColumns();
    Q_EMIT columnsChanged();
}

int DataGridModel::fieldIndexOf(int column) const
{
    return column >= 0 && size_t(column) < m_fieldIndex.size() ? m_fieldIndex[size_t(column)] : -1;
}

bool DataGridModel::isSortable(int column) const
{
    return column >= 0 && size_t(column) < m_sortable.size() && m_sortable[size_t(column)];
}

void DataGridModel::setAutoTitleButtons(bool on)
{
    if (m_autoTitleButtons == on)
        return;
    m_autoTitleButtons = on;
    resolveFields();
    if (!m_columns.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

int DataGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString DataGridModel::displayText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return value.toString();
}

QVariant DataGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size() || !m_dataSet)
        return QVariant();
    const GridColumn &column = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    // These roles share one lookup. A check box column answers only the check state and any other
    // column only the text, so a cell never shows both.
    case Qt::CheckStateRole: {
        const int field = m_fieldIndex[size_t(index.column())];
        const int row = datasetRow(index.row());
        // The dataset may be ahead of the row count while its notifications are suspended.
        if (field < 0 || row < 0 || row >= m_dataSet->recordCount())
            return QVariant();
        const QVariant value = m_dataSet->value(row, field);
        if (column.checkBoxes) {
            if (role != Qt::CheckStateRole)
                return QVariant();
            // Blanks around the digit do not matter. A null value becomes empty text and so ends
            // up partially checked.
            const QString text = displayText(value).trimmed();
            if (text == QLatin1String("1"))
                return Qt::Checked;
            if (text == QLatin1String("0"))
                return Qt::Unchecked;
            return Qt::PartiallyChecked;
        }
        if (role == Qt::CheckStateRole)
            return QVariant();
        return displayText(value);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.alignment);
    default:
        return QVariant();
    }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_columns[section].title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return QVariant();
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag views open no editor, although data answers the edit role.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Must run after every change to the number or order of columns: data indexes m_fieldIndex without
// a range check of its own. With no open dataset all columns keep -1 and are not sortable.
void DataGridModel::resolveFields()
{
    m_fieldIndex.assign(size_t(m_columns.size()), -1);
    m_sortable.assign(size_t(m_columns.size()), false);
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        GridColumn &column = m_columns[i];
        if (column.fieldName.isEmpty())
            continue;
        const int field = m_dataSet->fieldIndex(column.fieldName);
        m_fieldIndex[size_t(i)] = field;
        if (field < 0)
            continue;
        if (m_autoTitleButtons && column.visible)
            column.titleButton = true;
        m_sortable[size_t(i)] = column.titleButton;
    }
}

// Turns a row of the model into a row of the dataset. With an insertion pending at 2, row 1 stays
// 1 and row 2 reads record 3. With a removal pending at 2, row 2 gives -1 because its record is
// gone, and row 3 reads record 2.
int DataGridModel::datasetRow(int row) const
{
    // The dataset tells of an inserted or removed row after the fact; while the model announces
    // the change, its rows still have the old numbering.
    if (m_pendingInsert >= 0 && row >= m_pendingInsert)
        return row + 1;
    if (m_pendingRemove >= 0 && row >= m_pendingRemove)
        return row == m_pendingRemove ? -1 : row - 1;
    return row;
}

int DataGridModel::datasetRows() const
{
    return m_dataSet && m_dataSet->isActive() ? m_dataSet->recordCount() : 0;
}

void DataGridModel::datasetReset()
{
    beginResetModel();
    m_rows = datasetRows();
    resolveFields();
    endResetModel();
}

void DataGridModel::datasetRowInserted(int row)
{
    // One inserted row can be announced only when the dataset is exactly one record ahead. If the
    // model has 5 rows and the dataset already 7, other changes came in between and a reset is the
    // way back in step.
    if (row < 0 || row > m_rows || datasetRows() != m_rows + 1) {
        datasetReset();
        return;
    }
    // The pending row is set before beginInsertRows because views may read old rows while that
    // signal runs. It is cleared before the count grows, so listeners of the end signal read both
    // numberings as equal.
    m_pendingInsert = row;
    beginInsertRows(QModelIndex(), row, row);
    m_pendingInsert = -1;
    ++m_rows;
    endInsertRows();
}

void DataGridModel::datasetRowRemoved(int row)
{
    if (row < 0 || row >= m_rows || datasetRows() != m_rows - 1) {
        datasetReset();
        return;
    }
    // Same order as for an insertion; until beginRemoveRows returns, the removed row itself reads
    // as empty.
    m_pendingRemove = row;
    beginRemoveRows(QModelIndex(), row, row);
    m_pendingRemove = -1;
    --m_rows;
    endRemoveRows();
}

void DataGridModel::datasetRowUpdated(int row)
{
    if (row >= 0 && row < m_rows && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void DataGridModel::datasetDataChanged(int)
{
    if (!m_dataSet)
        return;
    if (datasetRows() != m_rows) {   // opened or closed without a reset of its own
        datasetReset();
        return;
    }
    // The field argument is not used: the whole current row is refreshed, and a row number out of
    // range is ignored there.
    datasetRowUpdated(m_dataSet->recNo());
}

} // namespace platform
