#include "host/HostWindow.h"

#include "host/NoticeArrival.h"
#include "host/SiteTrees.h"
#include "platform/app/FormMessageEvent.h"
#include "platform/core/Guard.h"
#include "platform/app/HostApplication.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/text/Codepage.h"
#include "store/schema/Dialect.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QDockWidget>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>

namespace {

// The module's form names; exec drops the three characters after them.
const QString kNoticeCenterForm = QStringLiteral("frm_RecNotice");
const QString kMustReadForm = QStringLiteral("frm_MustNotice");
const QString kFlagCode = QStringLiteral("000");

const char *const kSiteSql =
    "select site_code as SITE_CODE, site_name as SITE_NAME, superior_site as SUPERIOR_SITE "
    "from tab_site order by site_code";
// The login site and every site below it; UNION stops at a cycle in the superior links.
const char *const kLoginSiteOwnerSql =
    "with recursive owned(code) as ("
    " select site_code from tab_site where site_name = :site"
    " union select s.site_code from tab_site s join owned o on s.superior_site = o.code) "
    "select t.site_code as SITE_CODE, t.site_name as SITE_NAME, t.superior_site as SUPERIOR_SITE "
    "from tab_site t join owned o on o.code = t.site_code order by t.site_code";
const char *const kLoginSiteSql =
    "select site_code as SITE_CODE, site_name as SITE_NAME, site_type as type, province as PROVINCE "
    "from tab_site where site_name = :site";

// Shows the host's site tree without letting the view change its check states.
class ReadOnlyDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &) override
    {
        return false;
    }
};

} // namespace

HostWindow::HostWindow(const HostConfig &config, platform::Connection *connection, QWidget *parent)
    : platform::HostMainWindow(parent)
    , m_config(config)
    , m_connection(connection)
    , m_loginSiteOwner(new platform::ClientDataSet(this))
    , m_site(new platform::ClientDataSet(this))
    , m_loginSite(new platform::ClientDataSet(this))
    , m_ownTree(new platform::CheckTree(this))
    , m_notOwnTree(new platform::CheckTree(this))
    , m_allTree(new platform::CheckTree(this))
    , m_serverClock([connection] { return ServerDateTime(*connection); })
{
    // The connection holds the database password; the window has no use for it.
    m_config.database.password.clear();
    setObjectName(QStringLiteral("MainForm"));
    m_baseTitle = QStringLiteral("站点客户端 - %1").arg(config.site.isEmpty() ? QStringLiteral("未登录") : config.site);
    setWindowTitle(m_baseTitle);
    resize(1100, 720);
    m_screen.setCursorShape(kHostBusyCursor, QCursor(Qt::BusyCursor));

    const struct
    {
        platform::ClientDataSet *dataSet;
        const char *name;
    } dataSets[] = {{m_loginSiteOwner, "loginSiteOwner"}, {m_site, "site"}, {m_loginSite, "loginSite"}};
    for (const auto &entry : dataSets) {
        entry.dataSet->setObjectName(QString::fromLatin1(entry.name));
        entry.dataSet->setRemoteServer(m_connection);
        this->dataSets().append(entry.dataSet);
    }
    const struct
    {
        platform::CheckTree *tree;
        const char *name;
    } trees[] = {{m_ownTree, "OwnerSiteTree1"}, {m_notOwnTree, "NotOwnerSiteTree1"}, {m_allTree, "AllSiteTree1"}};
    for (const auto &entry : trees) {
        entry.tree->setObjectName(QString::fromLatin1(entry.name));
        entry.tree->hide();
        this->trees().append(entry.tree);
    }

    buildValues();
    buildMenus();

    auto *sites = new QDockWidget(QStringLiteral("站点"), this);
    sites->setObjectName(QStringLiteral("SiteDock"));
    sites->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    m_siteView = new QTreeView(sites);
    m_siteView->setModel(&m_allTree->nodes());
    m_siteView->setItemDelegate(new ReadOnlyDelegate(m_siteView));
    m_siteView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_siteView->header()->hide();
    sites->setWidget(m_siteView);
    addDockWidget(Qt::LeftDockWidgetArea, sites);
    resizeDocks({sites}, {240}, Qt::Horizontal);
    mdiArea()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea()->setBackground(QColor(0x3a, 0x6e, 0xa5));
}

HostWindow::~HostWindow()
{
    // The module's windows go before the module.
    unloadLibrary();
}

void HostWindow::buildValues()
{
    const struct
    {
        const char *name;
        QString value;
    } values[] = {
        {"site", m_config.site},
        {"employeeName", m_config.employeeName},
        {"userType", m_config.userType},
        {"FTPNoticeAddress", m_config.ftpAddressHex},
        {"FTPNoticeUser", m_config.ftpUserHex},
        {"FTPNoticePassword", m_config.ftpPasswordHex},
        {"FTPNoticeDir", m_config.ftpDirHex},
        {"FTPNoticePort", m_config.ftpPortHex},
        {"NoticeFileDown", m_config.noticeFileDown},
        {"FTPNoticeTls", m_config.ftpTls},
        {"FTPNoticeCaFile", m_config.ftpCaFile},
        {"NoticeKeyGuid", m_config.keyGuid},
    };
    for (const auto &entry : values) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(entry.name));
        edit->setText(entry.value);
        edit->hide();
        this->values().append(edit);
    }
}

void HostWindow::buildMenus()
{
    QMenu *system = menuBar()->addMenu(QStringLiteral("系统(&S)"));
    m_queryAction = system->addAction(QStringLiteral("查询(&Q)"));
    platform::Connect(m_queryAction, &QAction::triggered, this, &HostWindow::runQuery);
    m_queryAction->setShortcut(QKeySequence(Qt::Key_F5));
    system->addSeparator();
    system->addAction(QStringLiteral("退出(&X)"), this, &QWidget::close);

    QMenu *notices = menuBar()->addMenu(QStringLiteral("消息(&M)"));
    m_noticeAction = notices->addAction(QStringLiteral("消息处理(&N)"));
    platform::Connect(m_noticeAction, &QAction::triggered, this, &HostWindow::openNoticeCenter);
    m_noticeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_mustReadAction = notices->addAction(QStringLiteral("必看消息(&R)"));
    platform::Connect(m_mustReadAction, &QAction::triggered, this, &HostWindow::openMustRead);
    m_noticeAction->setEnabled(false);
    m_mustReadAction->setEnabled(false);

    m_windowMenu = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    platform::Connect(m_windowMenu, &QMenu::aboutToShow, this, &HostWindow::fillWindowMenu);
    fillWindowMenu();

    QToolBar *bar = addToolBar(QStringLiteral("常用"));
    bar->setObjectName(QStringLiteral("MainToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(m_noticeAction);
    bar->addAction(m_mustReadAction);
    bar->addSeparator();
    bar->addAction(m_queryAction);

    m_formLabel = new QLabel(QStringLiteral("没有打开的窗体"), this);
    statusBar()->addWidget(m_formLabel, 1);
    m_unreadLabel = new QLabel(this);
    m_unreadLabel->setObjectName(QStringLiteral("UnreadLabel"));
    m_unreadLabel->hide();
    statusBar()->addPermanentWidget(m_unreadLabel);
    statusBar()->addPermanentWidget(new QLabel(QStringLiteral("站点：%1").arg(m_config.site), this));
    statusBar()->addPermanentWidget(new QLabel(QStringLiteral("用户：%1").arg(m_config.employeeName), this));
    const QString database = m_config.database.driver == QStringLiteral("QPSQL")
                                 ? QStringLiteral("PostgreSQL %1").arg(m_config.database.host)
                                 : QStringLiteral("SQLite %1").arg(QDir::toNativeSeparators(QFileInfo(m_config.database.database).fileName()));
    statusBar()->addPermanentWidget(new QLabel(QStringLiteral("数据库：%1").arg(database), this));
}

void HostWindow::fillWindowMenu()
{
    m_windowMenu->clear();
    m_windowMenu->addAction(QStringLiteral("层叠(&C)"), mdiArea(), &QMdiArea::cascadeSubWindows);
    m_windowMenu->addAction(QStringLiteral("平铺(&T)"), mdiArea(), &QMdiArea::tileSubWindows);
    m_windowMenu->addAction(QStringLiteral("全部关闭(&A)"), mdiArea(), &QMdiArea::closeAllSubWindows);
    const QList<QMdiSubWindow *> windows = mdiArea()->subWindowList();
    if (windows.isEmpty())
        return;
    m_windowMenu->addSeparator();
    int number = 1;
    for (QMdiSubWindow *window : windows) {
        QAction *action = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
        action->setCheckable(true);
        action->setChecked(window == mdiArea()->activeSubWindow());
        platform::Connect(action, &QAction::triggered, window, [this, window] { mdiArea()->setActiveSubWindow(window); });
    }
}

void HostWindow::loadHostData()
{
    const platform::Params site{{QStringLiteral("site"), m_config.site}};
    auto load = [](platform::ClientDataSet *dataSet, const char *sql, const platform::Params &params) {
        dataSet->close();
        dataSet->setCommandText(QString::fromLatin1(sql));
        dataSet->clearParams();
        for (const auto &param : params)
            dataSet->setParam(param.first, param.second);
        dataSet->open();
    };
    load(m_site, kSiteSql, {});
    load(m_loginSiteOwner, kLoginSiteOwnerSql, site);
    load(m_loginSite, kLoginSiteSql, site);
    const std::vector<SiteRow> rows = ReadSiteRows(*m_connection);
    BuildSiteTrees(rows, m_config.site, m_ownTree->nodes(), m_notOwnTree->nodes(), m_allTree->nodes());
    m_siteView->expandToDepth(1);
    m_serverClock.refresh();
}

QDateTime HostWindow::serverDateTime() const
{
    return m_serverClock.now();
}

bool HostWindow::loadLibrary(const QString &path, QString *error)
{
    QString file = path;
    if (file.isEmpty()) {
        // Beside the executable in a build; in the private library folder when installed.
        const QDir bin(QCoreApplication::applicationDirPath());
        file = bin.filePath(QStringLiteral("libNotice.so"));
        const QString installed = bin.filePath(QStringLiteral(NOTICE_INSTALLED_MODULE_DIR "/libNotice.so"));
        if (!QFileInfo::exists(file) && QFileInfo::exists(installed))
            file = QFileInfo(installed).canonicalFilePath();
    }
    m_library.setFileName(file);
    if (!m_library.load()) {
        if (error)
            *error = m_library.errorString();
        return false;
    }
    m_exec = reinterpret_cast<ExecFunction>(m_library.resolve("exec"));
    if (!m_exec) {
        if (error)
            *error = QStringLiteral("%1 没有导出 exec").arg(file);
        m_library.unload();
        return false;
    }
    m_noticeAction->setEnabled(true);
    m_mustReadAction->setEnabled(true);
    return true;
}

bool HostWindow::unloadLibrary()
{
    if (!m_exec)
        return true;
    mdiArea()->closeAllSubWindows();
    if (!mdiArea()->subWindowList().isEmpty())
        return false;
    // Windows that freed themselves on close must be gone before their code is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_exec = nullptr;
    m_noticeAction->setEnabled(false);
    m_mustReadAction->setEnabled(false);
    m_library.unload();
    return true;
}

void HostWindow::callExec(const QString &formName)
{
    if (!m_exec)
        return;
    const QByteArray name = platform::EncodeCodePage(QString(formName + kFlagCode), platform::kCodePageChinese);
    const intptr_t params[] = {reinterpret_cast<intptr_t>(m_connection)};
    m_exec(qobject_cast<QApplication *>(QCoreApplication::instance()), &m_screen, params, 0, name.constData());
}

void HostWindow::openNoticeCenter()
{
    callExec(kNoticeCenterForm);
    // The center records notices seen as it lists and shows them: the count follows.
    if (m_arrival)
        m_arrival->refreshCount();
}

void HostWindow::openMustRead()
{
    callExec(kMustReadForm);
}

void HostWindow::runQuery()
{
    // The form that last reported its activation, else the active child window: a form may be
    // the child window itself or the widget inside it.
    auto queryButtonOf = [](QObject *form) {
        return form ? qobject_cast<QAbstractButton *>(form->property("QueryButton").value<QObject *>()) : nullptr;
    };
    QAbstractButton *button = queryButtonOf(m_activeForm);
    if (!button && !m_activeForm) {
        if (QMdiSubWindow *window = mdiArea()->activeSubWindow())
            button = queryButtonOf(window) ? queryButtonOf(window) : queryButtonOf(window->widget());
    }
    if (!button) {
        statusBar()->showMessage(QStringLiteral("当前窗体没有查询"), 3000);
        return;
    }
    button->click();
}

QString HostWindow::formTitle(QObject *form)
{
    if (auto *widget = qobject_cast<QWidget *>(form)) {
        if (!widget->windowTitle().isEmpty())
            return widget->windowTitle();
    }
    return form ? form->objectName() : QString();
}

void HostWindow::formMessage(QEvent::Type type, QObject *form)
{
    const QString title = formTitle(form);
    if (type == platform::WM_FORM_CREATED) {
        m_formLabel->setText(QStringLiteral("已打开：%1").arg(title));
    } else if (type == platform::WM_FORM_ACTIVATED) {
        m_activeForm = form;
        m_formLabel->setText(QStringLiteral("当前窗体：%1").arg(title));
    } else if (type == platform::WM_FORM_CLOSED) {
        if (m_activeForm == form)
            m_activeForm = nullptr;
        m_formLabel->setText(QStringLiteral("已关闭：%1").arg(title));
        // The user may have read notices in it.
        if (m_arrival)
            m_arrival->refreshCount();
    }
}

void HostWindow::resetSearch(QObject *grid)
{
    m_currentGrid = grid;
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    // A child window that fails to close keeps the host open.
    const bool closed = platform::RunGuarded([this] { mdiArea()->closeAllSubWindows(); });
    if (!closed || !mdiArea()->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
}

void HostWindow::startArrival()
{
    if (m_arrival || !m_config.notify.enabled)
        return;
    // The listening connection needs the password the main connection was opened with.
    m_arrival = new NoticeArrival(m_connection->settings(), m_config.site, m_config.employeeName, m_config.notify, this);
    platform::Connect(m_arrival, &NoticeArrival::noticesArrived, this, &HostWindow::noticesArrived);
    platform::Connect(m_arrival, &NoticeArrival::unreadCountChanged, this, &HostWindow::showUnreadCount);
    platform::Connect(m_arrival, &NoticeArrival::listeningChanged, this, [this](bool listening, const QString &reason) {
        if (listening)
            showUnreadCount(m_arrival->unreadCount());
        else
            statusBar()->showMessage(QStringLiteral("新消息提醒暂停：%1。恢复连接后会自动补上期间的新消息。").arg(reason), 10000);
    });
    m_arrival->start();
}

void HostWindow::showUnreadCount(int count)
{
    m_unreadCount = count;
    // The notices without a seen record: the new ones not yet listed, and the must-see and
    // must-reply ones still waiting for the employee (listing records the ordinary ones seen).
    m_unreadLabel->setText(QStringLiteral("待处理消息：%1 条").arg(count));
    m_unreadLabel->setToolTip(QStringLiteral("还未列出的新消息，以及必看未看、必回未回的消息；打开“消息处理”查看。"));
    m_unreadLabel->setVisible(true);
    setWindowTitle(count > 0 ? QStringLiteral("%1（%2 条消息待处理）").arg(m_baseTitle).arg(count) : m_baseTitle);
}

void HostWindow::noticesArrived(const QList<ArrivedNotice> &notices)
{
    if (notices.isEmpty())
        return;
    const ArrivedNotice &last = notices.last();
    const QString line = QStringLiteral("新消息：%1（%2 %3），请打开“消息处理”查看。").arg(last.title, last.sendSite, last.person);
    statusBar()->showMessage(notices.size() == 1 ? line
                                                 : QStringLiteral("收到 %1 条新消息，最新一条：%2（%3 %4），请打开“消息处理”查看。")
                                                       .arg(notices.size())
                                                       .arg(last.title, last.sendSite, last.person),
                             15000);
    if (m_config.notify.trayMessages && QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : windowIcon(), this);
            m_tray->setToolTip(m_baseTitle);
            platform::Connect(m_tray, &QSystemTrayIcon::messageClicked, this, &HostWindow::openNoticeCenter);
            m_tray->show();
        }
        for (const ArrivedNotice &notice : notices)
            m_tray->showMessage(QStringLiteral("新消息：%1").arg(notice.title),
                                QStringLiteral("发送人：%1\n发布站点：%2\n点击这里打开“消息处理”。").arg(notice.person, notice.sendSite));
    }
    // An open notice center appends the new notices to its unread list and leaves the user on
    // the page they are on; a module whose form cannot do that gets the open request instead.
    if (QWidget *center = findChild<QWidget *>(kNoticeCenterForm)) {
        if (center->metaObject()->indexOfMethod("NoticesArrived()") < 0
            || !QMetaObject::invokeMethod(center, "NoticesArrived"))
            callExec(kNoticeCenterForm);
        if (m_arrival)
            m_arrival->refreshCount();
    }
    const bool mustSee = std::any_of(notices.begin(), notices.end(), [](const ArrivedNotice &n) { return n.mustSee; });
    if (mustSee && m_config.notify.openMustRead && m_exec) {
        if (!m_mustReadWait) {
            m_mustReadWait = new QTimer(this);
            m_mustReadWait->setInterval(500);
            platform::Connect(m_mustReadWait, &QTimer::timeout, this, &HostWindow::openMustReadWhenFree);
        }
        // Not inside this handler: the dialog runs a loop of its own.
        m_mustReadWait->start(0);
    }
}

void HostWindow::openMustReadWhenFree()
{
    if (QApplication::activeModalWidget()) {
        m_mustReadWait->start(500);
        return;
    }
    m_mustReadWait->stop();
    callExec(kMustReadForm);
    if (m_arrival)
        m_arrival->refreshCount();
}
