#include "forms/notice/ComposePage.h"

#include "common/udm_BasicData.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/NoticeBody.h"
#include "forms/notice/NoticeUpload.h"
#include "forms/notice/UnreadPage.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "forms/notice/ufrm_SiteSelect.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/richtext/RichEdit.h"
#include "platform/richtext/RichTextToolBar.h"
#include "rules/NoticeInput.h"
#include "rules/NoticeKinds.h"
#include "rules/NoticeLimits.h"
#include "rules/NoticeQueries.h"

#include "ui_ComposePage.h"

#include <QPointer>

TComposePage::TComposePage(Tfrm_RecNotice *form, QWidget *parent)
    : TNoticePage(parent), m_form(form), m_ui(std::make_unique<Ui::ComposePage>())
{
    setObjectName(QStringLiteral("TabSheet3"));
}

TComposePage::~TComposePage() = default;

QString TComposePage::SenderName() const
{
    return IsBuilt() ? m_ui->DBEditEh3->text() : HostEmployee();
}

QCheckBox *TComposePage::MustReplyBox() const
{
    return IsBuilt() ? m_ui->CheckBox2 : nullptr;
}

void TComposePage::SetUpPage()
{
    Ui::ComposePage &ui = *m_ui;
    ui.setupUi(this);
    SetRed(ui.Label17);
    SetRed(ui.Label16);
    ConfigureRichBox(ui.Editor);
    m_toolBar = new platform::RichTextToolBar(ui.Editor, ComposeToolBarNames(), ui.Panel18);
    ui.editorColumn->insertWidget(0, m_toolBar);

    // Defaults.
    ui.DBEditEh1->setText(HostSite());
    ui.DBEditEh3->setText(HostEmployee());
    // One font dialog for both toolbars.
    m_toolBar->shareFontDialogOf(m_form->TabSheet1->ReplyToolBar());
    m_toolBar->setFontNames(platform::RichTextToolBar::FillFontNames());
    m_toolBar->SelectionChange();
    ui.Button11->setVisible(MaySendNationwide(HostSite()));
    // Tab order: the title, the recipients and their buttons, the flags, the body, the
    // attachment, and the send last.
    const QList<QWidget *> order = {ui.DBEditEh4, ui.Memo2,     ui.Button4, ui.Button5, ui.Button11, ui.CheckBox3,
                                    ui.CheckBox2, ui.CheckBox1, ui.Editor,  ui.Button7, ui.Button9,  ui.Button3};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // Handlers; the flag rules follow every change of a box, also one made by another rule.
    platform::Connect(ui.Button4, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button4Click);
    platform::Connect(ui.Button5, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button5Click);
    platform::Connect(ui.Button11, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button11Click);
    platform::Connect(ui.CheckBox1, &QCheckBox::toggled, m_form, &Tfrm_RecNotice::CheckBox1Click);
    platform::Connect(ui.CheckBox2, &QCheckBox::toggled, m_form, &Tfrm_RecNotice::CheckBox2Click);
    platform::Connect(ui.CheckBox3, &QCheckBox::toggled, m_form, &Tfrm_RecNotice::CheckBox3Click);
    platform::Connect(ui.Button7, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button7Click);
    platform::Connect(ui.Button9, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button9Click);
    platform::Connect(ui.Button3, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button3Click);
    m_form->PopupMenu1->attach(ui.Editor);
}

void TComposePage::ChooseRecipients(SiteChoice mode)
{
    auto *dialog = new Tfrm_SiteSelect(m_form);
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
    m_ui->Memo2->setPlainText(SelectedSites);
}

void TComposePage::MustReplyChanged()
{
    Ui::ComposePage &ui = *m_ui;
    if (!ui.CheckBox2->isChecked())
        return;
    if (!ui.CheckBox3->isChecked())
        ui.CheckBox3->setChecked(true);
    if (!ui.CheckBox1->isChecked())
        ui.CheckBox1->setChecked(true);
}

void TComposePage::MustSeeChanged()
{
    Ui::ComposePage &ui = *m_ui;
    if (!ui.CheckBox3->isChecked() && ui.CheckBox2->isChecked())
        ui.CheckBox2->setChecked(false);
}

void TComposePage::AllowReplyChanged()
{
    Ui::ComposePage &ui = *m_ui;
    if (!ui.CheckBox1->isChecked() && ui.CheckBox2->isChecked())
        ui.CheckBox2->setChecked(false);
}

void TComposePage::ChooseAttachment()
{
    m_form->Upload()->ChooseAttachment(m_form->AttachmentDialog(), m_ui->Label17, m_form->AttachmentFile);
    // The closed dialog leaves no window active: the form takes the focus back, so that its
    // keys (Alt+3, Alt+6, ...) work at once.
    m_form->window()->activateWindow();
    m_ui->Button7->setFocus(Qt::OtherFocusReason);
}

void TComposePage::ForgetAttachment()
{
    NoticeUpload::ForgetAttachment(m_ui->Label17, m_form->AttachmentFile);
}

void TComposePage::Send()
{
    Ui::ComposePage &ui = *m_ui;
    const QString caption = m_form->windowTitle();
    auto refuse = [this, &caption](QWidget *focus, const QString &text) {
        if (focus)
            focus->setFocus();
        platform::ShowMessage(text, caption, platform::MessageIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                              m_form);
    };
    const QString title = ui.DBEditEh4->text();
    const QString recipients = ui.Memo2->toPlainText();
    const NewNoticeFault fault = CheckNewNotice(title, recipients, ui.Editor->toPlainText());
    switch (fault.field) {
    case NewNoticeFault::None: break;
    case NewNoticeFault::Title: return refuse(ui.DBEditEh4, fault.message);
    case NewNoticeFault::Recipients: return refuse(ui.Memo2, fault.message);
    case NewNoticeFault::Body: return refuse(ui.Editor, fault.message);
    }

    NoticeRecord notice;
    if (!SplitNoticeBody(ui.Editor, notice.content, notice.content1, notice.content2, NoticeLimit::kBodyBytes,
                         NoticeLimit::kBodyPieceBytes)) {
        ui.Editor->setFocus();
        return;
    }

    // Checked before anything is uploaded, so that no file waits on the server in vain.
    platform::ClientDataSet &comm = SharedDataSet(&Tdm_BasicData::comm);

    NoticeUpload &upload = *m_form->Upload();
    upload.UploadStatus = 0;
    upload.UploadError.clear();
    upload.AttachmentStoredName.clear();
    upload.AttachmentDateFolder.clear();
    upload.AttachmentSiteFolder.clear();
    if (!m_form->AttachmentFile.isEmpty()) {
        if (!upload.CheckAttachmentFile(m_form->AttachmentFile))
            return;
        notice.filePath = upload.UploadAttachment(m_form->AttachmentFile);
        if (upload.UploadStatus != 1)
            return refuse(nullptr, QStringLiteral("详细：") + upload.UploadError);
    }

    notice.sendSite = ui.DBEditEh1->text();
    notice.person = ui.DBEditEh3->text();
    notice.title = title;
    notice.allowRestore = ui.CheckBox1->isChecked();
    notice.mustSee = ui.CheckBox3->isChecked();
    notice.mustReply = ui.CheckBox2->isChecked();
    try {
        // Every chunk in one transaction: a refused chunk leaves no row of the send behind.
        StoreNewNotice(comm, notice, recipients);
    } catch (const platform::Exception &error) {
        comm.close();
        // No row refers to the uploaded file: it goes before the user hears of the failure.
        upload.RemoveUploadedAttachment();
        return refuse(nullptr, QStringLiteral("详细：") + error.message() + QStringLiteral("发送失败！"));
    }

    platform::ShowMessage(QStringLiteral("详细：发送成功！"), caption, platform::MessageIcon::Information, QMessageBox::Ok,
                          QMessageBox::NoButton, m_form);
    ui.DBEditEh4->clear();
    ui.Editor->clear();
    m_form->Button9Click();
}
