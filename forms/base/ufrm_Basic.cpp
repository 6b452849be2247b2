/*
 * Gives MDI child windows a common life cycle: creation on first show, activation, a close that
 * asks about unsaved changes, and final cleanup. The Qt event handlers translate into FormCreate,
 * FormActivate, FormClose and FormDestroy, and the main form is told of the first three by
 * messages. The current view, dataset, button and number form a shared work context, and a change
 * of view also calls the main form's search hook. Datasets are handled only when this form is
 * their component owner.
 */
#include "forms/base/ufrm_Basic.h"

#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "common/NoticeLibrary.h"
#include "forms/base/frame_DataView.h"
#include "platform/app/FormMessageEvent.h"
#include "platform/app/HostMainWindow.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/ChineseFont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>

namespace {

const QString kCloseQuestion = QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？");

QFont SongTi9()
{
    return platform::ChineseFont(QStringLiteral("宋体"), 9);
}

} // namespace

// Key preview through an application filter of its own: the sub-window's own filter keeps
// seeing only the objects it watches itself, and every other event costs one comparison.
class Tfrm_Basic::KeyPreview final : public QObject
{
public:
    explicit KeyPreview(Tfrm_Basic *form) : QObject(form), m_form(form) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application filter also sees events for objects that are not widgets; the test makes
        // the cast below valid.
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            m_form->previewKey(static_cast<QWidget *>(watched), static_cast<const QKeyEvent *>(event));
        return false;   // the key goes on to its control
    }

private:
    Tfrm_Basic *m_form;
};

Tfrm_Basic::Tfrm_Basic(QWidget *parent) : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("frm_Basic"));
    setWindowTitle(QStringLiteral("frm_Basic"));
    // A close event that is let through therefore deletes the form, which is how CloseAction::Free
    // takes effect.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFont(SongTi9());
    resize(696, 480);
    setWidget(new QWidget);
    widget()->setObjectName(QString());
    // The form is the outermost owner of its components.
    SetComponentOwner(this, nullptr);

    if (QMdiArea *area = platform::MainFormMdiArea(platform::MainForm()))
        area->addSubWindow(this);

    platform::Connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates old, Qt::WindowStates now) {
        // Reacts only to the step from inactive to active; maximising a window that is already
        // active does not count as another activation.
        if (!(old & Qt::WindowActive) && (now & Qt::WindowActive))
            FormActivate();
    });
    m_keyPreview = new KeyPreview(this);
    qApp->installEventFilter(m_keyPreview);
}

Tfrm_Basic::~Tfrm_Basic()
{
    // The filter goes first, so that no key press during the teardown reaches a half-destroyed
    // form.
    delete m_keyPreview;
    FormDestroy();
}

QList<platform::ClientDataSet *> Tfrm_Basic::OwnDataSets() const
{
    QList<platform::ClientDataSet *> own;
    for (platform::ClientDataSet *dataSet : findChildren<platform::ClientDataSet *>()) {
        // findChildren searches the whole tree, so datasets belonging to another owner, such as an
        // embedded frame, are sorted out here.
        if (ComponentOwner(dataSet) == this)
            own << dataSet;
    }
    return own;
}

void Tfrm_Basic::AdoptFrames(QObject *under)
{
    for (TDataView *view : under->findChildren<TDataView *>()) {
        // A view that already carries an owner keeps it.
        if (!view->property("owner").isValid())
            SetComponentOwner(view, this);
    }
}

void Tfrm_Basic::FormCreate()
{
    if (m_created)
        return;
    m_created = true;
    // Frames placed inside the form's panels belong to the form.
    AdoptFrames(this);
    QObject *host = platform::MainForm();
    platform::FormMessageEvent::send(host, platform::WM_FORM_CREATED, this);

    CloseQuietly = false;
    CurrentView = nullptr;
    CurrentDataSet = nullptr;
    QueryButton = nullptr;
    ContextNumber = 0;
    Flag1 = Flag2 = Flag3 = false;

    m_hostMainForm = host;
    // The hook is looked up once, by its exact signature, and kept for later calls. A main form
    // without such a method leaves the default, invalid QMetaMethod.
    m_searchMethod = QMetaMethod();
    if (host) {
        const QMetaObject *meta = host->metaObject();
        const int index = meta->indexOfMethod("ResetSearch(QObject*)");
        if (index >= 0)
            m_searchMethod = meta->method(index);
    }

    if (dm_BasicData) {
        for (platform::ClientDataSet *dataSet : OwnDataSets())
            dataSet->setRemoteServer(dm_BasicData->HostConnection);
    }
}

void Tfrm_Basic::CallSearchHook(TDataView *view)
{
    if (!hasSearchHook())
        return;
    // Without a view the hook receives a null grid.
    QObject *grid = view ? static_cast<QObject *>(view->DataViewGrid) : nullptr;
    // The direct connection runs the hook before this call returns.
    m_searchMethod.invoke(m_hostMainForm.data(), Qt::DirectConnection, Q_ARG(QObject *, grid));
}

QObject *Tfrm_Basic::currentViewObject() const
{
    return CurrentView.data();
}

QObject *Tfrm_Basic::currentDataSetObject() const
{
    return CurrentDataSet.data();
}

QObject *Tfrm_Basic::queryButtonObject() const
{
    return QueryButton.data();
}

void Tfrm_Basic::SetCurrentView(TDataView *view)
{
    // Setting the same view again stops here, so the search hook is not called twice for it.
    if (view == CurrentView.data())
        return;
    CurrentView = view;
    CallSearchHook(view);
}

void Tfrm_Basic::SetCurrentDataSet(platform::ClientDataSet *dataSet)
{
    if (dataSet != CurrentDataSet.data())
        CurrentDataSet = dataSet;
}

void Tfrm_Basic::SetQueryButton(QAbstractButton *button)
{
    if (button != QueryButton.data())
        QueryButton = button;
}

void Tfrm_Basic::SetContextNumber(qint32 number)
{
    if (number != ContextNumber)
        ContextNumber = number;
}

void Tfrm_Basic::SetWorkContext(TDataView *view, platform::ClientDataSet *dataSet, QAbstractButton *button,
                                qint32 number)
{
    // The view comes first and may call the search hook at once; code running inside that hook
    // still finds the previous dataset, button and number.
    SetCurrentView(view);
    SetCurrentDataSet(dataSet);
    SetQueryButton(button);
    SetContextNumber(number);
}

void Tfrm_Basic::SetFormVariable(QPointer<QWidget> *variable)
{
    // Keeps the address, not the value: FormClose writes null through it, so the variable must
    // still exist when the form closes.
    FormVariable = variable;
}

void Tfrm_Basic::SetFlagCode(const QString &code)
{
    // Position decides the flag, and anything but '1' or a missing character means false: "101"
    // sets the first and third, "1" only the first.
    Flag1 = code.size() > 0 && code[0] == u'1';
    Flag2 = code.size() > 1 && code[1] == u'1';
    Flag3 = code.size() > 2 && code[2] == u'1';
}

void Tfrm_Basic::FormActivate()
{
    // A form marked for quiet closing no longer announces its activation, but the search hook is
    // still called.
    if (!CloseQuietly)
        platform::FormMessageEvent::send(platform::MainForm(), platform::WM_FORM_ACTIVATED, this);
    CallSearchHook(CurrentView);
}

void Tfrm_Basic::FormClose(CloseAction &action)
{
    const QList<platform::ClientDataSet *> dataSets = OwnDataSets();
    if (!CloseQuietly) {
        // All questions are asked before any dataset is closed, so a Cancel at the second one
        // leaves the first open and unchanged. Each open dataset with pending changes asks
        // separately.
        for (platform::ClientDataSet *dataSet : dataSets) {
            if (!dataSet->isActive() || dataSet->changeCount() == 0)
                continue;
            const auto answer = platform::ShowMessage(kCloseQuestion, windowTitle(), platform::MessageIcon::Question,
                                                      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this);
            if (answer != QMessageBox::Ok) {
                action = CloseAction::None;
                return;
            }
        }
    }
    for (platform::ClientDataSet *dataSet : dataSets) {
        if (dataSet->isActive())
            dataSet->close();
    }
    platform::FormMessageEvent::send(platform::MainForm(), platform::WM_FORM_CLOSED, this);
    // Clears the registered variable so that its holder does not take the closing form for an open
    // one.
    if (FormVariable)
        *FormVariable = nullptr;
    action = CloseAction::Free;
}

void Tfrm_Basic::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Catches datasets still open when the form is deleted without passing through FormClose;
    // after a normal close there is usually nothing left to do.
    for (platform::ClientDataSet *dataSet : OwnDataSets()) {
        if (dataSet->isActive())
            dataSet->close();
    }
}

void Tfrm_Basic::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Enter on the numeric pad arrives with KeypadModifier, which is therefore masked out; with
    // Shift, Ctrl or Alt, or while a mouse button is held, the key does not move the focus.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || (modifiers & ~Qt::KeypadModifier)
        || QApplication::mouseButtons() != Qt::NoButton)
        return;
    focusNextPrevChild(true);
}

bool Tfrm_Basic::event(QEvent *event)
{
    if (event->type() == platform::WM_FORM_CLOSE_QUIET) {
        // Only sets the flag; the window stays until a close event arrives, and FormClose then
        // skips the question.
        CloseQuietly = true;
        event->accept();
        return true;
    }
    return QMdiSubWindow::event(event);
}

void Tfrm_Basic::previewKey(QWidget *receiver, const QKeyEvent *key)
{
    // Qt offers an unaccepted key press to one parent after another, and the filter sees every
    // delivery. Accepting only the focus widget, or the form itself when nothing has focus, makes
    // one key press move the focus once. The second condition ignores keys meant for other
    // windows.
    QWidget *focus = QApplication::focusWidget();
    if ((receiver == focus || (!focus && receiver == this)) && (receiver == this || isAncestorOf(receiver)))
        platform::RunGuarded([&] { FormKeyDown(key->key(), key->modifiers()); });
}

void Tfrm_Basic::closeEvent(QCloseEvent *event)
{
    // FormClose sets the action on both of its normal exits; the catch below covers a failure in
    // between.
    CloseAction action = CloseAction::Free;
    // A close handler that fails keeps the form open: nothing is dropped on an error.
    if (!platform::RunGuarded([&] { FormClose(action); }))
        action = CloseAction::None;
    switch (action) {
    case CloseAction::None:
        event->ignore();
        return;
    case CloseAction::Hide:
        event->ignore();
        hide();
        return;
    case CloseAction::Minimize:
        event->ignore();
        showMinimized();
        return;
    case CloseAction::Free:
        break;
    }
    QMdiSubWindow::closeEvent(event);
}

void Tfrm_Basic::showEvent(QShowEvent *event)
{
    // Waiting for the first show lets derived constructors finish, so that the frames and datasets
    // they add are found by FormCreate.
    if (!m_created)
        platform::RunGuarded([this] { FormCreate(); });
    QMdiSubWindow::showEvent(event);
}
