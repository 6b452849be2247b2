#pragma once

#include "rules/ReplyRules.h"

class QWidget;

namespace platform {
class ClientDataSet;
class RichEdit;
} // namespace platform

// What the reply commands of the notice center and the must-read dialog share.

// Sets the editor to the reply greeting with the caret after it.
void SetReplyGreeting(platform::RichEdit *editor);

// Checks the typed reply, cuts it into the three body pieces and inserts it on comm. A reply
// that is only the greeting or blank, or one the codec refuses, focuses the editor; every
// refusal and a failed insert show their message (caption of the form, warning icon) and the
// editor keeps its text. The reply's content fields are filled here. Answers whether the reply
// was stored. Errors outside the ordinary family pass on.
bool SendReply(platform::RichEdit *editor, ReplyRecord reply, platform::ClientDataSet &comm, QWidget *form);
