#include "platform/core/Guard.h"

#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <cstdio>

namespace platform {

// Defined beside the standard error display (platform/app/HostApplication.cpp), in the same
// library; declared here so that the core folder needs no header of the application folder.
NOTICE_PLATFORM_EXPORT void ShowErrorMessageQueued(const QString &message);

void ReportError(std::exception_ptr error) noexcept
{
    try {
        ShowErrorMessageQueued(ExceptionMessage(error));
    } catch (...) {
        std::fputs("显示错误信息时又出错：请重新启动程序\n", stderr);
    }
}

} // namespace platform
