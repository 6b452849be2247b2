#include "platform/dataset/ClientDataSet.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

// How one cell is held: 8 bytes of payload plus a one-byte tag.
enum Tag : quint8 { TagNull, TagInt, TagFloat, TagBool, TagDateTime, TagText, TagOther };

enum class RowStatus : quint8 {
    Unchanged,
    Pending,    // appended or inserted, not posted yet
    Inserted,
    Modified,
    Deleted,
    Dead        // storage no longer used (cancelled, merged away, original of a modified row)
};

constexpr qint64 kMsecsPerDay = 86400000;

qint64 packDateTime(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * kMsecsPerDay + time.msecsSinceStartOfDay();
}

QDateTime unpackDateTime(qint64 packed)
{
    qint64 day = packed / kMsecsPerDay;
    qint64 ms = packed % kMsecsPerDay;
    if (ms < 0) { ms += kMsecsPerDay; --day; }
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Texts of a dataset, packed into shared chunks. A reference holds chunk, offset and length.
class TextArena
{
public:
    static constexpr qsizetype kMaxLength = 65535;        // longer texts are kept as QString
    static constexpr quint32 kMaxChunk = 1u << 20;          // characters

    quint64 add(QStringView text)
    {
        const quint32 length = quint32(text.size());
        // A full chunk of the largest size takes nothing more, not even an empty text: its
        // offset would not fit the reference.
        if (m_chunks.empty() || m_used.back() + length > m_capacity.back() || m_used.back() >= kMaxChunk) {
            quint32 capacity = m_chunks.empty() ? 2048u : qMin(m_capacity.back() * 2, kMaxChunk);
            while (capacity < length)
                capacity *= 2;
            m_chunks.emplace_back(new char16_t[capacity]);
            m_capacity.push_back(capacity);
            m_used.push_back(0);
        }
        const quint64 chunk = m_chunks.size() - 1;
        const quint32 offset = m_used.back();
        std::memcpy(m_chunks.back().get() + offset, text.utf16(), size_t(length) * 2);
        m_used.back() += length;
        m_allocated += length;
        return (chunk << 40) | (quint64(offset) << 20) | length;
    }

    QStringView view(quint64 ref) const
    {
        const size_t chunk = size_t(ref >> 40);
        const quint32 offset = quint32((ref >> 20) & 0xFFFFF);
        const quint32 length = quint32(ref & 0xFFFFF);
        return QStringView(m_chunks[chunk].get() + offset, length);
    }

    static quint32 length(quint64 ref) { return quint32(ref & 0xFFFFF); }

    void clear()
    {
        m_chunks.clear();
        m_capacity.clear();
        m_used.clear();
        m_allocated = 0;
    }

    qint64 allocated() const { return m_allocated; }

private:
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    std::vector<quint32> m_capacity;
    std::vector<quint32> m_used;
    qint64 m_allocated = 0;
};

// Rows in blocks of growing size (16, 32, ... 4096 rows), so a small dataset stays small and
// a large one never moves its cells.
class CellStore
{
public:
    static constexpr quint32 kFirstBlock = 16;
    static constexpr int kGrowthSteps = 9;                                   // up to 4096 rows
    static constexpr quint32 kGrownStart = kFirstBlock * ((1u << kGrowthSteps) - 1);
    static constexpr quint32 kMaxBlock = kFirstBlock << kGrowthSteps;

    explicit CellStore(int columns = 0) : m_columns(columns) {}

    int columns() const { return m_columns; }
    quint32 rows() const { return m_rows; }

    quint32 addRow()
    {
        const quint32 row = m_rows;
        const auto [block, offset] = locate(row);
        if (block >= m_values.size()) {
            const size_t cells = size_t(blockRows(block)) * size_t(m_columns);
            m_values.emplace_back(new quint64[cells]);
            m_tags.emplace_back(new quint8[cells]);
        }
        std::memset(&m_tags[block][size_t(offset) * size_t(m_columns)], TagNull, size_t(m_columns));
        m_status.push_back(RowStatus::Unchanged);
        ++m_rows;
        return row;
    }

    quint64 &payload(quint32 row, int column)
    {
        const auto [block, offset] = locate(row);
        return m_values[block][size_t(offset) * size_t(m_columns) + size_t(column)];
    }
    quint64 payload(quint32 row, int column) const { return const_cast<CellStore *>(this)->payload(row, column); }
    quint8 &tag(quint32 row, int column)
    {
        const auto [block, offset] = locate(row);
        return m_tags[block][size_t(offset) * size_t(m_columns) + size_t(column)];
    }
    quint8 tag(quint32 row, int column) const { return const_cast<CellStore *>(this)->tag(row, column); }

    RowStatus &status(quint32 row) { return m_status[row]; }
    RowStatus status(quint32 row) const { return m_status[row]; }

    TextArena &text() { return m_text; }
    const TextArena &text() const { return m_text; }
    std::vector<QVariant> &others() { return m_others; }
    const std::vector<QVariant> &others() const { return m_others; }

    void clear(int columns)
    {
        m_columns = columns;
        m_rows = 0;
        m_values.clear();
        m_tags.clear();
        m_status.clear();
        m_status.shrink_to_fit();
        m_text.clear();
        m_others.clear();
    }

private:
    static quint32 blockRows(size_t block)
    {
        return block < size_t(kGrowthSteps) ? kFirstBlock << block : kMaxBlock;
    }
    static std::pair<size_t, quint32> locate(quint32 row)
    {
        if (row < kGrownStart) {
            const quint32 block = quint32(std::bit_width(row / kFirstBlock + 1)) - 1;
            return {block, row - kFirstBlock * ((1u << block) - 1)};
        }
        const quint32 rest = row - kGrownStart;
        return {size_t(kGrowthSteps) + rest / kMaxBlock, rest % kMaxBlock};
    }

    int m_columns = 0;
    quint32 m_rows = 0;
    std::vector<std::unique_ptr<quint64[]>> m_values;
    std::vector<std::unique_ptr<quint8[]>> m_tags;
    std::vector<RowStatus> m_status;
    TextArena m_text;
    std::vector<QVariant> m_others;
};

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 units in code point order: surrogates rank above U+E000..U+FFFF.
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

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
    if (text.trimmed().isEmpty())
        return QVariant();
    bool ok = false;
    switch (type) {
    case ColumnType::Integer: {
        const qint64 i = text.trimmed().toLongLong(&ok);
        if (ok)
            return i;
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
    return text;
}

QString identifierFrom(QStringView sql, qsizetype &i)
{
    const qsizetype n = sql.size();
    QString name;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'"') {
            qsizetype j = i + 1;
            while (j < n && sql[j] != u'"')
                ++j;
            name += sql.mid(i + 1, j - i - 1);
            i = qMin(j + 1, n);
        } else if (c == u'_' || c == u'$' || c == u'.' || c.isLetterOrNumber()) {
            name += c;
            ++i;
        } else {
            break;
        }
    }
    return name;
}

// The one table after the first top-level FROM of a query: "select ... from tab t where"
// gives tab; a join, a list of tables or a derived table gives none.
QString tableOfQuery(const QString &sql)
{
    const QStringView s(sql);
    const qsizetype n = s.size();
    int depth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n && s[j] != c)
                ++j;
            i = j;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && (c == u'f' || c == u'F') && s.mid(i, 4).compare(u"from", Qt::CaseInsensitive) == 0
                   && (i == 0 || !(s[i - 1].isLetterOrNumber() || s[i - 1] == u'_'))
                   && (i + 4 >= n || !(s[i + 4].isLetterOrNumber() || s[i + 4] == u'_'))) {
            qsizetype k = i + 4;
            while (k < n && s[k].isSpace())
                ++k;
            const QString table = identifierFrom(s, k);
            if (table.isEmpty())
                return {};
            // Alias, then anything but another table.
            auto skipSpace = [&] { while (k < n && s[k].isSpace()) ++k; };
            skipSpace();
            QString word = identifierFrom(s, k);
            if (word.compare(u"as", Qt::CaseInsensitive) == 0) {
                skipSpace();
                word = identifierFrom(s, k);
            }
            static const char16_t *const joins[] = {u"join", u"left", u"right", u"inner", u"full",
                                                    u"cross", u"natural", u"outer"};
            auto isJoin = [&](const QString &w) {
                for (const char16_t *j : joins)
                    if (w.compare(QStringView(j), Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            };
            if (isJoin(word))
                return {};
            skipSpace();
            const QString next = identifierFrom(s, k);
            skipSpace();
            if ((k < n && s[k] == u',') || isJoin(next))
                return {};
            return table;
        }
    }
    return {};
}

} // namespace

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

    CellStore store;
    std::vector<quint32> order;            // rows in view order
    std::vector<quint32> natural;          // rows in load order
    QList<SortField> sortFields;
    int current = -1;                      // index into order
    bool eof = true;
    bool bof = true;

    // Edit, insert and key-search buffer
    std::vector<QVariant> buffer;
    bool bufferModified = false;
    DataSetState stateBeforeKey = DataSetState::Browse;

    // Change log
    int changes = 0;
    std::unordered_map<quint32, quint32> originals;   // modified row -> copy of its loaded values
    struct Deletion { quint32 row; quint32 successor; };
    std::vector<Deletion> deleted;                    // in the order of deletion
    std::vector<ApplyError> lastErrors;

    int disableCount = 0;
    DataSetState stateAtDisable = DataSetState::Inactive;

    explicit Private(ClientDataSet *owner) : q(owner) {}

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
        return state == DataSetState::Edit || state == DataSetState::Insert || state == DataSetState::SetKey;
    }

    void setFields(std::vector<ColumnInfo> columns)
    {
        fields = std::move(columns);
        fieldLookup.clear();
        for (int i = 0; i < int(fields.size()); ++i) {
            const QString key = fields[size_t(i)].name.toCaseFolded();
            if (!fieldLookup.contains(key))
                fieldLookup.insert(key, i);
        }
    }

    void clearData()
    {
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
        sortFields.clear();
    }

    // --- cells ---

    void storeCell(quint32 row, int column, const QVariant &v)
    {
        quint8 &tag = store.tag(row, column);
        quint64 &payload = store.payload(row, column);
        if (v.isNull()) {
            tag = TagNull;
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Char:
        case QMetaType::SChar: case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt:
        case QMetaType::Long: case QMetaType::ULong:
            tag = TagInt;
            payload = quint64(v.toLongLong());
            return;
        case QMetaType::ULongLong:
            if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
                tag = TagInt;
                payload = v.toULongLong();
                return;
            }
            break;
        case QMetaType::Double: case QMetaType::Float:
            tag = TagFloat;
            payload = std::bit_cast<quint64>(v.toDouble());
            return;
        case QMetaType::Bool:
            tag = TagBool;
            payload = v.toBool() ? 1 : 0;
            return;
        case QMetaType::QDateTime: {
            QDateTime dt = v.toDateTime();
            if (!dt.isValid()) {
                tag = TagNull;
                return;
            }
            if (dt.timeSpec() != Qt::LocalTime)
                dt = dt.toLocalTime();
            tag = TagDateTime;
            payload = quint64(packDateTime(dt.date(), dt.time()));
            return;
        }
        case QMetaType::QString: {
            const QString text = v.toString();
            if (fields[size_t(column)].type == ColumnType::DateTime) {
                QDate date;
                QTime time;
                if (ParseDateTimeText(text, date, time)) {
                    tag = TagDateTime;
                    payload = quint64(packDateTime(date, time));
                    return;
                }
            }
            if (text.size() <= TextArena::kMaxLength) {
                tag = TagText;
                payload = store.text().add(text);
                return;
            }
            break;
        }
        default:
            break;
        }
        tag = TagOther;
        payload = store.others().size();
        store.others().push_back(v);
    }

    QVariant cell(quint32 row, int column) const
    {
        const quint64 payload = store.payload(row, column);
        switch (store.tag(row, column)) {
        case TagNull: return QVariant();
        case TagInt: return qint64(payload);
        case TagFloat: return std::bit_cast<double>(payload);
        case TagBool: return payload != 0;
        case TagDateTime: return unpackDateTime(qint64(payload));
        case TagText: return store.text().view(payload).toString();
        default: return store.others()[size_t(payload)];
        }
    }

    void copyCell(const CellStore &from, quint32 fromRow, quint32 toRow, int column)
    {
        const quint8 tag = from.tag(fromRow, column);
        const quint64 payload = from.payload(fromRow, column);
        store.tag(toRow, column) = tag;
        if (tag == TagText)
            store.payload(toRow, column) = store.text().add(from.text().view(payload));
        else if (tag == TagOther) {
            store.payload(toRow, column) = store.others().size();
            store.others().push_back(from.others()[size_t(payload)]);
        } else
            store.payload(toRow, column) = payload;
    }

    quint32 copyRow(quint32 row)
    {
        const quint32 copy = store.addRow();
        for (int c = 0; c < store.columns(); ++c) {
            store.tag(copy, c) = store.tag(row, c);
            store.payload(copy, c) = store.payload(row, c);   // same text, same other value
        }
        return copy;
    }

    bool sameCell(quint32 a, quint32 b, int column) const
    {
        const quint8 ta = store.tag(a, column), tb = store.tag(b, column);
        if (ta != tb)
            return false;
        if (ta == TagNull)
            return true;
        if (ta == TagText)
            return store.text().view(store.payload(a, column)) == store.text().view(store.payload(b, column));
        if (ta == TagOther)
            return store.others()[size_t(store.payload(a, column))] == store.others()[size_t(store.payload(b, column))];
        return store.payload(a, column) == store.payload(b, column);
    }

    // --- comparison for sorting ---

    static int rank(quint8 tag, const QVariant *other)
    {
        switch (tag) {
        case TagNull: return 0;
        case TagInt: case TagFloat: case TagBool: return 1;
        case TagDateTime: return 2;
        case TagText: return 3;
        default: return other && other->typeId() == QMetaType::QString ? 3 : 4;
        }
    }

    QStringView textOf(quint32 row, int column) const
    {
        const quint64 payload = store.payload(row, column);
        if (store.tag(row, column) == TagText)
            return store.text().view(payload);
        const QVariant &v = store.others()[size_t(payload)];
        return v.typeId() == QMetaType::QString ? QStringView(*static_cast<const QString *>(v.constData()))
                                                : QStringView();
    }

    int compareCells(quint32 a, quint32 b, int column) const
    {
        const quint8 ta = store.tag(a, column), tb = store.tag(b, column);
        const quint64 pa = store.payload(a, column), pb = store.payload(b, column);
        const QVariant *oa = ta == TagOther ? &store.others()[size_t(pa)] : nullptr;
        const QVariant *ob = tb == TagOther ? &store.others()[size_t(pb)] : nullptr;
        const int ra = rank(ta, oa), rb = rank(tb, ob);
        if (ra != rb)
            return ra < rb ? -1 : 1;
        switch (ra) {
        case 0:
            return 0;
        case 1: {
            if (ta == TagFloat || tb == TagFloat) {
                const double x = ta == TagFloat ? std::bit_cast<double>(pa) : double(qint64(pa));
                const double y = tb == TagFloat ? std::bit_cast<double>(pb) : double(qint64(pb));
                return x < y ? -1 : (y < x ? 1 : 0);
            }
            const qint64 x = qint64(pa), y = qint64(pb);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case 2: {
            const qint64 x = qint64(pa), y = qint64(pb);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case 3:
            return compareCodePoints(textOf(a, column), textOf(b, column));
        default: {
            const QString x = oa->toString(), y = ob->toString();
            return compareCodePoints(x, y);
        }
        }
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
        std::vector<quint32> sorted = natural;
        if (!keys.empty()) {
            std::stable_sort(sorted.begin(), sorted.end(), [&](quint32 a, quint32 b) {
                for (const auto &[column, descending] : keys) {
                    const int c = compareCells(a, b, column);
                    if (c != 0)
                        return descending ? c > 0 : c < 0;
                }
                return false;
            });
        }
        order = std::move(sorted);
        auto it = std::find(order.begin(), order.end(), keep);
        current = order.empty() ? -1 : (it == order.end() ? 0 : int(it - order.begin()));
    }

    quint32 currentRowId() const { return current >= 0 ? order[size_t(current)] : quint32(-1); }

    // --- cursor ---

    void moveTo(int row)
    {
        if (row == current)
            return;
        current = row;
        emitCurrent();
        emitData(-1);
    }

    // Leaves edit or insert state by posting, as moving the cursor does.
    void checkBrowse()
    {
        if (state == DataSetState::Edit || state == DataSetState::Insert)
            q->post();
        else if (state == DataSetState::SetKey)
            q->cancel();
    }

    QVariant currentValue(int column) const
    {
        requireField(column);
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
        if (v.typeId() == QMetaType::QString && !v.isNull())
            v = convertText(v.toString(), fields[size_t(column)].type);
        buffer[size_t(column)] = v;
        bufferModified = true;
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
        return text.toDouble() == d ? text : QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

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
    return QDateTime();
}

void Field::setValue(const QVariant &value) { m_dataSet->d->setCurrentValue(m_index, value); }

void Field::setAsString(const QString &text)
{
    m_dataSet->d->requireField(m_index);
    m_dataSet->d->setCurrentValue(m_index, text);
}

void Field::clear() { m_dataSet->d->setCurrentValue(m_index, QVariant()); }

// ---------------------------------------------------------------- ClientDataSet

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setRemoteServer(Connection *connection) { d->connection = connection; }
Connection *ClientDataSet::remoteServer() const { return d->connection; }
void ClientDataSet::setCommandText(const QString &sql) { d->commandText = sql; }
const QString &ClientDataSet::commandText() const { return d->commandText; }

void ClientDataSet::setParam(const QString &name, const QVariant &value)
{
    const QString key = name.startsWith(u':') ? name.mid(1) : name;
    for (auto &p : d->params) {
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    d->params.append({key, value});
}

void ClientDataSet::clearParams() { d->params.clear(); }
const Params &ClientDataSet::params() const { return d->params; }
void ClientDataSet::setUpdateTable(const QString &table) { d->updateTable = table; }

QString ClientDataSet::updateTable() const
{
    return d->updateTable.isEmpty() ? tableOfQuery(d->commandText) : d->updateTable;
}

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
        d->setFields({});
        d->clearData();
        throw;
    }
    d->natural.shrink_to_fit();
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

void ClientDataSet::execute()
{
    if (!d->connection)
        throw Exception(QStringLiteral("数据集没有数据库连接：请重新打开窗体；仍不行时请重新启动程序。"));
    if (d->commandText.trimmed().isEmpty())
        throw Exception(QStringLiteral("数据集没有查询语句：请联系系统管理员。"));
    d->connection->execute(d->commandText, d->params);
}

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
    if (row < 0 || row >= int(d->order.size()) || column < 0 || column >= int(d->fields.size()))
        return QVariant();
    if (row == d->current && (d->state == DataSetState::Edit || d->state == DataSetState::Insert))
        return d->buffer[size_t(column)];
    return d->cell(d->order[size_t(row)], column);
}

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
    d->eof = d->bof = false;
    d->moveTo(row);
}

void ClientDataSet::first()
{
    d->requireActive();
    d->checkBrowse();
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
        d->bof = true;
    }
}

bool ClientDataSet::eof() const { return d->eof || d->order.empty(); }
bool ClientDataSet::bof() const { return d->bof || d->order.empty(); }

void ClientDataSet::append()
{
    d->requireActive();
    d->checkBrowse();
    const quint32 row = d->store.addRow();
    d->store.status(row) = RowStatus::Pending;
    d->natural.push_back(row);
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
    if (d->order.empty()) {
        append();
        return;
    }
    const quint32 row = d->order[size_t(d->current)];
    d->buffer.resize(d->fields.size());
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
            if (d->store.status(row) == RowStatus::Unchanged) {
                d->originals.emplace(row, d->copyRow(row));
                d->store.status(d->originals.at(row)) = RowStatus::Dead;
                d->store.status(row) = RowStatus::Modified;
                ++d->changes;
            }
            for (int c = 0; c < int(d->fields.size()); ++c)
                d->storeCell(row, c, d->buffer[size_t(c)]);
        }
        d->buffer.clear();
        d->setState(DataSetState::Browse);
        d->emitUpdated(d->current);
        d->emitData(-1);
        break;
    }
    case DataSetState::Insert: {
        const quint32 row = d->order[size_t(d->current)];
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
        d->store.status(row) = RowStatus::Dead;
        d->order.erase(d->order.begin() + at);
        d->removeFromNatural(row);
        d->buffer.clear();
        d->emitRemoved(at);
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
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->state == DataSetState::SetKey)
        cancel();
    if (d->order.empty())
        throw Exception(QStringLiteral("没有可删除的记录：请先选中一条记录。"));
    if (d->state == DataSetState::Edit) {
        d->buffer.clear();
        d->setState(DataSetState::Browse);
    }
    const int at = d->current;
    const quint32 row = d->order[size_t(at)];
    auto nat = std::find(d->natural.begin(), d->natural.end(), row);
    const quint32 successor = (nat != d->natural.end() && nat + 1 != d->natural.end()) ? *(nat + 1) : quint32(-1);
    switch (d->store.status(row)) {
    case RowStatus::Inserted:
        d->store.status(row) = RowStatus::Dead;
        --d->changes;
        break;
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
    if (d->order.empty())
        d->eof = d->bof = true;
    d->emitCurrent();
    d->emitData(-1);
}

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
    if (d->state != DataSetState::Browse)
        cancel();
    const quint32 currentRow = d->currentRowId();
    // Deleted rows go back where they stood, latest deletion first.
    for (auto it = d->deleted.rbegin(); it != d->deleted.rend(); ++it) {
        auto pos = it->successor == quint32(-1) ? d->natural.end()
                                                 : std::find(d->natural.begin(), d->natural.end(), it->successor);
        d->natural.insert(pos, it->row);
        d->store.status(it->row) = RowStatus::Unchanged;
    }
    d->deleted.clear();
    for (const auto &[row, original] : d->originals) {
        for (int c = 0; c < int(d->fields.size()); ++c) {
            d->store.tag(row, c) = d->store.tag(original, c);
            d->store.payload(row, c) = d->store.payload(original, c);
        }
        d->store.status(row) = RowStatus::Unchanged;
    }
    d->originals.clear();
    std::erase_if(d->natural, [&](quint32 row) {
        if (d->store.status(row) != RowStatus::Inserted)
            return false;
        d->store.status(row) = RowStatus::Dead;
        return true;
    });
    d->changes = 0;
    d->applySort(currentRow);
    d->eof = d->bof = d->order.empty();
    d->emitReset();
    d->emitCurrent();
    d->emitData(-1);
}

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

    // Fields that are columns of the table (all of them when the table's columns are unknown).
    const QStringList tableColumns = connection.tableColumns(table);
    std::vector<int> columns;
    QStringList columnNames;
    for (int c = 0; c < int(d->fields.size()); ++c) {
        const QString &name = d->fields[size_t(c)].name;
        if (tableColumns.isEmpty() || tableColumns.contains(name, Qt::CaseInsensitive)) {
            columns.push_back(c);
            columnNames.append(name);
        }
    }
    auto positionOf = [&](quint32 row) {
        auto it = std::find(d->order.begin(), d->order.end(), row);
        return it == d->order.end() ? -1 : int(it - d->order.begin());
    };
    auto budgetLeft = [&] { return maxErrors < 0 || int(d->lastErrors.size()) <= maxErrors; };

    // Edits and deletions need a key.
    std::vector<int> keys;
    bool keysKnown = false;
    auto keyColumns = [&]() -> const std::vector<int> & {
        if (!keysKnown) {
            keysKnown = true;
            for (const QString &k : connection.keyColumns(table)) {
                const int index = fieldIndex(k);
                if (index < 0) {
                    keys.clear();
                    break;
                }
                keys.push_back(index);
            }
        }
        return keys;
    };
    auto keyCondition = [&](quint32 source, Params &params, QString &error) {
        QStringList terms;
        for (int k : keyColumns()) {
            const QVariant v = d->cell(source, k);
            if (v.isNull()) {
                error = QStringLiteral("记录的主键字段 %1 为空，无法保存：请刷新列表后再试。").arg(d->fields[size_t(k)].name);
                return QString();
            }
            const QString param = QStringLiteral("key%1").arg(k);
            terms.append(d->fields[size_t(k)].name + QStringLiteral(" = :") + param);
            params.append({param, v});
        }
        if (terms.isEmpty())
            error = QStringLiteral("数据表 %1 的主键不在数据集中，无法确定要保存的记录：请联系系统管理员。").arg(table);
        return terms.join(QStringLiteral(" AND "));
    };
    auto plainName = [](const QString &name) {
        for (QChar c : name)
            if (!(c.unicode() < 128 && (c == u'_' || c == u'.' || c.isLetterOrNumber())))
                return false;
        return !name.isEmpty();
    };
    if (!plainName(table))
        throw Exception(QStringLiteral("数据表名“%1”不是有效的表名：请联系系统管理员。").arg(table));
    for (const QString &name : columnNames)
        if (!plainName(name) && !tableColumns.isEmpty())
            throw Exception(QStringLiteral("列名“%1”不是有效的列名：请联系系统管理员。").arg(name));

    // Deletions
    for (size_t i = 0; i < d->deleted.size() && budgetLeft();) {
        const quint32 row = d->deleted[i].row;
        auto original = d->originals.find(row);
        const quint32 source = original != d->originals.end() ? original->second : row;
        Params params;
        QString error;
        const QString where = keyCondition(source, params, error);
        if (error.isEmpty()) {
            try {
                if (connection.execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + where, params) == 0)
                    error = QStringLiteral("要删除的记录已不存在（可能已被他人删除）：请刷新列表。");
            } catch (const Exception &e) {
                error = e.message();
            }
        }
        if (!error.isEmpty()) {
            d->lastErrors.push_back({-1, error});
            ++i;
            continue;
        }
        d->store.status(row) = RowStatus::Dead;
        if (original != d->originals.end())
            d->originals.erase(original);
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
        Params params;
        QString error;
        const QString where = keyCondition(original, params, error);
        QStringList sets;
        for (size_t i = 0; i < columns.size(); ++i) {
            const int c = columns[i];
            if (d->sameCell(row, original, c))
                continue;
            const QString param = QStringLiteral("value%1").arg(c);
            sets.append(columnNames[qsizetype(i)] + QStringLiteral(" = :") + param);
            params.append({param, d->cell(row, c)});
        }
        if (error.isEmpty() && !sets.isEmpty()) {
            try {
                if (connection.execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(u", ")
                                           + QStringLiteral(" WHERE ") + where, params) == 0)
                    error = QStringLiteral("要修改的记录已不存在（可能已被他人删除）：请刷新列表。");
            } catch (const Exception &e) {
                error = e.message();
            }
        }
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
            std::vector<bool> mask(columns.size());
            for (size_t i = 0; i < columns.size(); ++i)
                mask[i] = d->store.tag(row, columns[i]) != TagNull;
            return mask;
        };
        const std::vector<bool> mask = filled(inserted[next]);
        size_t end = next + 1;
        while (end < inserted.size() && filled(inserted[end]) == mask)
            ++end;
        QStringList names;
        std::vector<int> used;
        for (size_t i = 0; i < columns.size(); ++i)
            if (mask[i]) {
                names.append(columnNames[qsizetype(i)]);
                used.push_back(columns[i]);
            }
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
        const int remaining = maxErrors < 0 ? -1 : maxErrors - int(d->lastErrors.size());
        std::vector<ApplyError> errors;
        try {
            errors = connection.insertRows(table, names, rows, remaining);
        } catch (const Exception &e) {
            // The whole batch failed (for instance the connection could not be reopened).
            for (size_t r = next; r < end && budgetLeft(); ++r)
                d->lastErrors.push_back({positionOf(inserted[r]), e.message()});
            break;
        }
        const size_t tried = (remaining >= 0 && int(errors.size()) > remaining) ? size_t(errors.back().row) + 1
                                                                                : rows.size();
        size_t e = 0;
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

void ClientDataSet::copyDataFrom(const ClientDataSet &other)
{
    if (&other == this)
        return;
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert || d->state == DataSetState::SetKey)
        cancel();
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
            d->copyCell(o.store, source, row, c);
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

void ClientDataSet::disableControls()
{
    if (d->disableCount++ == 0)
        d->stateAtDisable = d->state;
}

void ClientDataSet::enableControls()
{
    if (d->disableCount == 0)
        return;
    if (--d->disableCount > 0)
        return;
    if (d->state != d->stateAtDisable)
        Q_EMIT stateChanged();
    Q_EMIT reset();
    Q_EMIT dataChanged(-1);
}

bool ClientDataSet::controlsDisabled() const { return d->disableCount > 0; }

void ClientDataSet::sortBy(const QList<SortField> &fields)
{
    d->requireActive();
    d->checkBrowse();
    const QList<SortField> previous = d->sortFields;
    d->sortFields = fields;
    try {
        d->applySort(d->currentRowId());
    } catch (...) {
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
    for (const auto &link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_links.append(connect(dataSet, &ClientDataSet::stateChanged, this, &DataSource::stateChange));
        m_links.append(connect(dataSet, &ClientDataSet::dataChanged, this, &DataSource::dataChange));
        m_links.append(connect(dataSet, &QObject::destroyed, this, [this] {
            m_links.clear();
            Q_EMIT dataSetChanged();
        }));
    }
    Q_EMIT dataSetChanged();
}

ClientDataSet *DataSource::dataSet() const { return m_dataSet; }

} // namespace platform
