#pragma once

// The entry behind the exported exec: opens the notice center or the must-read dialog.

#include "forms/base/ufrm_Basic.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QApplication;
class QDialog;
class QWidget;

namespace platform {
class Screen;
}

// How exec opens its two forms.
struct NoticeForms
{
    // The notice center: made without owner, its creation handler run and the window shown; then
    // given the flag code and the variable that holds it (frm_RecNotice). A later request while
    // it is open reloads it.
    std::function<QWidget *()> createCenter;
    std::function<void(QWidget *form, const QString &flagCode, QPointer<QWidget> *formVariable)> prepareCenter;
    std::function<void(QWidget *form)> reloadCenter;
    // The must-read dialog, with the host's main form as its parent; exec runs it modally.
    std::function<QDialog *(QWidget *owner)> createMustRead;
};

// Tfrm_RecNotice (reloaded by LoadUnreadNotices) and Tfrm_MustNotice.
NoticeForms StandardNoticeForms();

// The notice center's part of forms for a working form class: made through CreateForm (an error
// of its creation handler goes to the standard error display and the form opens all the same),
// given its flag code and form variable, reloaded by reload.
template <class Form>
void SetWorkingCenter(NoticeForms &forms, std::function<void(Form *)> reload)
{
    forms.createCenter = [] { return static_cast<QWidget *>(CreateForm<Form>()); };
    forms.prepareCenter = [](QWidget *form, const QString &flagCode, QPointer<QWidget> *formVariable) {
        auto *working = static_cast<Form *>(form);
        working->SetFlagCode(flagCode);
        working->SetFormVariable(formVariable);
    };
    forms.reloadCenter = [reload](QWidget *form) { reload(static_cast<Form *>(form)); };
}

// First shows the kept errors of library start. The name is the form's name followed by three
// characters (code page 936): "frm_RecNotice" opens the notice center, "frm_MustNotice" the
// must-read dialog; a name without its form in forms is unknown ("详细：此窗体不存在！"). Errors
// of the ordinary family from opening a form are shown in the "DLL调用" box; any other error
// propagates to the caller.
void NoticeExec(QApplication *application, platform::Screen *screen, const intptr_t *params, int paramsHigh,
                const char *formName, const NoticeForms &forms = StandardNoticeForms());
