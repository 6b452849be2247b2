// Page 3 of the notice center: recipients, flag rules and the send, driven through the widgets.

#include "RecNoticeFixture.h"

#include "common/SettingsKey.h"
#include "forms/notice/ufrm_NoticeFileSave.h"
#include "forms/notice/ufrm_SiteSelect.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Exception.h"
#include "platform/ftp/FtpClient.h"
#include "platform/richtext/RichEdit.h"
#include "platform/text/Codepage.h"
#include "support/FileDialogAnswer.h"
#include "support/TestFtpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include <signal.h>

namespace {

using platform::MessageIcon;

const QString kCaption = QStringLiteral("消息处理");
const QString kOther = QStringLiteral("湖南分拨中心");
const QString kOwn = QStringLiteral("广州分部");

// A name of exactly bytes GB18030 bytes: "站" then digits of n, padded with 'x'.
QString NameOfBytes(int n, int bytes)
{
    QString name = QStringLiteral("站") + QString::number(n);
    while (platform::Gb18030Length(name) < bytes)
        name += QLatin1Char('x');
    return name;
}

QString ListOf(const QStringList &names)
{
    return names.isEmpty() ? QString() : QStringLiteral(";") + names.join(QLatin1Char(';')) + QStringLiteral(";");
}

// Names whose site list is exactly totalBytes long: 9-byte names, the last one padded.
QStringList NamesForListBytes(int totalBytes)
{
    QStringList names;
    int used = 1;
    while (totalBytes - used - 10 > 40) {
        names << NameOfBytes(10000 + names.size(), 9);
        used += 10;
    }
    names << NameOfBytes(10000 + names.size(), totalBytes - used - 1);
    return names;
}

// An FTP server of the test's own (tests/support/ftp-server.sh), which the test may kill.
class OwnFtpServer
{
public:
    OwnFtpServer() : m_dir(m_base.filePath(QStringLiteral("ftp")))
    {
        if (!run(QStringLiteral("start")))
            return;
        const QByteArray previous = qgetenv("NOTICE_TEST_FTP_ENV");
        qputenv("NOTICE_TEST_FTP_ENV", QFile::encodeName(m_dir + QStringLiteral("/server.env")));
        server = TestFtp();
        qputenv("NOTICE_TEST_FTP_ENV", previous);
    }
    ~OwnFtpServer() { run(QStringLiteral("stop")); }

    // Ends the server at once, as a crash would; any thread.
    void kill() const
    {
        QFile pid(m_dir + QStringLiteral("/pid"));
        if (pid.open(QIODevice::ReadOnly))
            ::kill(pid_t(pid.readAll().trimmed().toLongLong()), SIGKILL);
    }

    std::optional<TestFtpServer> server;

private:
    bool run(const QString &command)
    {
        QProcess script;
        script.start(QStringLiteral(NOTICE_SOURCE_DIR "/tests/support/ftp-server.sh"), {command, m_dir});
        const bool done = script.waitForFinished(60000) && script.exitCode() == 0;
        EXPECT_TRUE(done) << command.toStdString() << ": " << script.readAllStandardError().toStdString();
        return done;
    }

    QTemporaryDir m_base;
    QString m_dir;
};

// Every warning the process logs while it lives.
class WarningRecorder
{
public:
    WarningRecorder()
    {
        s_warnings.clear();
        s_previous = qInstallMessageHandler(&record);
    }
    ~WarningRecorder() { qInstallMessageHandler(s_previous); }
    static QStringList warnings()
    {
        std::lock_guard lock(s_lock);
        return s_warnings;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg) {
            std::lock_guard lock(s_lock);
            s_warnings << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_lock;
    static inline QStringList s_warnings;
};

// The files (temporary ones too) a folder of the server's disk holds.
QStringList FilesIn(const QString &path)
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class ComposeTest : public RecNoticeTest
{
protected:
    void SetUp() override
    {
        RecNoticeTest::SetUp();
        if (IsSkipped())
            return;
    }

    // Opens the notice center on page 3 with the site trees of the host.
    void openCompose(const QString &loginSiteType = QStringLiteral("分拨中心"),
                     const QStringList &allSites = {})
    {
        startModule(kSite, kEmployee, loginSiteType);
        platform::CheckTree *own = m_host->addTree(QStringLiteral("OwnerSiteTree1"));
        platform::CheckTree *other = m_host->addTree(QStringLiteral("NotOwnerSiteTree1"));
        platform::CheckTree *all = m_host->addTree(QStringLiteral("AllSiteTree1"));
        platform::CheckTreeNode *self = own->nodes().add(nullptr, kSite, QStringLiteral("站点"));
        own->nodes().add(self, kOwn, QStringLiteral("站点"));
        platform::CheckTreeNode *province = other->nodes().add(nullptr, QStringLiteral("湖南省"), QStringLiteral("省份"));
        other->nodes().add(province, kOther, QStringLiteral("站点"));
        all->nodes().beginUpdate();
        for (const QString &name : allSites)
            all->nodes().add(nullptr, name, QStringLiteral("站点"));
        all->nodes().endUpdate();
        openNoticeCenter();
        ASSERT_TRUE(form());
        widget<QTabWidget>("PageControl1")->setCurrentIndex(2);
    }

    // Presses a recipient button; the site dialog is answered by answer (ticks, then a button).
    void chooseSites(const char *button, const std::function<void(Tfrm_SiteSelect *)> &answer)
    {
        bool answered = false;
        QTimer::singleShot(0, form(), [&] {
            Tfrm_SiteSelect *dialog = frm_SiteSelect;
            ASSERT_TRUE(dialog);
            answered = true;
            answer(dialog);
        });
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
        EXPECT_TRUE(answered);
        // The host's window is active again once the dialog is gone, as on a desktop.
        m_host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
    }
    // Ticks the named sites and accepts.
    void tickAndAccept(const char *button, const QStringList &names)
    {
        chooseSites(button, [names](Tfrm_SiteSelect *dialog) {
            platform::CheckTreeNodes &nodes = dialog->fcTreeView1->nodes();
            for (int i = 0; i < nodes.count(); ++i)
                if (names.contains(nodes.item(i)->caption()))
                    nodes.item(i)->setChecked(true);
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        });
    }
    // Every site of the all-sites tree.
    void chooseWholeCountry()
    {
        chooseSites("Button11", [](Tfrm_SiteSelect *dialog) {
            QTest::mouseClick(dialog->Button4, Qt::LeftButton);
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        });
    }

    void typeTitle(const QString &text)
    {
        auto *title = widget<QLineEdit>("DBEditEh4");
        title->setFocus();
        TypeText(title, text);
    }
    void typeBody(const QString &text) { typeInto(widget<QWidget>("Editor"), text); }
    QString memo() const { return widget<QPlainTextEdit>("Memo2")->toPlainText(); }
    void press() { QTest::mouseClick(widget<QPushButton>("Button3"), Qt::LeftButton); }

    // One FTP setting as the host keeps it: cipher text under the default key.
    void setFtpValue(const char *name, const QString &plain)
    {
        m_host->setValue(QString::fromLatin1(name), EncryptSettingValue(plain, SettingsKey(QString())));
    }

    // The host's FTP settings for the test server on the port given, in a new base folder that
    // it answers; the server's date is 2024-03-09.
    QString useFtp(TestFtpServer &server, const QString &port)
    {
        const QString base = server.newFolder(QStringLiteral("附件"));
        m_host->setValue(QString::fromLatin1(kKeyGuidHostValue), QString());
        setFtpValue("FTPNoticeAddress", server.host);
        setFtpValue("FTPNoticeUser", server.user);
        setFtpValue("FTPNoticePassword", server.password);
        setFtpValue("FTPNoticeDir", base);
        setFtpValue("FTPNoticePort", port);
        m_host->setValue(QStringLiteral("FTPNoticeTls"), QString());
        m_host->setValue(QStringLiteral("FTPNoticeCaFile"), QString());
        m_host->setServerDateTime(QDateTime(QDate(2024, 3, 9), QTime(10, 0, 0)));
        return base;
    }

    // Chooses the file through Button7 and the form's file dialog.
    void chooseAttachment(const QString &path);
    bool ticked(const char *name) const { return widget<QCheckBox>(name)->isChecked(); }

    QStringList storedRecSites()
    {
        const platform::RowSet rows = m_db->query(QStringLiteral("select REC_SITE from tab_notice"));
        QStringList out;
        for (int i = 0; i < rows.rowCount(); ++i)
            out << rows.at(i, 0).toString();
        return out;
    }
    qint64 notices() { return count(QStringLiteral("select count(*) from tab_notice")); }

    // A notice to the other site with a file of that many bytes attached, whose rows the
    // database will refuse once the file is on the server.
    void composeRefusedAttachmentSend(const QTemporaryDir &local, qsizetype bytes)
    {
        const QString path = local.filePath(QStringLiteral("盘点.doc"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'd'));
        file.close();
        chooseAttachment(path);
        tickAndAccept("Button5", {kOther});
        typeTitle(QStringLiteral("附件通知"));
        typeBody(QStringLiteral("见附件"));
        refuseRowsNaming(kOther);
    }

    // A trigger refusing every row whose REC_SITE names the site.
    void refuseRowsNaming(const QString &site)
    {
        const QString pattern = QStringLiteral("%;") + site + QStringLiteral(";%");
        if (GetParam() == Backend::Sqlite) {
            m_db->execute(QStringLiteral("CREATE TRIGGER refuse_site BEFORE INSERT ON tab_notice WHEN NEW.REC_SITE "
                                         "LIKE '%1' BEGIN SELECT RAISE(ABORT, 'site refused by trigger'); END")
                              .arg(pattern));
        } else {
            m_db->execute(QStringLiteral("CREATE FUNCTION refuse_site() RETURNS trigger AS $$ BEGIN IF NEW.REC_SITE "
                                         "LIKE '%1' THEN RAISE EXCEPTION 'site refused by trigger'; END IF; "
                                         "RETURN NEW; END $$ LANGUAGE plpgsql")
                              .arg(pattern));
            m_db->execute(QStringLiteral("CREATE TRIGGER refuse_site BEFORE INSERT ON tab_notice FOR EACH ROW "
                                         "EXECUTE FUNCTION refuse_site()"));
        }
    }
    void dropRefusal()
    {
        m_db->execute(QStringLiteral("DROP TRIGGER refuse_site") +
                      (GetParam() == Backend::Sqlite ? QString() : QStringLiteral(" ON tab_notice")));
    }
};

TEST_P(ComposeTest, RecipientButtonsReplaceTheListAndClosingWithoutChoosingEmptiesIt)
{
    openCompose();
    tickAndAccept("Button4", {kOwn});
    EXPECT_EQ(memo(), QStringLiteral(";广州分部;"));
    tickAndAccept("Button4", {kSite, kOwn});
    EXPECT_EQ(memo(), QStringLiteral(";广东分拨中心;广州分部;"));

    bool hidden = false;
    chooseSites("Button5", [&](Tfrm_SiteSelect *dialog) {
        hidden = dialog->Button3->isHidden() && dialog->Button4->isHidden() && !dialog->Button1->isHidden();
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    EXPECT_TRUE(hidden);
    EXPECT_EQ(memo(), QString());

    tickAndAccept("Button5", {kOther});
    EXPECT_EQ(memo(), QStringLiteral(";湖南分拨中心;"));

    // With no recipients left the send stops at the recipient check.
    chooseSites("Button5", [](Tfrm_SiteSelect *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(memo(), QString());
    typeTitle(QStringLiteral("标题"));
    typeBody(QStringLiteral("内容"));
    m_boxes.asked.clear();
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：您没有选择接收消息的站点！"));
    EXPECT_EQ(notices(), 0);
}

// Checks made before anything reaches the database do not depend on it: one backend runs them.
class ComposeInputTest : public ComposeTest
{
};

TEST_P(ComposeInputTest, FlagRulesHoldEachOtherInLine)
{
    openCompose();
    struct Case
    {
        const char *name;
        QList<const char *> clicks;
        bool allow, mustSee, mustReply;
    };
    const Case cases[] = {
        {"fresh page", {}, true, false, false},
        {"must reply ticks must see", {"CheckBox2"}, true, true, true},
        {"clearing must see clears must reply", {"CheckBox2", "CheckBox3"}, true, false, false},
        {"clearing allow reply clears must reply", {"CheckBox2", "CheckBox1"}, false, true, false},
        {"must reply ticks allow reply again", {"CheckBox1", "CheckBox2"}, true, true, true},
        {"must see alone", {"CheckBox3"}, true, true, false},
        {"clearing must see without must reply", {"CheckBox3", "CheckBox3"}, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        widget<QCheckBox>("CheckBox2")->setChecked(false);
        widget<QCheckBox>("CheckBox3")->setChecked(false);
        widget<QCheckBox>("CheckBox1")->setChecked(true);
        for (const char *box : c.clicks)
            QTest::mouseClick(widget<QCheckBox>(box), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        EXPECT_EQ(ticked("CheckBox1"), c.allow);
        EXPECT_EQ(ticked("CheckBox3"), c.mustSee);
        EXPECT_EQ(ticked("CheckBox2"), c.mustReply);
    }
    EXPECT_TRUE(m_boxes.asked.isEmpty());
}

TEST_P(ComposeInputTest, MustReplyStaysDisabledForSitesThatAreNotCentral)
{
    openCompose(QStringLiteral("分部"));
    auto *mustReply = widget<QCheckBox>("CheckBox2");
    EXPECT_FALSE(mustReply->isEnabled());
    QTest::mouseClick(mustReply, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_FALSE(mustReply->isChecked());
    EXPECT_FALSE(ticked("CheckBox3"));
}

TEST_P(ComposeInputTest, InputChecksRunInOrderWithTheirMessageAndFocus)
{
    openCompose();
    const QString fifty = QString(50, QChar(0x6D88));   // 100 bytes
    struct Case
    {
        const char *name;
        QString title;
        bool recipients;
        QString body;
        const char *message;
        const char *focus;
    };
    const Case cases[] = {
        {"nothing", QString(), false, QString(), "详细：您没有填写标题！", "DBEditEh4"},
        {"blank title", QStringLiteral("  \t "), true, QStringLiteral("内容"), "详细：您没有填写标题！", "DBEditEh4"},
        {"no recipients", QStringLiteral("标题"), false, QStringLiteral("内容"), "详细：您没有选择接收消息的站点！", "Memo2"},
        {"no body", QStringLiteral("标题"), true, QStringLiteral("  "), "详细：您没有填写消息内容！", "Editor"},
        {"101 bytes", fifty + QLatin1Char('x'), true, QStringLiteral("内容"), "详细：消息标题最多100个字符(50个汉字)！",
         "DBEditEh4"},
        {"101 bytes ending in a blank", fifty + QLatin1Char(' '), true, QStringLiteral("内容"),
         "详细：消息标题最多100个字符(50个汉字)！", "DBEditEh4"},
        {"too long and no body: body first", fifty + QLatin1Char('x'), true, QString(), "详细：您没有填写消息内容！",
         "Editor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        widget<QLineEdit>("DBEditEh4")->clear();
        widget<QWidget>("Editor")->setProperty("plainText", QString());
        if (c.recipients)
            tickAndAccept("Button5", {kOther});
        else
            chooseSites("Button5", [](Tfrm_SiteSelect *d) { QTest::mouseClick(d->Button2, Qt::LeftButton); });
        typeTitle(c.title);
        typeBody(c.body);
        widget<QPushButton>("Button3")->setFocus();
        m_boxes.asked.clear();
        press();
        ASSERT_EQ(m_boxes.asked.size(), 1);
        EXPECT_EQ(m_boxes.asked.at(0).text, QString::fromUtf8(c.message));
        EXPECT_EQ(m_boxes.asked.at(0).caption, kCaption);
        EXPECT_EQ(m_boxes.asked.at(0).icon, MessageIcon::Warning);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
    }
    EXPECT_EQ(notices(), 0);

    // 50 Chinese characters are exactly 100 bytes and pass.
    widget<QLineEdit>("DBEditEh4")->clear();
    typeTitle(fifty);
    typeBody(QStringLiteral("内容"));
    m_boxes.asked.clear();
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：发送成功！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tab_notice where TITLE = :t"), {{QStringLiteral("t"), fifty}}), 1);
}

TEST_P(ComposeTest, SendToOneSiteStoresEveryFieldAndKeepsRecipientsAndFlags)
{
    openCompose();
    tickAndAccept("Button5", {kOther});
    QTest::mouseClick(widget<QCheckBox>("CheckBox2"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    const QString title = QStringLiteral(" 关于盘点的通知 ");
    typeTitle(title);
    typeBody(QStringLiteral("请各站点于周五前完成盘点。"));
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：发送成功！"));
    EXPECT_EQ(m_boxes.asked.at(0).icon, MessageIcon::Information);
    EXPECT_EQ(m_boxes.asked.at(0).caption, kCaption);

    const platform::RowSet rows = m_db->query(QStringLiteral(
        "select SEND_SITE, PERSON, TITLE, REC_SITE, CONTENT, CONTENT1, CONTENT2, ALLOW_RESTORE, BL_MUST_SEE, "
        "BL_MUST_REPLY, SPECIFY_PERSON, FILE_PATH, GUID, NOTICE_DATETIME from tab_notice"));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.at(0, 0).toString(), kSite);
    EXPECT_EQ(rows.at(0, 1).toString(), kEmployee);
    EXPECT_EQ(rows.at(0, 2).toString(), title);
    EXPECT_EQ(rows.at(0, 3).toString(), QStringLiteral(";湖南分拨中心;"));
    EXPECT_TRUE(rows.at(0, 4).toString().startsWith(QStringLiteral("{\\rtf")));
    EXPECT_TRUE(rows.at(0, 5).toString().isEmpty());
    EXPECT_TRUE(rows.at(0, 6).toString().isEmpty());
    EXPECT_EQ(rows.at(0, 7).toInt(), 1);
    EXPECT_EQ(rows.at(0, 8).toInt(), 1);
    EXPECT_EQ(rows.at(0, 9).toInt(), 1);
    EXPECT_EQ(rows.at(0, 10).toString(), QStringLiteral("ALL"));
    EXPECT_TRUE(rows.at(0, 11).isNull());
    EXPECT_FALSE(rows.at(0, 12).toString().isEmpty());
    EXPECT_FALSE(rows.at(0, 13).isNull());

    // After success: title and body empty, recipients and flags kept, attachment line cleared.
    EXPECT_EQ(widget<QLineEdit>("DBEditEh4")->text(), QString());
    EXPECT_TRUE(widget<platform::RichEdit>("Editor")->document()->isEmpty());
    EXPECT_EQ(memo(), QStringLiteral(";湖南分拨中心;"));
    EXPECT_TRUE(ticked("CheckBox1") && ticked("CheckBox2") && ticked("CheckBox3"));
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件："));
}

TEST_P(ComposeTest, ListsOf4000BytesGiveOneRowAnd4001BytesTwo)
{
    const QStringList one = NamesForListBytes(4000);
    const QStringList two = NamesForListBytes(4001);
    ASSERT_EQ(platform::Gb18030Length(ListOf(one)), 4000);
    ASSERT_EQ(platform::Gb18030Length(ListOf(two)), 4001);
    QStringList sites = one;
    sites << two.last();
    openCompose(QStringLiteral("分拨中心"), sites);

    chooseSites("Button11", [&](Tfrm_SiteSelect *dialog) {
        platform::CheckTreeNodes &nodes = dialog->fcTreeView1->nodes();
        for (int i = 0; i < nodes.count(); ++i)
            nodes.item(i)->setChecked(one.contains(nodes.item(i)->caption()));
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    ASSERT_EQ(memo(), ListOf(one));
    typeTitle(QStringLiteral("一行"));
    typeBody(QStringLiteral("内容"));
    press();
    EXPECT_EQ(storedRecSites(), QStringList{ListOf(one)});

    m_db->execute(QStringLiteral("delete from tab_notice"));
    chooseSites("Button11", [&](Tfrm_SiteSelect *dialog) {
        platform::CheckTreeNodes &nodes = dialog->fcTreeView1->nodes();
        for (int i = 0; i < nodes.count(); ++i)
            nodes.item(i)->setChecked(two.contains(nodes.item(i)->caption()));
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    ASSERT_EQ(memo(), ListOf(two));
    typeTitle(QStringLiteral("两行"));
    typeBody(QStringLiteral("内容"));
    press();
    QStringList rows = storedRecSites();
    std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const QString first = ListOf(two.mid(0, two.size() - 1));
    const QString second = QStringLiteral(";") + two.last() + QStringLiteral(";");
    EXPECT_EQ(rows, (QStringList{first, second}));
    // The second row begins with the semicolon that ends the first.
    EXPECT_EQ(first + second.mid(1), ListOf(two));
    EXPECT_EQ(m_boxes.asked.size(), 2);
}

TEST_P(ComposeTest, TheWholeCountryOf40000SitesIsStoredWithEverySiteOnce)
{
    QStringList sites;
    for (int i = 0; i < 40000; ++i)
        sites << QStringLiteral("网点%1").arg(i, 5, 10, QLatin1Char('0'));
    openCompose(QStringLiteral("分拨中心"), sites);
    ASSERT_TRUE(widget<QPushButton>("Button11")->isVisible());
    chooseWholeCountry();
    typeTitle(QStringLiteral("全国通知"));
    typeBody(QStringLiteral("内容"));
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：发送成功！"));

    QStringList held;
    const QStringList rows = storedRecSites();
    EXPECT_GT(rows.size(), 1);
    for (const QString &row : rows) {
        EXPECT_LE(platform::Gb18030Length(row), 4000);
        EXPECT_TRUE(row.startsWith(QLatin1Char(';')) && row.endsWith(QLatin1Char(';')));
        held << row.mid(1, row.size() - 2).split(QLatin1Char(';'));
    }
    EXPECT_EQ(held.size(), sites.size());
    EXPECT_EQ(QSet<QString>(held.begin(), held.end()), QSet<QString>(sites.begin(), sites.end()));
}

TEST_P(ComposeTest, ARefusedSecondChunkStoresNothingAndKeepsThePage)
{
    QStringList two = NamesForListBytes(4001);
    const QString refused = two.last();
    openCompose(QStringLiteral("分拨中心"), two);
    refuseRowsNaming(refused);
    chooseWholeCountry();
    ASSERT_EQ(memo(), ListOf(two));
    typeTitle(QStringLiteral("分两行"));
    typeBody(QStringLiteral("内容"));
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    const QString text = m_boxes.asked.at(0).text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("详细："))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("site refused by trigger"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("发送失败！"))) << text.toStdString();
    EXPECT_EQ(m_boxes.asked.at(0).icon, MessageIcon::Warning);
    EXPECT_EQ(notices(), 0);
    // Everything stays for a second press.
    EXPECT_EQ(widget<QLineEdit>("DBEditEh4")->text(), QStringLiteral("分两行"));
    EXPECT_EQ(widget<platform::RichEdit>("Editor")->toPlainText(), QStringLiteral("内容"));
    EXPECT_EQ(memo(), ListOf(two));

    dropRefusal();
    press();
    ASSERT_EQ(m_boxes.asked.size(), 2);
    EXPECT_EQ(m_boxes.asked.at(1).text, QStringLiteral("详细：发送成功！"));
    EXPECT_EQ(notices(), 2);
}

TEST_P(ComposeTest, AListThatBreaksTheFormatIsRefusedBeforeAnythingIsStored)
{
    openCompose();
    const struct
    {
        const char *name;
        QString list;
        const char *says;
    } cases[] = {
        {"no closing semicolon", QStringLiteral(";湖南分拨中心"), "分号"},
        {"no opening semicolon", QStringLiteral("湖南分拨中心;"), "分号"},
        {"empty name", QStringLiteral(";湖南分拨中心;;广州分部;"), "空的站点名称"},
        {"name of 3999 bytes", QStringLiteral(";") + NameOfBytes(1, 3999) + QStringLiteral(";"), "3998"},
    };
    typeTitle(QStringLiteral("格式"));
    typeBody(QStringLiteral("内容"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The host could hand such a text; the memo is read-only for the user.
        widget<QPlainTextEdit>("Memo2")->setPlainText(c.list);
        m_boxes.asked.clear();
        press();
        ASSERT_EQ(m_boxes.asked.size(), 1);
        EXPECT_TRUE(m_boxes.asked.at(0).text.contains(QString::fromUtf8(c.says))) << m_boxes.asked.at(0).text.toStdString();
        EXPECT_EQ(m_boxes.asked.at(0).icon, MessageIcon::Warning);
        EXPECT_EQ(QApplication::focusWidget(), widget<QWidget>("Memo2"));
    }
    EXPECT_EQ(notices(), 0);
    // A name of 3998 bytes still fits one chunk.
    const QString longest = QStringLiteral(";") + NameOfBytes(1, 3998) + QStringLiteral(";");
    widget<QPlainTextEdit>("Memo2")->setPlainText(longest);
    m_boxes.asked.clear();
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：发送成功！"));
    EXPECT_EQ(storedRecSites(), QStringList{longest});
}

void ComposeTest::chooseAttachment(const QString &path)
{
    auto *dialog = form()->findChild<QFileDialog *>(QStringLiteral("OpenDialog1"));
    ASSERT_TRUE(dialog);
    dialog->setDirectory(QFileInfo(path).absolutePath());
    AnswerFileDialog(QFileInfo(path).fileName());
    QTest::mouseClick(widget<QPushButton>("Button7"), Qt::LeftButton);
}

TEST_P(ComposeTest, TheAttachmentPathReachesEveryChunkRowAndStaysAfterAFailure)
{
    std::optional<TestFtpServer> server = TestFtp();
    if (!server)
        GTEST_SKIP() << "no FTP server";
    const QStringList two = NamesForListBytes(4001);
    openCompose(QStringLiteral("分拨中心"), two);
    const QString base = useFtp(*server, QStringLiteral("端口"));

    QTemporaryDir local;
    const QString path = local.filePath(QStringLiteral("盘点 表.xls"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray data = QByteArray("xls").repeated(1000);
    file.write(data);
    file.close();

    auto *dialog = form()->findChild<QFileDialog *>(QStringLiteral("OpenDialog1"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameFilters().value(0), QStringLiteral("所有支持文件 (*.doc *.xls *.rar)"));
    EXPECT_TRUE(dialog->nameFilters().last().contains(QStringLiteral("*.pdf")));
    chooseAttachment(path);
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：盘点 表.xls"));

    chooseWholeCountry();
    typeTitle(QStringLiteral("附件通知"));
    typeBody(QStringLiteral("见附件"));

    // A failed upload stops the send before any insert and keeps the attachment.
    press();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_TRUE(m_boxes.asked.at(0).text.startsWith(QStringLiteral("详细："))) << m_boxes.asked.at(0).text.toStdString();
    EXPECT_EQ(m_boxes.asked.at(0).icon, MessageIcon::Warning);
    EXPECT_EQ(notices(), 0);
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：盘点 表.xls"));
    EXPECT_TRUE(m_host->isEnabled());

    // A refused chunk after a good upload: nothing stored, everything kept.
    setFtpValue("FTPNoticePort", QString::number(server->port));
    refuseRowsNaming(two.last());
    press();
    ASSERT_EQ(m_boxes.asked.size(), 2);
    EXPECT_TRUE(m_boxes.asked.at(1).text.endsWith(QStringLiteral("发送失败！")));
    EXPECT_EQ(notices(), 0);
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：盘点 表.xls"));
    EXPECT_EQ(widget<QLineEdit>("DBEditEh4")->text(), QStringLiteral("附件通知"));

    dropRefusal();
    press();
    ASSERT_EQ(m_boxes.asked.size(), 3);
    EXPECT_EQ(m_boxes.asked.at(2).text, QStringLiteral("详细：发送成功！"));
    const platform::RowSet rows = m_db->query(QStringLiteral("select FILE_PATH from tab_notice"));
    ASSERT_EQ(rows.rowCount(), 2);
    const QString stored = rows.at(0, 0).toString();
    EXPECT_EQ(rows.at(1, 0).toString(), stored);
    const QStringList parts = stored.split(QLatin1Char('\\'));
    ASSERT_EQ(parts.size(), 3) << stored.toStdString();
    EXPECT_EQ(parts.at(0), QStringLiteral("2024-03-09"));
    EXPECT_EQ(parts.at(1), kSite);
    EXPECT_EQ(parts.at(2).size(), 38 + 4);
    EXPECT_TRUE(parts.at(2).endsWith(QStringLiteral(".xls")));
    QFile onServer(server->diskPath(base + QLatin1Char('/') + parts.join(QLatin1Char('/'))));
    ASSERT_TRUE(onServer.open(QIODevice::ReadOnly));
    EXPECT_EQ(onServer.readAll(), data);
    // The attachment is forgotten after the successful send.
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件："));
}

// Pressing "中止" while the attachment goes to the (throttled) server stops the send: no row is
// stored, the user hears why, and title, body and attachment stay for another try.
TEST_P(ComposeTest, AnAbortedUploadStoresNoRowAndKeepsThePage)
{
    std::optional<TestFtpServer> server = TestFtp();
    if (!server)
        GTEST_SKIP() << "no FTP server";
    openCompose(QStringLiteral("分拨中心"), NamesForListBytes(200));
    useFtp(*server, QString::number(server->throttledPort));
    QTemporaryDir local;
    const QString path = local.filePath(QStringLiteral("慢.rar"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(qsizetype(8 * server->throttle), 'r'));   // several seconds at the throttle
    file.close();
    chooseAttachment(path);
    chooseWholeCountry();
    typeTitle(QStringLiteral("中止的通知"));
    typeBody(QStringLiteral("见附件"));

    // Presses "中止" once the transfer has started.
    bool aborted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Tfrm_NoticeFileSave *dialog = frm_NoticeFileSave;
        if (aborted || !dialog || !dialog->isVisible() || dialog->ProgressBar1->value() <= 0)
            return;
        aborted = true;
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    poll.start();
    press();
    poll.stop();

    ASSERT_TRUE(aborted);
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked.at(0).text, QStringLiteral("详细：用户中止上传附件！"));
    EXPECT_EQ(notices(), 0);
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：慢.rar"));
    EXPECT_EQ(widget<QLineEdit>("DBEditEh4")->text(), QStringLiteral("中止的通知"));
    EXPECT_TRUE(m_host->isEnabled());
}

// A send with an attachment whose rows the database refuses leaves nothing on the server: the
// uploaded file is removed before the failure is shown.
TEST_P(ComposeTest, ARefusedInsertLeavesNoFileOfTheSendOnTheServer)
{
    std::optional<TestFtpServer> server = TestFtp();
    if (!server)
        GTEST_SKIP() << "no FTP server";
    openCompose();
    const QString base = useFtp(*server, QString::number(server->port));
    QTemporaryDir local;
    ASSERT_NO_FATAL_FAILURE(composeRefusedAttachmentSend(local, 100000));
    WarningRecorder warnings;
    QStringList commands;
    std::mutex lock;
    platform::FtpClient::setTraceHandler([&](const QString &line) {
        std::lock_guard guard(lock);
        if (line.startsWith(QLatin1String("> RNTO")) || line.startsWith(QLatin1String("> DELE")))
            commands << line.mid(2, 4);
    });
    press();
    platform::FtpClient::setTraceHandler({});

    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_TRUE(m_boxes.asked.at(0).text.endsWith(QStringLiteral("发送失败！"))) << m_boxes.asked.at(0).text.toStdString();
    EXPECT_EQ(notices(), 0);
    // The file was stored under its name, then removed again.
    EXPECT_EQ(commands, (QStringList{QStringLiteral("RNTO"), QStringLiteral("DELE")}));
    const QString site = server->diskPath(base + QStringLiteral("/2024-03-09/") + kSite);
    EXPECT_TRUE(QFileInfo(site).isDir());
    EXPECT_EQ(FilesIn(site), QStringList());
    EXPECT_EQ(warnings.warnings(), QStringList());
    EXPECT_TRUE(m_host->isEnabled());
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：盘点.doc"));
}

// When the server is gone by the time the file is to be removed, the failure is logged and the
// user sees only the send's own error.
TEST_P(ComposeTest, ARemovalThatFailsAfterARefusedInsertIsLoggedNotShown)
{
    OwnFtpServer own;
    if (!own.server)
        GTEST_SKIP() << "no FTP server of its own";
    openCompose();
    const QString base = useFtp(*own.server, QString::number(own.server->port));
    QTemporaryDir local;
    ASSERT_NO_FATAL_FAILURE(composeRefusedAttachmentSend(local, 1000));
    WarningRecorder warnings;
    // The server dies as soon as it has renamed the file to its final name.
    std::atomic<bool> renaming{false};
    platform::FtpClient::setTraceHandler([&](const QString &line) {
        if (line.startsWith(QLatin1String("> RNTO")))
            renaming = true;
        else if (renaming && line.startsWith(QLatin1String("< ")))
            own.kill();
    });
    press();
    platform::FtpClient::setTraceHandler({});

    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_TRUE(m_boxes.asked.at(0).text.endsWith(QStringLiteral("发送失败！"))) << m_boxes.asked.at(0).text.toStdString();
    EXPECT_EQ(notices(), 0);
    const QStringList logged = warnings.warnings().filter(QStringLiteral("未能从附件服务器删除"));
    ASSERT_EQ(logged.size(), 1) << warnings.warnings().join('\n').toStdString();
    const QStringList stored = FilesIn(own.server->diskPath(base + QStringLiteral("/2024-03-09/") + kSite));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(logged.at(0).contains(QStringLiteral("2024-03-09\\") + kSite + QLatin1Char('\\') + stored.at(0)))
        << logged.at(0).toStdString();
    EXPECT_FALSE(logged.at(0).contains(own.server->password));
    EXPECT_TRUE(m_host->isEnabled());
}

// The server dies while the file is on its way: what arrived stays under the temporary name
// only, and nothing is stored in the database.
TEST_P(ComposeTest, AServerThatDiesDuringTheUploadLeavesNoFileUnderTheFinalName)
{
    OwnFtpServer own;
    if (!own.server)
        GTEST_SKIP() << "no FTP server of its own";
    openCompose();
    const QString base = useFtp(*own.server, QString::number(own.server->throttledPort));
    QTemporaryDir local;
    const QString path = local.filePath(QStringLiteral("慢.rar"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(qsizetype(8 * own.server->throttle), 'r'));   // several seconds at the throttle
    file.close();
    chooseAttachment(path);
    tickAndAccept("Button5", {kOther});
    typeTitle(QStringLiteral("断线的通知"));
    typeBody(QStringLiteral("见附件"));

    bool killed = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Tfrm_NoticeFileSave *dialog = frm_NoticeFileSave;
        if (killed || !dialog || dialog->ProgressBar1->value() <= 0)
            return;
        killed = true;
        own.kill();
    });
    poll.start();
    press();
    poll.stop();

    ASSERT_TRUE(killed);
    ASSERT_EQ(m_boxes.asked.size(), 1);
    const QString text = m_boxes.asked.at(0).text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("详细：因为\""))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("，上传附件失败！"))) << text.toStdString();
    EXPECT_EQ(notices(), 0);
    const QStringList stored = FilesIn(own.server->diskPath(base + QStringLiteral("/2024-03-09/") + kSite));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(platform::FtpClient::isPartialName(stored.at(0))) << stored.at(0).toStdString();
    EXPECT_EQ(widget<QLabel>("Label17")->text(), QStringLiteral("附件：慢.rar"));
    EXPECT_TRUE(m_host->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Backends, ComposeTest, AllBackends(), BackendName);
INSTANTIATE_TEST_SUITE_P(Sqlite, ComposeInputTest, ::testing::Values(Backend::Sqlite), BackendName);
