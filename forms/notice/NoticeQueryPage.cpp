#include "forms/notice/NoticeQueryPage.h"

#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "common/udm_GlobalData.h"
#include "forms/base/frame_DataView.h"
#include "forms/base/frame_Panel.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/ufrm_NoticeSee.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "platform/widgets/LookupComboBox.h"
#include "rules/NoticeColumns.h"
#include "rules/NoticeKinds.h"
#include "rules/NoticeQueries.h"
#include "rules/RecipientChunks.h"

#include "ui_NoticeQueryPage.h"

#include <QHeaderView>
#include <QTableView>

using platform::ClientDataSet;

namespace {

constexpr int kMaxRangeDays = 7;
constexpr int kStatusCursor = 102;

// The object names of the page's controls, received and sent.
struct PageNames
{
    const char *page, *filterPanel, *workPanel, *rangeStart, *rangeEnd, *siteBox, *seenBox, *typeBox, *problemBox,
        *titleBox, *statusButton, *deleteButton, *queryButton, *listSplitter, *listPanel, *list, *bodyPanel,
        *recipientSplitter, *recipientPanel, *recipientMemo, *bodyPane, *body;
    const char *siteLabel;
};

const PageNames kReceivedNames{"TabSheet2", "Panel2", "WorkPanel1", "DBDateTimeEditEh1", "DBDateTimeEditEh2",
                               "DBLookupComboboxEh1", "DBComboBoxEh1", "ComboBox1", "CheckBox4", "DBEditEh2", nullptr,
                               nullptr, "Button1", "Splitter2", "Panel4", "DataView2", nullptr, nullptr, nullptr,
                               nullptr, nullptr, "Editor3", "发布站点"};
const PageNames kSentNames{"TabSheet4", "Panel17", "WorkPanel2", "DBDateTimeEditEh3", "DBDateTimeEditEh4",
                           "DBLookupComboboxEh2", nullptr, "ComboBox2", "CheckBox5", "DBEditEh5", "Button8", "Button10",
                           "Button6", "Splitter6", "Panel16", "DataView3", "Panel9", "Splitter4", "Panel14", "DBMemo5",
                           "Panel10", "Editor4", "接收站点"};

void Name(QObject *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
}

// Closes a dataset when the scope ends, however it ends.
class ClosedAfter
{
public:
    explicit ClosedAfter(ClientDataSet &dataSet) : m_dataSet(dataSet) {}
    ~ClosedAfter() { m_dataSet.close(); }
    ClosedAfter(const ClosedAfter &) = delete;
    ClosedAfter &operator=(const ClosedAfter &) = delete;

private:
    ClientDataSet &m_dataSet;
};

// Control updates of a dataset stopped for a scope; on leaving, the first row becomes current
// and the updates resume.
class FirstRowAfter
{
public:
    explicit FirstRowAfter(ClientDataSet *dataSet) : m_dataSet(dataSet) { m_dataSet->disableControls(); }
    ~FirstRowAfter()
    {
        m_dataSet->first();
        m_dataSet->enableControls();
    }
    FirstRowAfter(const FirstRowAfter &) = delete;
    FirstRowAfter &operator=(const FirstRowAfter &) = delete;

private:
    ClientDataSet *m_dataSet;
};

bool HasRows(const ClientDataSet *dataSet)
{
    return dataSet->isActive() && dataSet->recordCount() > 0 && dataSet->recNo() >= 0;
}

void SetUpSiteBox(platform::LookupComboBox *box)
{
    box->setKeyFieldName(SiteColumn::Name());
    box->setListFieldName(SiteColumn::Name());
    box->setIndexFieldName(SiteColumn::Code());
    box->setDropDownFieldNames({SiteColumn::Code(), SiteColumn::Name(), SiteColumn::Superior()});
    box->setDropDownTitles({QStringLiteral("站点编号"), QStringLiteral("站点名称"), QStringLiteral("所属站点")});
    if (auto *table = qobject_cast<QTableView *>(box->view())) {
        table->horizontalHeader()->setStretchLastSection(false);
        const int widths[] = {80, 120, 120};
        for (int i = 0; i < 3; ++i)
            table->horizontalHeader()->resizeSection(i, widths[i]);
        table->setMinimumWidth(80 + 120 + 120 + 24);
    }
    box->setListSource(dm_GlobalData ? dm_GlobalData->ds_site : nullptr);
}

} // namespace

TNoticeQueryPage::TNoticeQueryPage(Kind kind, Tfrm_RecNotice *form, QWidget *parent)
    : TNoticePage(parent), m_kind(kind), m_form(form), m_ui(std::make_unique<Ui::NoticeQueryPage>())
{
    Name(this, kind == Kind::Received ? kReceivedNames.page : kSentNames.page);
}

TNoticeQueryPage::~TNoticeQueryPage() = default;

ClientDataSet *TNoticeQueryPage::List() const
{
    return m_kind == Kind::Received ? m_form->QueryRec : m_form->QuerySend;
}

TDataView *TNoticeQueryPage::View() const
{
    return IsBuilt() ? m_ui->List : nullptr;
}

QPushButton *TNoticeQueryPage::QueryButton() const
{
    return IsBuilt() ? m_ui->QueryButton : nullptr;
}

QPushButton *TNoticeQueryPage::DeleteButton() const
{
    return IsBuilt() && m_kind == Kind::Sent ? m_ui->DeleteButton : nullptr;
}

void TNoticeQueryPage::SetUpPage()
{
    Ui::NoticeQueryPage &ui = *m_ui;
    const QString pageName = objectName();
    ui.setupUi(this);
    setObjectName(pageName);
    const bool received = m_kind == Kind::Received;
    const PageNames &names = received ? kReceivedNames : kSentNames;

    // What the other page has and this one has not.
    if (received) {
        delete ui.StatusButton;
        delete ui.DeleteButton;
        ui.StatusButton = ui.DeleteButton = nullptr;
        // The body sits in the splitter itself, below the list.
        ui.ListSplitter->replaceWidget(1, ui.Body);
        delete ui.BodyPanel;
        ui.BodyPanel = nullptr;
        ui.RecipientSplitter = nullptr;
        ui.RecipientPanel = nullptr;
        ui.RecipientMemo = nullptr;
        ui.BodyPane = nullptr;
        ui.BodyCaption = nullptr;
        ui.RecipientCaption = nullptr;
        Name(ui.SeenBox, names.seenBox);
    } else {
        delete ui.SeenLabel;
        delete ui.SeenBox;
        ui.SeenLabel = nullptr;
        ui.SeenBox = nullptr;
        Name(ui.StatusButton, names.statusButton);
        Name(ui.DeleteButton, names.deleteButton);
        Name(ui.BodyPanel, names.bodyPanel);
        Name(ui.RecipientSplitter, names.recipientSplitter);
        Name(ui.RecipientPanel, names.recipientPanel);
        Name(ui.RecipientMemo, names.recipientMemo);
        Name(ui.BodyPane, names.bodyPane);
        ui.RecipientCaption->setObjectName(QString());
        ui.BodyCaption->setObjectName(QString());
    }
    Name(ui.FilterPanel, names.filterPanel);
    Name(ui.WorkPanel, names.workPanel);
    Name(ui.RangeStart, names.rangeStart);
    Name(ui.RangeEnd, names.rangeEnd);
    Name(ui.SiteBox, names.siteBox);
    Name(ui.TypeBox, names.typeBox);
    Name(ui.ProblemBox, names.problemBox);
    Name(ui.TitleBox, names.titleBox);
    Name(ui.QueryButton, names.queryButton);
    Name(ui.ListSplitter, names.listSplitter);
    Name(ui.ListPanel, names.listPanel);
    Name(ui.List, names.list);
    Name(ui.Body, names.body);
    ui.SiteLabel->setText(QString::fromUtf8(names.siteLabel));

    // Defaults.
    for (QDateTimeEdit *edit : {ui.RangeStart, ui.RangeEnd})
        edit->setDisplayFormat(QString::fromLatin1(kDateTimeFormat));
    SetTodayRange(ui.RangeStart, ui.RangeEnd);
    if (ui.SeenBox)
        ui.SeenBox->addItems(SeenStateItems());
    ui.TypeBox->addItems(NoticeTypeItems());
    SetUpSiteBox(ui.SiteBox);
    ConfigureNoticeList(ui.List, List());
    ConfigureRichBox(ui.Body);
    ui.ListSplitter->setStretchFactor(0, 1);   // the list grows with the window too
    ui.ListSplitter->setStretchFactor(1, 1);
    ui.ListSplitter->setSizes({200, 250});
    if (ui.RecipientSplitter) {
        ui.RecipientSplitter->setStretchFactor(1, 1);
        ui.RecipientSplitter->setSizes({300, 601});
    }

    // Handlers.
    if (received) {
        platform::Connect(ui.List->DS, &platform::DataSource::dataChange, m_form, &Tfrm_RecNotice::DataView2DSDataChange);
        platform::Connect(ui.List->DataViewGrid, &platform::DataGrid::dblClick, m_form,
                          &Tfrm_RecNotice::DataView2DataViewGridDblClick);
        platform::Connect(ui.QueryButton, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button1Click);
    } else {
        platform::Connect(ui.List->DS, &platform::DataSource::dataChange, m_form, &Tfrm_RecNotice::DataView3DSDataChange);
        platform::Connect(ui.List->DataViewGrid, &platform::DataGrid::dblClick, m_form,
                          &Tfrm_RecNotice::DataView3DataViewGridDblClick);
        platform::Connect(ui.QueryButton, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button6Click);
        platform::Connect(ui.StatusButton, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button8Click);
        platform::Connect(ui.DeleteButton, &QPushButton::clicked, m_form, &Tfrm_RecNotice::Button10Click);
    }
    platform::Connect(ui.SiteBox, &platform::LookupComboBox::exited, m_form,
                      [this] { m_form->DBLookupComboboxEh1Exit(m_ui->SiteBox); });
    m_form->PopupMenu1->attach(ui.Body);
}

void TNoticeQueryPage::Query()
{
    Ui::NoticeQueryPage &ui = *m_ui;
    if (CheckDateRange(ui.RangeStart->text(), ui.RangeEnd->text(), kMaxRangeDays, true))
        return;
    if (m_kind == Kind::Received)
        queryReceived(ui.RangeStart->dateTime(), ui.RangeEnd->dateTime());
    else
        querySent(ui.RangeStart->dateTime(), ui.RangeEnd->dateTime());
}

void TNoticeQueryPage::queryReceived(const QDateTime &start, const QDateTime &end)
{
    Ui::NoticeQueryPage &ui = *m_ui;
    ReceivedFilter filter;
    filter.start = start;
    filter.end = end;
    filter.sendSite = ui.SiteBox->text();
    filter.title = ui.TitleBox->text();
    filter.type = NoticeTypeAt(ui.TypeBox->currentIndex());
    filter.specifyPerson = m_form->SenderName();
    filter.includeProblemParcels = ui.ProblemBox->isChecked();
    filter.seen = SeenStateAt(ui.SeenBox->currentIndex());

    ClientDataSet *list = List();
    OpenReceivedList(*list, HostReader(), filter);
    if (ListingRecordsSeen(filter.seen) && list->recordCount() > 0) {
        FirstRowAfter firstRow(list);
        m_form->MarkListSeen(list);
    }
}

void TNoticeQueryPage::querySent(const QDateTime &start, const QDateTime &end)
{
    Ui::NoticeQueryPage &ui = *m_ui;
    SentFilter filter;
    filter.start = start;
    filter.end = end;
    filter.recSite = ui.SiteBox->text();
    filter.type = NoticeTypeAt(ui.TypeBox->currentIndex());
    filter.title = ui.TitleBox->text();
    filter.includeProblemParcels = ui.ProblemBox->isChecked();
    OpenSentList(*List(), HostReader(), filter);
}

void TNoticeQueryPage::ShowCurrentNotice()
{
    if (m_kind == Kind::Received) {
        if (ShowNoticeOf(List(), m_ui->Body, m_form->LastReceivedGuid))
            m_form->MarkShownNoticeSeen(List(), m_form->LastReceivedGuid);
        return;
    }
    showRecipients();
    ShowNoticeOf(List(), m_ui->Body, m_form->LastSentGuid);
}

void TNoticeQueryPage::showRecipients()
{
    ClientDataSet *list = List();
    QString sites;
    if (list->isActive() && list->recNo() >= 0) {
        if (std::optional<platform::Field> field = list->findField(NoticeColumn::RecSites()))
            sites = ReadableSiteList(field->asString());
    }
    if (m_ui->RecipientMemo->toPlainText() != sites)
        m_ui->RecipientMemo->setPlainText(sites);
}

void TNoticeQueryPage::ShowReadStatus()
{
    ClientDataSet *list = List();
    if (!HasRows(list)) {
        platform::ShowMessage(QStringLiteral("详细：没有任何已发送消息！"), m_form->windowTitle(),
                              platform::MessageIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, m_form);
        return;
    }
    ScreenCursor cursor(kStatusCursor);
    ClientDataSet &comm1 = SharedDataSet(&Tdm_BasicData::comm1);
    ClientDataSet &comm2 = SharedDataSet(&Tdm_BasicData::comm2);
    // The dialog closes both on its way out; a failed look-up leaves neither open.
    ClosedAfter closeSeen(comm1);
    ClosedAfter closeUnseen(comm2);
    OpenReadStatus(comm1, comm2, list->fieldByName(NoticeColumn::Guid()).asString(),
                   list->fieldByName(NoticeColumn::RecSites()).asString());
    auto *dialog = new Tfrm_NoticeSee(m_form, &comm1, &comm2);
    dialog->exec();
}

void TNoticeQueryPage::DeleteCurrent()
{
    ClientDataSet *list = List();
    if (!HasRows(list))
        return;
    const QString caption = m_form->windowTitle();
    const QString title = list->fieldByName(NoticeColumn::Title()).asString();
    if (UndeletableProblemParcel(title)) {
        platform::ShowMessage(QStringLiteral("详细：问题件消息不允许删除！"), caption, platform::MessageIcon::Warning,
                              QMessageBox::Ok, QMessageBox::NoButton, m_form);
        return;
    }
    const QMessageBox::StandardButton answer = platform::ShowMessage(
        QStringLiteral("详细：您确定删除标题为\"%1\"的消息吗？").arg(title), caption, platform::MessageIcon::Question,
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, m_form);
    if (answer != QMessageBox::Ok)
        return;
    const QString guid = list->fieldByName(NoticeColumn::Guid()).asString();
    ClientDataSet &comm2 = SharedDataSet(&Tdm_BasicData::comm2);
    try {
        ClosedAfter closed(comm2);
        DeleteSentNotice(comm2, guid);
    } catch (const NoticeRefused &refused) {
        // The database's own rules (another site's notice, not a centre site): the row stays.
        platform::ShowMessage(refused.message(), caption, platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, m_form);
        return;
    }
    list->deleteRecord();
    list->mergeChangeLog();
    platform::ShowMessage(QStringLiteral("详细：成功删除消息！"), caption, platform::MessageIcon::Information,
                          QMessageBox::Ok, QMessageBox::NoButton, m_form);
}
