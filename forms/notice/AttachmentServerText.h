#pragma once

#include <QString>

namespace platform {
class FtpError;
}

// What a failure of the attachment server means to an employee: what happened, then what to
// do, and the server's own reply after the Chinese sentence when it gave one. The text has no
// closing full stop of its own: the forms put it into their sentences ("因为"…"，…失败！").
QString AttachmentServerMessage(const platform::FtpError &error);
