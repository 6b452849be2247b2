#include "forms/notice/ufrm_RecNotice.h"

#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "common/udm_GlobalData.h"
#include "content/ContentCodec.h"
#include "forms/base/frame_DataView.h"
#include "forms/base/frame_Panel.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/NoticeAttachment.h"
#include "forms/notice/NoticeReply.h"
#include "forms/notice/NoticeUpload.h"
#include "platform/richtext/RichTextToolBar.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "platform/widgets/LookupComboBox.h"
#include "rules/NoticeColumns.h"
#include "rules/NoticeKinds.h"
#include "rules/ReplyRules.h"
#include "rules/SeenRules.h"
#include "rules/UnreadNotices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <utility>

using platform::ClientDataSet;

namespace {

const QString kCaption = QStringLiteral("消息处理");

QLabel *CaptionLine(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedHeight(18);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setAutoFillBackground(true);   // opaque: a new caption repaints the line, not the panes under it
    return label;
}

// Holds a caption line without a layout of its own: a new caption then repaints the line only,
// where a label in the pane's layout would lay out the whole form again for every notice. The
// pane is laid out again only when a caption needs more room than the line has, or needed it.
class CaptionHolder : public QWidget
{
public:
    CaptionHolder(QLabel *caption, QWidget *parent) : QWidget(parent), m_caption(caption)
    {
        caption->setParent(this);
        setFixedHeight(caption->maximumHeight());
        m_width = caption->minimumSizeHint().width();
    }

    QSize sizeHint() const override { return QSize(m_caption->minimumSizeHint().width(), height()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override
    {
        // A changed caption asks its parent for a new layout.
        if (event->type() == QEvent::LayoutRequest) {
            const int needed = m_caption->minimumSizeHint().width();
            if (qMax(needed, m_width) > width())
                updateGeometry();
            m_width = needed;
            return true;
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_caption->setGeometry(rect());
    }

private:
    QLabel *m_caption;
    int m_width;   // the caption's width at the last layout request
};

QPushButton *Button(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QCheckBox *CheckBox(const QString &name, const QString &text, bool checked, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QLineEdit *TextBox(const QString &name, bool readOnly, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

QDateTimeEdit *DateTimeBox(const QString &name, QWidget *parent)
{
    auto *edit = new QDateTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(QString::fromLatin1(kDateTimeFormat));
    edit->setCalendarPopup(true);
    return edit;
}

QComboBox *ChoiceBox(const QString &name, const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

void SetRed(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    widget->setPalette(palette);
}

// The columns of the three notice grids.
QList<platform::GridColumn> NoticeColumns()
{
    platform::GridColumn guid = TextColumn(NoticeColumn::Guid(), 64, Qt::AlignLeft | Qt::AlignVCenter);
    guid.visible = false;
    return {
        CheckColumn(NoticeColumn::HasFile(), QStringLiteral("附件"), 28),
        CheckColumn(NoticeColumn::MustSee(), NoticeColumn::MustSee(), 28),
        CheckColumn(NoticeColumn::MustReply(), NoticeColumn::MustReply(), 28),
        CheckColumn(NoticeColumn::AllowReply(), NoticeColumn::AllowReply(), 52),
        TextColumn(NoticeColumn::Person(), 160, Qt::AlignCenter),
        TextColumn(NoticeColumn::SendSite(), 120, Qt::AlignCenter),
        TextColumn(NoticeColumn::Published(), 120, Qt::AlignCenter),
        TextColumn(NoticeColumn::Title(), 300, Qt::AlignLeft | Qt::AlignVCenter),
        guid,
    };
}

TDataView *NoticeView(const QString &name, ClientDataSet *dataSet, QWidget *parent)
{
    TDataView *view = NoticeListView(name, dataSet, parent);
    platform::DataGrid *grid = view->DataViewGrid;
    // The widths are those of the design; a column is widened where the font in use needs more
    // room for its title or for a publication time.
    QList<platform::GridColumn> columns = NoticeColumns();
    const QFontMetrics metrics(grid->font());
    for (platform::GridColumn &column : columns) {
        int needed = metrics.horizontalAdvance(column.title) + 10;
        if (column.fieldName == NoticeColumn::Published())
            needed = qMax(needed, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 10);
        column.width = qMax(column.width, needed);
    }
    grid->setColumns(columns);
    return view;
}

// The box and label pair of a filter row.
void AddLabelled(QGridLayout *grid, int row, int column, const QString &caption, QWidget *box)
{
    auto *label = new QLabel(caption, box->parentWidget());
    label->setBuddy(box);
    grid->addWidget(label, row, column, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(box, row, column + 1);
}

QGroupBox *DateRangeGroup(QDateTimeEdit *start, QDateTimeEdit *end, QWidget *parent)
{
    auto *group = new QGroupBox(QStringLiteral("发布日期范围(7天以内)"), parent);
    auto *layout = new QGridLayout(group);
    layout->setContentsMargins(6, 2, 6, 4);
    start->setParent(group);
    end->setParent(group);
    AddLabelled(layout, 0, 0, QStringLiteral("开始"), start);
    AddLabelled(layout, 1, 0, QStringLiteral("结束"), end);
    return group;
}

// The range of one day: its start at 00:00:00, its end at 23:59:59.
void SetTodayRange(QDateTimeEdit *start, QDateTimeEdit *end)
{
    const QDate today = QDate::currentDate();
    start->setDateTime(QDateTime(today, QTime(0, 0, 0)));
    end->setDateTime(QDateTime(today, QTime(23, 59, 59)));
}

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

ClientDataSet &Shared(ClientDataSet *dataSet)
{
    if (!dataSet)
        throw platform::Exception(QStringLiteral("详细：消息模块没有启动，请重新打开消息处理！"));
    return *dataSet;
}

// A filter of OpenDialog1 for every kind an attachment may be opened as.
QString OpenableKindsFilter()
{
    QStringList patterns;
    for (const QString &kind : OpenableAttachmentKinds())
        patterns << QStringLiteral("*.") + kind;
    return QStringLiteral("可打开的附件 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// A page whose controls are made when it is first shown: opening the window then costs only
// what the first page needs.
class DeferredPage : public QWidget
{
public:
    explicit DeferredPage(QWidget *parent) : QWidget(parent) {}
    void setBuild(std::function<void()> build) { m_build = std::move(build); }

    void build()
    {
        if (!m_build)
            return;
        const std::function<void()> build = std::exchange(m_build, nullptr);
        build();
        if (!isVisible())
            return;
        // Controls made under a page already on screen are shown and placed before it paints.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() && !(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                child->show();
        }
        if (layout())
            layout()->activate();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        platform::RunGuarded([this] { build(); });
        QWidget::showEvent(event);
    }

private:
    std::function<void()> m_build;
};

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
    PageControl1->setFocusPolicy(Qt::NoFocus);
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    // The pages fill the maximised window: no frame around them, only the tabs above.
    PageControl1->setDocumentMode(true);
    auto *area = new QVBoxLayout(ClientArea());
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(PageControl1);

    buildPage1();
    TabSheet2 = addDeferredPage("TabSheet2", QStringLiteral("接收消息查询"), &Tfrm_RecNotice::buildPage2);
    TabSheet3 = addDeferredPage("TabSheet3", QStringLiteral("发送新消息"), &Tfrm_RecNotice::buildPage3);
    TabSheet4 = addDeferredPage("TabSheet4", QStringLiteral("已发送消息查询"), &Tfrm_RecNotice::buildPage4);
    PopupMenu1 = new platform::RichTextPopupMenu(this);
    for (platform::RichEdit *box : {Editor1, Editor2})
        PopupMenu1->attach(box);
    m_upload = new NoticeUpload(this);
    bindEvents();
}

Tfrm_RecNotice::~Tfrm_RecNotice() = default;

void Tfrm_RecNotice::buildPage1()
{
    TabSheet1 = Panel(QStringLiteral("TabSheet1"), PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("未查看的消息"));
    auto *page = TightColumn(TabSheet1);

    Splitter1 = Splitter(QStringLiteral("Splitter1"), Qt::Vertical, TabSheet1);
    page->addWidget(Splitter1);

    Panel1 = Panel(QStringLiteral("Panel1"), Splitter1);
    Panel1->setMinimumHeight(60);
    DataView1 = NoticeView(QStringLiteral("DataView1"), RecCds, Panel1);
    DataView1->Panel1->setText(QStringLiteral("以下显示的是您一天以来还未查看的消息！"));
    SetRed(DataView1->Panel1);
    DataView1->Panel1->show();
    TightColumn(Panel1)->addWidget(DataView1);

    Splitter3 = Splitter(QStringLiteral("Splitter3"), Qt::Horizontal, Splitter1);

    Panel3 = Panel(QStringLiteral("Panel3"), Splitter3);
    Panel3->setMinimumWidth(60);
    auto *body = TightColumn(Panel3);
    Panel5 = CaptionLine(QStringLiteral("Panel5"), QStringLiteral("内容"), Panel3);
    Editor2 = RichBox(QStringLiteral("Editor2"), true, Panel3);
    body->addWidget(Panel5);
    body->addWidget(Editor2, 1);

    Panel6 = Panel(QStringLiteral("Panel6"), Splitter3);
    auto *reply = TightColumn(Panel6);
    Panel7 = CaptionLine(QStringLiteral("Panel7"), QStringLiteral("回复"), Panel6);
    Editor1 = RichBox(QStringLiteral("Editor1"), false, Panel6);
    ReplyToolBar = new platform::RichTextToolBar(Editor1, ReplyToolBarNames(), Panel6);
    Button2 = Button(QStringLiteral("Button2"), QStringLiteral("回复(&1)"), Panel6);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    reply->addWidget(new CaptionHolder(Panel7, Panel6));
    reply->addWidget(ReplyToolBar);
    reply->addWidget(Editor1, 1);
    reply->addLayout(buttons);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Splitter3);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({260, 292});
    Splitter3->addWidget(Panel3);
    Splitter3->addWidget(Panel6);
    Splitter3->setStretchFactor(1, 1);
    Splitter3->setSizes({460, 441});
}

namespace {

// A query page's top panel: the work panel, then the date range beside the filters.
void LayOutQueryPanel(QWidget *panel, QWidget *workPanel, QGroupBox *range, QGridLayout *filters)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 4);
    row->addWidget(range);
    row->addSpacing(8);
    row->addLayout(filters, 1);
    auto *column = TightColumn(panel);
    column->addWidget(workPanel, 0, Qt::AlignLeft);
    column->addLayout(row, 1);
}

} // namespace

void Tfrm_RecNotice::EnsurePage(int index)
{
    if (auto *page = dynamic_cast<DeferredPage *>(PageControl1->widget(index)))
        page->build();
}

QString Tfrm_RecNotice::SenderName() const
{
    return DBEditEh3 ? DBEditEh3->text() : HostEmployee();
}

QWidget *Tfrm_RecNotice::addDeferredPage(const char *name, const QString &caption, void (Tfrm_RecNotice::*build)())
{
    auto *page = new DeferredPage(PageControl1);
    page->setObjectName(QString::fromLatin1(name));
    page->setBuild([this, page, build] {
        (this->*build)();
        // Frames made now belong to the form, as those made with it do.
        AdoptFrames(page);
        applyRights();
    });
    PageControl1->addTab(page, caption);
    return page;
}

void Tfrm_RecNotice::buildPage2()
{
    auto *page = TightColumn(TabSheet2);

    Panel2 = Panel(QStringLiteral("Panel2"), TabSheet2);
    Panel2->setFixedHeight(102);
    WorkPanel1 = new TWorkPanel(Panel2);
    WorkPanel1->setObjectName(QStringLiteral("WorkPanel1"));
    DBDateTimeEditEh1 = DateTimeBox(QStringLiteral("DBDateTimeEditEh1"), Panel2);
    DBDateTimeEditEh2 = DateTimeBox(QStringLiteral("DBDateTimeEditEh2"), Panel2);
    QGroupBox *range = DateRangeGroup(DBDateTimeEditEh1, DBDateTimeEditEh2, Panel2);
    DBLookupComboboxEh1 = new platform::LookupComboBox(Panel2);
    DBLookupComboboxEh1->setObjectName(QStringLiteral("DBLookupComboboxEh1"));
    DBComboBoxEh1 = ChoiceBox(QStringLiteral("DBComboBoxEh1"), SeenStateItems(), Panel2);
    ComboBox1 = ChoiceBox(QStringLiteral("ComboBox1"), NoticeTypeItems(), Panel2);
    CheckBox4 = CheckBox(QStringLiteral("CheckBox4"), QStringLiteral("包括问题件"), true, Panel2);
    DBEditEh2 = TextBox(QStringLiteral("DBEditEh2"), false, Panel2);
    Button1 = Button(QStringLiteral("Button1"), QStringLiteral("查 询"), Panel2);
    Button1->hide();

    auto *filters = new QGridLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    AddLabelled(filters, 0, 0, QStringLiteral("发布站点"), DBLookupComboboxEh1);
    AddLabelled(filters, 0, 2, QStringLiteral("是否查看"), DBComboBoxEh1);
    AddLabelled(filters, 0, 4, QStringLiteral("消息类型"), ComboBox1);
    AddLabelled(filters, 1, 0, QStringLiteral("标题"), DBEditEh2);
    filters->addWidget(CheckBox4, 1, 3);
    filters->addWidget(Button1, 1, 5);
    filters->setColumnStretch(6, 1);
    LayOutQueryPanel(Panel2, WorkPanel1, range, filters);
    page->addWidget(Panel2);

    Splitter2 = Splitter(QStringLiteral("Splitter2"), Qt::Vertical, TabSheet2);
    Panel4 = Panel(QStringLiteral("Panel4"), Splitter2);
    Panel4->setMinimumHeight(60);
    DataView2 = NoticeView(QStringLiteral("DataView2"), QueryRec, Panel4);
    TightColumn(Panel4)->addWidget(DataView2);
    Editor3 = RichBox(QStringLiteral("Editor3"), true, Splitter2);
    Splitter2->addWidget(Panel4);
    Splitter2->addWidget(Editor3);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({200, 250});
    page->addWidget(Splitter2, 1);

    // Defaults and handlers.
    SetTodayRange(DBDateTimeEditEh1, DBDateTimeEditEh2);
    setUpSiteBox(DBLookupComboboxEh1);
    platform::Connect(DataView2->DS, &platform::DataSource::dataChange, this, &Tfrm_RecNotice::DataView2DSDataChange);
    platform::Connect(DataView2->DataViewGrid, &platform::DataGrid::dblClick, this,
                      &Tfrm_RecNotice::DataView2DataViewGridDblClick);
    platform::Connect(Button1, &QPushButton::clicked, this, &Tfrm_RecNotice::Button1Click);
    platform::Connect(DBLookupComboboxEh1, &platform::LookupComboBox::exited, this,
                      [this] { DBLookupComboboxEh1Exit(DBLookupComboboxEh1); });
    PopupMenu1->attach(Editor3);
}

void Tfrm_RecNotice::buildPage3()
{
    Panel8 = Panel(QStringLiteral("Panel8"), TabSheet3);
    TightColumn(TabSheet3)->addWidget(Panel8);

    DBEditEh1 = TextBox(QStringLiteral("DBEditEh1"), true, Panel8);
    DBEditEh3 = TextBox(QStringLiteral("DBEditEh3"), true, Panel8);
    DBEditEh4 = TextBox(QStringLiteral("DBEditEh4"), false, Panel8);
    DBEditEh4->setFixedWidth(700);
    Memo2 = new QPlainTextEdit(Panel8);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setFixedSize(700, 80);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Button4 = Button(QStringLiteral("Button4"), QStringLiteral("下属站点(&1)"), Panel8);
    Button5 = Button(QStringLiteral("Button5"), QStringLiteral("其它站点(&2)"), Panel8);
    Button11 = Button(QStringLiteral("Button11"), QStringLiteral("全国站点"), Panel8);
    Button11->hide();
    Button3 = Button(QStringLiteral("Button3"), QStringLiteral("发 送(&3)"), Panel8);
    Button7 = Button(QStringLiteral("Button7"), QStringLiteral("添加附件(&7)"), Panel8);
    Button9 = Button(QStringLiteral("Button9"), QStringLiteral("移除附件(&8)"), Panel8);
    CheckBox3 = CheckBox(QStringLiteral("CheckBox3"), QStringLiteral("必须查看(&4)"), false, Panel8);
    CheckBox2 = CheckBox(QStringLiteral("CheckBox2"), QStringLiteral("必须回复(&5)"), false, Panel8);
    CheckBox1 = CheckBox(QStringLiteral("CheckBox1"), QStringLiteral("允许回复(&6)"), true, Panel8);
    Label17 = new QLabel(QStringLiteral("附件："), Panel8);
    Label17->setObjectName(QStringLiteral("Label17"));
    SetRed(Label17);
    Label16 = new QLabel(QStringLiteral("您可以在“WORD”中编辑消息内容再复制到下面的输入框内"), Panel8);
    Label16->setObjectName(QStringLiteral("Label16"));
    SetRed(Label16);
    Panel18 = Panel(QStringLiteral("Panel18"), Panel8);
    Panel18->setMinimumSize(700, 200);
    Editor = RichBox(QStringLiteral("Editor"), false, Panel18);
    ComposeToolBar = new platform::RichTextToolBar(Editor, ComposeToolBarNames(), Panel18);
    auto *compose = TightColumn(Panel18);
    compose->addWidget(ComposeToolBar);
    compose->addWidget(Editor, 1);

    auto *form = new QGridLayout(Panel8);
    form->setContentsMargins(12, 10, 12, 10);
    form->setHorizontalSpacing(8);
    AddLabelled(form, 0, 0, QStringLiteral("发送站点"), DBEditEh1);
    AddLabelled(form, 0, 2, QStringLiteral("发送人"), DBEditEh3);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(DBEditEh4);
    titleRow->addStretch(1);
    form->addWidget(new QLabel(QStringLiteral("标题"), Panel8), 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addLayout(titleRow, 1, 1, 1, 4);
    form->addWidget(new QLabel(QStringLiteral("接收站点"), Panel8), 2, 0, Qt::AlignRight | Qt::AlignTop);
    auto *recipients = new QHBoxLayout;
    recipients->addWidget(Memo2);
    auto *siteButtons = new QVBoxLayout;
    siteButtons->addWidget(Button4);
    siteButtons->addWidget(Button5);
    siteButtons->addWidget(Button11);
    siteButtons->addStretch(1);
    recipients->addLayout(siteButtons);
    recipients->addStretch(1);
    form->addLayout(recipients, 2, 1, 1, 4);
    auto *options = new QHBoxLayout;
    options->addWidget(CheckBox3);
    options->addWidget(CheckBox2);
    options->addWidget(CheckBox1);
    options->addSpacing(16);
    options->addWidget(Button7);
    options->addWidget(Button9);
    options->addWidget(Button3);
    options->addStretch(1);
    form->addLayout(options, 3, 1, 1, 4);
    form->addWidget(Label17, 4, 1, 1, 4);
    form->addWidget(Label16, 5, 1, 1, 4);
    form->addWidget(new QLabel(QStringLiteral("消息内容"), Panel8), 6, 0, Qt::AlignRight | Qt::AlignTop);
    form->addWidget(Panel18, 6, 1, 1, 4);
    form->setColumnStretch(4, 1);
    form->setRowStretch(6, 1);

    // Defaults and handlers.
    DBEditEh1->setText(HostSite());
    DBEditEh3->setText(HostEmployee());
    // One font dialog for both toolbars.
    ComposeToolBar->shareFontDialogOf(ReplyToolBar);
    ComposeToolBar->setFontNames(platform::RichTextToolBar::FillFontNames());
    ComposeToolBar->SelectionChange();
    Button11->setVisible(MaySendNationwide(HostSite()));
    // The flag rules follow every change of a box, also one made by another rule.
    platform::Connect(Button4, &QPushButton::clicked, this, &Tfrm_RecNotice::Button4Click);
    platform::Connect(Button5, &QPushButton::clicked, this, &Tfrm_RecNotice::Button5Click);
    platform::Connect(Button11, &QPushButton::clicked, this, &Tfrm_RecNotice::Button11Click);
    platform::Connect(CheckBox1, &QCheckBox::toggled, this, &Tfrm_RecNotice::CheckBox1Click);
    platform::Connect(CheckBox2, &QCheckBox::toggled, this, &Tfrm_RecNotice::CheckBox2Click);
    platform::Connect(CheckBox3, &QCheckBox::toggled, this, &Tfrm_RecNotice::CheckBox3Click);
    platform::Connect(Button7, &QPushButton::clicked, this, &Tfrm_RecNotice::Button7Click);
    platform::Connect(Button9, &QPushButton::clicked, this, &Tfrm_RecNotice::Button9Click);
    platform::Connect(Button3, &QPushButton::clicked, this, &Tfrm_RecNotice::Button3Click);
    PopupMenu1->attach(Editor);
}

void Tfrm_RecNotice::buildPage4()
{
    auto *page = TightColumn(TabSheet4);

    Panel17 = Panel(QStringLiteral("Panel17"), TabSheet4);
    Panel17->setFixedHeight(102);
    WorkPanel2 = new TWorkPanel(Panel17);
    WorkPanel2->setObjectName(QStringLiteral("WorkPanel2"));
    DBDateTimeEditEh3 = DateTimeBox(QStringLiteral("DBDateTimeEditEh3"), Panel17);
    DBDateTimeEditEh4 = DateTimeBox(QStringLiteral("DBDateTimeEditEh4"), Panel17);
    QGroupBox *range = DateRangeGroup(DBDateTimeEditEh3, DBDateTimeEditEh4, Panel17);
    DBLookupComboboxEh2 = new platform::LookupComboBox(Panel17);
    DBLookupComboboxEh2->setObjectName(QStringLiteral("DBLookupComboboxEh2"));
    ComboBox2 = ChoiceBox(QStringLiteral("ComboBox2"), NoticeTypeItems(), Panel17);
    CheckBox5 = CheckBox(QStringLiteral("CheckBox5"), QStringLiteral("包括问题件"), true, Panel17);
    DBEditEh5 = TextBox(QStringLiteral("DBEditEh5"), false, Panel17);
    Button8 = Button(QStringLiteral("Button8"), QStringLiteral("查看情况"), Panel17);
    Button10 = Button(QStringLiteral("Button10"), QStringLiteral("删除"), Panel17);
    Button10->setToolTip(QStringLiteral("删除已发送的消息"));
    Button6 = Button(QStringLiteral("Button6"), QStringLiteral("查 询"), Panel17);
    Button6->hide();

    auto *filters = new QGridLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    AddLabelled(filters, 0, 0, QStringLiteral("接收站点"), DBLookupComboboxEh2);
    AddLabelled(filters, 0, 2, QStringLiteral("消息类型"), ComboBox2);
    filters->addWidget(CheckBox5, 0, 5);
    AddLabelled(filters, 1, 0, QStringLiteral("标题"), DBEditEh5);
    auto *commands = new QHBoxLayout;
    commands->addWidget(Button8);
    commands->addWidget(Button10);
    commands->addWidget(Button6);
    filters->addLayout(commands, 1, 3, 1, 3, Qt::AlignLeft);
    filters->setColumnStretch(6, 1);
    LayOutQueryPanel(Panel17, WorkPanel2, range, filters);
    page->addWidget(Panel17);

    Splitter6 = Splitter(QStringLiteral("Splitter6"), Qt::Vertical, TabSheet4);
    Panel16 = Panel(QStringLiteral("Panel16"), Splitter6);
    Panel16->setMinimumHeight(60);
    DataView3 = NoticeView(QStringLiteral("DataView3"), QuerySend, Panel16);
    TightColumn(Panel16)->addWidget(DataView3);

    Panel9 = Panel(QStringLiteral("Panel9"), Splitter6);
    Splitter4 = Splitter(QStringLiteral("Splitter4"), Qt::Horizontal, Panel9);
    TightColumn(Panel9)->addWidget(Splitter4);
    Panel14 = Panel(QStringLiteral("Panel14"), Splitter4);
    Panel14->setMinimumWidth(30);
    DBMemo5 = new QPlainTextEdit(Panel14);
    DBMemo5->setObjectName(QStringLiteral("DBMemo5"));
    DBMemo5->setReadOnly(true);
    DBMemo5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *sites = TightColumn(Panel14);
    sites->addWidget(CaptionLine(QString(), QStringLiteral("接收站点"), Panel14));
    sites->addWidget(DBMemo5, 1);
    Panel10 = Panel(QStringLiteral("Panel10"), Splitter4);
    Editor4 = RichBox(QStringLiteral("Editor4"), true, Panel10);
    auto *body = TightColumn(Panel10);
    body->addWidget(CaptionLine(QString(), QStringLiteral("内容"), Panel10));
    body->addWidget(Editor4, 1);
    Splitter4->addWidget(Panel14);
    Splitter4->addWidget(Panel10);
    Splitter4->setStretchFactor(1, 1);
    Splitter4->setSizes({300, 601});

    Splitter6->addWidget(Panel16);
    Splitter6->addWidget(Panel9);
    Splitter6->setStretchFactor(1, 1);
    Splitter6->setSizes({200, 250});
    page->addWidget(Splitter6, 1);

    // Defaults and handlers.
    SetTodayRange(DBDateTimeEditEh3, DBDateTimeEditEh4);
    setUpSiteBox(DBLookupComboboxEh2);
    platform::Connect(DataView3->DS, &platform::DataSource::dataChange, this, &Tfrm_RecNotice::DataView3DSDataChange);
    platform::Connect(DataView3->DataViewGrid, &platform::DataGrid::dblClick, this,
                      &Tfrm_RecNotice::DataView3DataViewGridDblClick);
    platform::Connect(Button6, &QPushButton::clicked, this, &Tfrm_RecNotice::Button6Click);
    platform::Connect(Button8, &QPushButton::clicked, this, &Tfrm_RecNotice::Button8Click);
    platform::Connect(Button10, &QPushButton::clicked, this, &Tfrm_RecNotice::Button10Click);
    platform::Connect(DBLookupComboboxEh2, &platform::LookupComboBox::exited, this,
                      [this] { DBLookupComboboxEh1Exit(DBLookupComboboxEh2); });
    PopupMenu1->attach(Editor4);
}

void Tfrm_RecNotice::bindEvents()
{
    platform::Connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // A hidden window shows no page: its controls are made here then.
        EnsurePage(index);
        switch (index) {
        case 0: TabSheet1Show(); break;
        case 1: TabSheet2Show(); break;
        case 2: TabSheet3Show(); break;
        case 3: TabSheet4Show(); break;
        default: break;
        }
    });
    DataView1->DataViewGrid->setCellParamsHandler(
        [this](platform::GridCellParams &params) { DataView1DataViewGridGetCellParams(params); });
    platform::Connect(DataView1->DS, &platform::DataSource::dataChange, this, &Tfrm_RecNotice::DataView1DSDataChange);
    platform::Connect(DataView1->DataViewGrid, &platform::DataGrid::dblClick, this,
                      &Tfrm_RecNotice::DataView1DataViewGridDblClick);
    platform::Connect(Editor2, &QTextEdit::textChanged, this, &Tfrm_RecNotice::Editor2Change);
    platform::Connect(Button2, &QPushButton::clicked, this, &Tfrm_RecNotice::Button2Click);
}

void Tfrm_RecNotice::setUpSiteBox(platform::LookupComboBox *box)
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
    ReplyToolBar->setFontNames(platform::RichTextToolBar::FillFontNames());
    ReplyToolBar->SelectionChange();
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
    if (CheckBox2)
        CheckBox2->setEnabled(m_central);
    if (Button10)
        Button10->setEnabled(m_central);
}

void Tfrm_RecNotice::showEvent(QShowEvent *event)
{
    Tfrm_BasicBoot::showEvent(event);
    platform::RunGuarded([this] { FormShow(); });
}

void Tfrm_RecNotice::FormShow()
{
    switch (PageControl1->currentIndex()) {
    case 0: TabSheet1Show(); break;
    case 1: TabSheet2Show(); break;
    case 2: TabSheet3Show(); break;
    case 3: TabSheet4Show(); break;
    default: break;
    }
}

void Tfrm_RecNotice::TabSheet1Show()
{
    SetWorkContext(DataView1, RecCds, nullptr, 0);
}

void Tfrm_RecNotice::TabSheet2Show()
{
    SetWorkContext(DataView2, QueryRec, Button1, 0);
}

void Tfrm_RecNotice::TabSheet3Show()
{
    createOpenDialog();
    SetWorkContext(nullptr, nullptr, nullptr, 0);
}

void Tfrm_RecNotice::createOpenDialog()
{
    if (OpenDialog1)
        return;
    OpenDialog1 = NoticeUpload::CreateOpenDialog(this);
    OpenDialog1->setNameFilters(OpenDialog1->nameFilters() << OpenableKindsFilter());
}

void Tfrm_RecNotice::TabSheet4Show()
{
    SetWorkContext(DataView3, QuerySend, Button6, 0);
}

void Tfrm_RecNotice::LoadUnreadNotices()
{
    PageControl1->setCurrentWidget(TabSheet1);
    ClientDataSet &comm1 = Shared(dm_BasicData ? dm_BasicData->comm1 : nullptr);
    ControlsSuspended suspended(RecCds);
    // The rows whose ordinary notices are recorded seen: the new ones of a reload, else the list.
    ClientDataSet *fetched = &comm1;
    try {
        if (RecCds->isActive() && RecCds->recordCount() > 0) {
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
            RecCds->first();
        throw;
    }
    comm1.close();
    RecCds->first();
}

void Tfrm_RecNotice::DataView1DataViewGridGetCellParams(platform::GridCellParams &params)
{
    DataView1->DataViewGridGetCellParams(params);
    if (!RecCds->isActive() || params.row < 0 || params.row >= RecCds->recordCount())
        return;
    const int title = RecCds->fieldIndex(NoticeColumn::Title());
    if (title >= 0 && PaintedAsProblemParcel(RecCds->value(params.row, title).toString()))
        params.background = QColor(255, 0, 0);
}

void Tfrm_RecNotice::DBLookupComboboxEh1Exit(platform::LookupComboBox *box)
{
    MatchLookupText(box);
}

void Tfrm_RecNotice::openAttachmentOf(ClientDataSet *dataSet)
{
    OpenAttachment(dataSet, this);
}

void Tfrm_RecNotice::DataView1DataViewGridDblClick()
{
    openAttachmentOf(RecCds);
}

void Tfrm_RecNotice::DataView2DataViewGridDblClick()
{
    openAttachmentOf(QueryRec);
}

void Tfrm_RecNotice::DataView3DataViewGridDblClick()
{
    openAttachmentOf(QuerySend);
}

bool Tfrm_RecNotice::showCurrentNotice(ClientDataSet *list, platform::RichEdit *box, QString &lastGuid)
{
    if (!list->isActive() || list->recordCount() == 0 || list->recNo() < 0)
        return false;
    const QString guid = list->fieldByName(NoticeColumn::Guid()).asString();
    if (guid == lastGuid)
        return false;
    LoadNoticeBody(box, list);
    lastGuid = guid;
    return true;
}

void Tfrm_RecNotice::DataView1DSDataChange()
{
    if (showCurrentNotice(RecCds, Editor2, LastUnreadGuid))
        MarkShownNoticeSeen(RecCds, LastUnreadGuid);
}

void Tfrm_RecNotice::DataView2DSDataChange()
{
    if (showCurrentNotice(QueryRec, Editor3, LastReceivedGuid))
        MarkShownNoticeSeen(QueryRec, LastReceivedGuid);
}

void Tfrm_RecNotice::DataView3DSDataChange()
{
    showRecSites();
    showCurrentNotice(QuerySend, Editor4, LastSentGuid);
}

void Tfrm_RecNotice::showRecSites()
{
    QString sites;
    if (QuerySend->isActive() && QuerySend->recNo() >= 0) {
        if (std::optional<platform::Field> field = QuerySend->findField(NoticeColumn::RecSites()))
            sites = field->asString();
    }
    if (DBMemo5->toPlainText() != sites)
        DBMemo5->setPlainText(sites);
}

void Tfrm_RecNotice::MarkShownNoticeSeen(ClientDataSet *list, const QString &guid)
{
    if (SeenWhenShown(CurrentSeenState(*list)))
        RecordCurrentNoticeSeen(*list, *ExecComm, HostReader(), guid);
}

void Tfrm_RecNotice::MarkRepliedNoticeSeen(ClientDataSet *list)
{
    if (SeenWhenReplied(CurrentSeenState(*list)))
        RecordCurrentNoticeSeen(*list, *ExecComm, HostReader(), list->fieldByName(NoticeColumn::Guid()).asString());
}

void Tfrm_RecNotice::MarkListSeen(ClientDataSet *list)
{
    RecordListedNoticesSeen(*list, Shared(dm_BasicData ? dm_BasicData->comm2 : nullptr), HostReader());
}

void Tfrm_RecNotice::setGreeting()
{
    SetReplyGreeting(Editor1);
}

void Tfrm_RecNotice::Editor2Change()
{
    if (Editor2->document()->isEmpty()) {
        Panel7->setText(QStringLiteral("回复"));
        Editor1->clear();
        return;
    }
    QString title;
    if (RecCds->isActive() && RecCds->recNo() >= 0)
        title = RecCds->fieldByName(NoticeColumn::Title()).asString();
    Panel7->setText(ReplyCaption(title));
    setGreeting();
}

void Tfrm_RecNotice::Button2Click()
{
    auto refuse = [this](const QString &text) {
        platform::ShowMessage(text, windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, this);
    };
    if (!RecCds->isActive() || RecCds->recordCount() == 0 || RecCds->recNo() < 0) {
        refuse(QStringLiteral("详细：当前没有消息可供回复！"));
        return;
    }
    if (RecCds->fieldByName(NoticeColumn::AllowReply()).asInteger() == 0) {
        if (AnsweredFromProblemParcelMenu(RecCds->fieldByName(NoticeColumn::Title()).asString()))
            refuse(QStringLiteral("详细：问题件消息请到\"收到问题件查询\"菜单下回复！"));
        else
            refuse(QStringLiteral("详细：此消息不允许回复！"));
        return;
    }
    const ReplyRecord reply = ReplyToCurrent(*RecCds, HostReader(), StoredTitle(Panel7->text()));
    if (!SendReply(Editor1, reply, Shared(dm_BasicData ? dm_BasicData->comm : nullptr), this))
        return;
    setGreeting();
    MarkRepliedNoticeSeen(RecCds);
    platform::ShowMessage(QStringLiteral("详细：发送成功！"), windowTitle(), platform::MessageIcon::Information,
                          QMessageBox::Ok, QMessageBox::NoButton, this);
}
