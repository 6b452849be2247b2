/*
 * Opens the notice forms inside a host program and keeps the objects they share. NoticeExec is the
 * way in: it starts the library when needed, takes over the host's application, screen and
 * connection, then looks the requested name up in the registry and passes the entry to one of two
 * openers. RegisterForm must have filled that registry first, as a name without an entry ends in
 * an error box. LibraryStart notes the application and screen current at that moment, and
 * DetachLibrary puts them back before deleting the shared objects.
 */
#include "common/NoticeLibrary.h"

#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "common/udm_GlobalData.h"
#include "platform/app/HostApplication.h"
#include "platform/app/HostMainWindow.h"
#include "platform/app/Screen.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/settings/IniStorage.h"
#include "platform/text/Codepage.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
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

QHash<QString, FormRegistration> &registry()
{
    // A local static is built at first use, so forms can register even from static initialisers of
    // other source files.
    static QHash<QString, FormRegistration> forms;
    return forms;
}

const QString kRecNotice = QStringLiteral("frm_RecNotice");
const QString kMustNotice = QStringLiteral("frm_MustNotice");
const QString kEntryCaption = QStringLiteral("DLL调用");

void showEntryError(const QString &text)
{
    platform::ShowMessage(text, kEntryCaption, platform::MessageIcon::Error);
}

// The name without its last three characters; empty when there are fewer than three.
QString requestedName(const char *formName)
{
    if (!formName)
        return QString();
    const QString text = platform::DecodeCodePage(QByteArrayView(formName), platform::kCodePageChinese);
    QList<uint> codePoints = text.toUcs4();
    // Counted in code points, so a character outside the basic plane is one character and is not
    // split. "frm_RecNotice" followed by three characters has 16 code points and gives the 13 of
    // "frm_RecNotice"; exactly three give an empty name, which matches no form.
    if (codePoints.size() < 3)
        return QString();
    codePoints.resize(codePoints.size() - 3);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}

// Shows a working window inside the host's main form (as an MDI child when the form has not
// placed itself yet) and brings it to the front.
void showWorkingWindow(QWidget *form)
{
    if (!form->parentWidget()) {
        if (QMdiArea *area = platform::MainFormMdiArea(platform::MainForm())) {
            QMdiSubWindow *window = area->addSubWindow(form);
            // Closing the window deletes it together with the form inside, which clears
            // frm_RecNotice, so the next call creates a new form.
            window->setAttribute(Qt::WA_DeleteOnClose);
            form->show();
            window->showMaximized();
        }
    }
    // The base forms are child windows themselves; other forms sit inside one.
    auto *window = qobject_cast<QMdiSubWindow *>(form);
    if (!window)
        window = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    if (window) {
        // Only the minimised bit is cleared, so a window that was also maximised comes back
        // maximised.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        if (QMdiArea *area = window->mdiArea())
            area->setActiveSubWindow(window);
    }
    form->show();
    form->raise();
    // The polish, layout and repaint requests the showing queued are handled now: left in the
    // queue behind the first paint, they would lay out the window again and paint it twice.
    for (const QEvent::Type type : {QEvent::PolishRequest, QEvent::LayoutRequest, QEvent::UpdateLater})
        QCoreApplication::sendPostedEvents(nullptr, type);
}

void openNoticeCenter(const FormRegistration &entry)
{
    if (!frm_RecNotice) {
        QWidget *form = entry.create(nullptr);
        if (!form)
            throw platform::Exception(QStringLiteral("窗体创建失败！"));
        // Set before prepare runs, because prepare receives the address of this pointer.
        frm_RecNotice = form;
        if (entry.prepare)
            entry.prepare(form, QStringLiteral("000"), &frm_RecNotice);
        showWorkingWindow(form);
    } else {
        QWidget *form = frm_RecNotice;
        if (entry.reload)
            entry.reload(form);
        // Tested again because reload may have destroyed the form or put another in its place.
        if (frm_RecNotice)
            showWorkingWindow(frm_RecNotice);
    }
}

void openMustNotice(const FormRegistration &entry)
{
    QWidget *owner = platform::MainForm();
    QWidget *created = entry.create(owner);
    auto *dialog = qobject_cast<QDialog *>(created);
    // A widget that is no dialog cannot be run modally, so it is deleted and reported. A null
    // result takes the same path, since deleting null does nothing.
    if (!dialog) {
        delete created;
        throw platform::Exception(QStringLiteral("窗体创建失败！"));
    }
    frm_MustNotice = dialog;
    // Runs its own event loop, so NoticeExec returns only after the dialog has closed.
    dialog->exec();
}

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

void NoticeExec(QApplication *application, platform::Screen *screen, const intptr_t *params, int paramsHigh,
                const char *formName)
{
    // Thrown outside the try block below, so this reaches the caller, while a platform exception
    // from opening a form becomes an error box.
    if (!g_started && !LibraryStart())
        throw platform::Exception(QStringLiteral("模块没有启动：进程中没有应用程序对象！"));

    if (application != g_currentApplication.data())
        g_currentApplication = application;
    if (screen != g_currentScreen.data())
        g_currentScreen = screen;

    // The first parameter is a connection's address carried as an integer. paramsHigh is the
    // highest index, not a count: 0 means one element, -1 none, and then null is bound.
    auto *connection = (params && paramsHigh >= 0) ? reinterpret_cast<platform::Connection *>(params[0]) : nullptr;
    dm_BasicData->BindConnection(connection);

    // The list is emptied before the first box opens, so each message is shown once even if the
    // host calls in again meanwhile.
    for (const QString &message : std::exchange(g_startErrors, {}))
        platform::ShowErrorMessage(message);

    try {
        const QString name = requestedName(formName);
        const auto found = registry().constFind(name);
        const bool known = name == kRecNotice || name == kMustNotice;
        if (!known || found == registry().constEnd() || !found->create) {
            showEntryError(QStringLiteral("详细：此窗体不存在！"));
            return;
        }
        // A copy, because code run while the form opens may register or remove forms, which would
        // invalidate the iterator.
        const FormRegistration entry = *found;
        if (name == kRecNotice)
            openNoticeCenter(entry);
        else
            openMustNotice(entry);
    } catch (const platform::Exception &error) {
        showEntryError(QStringLiteral("详细：因为") + error.message() + QStringLiteral("调用失败！"));
    }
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

void RegisterForm(const QString &name, FormRegistration registration)
{
    // Registering a name again replaces its earlier entry.
    registry().insert(name, std::move(registration));
}

void UnregisterForm(const QString &name)
{
    registry().remove(name);
}
