#include "platform/dataset/CommandText.h"

#include "platform/db/SqlText.h"

#include <QHash>

namespace platform {

namespace {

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

bool isJoinWord(const QString &word)
{
    static const char16_t *const joins[] = {u"join", u"left", u"right", u"inner", u"full",
                                            u"cross", u"natural", u"outer"};
    for (const char16_t *j : joins)
        if (word.compare(QStringView(j), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

QString ParamName(const QString &name)
{
    return name.startsWith(u':') ? name.mid(1) : name;
}

void SetParam(Params &params, const QString &name, const QVariant &value)
{
    const QString key = ParamName(name);
    for (auto &p : params) {
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    params.append({key, value});
}

Params MergedParams(const Params &params)
{
    Params out;
    out.reserve(params.size());
    QHash<QString, qsizetype> at;
    at.reserve(params.size());
    for (const auto &[name, value] : params) {
        const QString key = ParamName(name);
        const QString folded = key.toCaseFolded();
        const auto found = at.constFind(folded);
        if (found != at.cend()) {
            out[*found].second = value;
        } else {
            at.insert(folded, out.size());
            out.append({key, value});
        }
    }
    return out;
}

QString TableOfQuery(const QString &sql)
{
    const QStringView s(sql);
    const qsizetype n = s.size();
    int depth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (const SqlSpan span = SqlSpanAt(s, i); span.kind != SqlSpan::None) {
            i = span.end - 1;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && (c == u'f' || c == u'F') && s.mid(i, 4).compare(u"from", Qt::CaseInsensitive) == 0
                   && (i == 0 || !isWordChar(s[i - 1])) && (i + 4 >= n || !isWordChar(s[i + 4]))) {
            qsizetype k = i + 4;
            auto skipSpace = [&] { while (k < n && s[k].isSpace()) ++k; };
            skipSpace();
            const QString table = identifierFrom(s, k);
            if (table.isEmpty())
                return {};
            // Alias, then anything but another table.
            skipSpace();
            QString word = identifierFrom(s, k);
            if (word.compare(u"as", Qt::CaseInsensitive) == 0) {
                skipSpace();
                word = identifierFrom(s, k);
            }
            if (isJoinWord(word))
                return {};
            skipSpace();
            const QString next = identifierFrom(s, k);
            skipSpace();
            if ((k < n && s[k] == u',') || isJoinWord(next))
                return {};
            return table;
        }
    }
    return {};
}

} // namespace platform
