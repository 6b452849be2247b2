#pragma once

// Replies: addressed to the one employee who sent the answered notice, at its sending site;
// allowed replies, never must-see or must-reply themselves.

#include "rules/UnreadNotices.h"

#include <QString>

namespace platform {
class ClientDataSet;
}

// "回复："
QString ReplyPrefix();
// The reply title the notice center shows for a notice: its title as it is when the prefix
// stands anywhere in it, else the prefix followed by it.
QString ReplyCaption(const QString &title);
// The reply title the must-read dialog stores: the prefix always goes in front, cut.
QString MustReadReplyTitle(const QString &title);
// A title as stored: its first NoticeLimit::kTitleBytes bytes, cut on a character boundary.
QString StoredTitle(const QString &title);

// "您好！" followed by CR LF and two spaces, and the caret position set after it (beyond its end).
QString ReplyGreeting();
inline constexpr int kReplyGreetingCaret = 100;
// A typed reply that says nothing: empty, or only the greeting's "您好！", once blanks and
// control characters at both ends are left out.
bool IsEmptyReply(const QString &typed);

// The reply to the current notice of list: from reader, to the notice's 发送人 at its 发布站点,
// under title (already as stored). The body pieces are the caller's.
ReplyRecord ReplyToCurrent(platform::ClientDataSet &list, const NoticeReader &reader, const QString &title);
