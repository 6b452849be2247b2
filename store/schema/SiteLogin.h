#pragma once

#include "platform/db/Connection.h"

#include <QString>

#include <vector>

// The login roles of a site network on PostgreSQL: each site's role is mapped to its site in
// tab_site_login and given exactly a site's rights (notice_site_rights(), store/schema/Schema.cpp),
// so that the database, not the client, decides what the site may do. Role and site names are
// values: bound, or quoted by the server (quote_ident) where a statement needs an identifier.

// Session defaults every site role gets in the network's database, so that a hung client holds
// no lock or transaction open for long (a client may still set its own).
struct RoleSetting
{
    const char *name;
    const char *value;
};
inline constexpr RoleSetting kSiteRoleSettings[] = {
    {"statement_timeout", "30s"},
    {"lock_timeout", "5s"},
    {"idle_in_transaction_session_timeout", "1min"},
};

struct SiteLogin
{
    QString role;
    QString siteCode;
    QString siteName;
};

// Throws platform::Exception, in the user's words, unless the schema has site logins (version 5
// or later) and the connected role may give and take them (see GrantSiteLogin).
void RequireSiteLoginAdmin(platform::Connection &connection);

// Maps an existing login role to the site of that name (replacing an earlier mapping) and gives
// it a site's rights and session defaults, in one transaction. Changing another role's settings
// takes a superuser, or a role with CREATEROLE that owns the tables. Throws platform::Exception,
// changing nothing, when the schema is older than version 5, the connected role may not do this,
// the role does not exist, cannot log in or would pass the rules (a superuser, BYPASSRLS, a member
// of the tables' owner), or no site or several sites have that name.
SiteLogin GrantSiteLogin(platform::Connection &connection, const QString &role, const QString &siteName);

// Removes the role's mapping, its rights and its session defaults; answers the site it had (an
// empty site when it had none). Throws platform::Exception when the role neither exists nor has a
// mapping, or as GrantSiteLogin when the connected role may not do this.
SiteLogin RevokeSiteLogin(platform::Connection &connection, const QString &role);

struct UnmappedSite
{
    QString code;
    QString name;
};

// The sites of tab_site that no existing role is mapped to, by code.
std::vector<UnmappedSite> SitesWithoutLogin(platform::Connection &connection);

// What keeps a host from working as the site of its [identity] on this database, in the user's
// words, or an empty text: on PostgreSQL, a schema without site logins, a login role with no site,
// or a site other than configuredSite. SQLite serves one site: always empty.
QString SiteLoginProblem(platform::Connection &connection, const QString &configuredSite);
