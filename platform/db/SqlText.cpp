#include "platform/db/SqlText.h"

namespace platform {

SqlSpan SqlSpanAt(QStringView sql, qsizetype i)
{
    const qsizetype n = sql.size();
    if (i >= n)
        return {SqlSpan::None, i};
    const QChar c = sql[i];
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (sql[j] == c) {
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return {SqlSpan::Quoted, j + 1};
            }
            ++j;
        }
        return {SqlSpan::Quoted, n};
    }
    if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
        const qsizetype j = sql.indexOf(u'\n', i);
        return {SqlSpan::Comment, j < 0 ? n : j};
    }
    if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
        const qsizetype j = sql.indexOf(u"*/", i + 2);
        return {SqlSpan::Comment, j < 0 ? n : j + 2};
    }
    return {SqlSpan::None, i};
}

} // namespace platform
