// libNotice.so: the load and unload hooks and the exported entry.

#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "platform/app/HostApplication.h"

#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <exception>

namespace platform {
class Screen;
}

namespace {

__attribute__((constructor)) void libraryLoaded()
{
    try {
        LibraryStart();
    } catch (...) {
        // Library start reports its own errors; nothing may escape into the loader.
        std::fputs("libNotice: 模块启动失败：请重新启动主程序，仍不行请联系系统管理员\n", stderr);
    }
}

__attribute__((destructor)) void libraryUnloaded()
{
    try {
        DetachLibrary(DLL_PROCESS_DETACH);
    } catch (...) {
        std::fputs("libNotice: 模块卸载时出错：请重新启动主程序\n", stderr);
    }
}

} // namespace

// Opens the form named by FormName (code page 936, the name followed by three ignored
// characters). Params[0] carries the host's connection object. No exception leaves here:
// what the entry does not report itself goes to the application's standard error display.
extern "C" __attribute__((visibility("default"))) void exec(QApplication *Application, platform::Screen *Screen,
                                                            const intptr_t *Params, int ParamsHigh,
                                                            const char *FormName)
{
    // Forms and boxes need a QApplication; without one (a console host) exec only says so.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fputs("libNotice: exec: 进程中没有 QApplication 应用程序对象，窗体无法打开；"
                   "请在宿主程序创建 QApplication 之后再调用 exec。\n",
                   stderr);
        std::fflush(stderr);
        return;
    }
    try {
        NoticeExec(Application, Screen, Params, ParamsHigh, FormName);
    } catch (...) {
        try {
            platform::ShowException(std::current_exception());
        } catch (...) {
            std::fputs("libNotice: exec 调用失败：请重新启动主程序，仍不行请联系系统管理员\n", stderr);
        }
    }
}
