/*
 * Checks the SQL text, bound parameters and column choices that UpdateStatements derives from a
 * table name, a field list and the table's known columns, without opening a database. A statements
 * object is built from the two shared lists below, then handed row values through callbacks that
 * take a field index. Returned statements carry placeholders named after that index or the key
 * position, and the tests look the bound values up by name. Where no statement can be built, the
 * SQL is empty and the error string says why.
 */
#include "platform/dataset/UpdateStatements.h"

#include <gtest/gtest.h>

using platform::Params;
using platform::UpdateStatements;
using platform::WriteStatement;

namespace {

// Positions in this list are the field indexes used throughout: 0, 1 and 3 match a table column
// when case is ignored, while 2 has no counterpart in kTableColumns.
const QStringList kFields = {QStringLiteral("GUID"), QStringLiteral("SITE_NAME"), QStringLiteral("发送人"),
                             QStringLiteral("EMPLOYEE_NAME")};
const QStringList kTableColumns = {QStringLiteral("guid"), QStringLiteral("site_name"),
                                   QStringLiteral("employee_name"), QStringLiteral("see_date")};

// Values of one row by field index.
UpdateStatements::FieldValue Row(const QVariantList &values)
{
    // The lambda keeps its own copy of the list, so a temporary may be passed in. value() gives a
    // null QVariant past the end, which lets a test supply a row shorter than kFields.
    return [values](int field) { return values.value(field); };
}

QVariant Param(const Params &params, const QString &name)
{
    for (const auto &p : params)
        if (p.first == name)
            return p.second;
    // ADD_FAILURE marks the test failed but lets it run on, so a null value still has to be
    // returned below.
    ADD_FAILURE() << "no parameter " << name.toStdString();
    return {};
}

TEST(UpdateStatementsTest, WritesOnlyFieldsThatAreColumns)
{
    const UpdateStatements known(QStringLiteral("tab_notice_see"), kFields, kTableColumns);
    // Field 2 is dropped and the remaining indexes keep their gap: they are positions in kFields,
    // not in the table. The names below also keep the spelling of the fields, not that of the
    // table.
    EXPECT_EQ(known.columns(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(known.columnNames(), (QStringList{"GUID", "SITE_NAME", "EMPLOYEE_NAME"}));
    const UpdateStatements unknown(QStringLiteral("tab_notice_see"), kFields, {});
    EXPECT_EQ(unknown.columns(), (std::vector<int>{0, 1, 2, 3})) << "unknown columns: every field";
}

TEST(UpdateStatementsTest, RefusesNamesThatAreNotPlain)
{
    // A name is checked when it would reach the SQL: the table name in each case, a field name
    // when it is a known column. A field that is no column, or one whose columns are unknown, does
    // not make the constructor throw.
    struct Case { const char *name; QString table; QStringList fields; QStringList columns; bool throws; };
    const Case cases[] = {
        {"plain", QStringLiteral("tab_site"), {QStringLiteral("a")}, {QStringLiteral("a")}, false},
        {"schema-qualified", QStringLiteral("main.tab_site"), {QStringLiteral("a")}, {}, false},
        {"empty table", QString(), {QStringLiteral("a")}, {}, true},
        {"table with a space", QStringLiteral("tab site"), {}, {}, true},
        {"table with a quote", QStringLiteral("t;drop table x"), {}, {}, true},
        {"non-ASCII table", QStringLiteral("站点"), {}, {}, true},
        {"known column not plain", QStringLiteral("t"), {QStringLiteral("a b")}, {QStringLiteral("a b")}, true},
        {"non-column field not plain", QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("发送人")},
         {QStringLiteral("a")}, false},
        {"columns unknown: names not checked", QStringLiteral("t"), {QStringLiteral("发送人")}, {}, false},
    };
    for (const Case &c : cases) {
        bool threw = false;
        try {
            // The object is discarded at once, as only the constructor's throwing matters here.
            UpdateStatements(c.table, c.fields, c.columns);
        } catch (const platform::Exception &) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
    }
}

TEST(UpdateStatementsTest, DeleteByKeyWithBoundValues)
{
    const UpdateStatements statements(QStringLiteral("tab_notice_see"), kFields, kTableColumns);
    QString error;
    const WriteStatement del = statements.deleteStatement(
        {0, 1}, Row({QStringLiteral("{G1}"), QStringLiteral("上海"), QStringLiteral("x"), QStringLiteral("李四")}), error);
    EXPECT_TRUE(error.isEmpty());
    // Key placeholders are numbered by position in the key list, so {0, 1} gives key0 and key1
    // whatever the field indexes are.
    EXPECT_EQ(del.sql, QStringLiteral("DELETE FROM tab_notice_see WHERE GUID = :key0 AND SITE_NAME = :key1"));
    ASSERT_EQ(del.params.size(), 2);
    EXPECT_EQ(Param(del.params, QStringLiteral("key0")), QVariant(QStringLiteral("{G1}")));
    EXPECT_EQ(Param(del.params, QStringLiteral("key1")), QVariant(QStringLiteral("上海")));
}

TEST(UpdateStatementsTest, NoStatementWithoutAUsableKey)
{
    const UpdateStatements statements(QStringLiteral("tab_notice_see"), kFields, kTableColumns);
    struct Case { const char *name; std::vector<int> keys; QVariantList row; const char *errorPart; };
    // With an empty key list there would be no WHERE clause, and a null never matches with "=", so
    // both cases must give an error instead of SQL.
    const Case cases[] = {
        {"no key", {}, {QStringLiteral("g")}, "主键不在数据集中"},
        {"null key", {0, 1}, {QStringLiteral("g"), QVariant()}, "SITE_NAME 为空"},
    };
    for (const Case &c : cases) {
        QString error;
        const WriteStatement del = statements.deleteStatement(c.keys, Row(c.row), error);
        EXPECT_TRUE(del.sql.isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << error.toStdString();
        // Cleared so that the text left by the delete cannot satisfy the check on the update.
        error.clear();
        const WriteStatement upd = statements.updateStatement(c.keys, Row(c.row), Row(c.row),
                                                              [](int) { return true; }, error);
        EXPECT_TRUE(upd.sql.isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << c.name;
    }
}

TEST(UpdateStatementsTest, UpdateSetsOnlyChangedColumns)
{
    const UpdateStatements statements(QStringLiteral("tab_notice_see"), kFields, kTableColumns);
    const QVariantList loaded = {QStringLiteral("{G1}"), QStringLiteral("上海"), QStringLiteral("x"), QStringLiteral("李四")};
    const QVariantList now = {QStringLiteral("{G2}"), QStringLiteral("上海"), QStringLiteral("y"), QVariant()};
    auto changed = [&](int field) { return loaded.value(field) != now.value(field); };
    QString error;
    // Old and new values come from separate callbacks: WHERE binds the loaded {G1} and SET binds
    // the new {G2}, so the row is still found although its key changes.
    const WriteStatement upd = statements.updateStatement({0}, Row(loaded), Row(now), changed, error);
    EXPECT_TRUE(error.isEmpty());
    // 发送人 changed too but is no column of the table.
    EXPECT_EQ(upd.sql, QStringLiteral("UPDATE tab_notice_see SET GUID = :value0, EMPLOYEE_NAME = :value3 WHERE GUID = :key0"));
    EXPECT_EQ(Param(upd.params, QStringLiteral("key0")), QVariant(QStringLiteral("{G1}"))) << "the key as loaded";
    EXPECT_EQ(Param(upd.params, QStringLiteral("value0")), QVariant(QStringLiteral("{G2}")));
    // A value changed to null is still set, with a null bound to its placeholder.
    EXPECT_TRUE(Param(upd.params, QStringLiteral("value3")).isNull());

    const WriteStatement none = statements.updateStatement({0}, Row(loaded), Row(loaded), [](int) { return false; }, error);
    EXPECT_TRUE(none.sql.isEmpty());
    EXPECT_TRUE(error.isEmpty()) << "nothing changed is no error";
}

TEST(UpdateStatementsTest, InsertColumnsAreTheFilledOnes)
{
    const UpdateStatements statements(QStringLiteral("tab_notice_see"), kFields, kTableColumns);
    const QVariantList row = {QStringLiteral("{G1}"), QVariant(), QStringLiteral("x"), QStringLiteral("李四")};
    const std::vector<bool> mask = statements.filledColumns([&](int field) { return row.value(field).isNull(); });
    // The mask runs parallel to columns(), not to kFields. Columns {0, 1, 3} with field 1 null
    // give {true, false, true}.
    EXPECT_EQ(mask, (std::vector<bool>{true, false, true}));
    const auto [names, fields] = statements.insertColumns(mask);
    EXPECT_EQ(names, (QStringList{"GUID", "EMPLOYEE_NAME"}));
    // Mask position 2 maps back to field 3, so the caller can fetch the row value with the
    // returned index.
    EXPECT_EQ(fields, (std::vector<int>{0, 3}));
    const auto empty = statements.insertColumns({false, false, false});
    EXPECT_TRUE(empty.names.isEmpty());
    EXPECT_TRUE(empty.fields.empty());
}

} // namespace
