#include "store/schema/SiteLogin.h"

using platform::Connection;
using platform::Params;
using platform::RowSet;

namespace {

constexpr int kFirstVersionWithLogins = 5;

void RequireLogins(Connection &connection)
{
    if (connection.dialect() != Connection::Dialect::Postgres)
        throw platform::Exception(QStringLiteral("站点登录只用于 PostgreSQL 数据库：SQLite 数据库只服务一个站点，没有登录角色。"));
    if (connection.query(QStringLiteral("SELECT to_regclass('tab_site_login') IS NULL")).at(0, 0).toBool())
        throw platform::Exception(QStringLiteral("数据库还没有站点登录（结构版本早于 %1）：请先运行 notice-admin init 升级数据库。")
                                      .arg(kFirstVersionWithLogins));
}

// Changing another role's session defaults takes a superuser or CREATEROLE; granting on the
// tables takes their owner (a superuser grants as the owner).
void RequireRoleAdmin(Connection &connection)
{
    const RowSet rows = connection.query(QStringLiteral(
        "SELECT r.rolsuper OR (r.rolcreaterole AND pg_has_role(current_user, c.relowner, 'USAGE')), current_user "
        "FROM pg_roles r, pg_class c WHERE r.rolname = current_user AND c.oid = CAST('tab_site_login' AS regclass)"));
    if (rows.rowCount() == 1 && rows.at(0, 0).toBool())
        return;
    const QString self = rows.rowCount() == 1 ? rows.at(0, 1).toString() : QString();
    throw platform::Exception(QStringLiteral("数据库角色“%1”不能修改其他角色的设置，不能为站点授权：请在数据库服务器上以 postgres 用户"
                                             "（超级用户）运行这条命令，[database] 的 host 填数据库的套接字目录（例如 /var/run/postgresql），"
                                             "user 填 postgres。").arg(self));
}

struct QuotedNames
{
    QString role;
    QString database;
    QString schema;
};

QuotedNames Quoted(Connection &connection, const QString &role)
{
    const RowSet rows = connection.query(QStringLiteral("SELECT quote_ident(CAST(:role AS text)), quote_ident(current_database()), "
                                                        "quote_ident(current_schema())"),
                                         {{QStringLiteral("role"), role}});
    return {rows.at(0, 0).toString(), rows.at(0, 1).toString(), rows.at(0, 2).toString()};
}

SiteLogin MappedSite(Connection &connection, const QString &role)
{
    const RowSet rows = connection.query(QStringLiteral("SELECT l.site_code, s.site_name FROM tab_site_login l "
                                                        "JOIN tab_site s ON s.site_code = l.site_code WHERE l.role_name = :role"),
                                         {{QStringLiteral("role"), role}});
    SiteLogin login;
    login.role = role;
    if (rows.rowCount() == 1) {
        login.siteCode = rows.at(0, 0).toString();
        login.siteName = rows.at(0, 1).toString();
    }
    return login;
}

} // namespace

void RequireSiteLoginAdmin(Connection &connection)
{
    RequireLogins(connection);
    RequireRoleAdmin(connection);
}

SiteLogin GrantSiteLogin(Connection &connection, const QString &role, const QString &siteName)
{
    RequireSiteLoginAdmin(connection);
    SiteLogin login;
    login.role = role;
    connection.runInTransaction([&] {
        const Params byRole{{QStringLiteral("role"), role}};
        const RowSet found = connection.query(
            QStringLiteral("SELECT r.rolcanlogin, r.rolsuper OR r.rolbypassrls, pg_has_role(r.oid, c.relowner, 'MEMBER') "
                           "FROM pg_roles r, pg_class c WHERE r.rolname = :role AND c.oid = CAST('tab_notice' AS regclass)"),
            byRole);
        if (found.rowCount() != 1)
            throw platform::Exception(QStringLiteral("数据库中没有角色“%1”：请先在数据库服务器上以 postgres 用户运行 "
                                                     "createuser --pwprompt 建立这个登录角色，再为它授权。").arg(role));
        if (!found.at(0, 0).toBool())
            throw platform::Exception(QStringLiteral("角色“%1”不能登录：站点角色要用 createuser --pwprompt 建立的登录角色。").arg(role));
        if (found.at(0, 1).toBool())
            throw platform::Exception(QStringLiteral("角色“%1”是超级用户或有 BYPASSRLS 属性，会越过站点的规则：请为站点另建一个普通的登录角色。").arg(role));
        if (found.at(0, 2).toBool())
            throw platform::Exception(QStringLiteral("角色“%1”是消息表的属主或属主角色的成员，会越过站点的规则：请为站点另建一个普通的登录角色。").arg(role));
        const RowSet sites = connection.query(QStringLiteral("SELECT site_code, site_name FROM tab_site WHERE site_name = :name ORDER BY site_code"),
                                              {{QStringLiteral("name"), siteName}});
        if (sites.rowCount() == 0)
            throw platform::Exception(QStringLiteral("站点表 tab_site 中没有名为“%1”的站点：请照 tab_site 中的名称一字不差地填写，"
                                                     "或先用 notice-admin import-sites 导入站点。").arg(siteName));
        if (sites.rowCount() > 1) {
            QStringList codes;
            for (int r = 0; r < sites.rowCount(); ++r)
                codes << sites.at(r, 0).toString();
            throw platform::Exception(QStringLiteral("站点表中有 %1 个站点都名为“%2”（编号 %3）：请先在站点文件中改正重名并重新导入。")
                                          .arg(sites.rowCount()).arg(siteName, codes.join(QStringLiteral("、"))));
        }
        login.siteCode = sites.at(0, 0).toString();
        login.siteName = sites.at(0, 1).toString();
        connection.execute(QStringLiteral("INSERT INTO tab_site_login (role_name, site_code) VALUES (:role, :code) "
                                          "ON CONFLICT (role_name) DO UPDATE SET site_code = excluded.site_code"),
                           {{QStringLiteral("role"), role}, {QStringLiteral("code"), login.siteCode}});
        connection.execute(QStringLiteral("SELECT notice_site_rights(CAST(:role AS name), true)"), byRole);
        const QuotedNames q = Quoted(connection, role);
        connection.execute(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(q.database, q.role));
        connection.execute(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(q.schema, q.role));
        for (const RoleSetting &setting : kSiteRoleSettings)
            connection.execute(QStringLiteral("ALTER ROLE %1 IN DATABASE %2 SET %3 = '%4'")
                                   .arg(q.role, q.database, QLatin1String(setting.name), QLatin1String(setting.value)));
    });
    return login;
}

SiteLogin RevokeSiteLogin(Connection &connection, const QString &role)
{
    RequireSiteLoginAdmin(connection);
    SiteLogin login;
    connection.runInTransaction([&] {
        login = MappedSite(connection, role);
        const Params byRole{{QStringLiteral("role"), role}};
        const bool exists = connection.query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = :role"), byRole).rowCount() == 1;
        const bool mapped = connection.execute(QStringLiteral("DELETE FROM tab_site_login WHERE role_name = :role"), byRole) > 0;
        if (!exists && !mapped)
            throw platform::Exception(QStringLiteral("数据库中没有角色“%1”，也没有它的站点登录：请检查角色名称。").arg(role));
        if (!exists)
            return;
        connection.execute(QStringLiteral("SELECT notice_site_rights(CAST(:role AS name), false)"), byRole);
        const QuotedNames q = Quoted(connection, role);
        connection.execute(QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM %2").arg(q.database, q.role));
        connection.execute(QStringLiteral("REVOKE USAGE ON SCHEMA %1 FROM %2").arg(q.schema, q.role));
        for (const RoleSetting &setting : kSiteRoleSettings)
            connection.execute(QStringLiteral("ALTER ROLE %1 IN DATABASE %2 RESET %3").arg(q.role, q.database, QLatin1String(setting.name)));
    });
    return login;
}

std::vector<UnmappedSite> SitesWithoutLogin(Connection &connection)
{
    RequireLogins(connection);
    const RowSet rows = connection.query(QStringLiteral(
        "SELECT s.site_code, s.site_name FROM tab_site s WHERE NOT EXISTS (SELECT 1 FROM tab_site_login l "
        "JOIN pg_roles r ON r.rolname = l.role_name WHERE l.site_code = s.site_code) ORDER BY s.site_code"));
    std::vector<UnmappedSite> sites;
    sites.reserve(size_t(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r)
        sites.push_back({rows.at(r, 0).toString(), rows.at(r, 1).toString()});
    return sites;
}

QString SiteLoginProblem(Connection &connection, const QString &configuredSite)
{
    if (connection.dialect() != Connection::Dialect::Postgres)
        return {};
    const RowSet check = connection.query(QStringLiteral(
        "SELECT to_regprocedure('notice_current_site()') IS NOT NULL, session_user, "
        "CASE WHEN to_regprocedure('notice_current_site()') IS NULL THEN false "
        "ELSE has_function_privilege('notice_current_site()', 'EXECUTE') END"));
    const QString role = check.at(0, 1).toString();
    if (!check.at(0, 0).toBool())
        return QStringLiteral("数据库还没有站点登录的规则（结构版本早于 %1）：请让系统管理员运行 notice-admin init 升级数据库后再启动。")
            .arg(kFirstVersionWithLogins);
    const QString notMapped = QStringLiteral("数据库登录角色“%1”没有对应的站点：请让系统管理员运行 notice-admin grant-site %1 站点名称，"
                                             "为它授权后再启动。").arg(role);
    if (!check.at(0, 2).toBool())
        return notMapped;
    const QVariant site = connection.query(QStringLiteral("SELECT notice_current_site()")).at(0, 0);
    if (site.isNull())
        return notMapped;
    if (site.toString() != configuredSite)
        return QStringLiteral("notice-host.ini 的 [identity] site 是“%1”，而数据库登录角色“%2”对应的站点是“%3”：请把 [identity] site 改为“%3”，"
                              "或让系统管理员用 notice-admin grant-site 改正这个角色的站点后再启动。")
            .arg(configuredSite, role, site.toString());
    return {};
}
