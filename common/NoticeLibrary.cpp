#include "common/NoticeLibrary.h"

#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "common/udm_GlobalData.h"
#include "platform/app/HostApplication.h"
#include "platform/app/Screen.h"
#include "platform/core/Exception.h"
#include "platform/settings/IniStorage.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <utility>

// These three exist only between LibraryStart and DetachLibrary and are null outside that span.
Tdm_BasicData *dm_BasicData = nullptr;
Tdm_GlobalData *dm_GlobalData = nullptr;
platform::IniStorageManager *IniStorageManager = nullptr;
// A guarded pointer turns null when its window is destroyed; openNoticeCenter relies on this to
// tell a first opening from a repeated one.
QPointer<QWidget> frm_RecNotice;
QPointer<QDialog> frm_MustNotice;

namespace {

bool g_started = false;
QPointer<QApplication> g_currentApplication;
QPointer<platform::Screen> g_currentScreen;
// What was current when LibraryStart ran, kept because NoticeExec may replace the current pair
// with the host's.
QPointer<QApplication> g_savedApplication;
QPointer<platform::Screen> g_savedScreen;
// The library's own screen object, current until the host hands in its own.
QPointer<platform::Screen> g_libraryScreen;
// Errors of library start, which runs inside dlopen and opens no box: shown at the next exec.
QStringList g_startErrors;

} // namespace

QApplication *CurrentApplication()
{
    return g_currentApplication;
}

platform::Screen *CurrentScreen()
{
    return g_currentScreen;
}

bool LibraryStarted()
{
    return g_started;
}

QString SettingsFilePath()
{
    return SettingsFilePath(QCoreApplication::applicationDirPath());
}

QString SettingsFilePath(const QString &executableFolder)
{
    const QDir executableDir(executableFolder);
    // A WindowsIni folder beside the executable wins over the user's configuration folder; a plain
    // file of that name does not count.
    if (executableDir.exists(QStringLiteral("WindowsIni"))
        && QFileInfo(executableDir.filePath(QStringLiteral("WindowsIni"))).isDir())
        return executableDir.filePath(QStringLiteral("WindowsIni/Notice.ini"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("Notice.ini"));
}

bool LibraryStart()
{
    if (g_started)
        return true;
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application) {
        std::fputs("libNotice: no QApplication 进程中没有应用程序对象，消息窗体不可用：请从主程序（notice-host）中加载本模块\n", stderr);
        return false;
    }
    // Set before the objects below are built, so a nested LibraryStart call returns at once
    // instead of building them twice.
    g_started = true;
    if (!g_libraryScreen)
        g_libraryScreen = new platform::Screen(application);
    if (!g_currentScreen)
        g_currentScreen = g_libraryScreen;
    if (!g_currentApplication)
        g_currentApplication = application;
    g_savedScreen = g_currentScreen;
    g_savedApplication = g_currentApplication;
    ResetBridgeIndexes();
    dm_BasicData = new Tdm_BasicData;
    dm_GlobalData = new Tdm_GlobalData;
    // A failure here does not stop the start: the message is kept for NoticeExec and the function
    // still returns true.
    if (const std::exception_ptr error = dm_GlobalData->createError())
        g_startErrors << platform::ExceptionMessage(error);
    IniStorageManager = new platform::IniStorageManager;
    IniStorageManager->setIniFileName(SettingsFilePath());
    return true;
}

void DetachLibrary(int reason)
{
    if (reason != DLL_PROCESS_DETACH || !g_started)
        return;
    g_currentScreen = g_savedScreen;
    g_currentApplication = g_savedApplication;
    // The global is already null while the destructor runs, so code called from there does not see
    // a half-destroyed object.
    delete std::exchange(dm_BasicData, nullptr);
    delete std::exchange(dm_GlobalData, nullptr);
    delete std::exchange(IniStorageManager, nullptr);
    g_startErrors.clear();
    g_started = false;
}

QStringList PendingStartErrors()
{
    return g_startErrors;
}

QStringList TakeStartErrors()
{
    return std::exchange(g_startErrors, {});
}

void MakeHostObjectsCurrent(QApplication *application, platform::Screen *screen)
{
    g_currentApplication = application;
    g_currentScreen = screen;
}

ScreenCursor::ScreenCursor(int number)
    : m_screen(CurrentScreen())
{
    if (m_screen)
        m_screen->setCursor(number);
}

ScreenCursor::~ScreenCursor()
{
    // Sets the default cursor, not the earlier one, so when two of these objects are nested the
    // outer cursor ends with the inner object.
    if (m_screen)
        m_screen->setCursor(platform::Screen::crDefault);
}
