#include "host/SiteTrees.h"

#include "platform/checktree/CheckTreeNodes.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <ostream>

using platform::CheckTreeNode;
using platform::CheckTreeNodes;

namespace {

// "<province>(site(child,...),...)" in display order; a node of any other kind shows as "!name".
QString Render(const CheckTreeNode *node)
{
    QString text;
    if (node->kind() == QString::fromUtf8(kProvinceNodeKind))
        text = "<" + node->caption() + ">";
    else if (node->kind() == QString::fromUtf8(kSiteNodeKind))
        text = node->caption();
    else
        text = "!" + node->caption();
    if (node->isChecked() || node->isExpanded())
        text += "*";
    if (node->hasChildren()) {
        QStringList children;
        for (int i = 0; i < node->childCount(); ++i)
            children << Render(node->child(i));
        text += "(" + children.join(",") + ")";
    }
    return text;
}

std::string Render(const CheckTreeNodes &nodes)
{
    QStringList tops;
    for (int i = 0; i < nodes.topLevelCount(); ++i)
        tops << Render(nodes.topLevel(i));
    return tops.join(",").toStdString();
}

const std::vector<SiteRow> kRows = {
    {"HQ", "总部", "", "北京"},
    {"BJ1", "北京一", "HQ", "北京"},
    {"BJ2", "北京二", "北京一", "北京"},
    {"SH", "上海", "HQ", "上海"},
    {"SH1", "上海一", "上海", "上海"},
    {"GZ", "广州", "总部", "广东"},   // superior in another province
    {"X", "孤站", "", ""},            // no province
    {"Y", "无上级", "不存在", "上海"}, // unknown superior
    {"C1", "环一", "环二", "天津"},    // a cycle
    {"C2", "环二", "环一", "天津"},
    {"S", "自己", "自己", "天津"},     // its own superior
    {"BJ1", "重复", "", ""},           // repeated code: the first row wins
    {"HQ2", "总部", "", "北京"},       // repeated name: superiors mean the first 总部
    {"W", "C1", "", "天津"},          // a name that is another site's code
    {"T", "塘沽", "C1", "天津"},       // the code wins
};

struct LoginCase
{
    const char *name;
    const char *login;
    const char *own;
    const char *notOwn;
};

void PrintTo(const LoginCase &c, std::ostream *os) { *os << c.name; }

class SiteTreesTest : public ::testing::TestWithParam<LoginCase>
{
};

TEST_P(SiteTreesTest, BuildsTheThreeTrees)
{
    CheckTreeNodes own, notOwn, all;
    own.add(nullptr, "stale", "站点");
    BuildSiteTrees(kRows, QString::fromUtf8(GetParam().login), own, notOwn, all);

    EXPECT_EQ(Render(own), GetParam().own);
    EXPECT_EQ(Render(notOwn), GetParam().notOwn);
    EXPECT_EQ(Render(all), "总部(北京一(北京二),上海(上海一),广州),孤站,无上级,环一(环二,塘沽),自己,总部,C1");
    EXPECT_EQ(all.count(), 14);
    EXPECT_EQ(all.item(1)->data().toString(), "BJ1");
}

INSTANTIATE_TEST_SUITE_P(
    Logins, SiteTreesTest,
    ::testing::Values(
        LoginCase{"MiddleSite", "上海", "上海(上海一)",
                  "<北京>(总部(北京一(北京二)),总部),<广东>(广州),<上海>(无上级),<天津>(环一(环二,塘沽),自己,C1),孤站"},
        LoginCase{"TopSite", "总部", "总部(北京一(北京二),上海(上海一),广州)",
                  "<上海>(无上级),<天津>(环一(环二,塘沽),自己,C1),<北京>(总部),孤站"},
        LoginCase{"BelowSameProvince", "北京一", "北京一(北京二)",
                  "<北京>(总部,总部),<上海>(上海(上海一),无上级),<广东>(广州),<天津>(环一(环二,塘沽),自己,C1),孤站"},
        LoginCase{"InCycle", "环二", "环二",
                  "<北京>(总部(北京一(北京二)),总部),<上海>(上海(上海一),无上级),<广东>(广州),<天津>(环一(塘沽),自己,C1),孤站"},
        LoginCase{"Unknown", "nobody", "",
                  "<北京>(总部(北京一(北京二)),总部),<上海>(上海(上海一),无上级),<广东>(广州),<天津>(环一(环二,塘沽),自己,C1),孤站"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SiteTrees, NoRowsGiveEmptyTrees)
{
    CheckTreeNodes own, notOwn, all;
    BuildSiteTrees({}, "总部", own, notOwn, all);
    EXPECT_EQ(own.count() + notOwn.count() + all.count(), 0);
}

TEST(SiteTrees, EmptySuperiorStandsAtTheTopBesideASiteWithoutCodeOrName)
{
    CheckTreeNodes own, notOwn, all;
    BuildSiteTrees({{"", "", "", ""}, {"HQ", "总部", "", ""}, {"B", "分部", "HQ", ""}}, "总部", own, notOwn, all);
    EXPECT_EQ(Render(all), ",总部(分部)");
    EXPECT_EQ(Render(own), "总部(分部)");
    EXPECT_EQ(Render(notOwn), "");
}

class SiteRowsTest : public ::testing::TestWithParam<Backend>
{
};

TEST_P(SiteRowsTest, ReadsEverySiteByCode)
{
    auto db = OpenTestDatabase(GetParam());
    if (!db)
        GTEST_SKIP() << "no database";
    const QString insert = QStringLiteral("insert into tab_site (site_code, site_name, superior_site, site_type, province) "
                                          "values (:code, :name, :superior, :type, :province)");
    db->execute(insert, {{"code", "S2"}, {"name", "上海'; --"}, {"superior", "总部"}, {"type", "网点"}, {"province", "上海"}});
    db->execute(insert, {{"code", "S1"}, {"name", "总部"}, {"superior", QVariant()}, {"type", QVariant()}, {"province", QVariant()}});

    const std::vector<SiteRow> rows = ReadSiteRows(*db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, "S1");
    EXPECT_EQ(rows[0].name, "总部");
    EXPECT_TRUE(rows[0].superior.isEmpty() && rows[0].province.isEmpty());
    EXPECT_EQ(rows[1].name, "上海'; --");
    EXPECT_EQ(rows[1].superior, "总部");
    EXPECT_EQ(rows[1].province, "上海");
}

INSTANTIATE_TEST_SUITE_P(Backends, SiteRowsTest, AllBackends(), BackendName);

} // namespace
