#include "forms/notice/UnreadPage.h"

#include "common/udm_BasicData.h"
#include "forms/base/frame_DataView.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/NoticeAttachment.h"
#include "forms/notice/NoticeReply.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "platform/richtext/RichTextToolBar.h"
#include "rules/NoticeColumns.h"
#include "rules/NoticeKinds.h"
#include "rules/ReplyRules.h"
#include "rules/SeenRules.h"

#include "ui_UnreadPage.h"

#include <QTextDocument>

using platform::ClientDataSet;

TUnreadPage::TUnreadPage(Tfrm_RecNotice *form, QWidget *parent)
    : TNoticePage(parent), m_form(form), m_ui(std::make_unique<Ui::UnreadPage>())
{
    setObjectName(QStringLiteral("TabSheet1"));
}

TUnreadPage::~TUnreadPage() = default;

void TUnreadPage::SetUpPage()
{
    Ui::UnreadPage &ui = *m_ui;
    ui.setupUi(this);
    ConfigureNoticeList(ui.DataView1, m_form->RecCds);
    ShowListCounts();
    SetRed(ui.DataView1->Panel1);
    ui.DataView1->Panel1->show();
    ConfigureRichBox(ui.Editor2);
    ConfigureRichBox(ui.Editor1);
    m_toolBar = new platform::RichTextToolBar(ui.Editor1, ReplyToolBarNames(), ui.Panel6);
    ui.replyColumn->insertWidget(1, m_toolBar);
    // A taller window gives the list its share too.
    ui.Splitter1->setStretchFactor(0, 1);
    ui.Splitter1->setStretchFactor(1, 1);
    ui.Splitter1->setSizes({260, 292});
    ui.Splitter3->setStretchFactor(1, 1);
    ui.Splitter3->setSizes({460, 441});

    ui.DataView1->DataViewGrid->setCellParamsHandler([this](platform::GridCellParams &params) {
        m_form->DataView1DataViewGridGetCellParams(params);
    });
    platform::Connect(ui.DataView1->DS, &platform::DataSource::dataChange, m_form, &Tfrm_RecNotice::DataView1DSDataChange);
    platform::Connect(ui.DataView1->DataViewGrid, &platform::DataGrid::dblClick, m_form,
                      &Tfrm_RecNotice::DataView1DataViewGridDblClick);
    platform::Connect(ui.Editor2, &QTextEdit::textChanged, m_form, &Tfrm_RecNotice::Editor2Change);
    platform::Connect(ui.Button2, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button2Click);
    for (platform::RichEdit *box : {ui.Editor1, ui.Editor2})
        m_form->PopupMenu1->attach(box);
}

void TUnreadPage::ShowListCounts()
{
    QString caption = QStringLiteral("以下显示的是您一天以来还未查看的消息！");
    ClientDataSet *list = m_form->RecCds;
    const int listed = list->isActive() ? list->recordCount() : 0;
    if (listed > 0) {
        const int awaiting = AwaitingReader(*list);
        caption += awaiting > 0 ? QStringLiteral("共 %1 条，其中 %2 条还需要您查看或回复（必看未看、必回未回）。").arg(listed).arg(awaiting)
                                : QStringLiteral("共 %1 条，都已不需要您再处理。").arg(listed);
    }
    m_ui->DataView1->Panel1->setText(caption);
}

void TUnreadPage::ShowCurrentNotice()
{
    if (ShowNoticeOf(m_form->RecCds, m_ui->Editor2, m_form->LastUnreadGuid))
        m_form->MarkShownNoticeSeen(m_form->RecCds, m_form->LastUnreadGuid);
}

void TUnreadPage::PaintRow(platform::GridCellParams &params)
{
    m_ui->DataView1->DataViewGridGetCellParams(params);
    ClientDataSet *list = m_form->RecCds;
    if (!list->isActive() || params.row < 0 || params.row >= list->recordCount())
        return;
    const int title = list->fieldIndex(NoticeColumn::Title());
    if (title >= 0 && PaintedAsProblemParcel(list->value(params.row, title).toString())) {
        // Selected, the row stays red but darker with white text, so the selection shows.
        if (params.selected) {
            params.background = QColor(150, 0, 0);
            params.foreground = QColor(255, 255, 255);
        } else {
            params.background = QColor(255, 0, 0);
        }
    }
}

void TUnreadPage::FollowBody()
{
    Ui::UnreadPage &ui = *m_ui;
    if (ui.Editor2->document()->isEmpty()) {
        ui.Panel7->setText(QStringLiteral("回复"));
        ui.Editor1->clear();
        return;
    }
    ClientDataSet *list = m_form->RecCds;
    QString title;
    if (list->isActive() && list->recNo() >= 0)
        title = list->fieldByName(NoticeColumn::Title()).asString();
    ui.Panel7->setText(ReplyCaption(title));
    SetReplyGreeting(ui.Editor1);
}

void TUnreadPage::Reply()
{
    auto refuse = [this](const QString &text) {
        platform::ShowMessage(text, m_form->windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, m_form);
    };
    ClientDataSet *list = m_form->RecCds;
    if (!list->isActive() || list->recordCount() == 0 || list->recNo() < 0) {
        refuse(QStringLiteral("详细：当前没有消息可供回复！"));
        return;
    }
    if (list->fieldByName(NoticeColumn::AllowReply()).asInteger() == 0) {
        if (AnsweredFromProblemParcelMenu(list->fieldByName(NoticeColumn::Title()).asString()))
            refuse(QStringLiteral("详细：问题件消息请到\"收到问题件查询\"菜单下回复！"));
        else
            refuse(QStringLiteral("详细：此消息不允许回复！"));
        return;
    }
    const ReplyRecord reply = ReplyToCurrent(*list, HostReader(), StoredTitle(m_ui->Panel7->text()));
    if (!SendReply(m_ui->Editor1, reply, SharedDataSet(&Tdm_BasicData::comm), m_form))
        return;
    SetReplyGreeting(m_ui->Editor1);
    m_form->MarkRepliedNoticeSeen(list);
    platform::ShowMessage(QStringLiteral("详细：发送成功！"), m_form->windowTitle(), platform::MessageIcon::Information,
                          QMessageBox::Ok, QMessageBox::NoButton, m_form);
}
