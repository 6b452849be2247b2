#include "library/NoticeEntry.h"

#include "common/NoticeLibrary.h"
#include "common/udm_BasicData.h"
#include "forms/notice/ufrm_MustNotice.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "platform/app/HostApplication.h"
#include "platform/app/HostMainWindow.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/text/Codepage.h"

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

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

void openNoticeCenter(const NoticeForms &forms)
{
    if (!frm_RecNotice) {
        QWidget *form = forms.createCenter();
        if (!form)
            throw platform::Exception(QStringLiteral("窗体创建失败！"));
        frm_RecNotice = form;
        if (forms.prepareCenter)
            forms.prepareCenter(form, QStringLiteral("000"), &frm_RecNotice);
        showWorkingWindow(form);
    } else {
        QWidget *form = frm_RecNotice;
        if (forms.reloadCenter)
            forms.reloadCenter(form);
        if (frm_RecNotice)
            showWorkingWindow(frm_RecNotice);
    }
}

void openMustNotice(const NoticeForms &forms)
{
    QDialog *dialog = forms.createMustRead(platform::MainForm());
    if (!dialog)
        throw platform::Exception(QStringLiteral("窗体创建失败！"));
    frm_MustNotice = dialog;
    dialog->exec();
}

} // namespace

NoticeForms StandardNoticeForms()
{
    NoticeForms forms;
    SetWorkingCenter<Tfrm_RecNotice>(forms, [](Tfrm_RecNotice *center) { center->LoadUnreadNotices(); });
    forms.createMustRead = [](QWidget *owner) -> QDialog * {
        auto *dialog = new Tfrm_MustNotice(owner);
        // A failing list query is reported by the standard error display; the list stays
        // empty and the dialog can be closed.
        platform::RunGuarded([dialog] { dialog->FormCreate(); });
        return dialog;
    };
    return forms;
}

void NoticeExec(QApplication *application, platform::Screen *screen, const intptr_t *params, int paramsHigh,
                const char *formName, const NoticeForms &forms)
{
    if (!LibraryStarted() && !LibraryStart())
        throw platform::Exception(QStringLiteral("模块没有启动：进程中没有应用程序对象！"));

    MakeHostObjectsCurrent(application, screen);
    auto *connection = (params && paramsHigh >= 0) ? reinterpret_cast<platform::Connection *>(params[0]) : nullptr;
    dm_BasicData->BindConnection(connection);

    for (const QString &message : TakeStartErrors())
        platform::ShowErrorMessage(message);

    try {
        const QString name = requestedName(formName);
        if (name == kRecNotice && forms.createCenter)
            openNoticeCenter(forms);
        else if (name == kMustNotice && forms.createMustRead)
            openMustNotice(forms);
        else
            showEntryError(QStringLiteral("详细：此窗体不存在！"));
    } catch (const platform::Exception &error) {
        showEntryError(QStringLiteral("详细：因为") + error.message() + QStringLiteral("调用失败！"));
    }
}
