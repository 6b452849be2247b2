#include "rules/ReplyRules.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/text/Codepage.h"
#include "rules/NoticeColumns.h"
#include "rules/NoticeInput.h"
#include "rules/NoticeLimits.h"

QString ReplyPrefix()
{
    return QStringLiteral("回复：");
}

QString ReplyCaption(const QString &title)
{
    return title.contains(ReplyPrefix()) ? title : ReplyPrefix() + title;
}

QString MustReadReplyTitle(const QString &title)
{
    return StoredTitle(ReplyPrefix() + title);
}

QString StoredTitle(const QString &title)
{
    return platform::Gb18030Left(title, NoticeLimit::kTitleBytes);
}

QString ReplyGreeting()
{
    return QStringLiteral("您好！\r\n  ");
}

bool IsEmptyReply(const QString &typed)
{
    const QString text = TrimmedInput(typed);
    return text.isEmpty() || text == QStringLiteral("您好！");
}

ReplyRecord ReplyToCurrent(platform::ClientDataSet &list, const NoticeReader &reader, const QString &title)
{
    ReplyRecord reply;
    reply.site = reader.site;
    reply.person = reader.employee;
    reply.title = title;
    reply.answeredSendSite = list.fieldByName(NoticeColumn::SendSite()).asString();
    reply.answeredPerson = list.fieldByName(NoticeColumn::Person()).asString();
    return reply;
}
