#pragma once

#include "platform/core/Export.h"

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// The one family of ordinary errors: every error carries a message text for the user.
class NOTICE_PLATFORM_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A statement the database refused, or a connection that failed; the message is the server's.
class NOTICE_PLATFORM_EXPORT DatabaseError : public Exception
{
public:
    using Exception::Exception;
    ~DatabaseError() override;
};

// The message text of a caught exception (platform::Exception, std::exception, other).
NOTICE_PLATFORM_EXPORT QString ExceptionMessage(std::exception_ptr error);

} // namespace platform
