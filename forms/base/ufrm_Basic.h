#pragma once

#include "common/NoticeLibrary.h"
#include "platform/core/Guard.h"

#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QPointer>

#include <utility>

class QAbstractButton;
class QKeyEvent;
class TDataView;

namespace platform {
class ClientDataSet;
} // namespace platform

// Base of the module's working windows: a maximised child window of the host's main window
// that reports its creation, activation and closing to the host, hands the host its work
// context, binds its client datasets to the host connection and asks before it drops unsent
// changes.
//
// The creation handler runs after the whole form is constructed: create forms with
// CreateForm<T>(...) (or call FormCreate() at once after construction); a form shown without
// it runs FormCreate on its first showing. Descendants that override FormCreate call the base
// first. The form's own client datasets are its children (or carry the form as "owner").
class Tfrm_Basic : public QMdiSubWindow
{
    Q_OBJECT
    // The work context, published so that the host reads it from the form object it receives.
    Q_PROPERTY(QObject *CurrentView READ currentViewObject)
    Q_PROPERTY(QObject *CurrentDataSet READ currentDataSetObject)
    Q_PROPERTY(QObject *QueryButton READ queryButtonObject)
    Q_PROPERTY(qint32 ContextNumber READ contextNumber)
public:
    enum class CloseAction { None, Hide, Free, Minimize };

    explicit Tfrm_Basic(QWidget *parent = nullptr);
    ~Tfrm_Basic() override;

    // Fields, in this order.
    bool CloseQuietly = false;
    QPointer<TDataView> CurrentView;
    QPointer<platform::ClientDataSet> CurrentDataSet;
    QPointer<QAbstractButton> QueryButton;
    qint32 ContextNumber = 0;
    QPointer<QWidget> *FormVariable = nullptr;
    bool Flag1 = false;
    bool Flag2 = false;
    bool Flag3 = false;

    void SetCurrentView(TDataView *view);
    void SetCurrentDataSet(platform::ClientDataSet *dataSet);
    void SetQueryButton(QAbstractButton *button);
    void SetContextNumber(qint32 number);
    void SetWorkContext(TDataView *view, platform::ClientDataSet *dataSet, QAbstractButton *button, qint32 number);
    void SetFormVariable(QPointer<QWidget> *variable);
    void SetFlagCode(const QString &code);

    // Handlers.
    virtual void FormCreate();
    void FormActivate();
    void FormClose(CloseAction &action);
    void FormDestroy();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    QObject *currentViewObject() const;
    QObject *currentDataSetObject() const;
    QObject *queryButtonObject() const;
    qint32 contextNumber() const { return ContextNumber; }

    bool formCreated() const { return m_created; }
    // Whether the host's ResetSearch was found when the form was created.
    bool hasSearchHook() const { return m_searchMethod.isValid() && m_hostMainForm; }
    // The area that holds the form's own controls.
    QWidget *ClientArea() const { return widget(); }
    // The form's own client datasets, in creation order.
    QList<platform::ClientDataSet *> OwnDataSets() const;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

    void CallSearchHook(TDataView *view);
    // Frames placed under the widget that have no owner yet become the form's.
    void AdoptFrames(QObject *under);

private:
    class KeyPreview;
    // A key pressed in the form, before the focused control sees it.
    void previewKey(QWidget *receiver, const QKeyEvent *key);

    KeyPreview *m_keyPreview = nullptr;
    bool m_created = false;
    bool m_destroyed = false;
    QPointer<QObject> m_hostMainForm;
    QMetaMethod m_searchMethod;
};

// Constructs a form, runs its creation handler and shows it as creation does. An error of the
// creation handler goes to the standard error display; the form is shown and returned all the
// same. An error of the constructor reaches the caller.
template <class Form, class... Args>
Form *CreateForm(Args &&...args)
{
    auto *form = new Form(std::forward<Args>(args)...);
    platform::RunGuarded([form] { form->FormCreate(); });
    form->showMaximized();
    return form;
}
