#include "store/schema/Retention.h"

#include "store/schema/Dialect.h"

#include <QJsonArray>
#include <QJsonDocument>

using platform::Connection;

namespace {

// A list of GUIDs as one bound value, and the condition "GUID is one of them" on a column:
// PostgreSQL an array (its literal, every element quoted), SQLite a JSON array read by json_each.
// Either way the database looks each key up in the column's index.
QString OneOf(Connection::Dialect dialect, const QString &column)
{
    if (dialect == Connection::Dialect::Postgres)
        return column + QStringLiteral(" = ANY (CAST(:guids AS text[]))");
    return column + QStringLiteral(" IN (SELECT value FROM json_each(:guids))");
}

QVariant Keys(Connection::Dialect dialect, const QStringList &guids)
{
    if (dialect != Connection::Dialect::Postgres)
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(guids)).toJson(QJsonDocument::Compact));
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < guids.size(); ++i) {
        if (i > 0)
            out += u',';
        out += u'"';
        for (QChar c : guids.at(i)) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    out += u'}';
    return out;
}

QString Before(Connection::Dialect dialect)
{
    return SqlDialect(dialect).dateTimeParam(QStringLiteral("before"));
}

QPair<QString, QVariant> BeforeValue(const QDateTime &before)
{
    return {QStringLiteral("before"), platform::DateTimeText(before)};
}

// A seen record whose notice is gone.
QString Orphan()
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM tab_notice n WHERE n.GUID = s.GUID)");
}

} // namespace

RetentionStatement PurgedNoticesStatement(Connection::Dialect dialect, const QDateTime &before)
{
    return {QStringLiteral("SELECT GUID, FILE_PATH FROM tab_notice WHERE NOTICE_DATETIME < ") + Before(dialect),
            {BeforeValue(before)}};
}

RetentionStatement OrphanSeenStatement(Connection::Dialect dialect, const QDateTime &before)
{
    return {QStringLiteral("SELECT DISTINCT s.GUID FROM tab_notice_see s WHERE s.SEE_DATE < %1 AND %2")
                .arg(Before(dialect), Orphan()),
            {BeforeValue(before)}};
}

RetentionStatement RecipientSitesStatement()
{
    return {QStringLiteral("SELECT ID FROM tab_notice_recipient_name ORDER BY ID"), {}};
}

RetentionStatement RecipientDeleteStatement(Connection::Dialect dialect, const QList<qint64> &siteIds, const QDateTime &before)
{
    QStringList ids;
    for (qint64 id : siteIds)
        ids << QString::number(id);
    const QString list = dialect == Connection::Dialect::Postgres
        ? QStringLiteral("{") + ids.join(u',') + QStringLiteral("}")
        : QStringLiteral("[") + ids.join(u',') + QStringLiteral("]");
    const QString sites = dialect == Connection::Dialect::Postgres ? QStringLiteral("SITE_ID = ANY (CAST(:sites AS bigint[]))")
                                                                   : QStringLiteral("SITE_ID IN (SELECT value FROM json_each(:sites))");
    return {QStringLiteral("DELETE FROM tab_notice_recipient WHERE %1 AND NOTICE_DATETIME < %2").arg(sites, Before(dialect)),
            {{QStringLiteral("sites"), list}, BeforeValue(before)}};
}

RetentionStatement SeenDeleteStatement(Connection::Dialect dialect, const QStringList &guids)
{
    return {QStringLiteral("DELETE FROM tab_notice_see WHERE ") + OneOf(dialect, QStringLiteral("GUID")),
            {{QStringLiteral("guids"), Keys(dialect, guids)}}};
}

RetentionStatement NoticeDeleteByKeyStatement(Connection::Dialect dialect, const QStringList &guids)
{
    return {QStringLiteral("DELETE FROM tab_notice WHERE ") + OneOf(dialect, QStringLiteral("GUID")),
            {{QStringLiteral("guids"), Keys(dialect, guids)}}};
}

RetentionStatement OrphanSeenDeleteStatement(Connection::Dialect dialect, const QStringList &guids, const QDateTime &before)
{
    return {QStringLiteral("DELETE FROM tab_notice_see AS s WHERE %1 AND s.SEE_DATE < %2 AND %3")
                .arg(OneOf(dialect, QStringLiteral("s.GUID")), Before(dialect), Orphan()),
            {{QStringLiteral("guids"), Keys(dialect, guids)}, BeforeValue(before)}};
}
