#include "common/pas_Func.h"

#include "platform/core/MessageBox.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <cstdint>
#include <limits>

using platform::MessageIcon;
using platform::ShowMessage;

QString NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void SplitText(QStringList &list, const QString &text, const QString &separator)
{
    list.clear();
    if (separator.isEmpty())
        return;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        list.append(text.mid(start, at - start));
        start = at + separator.size();
    }
}

bool CheckDateRange(const QString &startText, const QString &endText, int maxDays, bool showMessages)
{
    const QString format = QString::fromLatin1(kDateTimeFormat);
    const QDateTime start = QDateTime::fromString(startText.trimmed(), format);
    const QDateTime end = QDateTime::fromString(endText.trimmed(), format);
    auto report = [showMessages](const QString &detail, const QString &caption) {
        if (showMessages)
            ShowMessage(QStringLiteral("详细：") + detail, caption, MessageIcon::Warning);
        return true;
    };
    if (!start.isValid() || !end.isValid())
        return report(QStringLiteral("您所输入的日期时间错误！"), QStringLiteral("日期时间格式"));
    if (start > end)
        return report(QStringLiteral("结束日期不能比开始日期还早！"), QStringLiteral("日期时间错误"));
    const qint64 seconds = start.secsTo(end);
    if (seconds > qint64(maxDays) * 86400)
        return report(QStringLiteral("结束日期不能超过开始日期\"%1\"天！").arg(maxDays), QStringLiteral("日期时间错误"));
    return false;
}

qint32 FileSizeOf(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return 0;
    const qint64 size = info.size();
    return size > std::numeric_limits<qint32>::max() ? std::numeric_limits<qint32>::max() : qint32(size);
}

double RoundFloat(double value, int digits)
{
    if (digits < 0 || digits > 16)
        return 0;
    const double scaled = value * std::pow(10.0, digits + 1);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
        return value;
    std::int64_t n = static_cast<std::int64_t>(scaled);
    n += value >= 0 ? 5 : -5;
    n /= 10;
    return double(n) / std::pow(10.0, digits);
}
