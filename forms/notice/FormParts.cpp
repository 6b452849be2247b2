#include "forms/notice/FormParts.h"

#include "forms/base/frame_DataView.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"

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
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return box;
}

TDataView *NoticeListView(const QString &name, platform::ClientDataSet *dataSet, QWidget *parent)
{
    auto *view = new TDataView(parent);
    view->setObjectName(name);
    view->DS->setDataSet(dataSet);
    platform::DataGrid *grid = view->DataViewGrid;
    grid->setIndicatorVisible(false);
    grid->setColumnLines(false);
    grid->setRowLines(true);
    grid->setMultiSelect(true);
    return view;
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
