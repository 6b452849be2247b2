#pragma once

#include "platform/core/Export.h"
#include "platform/db/Connection.h"

#include <QStringView>
#include <QVariant>

#include <bit>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// Texts packed into shared chunks of growing size. A reference holds chunk, offset and length
// in 64 bits; texts are never moved or freed one by one.
class NOTICE_PLATFORM_EXPORT TextArena
{
public:
    static constexpr qsizetype kMaxLength = 65535;        // longer texts are not packed
    static constexpr quint32 kMaxChunk = 1u << 20;          // characters

    quint64 add(QStringView text);

    QStringView view(quint64 ref) const
    {
        const size_t chunk = size_t(ref >> 40);
        const quint32 offset = quint32((ref >> 20) & 0xFFFFF);
        return QStringView(m_chunks[chunk].get() + offset, length(ref));
    }
    static quint32 length(quint64 ref) { return quint32(ref & 0xFFFFF); }

    void clear();
    qint64 allocated() const { return m_allocated; }     // characters added so far
    size_t chunkCount() const { return m_chunks.size(); }

private:
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    std::vector<quint32> m_capacity;
    std::vector<quint32> m_used;
    qint64 m_allocated = 0;
};

enum class RowStatus : quint8 {
    Unchanged,
    Pending,    // appended or inserted, not posted yet
    Inserted,
    Modified,
    Deleted,
    Dead        // storage no longer used (cancelled, merged away, original of a modified row)
};

// Rows of cells, 8 bytes of payload and a one-byte tag each, in blocks of growing size
// (16, 32, ... 4096 rows), so a small store stays small and a large one never moves its cells.
// Numbers, booleans and date-times are held in the payload, short texts in a text arena, anything
// else (longer texts, byte arrays) as a QVariant beside: a long text is shared with the value it
// came from, neither copied in nor out. Rows are never removed; a row's status
// tells whether it is still used.
class NOTICE_PLATFORM_EXPORT RowStore
{
public:
    explicit RowStore(int columns = 0) : m_columns(columns) {}

    int columns() const { return m_columns; }
    quint32 rows() const { return m_rows; }
    quint32 addRow();                          // all cells null, status unchanged
    void clear(int columns);                   // drops every row, text and value

    RowStatus &status(quint32 row) { return m_status[row]; }
    RowStatus status(quint32 row) const { return m_status[row]; }

    // A text for a date-time column that reads as a date-time is kept as one.
    void set(quint32 row, int column, const QVariant &value, ColumnType type);
    QVariant value(quint32 row, int column) const;
    bool isNull(quint32 row, int column) const { return tag(row, column) == TagNull; }

    // A new row with the same cells (texts and values shared, not copied).
    quint32 duplicateRow(quint32 row);
    // The row's cells become those of from (a duplicate made before).
    void restoreRow(quint32 row, quint32 from);
    // A cell of another store copied into this one.
    void copyCell(const RowStore &from, quint32 fromRow, quint32 toRow, int column);

    bool sameCell(quint32 a, quint32 b, int column) const;
    // Nulls first, then numbers, date-times, texts (by code point) and other values.
    int compareCells(quint32 a, quint32 b, int column) const;
    // Stable sort of rows by the columns, each ascending or descending.
    void sortRows(std::vector<quint32> &rows, const std::vector<std::pair<int, bool>> &keys) const;

    const TextArena &text() const { return m_text; }

    // Texts up to this length are packed; a longer one costs little beside its own size.
    static constexpr qsizetype kPackedTextLength = 256;

private:
    enum Tag : quint8 { TagNull, TagInt, TagFloat, TagBool, TagDateTime, TagText, TagOther };

    static constexpr quint32 kFirstBlock = 16;
    static constexpr int kGrowthSteps = 9;                                   // up to 4096 rows
    static constexpr quint32 kGrownStart = kFirstBlock * ((1u << kGrowthSteps) - 1);
    static constexpr quint32 kMaxBlock = kFirstBlock << kGrowthSteps;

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
    size_t cellAt(quint32 row, int column, size_t &block) const
    {
        const auto [b, offset] = locate(row);
        block = b;
        return size_t(offset) * size_t(m_columns) + size_t(column);
    }
    quint64 &payload(quint32 row, int column)
    {
        size_t block;
        const size_t cell = cellAt(row, column, block);
        return m_values[block][cell];
    }
    quint64 payload(quint32 row, int column) const { return const_cast<RowStore *>(this)->payload(row, column); }
    quint8 &tag(quint32 row, int column)
    {
        size_t block;
        const size_t cell = cellAt(row, column, block);
        return m_tags[block][cell];
    }
    quint8 tag(quint32 row, int column) const { return const_cast<RowStore *>(this)->tag(row, column); }

    int m_columns = 0;
    quint32 m_rows = 0;
    std::vector<std::unique_ptr<quint64[]>> m_values;
    std::vector<std::unique_ptr<quint8[]>> m_tags;
    std::vector<RowStatus> m_status;
    TextArena m_text;
    std::vector<QVariant> m_others;
};

} // namespace platform
