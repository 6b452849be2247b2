#include "forms/notice/FormParts.h"

#include "common/NoticeLibrary.h"
#include "common/udm_BasicData.h"
#include "content/ContentCodec.h"
#include "forms/base/frame_DataView.h"
#include "platform/core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "rules/NoticeColumns.h"

#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

QWidget *Panel(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

QSplitter *Splitter(const QString &name, Qt::Orientation orientation, QWidget *parent)
{
    auto *splitter = new QSplitter(orientation, parent);
    splitter->setObjectName(name);
    splitter->setChildrenCollapsible(false);
    return splitter;
}

QVBoxLayout *TightColumn(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

platform::RichEdit *RichBox(const QString &name, bool readOnly, QWidget *parent)
{
    auto *box = new platform::RichEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    ConfigureRichBox(box);
    return box;
}

void ConfigureRichBox(platform::RichEdit *box)
{
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (box->isReadOnly()) {
        // A shown body reached with Tab shows its caret and is read and selected with the keys.
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box->setToolTip(QStringLiteral("按 Ctrl+Tab 或 Tab 移到下一个控件"));
    } else {
        box->setToolTip(
            QStringLiteral("在编辑框内按 Tab 键插入制表符；按 Ctrl+Tab 移到下一个控件，Ctrl+Shift+Tab 回到上一个控件"));
    }
}

namespace {

void SetUpNoticeListView(TDataView *view, platform::ClientDataSet *dataSet)
{
    view->DS->setDataSet(dataSet);
    platform::DataGrid *grid = view->DataViewGrid;
    grid->setIndicatorVisible(false);
    grid->setColumnLines(false);
    grid->setRowLines(true);
    grid->setMultiSelect(true);
}

// The columns of the notice center's three lists.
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

} // namespace

TDataView *NoticeListView(const QString &name, platform::ClientDataSet *dataSet, QWidget *parent)
{
    auto *view = new TDataView(parent);
    view->setObjectName(name);
    SetUpNoticeListView(view, dataSet);
    return view;
}

void ConfigureNoticeList(TDataView *view, platform::ClientDataSet *dataSet)
{
    SetUpNoticeListView(view, dataSet);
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
    // The title takes the width the other columns leave.
    grid->setFillField(NoticeColumn::Title());
}

void SetRed(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    widget->setPalette(palette);
}

void SetTodayRange(QDateTimeEdit *start, QDateTimeEdit *end)
{
    const QDate today = QDate::currentDate();
    start->setDateTime(QDateTime(today, QTime(0, 0, 0)));
    end->setDateTime(QDateTime(today, QTime(23, 59, 59)));
}

bool ShowNoticeOf(platform::ClientDataSet *list, platform::RichEdit *box, QString &lastGuid)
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

platform::ClientDataSet &SharedDataSet(platform::ClientDataSet *Tdm_BasicData::*member)
{
    if (!dm_BasicData || !(dm_BasicData->*member))
        throw platform::Exception(QStringLiteral("详细：消息模块没有启动，请重新打开消息处理！"));
    return *(dm_BasicData->*member);
}

platform::GridColumn CheckColumn(const QString &field, const QString &title, int width)
{
    platform::GridColumn c;
    c.fieldName = field;
    c.title = title;
    c.width = width;
    c.checkBoxes = true;
    c.alignment = Qt::AlignCenter;
    return c;
}

platform::GridColumn TextColumn(const QString &field, int width, Qt::Alignment alignment)
{
    platform::GridColumn c;
    c.fieldName = field;
    c.title = c.fieldName;
    c.width = width;
    c.alignment = alignment;
    return c;
}

platform::RichTextToolBarNames ComposeToolBarNames()
{
    return {QStringLiteral("StandardToolBar"), QStringLiteral("ActionList2"), QStringLiteral("ToolButton2"),
            QStringLiteral("UpDown1"), QString()};
}

platform::RichTextToolBarNames ReplyToolBarNames()
{
    return {QStringLiteral("ToolBar1"), QStringLiteral("ActionList1"), QStringLiteral("ToolButton3"),
            QStringLiteral("UpDown2"), QStringLiteral("1")};
}
