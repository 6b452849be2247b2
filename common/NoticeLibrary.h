#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>


class QApplication;
class QDialog;
class QWidget;
class Tdm_BasicData;
class Tdm_GlobalData;

namespace platform {
class IniStorageManager;
class Screen;
} // namespace platform

// --- Library-wide objects ----------------------------------------------------------------

extern Tdm_BasicData *dm_BasicData;
extern Tdm_GlobalData *dm_GlobalData;
extern platform::IniStorageManager *IniStorageManager;
// The open notice center, or nullptr; the form resets it when it closes.
extern QPointer<QWidget> frm_RecNotice;
// The must-read dialog created last (it frees itself when closed).
extern QPointer<QDialog> frm_MustNotice;

// The application and screen objects through which every form, message box and cursor of the
// module works: the library's own after start, the host's after exec.
QApplication *CurrentApplication();
// May be none: a host may pass no screen object to exec.
platform::Screen *CurrentScreen();

// Shows a cursor of the current screen's table while it lives and the default cursor after it.
// Without a current screen it does nothing.
class ScreenCursor
{
public:
    explicit ScreenCursor(int number);
    ~ScreenCursor();
    ScreenCursor(const ScreenCursor &) = delete;
    ScreenCursor &operator=(const ScreenCursor &) = delete;

private:
    QPointer<platform::Screen> m_screen;
};

// --- Start, detach and the entry -------------------------------------------------------

// Library start: saves the current screen and application objects, creates dm_BasicData,
// dm_GlobalData (which takes the host's datasets) and IniStorageManager on the settings file.
// Runs once; without a QApplication in the process it only says so on stderr. Answers whether
// the module is started. It opens no box: its errors (a missing host dataset) are kept and
// shown in the standard error display by the next exec.
bool LibraryStart();
bool LibraryStarted();
// The errors of library start not shown yet; Take hands them over (exec shows them).
QStringList PendingStartErrors();
QStringList TakeStartErrors();

// Makes the host's application and screen objects the current ones (exec does, on every call).
void MakeHostObjectsCurrent(QApplication *application, platform::Screen *screen);

inline constexpr int DLL_PROCESS_DETACH = 0;
inline constexpr int DLL_PROCESS_ATTACH = 1;
inline constexpr int DLL_THREAD_ATTACH = 2;
inline constexpr int DLL_THREAD_DETACH = 3;

// On DLL_PROCESS_DETACH: makes the saved screen, then the saved application current again and
// frees dm_BasicData, dm_GlobalData and IniStorageManager in that order. Open forms stay.
// Other reasons are ignored.
void DetachLibrary(int reason);

// The settings file: WindowsIni/Notice.ini in the host executable's folder when that folder has
// a WindowsIni folder, else Notice.ini in the user's configuration folder.
QString SettingsFilePath();
QString SettingsFilePath(const QString &executableDir);
