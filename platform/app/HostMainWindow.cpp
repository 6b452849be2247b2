/*
 * Keeps one process-wide pointer to the application's main form and passes form messages that
 * reach it to an overridable hook, then to a signal. Creating a window registers it as the main
 * form, and destroying it clears the slot. Lookups try the slot first and then search the
 * top-level windows for the published property.
 */
#include "platform/app/HostMainWindow.h"

#include "platform/app/FormMessageEvent.h"
#include "platform/core/Guard.h"

#include <QApplication>
#include <QMdiArea>
#include <QPointer>

namespace platform {

namespace {
QPointer<QWidget> &mainFormSlot()
{
    static QPointer<QWidget> slot;
    return slot;
}
} // namespace

HostMainWindow::HostMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
{
    m_mdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_mdiArea);
    SetMainForm(this);
}

HostMainWindow::~HostMainWindow()
{
    // A window created later may hold the slot by now, and its registration must survive this
    // destructor.
    if (mainFormSlot() == this)
        SetMainForm(nullptr);
}

QDateTime HostMainWindow::serverDateTime() const
{
    return QDateTime::currentDateTime();
}

void HostMainWindow::ResetSearch(QObject *grid)
{
    // Called by name through the meta-object system.
    RunGuarded([&] { resetSearch(grid); });
    Q_EMIT searchReset(grid);
}

void HostMainWindow::resetSearch(QObject *)
{
}

void HostMainWindow::formMessage(QEvent::Type, QObject *)
{
}

bool HostMainWindow::event(QEvent *event)
{
    if (IsFormMessage(event->type())) {
        auto *message = dynamic_cast<FormMessageEvent *>(event);
        QObject *form = message ? message->form() : nullptr;
        // Accepted before the hook runs, and the hook never sees the event, so
        // FormMessageEvent::send reports true whatever formMessage does.
        event->accept();
        RunGuarded([&] { formMessage(event->type(), form); });
        Q_EMIT formMessageReceived(event->type(), form);
        return true;
    }
    return QMainWindow::event(event);
}

void SetMainForm(QWidget *window)
{
    mainFormSlot() = window;
}

QWidget *MainForm()
{
    // The QPointer turns null when its window is destroyed, which leads on to the search.
    if (QWidget *window = mainFormSlot())
        return window;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->metaObject()->indexOfProperty("GlobalCdsAddr") >= 0)
            return window;
    }
    return nullptr;
}

QMdiArea *MainFormMdiArea(QObject *mainForm)
{
    if (!mainForm)
        return nullptr;
    if (auto *window = qobject_cast<QMainWindow *>(mainForm)) {
        if (auto *area = qobject_cast<QMdiArea *>(window->centralWidget()))
            return area;
    }
    return mainForm->findChild<QMdiArea *>();
}

} // namespace platform
