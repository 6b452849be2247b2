#include "rules/RecipientChunks.h"

#include "platform/core/Exception.h"
#include "platform/text/Codepage.h"

#include <gtest/gtest.h>

namespace {

QString Names(int count, const QString &stem)
{
    QString list = QStringLiteral(";");
    for (int i = 0; i < count; ++i)
        list += stem + QString::number(i) + QLatin1Char(';');
    return list;
}

} // namespace

TEST(RecipientChunksTest, CutsAtSemicolonsWithinTheChunkSize)
{
    const struct
    {
        const char *name;
        QString list;
        int chunkBytes;
        QStringList chunks;
    } cases[] = {
        {"one site", QStringLiteral(";A;"), 10, {QStringLiteral(";A;")}},
        {"exactly the size", QStringLiteral(";AB;CD;EF;"), 10, {QStringLiteral(";AB;CD;EF;")}},
        {"one byte more", QStringLiteral(";AB;CD;EFG;"), 10, {QStringLiteral(";AB;CD;"), QStringLiteral(";EFG;")}},
        {"longest name", QStringLiteral(";ABCDEFGH;I;"), 10, {QStringLiteral(";ABCDEFGH;"), QStringLiteral(";I;")}},
        // Two-byte characters: 广州 is 4 bytes, so ;广州;广州; is 11 bytes.
        {"chinese", QStringLiteral(";广州;广州;"), 10, {QStringLiteral(";广州;"), QStringLiteral(";广州;")}},
        {"three chunks", QStringLiteral(";AAAA;BBBB;CCCC;"), 7,
         {QStringLiteral(";AAAA;"), QStringLiteral(";BBBB;"), QStringLiteral(";CCCC;")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecipientListFault(c.list, c.chunkBytes), QString());
        EXPECT_EQ(RecipientChunks(c.list, c.chunkBytes), c.chunks);
    }
}

TEST(RecipientChunksTest, ChunksJoinBackToTheListAndStayWithinTheLimit)
{
    const QString list = Names(3000, QStringLiteral("分拨中心"));
    const QStringList chunks = RecipientChunks(list);
    ASSERT_GT(chunks.size(), 1);
    QString joined = chunks.first();
    for (const QString &chunk : chunks) {
        EXPECT_LE(platform::Gb18030Length(chunk), 4000);
        EXPECT_TRUE(chunk.startsWith(QLatin1Char(';')) && chunk.endsWith(QLatin1Char(';')));
    }
    for (qsizetype i = 1; i < chunks.size(); ++i)
        joined += chunks.at(i).mid(1);
    EXPECT_EQ(joined, list);
}

TEST(RecipientChunksTest, RefusesTextsThatBreakTheListFormat)
{
    const struct
    {
        const char *name;
        QString list;
    } cases[] = {
        {"empty", QString()},
        {"lone semicolon", QStringLiteral(";")},
        {"no closing semicolon", QStringLiteral(";A;B")},
        {"no opening semicolon", QStringLiteral("A;B;")},
        {"empty name", QStringLiteral(";A;;B;")},
        {"only separators", QStringLiteral(";;")},
        {"name too long", QStringLiteral(";ABCDEFGHI;")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fault = RecipientListFault(c.list, 10);
        EXPECT_TRUE(fault.startsWith(QStringLiteral("详细："))) << fault.toStdString();
        EXPECT_THROW(RecipientChunks(c.list, 10), platform::Exception);
    }
}
