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

// Defined beside the standard error display (platform/app/HostApplication.cpp), in the same
// library; declared here so that the core folder needs no header of the application folder.
NOTICE_PLATFORM_EXPORT void ShowErrorMessageQueued(const QString &message);

void ReportError(std::exception_ptr error) noexcept
{
    try {
        ShowErrorMessageQueued(MessageOf(error));
    } catch (...) {
        std::fputs("显示错误信息时又出错：请重新启动程序\n", stderr);
    }
}

} // namespace platform
