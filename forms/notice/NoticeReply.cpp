#include "forms/notice/NoticeReply.h"

#include "forms/notice/NoticeBody.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/richtext/RichEdit.h"
#include "rules/NoticeLimits.h"
#include "rules/ReplyRules.h"

#include <QTextCursor>
#include <QTextFormat>
#include <QVariant>
#include <QTextDocument>

namespace {

// The caret, typing format and text of an editor right after its greeting was set.
const char kGreetingState[] = "replyGreetingState";

} // namespace

void SetReplyGreeting(platform::RichEdit *editor)
{
    // An editor that shows the greeting untouched since it was set keeps it: setting it again
    // would only lay out and repaint the editor and sync its toolbar.
    const QVariantList set = editor->property(kGreetingState).toList();
    const QTextCursor shown = editor->textCursor();
    const QTextDocument *document = editor->document();
    if (set.size() == 3 && !document->isUndoAvailable() && !document->isRedoAvailable() && !shown.hasSelection()
        && shown.position() == set.at(0).toInt()
        && QTextFormat(editor->currentCharFormat()) == set.at(1).value<QTextFormat>()
        && editor->toPlainText() == set.at(2).toString())
        return;
    editor->setText(ReplyGreeting());
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(qMin(kReplyGreetingCaret, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    editor->setProperty(kGreetingState,
                        QVariantList{cursor.position(), QVariant::fromValue(QTextFormat(editor->currentCharFormat())),
                                     editor->toPlainText()});
}

bool SendReply(platform::RichEdit *editor, ReplyRecord reply, platform::ClientDataSet &comm, QWidget *form)
{
    auto refuse = [form](const QString &text) {
        platform::ShowMessage(text, form->windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, form);
    };
    if (IsEmptyReply(editor->toPlainText())) {
        editor->setFocus();
        refuse(QStringLiteral("详细：您没有填写消息内容！"));
        return false;
    }
    if (!SplitNoticeBody(editor, reply.content, reply.content1, reply.content2, NoticeLimit::kBodyBytes,
                         NoticeLimit::kBodyPieceBytes)) {
        editor->setFocus();
        return false;
    }
    try {
        comm.close();
        InsertReply(comm, reply);
    } catch (const platform::Exception &error) {
        refuse(QStringLiteral("详细：") + error.message() + QStringLiteral("发送失败！"));
        return false;
    }
    return true;
}
