/*
 * Checks string and parameter helpers without a database: finding the one table a select reads
 * from, and keeping a parameter list whose names match regardless of case or a leading colon. Each
 * query goes through TableOfQuery on its own. SetParam edits a list in place, and the list it
 * builds serves as the reference for MergedParams.
 */
#include "platform/dataset/CommandText.h"

#include <gtest/gtest.h>

using platform::Params;

namespace {

TEST(CommandTextTest, TheOneTableAfterFrom)
{
    struct Case { const char *sql; const char *table; };
    // An empty expected name stands for a query without a single plain table: a comma list, a
    // join, a subquery as the source, or no from at all. The word from must not count inside
    // parentheses, quotes, a line comment or a longer word such as fromage.
    const Case cases[] = {
        {"select t.guid,t.site_name,t.employee_name from tab_notice_see t where 1=0", "tab_notice_see"},
        {"SELECT * FROM tab_site", "tab_site"},
        {"select a from \"tab_site\" as s order by a", "tab_site"},
        {"select (select count(*) from b) as n from a where x = 'from c'", "a"},
        {"select a -- from b\n from c", "c"},
        {"select \"from\" from d", "d"},
        {"select fromage from e", "e"},
        {"select * from main.tab_notice", "main.tab_notice"},
        {"select * from\n\ttab_notice\nwhere 1=1", "tab_notice"},
        {"select * from a, b", ""},
        {"select * from a x, b y", ""},
        {"select * from a x join b y on x.id = y.id", ""},
        {"select * from a join b on 1=1", ""},
        {"select * from a left outer join b on 1=1", ""},
        {"select * from a natural join b", ""},
        {"select * from (select 1) x", ""},
        {"select 1", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::TableOfQuery(QString::fromUtf8(c.sql)), QString::fromUtf8(c.table)) << c.sql;
}

TEST(CommandTextTest, ParametersByNameWithoutColonIgnoringCase)
{
    EXPECT_EQ(platform::ParamName(QStringLiteral(":site")), QStringLiteral("site"));
    EXPECT_EQ(platform::ParamName(QStringLiteral("site")), QStringLiteral("site"));
    Params params;
    platform::SetParam(params, QStringLiteral("code"), QStringLiteral("A"));
    platform::SetParam(params, QStringLiteral(":name"), QStringLiteral("甲"));
    platform::SetParam(params, QStringLiteral("CODE"), QStringLiteral("B"));
    // A null value is stored and does not remove the entry, so the list still holds two.
    platform::SetParam(params, QStringLiteral(":Name"), QVariant());
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(params[0].first, QStringLiteral("code")) << "the first spelling stays";
    EXPECT_EQ(params[0].second, QVariant(QStringLiteral("B")));
    EXPECT_EQ(params[1].first, QStringLiteral("name"));
    EXPECT_TRUE(params[1].second.isNull());
}

// A whole list set at once gives what setting its entries one by one gives, long lists included.
TEST(CommandTextTest, MergedParamsAsSetOneByOne)
{
    Params given;
    for (int i = 0; i < 40; ++i)
        given.append({QStringLiteral(":site_%1").arg(i), i});
    given.append({QStringLiteral("SITE_3"), QStringLiteral("later")});
    given.append({QStringLiteral("guid"), QStringLiteral("g")});
    given.append({QStringLiteral(":Guid"), QStringLiteral("h")});
    // Only the full size of 43 contains repeated names: SITE_3 replaces the value 3 of :site_3,
    // and :Guid replaces g with h, which leaves 41 entries.
    for (const int size : {0, 1, 3, 40, int(given.size())}) {
        const Params part = given.mid(0, size);
        Params oneByOne;
        for (const auto &[name, value] : part)
            platform::SetParam(oneByOne, name, value);
        EXPECT_EQ(platform::MergedParams(part), oneByOne) << size;
    }
}

} // namespace
