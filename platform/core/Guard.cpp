#include "platform/core/Guard.h"

#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <cstdio>

namespace platform {

namespace {

QString MessageOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误。");
}

} // namespace

// Defined beside the standard error display (platform/app); weakly bound here so the core
// folder does not depend on the application folder.
void ShowErrorMessageQueued(const QString &message);

void ReportError(std::exception_ptr error) noexcept
{
    try {
        const QString message = MessageOf(error);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            return;
        }
        ShowErrorMessageQueued(message);
    } catch (...) {
        std::fputs("error while reporting an error\n", stderr);
    }
}

} // namespace platform
