// Two sites on one PostgreSQL database, each in a host process of its own and logged in as its
// own site role (notice-admin grant-site), so that every statement runs under the database's
// rules: site A, a centre, sends a must-see, must-reply notice with an attachment to site B, a
// branch, and an ordinary notice to every site of the network (several chunk rows); B reads and
// replies in its must-read dialog, lists the other notice and finds both in its received query;
// A finds the reply in its unread list, B's employee in the notice's status, and deletes a chunk
// row of its notice to every site.
//
// The test runs this binary again for each site's part, with the part's role, the site's login
// and the database's name in the environment; a part is the same test in the child, which drives
// its own host.

#include "common/NoticeLibrary.h"
#include "library/NoticeEntry.h"
#include "common/SettingsKey.h"
#include "forms/base/frame_DataView.h"
#include "forms/notice/ufrm_MustNotice.h"
#include "forms/notice/ufrm_NoticeSee.h"
#include "forms/notice/ufrm_RecNotice.h"
#include "forms/notice/ufrm_SiteSelect.h"
#include "host/SiteTrees.h"
#include "platform/app/Screen.h"
#include "platform/checktree/CheckTree.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/grid/DataGrid.h"
#include "platform/richtext/RichEdit.h"
#include "store/NoticeStatements.h"
#include "support/MessageRecorder.h"
#include "support/TestDatabase.h"
#include "support/TestFtpServer.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

namespace {

const QString kSiteA = QStringLiteral("广东分拨中心");
const QString kEmployeeA = QStringLiteral("李明");
const QString kColleagueA = QStringLiteral("陈静");
const QString kSiteB = QStringLiteral("长沙分部");
const QString kEmployeeB = QStringLiteral("张伟");
const QString kTitle = QStringLiteral("盘点安排");
const QString kReplyTitle = QStringLiteral("回复：盘点安排");
const QString kEveryoneTitle = QStringLiteral("全网通知");
// Sites besides A and B, enough that a list of every site takes more than one chunk row.
constexpr int kOtherSites = 300;
const QString kAttachment = QStringLiteral("盘点表.xls");
const QByteArray kAttachmentData = QByteArray("xls").repeated(500);
const QString kSent = QStringLiteral("详细：发送成功！");

// The environment of a site's process.
constexpr char kRoleVar[] = "NOTICE_SITE_NETWORK_ROLE";
constexpr char kDatabaseVar[] = "NOTICE_SITE_NETWORK_DATABASE";
constexpr char kFtpFolderVar[] = "NOTICE_SITE_NETWORK_FTP_FOLDER";
constexpr char kEmployeeVar[] = "NOTICE_SITE_NETWORK_EMPLOYEE";
constexpr char kLoginVar[] = "NOTICE_SITE_NETWORK_LOGIN";

constexpr int kProcessMs = 120000;

const char *const kSites[][4] = {
    {"200000", "上海总部", "", "总部"},
    {"510000", "广东分拨中心", "200000", "分拨中心"},
    {"410100", "长沙分部", "200000", "分部"},
};

QStringList Titles(platform::DataGrid *grid)
{
    QStringList out;
    const int column = grid->findColumn(QStringLiteral("标题"));
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        out << grid->model()->index(row, column).data().toString();
    return out;
}

void ClickRow(platform::DataGrid *grid, int row)
{
    const QModelIndex index = grid->model()->index(row, grid->findColumn(QStringLiteral("标题")));
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
}

// Types text key by key; QTest::keyClicks knows ASCII only.
void TypeText(QWidget *target, const QString &text)
{
    target->setFocus();
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

void TypeAtEnd(platform::RichEdit *editor, const QString &text)
{
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    TypeText(editor, text);
}

// One site's host in this process, logged in as the site's role: the identity, the site
// datasets and the trees built as the host builds them, the FTP settings and the module started
// on the shared database.
class Site
{
public:
    Site(const QString &site, const QString &employee)
    {
        const std::optional<platform::ConnectionSettings> server = TestPostgresServer();
        if (!server) {
            ADD_FAILURE() << "no PostgreSQL server";
            return;
        }
        platform::ConnectionSettings settings = *server;
        settings.database = qEnvironmentVariable(kDatabaseVar);
        settings.user = qEnvironmentVariable(kLoginVar);
        m_db = std::make_unique<platform::Connection>(settings);
        m_db->open();
        EXPECT_EQ(m_db->query(QStringLiteral("SELECT notice_current_site()")).at(0, 0).toString(), site);

        m_host = std::make_unique<TestHost>();
        m_host->resize(1280, 860);
        m_host->setValue(QStringLiteral("site"), site);
        m_host->setValue(QStringLiteral("employeeName"), employee);
        const QString sites = QStringLiteral("select site_code as SITE_CODE, site_name as SITE_NAME, "
                                             "superior_site as SUPERIOR_SITE from tab_site order by site_code");
        open(m_host->addDataSet(QStringLiteral("site")), sites);
        open(m_host->addDataSet(QStringLiteral("loginSiteOwner")), sites);
        open(m_host->addDataSet(QStringLiteral("loginSite")),
             QStringLiteral("select site_code as SITE_CODE, site_name as SITE_NAME, site_type as type from tab_site "
                            "where site_name = :site"),
             {{QStringLiteral("site"), site}});
        platform::CheckTree *own = m_host->addTree(QStringLiteral("OwnerSiteTree1"));
        platform::CheckTree *other = m_host->addTree(QStringLiteral("NotOwnerSiteTree1"));
        platform::CheckTree *all = m_host->addTree(QStringLiteral("AllSiteTree1"));
        BuildSiteTrees(ReadSiteRows(*m_db), site, own->nodes(), other->nodes(), all->nodes());

        if (const std::optional<TestFtpServer> ftp = TestFtp()) {
            const auto setCiphered = [this](const char *name, const QString &text) {
                m_host->setValue(QString::fromLatin1(name), EncryptSettingValue(text, SettingsKey(QString())));
            };
            m_host->setValue(QString::fromLatin1(kKeyGuidHostValue), QString());
            setCiphered("FTPNoticeAddress", ftp->host);
            setCiphered("FTPNoticeUser", ftp->user);
            setCiphered("FTPNoticePassword", ftp->password);
            setCiphered("FTPNoticeDir", qEnvironmentVariable(kFtpFolderVar));
            setCiphered("FTPNoticePort", QString::number(ftp->port));
            m_host->setValue(QStringLiteral("FTPNoticeTls"), QString());
            m_host->setValue(QStringLiteral("FTPNoticeCaFile"), QString());
        }
        m_host->setServerDateTime(QDateTime::currentDateTime());
        m_host->show();
        m_started = QTest::qWaitForWindowExposed(m_host.get()) && LibraryStart();
        EXPECT_TRUE(m_started);
    }
    ~Site()
    {
        if (QWidget *open = frm_RecNotice.data()) {
            open->close();
            delete frm_RecNotice.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_started)
            DetachLibrary(DLL_PROCESS_DETACH);
        m_host.reset();
        m_db.reset();
    }

    bool started() const { return m_started; }
    TestHost *host() const { return m_host.get(); }

    // The request a host command makes for the form.
    void exec(const char *form)
    {
        const intptr_t params[] = {reinterpret_cast<intptr_t>(m_db.get())};
        NoticeExec(qApp, &m_screen, params, 0, form);
        QCoreApplication::processEvents();
    }
    Tfrm_RecNotice *openNoticeCenter()
    {
        exec("frm_RecNotice000");
        return qobject_cast<Tfrm_RecNotice *>(frm_RecNotice.data());
    }

    MessageRecorder boxes;

private:
    void open(platform::ClientDataSet *dataSet, const QString &sql, const platform::Params &params = {})
    {
        dataSet->setRemoteServer(m_db.get());
        dataSet->setCommandText(sql);
        for (const auto &param : params)
            dataSet->setParam(param.first, param.second);
        dataSet->open();
    }

    std::unique_ptr<platform::Connection> m_db;
    std::unique_ptr<TestHost> m_host;
    platform::Screen m_screen;
    bool m_started = false;
};

template <class T>
T *Child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Site A composes on page 3: B as the other site, must reply (which ticks must see), an attachment.
void SendAsA()
{
    Site a(kSiteA, kEmployeeA);
    ASSERT_TRUE(a.started());
    Tfrm_RecNotice *form = a.openNoticeCenter();
    ASSERT_TRUE(form);
    form->PageControl1->setCurrentIndex(2);

    bool chosen = false;
    QTimer::singleShot(0, form, [&] {
        ASSERT_TRUE(frm_SiteSelect);
        platform::CheckTreeNodes &nodes = frm_SiteSelect->fcTreeView1->nodes();
        for (int i = 0; i < nodes.count(); ++i)
            if (nodes.item(i)->caption() == kSiteB)
                nodes.item(i)->setChecked(true);
        chosen = true;
        QTest::mouseClick(frm_SiteSelect->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(form, "Button5"), Qt::LeftButton);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(Child<QPlainTextEdit>(form, "Memo2")->toPlainText(), QStringLiteral(";") + kSiteB + QStringLiteral(";"));

    QTest::mouseClick(Child<QCheckBox>(form, "CheckBox2"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_TRUE(Child<QCheckBox>(form, "CheckBox2")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "CheckBox3")->isChecked());

    QTemporaryDir local;
    QFile file(local.filePath(kAttachment));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kAttachmentData);
    file.close();
    auto *dialog = Child<QFileDialog>(form, "OpenDialog1");
    ASSERT_TRUE(dialog);
    dialog->setDirectory(local.path());
    QTimer::singleShot(0, [] {
        auto *open = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(open);
        auto *edit = open->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(edit);
        edit->setText(kAttachment);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(Child<QPushButton>(form, "Button7"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>(form, "Label17")->text(), QStringLiteral("附件：") + kAttachment);

    TypeText(Child<QLineEdit>(form, "DBEditEh4"), kTitle);
    TypeAtEnd(Child<platform::RichEdit>(form, "Editor"), QStringLiteral("请于周五前完成盘点并回复。"));
    QTest::mouseClick(Child<QPushButton>(form, "Button3"), Qt::LeftButton);
    ASSERT_TRUE(a.boxes.waitFor(1));
    EXPECT_EQ(a.boxes.asked.first().text, kSent);
    EXPECT_EQ(a.boxes.asked.size(), 1);

    // An ordinary notice to every other site of the network ("全国站点"): more sites than one
    // row's list holds. The flags stay from the last send: clearing must-see clears must-reply.
    QTest::mouseClick(Child<QCheckBox>(form, "CheckBox3"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_FALSE(Child<QCheckBox>(form, "CheckBox2")->isChecked());
    bool everyone = false;
    QTimer::singleShot(0, form, [&] {
        ASSERT_TRUE(frm_SiteSelect);
        platform::CheckTreeNodes &nodes = frm_SiteSelect->fcTreeView1->nodes();
        for (int i = 0; i < nodes.count(); ++i)
            nodes.item(i)->setChecked(true);
        for (int i = 0; i < nodes.count(); ++i)
            if (nodes.item(i)->caption() == kSiteA)
                nodes.item(i)->setChecked(false);
        everyone = true;
        QTest::mouseClick(frm_SiteSelect->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(form, "Button11"), Qt::LeftButton);
    ASSERT_TRUE(everyone);
    EXPECT_EQ(SiteListNames(Child<QPlainTextEdit>(form, "Memo2")->toPlainText()).size(), kOtherSites + 2);
    TypeText(Child<QLineEdit>(form, "DBEditEh4"), kEveryoneTitle);
    TypeAtEnd(Child<platform::RichEdit>(form, "Editor"), QStringLiteral("下周一起执行新的收件时间。"));
    QTest::mouseClick(Child<QPushButton>(form, "Button3"), Qt::LeftButton);
    ASSERT_TRUE(a.boxes.waitFor(2));
    EXPECT_EQ(a.boxes.asked.at(1).text, kSent);
    EXPECT_EQ(a.boxes.asked.size(), 2);
}

QStringList UnreadTitles(Tfrm_RecNotice *form)
{
    return Titles(Child<TDataView>(form, "DataView1")->DataViewGrid);
}

// Site B's must-read dialog lists the notice with its attachment; B shows it, replies and closes.
void ReadAndReplyAsB()
{
    Site b(kSiteB, kEmployeeB);
    ASSERT_TRUE(b.started());
    bool driven = false;
    QTimer::singleShot(0, qApp, [&] {
        auto *dialog = qobject_cast<Tfrm_MustNotice *>(frm_MustNotice.data());
        ASSERT_TRUE(dialog);
        driven = true;
        platform::DataGrid *grid = Child<TDataView>(dialog, "DataView1")->DataViewGrid;
        ASSERT_EQ(Titles(grid), QStringList{kTitle});
        const QModelIndex file = grid->model()->index(0, grid->findColumn(QStringLiteral("bl_file")));
        EXPECT_EQ(file.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        ClickRow(grid, 0);
        EXPECT_TRUE(Child<platform::RichEdit>(dialog, "Editor1")->toPlainText().contains(QStringLiteral("完成盘点")));
        TypeAtEnd(Child<platform::RichEdit>(dialog, "Editor"), QStringLiteral("已安排，周四完成。"));
        QTest::mouseClick(Child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
        ASSERT_TRUE(b.boxes.waitFor(1));
        EXPECT_EQ(b.boxes.asked.first().text, kSent);
        QTest::keyClick(dialog, Qt::Key_Escape);
        if (frm_MustNotice && frm_MustNotice->isVisible()) {
            ADD_FAILURE() << "the must-read dialog is still open";
            frm_MustNotice->hide();
        }
    });
    b.exec("frm_MustNotice000");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(driven);
    EXPECT_FALSE(frm_MustNotice);
    EXPECT_EQ(b.boxes.asked.size(), 1);

    // The notice center: the ordinary notice is unread (and recorded as seen by being listed),
    // the received query finds both; a branch may neither demand replies nor delete.
    Tfrm_RecNotice *form = b.openNoticeCenter();
    ASSERT_TRUE(form);
    EXPECT_EQ(UnreadTitles(form), QStringList{kEveryoneTitle});
    form->PageControl1->setCurrentIndex(2);
    EXPECT_FALSE(Child<QCheckBox>(form, "CheckBox2")->isEnabled());
    form->PageControl1->setCurrentIndex(3);
    EXPECT_FALSE(Child<QPushButton>(form, "Button10")->isEnabled());
    form->PageControl1->setCurrentIndex(1);
    const QDateTime now = QDateTime::currentDateTime();
    Child<QDateTimeEdit>(form, "DBDateTimeEditEh1")->setDateTime(now.addDays(-1));
    Child<QDateTimeEdit>(form, "DBDateTimeEditEh2")->setDateTime(now.addSecs(3600));
    Child<QPushButton>(form, "Button1")->click();
    QStringList received = Titles(Child<TDataView>(form, "DataView2")->DataViewGrid);
    received.sort();
    QStringList expected{kTitle, kEveryoneTitle};
    expected.sort();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(b.boxes.asked.size(), 1);
}

// Site A's unread list holds the reply; the sent notice's status lists B's employee as having seen it.
void CheckAsA()
{
    Site a(kSiteA, kEmployeeA);
    ASSERT_TRUE(a.started());
    Tfrm_RecNotice *form = a.openNoticeCenter();
    ASSERT_TRUE(form);
    EXPECT_EQ(UnreadTitles(form), QStringList{kReplyTitle});

    form->PageControl1->setCurrentIndex(3);
    const QDateTime now = QDateTime::currentDateTime();
    Child<QDateTimeEdit>(form, "DBDateTimeEditEh3")->setDateTime(now.addDays(-1));
    Child<QDateTimeEdit>(form, "DBDateTimeEditEh4")->setDateTime(now.addSecs(3600));
    Child<QPushButton>(form, "Button6")->click();
    platform::DataGrid *sent = Child<TDataView>(form, "DataView3")->DataViewGrid;
    const QStringList titles = Titles(sent);
    ASSERT_EQ(titles.count(kTitle), 1);
    const qsizetype chunks = titles.count(kEveryoneTitle);
    ASSERT_GE(chunks, 2);
    ASSERT_EQ(titles.size(), chunks + 1);
    ClickRow(sent, int(titles.indexOf(kTitle)));

    bool inspected = false;
    QTimer::singleShot(0, [&] {
        Tfrm_NoticeSee *dialog = frm_NoticeSee.data();
        ASSERT_TRUE(dialog);
        inspected = true;
        platform::DataGrid *seen = dialog->DataView1->DataViewGrid;
        ASSERT_EQ(seen->model()->rowCount(), 1);
        EXPECT_EQ(seen->model()->index(0, seen->findColumn(QStringLiteral("SITE_NAME"))).data().toString(), kSiteB);
        EXPECT_EQ(seen->model()->index(0, seen->findColumn(QStringLiteral("EMPLOYEE_NAME"))).data().toString(),
                  kEmployeeB);
        EXPECT_EQ(dialog->DataView2->DataViewGrid->model()->rowCount(), 0);
        dialog->done(0);
    });
    Child<QPushButton>(form, "Button8")->click();
    EXPECT_TRUE(inspected);
    EXPECT_TRUE(frm_NoticeSee.isNull());
    EXPECT_TRUE(a.boxes.asked.isEmpty());

    // A centre deletes one chunk row of its notice to every site (the question answered OK).
    ClickRow(sent, int(titles.indexOf(kEveryoneTitle)));
    Child<QPushButton>(form, "Button10")->click();
    ASSERT_TRUE(a.boxes.waitFor(2));
    EXPECT_EQ(a.boxes.asked.at(0).text, QStringLiteral("详细：您确定删除标题为\"%1\"的消息吗？").arg(kEveryoneTitle));
    EXPECT_EQ(a.boxes.asked.at(1).text, QStringLiteral("详细：成功删除消息！"));
    EXPECT_EQ(Titles(sent).count(kEveryoneTitle), chunks - 1);
}

// Another employee of site A: the reply is not for them.
void CheckAsColleague()
{
    Site a(kSiteA, qEnvironmentVariable(kEmployeeVar));
    ASSERT_TRUE(a.started());
    Tfrm_RecNotice *form = a.openNoticeCenter();
    ASSERT_TRUE(form);
    EXPECT_EQ(UnreadTitles(form), QStringList());
    EXPECT_TRUE(a.boxes.asked.isEmpty());
}

// Runs one site's part in a process of its own; answers whether it passed.
bool RunPart(const QString &role, const QString &login, const QString &database, const QString &ftpFolder,
             const QString &employee = {})
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRoleVar), role);
    env.insert(QString::fromLatin1(kDatabaseVar), database);
    env.insert(QString::fromLatin1(kFtpFolderVar), ftpFolder);
    env.insert(QString::fromLatin1(kEmployeeVar), employee);
    env.insert(QString::fromLatin1(kLoginVar), login);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=%1.%2")
                       .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    const bool finished = process.waitForFinished(kProcessMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(kProcessMs);
    }
    const QByteArray output = process.readAll();
    const bool passed = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                        && output.contains(QByteArray("part " + role.toUtf8() + ": passed"));
    if (!passed)
        ADD_FAILURE() << "part " << role.toStdString() << (finished ? "" : " did not finish") << ":\n"
                      << output.toStdString();
    return passed;
}

void RunRole(const QString &role)
{
    if (role == u"send-as-A")
        SendAsA();
    else if (role == u"read-and-reply-as-B")
        ReadAndReplyAsB();
    else if (role == u"check-as-A")
        CheckAsA();
    else if (role == u"check-as-colleague-of-A")
        CheckAsColleague();
    else
        ADD_FAILURE() << "unknown part " << role.toStdString();
    std::cout << "part " << role.toStdString() << ": "
              << (::testing::Test::HasFailure() ? "failed" : "passed") << std::endl;
}

TEST(SiteNetworkTest, MustReplyNoticeWithAttachmentFromSiteAToSiteBAndTheReplyBack)
{
    const QString role = qEnvironmentVariable(kRoleVar);
    if (!role.isEmpty()) {
        RunRole(role);
        return;
    }

    std::unique_ptr<platform::Connection> db = OpenTestDatabase(Backend::Postgres);
    const std::optional<TestFtpServer> ftp = TestFtp();
    if (!db || !ftp)
        GTEST_SKIP() << "no PostgreSQL or FTP server";
    for (const auto &site : kSites)
        db->execute(QStringLiteral("insert into tab_site (site_code, site_name, superior_site, site_type) "
                                   "values (:code, :name, :superior, :type)"),
                    {{QStringLiteral("code"), QString::fromUtf8(site[0])},
                     {QStringLiteral("name"), QString::fromUtf8(site[1])},
                     {QStringLiteral("superior"), *site[2] ? QVariant(QString::fromUtf8(site[2])) : QVariant()},
                     {QStringLiteral("type"), QString::fromUtf8(site[3])}});
    for (int i = 0; i < kOtherSites; ++i)
        db->execute(QStringLiteral("insert into tab_site (site_code, site_name, superior_site, site_type) "
                                   "values (:code, :name, '200000', '营业部')"),
                    {{QStringLiteral("code"), QStringLiteral("52%1").arg(i, 4, 10, QChar(u'0'))},
                     {QStringLiteral("name"), QStringLiteral("华南第%1号营业网点").arg(i + 1)}});
    // Each site's host logs in as the site's own role.
    const TestSiteRole loginA(*db, kSiteA);
    const TestSiteRole loginB(*db, kSiteB);
    const QString database = db->settings().database;
    const QString folder = ftp->newFolder(QStringLiteral("sites"));

    // 1. A sends: one row for B, flagged, with the uploaded file's path; and a notice to every
    //    other site in chunk rows.
    ASSERT_TRUE(RunPart(QStringLiteral("send-as-A"), loginA.name(), database, folder));
    platform::RowSet rows = db->query(QStringLiteral(
        "select GUID, REC_SITE, SPECIFY_PERSON, BL_MUST_SEE, BL_MUST_REPLY, ALLOW_RESTORE, FILE_PATH, PERSON "
        "from tab_notice where SEND_SITE = :s and TITLE = :t"),
        {{QStringLiteral("s"), kSiteA}, {QStringLiteral("t"), kTitle}});
    ASSERT_EQ(rows.rowCount(), 1);
    const QString guid = rows.at(0, 0).toString();
    EXPECT_EQ(rows.at(0, 1).toString(), QStringLiteral(";") + kSiteB + QStringLiteral(";"));
    EXPECT_EQ(rows.at(0, 2).toString(), QStringLiteral("ALL"));
    EXPECT_EQ(rows.at(0, 3).toInt(), 1);
    EXPECT_EQ(rows.at(0, 4).toInt(), 1);
    EXPECT_EQ(rows.at(0, 5).toInt(), 1);
    EXPECT_EQ(rows.at(0, 7).toString(), kEmployeeA);
    const QString filePath = rows.at(0, 6).toString();
    ASSERT_TRUE(filePath.endsWith(QStringLiteral(".xls"))) << filePath.toStdString();
    QFile uploaded(ftp->diskPath(folder + QLatin1Char('/') + filePath));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly)) << uploaded.fileName().toStdString();
    EXPECT_EQ(uploaded.readAll(), kAttachmentData);
    rows = db->query(QStringLiteral("select REC_SITE, SEND_SITE, BL_MUST_SEE, BL_MUST_REPLY from tab_notice where TITLE = :t"),
                     {{QStringLiteral("t"), kEveryoneTitle}});
    ASSERT_GE(rows.rowCount(), 2);
    QStringList everyone;
    for (int r = 0; r < rows.rowCount(); ++r) {
        everyone += SiteListNames(rows.at(r, 0).toString());
        EXPECT_EQ(rows.at(r, 1).toString(), kSiteA);
        EXPECT_EQ(rows.at(r, 2).toInt(), 0);
        EXPECT_EQ(rows.at(r, 3).toInt(), 0);
    }
    EXPECT_EQ(everyone.size(), kOtherSites + 2);
    EXPECT_TRUE(everyone.contains(kSiteB));
    EXPECT_FALSE(everyone.contains(kSiteA));
    const int chunkRows = rows.rowCount();

    // 2. B reads and replies: the reply goes to A's employee alone, B's seen record is written;
    //    B lists the notice to every site, which records it as seen too.
    ASSERT_TRUE(RunPart(QStringLiteral("read-and-reply-as-B"), loginB.name(), database, folder));
    rows = db->query(QStringLiteral("select REC_SITE, SPECIFY_PERSON, PERSON from tab_notice where SEND_SITE = :s"),
                     {{QStringLiteral("s"), kSiteB}});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.at(0, 0).toString(), QStringLiteral(";") + kSiteA + QStringLiteral(";"));
    EXPECT_EQ(rows.at(0, 1).toString(), kEmployeeA);
    EXPECT_EQ(rows.at(0, 2).toString(), kEmployeeB);
    rows = db->query(QStringLiteral("select SITE_NAME, EMPLOYEE_NAME from tab_notice_see where GUID = :g"),
                     {{QStringLiteral("g"), guid}});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.at(0, 0).toString(), kSiteB);
    EXPECT_EQ(rows.at(0, 1).toString(), kEmployeeB);
    rows = db->query(QStringLiteral("select s.SITE_NAME, s.EMPLOYEE_NAME from tab_notice_see s join tab_notice t on t.GUID = s.GUID "
                                    "where t.TITLE = :t"),
                     {{QStringLiteral("t"), kEveryoneTitle}});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.at(0, 0).toString(), kSiteB);
    EXPECT_EQ(rows.at(0, 1).toString(), kEmployeeB);

    // 3. A again: the reply unread, B's employee in the status, one chunk row deleted; a
    //    colleague of A gets nothing.
    EXPECT_TRUE(RunPart(QStringLiteral("check-as-A"), loginA.name(), database, folder));
    EXPECT_EQ(db->query(QStringLiteral("select count(*) from tab_notice where TITLE = :t"), {{QStringLiteral("t"), kEveryoneTitle}})
                  .at(0, 0).toInt(),
              chunkRows - 1);
    EXPECT_TRUE(RunPart(QStringLiteral("check-as-colleague-of-A"), loginA.name(), database, folder, kColleagueA));
}

} // namespace
