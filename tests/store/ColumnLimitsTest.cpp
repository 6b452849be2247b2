// Column limits, NUL characters and site names with the list separator: the same refusals, with
// the same clear messages, on SQLite and PostgreSQL.
#include "store/NoticeStatements.h"
#include "store/schema/Schema.h"

#include "support/TestDatabase.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::ClientDataSet;
using platform::Connection;

namespace {

// Column -> VARCHAR width of every CREATE TABLE of one dialect, keyed "table.column".
QMap<QString, int> DeclaredWidths(Connection::Dialect dialect)
{
    static const QRegularExpression table(QStringLiteral("CREATE TABLE IF NOT EXISTS (\\w+)"));
    // The multiline option lets ^ match at the start of each line, so a column is found only when
    // its definition begins a line of the statement.
    static const QRegularExpression column(QStringLiteral("^\\s*(\\w+)\\s+VARCHAR\\((\\d+)\\)"),
                                           QRegularExpression::MultilineOption);
    QMap<QString, int> widths;
    for (const QString &statement : SchemaStatements(dialect)) {
        // SchemaStatements may also hold statements that create no table; those have no widths to
        // collect.
        const QRegularExpressionMatch t = table.match(statement);
        if (!t.hasMatch())
            continue;
        for (auto it = column.globalMatch(statement); it.hasNext();) {
            const QRegularExpressionMatch c = it.next();
            // Keys are lowered, as in tab_notice.title with the width 100, so the letter case used
            // in the SQL does not matter.
            widths.insert(t.captured(1).toLower() + u'.' + c.captured(1).toLower(), c.captured(2).toInt());
        }
    }
    return widths;
}

// The names are not lowered here, so ColumnLimits() has to list them in lower case to match the
// keys of DeclaredWidths.
QMap<QString, int> ListedLimits()
{
    QMap<QString, int> limits;
    for (const ColumnLimit &l : ColumnLimits())
        limits.insert(QString::fromLatin1(l.table) + u'.' + QString::fromLatin1(l.column), l.maxChars);
    return limits;
}

TEST(ColumnLimits, BothSchemasDeclareTheListedWidths)
{
    // Comparing whole maps fails in both directions: for a width that differs, for a column
    // missing from the list, and for a listed column that the schema does not declare.
    EXPECT_EQ(DeclaredWidths(Connection::Dialect::Postgres), ListedLimits());
    EXPECT_EQ(DeclaredWidths(Connection::Dialect::Sqlite), ListedLimits());
}

TEST(ColumnLimits, SqliteChecksEveryWidthByANamedConstraint)
{
    // SQLite does not enforce the number in VARCHAR(n), so the width has to come from a CHECK. For
    // the title this is CONSTRAINT tab_notice_title_length CHECK (length(title) <= 100).
    const QString sqlite = SchemaStatements(Connection::Dialect::Sqlite).join(u'\n');
    for (const ColumnLimit &l : ColumnLimits()) {
        const QString check = QStringLiteral("CONSTRAINT %1_%2_length CHECK (length(%2) <= %3)")
                                  .arg(QLatin1String(l.table), QLatin1String(l.column))
                                  .arg(l.maxChars);
        EXPECT_TRUE(sqlite.contains(check, Qt::CaseInsensitive)) << check.toStdString();
        const QString refusal = QStringLiteral("CHECK constraint failed: %1_%2_length")
                                    .arg(QLatin1String(l.table), QLatin1String(l.column));
        // Addresses are compared, not contents. ColumnLimitOfRefusal must point into the same list
        // that ColumnLimits() hands out; a pointer to a copy would fail.
        EXPECT_EQ(ColumnLimitOfRefusal(refusal), &l) << refusal.toStdString();
    }
    // The constraint name has to match as a whole, so a longer name that begins the same way finds
    // nothing. The PostgreSQL wording on the next line names no column, so nothing can be looked
    // up from it either.
    EXPECT_EQ(ColumnLimitOfRefusal(u"CHECK constraint failed: tab_notice_title_lengthy"), nullptr);
    EXPECT_EQ(ColumnLimitOfRefusal(u"value too long for type character varying(100)"), nullptr);
}

// A record that the store accepts. The tests change a field of it, so that a refusal can be put
// down to that change.
NoticeRecord Notice()
{
    NoticeRecord n;
    n.sendSite = QStringLiteral("广州分拨中心");
    n.person = QStringLiteral("李四");
    n.title = QStringLiteral("通知");
    n.recSite = SiteListOf({QStringLiteral("上海浦东营业部")});
    n.content = QStringLiteral("{\\rtf1 body}");
    return n;
}

// An action that does not throw gives a text of its own, which matches no expected refusal, so a
// missing exception fails the comparison. Exceptions of unrelated types pass through to
// GoogleTest.
QString MessageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The expected text is built with TooLongMessage itself, so the tests check which column is blamed
// and do not repeat the wording.
QString TooLong(const char *table, const char *column)
{
    const ColumnLimit *limit = ColumnLimitOf(QString::fromLatin1(table), QString::fromLatin1(column));
    return limit ? TooLongMessage(*limit) : QString();
}

} // namespace

class ColumnLimitsTest : public BackendTest
{
protected:
    qint64 rows(const char *table)
    {
        return db->query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).at(0, 0).toLongLong();
    }
};

// Every limited column takes its width in characters (two-byte and four-byte UTF-8 ones) and
// refuses one more, written straight to the table.
TEST_P(ColumnLimitsTest, EveryColumnTakesItsWidthAndRefusesOneCharacterMore)
{
    // Columns that must be filled along with the one under test. tab_notice is not listed, and
    // required.value() then gives an empty list, so its rows are inserted with the tested column
    // alone.
    const QMap<QString, QStringList> required = {
        {QStringLiteral("tab_notice_see"), {"guid", "site_name", "employee_name"}},
        {QStringLiteral("tab_site"), {"site_code", "site_name"}},
    };
    // Gives the companion columns a new value in each insert. Without it a key clash could refuse
    // a row that should be accepted, or pass for a length refusal.
    int serial = 0;
    for (const ColumnLimit &l : ColumnLimits()) {
        const QString table = QString::fromLatin1(l.table), column = QString::fromLatin1(l.column);
        // 长 is one QChar, while 😀 takes two QChars and four UTF-8 bytes. A limit of 100 must
        // accept 100 of either, although QString::size() reports 200 for the emoji.
        for (const QString &unit : {QStringLiteral("长"), QStringLiteral("😀")}) {
            for (int extra : {0, 1}) {
                SCOPED_TRACE(QStringLiteral("%1.%2 %3+%4").arg(table, column, unit).arg(extra).toStdString());
                QStringList columns{column}, marks{QStringLiteral(":v")};
                platform::Params params{{QStringLiteral("v"), unit.repeated(l.maxChars + extra)}};
                for (const QString &other : required.value(table)) {
                    if (other == column)
                        continue;
                    columns << other;
                    marks << u':' + other;
                    params.append({other, QString::number(++serial)});
                }
                // For tab_site.site_name this becomes INSERT INTO tab_site (site_name, site_code)
                // VALUES (:v, :site_code). Names go into the text, values are bound.
                const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(table, columns.join(u", "), marks.join(u", "));
                // The statement bypasses the store's own functions, so the refusal has to come
                // from the table definition.
                if (extra == 0)
                    EXPECT_NO_THROW(db->execute(sql, params));
                else
                    EXPECT_THROW(db->execute(sql, params), platform::DatabaseError);
            }
        }
    }
}

// Through the store: the refusal names the column in the user's words, and nothing is stored.
TEST_P(ColumnLimitsTest, TooLongValueOfANoticeIsRefusedWithItsMeaning)
{
    // Each case pushes one field a single character over its limit. The site list counts its
    // separators: 1 + 3999 + 1 = 4001. The content cases use ASCII, so their bytes and characters
    // are the same number.
    const struct
    {
        const char *name;
        std::function<void(NoticeRecord &)> change;
        const char *column;
    } cases[] = {
        {"title_101_characters", [](NoticeRecord &n) { n.title = QString(101, u'标'); }, "title"},
        {"title_101_ascii", [](NoticeRecord &n) { n.title = QString(101, u't'); }, "title"},
        {"content_4001_bytes", [](NoticeRecord &n) { n.content = QString(4001, u'r'); }, "content"},
        {"content1_4001_bytes", [](NoticeRecord &n) { n.content1 = QString(4001, u'r'); }, "content1"},
        {"content2_4001_bytes", [](NoticeRecord &n) { n.content2 = QString(4001, u'r'); }, "content2"},
        {"person_101", [](NoticeRecord &n) { n.person = QString(101, u'人'); }, "person"},
        {"rec_site_4001", [](NoticeRecord &n) { n.recSite = u';' + QString(3999, u'站') + u';'; }, "rec_site"},
        {"file_path_501", [](NoticeRecord &n) { n.filePath = QString(501, u'f'); }, "file_path"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case, or the too long field of the previous one would be refused
        // first.
        NoticeRecord n = Notice();
        c.change(n);
        EXPECT_EQ(MessageOf([&] { InsertNotice(ds, n); }), TooLong("tab_notice", c.column));
        EXPECT_EQ(rows("tab_notice"), 0);
    }
    // The other side of the limit: exactly 100 and 4000 characters must pass, with the three
    // content parts full at once.
    NoticeRecord atLimit = Notice();
    atLimit.title = QString(100, u'标');
    atLimit.content = atLimit.content1 = atLimit.content2 = QString(4000, u'r');
    InsertNotice(ds, atLimit);
    EXPECT_EQ(rows("tab_notice"), 1);
}

TEST_P(ColumnLimitsTest, SendWithOneTooLongChunkStoresNoChunk)
{
    // The first chunk is valid and the second has 4000 + 2 = 4002 characters. A count of 0 shows
    // that the valid chunk was not kept on its own.
    const QStringList chunks = {SiteListOf({QStringLiteral("A")}), u';' + QString(4000, u'B') + u';'};
    EXPECT_EQ(MessageOf([&] { InsertNoticeChunks(ds, Notice(), chunks); }), TooLong("tab_notice", "rec_site"));
    EXPECT_EQ(rows("tab_notice"), 0);
}

TEST_P(ColumnLimitsTest, TooLongReplyTitleIsRefusedWithItsMeaning)
{
    ReplyRecord r;
    r.site = QStringLiteral("上海浦东营业部");
    r.person = QStringLiteral("张三");
    // The prefix has 3 characters, and with 98 more the title reaches 101, one over the limit.
    r.title = QStringLiteral("回复：") + QString(98, u'x');
    r.answeredSendSite = QStringLiteral("广州分拨中心");
    r.answeredPerson = QStringLiteral("李四");
    r.content = QStringLiteral("{\\rtf1 ok}");
    // A reply is stored as a row of tab_notice, so the limit and the message are those of that
    // table.
    EXPECT_EQ(MessageOf([&] { InsertReply(ds, r); }), TooLong("tab_notice", "title"));
    EXPECT_EQ(rows("tab_notice"), 0);
}

// A NUL is refused before anything is bound, with a message that names the value's meaning
// and quotes none of the values.
TEST_P(ColumnLimitsTest, NulCharacterIsRefusedWithoutEchoingValues)
{
    // The NUL sits between two characters, so code that treats the text as a C string would
    // silently drop the second one.
    const QString nul = QStringLiteral("前") + QChar(0) + QStringLiteral("后");
    NoticeRecord n = Notice();
    n.person = QStringLiteral("秘密的发送人");
    n.title = nul;
    const QString insert = MessageOf([&] { InsertNotice(ds, n); });
    EXPECT_EQ(insert, QStringLiteral("详细：标题含有空字符（NUL），数据库不能保存：请删去这个字符后再试！"));
    EXPECT_FALSE(insert.contains(n.person));
    EXPECT_EQ(rows("tab_notice"), 0);

    n = Notice();
    // content is the first part of the text, so content1 is called part 2 in the message.
    n.content1 = nul;
    EXPECT_EQ(MessageOf([&] { InsertNotice(ds, n); }),
              QStringLiteral("详细：正文（第 2 段）含有空字符（NUL），数据库不能保存：请删去这个字符后再试！"));

    // A filter value is checked like a stored one, with the same message, although this call only
    // reads.
    ReceivedFilter f;
    f.site = QStringLiteral("上海浦东营业部");
    f.person = f.specifyPerson = QStringLiteral("张三");
    f.start = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    f.end = QDateTime(QDate(2024, 5, 2), QTime(0, 0));
    f.title = nul;
    EXPECT_EQ(MessageOf([&] { OpenReceivedNotices(ds, f); }),
              QStringLiteral("详细：标题含有空字符（NUL），数据库不能保存：请删去这个字符后再试！"));
    // InsertSeen reports the refusal by returning false, where the calls above throw.
    EXPECT_FALSE(InsertSeen(ds, QStringLiteral("{G}"), nul, QStringLiteral("张三")));
    EXPECT_EQ(rows("tab_notice_see"), 0);
}

// A site named A;B would receive the notices of A and of B: no list is built with it, and it
// reads no list either.
TEST_P(ColumnLimitsTest, SiteNameWithSemicolonIsRefusedWhereAListIsBuilt)
{
    const QString bad = QStringLiteral("A;B");
    const QString message = QStringLiteral("详细：站点\"A;B\"的名称含有分号，不能放进站点列表：请先在站点资料中去掉名称里的分号！");
    // SiteListOf refuses by itself, without a database, and one bad name is enough to reject the
    // whole list.
    EXPECT_EQ(MessageOf([&] { SiteListOf({QStringLiteral("C"), bad}); }), message);

    ReplyRecord r;
    r.site = QStringLiteral("C");
    r.person = QStringLiteral("张三");
    r.title = QStringLiteral("回复");
    // The answered site takes part in the reply's recipient list, so the bad name is refused there
    // too and no reply is stored.
    r.answeredSendSite = bad;
    r.answeredPerson = QStringLiteral("李四");
    EXPECT_EQ(MessageOf([&] { InsertReply(ds, r); }), message);
    EXPECT_EQ(rows("tab_notice"), 0);

    // The stored list for A and B contains the text A;B. A search for a site of that name would
    // find this notice, so the queries below must refuse the name and not return a row.
    NoticeRecord toA = Notice();
    toA.recSite = SiteListOf({QStringLiteral("A"), QStringLiteral("B")});
    InsertNotice(ds, toA);
    EXPECT_EQ(MessageOf([&] { OpenUnreadNotices(ds, bad, QStringLiteral("张三")); }), message);
    SentFilter sf;
    sf.site = QStringLiteral("广州分拨中心");
    sf.start = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    sf.end = QDateTime(QDate(2100, 1, 1), QTime(0, 0));
    sf.recSite = bad;
    EXPECT_EQ(MessageOf([&] { OpenSentNotices(ds, sf); }), message);
}

// The separator is refused in site names only: in a title or a name it is stored and matched
// exactly.
TEST_P(ColumnLimitsTest, SemicolonInTitleAndPersonIsStoredAndMatchedExactly)
{
    NoticeRecord n = Notice();
    n.title = QStringLiteral("x;y");
    n.person = QStringLiteral("x;y");
    n.specifyPerson = QStringLiteral("x;y");
    InsertNotice(ds, n);
    // The decoy's title is what x;y would become if it were cut at the semicolon.
    NoticeRecord decoy = Notice();
    decoy.title = QStringLiteral("x");
    InsertNotice(ds, decoy);
    // Both notices are expected: the decoy names no particular person, and the other names x;y,
    // which is passed here.
    OpenUnreadNotices(ds, QStringLiteral("上海浦东营业部"), QStringLiteral("someone"), QStringLiteral("x;y"));
    QStringList titles;
    for (ds.first(); !ds.eof(); ds.next())
        titles << ds.fieldByName(QStringLiteral("标题")).asString();
    // Sorted because the order of the query is not what is being tested.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("x"), QStringLiteral("x;y")}));
    ReceivedFilter f;
    f.site = QStringLiteral("上海浦东营业部");
    f.person = f.specifyPerson = QStringLiteral("x;y");
    // The notice time is filled in by the database at insertion, so the range is made wide enough
    // to hold it.
    f.start = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    f.end = QDateTime(QDate(2100, 1, 1), QTime(0, 0));
    f.title = QStringLiteral("x;y");
    OpenReceivedNotices(ds, f);
    ds.first();
    ASSERT_FALSE(ds.eof());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("发送人")).asString(), QStringLiteral("x;y"));
    // The end after one step proves a single match, so the title filter left the decoy out.
    ds.next();
    EXPECT_TRUE(ds.eof());
}

INSTANTIATE_TEST_SUITE_P(Backends, ColumnLimitsTest, AllBackends(), BackendName);
