#include "forms/notice/NoticeBody.h"

#include "content/ContentCodec.h"
#include "platform/core/MessageBox.h"
#include "platform/richtext/RichEdit.h"

#include <QMdiSubWindow>

namespace {

// The form that owns a widget: its window, or the child window of the host's main window
// that holds it.
QWidget *OwnerForm(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            return w;
    }
    return widget;
}

} // namespace

bool SplitNoticeBody(platform::RichEdit *editor, QString &piece1, QString &piece2, QString &piece3, int maxLength,
                     int pieceSize)
{
    NoticeBodyPieces body = CutNoticeBody(*editor, maxLength, pieceSize);
    piece1 = std::move(body.piece1);
    piece2 = std::move(body.piece2);
    piece3 = std::move(body.piece3);
    if (body.fault.isEmpty())
        return true;
    platform::ShowMessage(body.fault, OwnerForm(editor)->windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                          QMessageBox::NoButton, editor->window());
    return false;
}
