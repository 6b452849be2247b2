#pragma once

#include "platform/core/Export.h"
#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace platform {

// A statement with its bound values.
struct NOTICE_PLATFORM_EXPORT WriteStatement
{
    QString sql;      // empty when there is nothing to send
    Params params;
};

// The statements that write a dataset's changed rows to one table: deletions and edits by
// the key fields, insertions of the columns a row fills. Every value is a bound parameter;
// table and column names must be plain identifiers.
class NOTICE_PLATFORM_EXPORT UpdateStatements
{
public:
    using FieldValue = std::function<QVariant(int field)>;

    // fields: the dataset's field names; tableColumns: the table's columns, empty when they are
    // unknown (then every field is written). Throws Exception for a table name, or the name of a
    // field that is a known column, that is not a plain identifier.
    UpdateStatements(const QString &table, const QStringList &fields, const QStringList &tableColumns);

    const QString &table() const { return m_table; }
    // Fields that are columns of the table, in field order, and their names.
    const std::vector<int> &columns() const { return m_columns; }
    const QStringList &columnNames() const { return m_columnNames; }

    // DELETE FROM table WHERE key = :keyN AND ...; keys are field indexes, loaded gives the
    // row's values as loaded. On a missing or null key: no statement, and error says why.
    WriteStatement deleteStatement(const std::vector<int> &keys, const FieldValue &loaded, QString &error) const;
    // UPDATE table SET column = :valueN, ... WHERE key = :keyN AND ...; the columns whose
    // value changed since loading. No statement when none changed or the key fails (error).
    WriteStatement updateStatement(const std::vector<int> &keys, const FieldValue &loaded, const FieldValue &current,
                                   const std::function<bool(int field)> &changed, QString &error) const;

    // Which written columns a row fills (a null field is left to the table's default), by
    // position in columns().
    std::vector<bool> filledColumns(const std::function<bool(int field)> &isNull) const;
    struct InsertColumns
    {
        QStringList names;
        std::vector<int> fields;
    };
    InsertColumns insertColumns(const std::vector<bool> &filled) const;

    // Letters, digits, '_' and '.' of ASCII only.
    static bool isPlainName(const QString &name);

private:
    QString m_table;
    QStringList m_fields;
    std::vector<int> m_columns;
    QStringList m_columnNames;
};

} // namespace platform
