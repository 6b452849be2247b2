/*
 * Keeps the rows of a query in memory, lets one current row be edited through a buffer, and writes
 * the logged changes to the database later. open() fills a RowStore, whose row ids are arranged in
 * two lists, load order and view order. Fields read the current row or, in an editing state, the
 * buffer, which post() stores. Posts and deletes maintain row statuses and a change log that
 * applyUpdates sends, mergeChangeLog accepts and cancelUpdates undoes. Change signals fall silent
 * while controls are disabled; DataSource relays state and data changes of the data set attached
 * to it.
 */
#include "platform/dataset/ClientDataSet.h"

#include "platform/dataset/CommandText.h"
#include "platform/dataset/RowStore.h"
#include "platform/dataset/UpdateStatements.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <unordered_map>

namespace platform {

namespace {

// Accepts 1, 0, true and false in any letter case and with blanks around them; for other text it
// answers false and leaves value untouched.
bool parseBool(const QString &text, bool &value)
{
    const QString t = text.trimmed();
    if (t == u"1" || t.compare(u"true", Qt::CaseInsensitive) == 0) { value = true; return true; }
    if (t == u"0" || t.compare(u"false", Qt::CaseInsensitive) == 0) { value = false; return true; }
    return false;
}

// A text value for a field of a typed column: converted where the text converts.
QVariant convertText(const QString &text, ColumnType type)
{
    if (type == ColumnType::Text || type == ColumnType::Unknown || type == ColumnType::Bytes)
        return text;
    // Blank text in a typed column means no value, so it becomes null rather than zero or a failed
    // conversion.
    if (text.trimmed().isEmpty())
        return QVariant();
    bool ok = false;
    switch (type) {
    case ColumnType::Integer: {
        const qint64 i = text.trimmed().toLongLong(&ok);
        if (ok)
            return i;
        // A fraction typed into an integer column is kept, not cut: "12.5" fails as an integer and
        // is returned as the double 12.5.
        const double d = text.trimmed().toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case ColumnType::Float: {
        const double d = text.trimmed().toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case ColumnType::DateTime: {
        QDate date;
        QTime time;
        if (ParseDateTimeText(QStringView(text).trimmed(), date, time))
            return QDateTime(date, time);
        break;
    }
    case ColumnType::Bool: {
        bool b = false;
        if (parseBool(text, b))
            return b;
        break;
    }
    default:
        break;
    }
    // Text that does not convert is returned unchanged, so "abc" in an integer column stays a
    // string in the buffer, and nothing is thrown here.
    return text;
}

} // namespace

// Rows are known by their id in the store, which stays the same while positions shift. A status
// records each row's place in the change log: Pending while a new row is still being filled in,
// Inserted once posted, Modified or Deleted for a loaded row, and Dead for a row or copy that no
// longer counts.
struct ClientDataSet::Private
{
    ClientDataSet *q;
    QPointer<Connection> connection;
    QString commandText;
    Params params;
    QString updateTable;

    bool active = false;
    DataSetState state = DataSetState::Inactive;

    std::vector<ColumnInfo> fields;
    QHash<QString, int> fieldLookup;       // case-folded name -> index

    RowStore store;
    std::vector<quint32> order;            // rows in view order
    // Sorting leaves this list alone, which is how an empty sort list can bring the load order
    // back. Rows added or deleted must be kept in step here and in order.
    std::vector<quint32> natural;          // rows in load order
    QList<SortField> sortFields;
    int current = -1;                      // index into order
    // Set by the navigation methods, not derived from current: standing on the last row does not
    // by itself mean eof.
    bool eof = true;
    bool bof = true;

    // Edit, insert and key-search buffer
    std::vector<QVariant> buffer;
    // Lets post() leave a row and the change log alone when an edit assigned nothing.
    bool bufferModified = false;
    DataSetState stateBeforeKey = DataSetState::Browse;

    // Change log
    int changes = 0;
    // An entry is made at the first post that changes a loaded row and stays until the change is
    // saved, merged or undone, even when the row is deleted meanwhile.
    std::unordered_map<quint32, quint32> originals;   // modified row -> copy of its loaded values
    // The successor is the row that followed in load order at the moment of deletion, or
    // quint32(-1) when the deleted row was the last; cancelUpdates needs it to find the old place.
    struct Deletion { quint32 row; quint32 successor; };
    std::vector<Deletion> deleted;                    // in the order of deletion
    std::vector<ApplyError> lastErrors;

    int disableCount = 0;
    // Compared in enableControls, so that a state change made in silence is still announced once.
    DataSetState stateAtDisable = DataSetState::Inactive;

    explicit Private(ClientDataSet *owner) : q(owner) {}

    // Signals raised while controls are disabled are dropped, not queued; enableControls makes up
    // for them with one reset.
    bool notifying() const { return disableCount == 0; }
    void emitState() { if (notifying()) Q_EMIT q->stateChanged(); }
    void emitData(int field) { if (notifying()) Q_EMIT q->dataChanged(field); }
    void emitReset() { if (notifying()) Q_EMIT q->reset(); }
    void emitCurrent() { if (notifying()) Q_EMIT q->currentRowChanged(current); }
    void emitUpdated(int row) { if (notifying()) Q_EMIT q->rowUpdated(row); }
    void emitInserted(int row) { if (notifying()) Q_EMIT q->rowInserted(row); }
    void emitRemoved(int row) { if (notifying()) Q_EMIT q->rowRemoved(row); }

    void setState(DataSetState s)
    {
        if (state == s)
            return;
        state = s;
        emitState();
    }

    void requireActive() const
    {
        if (!active)
            throw Exception(QStringLiteral("数据集尚未打开：请先查询，再对其中的数据操作。"));
    }
    void requireField(int index) const
    {
        if (index < 0 || index >= int(fields.size()))
            throw Exception(QStringLiteral("数据集没有第 %1 个字段：请检查查询语句所选的列。").arg(index));
    }
    bool editing() const
    {
        // Key search counts as editing because it uses the same buffer: fields can be assigned,
        // but the values never reach a row.
        return state == DataSetState::Edit || state == DataSetState::Insert || state == DataSetState::SetKey;
    }

    void setFields(std::vector<ColumnInfo> columns)
    {
        fields = std::move(columns);
        fieldLookup.clear();
        for (int i = 0; i < int(fields.size()); ++i) {
            const QString key = fields[size_t(i)].name.toCaseFolded();
            // Of two columns whose names differ only in case the first wins: with ID and id the
            // lookup answers index 0, and the second is reached by index only.
            if (!fieldLookup.contains(key))
                fieldLookup.insert(key, i);
        }
    }

    void clearData()
    {
        // The store is sized by the field list, so setFields must run before this when the columns
        // change.
        store.clear(int(fields.size()));
        order.clear();
        order.shrink_to_fit();
        natural.clear();
        natural.shrink_to_fit();
        originals.clear();
        deleted.clear();
        changes = 0;
        current = -1;
        eof = bof = true;
        buffer.clear();
        bufferModified = false;
        // The sort fields name columns of the old data, so new data starts in load order.
        sortFields.clear();
    }

    QVariant cell(quint32 row, int column) const { return store.value(row, column); }
    void storeCell(quint32 row, int column, const QVariant &value)
    {
        store.set(row, column, value, fields[size_t(column)].type);
    }

    // Orders the rows by the sort fields (load order when there are none); keep stays the
    // current row when it is still there.
    void applySort(quint32 keep)
    {
        std::vector<std::pair<int, bool>> keys;
        for (const SortField &f : sortFields) {
            const int index = q->fieldIndex(f.name);
            if (index < 0)
                throw Exception(QStringLiteral("数据集没有字段“%1”：请检查查询语句所选的列。").arg(f.name));
            keys.emplace_back(index, f.descending);
        }
        // Works on a copy taken from load order, so an error thrown while sorting leaves the
        // current view as it was.
        std::vector<quint32> sorted = natural;
        store.sortRows(sorted, keys);
        order = std::move(sorted);
        auto it = std::find(order.begin(), order.end(), keep);
        // A row that is gone, or the id quint32(-1) for none, falls back to the first row. With
        // order 7, 3, 5 and keep 5, current becomes 2.
        current = order.empty() ? -1 : (it == order.end() ? 0 : int(it - order.begin()));
    }

    quint32 currentRowId() const { return current >= 0 ? order[size_t(current)] : quint32(-1); }

    // --- cursor ---

    void moveTo(int row)
    {
        // Staying on the same row raises no signal, so callers may change only the eof and bof
        // flags and still call this.
        if (row == current)
            return;
        current = row;
        emitCurrent();
        emitData(-1);
    }

    // Leaves edit or insert state by posting, as moving the cursor does.
    void checkBrowse()
    {
        // Every cursor move, sort and save starts here, so a buffer never outlives the row it
        // belongs to. A key search is given up instead of posted.
        if (state == DataSetState::Edit || state == DataSetState::Insert)
            q->post();
        else if (state == DataSetState::SetKey)
            q->cancel();
    }

    QVariant currentValue(int column) const
    {
        requireField(column);
        // Comes before the test for a current row, because a key search has values to read even in
        // an empty data set.
        if (editing())
            return buffer[size_t(column)];
        if (current < 0)
            return QVariant();
        return cell(order[size_t(current)], column);
    }

    void setCurrentValue(int column, const QVariant &value)
    {
        requireField(column);
        if (!editing())
            throw Exception(QStringLiteral("数据集不在编辑或新增状态：请先编辑或新增一条记录，再保存。"));
        QVariant v = value;
        // Only strings are converted: "12" assigned to an integer column becomes the number 12,
        // while a value of another type goes into the buffer as given.
        if (v.typeId() == QMetaType::QString && !v.isNull())
            v = convertText(v.toString(), fields[size_t(column)].type);
        buffer[size_t(column)] = v;
        bufferModified = true;
        // Key-search values belong to no row on display, so only the field's own listeners hear of
        // them.
        if (state != DataSetState::SetKey)
            emitUpdated(current);
        emitData(column);
    }

    void removeFromNatural(quint32 row)
    {
        auto it = std::find(natural.begin(), natural.end(), row);
        if (it != natural.end())
            natural.erase(it);
    }
};

// ---------------------------------------------------------------- Field

QString Field::name() const
{
    // A field holds just the data set and an index, so the index is checked at each use: after a
    // reopening with fewer columns an old field throws instead of reading out of range.
    m_dataSet->d->requireField(m_index);
    return m_dataSet->d->fields[size_t(m_index)].name;
}

QVariant Field::value() const { return m_dataSet->d->currentValue(m_index); }

bool Field::isNull() const { return value().isNull(); }

QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        // Milliseconds only when there are any, so that the text sets the same value again.
        return DateTimeText(v.toDateTime());
    case QMetaType::Double: {
        // 15 digits where they read back as the same value, else the shortest text that does.
        const double d = v.toDouble();
        const QString text = QString::number(d, 'g', 15);
        // The double 0.1 + 0.2 prints as 0.3 with 15 digits, which reads back as another value, so
        // the longer 0.30000000000000004 is used; a plain 0.1 keeps its short form.
        return text.toDouble() == d ? text : QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

// Gives 0 for null and for whatever cannot be read as a number, so a caller that must tell the two
// from a real zero has to ask isNull or asString.
qint64 Field::asInteger() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong: case QMetaType::Int: case QMetaType::Bool:
        return v.toLongLong();
    case QMetaType::Double:
        return qRound64(v.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        const QString t = v.toString().trimmed();
        const qint64 i = t.toLongLong(&ok);
        if (ok)
            return i;
        const double d = t.toDouble(&ok);
        // Text is tried as a whole number first, which keeps all digits of large values, and only
        // then as a double: "2.6" gives 3 and "abc" gives 0.
        return ok ? qRound64(d) : 0;
    }
    default: {
        bool ok = false;
        const qint64 i = v.toLongLong(&ok);
        return ok ? i : 0;
    }
    }
}

double Field::asFloat() const
{
    const QVariant v = value();
    // A date has no numeric reading here and counts as 0, like null.
    if (v.isNull() || v.typeId() == QMetaType::QDateTime)
        return 0;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    return ok ? d : 0;
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QString) {
        QDate date;
        QTime time;
        if (ParseDateTimeText(QStringView(v.toString()).trimmed(), date, time))
            return QDateTime(date, time);
    }
    // An invalid QDateTime stands for null, for unreadable text and for values of other types.
    return QDateTime();
}

void Field::setValue(const QVariant &value) { m_dataSet->d->setCurrentValue(m_index, value); }

void Field::setAsString(const QString &text)
{
    m_dataSet->d->requireField(m_index);
    // Goes through the same conversion as setValue, so blank text clears a numeric, date or
    // boolean field but stays text in a text column.
    m_dataSet->d->setCurrentValue(m_index, text);
}

void Field::clear() { m_dataSet->d->setCurrentValue(m_index, QVariant()); }

// ---------------------------------------------------------------- ClientDataSet

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

ClientDataSet::~ClientDataSet() = default;

// The pointer is guarded and not owned: when the connection is destroyed first it turns null, and
// open, execute and applyUpdates then throw a message.
void ClientDataSet::setRemoteServer(Connection *connection) { d->connection = connection; }
Connection *ClientDataSet::remoteServer() const { return d->connection; }
void ClientDataSet::setCommandText(const QString &sql) { d->commandText = sql; }
const QString &ClientDataSet::commandText() const { return d->commandText; }

void ClientDataSet::setParam(const QString &name, const QVariant &value)
{
    SetParam(d->params, name, value);
}

void ClientDataSet::setParams(const Params &params) { d->params = MergedParams(params); }
void ClientDataSet::clearParams() { d->params.clear(); }
const Params &ClientDataSet::params() const { return d->params; }
void ClientDataSet::setUpdateTable(const QString &table) { d->updateTable = table; }

QString ClientDataSet::updateTable() const
{
    // An explicitly set table wins; otherwise the name is derived from the query. An empty result
    // is refused only when applyUpdates has changes to save.
    return d->updateTable.isEmpty() ? TableOfQuery(d->commandText) : d->updateTable;
}

// Does nothing when already active, so a changed command or parameter takes effect only after
// close().
void ClientDataSet::open()
{
    if (d->active)
        return;
    if (!d->connection)
        throw Exception(QStringLiteral("数据集没有数据库连接：请重新打开窗体；仍不行时请重新启动程序。"));
    if (d->commandText.trimmed().isEmpty())
        throw Exception(QStringLiteral("数据集没有查询语句：请联系系统管理员。"));
    int columns = 0;
    try {
        // The column callback has to come before the first row: it lays out the store and sets
        // columns, which is 0 until then, so earlier rows would take no values.
        d->connection->queryRows(
            d->commandText, d->params,
            [&](const std::vector<ColumnInfo> &info) {
                d->setFields(info);
                d->clearData();
                columns = int(info.size());
            },
            [&](const QSqlQuery &query) {
                const quint32 row = d->store.addRow();
                for (int c = 0; c < columns; ++c)
                    d->storeCell(row, c, query.value(c));
                d->natural.push_back(row);
            });
    } catch (...) {
        // A query that breaks off midway leaves no half-filled data behind; active was never set,
        // so the data set stays closed and the caller gets the error.
        d->setFields({});
        d->clearData();
        throw;
    }
    d->natural.shrink_to_fit();
    d->order = d->natural;
    // Everything listeners may ask for is in place before the first signal goes out.
    d->active = true;
    d->current = d->order.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->order.empty();
    d->setState(DataSetState::Browse);
    d->emitReset();
    d->emitCurrent();
    d->emitData(-1);
}

void ClientDataSet::execute()
{
    if (!d->connection)
        throw Exception(QStringLiteral("数据集没有数据库连接：请重新打开窗体；仍不行时请重新启动程序。"));
    if (d->commandText.trimmed().isEmpty())
        throw Exception(QStringLiteral("数据集没有查询语句：请联系系统管理员。"));
    // Runs the command for its effect alone: rows, state and change log are not touched, and the
    // data set need not be open.
    d->connection->execute(d->commandText, d->params);
}

// Discards an open edit and all unsaved changes without posting or asking. The connection,
// command, parameters and update table remain, so open() can run the query again.
void ClientDataSet::close()
{
    if (!d->active && d->state == DataSetState::Inactive)
        return;
    d->active = false;
    d->setFields({});
    d->clearData();
    d->lastErrors.clear();
    d->setState(DataSetState::Inactive);
    d->emitReset();
    d->emitData(-1);
}

bool ClientDataSet::isActive() const { return d->active; }
DataSetState ClientDataSet::state() const { return d->state; }
bool ClientDataSet::isEditing() const { return d->editing(); }

int ClientDataSet::fieldCount() const { return int(d->fields.size()); }

QStringList ClientDataSet::fieldNames() const
{
    QStringList names;
    for (const ColumnInfo &f : d->fields)
        names.append(f.name);
    return names;
}

int ClientDataSet::fieldIndex(const QString &name) const
{
    // Answers -1 for an unknown name, whatever the letter case; fieldByName turns that into an
    // exception and findField into an empty optional.
    return d->fieldLookup.value(name.toCaseFolded(), -1);
}

ColumnType ClientDataSet::fieldType(int index) const
{
    d->requireField(index);
    return d->fields[size_t(index)].type;
}

Field ClientDataSet::field(int index)
{
    d->requireField(index);
    return Field(this, index);
}

Field ClientDataSet::fieldByName(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw Exception(QStringLiteral("数据集没有字段“%1”：请检查查询语句所选的列。").arg(name));
    return Field(this, index);
}

std::optional<Field> ClientDataSet::findField(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        return std::nullopt;
    return Field(this, index);
}

QVariant ClientDataSet::value(int row, int column) const
{
    // Views may ask for positions that have just vanished, so a row or column out of range gives
    // null instead of an error.
    if (row < 0 || row >= int(d->order.size()) || column < 0 || column >= int(d->fields.size()))
        return QVariant();
    // Shows the row being edited with its unposted values. A key search is left out here, so the
    // view keeps showing the stored row.
    if (row == d->current && (d->state == DataSetState::Edit || d->state == DataSetState::Insert))
        return d->buffer[size_t(column)];
    return d->cell(d->order[size_t(row)], column);
}

// Includes a new row that is not posted yet, since append and insert put it into the view at once.
int ClientDataSet::recordCount() const { return int(d->order.size()); }
bool ClientDataSet::isEmpty() const { return d->order.empty(); }
int ClientDataSet::recNo() const { return d->current; }

void ClientDataSet::setRecNo(int row)
{
    d->requireActive();
    if (row < 0 || row >= int(d->order.size()))
        throw Exception(QStringLiteral("第 %1 条记录不存在（数据集共有 %2 条记录）：请刷新列表后再试。")
                            .arg(row).arg(d->order.size()));
    d->checkBrowse();
    // A jump sets neither flag, not even when it lands on the first or last row.
    d->eof = d->bof = false;
    d->moveTo(row);
}

void ClientDataSet::first()
{
    d->requireActive();
    d->checkBrowse();
    // The flags are set ahead of the move so that listeners called from moveTo already see them.
    d->bof = true;
    d->eof = d->order.empty();
    d->moveTo(d->order.empty() ? -1 : 0);
}

void ClientDataSet::last()
{
    d->requireActive();
    d->checkBrowse();
    d->eof = true;
    d->bof = d->order.empty();
    // For an empty data set this comes to -1, the mark for no current row.
    d->moveTo(int(d->order.size()) - 1);
}

void ClientDataSet::next()
{
    d->requireActive();
    d->checkBrowse();
    d->bof = false;
    if (d->current + 1 < int(d->order.size())) {
        d->eof = false;
        d->moveTo(d->current + 1);
    } else {
        // Only a step beyond the last row sets eof. With three rows and the cursor on row 0, two
        // calls reach row 2 and the third stays there and sets eof, so a loop until eof visits
        // each row once.
        d->eof = true;
    }
}

void ClientDataSet::prior()
{
    d->requireActive();
    d->checkBrowse();
    d->eof = false;
    if (d->current > 0) {
        d->bof = false;
        d->moveTo(d->current - 1);
    } else {
        // The mirror of next(): stepping back from the first row leaves the cursor there and sets
        // bof.
        d->bof = true;
    }
}

// An empty data set is at both ends, whatever the flags say.
bool ClientDataSet::eof() const { return d->eof || d->order.empty(); }
bool ClientDataSet::bof() const { return d->bof || d->order.empty(); }

void ClientDataSet::append()
{
    d->requireActive();
    d->checkBrowse();
    const quint32 row = d->store.addRow();
    // The row is a placeholder until post() marks it Inserted; applyUpdates does not send it and
    // copyDataFrom skips it.
    d->store.status(row) = RowStatus::Pending;
    d->natural.push_back(row);
    // The new row goes to the end of the view even when a sort is set; it is placed by its values
    // at the next sort.
    d->order.push_back(row);
    d->buffer.assign(d->fields.size(), QVariant());
    d->bufferModified = false;
    d->current = int(d->order.size()) - 1;
    d->eof = d->bof = false;
    d->emitInserted(d->current);
    d->setState(DataSetState::Insert);
    d->emitCurrent();
    d->emitData(-1);
}

void ClientDataSet::insert()
{
    d->requireActive();
    d->checkBrowse();
    const quint32 row = d->store.addRow();
    d->store.status(row) = RowStatus::Pending;
    const int at = d->current < 0 ? 0 : d->current;
    if (d->current >= 0) {
        const quint32 before = d->order[size_t(d->current)];
        // The row is put before the current one in both lists, since their positions may differ.
        // With load order A B C, view C A B and A current, the new row N gives load order N A B C
        // and view C N A B.
        auto it = std::find(d->natural.begin(), d->natural.end(), before);
        d->natural.insert(it, row);
    } else {
        d->natural.push_back(row);
    }
    d->order.insert(d->order.begin() + at, row);
    d->buffer.assign(d->fields.size(), QVariant());
    d->bufferModified = false;
    d->current = at;
    d->eof = d->bof = false;
    d->emitInserted(at);
    d->setState(DataSetState::Insert);
    d->emitCurrent();
    d->emitData(-1);
}

void ClientDataSet::edit()
{
    d->requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        return;
    if (d->state == DataSetState::SetKey)
        cancel();
    // There is no row to edit, so editing an empty data set starts a new record instead.
    if (d->order.empty()) {
        append();
        return;
    }
    const quint32 row = d->order[size_t(d->current)];
    d->buffer.resize(d->fields.size());
    // The whole row is copied, so cancel only has to drop the buffer, and post can write every
    // column back.
    for (int c = 0; c < int(d->fields.size()); ++c)
        d->buffer[size_t(c)] = d->cell(row, c);
    d->bufferModified = false;
    d->setState(DataSetState::Edit);
}

void ClientDataSet::post()
{
    switch (d->state) {
    case DataSetState::Edit: {
        const quint32 row = d->order[size_t(d->current)];
        if (d->bufferModified) {
            // Only the first change of a loaded row saves its original and counts. Later posts
            // must keep that copy, because it holds what the database still has; an Inserted row
            // has no original and stays Inserted.
            if (d->store.status(row) == RowStatus::Unchanged) {
                d->originals.emplace(row, d->store.duplicateRow(row));
                // The copy lives in the store but in neither row list; Dead marks it as no row of
                // its own.
                d->store.status(d->originals.at(row)) = RowStatus::Dead;
                d->store.status(row) = RowStatus::Modified;
                ++d->changes;
            }
            for (int c = 0; c < int(d->fields.size()); ++c)
                d->storeCell(row, c, d->buffer[size_t(c)]);
        }
        d->buffer.clear();
        // The state changes only after the values are stored, so a listener that reads the row now
        // gets the new ones.
        d->setState(DataSetState::Browse);
        d->emitUpdated(d->current);
        d->emitData(-1);
        break;
    }
    case DataSetState::Insert: {
        const quint32 row = d->order[size_t(d->current)];
        // Written even when no field was assigned: posting an untouched new row still makes a
        // record of nulls and counts as a change.
        for (int c = 0; c < int(d->fields.size()); ++c)
            d->storeCell(row, c, d->buffer[size_t(c)]);
        d->store.status(row) = RowStatus::Inserted;
        ++d->changes;
        d->buffer.clear();
        d->setState(DataSetState::Browse);
        d->emitUpdated(d->current);
        d->emitData(-1);
        break;
    }
    case DataSetState::SetKey:
        // Nothing is searched or stored; posting a key search merely drops its values.
        d->buffer.clear();
        d->setState(d->stateBeforeKey);
        break;
    default:
        break;
    }
}

void ClientDataSet::cancel()
{
    switch (d->state) {
    case DataSetState::Edit:
        d->buffer.clear();
        d->setState(DataSetState::Browse);
        d->emitUpdated(d->current);
        d->emitData(-1);
        break;
    case DataSetState::Insert: {
        const int at = d->current;
        const quint32 row = d->order[size_t(at)];
        // The placeholder was never counted as a change, so taking it out of both lists is enough.
        d->store.status(row) = RowStatus::Dead;
        d->order.erase(d->order.begin() + at);
        d->removeFromNatural(row);
        d->buffer.clear();
        d->emitRemoved(at);
        // The cursor stays at the same position, which is now the row that followed. After an
        // append to three rows, position 3 is cut back to 2.
        d->current = d->order.empty() ? -1 : qMin(at, int(d->order.size()) - 1);
        d->eof = d->bof = d->order.empty();
        d->setState(DataSetState::Browse);
        d->emitCurrent();
        d->emitData(-1);
        break;
    }
    case DataSetState::SetKey:
        d->buffer.clear();
        d->setState(d->stateBeforeKey);
        break;
    default:
        break;
    }
}

void ClientDataSet::deleteRecord()
{
    d->requireActive();
    // An unposted new row is simply abandoned and leaves no trace in the change log.
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->state == DataSetState::SetKey)
        cancel();
    if (d->order.empty())
        throw Exception(QStringLiteral("没有可删除的记录：请先选中一条记录。"));
    // The unposted values are dropped rather than posted, as the row is about to go; changes
    // posted earlier stay logged.
    if (d->state == DataSetState::Edit) {
        d->buffer.clear();
        d->setState(DataSetState::Browse);
    }
    const int at = d->current;
    const quint32 row = d->order[size_t(at)];
    auto nat = std::find(d->natural.begin(), d->natural.end(), row);
    // Has to be read before the row leaves the natural list.
    const quint32 successor = (nat != d->natural.end() && nat + 1 != d->natural.end()) ? *(nat + 1) : quint32(-1);
    switch (d->store.status(row)) {
    // The database has never seen this row, so its insertion is taken back and nothing needs
    // deleting there.
    case RowStatus::Inserted:
        d->store.status(row) = RowStatus::Dead;
        --d->changes;
        break;
    // The row was already counted when it was modified, so the count stays. Its original stays
    // too, for the deletion statement and for cancelUpdates.
    case RowStatus::Modified:
        d->store.status(row) = RowStatus::Deleted;
        d->deleted.push_back({row, successor});
        break;
    default:
        d->store.status(row) = RowStatus::Deleted;
        d->deleted.push_back({row, successor});
        ++d->changes;
        break;
    }
    d->order.erase(d->order.begin() + at);
    if (nat != d->natural.end())
        d->natural.erase(nat);
    d->emitRemoved(at);
    d->current = d->order.empty() ? -1 : qMin(at, int(d->order.size()) - 1);
    // The flags change only when the last row goes; otherwise a loop that deletes while moving
    // keeps its position marks.
    if (d->order.empty())
        d->eof = d->bof = true;
    d->emitCurrent();
    d->emitData(-1);
}

// Starts a key search with an empty buffer; the current row does not move, and post or cancel goes
// back to browsing.
void ClientDataSet::setKey()
{
    d->requireActive();
    if (d->state == DataSetState::SetKey)
        return;
    d->checkBrowse();
    d->stateBeforeKey = DataSetState::Browse;
    d->buffer.assign(d->fields.size(), QVariant());
    d->bufferModified = false;
    d->setState(DataSetState::SetKey);
}

int ClientDataSet::changeCount() const { return d->changes; }

// Declares the present values to be the loaded ones without sending anything to the database. An
// open edit is posted first and so is included; afterwards cancelUpdates can no longer bring back
// the earlier values.
void ClientDataSet::mergeChangeLog()
{
    if (!d->active)
        return;
    d->checkBrowse();
    for (quint32 row : d->natural) {
        RowStatus &s = d->store.status(row);
        if (s == RowStatus::Inserted || s == RowStatus::Modified)
            s = RowStatus::Unchanged;
    }
    for (const auto &del : d->deleted)
        d->store.status(del.row) = RowStatus::Dead;
    d->originals.clear();
    d->deleted.clear();
    d->changes = 0;
}

void ClientDataSet::cancelUpdates()
{
    if (!d->active)
        return;
    // Unposted input is thrown away first, which also removes a pending new row, so that the steps
    // below meet only posted changes.
    if (d->state != DataSetState::Browse)
        cancel();
    const quint32 currentRow = d->currentRowId();
    // Deleted rows go back where they stood, latest deletion first.
    for (auto it = d->deleted.rbegin(); it != d->deleted.rend(); ++it) {
        // From A B C, deleting B logs successor C, then deleting C logs none. Undone in reverse, C
        // goes to the end and B before it, giving A B C; the other way round B would not find C.
        auto pos = it->successor == quint32(-1) ? d->natural.end()
                                                 : std::find(d->natural.begin(), d->natural.end(), it->successor);
        d->natural.insert(pos, it->row);
        d->store.status(it->row) = RowStatus::Unchanged;
    }
    d->deleted.clear();
    // Runs after the deletions are undone, so a row that was modified and then deleted also gets
    // its loaded values back.
    for (const auto &[row, original] : d->originals) {
        d->store.restoreRow(row, original);
        d->store.status(row) = RowStatus::Unchanged;
    }
    d->originals.clear();
    // Added rows are removed last, because a deleted row may have one of them as its successor.
    std::erase_if(d->natural, [&](quint32 row) {
        if (d->store.status(row) != RowStatus::Inserted)
            return false;
        d->store.status(row) = RowStatus::Dead;
        return true;
    });
    d->changes = 0;
    // The view list still lacks the restored rows, so it is rebuilt from load order with the
    // present sort. The former current row is kept when it survived.
    d->applySort(currentRow);
    d->eof = d->bof = d->order.empty();
    d->emitReset();
    d->emitCurrent();
    d->emitData(-1);
}

// Sends deletions, then edits, then new rows, and answers the number of errors. A row that
// succeeds leaves the change log at once, while a failed or untried one stays in it, so a later
// call tries just those again.
int ClientDataSet::applyUpdates(int maxErrors)
{
    d->lastErrors.clear();
    if (!d->active)
        return 0;
    d->checkBrowse();
    if (d->changes == 0)
        return 0;
    if (!d->connection)
        throw Exception(QStringLiteral("数据集没有数据库连接：请重新打开窗体；仍不行时请重新启动程序。"));
    const QString table = updateTable();
    if (table.isEmpty())
        throw Exception(QStringLiteral("无法确定要保存到哪个数据表：请联系系统管理员。"));
    Connection &connection = *d->connection;

    QStringList fieldNames;
    for (const ColumnInfo &f : d->fields)
        fieldNames.append(f.name);
    const UpdateStatements statements(table, fieldNames, connection.tableColumns(table));

    auto positionOf = [&](quint32 row) {
        auto it = std::find(d->order.begin(), d->order.end(), row);
        return it == d->order.end() ? -1 : int(it - d->order.begin());
    };
    // maxErrors is the number tolerated, not the number that stops: with 0 the first error ends
    // the work, with 2 the third does, and a negative value sets no limit.
    auto budgetLeft = [&] { return maxErrors < 0 || int(d->lastErrors.size()) <= maxErrors; };
    auto valuesOf = [&](quint32 row) { return [this, row](int field) { return d->cell(row, field); }; };

    // Edits and deletions need a key; the table's key is asked for once, when first needed.
    std::vector<int> keys;
    bool keysKnown = false;
    auto keyColumns = [&]() -> const std::vector<int> & {
        if (!keysKnown) {
            // Set before the query, so that a table without a usable key is not asked for again at
            // each row.
            keysKnown = true;
            for (const QString &k : connection.keyColumns(table)) {
                const int index = fieldIndex(k);
                if (index < 0) {
                    // Part of a key could match several records, so one key column missing from
                    // the query discards the whole key.
                    keys.clear();
                    break;
                }
                keys.push_back(index);
            }
        }
        return keys;
    };
    auto run = [&](const WriteStatement &statement, const QString &gone, QString &error) {
        try {
            // No affected row means the record was not found, which is reported as an error rather
            // than counted as saved. Exceptions of other kinds are not caught and end the whole
            // call.
            if (connection.execute(statement.sql, statement.params) == 0)
                error = gone;
        } catch (const Exception &e) {
            error = e.message();
        }
    };

    // Deletions
    for (size_t i = 0; i < d->deleted.size() && budgetLeft();) {
        const quint32 row = d->deleted[i].row;
        auto original = d->originals.find(row);
        // A row changed before its deletion still has its loaded values in the database, so the
        // statement is built from the original copy.
        const quint32 source = original != d->originals.end() ? original->second : row;
        QString error;
        const WriteStatement statement = statements.deleteStatement(keyColumns(), valuesOf(source), error);
        if (error.isEmpty())
            run(statement, QStringLiteral("要删除的记录已不存在（可能已被他人删除）：请刷新列表。"), error);
        if (!error.isEmpty()) {
            // Position -1, since a deleted row has no place in the view.
            d->lastErrors.push_back({-1, error});
            ++i;
            continue;
        }
        d->store.status(row) = RowStatus::Dead;
        if (original != d->originals.end())
            d->originals.erase(original);
        // The next entry moves into this place, so i advances only after an error.
        d->deleted.erase(d->deleted.begin() + qsizetype(i));
        --d->changes;
    }

    // Edits
    for (quint32 row : std::vector<quint32>(d->natural)) {
        if (!budgetLeft())
            break;
        if (d->store.status(row) != RowStatus::Modified)
            continue;
        const quint32 original = d->originals.at(row);
        QString error;
        // The original supplies the values to find the record by, the row itself the new ones, and
        // only fields that differ between the two count as changed.
        const WriteStatement statement = statements.updateStatement(
            keyColumns(), valuesOf(original), valuesOf(row),
            [&](int field) { return !d->store.sameCell(row, original, field); }, error);
        // An empty statement without an error means there is nothing to send; the row is then
        // marked as saved like the others.
        if (error.isEmpty() && !statement.sql.isEmpty())
            run(statement, QStringLiteral("要修改的记录已不存在（可能已被他人删除）：请刷新列表。"), error);
        if (!error.isEmpty()) {
            d->lastErrors.push_back({positionOf(row), error});
            continue;
        }
        d->store.status(row) = RowStatus::Unchanged;
        d->originals.erase(row);
        --d->changes;
    }

    // Appended rows, as runs of rows that fill the same columns (an empty field is left to the
    // table's default rather than sent as null).
    std::vector<quint32> inserted;
    for (quint32 row : d->natural)
        if (d->store.status(row) == RowStatus::Inserted)
            inserted.push_back(row);
    size_t next = 0;
    while (next < inserted.size() && budgetLeft()) {
        auto filled = [&](quint32 row) {
            return statements.filledColumns([&](int field) { return d->store.isNull(row, field); });
        };
        const std::vector<bool> mask = filled(inserted[next]);
        // Only neighbours are joined, which keeps the load order: rows filling columns a,b / a,b /
        // a / a,b go out as batches of 2, 1 and 1.
        size_t end = next + 1;
        while (end < inserted.size() && filled(inserted[end]) == mask)
            ++end;
        const auto [names, used] = statements.insertColumns(mask);
        if (names.isEmpty()) {
            for (size_t r = next; r < end; ++r)
                d->lastErrors.push_back({positionOf(inserted[r]), QStringLiteral("记录没有任何值，无法保存：请填写后再保存。")});
            next = end;
            continue;
        }
        std::vector<QVariantList> rows;
        rows.reserve(end - next);
        for (size_t r = next; r < end; ++r) {
            QVariantList values;
            for (int c : used)
                values.append(d->cell(inserted[r], c));
            rows.push_back(std::move(values));
        }
        // What is left of the error allowance is handed down, so the batch keeps to the same
        // limit. The loop condition ensures it is not below zero here.
        const int remaining = maxErrors < 0 ? -1 : maxErrors - int(d->lastErrors.size());
        std::vector<ApplyError> errors;
        try {
            errors = connection.insertRows(table, names, rows, remaining);
        } catch (const Exception &e) {
            // The whole batch failed (for instance the connection could not be reopened).
            for (size_t r = next; r < end && budgetLeft(); ++r)
                d->lastErrors.push_back({positionOf(inserted[r]), e.message()});
            // Rows of this batch and later ones stay Inserted and are sent again by the next call.
            break;
        }
        // More errors than allowed means the batch stopped at the last one reported. With 1
        // remaining, five rows and errors at rows 1 and 3, four rows were tried; the fifth stays
        // Inserted and is not taken for saved.
        const size_t tried = (remaining >= 0 && int(errors.size()) > remaining) ? size_t(errors.back().row) + 1
                                                                                : rows.size();
        size_t e = 0;
        // Walks rows and errors side by side, which relies on the errors coming in ascending row
        // order; a tried row without an error counts as saved.
        for (size_t r = 0; r < tried; ++r) {
            const quint32 row = inserted[next + r];
            if (e < errors.size() && size_t(errors[e].row) == r) {
                d->lastErrors.push_back({positionOf(row), errors[e].message});
                ++e;
            } else {
                d->store.status(row) = RowStatus::Unchanged;
                --d->changes;
            }
        }
        next += tried;
    }
    return int(d->lastErrors.size());
}

const std::vector<ApplyError> &ClientDataSet::lastApplyErrors() const { return d->lastErrors; }

// Takes over the other's stored rows in its view order, which becomes the load order here. Its
// posted but unsaved changes arrive as plain data with no change log, and an edit still in its
// buffer is not included.
void ClientDataSet::copyDataFrom(const ClientDataSet &other)
{
    // Copying onto itself would clear the very rows to be read.
    if (&other == this)
        return;
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert || d->state == DataSetState::SetKey)
        cancel();
    // A closed source closes this data set as well, so the two match.
    if (!other.d->active) {
        close();
        return;
    }
    d->setFields(other.d->fields);
    d->clearData();
    d->lastErrors.clear();
    const Private &o = *other.d;
    d->natural.reserve(o.order.size());
    for (quint32 source : o.order) {
        if (o.store.status(source) == RowStatus::Pending)
            continue;
        const quint32 row = d->store.addRow();
        for (int c = 0; c < int(d->fields.size()); ++c)
            d->store.copyCell(o.store, source, row, c);
        d->natural.push_back(row);
    }
    d->order = d->natural;
    d->active = true;
    d->current = d->order.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->order.empty();
    d->setState(DataSetState::Browse);
    d->emitReset();
    d->emitCurrent();
    d->emitData(-1);
}

// Calls are counted, so nested users can each disable and enable; only the outermost pair has an
// effect.
void ClientDataSet::disableControls()
{
    if (d->disableCount++ == 0)
        d->stateAtDisable = d->state;
}

void ClientDataSet::enableControls()
{
    // A surplus call is ignored and cannot push the count below zero.
    if (d->disableCount == 0)
        return;
    if (--d->disableCount > 0)
        return;
    if (d->state != d->stateAtDisable)
        Q_EMIT stateChanged();
    // Listeners missed the single row changes, so they are told to read everything afresh, even
    // when nothing changed meanwhile.
    Q_EMIT reset();
    Q_EMIT dataChanged(-1);
}

bool ClientDataSet::controlsDisabled() const { return d->disableCount > 0; }

// An empty list returns to load order. The record that was current stays current at its new
// position, and an open edit is posted first so that its values take part in the sort.
void ClientDataSet::sortBy(const QList<SortField> &fields)
{
    d->requireActive();
    d->checkBrowse();
    const QList<SortField> previous = d->sortFields;
    d->sortFields = fields;
    try {
        d->applySort(d->currentRowId());
    } catch (...) {
        // An unknown field name throws before the view is touched; putting the old list back keeps
        // it in agreement with the order on display.
        d->sortFields = previous;
        throw;
    }
    d->emitReset();
    d->emitCurrent();
    d->emitData(-1);
}

const QList<SortField> &ClientDataSet::sortFields() const { return d->sortFields; }

// ---------------------------------------------------------------- DataSource

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource() = default;

void DataSource::setDataSet(ClientDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    // The old links are cut one by one, so signals of the previous data set no longer arrive here
    // and other connections to it stay intact.
    for (const auto &link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_links.append(connect(dataSet, &ClientDataSet::stateChanged, this, &DataSource::stateChange));
        m_links.append(connect(dataSet, &ClientDataSet::dataChanged, this, &DataSource::dataChange));
        // Listeners must let go of a data set that is destroyed, so they get the same signal as
        // for a change; its connections end with it, and only the handles are dropped.
        m_links.append(connect(dataSet, &QObject::destroyed, this, [this] {
            m_links.clear();
            Q_EMIT dataSetChanged();
        }));
    }
    Q_EMIT dataSetChanged();
}

ClientDataSet *DataSource::dataSet() const { return m_dataSet; }

} // namespace platform
