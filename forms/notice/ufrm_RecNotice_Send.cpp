// Page 3 of the notice center: the recipient buttons, the flag rules, attachments and the send.

#include "forms/notice/ufrm_RecNotice.h"

#include "common/udm_BasicData.h"
#include "forms/notice/NoticeBody.h"
#include "forms/notice/NoticeUpload.h"
#include "forms/notice/ufrm_SiteSelect.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/richtext/RichEdit.h"
#include "rules/NoticeInput.h"
#include "rules/NoticeLimits.h"
#include "rules/NoticeQueries.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

void Tfrm_RecNotice::chooseRecipients(SiteChoice mode)
{
    auto *dialog = new Tfrm_SiteSelect(this);
    QPointer<Tfrm_SiteSelect> guard = dialog;
    frm_SiteSelect = dialog;
    try {
        switch (mode) {
        case SiteChoice::Own: dialog->LoadOwnSiteTree(); break;
        case SiteChoice::Other:
            dialog->LoadOtherSiteTree();
            dialog->Button3->hide();
            dialog->Button4->hide();
            break;
        case SiteChoice::All: dialog->LoadAllSiteTree(); break;
        }
    } catch (...) {
        delete guard.data();
        frm_SiteSelect = nullptr;
        throw;
    }
    dialog->exec();
    frm_SiteSelect = nullptr;
    Memo2->setPlainText(SelectedSites);
}

void Tfrm_RecNotice::Button4Click()
{
    chooseRecipients(SiteChoice::Own);
}

void Tfrm_RecNotice::Button5Click()
{
    chooseRecipients(SiteChoice::Other);
}

void Tfrm_RecNotice::Button11Click()
{
    chooseRecipients(SiteChoice::All);
}

// Must reply implies must see and allow reply; the rules run again for every box they change.
void Tfrm_RecNotice::CheckBox2Click()
{
    if (!CheckBox2->isChecked())
        return;
    if (!CheckBox3->isChecked())
        CheckBox3->setChecked(true);
    if (!CheckBox1->isChecked())
        CheckBox1->setChecked(true);
}

void Tfrm_RecNotice::CheckBox3Click()
{
    if (!CheckBox3->isChecked() && CheckBox2->isChecked())
        CheckBox2->setChecked(false);
}

void Tfrm_RecNotice::CheckBox1Click()
{
    if (!CheckBox1->isChecked() && CheckBox2->isChecked())
        CheckBox2->setChecked(false);
}

void Tfrm_RecNotice::Button7Click()
{
    createOpenDialog();
    m_upload->ChooseAttachment(OpenDialog1, Label17, AttachmentFile);
}

void Tfrm_RecNotice::Button9Click()
{
    NoticeUpload::ForgetAttachment(Label17, AttachmentFile);
}

void Tfrm_RecNotice::Button3Click()
{
    auto refuse = [this](QWidget *focus, const QString &text) {
        if (focus)
            focus->setFocus();
        platform::ShowMessage(text, windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, this);
    };
    const QString title = DBEditEh4->text();
    const QString recipients = Memo2->toPlainText();
    const NewNoticeFault fault = CheckNewNotice(title, recipients, Editor->toPlainText());
    switch (fault.field) {
    case NewNoticeFault::None: break;
    case NewNoticeFault::Title: return refuse(DBEditEh4, fault.message);
    case NewNoticeFault::Recipients: return refuse(Memo2, fault.message);
    case NewNoticeFault::Body: return refuse(Editor, fault.message);
    }

    NoticeRecord notice;
    if (!SplitNoticeBody(Editor, notice.content, notice.content1, notice.content2, NoticeLimit::kBodyBytes,
                         NoticeLimit::kBodyPieceBytes)) {
        Editor->setFocus();
        return;
    }

    // Checked before anything is uploaded, so that no file waits on the server in vain.
    if (!dm_BasicData || !dm_BasicData->comm)
        throw platform::Exception(QStringLiteral("详细：消息模块没有启动，请重新打开消息处理！"));
    platform::ClientDataSet &comm = *dm_BasicData->comm;

    m_upload->UploadStatus = 0;
    m_upload->UploadError.clear();
    m_upload->AttachmentStoredName.clear();
    m_upload->AttachmentDateFolder.clear();
    m_upload->AttachmentSiteFolder.clear();
    if (!AttachmentFile.isEmpty()) {
        if (!m_upload->CheckAttachmentFile(AttachmentFile))
            return;
        notice.filePath = m_upload->UploadAttachment(AttachmentFile);
        if (m_upload->UploadStatus != 1)
            return refuse(nullptr, QStringLiteral("详细：") + m_upload->UploadError);
    }

    notice.sendSite = DBEditEh1->text();
    notice.person = DBEditEh3->text();
    notice.title = title;
    notice.allowRestore = CheckBox1->isChecked();
    notice.mustSee = CheckBox3->isChecked();
    notice.mustReply = CheckBox2->isChecked();
    try {
        // Every chunk in one transaction: a refused chunk leaves no row of the send behind.
        StoreNewNotice(comm, notice, recipients);
    } catch (const platform::Exception &error) {
        comm.close();
        // No row refers to the uploaded file: it goes before the user hears of the failure.
        m_upload->RemoveUploadedAttachment();
        return refuse(nullptr, QStringLiteral("详细：") + error.message() + QStringLiteral("发送失败！"));
    }

    platform::ShowMessage(QStringLiteral("详细：发送成功！"), windowTitle(), platform::MessageIcon::Information,
                          QMessageBox::Ok, QMessageBox::NoButton, this);
    DBEditEh4->clear();
    Editor->clear();
    Button9Click();
}
