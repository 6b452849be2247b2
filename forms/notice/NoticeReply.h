#pragma once

#include "store/NoticeStatements.h"

#include <QString>

class QWidget;

namespace platform {
class ClientDataSet;
class RichEdit;
} // namespace platform

// What the reply commands of the notice center and the must-read dialog share.

// "您好！" followed by CR LF and two spaces.
QString ReplyGreeting();
// Sets the editor to the greeting with the caret at position 100, which lies beyond it.
void SetReplyGreeting(platform::RichEdit *editor);
// The text without blanks and control characters at either end.
QString TrimControls(const QString &text);

// Checks the typed reply, cuts it into the three body pieces and inserts it on comm. A reply
// that is only the greeting or blank, or one the codec refuses, focuses the editor; every
// refusal and a failed insert show their message (caption of the form, warning icon) and the
// editor keeps its text. The reply's content fields are filled here. Answers whether the reply
// was stored. Errors outside the ordinary family pass on.
bool SendReply(platform::RichEdit *editor, ReplyRecord reply, platform::ClientDataSet &comm, QWidget *form);

// Sets employee_see of the list's current row to 1, posts and merges the change log.
void SetCurrentRowDone(platform::ClientDataSet *list);
