#pragma once

#include "platform/db/Connection.h"

#include <QString>

// The site login commands of notice-admin (PostgreSQL): each prints what it did on standard
// output and answers the exit status; refusals throw platform::Exception.

// grant-site ROLE SITE_NAME
int GrantSite(platform::Connection &connection, const QString &role, const QString &siteName);
// revoke-site ROLE
int RevokeSite(platform::Connection &connection, const QString &role);
// sites-without-login: one line per site, "code<TAB>name", by code; the count on standard error.
int ListSitesWithoutLogin(platform::Connection &connection);
