#pragma once

#include "platform/core/Export.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Reads a regular file of at most maxBytes (a link is followed; the checks apply to the file
// opened, so it cannot be swapped between check and read). Throws platform::Exception with a
// message that says why and what to do; what names the file for the user ("配置文件").
NOTICE_PLATFORM_EXPORT QByteArray ReadRegularFile(const QString &path, qint64 maxBytes, const QString &what);

// The same for a file that holds secrets, read the way ssh reads a private key: it must also
// belong to the effective user and give group and others no access at all.
NOTICE_PLATFORM_EXPORT QByteArray ReadPrivateFile(const QString &path, qint64 maxBytes, const QString &what);

// The checks of ReadPrivateFile on a file already open as fd (path and what for the message).
NOTICE_PLATFORM_EXPORT void RequirePrivateFile(int fd, const QString &path, const QString &what);

} // namespace platform
