#pragma once

// Small builders the notice forms lay themselves out with.

#include "platform/grid/GridColumn.h"
#include "platform/richtext/RichTextToolBar.h"

#include <QString>

class QDateTimeEdit;
class QSplitter;
class Tdm_BasicData;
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

// The notice lists of the notice center: the frame over the dataset as NoticeListView makes it,
// with the grid's columns (bl_file, 必看, 必回, 允许回复 as check boxes; 发送人, 发布站点, 发布时间
// centred; 标题; GUID hidden) at their widths, wider where the font needs more room.
void ConfigureNoticeList(TDataView *view, platform::ClientDataSet *dataSet);
// A rich-text box with scroll bars as needed and a tooltip of its keys (read-only set first).
void ConfigureRichBox(platform::RichEdit *box);
// Red text.
void SetRed(QWidget *widget);
// The range of today: its start at 00:00:00, its end at 23:59:59.
void SetTodayRange(QDateTimeEdit *start, QDateTimeEdit *end);

// Shows the current notice of a list in its body box, unless it is the one shown last: answers
// whether it was shown (lastGuid is then its GUID). A closed or empty list shows nothing.
bool ShowNoticeOf(platform::ClientDataSet *list, platform::RichEdit *box, QString &lastGuid);

// A shared dataset of the basic data module; throws when the module has not started.
platform::ClientDataSet &SharedDataSet(platform::ClientDataSet *Tdm_BasicData::*member);
