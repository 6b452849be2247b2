#pragma once

// Small builders the notice forms lay themselves out with.

#include "platform/grid/GridColumn.h"
#include "platform/richtext/RichTextToolBar.h"

#include <QString>

class QSplitter;
class TDataView;
class QVBoxLayout;
class QWidget;

namespace platform {
class ClientDataSet;
class RichEdit;
}

// An empty named panel.
QWidget *Panel(const QString &name, QWidget *parent);
// A named splitter whose panes cannot be collapsed away.
QSplitter *Splitter(const QString &name, Qt::Orientation orientation, QWidget *parent);
// A column layout on the panel without margins or spacing.
QVBoxLayout *TightColumn(QWidget *panel);
// A named rich-text box with scroll bars as needed.
platform::RichEdit *RichBox(const QString &name, bool readOnly, QWidget *parent);

// A named grid frame over the dataset as the notice lists show it: no indicator or column
// lines, row lines, rows selected several at a time. The columns are the caller's.
TDataView *NoticeListView(const QString &name, platform::ClientDataSet *dataSet, QWidget *parent);

// Grid columns: a centred check box over a 0/1 field, and a text column titled by its field.
platform::GridColumn CheckColumn(const QString &field, const QString &title, int width);
platform::GridColumn TextColumn(const QString &field, int width, Qt::Alignment alignment);

// The names of the formatting toolbars: the compose editor's (also the must-read dialog's) and
// the notice center's reply editor's.
platform::RichTextToolBarNames ComposeToolBarNames();
platform::RichTextToolBarNames ReplyToolBarNames();
