#include "forms/notice/ufrm_NoticeSee.h"

#include "common/pas_Func.h"
#include "forms/base/frame_DataView.h"
#include "platform/core/Guard.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "rules/NoticeColumns.h"

#include <QKeyEvent>
#include <QTabWidget>
#include <QVBoxLayout>

QPointer<Tfrm_NoticeSee> frm_NoticeSee;

namespace {

platform::GridColumn Column(const QString &field, const char *title, int width)
{
    platform::GridColumn column;
    column.fieldName = field;
    column.title = QString::fromUtf8(title);
    column.width = width;
    return column;
}

TDataView *StatusView(const QString &name, platform::ClientDataSet *dataSet, const QList<platform::GridColumn> &columns,
                      QWidget *page, QWidget *form)
{
    auto *view = new TDataView(page);
    view->setObjectName(name);
    SetComponentOwner(view, form);
    view->DataViewGrid->setColumns(columns);   // before the data: no columns declared from its fields first
    view->DS->setDataSet(dataSet);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

} // namespace

Tfrm_NoticeSee::Tfrm_NoticeSee(QWidget *owner, platform::ClientDataSet *seen, platform::ClientDataSet *unseen)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_seen(seen)
    , m_unseen(unseen)
{
    setObjectName(QStringLiteral("frm_NoticeSee"));
    setWindowTitle(QStringLiteral("查看情况"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(592, 333);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The pages fill the dialog: no frame around them, only the tabs above.
    PageControl1->setDocumentMode(true);
    auto *area = new QVBoxLayout(this);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(PageControl1);

    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("已看站点人员"));
    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("未看站点"));

    DataView1 = StatusView(QStringLiteral("DataView1"), seen,
                           {Column(SeenColumn::SiteName(), "站点名称", 100), Column(SeenColumn::EmployeeName(), "员工姓名", 100),
                            Column(SeenColumn::SeeDate(), "查看日期", 200)},
                           TabSheet1, this);
    DataView2 = StatusView(QStringLiteral("DataView2"), unseen,
                           {Column(SiteColumn::Code(), "站点编号", 70), Column(SiteColumn::Name(), "站点名称", 100)},
                           TabSheet2, this);

    // Keys reach the form before the focused control.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    frm_NoticeSee = this;
}

Tfrm_NoticeSee::~Tfrm_NoticeSee()
{
    if (frm_NoticeSee == this)
        frm_NoticeSee = nullptr;
}

void Tfrm_NoticeSee::FormClose()
{
    if (m_seen)
        m_seen->close();
    if (m_unseen)
        m_unseen->close();
    if (frm_NoticeSee == this)
        frm_NoticeSee = nullptr;
}

void Tfrm_NoticeSee::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Escape)
        close();
}

bool Tfrm_NoticeSee::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            platform::RunGuarded([this, key] { FormKeyDown(key->key(), key->modifiers()); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_NoticeSee::reject()
{
    // Every way of closing the dialog (Escape, the close button, close()) ends here.
    if (!m_closed) {
        m_closed = true;
        platform::RunGuarded([this] { FormClose(); });
    }
    QDialog::reject();
}
