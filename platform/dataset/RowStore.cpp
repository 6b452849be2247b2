/*
 * Stores rows as tagged 64-bit cells and converts them from and to QVariant. set chooses tag and
 * payload by the value's type, and the reading and comparing methods interpret the payload by its
 * tag, so the two must always change together. For texts and other values the payload is a
 * reference into m_text or m_others, which only grow until clear; that lets duplicated rows share
 * them. A row must come from addRow before its cells are used, as no access checks the range.
 */
#include "platform/dataset/RowStore.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform {

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

// Counts milliseconds from the start of Julian day 0, without a time zone, so packed values sort
// as plain integers in date-time order.
qint64 packDateTime(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * kMsecsPerDay + time.msecsSinceStartOfDay();
}

QDateTime unpackDateTime(qint64 packed)
{
    qint64 day = packed / kMsecsPerDay;
    qint64 ms = packed % kMsecsPerDay;
    // Division rounds toward zero, so times before day 0 need a correction: -1 gives day 0 and ms
    // -1, which becomes day -1 and ms 86399999.
    if (ms < 0) { ms += kMsecsPerDay; --day; }
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // UTF-16 units in code point order: surrogates rank above U+E000..U+FFFF.
        if (x >= 0xD800 && y >= 0xD800) {
            // Moves U+E000..U+FFFF down to D800..F7FF and surrogates up to F800..FFFF. For U+FF01
            // against U+1F600, whose first unit is D83D, F701 is compared with F83D and U+FF01
            // comes first.
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// ---------------------------------------------------------------- TextArena

quint64 TextArena::add(QStringView text)
{
    // The caller must keep texts within kMaxLength, as the reference has only 20 bits for the
    // length.
    const quint32 length = quint32(text.size());
    // A full chunk of the largest size takes nothing more, not even an empty text: its
    // offset would not fit the reference.
    if (m_chunks.empty() || m_used.back() + length > m_capacity.back() || m_used.back() >= kMaxChunk) {
        quint32 capacity = m_chunks.empty() ? 2048u : qMin(m_capacity.back() * 2, kMaxChunk);
        // A first text of 60000 characters takes the capacity from 2048 to 65536. With lengths up
        // to kMaxLength the doubling ends there at the latest, well below kMaxChunk.
        while (capacity < length)
            capacity *= 2;
        // Growing the vector moves the pointers, not the characters, so views handed out earlier
        // stay valid until clear.
        m_chunks.emplace_back(new char16_t[capacity]);
        m_capacity.push_back(capacity);
        m_used.push_back(0);
    }
    const quint64 chunk = m_chunks.size() - 1;
    const quint32 offset = m_used.back();
    std::memcpy(m_chunks.back().get() + offset, text.utf16(), size_t(length) * 2);
    m_used.back() += length;
    m_allocated += length;
    // Chunk from bit 40 up, offset in bits 20 to 39, length in bits 0 to 19; view and length take
    // it apart in the same way.
    return (chunk << 40) | (quint64(offset) << 20) | length;
}

void TextArena::clear()
{
    m_chunks.clear();
    m_capacity.clear();
    m_used.clear();
    m_allocated = 0;
}

// ---------------------------------------------------------------- RowStore

quint32 RowStore::addRow()
{
    const quint32 row = m_rows;
    // Row 20 gives 20 / 16 + 1 = 2, of bit width 2, hence block 1; 20 - 16 leaves offset 4.
    const auto [block, offset] = locate(row);
    if (block >= m_values.size()) {
        const size_t cells = size_t(blockRows(block)) * size_t(m_columns);
        m_values.emplace_back(new quint64[cells]);
        m_tags.emplace_back(new quint8[cells]);
    }
    // Only the tags are set. The payloads of a new block are uninitialised and mean nothing while
    // the tag is TagNull.
    std::memset(&m_tags[block][size_t(offset) * size_t(m_columns)], TagNull, size_t(m_columns));
    m_status.push_back(RowStatus::Unchanged);
    ++m_rows;
    return row;
}

void RowStore::clear(int columns)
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

// Overwriting a cell writes a new reference and leaves the old text or value in place, since a
// duplicated row may still refer to it. The row's status is not touched.
void RowStore::set(quint32 row, int column, const QVariant &v, ColumnType type)
{
    quint8 &t = tag(row, column);
    quint64 &p = payload(row, column);
    if (v.isNull()) {
        t = TagNull;
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Char:
    case QMetaType::SChar: case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong:
        t = TagInt;
        p = quint64(v.toLongLong());
        return;
    case QMetaType::ULongLong:
        // Larger values would read back negative from a TagInt cell, so they go to m_others as
        // they are.
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
            t = TagInt;
            p = v.toULongLong();
            return;
        }
        break;
    case QMetaType::Double: case QMetaType::Float:
        t = TagFloat;
        p = std::bit_cast<quint64>(v.toDouble());
        return;
    case QMetaType::Bool:
        t = TagBool;
        p = v.toBool() ? 1 : 0;
        return;
    case QMetaType::QDateTime: {
        QDateTime dt = v.toDateTime();
        if (!dt.isValid()) {
            t = TagNull;
            return;
        }
        // The payload carries no zone, so everything is brought to local time first;
        // unpackDateTime builds a local time again.
        if (dt.timeSpec() != Qt::LocalTime)
            dt = dt.toLocalTime();
        t = TagDateTime;
        p = quint64(packDateTime(dt.date(), dt.time()));
        return;
    }
    case QMetaType::QString: {
        const QString text = v.toString();
        if (type == ColumnType::DateTime) {
            QDate date;
            QTime time;
            if (ParseDateTimeText(text, date, time)) {
                t = TagDateTime;
                p = quint64(packDateTime(date, time));
                return;
            }
        }
        // A long text is kept as it came, unless it holds much more room than it uses (a text
        // decoded from UTF-8 may hold three times its length): that one is packed.
        const bool slack = text.capacity() > text.size() + text.size() / 4;
        // A text of 300 characters with room for 900 exceeds the limit of 375 and is packed; with
        // room for 320 it stays a QVariant.
        if (text.size() <= kPackedTextLength || (slack && text.size() <= TextArena::kMaxLength)) {
            t = TagText;
            p = m_text.add(text);
            return;
        }
        break;
    }
    default:
        break;
    }
    t = TagOther;
    p = m_others.size();
    m_others.push_back(v);
}

// The type may differ from the one set: integers come back as qint64, floats as double, and a text
// parsed for a date-time column as a QDateTime.
QVariant RowStore::value(quint32 row, int column) const
{
    const quint64 p = payload(row, column);
    switch (tag(row, column)) {
    case TagNull: return QVariant();
    case TagInt: return qint64(p);
    case TagFloat: return std::bit_cast<double>(p);
    case TagBool: return p != 0;
    case TagDateTime: return unpackDateTime(qint64(p));
    case TagText: return m_text.view(p).toString();
    default: return m_others[size_t(p)];
    }
}

quint32 RowStore::duplicateRow(quint32 row)
{
    const quint32 copy = addRow();
    for (int c = 0; c < m_columns; ++c) {
        tag(copy, c) = tag(row, c);
        payload(copy, c) = payload(row, c);   // same text, same other value
    }
    return copy;
}

// Both rows must belong to this store, as the payloads may refer to its texts and values. The
// status is left for the caller to set.
void RowStore::restoreRow(quint32 row, quint32 from)
{
    for (int c = 0; c < m_columns; ++c) {
        tag(row, c) = tag(from, c);
        payload(row, c) = payload(from, c);
    }
}

void RowStore::copyCell(const RowStore &from, quint32 fromRow, quint32 toRow, int column)
{
    const quint8 t = from.tag(fromRow, column);
    // A text or other payload refers to the source store, so its content is added here and the
    // cell gets a new reference; the remaining payloads are copied as they are.
    const quint64 p = from.payload(fromRow, column);
    tag(toRow, column) = t;
    if (t == TagText)
        payload(toRow, column) = m_text.add(from.m_text.view(p));
    else if (t == TagOther) {
        payload(toRow, column) = m_others.size();
        m_others.push_back(from.m_others[size_t(p)]);
    } else
        payload(toRow, column) = p;
}

bool RowStore::sameCell(quint32 a, quint32 b, int column) const
{
    const quint8 ta = tag(a, column), tb = tag(b, column);
    // Stricter than compareCells: an integer 1 and a float 1.0 differ here, though they sort as
    // equal.
    if (ta != tb)
        return false;
    if (ta == TagNull)
        return true;
    if (ta == TagText)
        return m_text.view(payload(a, column)) == m_text.view(payload(b, column));
    if (ta == TagOther)
        return m_others[size_t(payload(a, column))] == m_others[size_t(payload(b, column))];
    return payload(a, column) == payload(b, column);
}

int RowStore::compareCells(quint32 a, quint32 b, int column) const
{
    // Classes in sort order: null, number, date-time, text, other; a long text counts as text.
    auto rank = [](quint8 t, const QVariant *other) {
        switch (t) {
        case TagNull: return 0;
        case TagInt: case TagFloat: case TagBool: return 1;
        case TagDateTime: return 2;
        case TagText: return 3;
        default: return other && other->typeId() == QMetaType::QString ? 3 : 4;
        }
    };
    auto textOf = [this](quint8 t, quint64 p) {
        if (t == TagText)
            return m_text.view(p);
        const QVariant &v = m_others[size_t(p)];
        return v.typeId() == QMetaType::QString ? QStringView(*static_cast<const QString *>(v.constData()))
                                                : QStringView();
    };
    const quint8 ta = tag(a, column), tb = tag(b, column);
    const quint64 pa = payload(a, column), pb = payload(b, column);
    const QVariant *oa = ta == TagOther ? &m_others[size_t(pa)] : nullptr;
    const QVariant *ob = tb == TagOther ? &m_others[size_t(pb)] : nullptr;
    const int ra = rank(ta, oa), rb = rank(tb, ob);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1: {
        // Two integers are compared as integers, which stays exact over the whole range; double is
        // used only when a float takes part. Booleans count as 0 and 1.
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
        return compareCodePoints(textOf(ta, pa), textOf(tb, pb));
    default:
        // Only TagOther cells reach this rank, so neither pointer is null.
        return compareCodePoints(oa->toString(), ob->toString());
    }
}

void RowStore::sortRows(std::vector<quint32> &rows, const std::vector<std::pair<int, bool>> &keys) const
{
    if (keys.empty())
        return;
    std::stable_sort(rows.begin(), rows.end(), [&](quint32 a, quint32 b) {
        for (const auto &[column, descending] : keys) {
            const int c = compareCells(a, b, column);
            // A later key is consulted only on a tie. Descending reverses the whole order, so
            // nulls then come last, while rows equal in every key keep their incoming order either
            // way.
            if (c != 0)
                return descending ? c > 0 : c < 0;
        }
        return false;
    });
}

} // namespace platform
