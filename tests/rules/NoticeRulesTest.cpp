#include "rules/NoticeInput.h"
#include "rules/NoticeKinds.h"
#include "rules/NoticeLimits.h"
#include "rules/ReplyRules.h"
#include "rules/SeenRules.h"
#include "rules/UnreadNotices.h"

#include "platform/text/Codepage.h"
#include "store/schema/Schema.h"

#include <gtest/gtest.h>

namespace {

TEST(SeenRules, EachKindOfNoticeIsRecordedOneWay)
{
    const struct
    {
        const char *name;
        NoticeSeenState notice;
        bool listed, shown, replied;
    } cases[] = {
        {"ordinary", {0, 0, 0}, true, false, false},
        // Listed first; a reply finds it recorded in the database but not yet in the list.
        {"ordinary, must reply", {0, 1, 0}, true, false, true},
        {"must see", {1, 0, 0}, false, true, false},
        {"must see and reply", {1, 1, 0}, false, false, true},
        {"ordinary, seen", {0, 0, 1}, false, false, false},
        {"must see, seen", {1, 0, 1}, false, false, false},
        {"must see and reply, seen", {1, 1, 1}, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SeenWhenListed(c.notice), c.listed);
        EXPECT_EQ(SeenWhenShown(c.notice), c.shown);
        EXPECT_EQ(SeenWhenReplied(c.notice), c.replied);
    }
}

TEST(ReplyRules, TitlesOfTheNoticeCenterAndOfTheMustReadDialog)
{
    const QString fifty = QString(50, QChar(0x6D88));   // 50 Chinese characters, 100 bytes
    const struct
    {
        const char *name;
        QString title;
        QString caption;        // over the notice center's reply editor
        QString mustReadTitle;  // stored by the must-read dialog
    } cases[] = {
        {"plain", u"停电通知"_qs, u"回复：停电通知"_qs, u"回复：停电通知"_qs},
        {"prefix at the start", u"回复：停电通知"_qs, u"回复：停电通知"_qs, u"回复：回复：停电通知"_qs},
        {"prefix in the middle", u"关于回复：停电"_qs, u"关于回复：停电"_qs, u"回复：关于回复：停电"_qs},
        {"empty", QString(), u"回复："_qs, u"回复："_qs},
        {"long", fifty, u"回复："_qs + fifty, u"回复："_qs + fifty.left(47)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplyCaption(c.title), c.caption);
        EXPECT_EQ(MustReadReplyTitle(c.title), c.mustReadTitle);
    }
}

TEST(ReplyRules, StoredTitlesAreCutAtOneHundredBytesOnACharacterBoundary)
{
    const struct
    {
        const char *name;
        QString title;
        int bytes;
    } cases[] = {
        {"99 ASCII and one Chinese character", QString(99, u'a') + u"消"_qs, 99},
        {"100 bytes", QString(50, QChar(0x6D88)), 100},
        {"101 ASCII", QString(101, u'a'), 100},
        {"a four-byte character across the limit", QString(98, u'a') + QString::fromUcs4(U"\U00020000"), 98},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString stored = StoredTitle(c.title);
        EXPECT_EQ(platform::Gb18030Length(stored), c.bytes);
        EXPECT_TRUE(c.title.startsWith(stored));
    }
}

TEST(ReplyRules, ARepliedTextThatSaysNothingIsEmpty)
{
    const struct
    {
        QString typed;
        bool empty;
    } cases[] = {
        {QString(), true},
        {ReplyGreeting(), true},
        {ReplyGreeting() + u"   \t\r\n"_qs, true},
        {u"\x01您好！\x1f"_qs, true},
        {ReplyGreeting() + u"收到"_qs, false},
        {u"您好！您好！"_qs, false},
        {u"\x3000"_qs, false},   // the ideographic space is text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(IsEmptyReply(c.typed), c.empty);
    }
}

TEST(NoticeInput, TrimLeavesOutBlanksAndControlCharactersOnly)
{
    EXPECT_EQ(TrimmedInput(u" \t\x01标题\x7f \r\n"_qs), u"标题\x7f"_qs);
    EXPECT_EQ(TrimmedInput(u"\x3000标题\x3000"_qs), u"\x3000标题\x3000"_qs);
    EXPECT_EQ(TrimmedInput(u"  a b  "_qs), u"a b"_qs);
    EXPECT_EQ(TrimmedInput(u"\x20\x20"_qs), QString());
}

TEST(NoticeInput, ANewNoticeIsCheckedInOrder)
{
    const QString sites = u";广州分部;"_qs;
    const struct
    {
        const char *name;
        QString title, recipients, body;
        NewNoticeFault::Field field;
        QString message;
    } cases[] = {
        {"everything missing", u"  "_qs, QString(), QString(), NewNoticeFault::Title, u"详细：您没有填写标题！"_qs},
        {"no recipients", u"通知"_qs, u" \r\n"_qs, QString(), NewNoticeFault::Recipients,
         u"详细：您没有选择接收消息的站点！"_qs},
        {"no body", u"通知"_qs, sites, u"\r\n "_qs, NewNoticeFault::Body, u"详细：您没有填写消息内容！"_qs},
        {"title of 101 bytes with a blank", QString(50, QChar(0x6D88)) + u" "_qs, sites, u"正文"_qs,
         NewNoticeFault::Title, u"详细：消息标题最多100个字符(50个汉字)！"_qs},
        {"title too long comes before the list's format", QString(101, u'a'), u"广州分部"_qs, u"正文"_qs,
         NewNoticeFault::Title, u"详细：消息标题最多100个字符(50个汉字)！"_qs},
        {"list without semicolons", u"通知"_qs, u"广州分部"_qs, u"正文"_qs, NewNoticeFault::Recipients,
         u"详细：接收站点列表须以分号开始并以分号结束，请重新选择接收站点！"_qs},
        {"title of 100 bytes", QString(50, QChar(0x6D88)), sites, u"正文"_qs, NewNoticeFault::None, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NewNoticeFault fault = CheckNewNotice(c.title, c.recipients, c.body);
        EXPECT_EQ(fault.field, c.field);
        EXPECT_EQ(fault.message, c.message);
    }
}

TEST(NoticeKinds, ProblemParcelsAreKnownByThreeTests)
{
    const struct
    {
        QString title;
        bool painted, menu, undeletable;
    } cases[] = {
        {u"问题件:丢失"_qs, true, true, true},
        {u"问题件丢失"_qs, true, false, true},
        {u"关于问题件:丢失"_qs, true, true, false},
        {u"关于问题件"_qs, true, false, false},
        {u"问题:件"_qs, false, false, false},
        {u"问题件：全角冒号"_qs, true, false, true},
        {QString(), false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(PaintedAsProblemParcel(c.title), c.painted);
        EXPECT_EQ(AnsweredFromProblemParcelMenu(c.title), c.menu);
        EXPECT_EQ(UndeletableProblemParcel(c.title), c.undeletable);
    }
}

TEST(NoticeKinds, CentralSitesAndNationwideSenders)
{
    EXPECT_TRUE(IsCentralSiteType(u"分拨中心"_qs));
    EXPECT_TRUE(IsCentralSiteType(u"中心"_qs));
    EXPECT_FALSE(IsCentralSiteType(u"分部"_qs));
    EXPECT_FALSE(IsCentralSiteType(QString()));
    for (const QString &site : {u"广东分拨中心"_qs, u"北京"_qs})
        EXPECT_TRUE(MaySendNationwide(site)) << site.toStdString();
    for (const QString &site : {u"北京分部"_qs, u"广东分拨中心 "_qs, u"湖南分拨中心"_qs, QString()})
        EXPECT_FALSE(MaySendNationwide(site)) << site.toStdString();
}

TEST(UnreadRules, OnlyANameWithoutSemicolonCanBeARecipient)
{
    EXPECT_TRUE(CanBeRecipient(u"广州分部"_qs));
    EXPECT_FALSE(CanBeRecipient(QString()));
    EXPECT_FALSE(CanBeRecipient(u"广州;分部"_qs));
    EXPECT_FALSE(CanBeRecipient(u";"_qs));
}

TEST(NoticeLimits, EveryLimitOfTheFormsFitsItsColumn)
{
    ASSERT_FALSE(FieldLimits().empty());
    for (const FieldLimit &limit : FieldLimits()) {
        SCOPED_TRACE(std::string(limit.table) + "." + limit.column);
        const ColumnLimit *column = ColumnLimitOf(QString::fromLatin1(limit.table), QString::fromLatin1(limit.column));
        ASSERT_NE(column, nullptr);
        EXPECT_GE(column->maxChars, limit.maxBytes);
    }
    EXPECT_EQ(NoticeLimit::kBodyBytes, 3 * NoticeLimit::kBodyPieceBytes);
}

} // namespace
