#include "forms/notice/ufrm_RecNotice.h"

#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "forms/base/frame_DataView.h"
#include "forms/notice/ComposePage.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/NoticeAttachment.h"
#include "forms/notice/NoticeQueryPage.h"
#include "forms/notice/NoticeUpload.h"
#include "forms/notice/UnreadPage.h"
#include "platform/core/Guard.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/richtext/RichTextToolBar.h"
#include "platform/widgets/LookupComboBox.h"
#include "rules/NoticeColumns.h"
#include "rules/NoticeKinds.h"
#include "rules/SeenRules.h"
#include "rules/UnreadNotices.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

using platform::ClientDataSet;

namespace {

const QString kCaption = QStringLiteral("消息处理");

// Suspends a dataset's control updates for a scope.
class ControlsSuspended
{
public:
    explicit ControlsSuspended(ClientDataSet *dataSet) : m_dataSet(dataSet) { m_dataSet->disableControls(); }
    ~ControlsSuspended() { m_dataSet->enableControls(); }
    ControlsSuspended(const ControlsSuspended &) = delete;
    ControlsSuspended &operator=(const ControlsSuspended &) = delete;

private:
    ClientDataSet *m_dataSet;
};

// A filter of OpenDialog1 for every kind an attachment may be opened as.
QString OpenableKindsFilter()
{
    QStringList patterns;
    for (const QString &kind : OpenableAttachmentKinds())
        patterns << QStringLiteral("*.") + kind;
    return QStringLiteral("可打开的附件 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

Tfrm_RecNotice::Tfrm_RecNotice(QWidget *parent) : Tfrm_BasicBoot(parent)
{
    setObjectName(QStringLiteral("frm_RecNotice"));
    setWindowTitle(kCaption);
    resize(901, 552);

    auto makeDataSet = [this](const char *name) {
        auto *dataSet = new ClientDataSet(this);
        dataSet->setObjectName(QString::fromLatin1(name));
        return dataSet;
    };
    RecCds = makeDataSet("RecCds");
    QueryRec = makeDataSet("QueryRec");
    QuerySend = makeDataSet("QuerySend");
    ExecComm = makeDataSet("ExecComm");

    PageControl1 = new QTabWidget(ClientArea());
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    // The pages fill the maximised window: no frame around them, only the tabs above.
    PageControl1->setDocumentMode(true);
    auto *area = new QVBoxLayout(ClientArea());
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(PageControl1);

    PopupMenu1 = new platform::RichTextPopupMenu(this);
    m_upload = new NoticeUpload(this);

    TabSheet1 = new TUnreadPage(this, PageControl1);
    TabSheet2 = new TNoticeQueryPage(TNoticeQueryPage::Kind::Received, this, PageControl1);
    TabSheet3 = new TComposePage(this, PageControl1);
    TabSheet4 = new TNoticeQueryPage(TNoticeQueryPage::Kind::Sent, this, PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("未查看的消息"));
    PageControl1->addTab(TabSheet2, QStringLiteral("接收消息查询"));
    PageControl1->addTab(TabSheet3, QStringLiteral("发送新消息"));
    PageControl1->addTab(TabSheet4, QStringLiteral("已发送消息查询"));
    for (TNoticePage *page : std::initializer_list<TNoticePage *>{TabSheet2, TabSheet3, TabSheet4}) {
        page->SetBuiltCallback([this, page] {
            // Frames made now belong to the form, as those made with it do.
            AdoptFrames(page);
            applyRights();
        });
    }
    TabSheet1->Build();
    bindEvents();
}

Tfrm_RecNotice::~Tfrm_RecNotice() = default;

void Tfrm_RecNotice::EnsurePage(int index)
{
    if (auto *page = dynamic_cast<TNoticePage *>(PageControl1->widget(index)))
        page->Build();
}

QString Tfrm_RecNotice::SenderName() const
{
    return TabSheet3->SenderName();
}

QFileDialog *Tfrm_RecNotice::AttachmentDialog()
{
    if (!m_openDialog) {
        m_openDialog = NoticeUpload::CreateOpenDialog(this);
        m_openDialog->setNameFilters(m_openDialog->nameFilters() << OpenableKindsFilter());
    }
    return m_openDialog;
}

void Tfrm_RecNotice::bindEvents()
{
    platform::Connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // A hidden window shows no page: its controls are made here then.
        EnsurePage(index);
        pageShown(index);
    });
    // Ctrl+PgDn and Ctrl+PgUp change pages wherever the focus is in the form, also in a grid or
    // an editor that would take the key for itself.
    auto pageKey = [this](QKeyCombination key, int step) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        platform::Connect(shortcut, &QShortcut::activated, this, [this, step] {
            const int count = PageControl1->count();
            PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + count) % count);
        });
    };
    pageKey(Qt::ControlModifier | Qt::Key_PageDown, 1);
    pageKey(Qt::ControlModifier | Qt::Key_PageUp, -1);
}

void Tfrm_RecNotice::FormCreate()
{
    if (formCreated())
        return;
    Tfrm_BasicBoot::FormCreate();

    // The remaining steps run also when the load fails, so that the rights always apply;
    // the load's error is reported after them.
    std::exception_ptr loadError;
    try {
        LoadUnreadNotices();
    } catch (...) {
        loadError = std::current_exception();
    }

    // The other pages set their defaults when they get their controls.
    platform::RichTextToolBar *replyBar = TabSheet1->ReplyToolBar();
    replyBar->setFontNames(platform::RichTextToolBar::FillFontNames());
    replyBar->SelectionChange();
    LastUnreadGuid.clear();
    LastReceivedGuid.clear();
    LastSentGuid.clear();
    // Only central sites may demand replies and delete sent notices; the controls stay
    // disabled when the login site's type cannot be read.
    m_central = false;
    applyRights();
    ClientDataSet *loginSite = GetGlobalCds(QStringLiteral("loginSite"));
    m_central = IsCentralSiteType(loginSite->fieldByName(SiteColumn::Type()).asString());
    applyRights();

    if (loadError)
        std::rethrow_exception(loadError);
}

void Tfrm_RecNotice::applyRights()
{
    if (QCheckBox *mustReply = TabSheet3->MustReplyBox())
        mustReply->setEnabled(m_central);
    if (QPushButton *deleteButton = TabSheet4->DeleteButton())
        deleteButton->setEnabled(m_central);
}

void Tfrm_RecNotice::showEvent(QShowEvent *event)
{
    Tfrm_BasicBoot::showEvent(event);
    platform::RunGuarded([this] { FormShow(); });
}

void Tfrm_RecNotice::FormShow()
{
    pageShown(PageControl1->currentIndex());
}

void Tfrm_RecNotice::pageShown(int index)
{
    if (index == 0 && m_arrivedUnseen > 0) {
        m_arrivedUnseen = 0;
        showArrivedCount();
    }
    switch (index) {
    case 0: TabSheet1Show(); break;
    case 1: TabSheet2Show(); break;
    case 2: TabSheet3Show(); break;
    case 3: TabSheet4Show(); break;
    default: break;
    }
}

void Tfrm_RecNotice::TabSheet1Show()
{
    SetWorkContext(findChild<TDataView *>(QStringLiteral("DataView1")), RecCds, nullptr, 0);
}

void Tfrm_RecNotice::TabSheet2Show()
{
    SetWorkContext(TabSheet2->View(), QueryRec, TabSheet2->QueryButton(), 0);
}

void Tfrm_RecNotice::TabSheet3Show()
{
    AttachmentDialog();
    SetWorkContext(nullptr, nullptr, nullptr, 0);
}

void Tfrm_RecNotice::TabSheet4Show()
{
    SetWorkContext(TabSheet4->View(), QuerySend, TabSheet4->QueryButton(), 0);
}

void Tfrm_RecNotice::LoadUnreadNotices()
{
    PageControl1->setCurrentWidget(TabSheet1);
    loadUnread(false);
}

void Tfrm_RecNotice::NoticesArrived()
{
    platform::RunGuarded([this] {
        const int before = RecCds->isActive() ? RecCds->recordCount() : 0;
        loadUnread(true);
        const int added = (RecCds->isActive() ? RecCds->recordCount() : 0) - before;
        if (added > 0 && PageControl1->currentIndex() != 0) {
            m_arrivedUnseen += added;
            showArrivedCount();
        }
    });
}

void Tfrm_RecNotice::showArrivedCount()
{
    const QString title = QStringLiteral("未查看的消息");
    PageControl1->setTabText(0, m_arrivedUnseen > 0 ? QStringLiteral("%1 (%2)").arg(title).arg(m_arrivedUnseen) : title);
}

void Tfrm_RecNotice::loadUnread(bool keepPlace)
{
    ClientDataSet &comm1 = SharedDataSet(&Tdm_BasicData::comm1);
    ControlsSuspended suspended(RecCds);
    // The rows whose ordinary notices are recorded seen: the new ones of a reload, else the list.
    ClientDataSet *fetched = &comm1;
    const bool extending = RecCds->isActive() && RecCds->recordCount() > 0;
    const int place = extending ? RecCds->recNo() : -1;
    try {
        if (extending) {
            OpenUnreadList(comm1, HostReader(), SenderName());
            // A notice that is still unseen comes back from the query; it is listed once.
            AppendUnlistedNotices(*RecCds, comm1);
        } else {
            RecCds->close();
            OpenUnreadList(*RecCds, HostReader());
            comm1.close();
            fetched = RecCds;
        }
        if (fetched->isActive() && fetched->recordCount() > 0)
            MarkListSeen(fetched);
    } catch (...) {
        comm1.close();
        if (RecCds->isActive())
            keepPlace && place >= 0 ? RecCds->setRecNo(place) : RecCds->first();
        throw;
    }
    comm1.close();
    if (keepPlace && place >= 0)
        RecCds->setRecNo(place);
    else
        RecCds->first();
    TabSheet1->ShowListCounts();
}

void Tfrm_RecNotice::MarkShownNoticeSeen(ClientDataSet *list, const QString &guid)
{
    if (SeenWhenShown(CurrentSeenState(*list))) {
        RecordCurrentNoticeSeen(*list, *ExecComm, HostReader(), guid);
        if (list == RecCds)
            TabSheet1->ShowListCounts();
    }
}

void Tfrm_RecNotice::MarkRepliedNoticeSeen(ClientDataSet *list)
{
    if (SeenWhenReplied(CurrentSeenState(*list))) {
        RecordCurrentNoticeSeen(*list, *ExecComm, HostReader(), list->fieldByName(NoticeColumn::Guid()).asString());
        if (list == RecCds)
            TabSheet1->ShowListCounts();
    }
}

void Tfrm_RecNotice::MarkListSeen(ClientDataSet *list)
{
    RecordListedNoticesSeen(*list, SharedDataSet(&Tdm_BasicData::comm2), HostReader());
}

void Tfrm_RecNotice::DBLookupComboboxEh1Exit(platform::LookupComboBox *box)
{
    MatchLookupText(box);
}

void Tfrm_RecNotice::DataView1DataViewGridDblClick()
{
    OpenAttachment(RecCds, this);
}

void Tfrm_RecNotice::DataView2DataViewGridDblClick()
{
    OpenAttachment(QueryRec, this);
}

void Tfrm_RecNotice::DataView3DataViewGridDblClick()
{
    OpenAttachment(QuerySend, this);
}

// The handlers of the pages' controls.

void Tfrm_RecNotice::DataView1DataViewGridGetCellParams(platform::GridCellParams &params) { TabSheet1->PaintRow(params); }
void Tfrm_RecNotice::DataView1DSDataChange() { TabSheet1->ShowCurrentNotice(); }
void Tfrm_RecNotice::Editor2Change() { TabSheet1->FollowBody(); }
void Tfrm_RecNotice::Button2Click() { TabSheet1->Reply(); }

void Tfrm_RecNotice::DataView2DSDataChange() { TabSheet2->ShowCurrentNotice(); }
void Tfrm_RecNotice::Button1Click() { TabSheet2->Query(); }

void Tfrm_RecNotice::DataView3DSDataChange() { TabSheet4->ShowCurrentNotice(); }
void Tfrm_RecNotice::Button6Click() { TabSheet4->Query(); }
void Tfrm_RecNotice::Button8Click() { TabSheet4->ShowReadStatus(); }
void Tfrm_RecNotice::Button10Click() { TabSheet4->DeleteCurrent(); }

void Tfrm_RecNotice::Button4Click() { TabSheet3->ChooseRecipients(TComposePage::SiteChoice::Own); }
void Tfrm_RecNotice::Button5Click() { TabSheet3->ChooseRecipients(TComposePage::SiteChoice::Other); }
void Tfrm_RecNotice::Button11Click() { TabSheet3->ChooseRecipients(TComposePage::SiteChoice::All); }
void Tfrm_RecNotice::CheckBox1Click() { TabSheet3->AllowReplyChanged(); }
void Tfrm_RecNotice::CheckBox2Click() { TabSheet3->MustReplyChanged(); }
void Tfrm_RecNotice::CheckBox3Click() { TabSheet3->MustSeeChanged(); }
void Tfrm_RecNotice::Button7Click() { TabSheet3->ChooseAttachment(); }
void Tfrm_RecNotice::Button9Click() { TabSheet3->ForgetAttachment(); }
void Tfrm_RecNotice::Button3Click() { TabSheet3->Send(); }
