#include "rules/NoticeKinds.h"

#include "store/NoticeStatements.h"

bool PaintedAsProblemParcel(const QString &title)
{
    return title.contains(QStringLiteral("问题件"));
}

bool AnsweredFromProblemParcelMenu(const QString &title)
{
    return title.contains(QStringLiteral("问题件:"));
}

bool UndeletableProblemParcel(const QString &title)
{
    return title.startsWith(QString::fromUtf8(kProblemParcelPrefix));
}

bool IsCentralSiteType(const QString &loginSiteType)
{
    return loginSiteType.contains(QStringLiteral("中心"));
}

bool MaySendNationwide(const QString &site)
{
    return site == QStringLiteral("广东分拨中心") || site == QStringLiteral("北京");
}
