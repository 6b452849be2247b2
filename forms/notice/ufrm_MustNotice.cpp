#include "forms/notice/ufrm_MustNotice.h"

#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "common/udm_BasicData.h"
#include "content/ContentCodec.h"
#include "forms/base/frame_DataView.h"
#include "forms/notice/FormParts.h"
#include "forms/notice/HostReader.h"
#include "forms/notice/NoticeAttachment.h"
#include "forms/notice/NoticeReply.h"
#include "platform/richtext/RichTextToolBar.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/ChineseFont.h"
#include "rules/NoticeColumns.h"
#include "rules/ReplyRules.h"
#include "rules/SeenRules.h"
#include "rules/UnreadNotices.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>

using platform::ClientDataSet;

namespace {

const QString kCaption = QStringLiteral("必读消息");
constexpr int kMinimumPanelHeight = 60;
// Rows not done yet: red 255, green 128, blue 255.
const QColor kOpenRowColor(255, 128, 255);

QFont EditorFont()
{
    QFont font = platform::ChineseFont(QStringLiteral("MS Sans Serif"), 0);
    font.setPixelSize(13);
    return font;
}

platform::RichEdit *EditorBox(const QString &name, bool readOnly, QWidget *parent)
{
    platform::RichEdit *box = RichBox(name, readOnly, parent);
    box->setFont(EditorFont());
    return box;
}

QList<platform::GridColumn> MustReadColumns()
{
    return {
        CheckColumn(NoticeColumn::HasFile(), QStringLiteral("附件"), 28),
        CheckColumn(NoticeColumn::EmployeeSeen(), QStringLiteral("完成"), 28),
        CheckColumn(NoticeColumn::MustSee(), NoticeColumn::MustSee(), 28),
        CheckColumn(NoticeColumn::MustReply(), NoticeColumn::MustReply(), 28),
        CheckColumn(NoticeColumn::AllowReply(), NoticeColumn::AllowReply(), 52),
        TextColumn(NoticeColumn::Person(), 100, Qt::AlignCenter),
        TextColumn(NoticeColumn::SendSite(), 120, Qt::AlignCenter),
        TextColumn(NoticeColumn::Published(), 120, Qt::AlignCenter),
        TextColumn(NoticeColumn::Title(), 280, Qt::AlignLeft | Qt::AlignVCenter),
    };
}

ClientDataSet &SharedComm()
{
    if (!dm_BasicData || !dm_BasicData->comm)
        throw platform::Exception(QStringLiteral("详细：消息模块没有启动，请重新打开必读消息！"));
    return *dm_BasicData->comm;
}

// Keeps a splitter's first pane at least the minimum height.
void KeepMinimum(QSplitter *splitter, QWidget *pane)
{
    if (pane->height() >= kMinimumPanelHeight)
        return;
    QList<int> sizes = splitter->sizes();
    if (sizes.size() < 2)
        return;
    const int total = sizes[0] + sizes[1];
    sizes[0] = kMinimumPanelHeight;
    sizes[1] = qMax(0, total - kMinimumPanelHeight);
    splitter->setSizes(sizes);
}

} // namespace

Tfrm_MustNotice::Tfrm_MustNotice(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frm_MustNotice"));
    setWindowTitle(kCaption);
    setFont(platform::ChineseFont(QStringLiteral("宋体"), 9));

    cdsRec = new ClientDataSet(this);
    cdsRec->setObjectName(QStringLiteral("cdsRec"));
    cdsComplete = new ClientDataSet(this);
    cdsComplete->setObjectName(QStringLiteral("cdsComplete"));

    Splitter1 = Splitter(QStringLiteral("Splitter1"), Qt::Vertical, this);
    Splitter1->setHandleWidth(6);

    Panel1 = Panel(QStringLiteral("Panel1"), Splitter1);
    Panel1->setMinimumHeight(kMinimumPanelHeight);
    DataView1 = NoticeListView(QStringLiteral("DataView1"), cdsRec, Panel1);
    platform::DataGrid *grid = DataView1->DataViewGrid;
    grid->setFooterRowCount(0);
    grid->setColumns(MustReadColumns());
    TightColumn(Panel1)->addWidget(DataView1);

    Splitter2 = Splitter(QStringLiteral("Splitter2"), Qt::Vertical, Splitter1);
    Splitter2->setHandleWidth(6);

    Panel3 = Panel(QStringLiteral("Panel3"), Splitter2);
    Panel3->setMinimumHeight(kMinimumPanelHeight);
    Editor1 = EditorBox(QStringLiteral("Editor1"), true, Panel3);
    Editor1->setFocusPolicy(Qt::ClickFocus);
    TightColumn(Panel3)->addWidget(Editor1);

    Panel4 = Panel(QStringLiteral("Panel4"), Splitter2);
    Editor = EditorBox(QStringLiteral("Editor"), false, Panel4);
    StandardToolBar = new platform::RichTextToolBar(Editor, ComposeToolBarNames(), Panel4);
    StandardToolBar->setEdges(true);
    Button2 = new QPushButton(QStringLiteral("回复(&1)"), StandardToolBar);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setFixedSize(75, 22);
    Button2->setFocusPolicy(Qt::NoFocus);
    // Enter in the list or the editor never presses it.
    Button2->setAutoDefault(false);
    Button2->setDefault(false);
    StandardToolBar->addLeadingWidget(Button2);
    auto *replyPane = TightColumn(Panel4);
    replyPane->addWidget(StandardToolBar);
    replyPane->addWidget(Editor, 1);

    PopupMenu1 = new platform::RichTextPopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->attach(Editor);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Splitter2);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({160, 434});
    Splitter2->addWidget(Panel3);
    Splitter2->addWidget(Panel4);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({260, 168});

    auto *area = TightColumn(this);
    area->addWidget(Splitter1);

    resize(800, 600);
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowState(windowState() | Qt::WindowMaximized);

    bindEvents();
}

Tfrm_MustNotice::~Tfrm_MustNotice() = default;

void Tfrm_MustNotice::bindEvents()
{
    DataView1->DataViewGrid->setCellParamsHandler(
        [this](platform::GridCellParams &params) { DataView1DataViewGridGetCellParams(params); });
    platform::Connect(DataView1->DS, &platform::DataSource::dataChange, this, &Tfrm_MustNotice::DataView1DSDataChange);
    platform::Connect(DataView1->DataViewGrid, &platform::DataGrid::dblClick, this,
                      &Tfrm_MustNotice::DataView1DataViewGridDblClick);
    platform::Connect(Editor1, &QTextEdit::textChanged, this, &Tfrm_MustNotice::Editor1Change);
    platform::Connect(Button2, &QPushButton::clicked, this, &Tfrm_MustNotice::Button2Click);
    platform::Connect(Splitter1, &QSplitter::splitterMoved, this, &Tfrm_MustNotice::Splitter1Moved);
    platform::Connect(Splitter2, &QSplitter::splitterMoved, this, &Tfrm_MustNotice::Splitter2Moved);
}

void Tfrm_MustNotice::FormCreate()
{
    LastShownGuid.clear();
    StandardToolBar->setFontNames(platform::RichTextToolBar::FillFontNames());
    StandardToolBar->SelectionChange();
    platform::Connection *connection = dm_BasicData ? dm_BasicData->HostConnection.data() : nullptr;
    cdsRec->setRemoteServer(connection);
    cdsComplete->setRemoteServer(connection);
    // The completion records wait here until the dialog closes.
    OpenSeenBatch(*cdsComplete);
    cdsRec->close();
    OpenMustReadList(*cdsRec, HostReader());
}

void Tfrm_MustNotice::DataView1DSDataChange()
{
    if (!cdsRec->isActive() || cdsRec->recordCount() == 0 || cdsRec->recNo() < 0)
        return;
    const QString guid = cdsRec->fieldByName(NoticeColumn::Guid()).asString();
    if (guid == LastShownGuid)
        return;
    LoadNoticeBody(Editor1, cdsRec);
    LastShownGuid = guid;
    MarkShownComplete(cdsRec);
}

void Tfrm_MustNotice::MarkShownComplete(ClientDataSet *list)
{
    if (SeenWhenShown(CurrentSeenState(*list)))
        AppendCompletion(*list, *cdsComplete, HostReader());
}

void Tfrm_MustNotice::MarkRepliedComplete(ClientDataSet *list)
{
    if (SeenWhenReplied(CurrentSeenState(*list)))
        AppendCompletion(*list, *cdsComplete, HostReader());
}

void Tfrm_MustNotice::Editor1Change()
{
    if (Editor1->document()->isEmpty())
        Editor->clear();
    else
        SetReplyGreeting(Editor);
}

void Tfrm_MustNotice::Button2Click()
{
    auto refuse = [this](const QString &text) {
        platform::ShowMessage(text, windowTitle(), platform::MessageIcon::Warning, QMessageBox::Ok,
                              QMessageBox::NoButton, this);
    };
    if (!cdsRec->isActive() || cdsRec->recordCount() == 0 || cdsRec->recNo() < 0) {
        refuse(QStringLiteral("详细：当前没有消息可供回复！"));
        return;
    }
    if (cdsRec->fieldByName(NoticeColumn::AllowReply()).asInteger() == 0) {
        SetReplyGreeting(Editor);
        refuse(QStringLiteral("详细：此消息不允许回复！"));
        return;
    }
    // The prefix goes in front even of a title that begins with it.
    const QString title = MustReadReplyTitle(cdsRec->fieldByName(NoticeColumn::Title()).asString());
    const ReplyRecord reply = ReplyToCurrent(*cdsRec, HostReader(), title);
    if (!SendReply(Editor, reply, SharedComm(), this))
        return;
    SetReplyGreeting(Editor);
    MarkRepliedComplete(cdsRec);
    platform::ShowMessage(QStringLiteral("详细：发送成功！"), windowTitle(), platform::MessageIcon::Information,
                          QMessageBox::Ok, QMessageBox::NoButton, this);
}

bool Tfrm_MustNotice::FormClose()
{
    if (cdsRec->recordCount() != cdsComplete->recordCount()
        && GetGlobalValue(QStringLiteral("userType")) != QStringLiteral("2")) {
        platform::ShowMessage(QStringLiteral("详细：您还有必看消息未看或必回消息未回复！"), windowTitle(),
                              platform::MessageIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return false;
    }
    // Refused rows (a record that exists already) and a failed call are ignored.
    if (cdsComplete->isActive() && cdsComplete->changeCount() > 0)
        ApplySeenBatch(*cdsComplete);
    frm_MustNotice = nullptr;
    return true;
}

void Tfrm_MustNotice::done(int result)
{
    if (m_closing) {
        QDialog::done(result);
        return;
    }
    bool allowed = false;
    platform::RunGuarded([&] { allowed = FormClose(); });
    if (!allowed)
        return;
    m_closing = true;
    QDialog::done(result);
    deleteLater();
}

void Tfrm_MustNotice::DataView1DataViewGridGetCellParams(platform::GridCellParams &params)
{
    DataView1->DataViewGridGetCellParams(params);
    // Selected cells keep the selection colours: their text is drawn in the highlighted-text
    // colour, which would not show on the window colour.
    if (params.selected || !cdsRec->isActive() || params.row < 0 || params.row >= cdsRec->recordCount())
        return;
    const int seen = cdsRec->fieldIndex(NoticeColumn::EmployeeSeen());
    const bool done = seen >= 0 && cdsRec->value(params.row, seen).toInt() == 1;
    params.background = done ? DataView1->DataViewGrid->palette().color(QPalette::Base) : kOpenRowColor;
}

void Tfrm_MustNotice::DataView1DataViewGridDblClick()
{
    OpenAttachment(cdsRec, this);
}

void Tfrm_MustNotice::Splitter1Moved()
{
    KeepMinimum(Splitter1, Panel1);
}

void Tfrm_MustNotice::Splitter2Moved()
{
    KeepMinimum(Splitter2, Panel3);
}
