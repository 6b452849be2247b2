#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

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
// shown in the standard error display by the next NoticeExec.
bool LibraryStart();
bool LibraryStarted();
// The errors of library start not shown yet.
QStringList PendingStartErrors();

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

// The entry behind the exported exec. First shows the kept errors of library start. Errors of
// the ordinary family from opening a form are shown in the "DLL调用" box; any other error
// propagates to the caller.
void NoticeExec(QApplication *application, platform::Screen *screen, const intptr_t *params, int paramsHigh,
                const char *formName);

// --- Form registry -----------------------------------------------------------------------

// How exec opens a form; the form units register themselves under "frm_RecNotice" and
// "frm_MustNotice". A known name without a registration is treated as an unknown name.
struct FormRegistration
{
    // Creates the form. The notice center gets no owner; the must-read dialog gets the
    // application's main form as its parent and must be a QDialog.
    std::function<QWidget *(QWidget *owner)> create;
    // Notice center: the flag code and the address of frm_RecNotice for the new form.
    std::function<void(QWidget *form, const QString &flagCode, QPointer<QWidget> *formVariable)> prepare;
    // Notice center: reloads the unread list of the open form (LoadUnreadNotices).
    std::function<void(QWidget *form)> reload;
};

void RegisterForm(const QString &name, FormRegistration registration);
void UnregisterForm(const QString &name);
