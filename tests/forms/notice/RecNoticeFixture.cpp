#include "RecNoticeFixture.h"

#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataGridModel.h"
#include "support/EventLoopWatch.h"

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

const QString RecNoticeTest::kSite = QStringLiteral("广东分拨中心");
const QString RecNoticeTest::kEmployee = QStringLiteral("李明");

namespace {

const char *const kSites[][4] = {
    {"200000", "上海总部", "", "总部"},
    {"510000", "广东分拨中心", "200000", "分拨中心"},
    {"510100", "广州分部", "510000", "分部"},
    {"410000", "湖南分拨中心", "200000", "分拨中心"},
};

} // namespace

void RecNoticeTest::SetUp()
{
    m_db = OpenTestDatabase(GetParam());
    if (!m_db)
        GTEST_SKIP() << "no database";
    for (const auto &site : kSites) {
        m_db->execute(QStringLiteral("insert into tab_site (site_code, site_name, superior_site, site_type) "
                                     "values (:code, :name, :superior, :type)"),
                      {{QStringLiteral("code"), QString::fromUtf8(site[0])},
                       {QStringLiteral("name"), QString::fromUtf8(site[1])},
                       {QStringLiteral("superior"), *site[2] ? QVariant(QString::fromUtf8(site[2])) : QVariant()},
                       {QStringLiteral("type"), QString::fromUtf8(site[3])}});
    }
}

void RecNoticeTest::startModule(const QString &site, const QString &employee, const QString &loginSiteType)
{
    m_host = std::make_unique<TestHost>();
    m_host->resize(1280, 860);
    m_host->setValue(QStringLiteral("site"), site);
    m_host->setValue(QStringLiteral("employeeName"), employee);
    // On PostgreSQL the database deletes for the site of the login.
    MapLoginToSite(*m_db, site);
    auto open = [this](platform::ClientDataSet *dataSet, const QString &sql, const platform::Params &params) {
        dataSet->setRemoteServer(m_db.get());
        dataSet->setCommandText(sql);
        for (const auto &param : params)
            dataSet->setParam(param.first, param.second);
        dataSet->open();
    };
    const QString sites = QStringLiteral("select site_code as SITE_CODE, site_name as SITE_NAME, "
                                         "superior_site as SUPERIOR_SITE from tab_site order by site_code");
    open(m_host->addDataSet(QStringLiteral("site")), sites, {});
    open(m_host->addDataSet(QStringLiteral("loginSiteOwner")), sites, {});
    m_loginSite = m_host->addDataSet(QStringLiteral("loginSite"));
    open(m_loginSite, QStringLiteral("select CAST(:type AS VARCHAR(50)) as type"), {{QStringLiteral("type"), loginSiteType}});
    m_host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
    ASSERT_TRUE(LibraryStart());
    m_started = true;
}

void RecNoticeTest::TearDown()
{
    if (m_started) {
        ExpectEventLoopSettles("the test body");
        closeNoticeCenter();
        DetachLibrary(DLL_PROCESS_DETACH);
    }
    m_host.reset();
    m_db.reset();
}

void RecNoticeTest::openNoticeCenter()
{
    if (!m_started)
        startModule();
    const intptr_t params[] = {reinterpret_cast<intptr_t>(m_db.get())};
    NoticeExec(qApp, &m_screen, params, 0, "frm_RecNotice000");
    // Errors of the creation handler show once the event loop runs.
    QCoreApplication::processEvents();
}

void RecNoticeTest::closeNoticeCenter()
{
    if (QWidget *open = frm_RecNotice.data()) {
        open->close();
        delete frm_RecNotice.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString RecNoticeTest::addNotice(const TestNotice &n)
{
    const QDateTime at = QDateTime::currentDateTime().addSecs(-qint64(n.minutesAgo) * 60);
    m_db->execute(
        QStringLiteral("insert into tab_notice (NOTICE_DATETIME, SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, "
                       "ALLOW_RESTORE, BL_MUST_SEE, BL_MUST_REPLY, SPECIFY_PERSON) "
                       "values (:at, :send, :person, :title, :rec, :body, :allow, :see, :reply, :specify)"),
        {{QStringLiteral("at"), at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
         {QStringLiteral("send"), n.sendSite},
         {QStringLiteral("person"), n.person},
         {QStringLiteral("title"), n.title},
         {QStringLiteral("rec"), n.recSites},
         {QStringLiteral("body"), n.body},
         {QStringLiteral("allow"), n.allowReply},
         {QStringLiteral("see"), n.mustSee},
         {QStringLiteral("reply"), n.mustReply},
         {QStringLiteral("specify"), n.specifyPerson}});
    const platform::RowSet rows =
        m_db->query(QStringLiteral("select GUID from tab_notice where TITLE = :title"), {{QStringLiteral("title"), n.title}});
    EXPECT_EQ(rows.rowCount(), 1) << n.title.toStdString();
    return rows.rowCount() ? rows.at(0, 0).toString() : QString();
}

qint64 RecNoticeTest::count(const QString &sql, const platform::Params &params)
{
    const platform::RowSet rows = m_db->query(sql, params);
    return rows.rowCount() == 1 ? rows.at(0, 0).toLongLong() : -1;
}

qint64 RecNoticeTest::seenCount(const QString &guid)
{
    return count(QStringLiteral("select count(*) from tab_notice_see where GUID = :g and SITE_NAME = :s and "
                                "EMPLOYEE_NAME = :e"),
                 {{QStringLiteral("g"), guid}, {QStringLiteral("s"), kSite}, {QStringLiteral("e"), kEmployee}});
}

Tfrm_RecNotice *RecNoticeTest::form() const
{
    return qobject_cast<Tfrm_RecNotice *>(frm_RecNotice.data());
}

platform::DataGrid *RecNoticeTest::unreadGrid() const
{
    auto *view = widget<QWidget>("DataView1");
    return view ? view->findChild<platform::DataGrid *>(QStringLiteral("DataViewGrid")) : nullptr;
}

void RecNoticeTest::openPage(int index)
{
    auto *pages = widget<QTabWidget>("PageControl1");
    ASSERT_TRUE(pages);
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, Qt::NoModifier, pages->tabBar()->tabRect(index).center());
    ASSERT_EQ(pages->currentIndex(), index);
}

void RecNoticeTest::clickRow(platform::DataGrid *grid, int row)
{
    const int column = grid->findColumn(QStringLiteral("标题"));
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
}

QStringList RecNoticeTest::listedTitles() const
{
    QStringList titles;
    platform::DataGrid *grid = unreadGrid();
    const int column = grid->findColumn(QStringLiteral("标题"));
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        titles << grid->model()->index(row, column).data().toString();
    return titles;
}

void RecNoticeTest::typeInto(QWidget *editor, const QString &text)
{
    auto *edit = qobject_cast<QTextEdit *>(editor);
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    TypeText(edit, text);
}

void TypeText(QWidget *target, const QString &text)
{
    // QTest::keyClicks knows ASCII only; a key with its text reaches the widget as typing does.
    for (QChar ch : text) {
        const int key = ch == u'\n' ? int(Qt::Key_Return) : (ch == u' ' ? int(Qt::Key_Space) : 0);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch == u'\n' ? QStringLiteral("\r") : QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}
