/*
 * Exercises in-memory row storage from the bottom up, without a database. A text arena packs
 * strings into growing chunks and hands out 64-bit references to them; a row store addresses its
 * cells by row number and column and puts some of its texts into such an arena. The tests write
 * values, read them back with their types, copy and restore rows, and finally compare cells and
 * sort lists of row numbers by them.
 */
#include "platform/dataset/RowStore.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using platform::ColumnType;
using platform::RowStatus;
using platform::RowStore;
using platform::TextArena;

namespace {

TEST(TextArenaTest, TextsReadBackAcrossChunks)
{
    TextArena arena;
    std::vector<std::pair<quint64, QString>> refs;
    for (int i = 0; i < 3000; ++i) {
        // Repeating one to seven times varies the lengths, so chunk ends fall at uneven places: i
        // = 8 gives two repeats.
        const QString text = QStringLiteral("站点%1-").arg(i).repeated(1 + i % 7);
        refs.emplace_back(arena.add(text), text);
    }
    EXPECT_GT(arena.chunkCount(), 1u);
    // Reading starts only after the last add, so a reference has to survive the opening of later
    // chunks.
    for (const auto &[ref, text] : refs)
        ASSERT_EQ(arena.view(ref).toString(), text);
    const QString longest(int(TextArena::kMaxLength), QChar(u'长'));
    const quint64 ref = arena.add(longest);
    EXPECT_EQ(TextArena::length(ref), quint32(TextArena::kMaxLength));
    EXPECT_EQ(arena.view(ref), longest);
    arena.clear();
    EXPECT_EQ(arena.chunkCount(), 0u);
    EXPECT_EQ(arena.allocated(), 0);
}

TEST(TextArenaTest, AFullChunkOfTheLargestSizeTakesNoEmptyText)
{
    // Chunks double from 2048 characters up to the largest size; texts of 2048 characters
    // fill each one exactly: 1 + 2 + ... + 512 texts fill the first chunk of the largest size.
    TextArena arena;
    const QString piece(2048, QChar(u'x'));
    std::vector<quint64> refs;
    for (int i = 0; i < 1023; ++i)
        refs.push_back(arena.add(piece));
    ASSERT_EQ(arena.chunkCount(), 10u);
    // The ten chunks hold 1023 pieces of 2048 characters, and the last of them holds 512 pieces,
    // which is kMaxChunk; the nine before it add up to one piece less than that.
    ASSERT_EQ(arena.allocated(), 2 * qint64(TextArena::kMaxChunk) - 2048);
    // With the last chunk filled exactly, even a text of no characters has no position left inside
    // it.
    const quint64 empty = arena.add(QStringView());
    EXPECT_EQ(arena.chunkCount(), 11u) << "an empty text after a full chunk opens a new one";
    EXPECT_TRUE(arena.view(empty).isEmpty());
    const quint64 after = arena.add(QStringLiteral("后"));
    EXPECT_EQ(arena.view(after), QStringLiteral("后"));
    EXPECT_EQ(arena.view(refs.front()), piece);
    EXPECT_EQ(arena.view(refs.back()), piece);
}

struct CellCase
{
    const char *name;
    QVariant value;
    ColumnType type;
    // A null variant here means that the cell has to read back as null.
    QVariant expected;
};

TEST(RowStoreTest, CellsKeepTheirValues)
{
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    const QString longText(70000, QChar(u'长'));
    // The column type matters for texts: one that reads as a date-time becomes a QDateTime on a
    // DateTime column but stays text on a Text column, and one that does not parse is kept as
    // text. An int comes back as qint64, while the largest quint64 keeps its unsigned type because
    // qint64 cannot hold it. An invalid date-time turns into null; an empty text does not.
    const CellCase cases[] = {
        {"null", QVariant(), ColumnType::Text, QVariant()},
        {"int", 42, ColumnType::Integer, qint64(42)},
        {"negative long long", qint64(-5000000000), ColumnType::Integer, qint64(-5000000000)},
        {"unsigned beyond qint64", std::numeric_limits<quint64>::max(), ColumnType::Integer,
         std::numeric_limits<quint64>::max()},
        {"double", 2.5, ColumnType::Float, 2.5},
        {"bool", true, ColumnType::Bool, true},
        {"date-time", when, ColumnType::DateTime, when},
        {"invalid date-time", QDateTime(), ColumnType::DateTime, QVariant()},
        {"date-time text on a date-time column", QStringLiteral("2024-01-02 03:04:05"), ColumnType::DateTime,
         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
        {"date-time text on a text column", QStringLiteral("2024-01-02 03:04:05"), ColumnType::Text,
         QStringLiteral("2024-01-02 03:04:05")},
        {"other text on a date-time column", QStringLiteral("明天"), ColumnType::DateTime, QStringLiteral("明天")},
        {"text", QStringLiteral("上海浦东"), ColumnType::Text, QStringLiteral("上海浦东")},
        {"empty text", QString(""), ColumnType::Text, QString("")},
        {"long text", longText, ColumnType::Text, longText},
        {"bytes", QByteArray("\x01\x02", 2), ColumnType::Bytes, QByteArray("\x01\x02", 2)},
    };
    RowStore store(1);
    for (const CellCase &c : cases) {
        const quint32 row = store.addRow();
        store.set(row, 0, c.value, c.type);
        const QVariant v = store.value(row, 0);
        EXPECT_EQ(v.isNull(), c.expected.isNull()) << c.name;
        EXPECT_EQ(store.isNull(row, 0), c.expected.isNull()) << c.name;
        if (!c.expected.isNull()) {
            EXPECT_EQ(v, c.expected) << c.name;
            // Comparing variants alone would let an int 42 pass for a qint64 42, so the stored
            // type is checked separately.
            EXPECT_EQ(v.metaType(), c.expected.metaType()) << c.name;
        }
    }
}

TEST(RowStoreTest, LongTextsAreSharedUnlessTheyHoldSpareRoom)
{
    // A long body as the database driver decodes it: ASCII fits its room, Chinese from UTF-8
    // holds room for three characters per character.
    const QString ascii = QString::fromUtf8(QByteArray(2000, 'r'));
    const QString chinese = QString::fromUtf8(QString(2000, QChar(u'广')).toUtf8());
    // Guards the premise of the test: 2000 characters of three UTF-8 bytes each should leave room
    // for about 6000, well over the 4000 asked for here.
    ASSERT_GT(chinese.capacity(), 2 * chinese.size());
    RowStore store(2);
    const quint32 row = store.addRow();
    store.set(row, 0, ascii, ColumnType::Text);
    EXPECT_EQ(store.text().allocated(), 0) << "a long text without spare room is not copied";
    // Equal data pointers prove that the store shares the string's buffer; equal contents alone
    // would not show it.
    EXPECT_EQ(store.value(row, 0).toString().constData(), ascii.constData()) << "and read back as it came";
    store.set(row, 1, chinese, ColumnType::Text);
    EXPECT_EQ(store.text().allocated(), chinese.size()) << "one with spare room is packed";
    EXPECT_EQ(store.value(row, 1).toString(), chinese);
}

TEST(RowStoreTest, RowsStayAddressableAcrossGrowingBlocks)
{
    RowStore store(3);
    const quint32 rows = 20000;   // past the blocks of growing size into full ones
    for (quint32 r = 0; r < rows; ++r) {
        // Row numbers are handed out consecutively from 0, which lets the second loop address the
        // rows by counting.
        ASSERT_EQ(store.addRow(), r);
        store.set(r, 0, qint64(r), ColumnType::Integer);
        store.set(r, 2, QString::number(r), ColumnType::Text);
    }
    EXPECT_EQ(store.rows(), rows);
    for (quint32 r = 0; r < rows; ++r) {
        ASSERT_EQ(store.value(r, 0).toLongLong(), qint64(r)) << r;
        // Column 1 is never set, so this shows that the cells of a new row start out null.
        ASSERT_TRUE(store.isNull(r, 1)) << r;
        ASSERT_EQ(store.value(r, 2).toString(), QString::number(r)) << r;
        ASSERT_EQ(store.status(r), RowStatus::Unchanged);
    }
    // Clearing also sets a new column count, here two instead of three.
    store.clear(2);
    EXPECT_EQ(store.rows(), 0u);
    EXPECT_EQ(store.columns(), 2);
}

TEST(RowStoreTest, DuplicateRestoreAndCopy)
{
    RowStore store(2);
    const quint32 row = store.addRow();
    store.set(row, 0, QStringLiteral("原值"), ColumnType::Text);
    store.set(row, 1, QByteArray("ab"), ColumnType::Bytes);
    // The duplicate acts as a snapshot: later changes to the first row must not reach it, and
    // restoreRow copies its cells back over them.
    const quint32 copy = store.duplicateRow(row);
    EXPECT_TRUE(store.sameCell(row, copy, 0));
    EXPECT_TRUE(store.sameCell(row, copy, 1));
    store.set(row, 0, QStringLiteral("新值"), ColumnType::Text);
    store.set(row, 1, QVariant(), ColumnType::Bytes);
    EXPECT_FALSE(store.sameCell(row, copy, 0));
    EXPECT_FALSE(store.sameCell(row, copy, 1));
    store.restoreRow(row, copy);
    EXPECT_EQ(store.value(row, 0).toString(), QStringLiteral("原值"));
    EXPECT_EQ(store.value(row, 1).toByteArray(), QByteArray("ab"));

    RowStore other(2);
    const quint32 target = other.addRow();
    other.copyCell(store, row, target, 0);
    other.copyCell(store, row, target, 1);
    // The source is emptied before the copies are read, so a copied cell that still pointed into
    // the source's text would fail here.
    store.clear(2);
    EXPECT_EQ(other.value(target, 0).toString(), QStringLiteral("原值")) << "the copy owns its text";
    EXPECT_EQ(other.value(target, 1).toByteArray(), QByteArray("ab"));
}

struct CompareCase
{
    const char *name;
    QVariant a;
    QVariant b;
    // The sign has to be exactly -1, 0 or 1, since the test compares for equality.
    int expected;
};

TEST(RowStoreTest, CompareOrdersNullsNumbersDateTimesTexts)
{
    const QDateTime early(QDate(2024, 1, 1), QTime(8, 0));
    // Kinds rank before values: null, numbers, date-times, texts, bytes. That is why 99 precedes
    // any date-time and zzz precedes the bytes of a. Texts go by code point, not by UTF-16 unit:
    // U+1F600 begins with the unit D83D, which is below FFFD, yet it must sort after U+FFFD.
    const CompareCase cases[] = {
        {"null equals null", QVariant(), QVariant(), 0},
        {"null before number", QVariant(), 1, -1},
        {"int and double", 2, 2.5, -1},
        {"double and int equal", 3.0, 3, 0},
        {"bool as number", true, 0, 1},
        {"number before date-time", 99, early, -1},
        {"date-times", early.addSecs(1), early, 1},
        {"date-time before text", early, QStringLiteral("a"), -1},
        {"texts by code point", QStringLiteral("B"), QStringLiteral("a"), -1},
        {"prefix first", QStringLiteral("ab"), QStringLiteral("abc"), -1},
        {"beyond the basic plane after U+FFFD", QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD"), 1},
        {"long text counts as text", QString(70000, QChar(u'a')), QStringLiteral("b"), -1},
        {"text before bytes", QStringLiteral("zzz"), QByteArray("a"), -1},
    };
    for (const CompareCase &c : cases) {
        RowStore store(1);
        const quint32 a = store.addRow(), b = store.addRow();
        store.set(a, 0, c.a, ColumnType::Unknown);
        store.set(b, 0, c.b, ColumnType::Unknown);
        EXPECT_EQ(store.compareCells(a, b, 0), c.expected) << c.name;
        // Swapping the cells must flip the sign; a sort relies on both directions agreeing.
        EXPECT_EQ(store.compareCells(b, a, 0), -c.expected) << c.name;
    }
}

TEST(RowStoreTest, SortRowsIsStableOverSeveralKeys)
{
    RowStore store(2);
    const QList<std::pair<QString, int>> rows = {
        {QStringLiteral("北京"), 1}, {QStringLiteral("上海"), 2}, {QStringLiteral("北京"), 3},
        {QStringLiteral("上海"), 2}, {QStringLiteral("广州"), 0}};
    std::vector<quint32> ids;
    for (const auto &[city, n] : rows) {
        const quint32 r = store.addRow();
        store.set(r, 0, city, ColumnType::Text);
        store.set(r, 1, n, ColumnType::Integer);
        ids.push_back(r);
    }
    std::vector<quint32> sorted = ids;
    // Each key is a column and a descending flag: city ascending, then number descending. Rows 1
    // and 3 are both 上海 with 2 and stay in that order; for 北京, row 2 with 3 comes before row 0
    // with 1; row 4 is last.
    store.sortRows(sorted, {{0, false}, {1, true}});
    // 上 (U+4E0A) < 北 (U+5317) < 广 (U+5E7F); equal keys keep their order.
    EXPECT_EQ(sorted, (std::vector<quint32>{1, 3, 2, 0, 4}));
    sorted = ids;
    // Without keys all rows count as equal, so the given order must remain.
    store.sortRows(sorted, {});
    EXPECT_EQ(sorted, ids);
}

} // namespace
