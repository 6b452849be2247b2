#include "SiteLoginCommands.h"

#include "store/schema/SiteLogin.h"

#include <cstdio>

namespace {

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int GrantSite(platform::Connection &connection, const QString &role, const QString &siteName)
{
    const SiteLogin login = GrantSiteLogin(connection, role, siteName);
    Print(stdout, QStringLiteral("已授权：角色 %1 是站点“%2”（编号 %3）的登录角色\n").arg(login.role, login.siteName, login.siteCode));
    return 0;
}

int RevokeSite(platform::Connection &connection, const QString &role)
{
    const SiteLogin login = RevokeSiteLogin(connection, role);
    if (login.siteName.isEmpty())
        Print(stdout, QStringLiteral("已收回：角色 %1 没有站点登录，它在消息表上的权限已全部收回\n").arg(role));
    else
        Print(stdout, QStringLiteral("已收回：角色 %1 不再是站点“%2”（编号 %3）的登录角色\n").arg(role, login.siteName, login.siteCode));
    return 0;
}

int ListSitesWithoutLogin(platform::Connection &connection)
{
    const std::vector<UnmappedSite> sites = SitesWithoutLogin(connection);
    QString out;
    for (const UnmappedSite &site : sites)
        out += site.code + u'\t' + site.name + u'\n';
    Print(stdout, out);
    Print(stderr, QStringLiteral("%1 个站点没有登录角色\n").arg(sites.size()));
    return 0;
}
