#pragma once

#include "platform/core/Export.h"

#include <QApplication>
#include <QString>

#include <exception>

namespace platform {

// The host's application object. Every exception that escapes an event handler is caught
// here and shown in the standard error box, so none reaches Qt's event loop.
class NOTICE_PLATFORM_EXPORT HostApplication : public QApplication
{
    Q_OBJECT
public:
    HostApplication(int &argc, char **argv);
    ~HostApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};

// The application's standard error display: the message in an error box captioned with the
// application's display name.
NOTICE_PLATFORM_EXPORT void ShowErrorMessage(const QString &message);
// The same for an exception caught by the caller (platform::Exception, std::exception, other).
NOTICE_PLATFORM_EXPORT void ShowException(std::exception_ptr error);

// The message text of a caught exception.
NOTICE_PLATFORM_EXPORT QString ExceptionMessage(std::exception_ptr error);

} // namespace platform
