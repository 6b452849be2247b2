#pragma once

#include <QString>

#include <vector>

namespace platform {
class CheckTreeNodes;
class Connection;
}

// The host's three site trees, built from the site table.
//
// Node captions are site names (what site lists carry), node data the site code. Site nodes
// have the kind "站点", province nodes the kind "省份". Every node starts unticked and collapsed.

inline constexpr const char *kSiteNodeKind = "站点";
inline constexpr const char *kProvinceNodeKind = "省份";

struct SiteRow
{
    QString code;     // site_code
    QString name;     // site_name
    QString superior; // superior_site: the code of the site above (or, matching no code, its name)
    QString province; // province: the name of the province node that groups the site
};

// Every row of tab_site, by site code. Throws platform::DatabaseError.
std::vector<SiteRow> ReadSiteRows(platform::Connection &connection);

// Empty when the site table has a site of this name; otherwise what the user is told at start:
// a site the table does not know would show empty lists and no word. Throws
// platform::DatabaseError.
QString UnknownLoginSiteProblem(platform::Connection &connection, const QString &loginSite);

// Fills the three trees (their nodes are replaced):
// - own:      the login site and every site below it, by superior;
// - notOwn:   every other site under the node of its province (province nodes in order of
//             their first site, then the sites with no province at the top level); a site stays
//             below its superior when both are other sites of the same province;
// - all:      every site, by superior.
// A site whose superior is empty, unknown, itself or part of a cycle stands at the top level
// (of its province in notOwn). A repeated site code keeps its first row; a superior given
// by a name that several sites carry means the first of them. loginSite is the
// login site's name (the host value "site"); when no row has it, own stays empty.
void BuildSiteTrees(const std::vector<SiteRow> &rows, const QString &loginSite,
                    platform::CheckTreeNodes &own, platform::CheckTreeNodes &notOwn,
                    platform::CheckTreeNodes &all);
