#include "host/SiteTrees.h"

#include "platform/checktree/CheckTreeNodes.h"
#include "platform/db/Connection.h"

#include <QHash>

#include <algorithm>
#include <deque>

namespace {

// The sites as a forest by superior: every site has at most one parent, and following parents
// always ends at the top.
struct SiteForest
{
    std::vector<SiteRow> sites;             // repeated codes dropped, row order kept
    std::vector<int> parent;                // -1 at the top
    std::vector<std::vector<int>> children; // in row order

    explicit SiteForest(const std::vector<SiteRow> &rows)
    {
        QHash<QString, int> byCode, byName;
        sites.reserve(rows.size());
        for (const SiteRow &row : rows) {
            if (byCode.contains(row.code))
                continue;
            byCode.insert(row.code, int(sites.size()));
            if (!byName.contains(row.name)) // a repeated name stands for its first site
                byName.insert(row.name, int(sites.size()));
            sites.push_back(row);
        }
        const int n = int(sites.size());
        parent.assign(std::size_t(n), -1);
        for (int i = 0; i < n; ++i) {
            const QString &superior = sites[std::size_t(i)].superior;
            // An empty superior means none, even when some site has an empty code or name.
            const int p = superior.isEmpty() ? -1 : byCode.value(superior, byName.value(superior, -1));
            if (p != i)
                parent[std::size_t(i)] = p;
        }
        // Sites that the top cannot reach hang in a cycle (or below one): the first of them in
        // row order is cut loose and becomes a top site, until every site is reached.
        children.assign(std::size_t(n), {});
        for (int i = 0; i < n; ++i)
            if (parent[std::size_t(i)] >= 0)
                children[std::size_t(parent[std::size_t(i)])].push_back(i);
        std::vector<char> reached(std::size_t(n), 0);
        auto reach = [&](int root) {
            std::vector<int> stack{root};
            while (!stack.empty()) {
                const int s = stack.back();
                stack.pop_back();
                reached[std::size_t(s)] = 1;
                for (int c : children[std::size_t(s)])
                    if (!reached[std::size_t(c)])
                        stack.push_back(c);
            }
        };
        for (int i = 0; i < n; ++i)
            if (parent[std::size_t(i)] < 0)
                reach(i);
        for (int i = 0; i < n; ++i) {
            if (reached[std::size_t(i)])
                continue;
            auto &siblings = children[std::size_t(parent[std::size_t(i)])];
            siblings.erase(std::find(siblings.begin(), siblings.end(), i));
            parent[std::size_t(i)] = -1;
            reach(i);
        }
    }

    int size() const { return int(sites.size()); }
};

// Adds each root (a site and the node to put it under) with the sites below it that keep
// passes, level by level so that siblings keep row order.
template <typename Keep>
void AddSites(platform::CheckTreeNodes &tree, const SiteForest &forest,
              const std::vector<std::pair<int, platform::CheckTreeNode *>> &roots, Keep keep)
{
    const QString siteKind = QString::fromUtf8(kSiteNodeKind);
    std::deque<std::pair<int, platform::CheckTreeNode *>> queue(roots.begin(), roots.end());
    while (!queue.empty()) {
        const auto [site, under] = queue.front();
        queue.pop_front();
        const SiteRow &row = forest.sites[std::size_t(site)];
        platform::CheckTreeNode *node = tree.add(under, row.name, siteKind);
        node->setData(row.code);
        for (int child : forest.children[std::size_t(site)])
            if (keep(child))
                queue.emplace_back(child, node);
    }
}

} // namespace

std::vector<SiteRow> ReadSiteRows(platform::Connection &connection)
{
    const platform::RowSet rows = connection.query(QStringLiteral(
        "select site_code, site_name, superior_site, province from tab_site order by site_code"));
    std::vector<SiteRow> result;
    result.reserve(std::size_t(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r)
        result.push_back({rows.at(r, 0).toString(), rows.at(r, 1).toString(), rows.at(r, 2).toString(),
                          rows.at(r, 3).toString()});
    return result;
}

QString UnknownLoginSiteProblem(platform::Connection &connection, const QString &loginSite)
{
    const platform::RowSet rows = connection.query(
        QStringLiteral("select count(*) from tab_site where site_name = :site"), {{QStringLiteral("site"), loginSite}});
    if (rows.rowCount() == 1 && rows.at(0, 0).toLongLong() > 0)
        return QString();
    return QStringLiteral("登录站点“%1”不在站点表 tab_site 中，无法启动。请检查配置文件 [identity] 中的站点名称"
                          "（或 --site 参数）是否与站点表中的名称完全一致；站点表缺少这个站点时，请管理员用 "
                          "notice-admin import-sites 导入。")
        .arg(loginSite);
}

void BuildSiteTrees(const std::vector<SiteRow> &rows, const QString &loginSite,
                    platform::CheckTreeNodes &own, platform::CheckTreeNodes &notOwn,
                    platform::CheckTreeNodes &all)
{
    const SiteForest forest(rows);
    const int n = forest.size();
    auto always = [](int) { return true; };

    all.beginUpdate();
    all.clear();
    std::vector<std::pair<int, platform::CheckTreeNode *>> tops;
    for (int i = 0; i < n; ++i)
        if (forest.parent[std::size_t(i)] < 0)
            tops.emplace_back(i, nullptr);
    AddSites(all, forest, tops, always);
    all.endUpdate();

    // The login site and everything below it.
    std::vector<char> mine(std::size_t(n), 0);
    int login = -1;
    for (int i = 0; i < n && login < 0; ++i)
        if (forest.sites[std::size_t(i)].name == loginSite)
            login = i;
    if (login >= 0) {
        std::vector<int> stack{login};
        while (!stack.empty()) {
            const int s = stack.back();
            stack.pop_back();
            mine[std::size_t(s)] = 1;
            for (int c : forest.children[std::size_t(s)])
                stack.push_back(c);
        }
    }
    own.beginUpdate();
    own.clear();
    if (login >= 0)
        AddSites(own, forest, {{login, nullptr}}, always);
    own.endUpdate();

    // The others, by province; a site stays below its superior only within one province.
    auto sameGroup = [&](int site, int other) {
        return !mine[std::size_t(other)]
               && forest.sites[std::size_t(other)].province == forest.sites[std::size_t(site)].province;
    };
    notOwn.beginUpdate();
    notOwn.clear();
    const QString provinceKind = QString::fromUtf8(kProvinceNodeKind);
    QHash<QString, platform::CheckTreeNode *> provinces;
    std::vector<std::pair<int, platform::CheckTreeNode *>> groupTops;
    for (int i = 0; i < n; ++i) {
        if (mine[std::size_t(i)])
            continue;
        const int p = forest.parent[std::size_t(i)];
        if (p >= 0 && sameGroup(i, p))
            continue;
        const QString &province = forest.sites[std::size_t(i)].province;
        platform::CheckTreeNode *under = nullptr;
        if (!province.isEmpty()) {
            under = provinces.value(province);
            if (!under) {
                under = notOwn.add(nullptr, province, provinceKind);
                provinces.insert(province, under);
            }
        }
        groupTops.emplace_back(i, under);
    }
    // Province nodes come first (in order of their first site), then the sites with no province.
    AddSites(notOwn, forest, groupTops,
             [&](int c) { return !mine[std::size_t(c)] && sameGroup(c, forest.parent[std::size_t(c)]); });
    notOwn.endUpdate();
}
