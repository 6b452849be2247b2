// A host main window holding a base form with a grid frame of demo notice rows, sorted by two
// title clicks, with its footers: for looking at the grid by eye.

#include "common/NoticeLibrary.h"
#include "forms/base/frame_DataView.h"
#include "forms/base/frame_Panel.h"
#include "forms/base/ufrm_BasicBoot.h"
#include "platform/app/HostApplication.h"
#include "platform/app/HostMainWindow.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/grid/DataGrid.h"
#include "platform/settings/IniStorage.h"

#include <QLabel>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The constructor builds widgets, columns and the dataset's connection; the query waits until
// FormCreate().
class DemoForm : public Tfrm_BasicBoot
{
public:
    explicit DemoForm(platform::Connection *connection)
    {
        setObjectName(QStringLiteral("frm_Demo"));
        setWindowTitle(QStringLiteral("消息处理"));
        // Parented to the form, so it is deleted with it.
        RecCds = new platform::ClientDataSet(this);
        RecCds->setObjectName(QStringLiteral("RecCds"));
        RecCds->setRemoteServer(connection);

        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *panel = new QWidget(ClientArea());
        panel->setObjectName(QStringLiteral("Panel2"));
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(4, 2, 4, 2);
        auto *work = new TWorkPanel(panel);
        panelLayout->addWidget(work);
        panelLayout->addWidget(new QLabel(QStringLiteral("站点与日期条件"), panel));
        panel->setFixedHeight(40);
        layout->addWidget(panel);

        DataView1 = new TDataView(ClientArea());
        DataView1->setObjectName(QStringLiteral("DataView1"));
        DataView1->Panel1->setText(QStringLiteral("以下显示的是您一天以来还未查看的消息！"));
        DataView1->Panel1->setStyleSheet(QStringLiteral("color: red"));
        // The frame starts with this panel hidden, so setting its text and colour wouldn't make it
        // appear.
        DataView1->Panel1->show();
        DataView1->DS->setDataSet(RecCds);
        QList<platform::GridColumn> columns;
        // Collects the columns in call order; align carries the horizontal part, and vertical
        // centring is added for all of them.
        auto add = [&columns](const char *field, const char *title, int width, Qt::Alignment align, bool check) {
            platform::GridColumn c;
            c.fieldName = QString::fromUtf8(field);
            c.title = QString::fromUtf8(title);
            c.width = width;
            c.alignment = align | Qt::AlignVCenter;
            c.checkBoxes = check;
            columns << c;
        };
        add("bl_file", "附件", 36, Qt::AlignCenter, true);
        add("必看", "必看", 36, Qt::AlignCenter, true);
        add("必回", "必回", 36, Qt::AlignCenter, true);
        add("允许回复", "允许回复", 60, Qt::AlignCenter, true);
        add("发送人", "发送人", 140, Qt::AlignHCenter, false);
        // This is column 5 and the next one column 6. main() clicks the titles by these numbers,
        // so a column inserted further up would shift the sort.
        add("发布站点", "发布站点", 120, Qt::AlignHCenter, false);
        add("发布时间", "发布时间", 150, Qt::AlignHCenter, false);
        add("标题", "标题", 300, Qt::AlignLeft, false);
        DataView1->DataViewGrid->setColumns(columns);
        // The frame's own handler runs first and the red is set after it, so red wins for a title
        // containing 问题件.
        DataView1->DataViewGrid->setCellParamsHandler([this](platform::GridCellParams &params) {
            DataView1->DataViewGridGetCellParams(params);
            // A negative index means the dataset has no such field; the value is then not read.
            const int title = RecCds->fieldIndex(QStringLiteral("标题"));
            if (title >= 0 && RecCds->value(params.row, title).toString().contains(QStringLiteral("问题件")))
                params.background = QColor(255, 0, 0);
        });
        // The stretch factor gives the grid the height that the fixed 40 of the panel above leaves
        // over.
        layout->addWidget(DataView1, 1);
    }

    void FormCreate() override
    {
        Tfrm_BasicBoot::FormCreate();
        // The recursive part counts i from 0 to 39, which makes 40 rows without a table. Titles
        // with i % 9 = 4, so i = 4, 13, 22 and 31, contain 问题件 and are drawn red. Times lie 3671
        // seconds apart, so they differ from row to row.
        RecCds->setCommandText(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39) "
            "SELECT i % 4 = 0 AS bl_file, i % 3 = 0 AS 必看, i % 5 = 0 AS 必回, i % 2 AS 允许回复, "
            "'员工' || (i % 7) AS 发送人, '站点' || (100 + i % 4) AS 发布站点, "
            "datetime(1716170000 + i * 3671, 'unixepoch') AS 发布时间, "
            "CASE WHEN i % 9 = 4 THEN '问题件第' || i || '号，请尽快处理' "
            "ELSE '关于第' || i || '批快件的处理通知' END AS 标题 FROM n"));
        RecCds->open();
        SetWorkContext(DataView1, RecCds, nullptr, 0);
    }

    platform::ClientDataSet *RecCds;
    TDataView *DataView1;
};

} // namespace

int main(int argc, char **argv)
{
    platform::HostApplication app(argc, argv);
    app.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    // The settings file lives in this folder and goes with it, so a layout isn't carried over to
    // the next start.
    QTemporaryDir dir;
    platform::IniStorageManager storage;
    storage.setIniFileName(dir.filePath(QStringLiteral("Notice.ini")));
    IniStorageManager = &storage;

    platform::HostMainWindow host;
    host.setWindowTitle(QStringLiteral("站点客户端"));
    host.resize(1260, 760);
    host.show();

    // The database exists in memory only, which is enough because the demo query reads no stored
    // table.
    platform::Connection connection([] { platform::ConnectionSettings s; s.database = QStringLiteral(":memory:"); return s; }());
    auto *form = CreateForm<DemoForm>(&connection);
    platform::DataGrid *grid = form->DataView1->DataViewGrid;
    // Once the cells are drawn the titles are buttons: sort by site, then by time, descending.
    QTimer::singleShot(400, grid, [grid, form] {
        grid->clickTitle(5);
        // Ctrl adds the time column as a second sort key and keeps the site; the same click again
        // turns it to descending.
        grid->clickTitle(6, Qt::ControlModifier);
        grid->clickTitle(6, Qt::ControlModifier);
        form->RecCds->setRecNo(3);
    });
    const int rc = app.exec();
    // Withdrawn before main() returns, because storage is a local that dies on the way out.
    IniStorageManager = nullptr;
    return rc;
}
