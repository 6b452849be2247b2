/*
 * Feeds an editable combo box from the rows of a list dataset and ties its text to a key held in
 * another dataset. The list model reads the dataset in place and turns its structural changes into
 * model resets, around which the box saves and restores its text. Picking a row puts the list
 * field in the box and the key in the bound field; a change of the bound data runs the opposite
 * look-up, from key to text. That look-up runs only from setDataSource and dataChange, so the list
 * source and field names belong before setDataSource.
 */
#include "platform/widgets/LookupComboBox.h"

#include "platform/core/Guard.h"
#include "platform/dataset/ClientDataSet.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableView>

namespace platform {

LookupListModel::LookupListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

LookupListModel::~LookupListModel() = default;

void LookupListModel::setSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        Connect(m_source, &DataSource::dataSetChanged, this, &LookupListModel::attach);
    // The source may already have a dataset, so attach runs at once rather than waiting for
    // dataSetChanged.
    attach();
}

void LookupListModel::setFieldNames(const QStringList &names)
{
    m_fieldNames = names;
    refresh();
}

ClientDataSet *LookupListModel::dataSet() const
{
    return m_dataSet;
}

void LookupListModel::attach()
{
    // The dataset's connections are kept as handles because setSource only disconnects the source;
    // left in place, the previous dataset would go on resetting this model.
    for (const auto &link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
    m_dataSet = m_source ? m_source->dataSet() : nullptr;
    if (m_dataSet) {
        // Inserts and removals reset the whole model, while an updated row only repaints its cells
        // and so leaves the box's index and text alone.
        m_links << Connect(m_dataSet, &ClientDataSet::reset, this, &LookupListModel::refresh)
                << Connect(m_dataSet, &ClientDataSet::rowInserted, this, &LookupListModel::refresh)
                << Connect(m_dataSet, &ClientDataSet::rowRemoved, this, &LookupListModel::refresh)
                << Connect(m_dataSet, &ClientDataSet::rowUpdated, this, [this](int row) {
                       if (row >= 0 && row < rowCount() && columnCount() > 0)
                           Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
                   });
    }
    refresh();
}

// Looks up the dataset column of each field once, so data() needs no search by name. With fields
// CODE and NAME and a dataset that has only NAME, as column 3, m_columns becomes -1, 3. A closed
// dataset gives -1 throughout.
void LookupListModel::refresh()
{
    beginResetModel();
    m_columns.clear();
    for (const QString &name : std::as_const(m_fieldNames))
        m_columns << (m_dataSet && m_dataSet->isActive() ? m_dataSet->fieldIndex(name) : -1);
    endResetModel();
}

int LookupListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_dataSet || !m_dataSet->isActive())
        return 0;
    return m_dataSet->recordCount();
}

int LookupListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fieldNames.size());
}

QVariant LookupListModel::data(const QModelIndex &index, int role) const
{
    // EditRole is answered as well because an editable QComboBox reads its item text through that
    // role.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int column = m_columns.value(index.column(), -1);
    if (column < 0 || !m_dataSet)
        return {};
    const QVariant value = m_dataSet->value(index.row(), column);
    return value.isNull() ? QString() : value.toString();
}

QVariant LookupListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_fieldNames.size())
        return m_titles.value(m_fieldNames.at(section).toUpper(), m_fieldNames.at(section));
    return QAbstractTableModel::headerData(section, orientation, role);
}

LookupComboBox::LookupComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_model(new LookupListModel(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // An editable box gets a completer by default, which would complete typed text to a list
    // entry. Removing it needs the line edit, so setEditable comes first.
    setCompleter(nullptr);
    auto *view = new QTableView(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setShowGrid(false);
    setModel(m_model);
    setView(view);
    // Keep the typed text when the list resets underneath the box.
    Connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_pendingText = text(); });
    // Connected after setModel, so QComboBox's own reset handler, which clears the line edit, has
    // run before the text is put back.
    Connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Clearing the index can change the text too, so it precedes setText.
        setCurrentIndex(-1);
        setText(m_pendingText);
    });
    // activated comes from a user's choice, not from setCurrentIndex, so resets never write to the
    // bound field.
    Connect(this, qOverload<int>(&QComboBox::activated), this, &LookupComboBox::rowChosen);
}

LookupComboBox::~LookupComboBox() = default;

void LookupComboBox::setListSource(DataSource *source)
{
    m_listSource = source;
    m_model->setSource(source);
}

void LookupComboBox::setKeyFieldName(const QString &name)
{
    m_keyField = name;
}

void LookupComboBox::setListFieldName(const QString &name)
{
    m_listField = name;
    updateColumns();
}

void LookupComboBox::setDropDownFieldNames(const QStringList &names)
{
    m_dropDownFields = names;
    updateColumns();
}

void LookupListModel::setTitles(const QHash<QString, QString> &titles)
{
    // Keys are stored in upper case, as headerData looks them up, which makes titles independent
    // of the case of field names.
    m_titles.clear();
    for (auto it = titles.begin(); it != titles.end(); ++it)
        m_titles.insert(it.key().toUpper(), it.value());
    if (!m_fieldNames.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_fieldNames.size()) - 1);
}

// Pairs titles with m_dropDownFields by position, so the names must be set first. The model's own
// list is not used because a prepended list field would shift every title by one. Surplus titles
// are dropped.
void LookupComboBox::setDropDownTitles(const QStringList &titles)
{
    QHash<QString, QString> byName;
    for (qsizetype i = 0; i < titles.size() && i < m_dropDownFields.size(); ++i)
        byName.insert(m_dropDownFields.at(i), titles.at(i));
    m_model->setTitles(byName);
}

// Makes sure the list field is a column and makes it the one the box takes its text from. List
// field NAME with CODE, TEL gives NAME, CODE, TEL and column 0; with CODE, NAME the list stays and
// the column is 1.
void LookupComboBox::updateColumns()
{
    QStringList names = m_dropDownFields;
    if (!m_listField.isEmpty() && !names.contains(m_listField, Qt::CaseInsensitive))
        names.prepend(m_listField);
    m_model->setFieldNames(names);
    int column = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(m_listField, Qt::CaseInsensitive) == 0)
            column = i;
    }
    setModelColumn(column);
}

void LookupComboBox::setDataSource(DataSource *source, const QString &dataFieldName)
{
    if (m_dataLink)
        disconnect(m_dataLink);
    m_dataSource = source;
    m_dataField = dataFieldName;
    if (m_dataSource)
        m_dataLink = Connect(m_dataSource, &DataSource::dataChange, this, [this](int) { showDataField(); });
    showDataField();
}

QString LookupComboBox::text() const
{
    return lineEdit() ? lineEdit()->text() : currentText();
}

void LookupComboBox::setText(const QString &text)
{
    if (lineEdit())
        lineEdit()->setText(text);
}

// Works from the text, so a typed entry counts without a row being chosen. The match is exact and
// case-sensitive, the first matching row wins, and null cells are skipped so that an empty box
// does not match them.
QVariant LookupComboBox::keyValue() const
{
    ClientDataSet *rows = m_model->dataSet();
    if (!rows || !rows->isActive())
        return {};
    const int listColumn = rows->fieldIndex(m_listField);
    const int keyColumn = rows->fieldIndex(m_keyField);
    if (listColumn < 0 || keyColumn < 0)
        return {};
    const QString current = text();
    for (int row = 0; row < rows->recordCount(); ++row) {
        const QVariant cell = rows->value(row, listColumn);
        if (!cell.isNull() && cell.toString() == current)
            return rows->value(row, keyColumn);
    }
    return {};
}

void LookupComboBox::rowChosen(int row)
{
    ClientDataSet *rows = m_model->dataSet();
    if (!rows || row < 0 || row >= rows->recordCount())
        return;
    const int listColumn = rows->fieldIndex(m_listField);
    if (listColumn >= 0)
        setText(rows->value(row, listColumn).toString());
    ClientDataSet *target = m_dataSource ? m_dataSource->dataSet() : nullptr;
    if (!target || m_dataField.isEmpty())
        return;
    const DataSetState state = target->state();
    // Outside Edit and Insert the choice changes only the text shown.
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        return;
    const int keyColumn = rows->fieldIndex(m_keyField);
    if (keyColumn < 0)
        return;
    // If the write raises dataChange, this flag keeps showDataField from replacing the chosen text
    // with that of the first row having the same key.
    m_writing = true;
    target->fieldByName(m_dataField).setValue(rows->value(row, keyColumn));
    m_writing = false;
}

void LookupComboBox::showDataField()
{
    if (m_writing)
        return;
    // Without an open dataset, a known field and a current record there is no key to show, so the
    // box is emptied.
    ClientDataSet *target = m_dataSource ? m_dataSource->dataSet() : nullptr;
    if (!target || !target->isActive() || m_dataField.isEmpty() || target->fieldIndex(m_dataField) < 0
        || target->recNo() < 0) {
        setText(QString());
        return;
    }
    const QVariant key = target->fieldByName(m_dataField).value();
    ClientDataSet *rows = m_model->dataSet();
    if (rows && rows->isActive()) {
        const int keyColumn = rows->fieldIndex(m_keyField);
        const int listColumn = rows->fieldIndex(m_listField);
        if (keyColumn >= 0 && listColumn >= 0) {
            for (int row = 0; row < rows->recordCount(); ++row) {
                if (rows->value(row, keyColumn) == key) {
                    setText(rows->value(row, listColumn).toString());
                    return;
                }
            }
        }
    }
    // A key with no list row, or a closed list, is shown as it is: key 17 appears as "17".
    setText(key.isNull() ? QString() : key.toString());
}

void LookupComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Focus moving into the box's own drop-down is not leaving it.
    if (event->reason() != Qt::PopupFocusReason)
        Q_EMIT exited();
}

} // namespace platform
