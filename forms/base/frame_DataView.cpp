#include "forms/base/frame_DataView.h"

#include "common/NoticeLibrary.h"
#include "common/pas_Func.h"
#include "platform/core/Guard.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataGridModel.h"
#include "platform/grid/GridPrinter.h"
#include "platform/settings/IniStorage.h"
#include "platform/text/ChineseFont.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kFieldIndex = QStringLiteral("FieldIndex");
// Widths read from the file are kept within what a screen can show.
constexpr int kMaxStoredWidth = 4096;

QFont SongTi(int points)
{
    return platform::ChineseFont(QStringLiteral("宋体"), points);
}

bool Stored(const platform::GridColumn &column)
{
    return column.visible && !column.fieldName.isEmpty() && !column.title.isEmpty()
        && platform::IniStorageManager::isStorableKey(column.fieldName);
}

} // namespace

TDataView::TDataView(QWidget *parent)
    : QFrame(parent)
    , DataViewGrid(new platform::DataGrid(this))
    , Panel1(new QLabel(this))
    , DataViewPrint(new platform::GridPrinter(this))
    , DS(new platform::DataSource(this))
{
    setObjectName(QStringLiteral("DataView"));
    setFont(SongTi(9));
    resize(443, 277);

    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(16);
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panel1->setFont(SongTi(9));
    QPalette captionPalette = Panel1->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(captionPalette);
    Panel1->setText(QStringLiteral("在这里描述您下面的表的意义"));
    Panel1->hide();

    DataViewGrid->setObjectName(QStringLiteral("DataViewGrid"));
    // Tab reaches the grid; the arrow keys then move its current row.
    DataViewGrid->setFocusPolicy(Qt::StrongFocus);
    DataViewGrid->setTabKeyNavigation(false);   // Tab goes on to the next control
    DataViewGrid->setFont(SongTi(9));
    DataViewGrid->setFrameShape(QFrame::NoFrame);
    DataViewGrid->setFooterRowCount(2);
    DataViewGrid->setFooterColor(QColor(221, 221, 255));
    DataViewGrid->setIndicatorVisible(true);
    DataViewGrid->setColumnLines(true);
    DataViewGrid->setRowLines(true);
    DataViewGrid->setMultiSelect(true);
    DataViewGrid->setSortMarking(true);
    DataViewGrid->setMultiSortMarking(true);
    DataViewGrid->setAutoTitleButtons(true);
    DataViewGrid->setIncrementalSearch(true);
    DataViewGrid->setDataSource(DS);

    DataViewPrint->setObjectName(QStringLiteral("DataViewPrint"));
    DataViewPrint->setGrid(DataViewGrid);
    DataViewPrint->setUnits(platform::GridPrinter::Units::Millimeters);
    DataViewPrint->setMargins(QMarginsF(2.0, 2.0, 2.0, 2.0));
    QFont printFont = platform::ChineseFont(QStringLiteral("宋体"), 0);
    printFont.setPixelSize(14);
    DataViewPrint->pageFooter().font = printFont;
    DataViewPrint->pageFooter().line = platform::GridPrinter::RuleLine::Single;
    printFont.setBold(true);
    DataViewPrint->pageHeader().font = printFont;
    DataViewPrint->pageHeader().line = platform::GridPrinter::RuleLine::Single;

    DS->setObjectName(QStringLiteral("DS"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(DataViewGrid, 1);

    DataViewGrid->setCellParamsHandler([this](platform::GridCellParams &params) { DataViewGridGetCellParams(params); });
    platform::Connect(DataViewGrid, &platform::DataGrid::drawColumnCell, this, &TDataView::DataViewGridDrawColumnCell);
    platform::Connect(DataViewGrid, &platform::DataGrid::titleBtnClick, this, &TDataView::DataViewGridTitleBtnClick);
    platform::Connect(DS, &platform::DataSource::stateChange, this, &TDataView::DSStateChange);
}

TDataView::~TDataView()
{
    platform::RunGuarded([this] { WindowDestroyed(); });
}

QString TDataView::SettingsFileName()
{
    return ::IniStorageManager ? ::IniStorageManager->iniFileName() : QString();
}

void TDataView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    platform::RunGuarded([this] { WindowCreated(); });
}

void TDataView::WindowCreated()
{
    if (m_windowCreated)
        return;
    m_windowCreated = true;
    RestoreLayout(SettingsFileName());
    for (int i = 0; i < DataViewGrid->columnCount(); ++i) {
        platform::GridColumn column = DataViewGrid->column(i);
        if (!column.visible || column.fieldName.isEmpty())
            continue;
        column.footers = {
            {platform::FooterValueType::StaticText, QStringLiteral("记录数"), Qt::AlignCenter},
            {platform::FooterValueType::RecordCount, QString(), Qt::AlignCenter},
        };
        DataViewGrid->setColumn(i, column);
        break;
    }
}

void TDataView::WindowDestroyed()
{
    if (!m_windowCreated || m_windowDestroyed)
        return;
    m_windowDestroyed = true;
    SaveLayout(SettingsFileName());
}

void TDataView::SaveLayout(const QString &iniFileName)
{
    if (iniFileName.isEmpty())
        return;
    platform::IniStorageManager storage;
    storage.setIniFileName(iniFileName);
    platform::IniValues values;
    QString order;
    for (int i = 0; i < DataViewGrid->columnCount(); ++i) {
        const platform::GridColumn column = DataViewGrid->column(i);
        if (!Stored(column))
            continue;
        values.append({column.fieldName, QString::number(column.width)});
        order += column.fieldName + QLatin1Char(';');
    }
    values.append({kFieldIndex, order});
    storage.writeValues(ComponentPath(DataViewGrid), values);
}

void TDataView::RestoreLayout(const QString &iniFileName)
{
    if (iniFileName.isEmpty())
        return;
    platform::IniStorageManager storage;
    storage.setIniFileName(iniFileName);
    if (!storage.fileExists())
        return;
    QHash<QString, QString> stored;
    for (const auto &[key, value] : storage.readSection(ComponentPath(DataViewGrid))) {
        if (!stored.contains(key))
            stored.insert(key, value);
    }
    QStringList names;
    SplitText(names, stored.value(kFieldIndex), QStringLiteral(";"));

    auto firstVisible = [this](const QString &name) {
        for (int i = 0; i < DataViewGrid->columnCount(); ++i) {
            const platform::GridColumn column = DataViewGrid->column(i);
            if (column.visible && column.fieldName.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };

    for (const QString &name : names) {
        const int index = name.isEmpty() ? -1 : firstVisible(name);
        if (index < 0)
            continue;
        const int width = stored.value(name).trimmed().toInt();
        if (width <= 0)   // absent, 0 or malformed
            continue;
        platform::GridColumn column = DataViewGrid->column(index);
        // A width the user set for the filling column is kept as it is.
        if (column.width != width && column.fieldName.compare(DataViewGrid->fillField(), Qt::CaseInsensitive) == 0)
            DataViewGrid->setFillField(QString());
        column.width = qMin(width, kMaxStoredWidth);
        DataViewGrid->setColumn(index, column);
    }

    int position = 0;
    for (const QString &name : names) {
        const int index = name.isEmpty() ? -1 : firstVisible(name);
        if (index < 0)
            continue;
        if (position < DataViewGrid->columnCount())
            DataViewGrid->moveColumn(index, position);
        ++position;
    }
}

void TDataView::DataViewGridGetCellParams(platform::GridCellParams &)
{
}

void TDataView::DataViewGridDrawColumnCell(int, int column)
{
    platform::GridColumn col = DataViewGrid->column(column);
    if (col.titleButton || !col.visible || DataViewGrid->gridModel()->fieldIndexOf(column) < 0)
        return;
    col.titleButton = true;
    DataViewGrid->setColumn(column, col);
}

void TDataView::DataViewGridTitleBtnClick(int)
{
    DataViewGrid->clearSelection();
}

void TDataView::DSStateChange()
{
    platform::ClientDataSet *dataSet = DS->dataSet();
    DataViewGrid->setEditLock(dataSet && dataSet->isEditing());
    // A dataset tells no state change while its controls are disabled (enabling them tells the
    // change afterwards), so there is never a suspension left to resume here.
}
