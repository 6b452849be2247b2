#include "rules/NoticeInput.h"

#include "platform/text/Codepage.h"
#include "rules/NoticeLimits.h"
#include "rules/RecipientChunks.h"

QString TrimmedInput(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

bool TitleTooLong(const QString &title)
{
    return platform::Gb18030Length(title) > NoticeLimit::kTitleBytes;
}

NewNoticeFault CheckNewNotice(const QString &title, const QString &recipients, const QString &plainBody)
{
    if (TrimmedInput(title).isEmpty())
        return {NewNoticeFault::Title, QStringLiteral("详细：您没有填写标题！")};
    if (TrimmedInput(recipients).isEmpty())
        return {NewNoticeFault::Recipients, QStringLiteral("详细：您没有选择接收消息的站点！")};
    if (TrimmedInput(plainBody).isEmpty())
        return {NewNoticeFault::Body, QStringLiteral("详细：您没有填写消息内容！")};
    if (TitleTooLong(title))
        return {NewNoticeFault::Title, QStringLiteral("详细：消息标题最多100个字符(50个汉字)！")};
    // A list the chunking cannot cut is refused before anything is uploaded or stored.
    const QString listFault = RecipientListFault(recipients);
    if (!listFault.isEmpty())
        return {NewNoticeFault::Recipients, listFault};
    return {};
}
