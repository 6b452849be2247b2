#pragma once

// What the notice forms accept as typed.

#include <QString>

// The text without blanks and control characters (U+0000 to U+0020) at either end; other white
// space, such as the ideographic space, stays.
QString TrimmedInput(const QString &text);

// The first fault of a new notice, in the order the send checks them, or none.
struct NewNoticeFault
{
    enum Field { None, Title, Recipients, Body };
    Field field = None;
    QString message;   // "详细：…"
};
// title as typed, the recipient list, the body as plain text.
NewNoticeFault CheckNewNotice(const QString &title, const QString &recipients, const QString &plainBody);

// Whether a title as typed is longer than a title may be (blanks count).
bool TitleTooLong(const QString &title);
