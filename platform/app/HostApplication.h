#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Export.h"

#include <QApplication>
#include <QString>

#include <exception>

namespace platform {

// The host's application object. Handlers of ours catch their own errors (platform/core/Guard.h);
// notify only logs an exception that escaped one anyway, as a last resort, and opens no box.
class NOTICE_PLATFORM_EXPORT HostApplication : public QApplication
{
    Q_OBJECT
public:
    HostApplication(int &argc, char **argv);
    ~HostApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};

// Qt's own texts (standard buttons, dialogs, command-line help) in Chinese for the application
// object, whatever the locale.
NOTICE_PLATFORM_EXPORT void InstallChineseQtTexts(QCoreApplication *app);

// The application's standard error display: the message in an error box captioned with the
// application's display name.
NOTICE_PLATFORM_EXPORT void ShowErrorMessage(const QString &message);
// The same once the code running now has returned to the event loop; safe from any thread.
NOTICE_PLATFORM_EXPORT void ShowErrorMessageQueued(const QString &message);
// The same for an exception caught by the caller (platform::Exception, std::exception, other).
NOTICE_PLATFORM_EXPORT void ShowException(std::exception_ptr error);

} // namespace platform
