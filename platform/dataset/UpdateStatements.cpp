/*
 * Builds the SQL text and bound values that write changed rows to one table, without running
 * anything. The constructor selects the fields to write; m_columns and m_columnNames then run in
 * parallel, and the masks for insertions use the same positions. Deletions and updates share
 * keyCondition for their WHERE part, and both take a non-empty error as failure, so the caller
 * must pass error in empty.
 */
#include "platform/dataset/UpdateStatements.h"

namespace platform {

namespace {

// key = :keyN AND ... with the values bound; on a missing or null key, error says why.
QString keyCondition(const QString &table, const QStringList &fields, const std::vector<int> &keys,
                     const UpdateStatements::FieldValue &loaded, Params &params, QString &error)
{
    QStringList terms;
    for (int k : keys) {
        const QVariant v = loaded(k);
        // A comparison with NULL matches no row, so a null key is reported instead of sent.
        if (v.isNull()) {
            error = QStringLiteral("记录的主键字段 %1 为空，无法保存：请刷新列表后再试。").arg(fields.value(k));
            return QString();
        }
        const QString param = QStringLiteral("key%1").arg(k);
        terms.append(fields.value(k) + QStringLiteral(" = :") + param);
        params.append({param, v});
    }
    if (terms.isEmpty())
        error = QStringLiteral("数据表 %1 的主键不在数据集中，无法确定要保存的记录：请联系系统管理员。").arg(table);
    return terms.join(QStringLiteral(" AND "));
}

} // namespace

bool UpdateStatements::isPlainName(const QString &name)
{
    // The ASCII test is needed because isLetterOrNumber also accepts letters of other scripts.
    // Names go into the SQL unquoted and cannot be bound, hence the narrow set.
    for (QChar c : name)
        if (!(c.unicode() < 128 && (c == u'_' || c == u'.' || c.isLetterOrNumber())))
            return false;
    return !name.isEmpty();
}

UpdateStatements::UpdateStatements(const QString &table, const QStringList &fields, const QStringList &tableColumns)
    : m_table(table), m_fields(fields)
{
    for (int c = 0; c < int(fields.size()); ++c) {
        const QString &name = fields[c];
        if (tableColumns.isEmpty() || tableColumns.contains(name, Qt::CaseInsensitive)) {
            // Fields id, name, total against table columns ID, TOTAL give indexes 0 and 2, and the
            // names keep the field's spelling.
            m_columns.push_back(c);
            m_columnNames.append(name);
        }
    }
    if (!isPlainName(table))
        throw Exception(QStringLiteral("数据表名“%1”不是有效的表名：请联系系统管理员。").arg(table));
    if (!tableColumns.isEmpty()) {
        for (const QString &name : std::as_const(m_columnNames))
            if (!isPlainName(name))
                throw Exception(QStringLiteral("列名“%1”不是有效的列名：请联系系统管理员。").arg(name));
    }
}

WriteStatement UpdateStatements::deleteStatement(const std::vector<int> &keys, const FieldValue &loaded,
                                                 QString &error) const
{
    WriteStatement statement;
    const QString where = keyCondition(m_table, m_fields, keys, loaded, statement.params, error);
    if (!error.isEmpty())
        return {};
    statement.sql = QStringLiteral("DELETE FROM ") + m_table + QStringLiteral(" WHERE ") + where;
    return statement;
}

WriteStatement UpdateStatements::updateStatement(const std::vector<int> &keys, const FieldValue &loaded,
                                                 const FieldValue &current,
                                                 const std::function<bool(int field)> &changed, QString &error) const
{
    WriteStatement statement;
    // The key comes from the loaded values, so a row whose key was edited is still found under its
    // stored key.
    const QString where = keyCondition(m_table, m_fields, keys, loaded, statement.params, error);
    if (!error.isEmpty())
        return {};
    QStringList sets;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int c = m_columns[i];
        if (!changed(c))
            continue;
        // The prefix keeps new and old values apart when a key column changes: SET id = :value0
        // WHERE id = :key0.
        const QString param = QStringLiteral("value%1").arg(c);
        sets.append(m_columnNames[qsizetype(i)] + QStringLiteral(" = :") + param);
        statement.params.append({param, current(c)});
    }
    // The result is empty as it is after a key failure, but error stays empty, which tells the two
    // apart.
    if (sets.isEmpty())
        return {};
    statement.sql = QStringLiteral("UPDATE ") + m_table + QStringLiteral(" SET ") + sets.join(u", ")
        + QStringLiteral(" WHERE ") + where;
    return statement;
}

std::vector<bool> UpdateStatements::filledColumns(const std::function<bool(int field)> &isNull) const
{
    std::vector<bool> mask(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i)
        mask[i] = !isNull(m_columns[i]);
    return mask;
}

UpdateStatements::InsertColumns UpdateStatements::insertColumns(const std::vector<bool> &filled) const
{
    InsertColumns out;
    // With columns 0 and 2 and a mask of false, true, only field 2 is listed. Columns beyond the
    // end of a shorter mask are left out.
    for (size_t i = 0; i < m_columns.size() && i < filled.size(); ++i) {
        if (filled[i]) {
            out.names.append(m_columnNames[qsizetype(i)]);
            out.fields.push_back(m_columns[i]);
        }
    }
    return out;
}

} // namespace platform
