#include "rules/RecipientChunks.h"

#include "platform/core/Exception.h"
#include "platform/text/Codepage.h"

#include <QByteArray>

namespace {

constexpr char kSeparator = ';';

QByteArray Encoded(const QString &text)
{
    return platform::EncodeCodePage(text, platform::kCodePageGb18030);
}

// A semicolon is never part of a GB18030 multi-byte character, so the list's structure can be
// read from its bytes.
QString FaultOf(const QByteArray &bytes, int chunkBytes)
{
    if (bytes.size() < 2 || bytes.front() != kSeparator || bytes.back() != kSeparator)
        return QStringLiteral("详细：接收站点列表须以分号开始并以分号结束，请重新选择接收站点！");
    const int maxName = MaxRecipientNameBytes(chunkBytes);
    qsizetype nameStart = 1;
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        if (bytes.at(i) != kSeparator)
            continue;
        const qsizetype length = i - nameStart;
        if (length == 0)
            return QStringLiteral("详细：接收站点列表中有空的站点名称（两个分号相连），请重新选择接收站点！");
        if (length > maxName)
            return QStringLiteral("详细：接收站点列表中有站点名称超过%1个字节，请重新选择接收站点！").arg(maxName);
        nameStart = i + 1;
    }
    return QString();
}

} // namespace

QString RecipientListFault(const QString &text, int chunkBytes)
{
    return FaultOf(Encoded(text), chunkBytes);
}

QStringList RecipientChunks(const QString &text, int chunkBytes)
{
    const QByteArray bytes = Encoded(text);
    const QString fault = FaultOf(bytes, chunkBytes);
    if (!fault.isEmpty())
        throw platform::Exception(fault);
    QStringList chunks;
    const qsizetype last = bytes.size() - 1;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = qMin<qsizetype>(start + chunkBytes - 1, last);
        while (bytes.at(end) != kSeparator)
            --end;
        chunks.append(platform::DecodeCodePage(QByteArrayView(bytes).sliced(start, end - start + 1),
                                               platform::kCodePageGb18030));
        if (end == last)
            return chunks;
        start = end;
    }
}

QString ReadableSiteList(const QString &stored)
{
    return stored.split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QStringLiteral("、"));
}
