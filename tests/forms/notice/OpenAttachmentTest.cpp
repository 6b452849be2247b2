#include "forms/notice/NoticeAttachment.h"

#include "common/NoticeLibrary.h"
#include "platform/dataset/ClientDataSet.h"
#include "store/NoticeStatements.h"
#include "support/MessageRecorder.h"
#include "support/TestDatabase.h"
#include "support/TestHost.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSite = QStringLiteral("北京一");
const QString kPerson = QStringLiteral("张三");
const QString kCaption = QStringLiteral("消息中心");
const QString kGuidName = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// Catches what would be handed to the desktop's handlers.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    static constexpr const char *kSchemes[] = {"http", "https", "ftp", "file"};
};

struct Outcome
{
    QString url;       // fully encoded; empty: nothing opened
    QString message;   // a text the one warning holds; empty: no box
};

class OpenAttachmentTest : public ::testing::TestWithParam<Backend>
{
protected:
    static void SetUpTestSuite()
    {
        host = new TestHost;
        host->addDataSet(QStringLiteral("loginSiteOwner"));
        host->addDataSet(QStringLiteral("site"));
        ASSERT_TRUE(LibraryStart());
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }

    void SetUp() override
    {
        db = OpenTestDatabase(GetParam());
        if (!db)
            GTEST_SKIP() << "no database";
        form.setWindowTitle(kCaption);
        list.setRemoteServer(db.get());
        ASSERT_TRUE(folder.isValid());
    }

    // Sends one notice to this site with the stored attachment path (empty: none) and opens
    // the unread list on it, as the notice center's list holds it.
    void listNotice(const QString &filePath)
    {
        platform::ClientDataSet exec;
        exec.setRemoteServer(db.get());
        NoticeRecord notice;
        notice.sendSite = QStringLiteral("总部");
        notice.person = QStringLiteral("李四");
        notice.title = QStringLiteral("附件测试");
        notice.recSite = SiteListOf({kSite});
        notice.content = QStringLiteral("正文");
        notice.filePath = filePath;
        InsertNotice(exec, notice);
        OpenUnreadNotices(list, kSite, kPerson);
        ASSERT_EQ(list.recordCount(), 1);
    }

    // Runs OpenAttachment on the list's row and answers what it did.
    Outcome open(const QString &prefix)
    {
        host->setValue(QStringLiteral("NoticeFileDown"), prefix);
        MessageRecorder boxes;
        UrlCatcher catcher;
        OpenAttachment(&list, &form);
        Outcome outcome;
        EXPECT_LE(catcher.opened.size(), 1);
        EXPECT_LE(boxes.asked.size(), 1);
        if (!catcher.opened.isEmpty())
            outcome.url = catcher.opened[0].toString(QUrl::FullyEncoded);
        if (!boxes.asked.isEmpty()) {
            outcome.message = boxes.asked[0].text;
            EXPECT_EQ(boxes.asked[0].caption, kCaption);
            EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Warning);
            EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("详细："))) << outcome.message.toStdString();
        }
        return outcome;
    }

    static inline TestHost *host = nullptr;
    std::unique_ptr<platform::Connection> db;
    platform::ClientDataSet list;
    QWidget form;
    QTemporaryDir folder;
};

TEST_P(OpenAttachmentTest, EmptyOrClosedListDoesNothing)
{
    Outcome closed = open(QStringLiteral("http://files.example.com/"));
    EXPECT_EQ(closed.url, "");
    EXPECT_EQ(closed.message, "");

    OpenUnreadNotices(list, kSite, kPerson);
    ASSERT_TRUE(list.isActive());
    ASSERT_EQ(list.recordCount(), 0);
    Outcome empty = open(QStringLiteral("http://files.example.com/"));
    EXPECT_EQ(empty.url, "");
    EXPECT_EQ(empty.message, "");

    // No dataset at all.
    MessageRecorder boxes;
    OpenAttachment(nullptr, &form);
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_P(OpenAttachmentTest, NoticeWithoutAttachmentSaysSo)
{
    listNotice(QString());
    ASSERT_EQ(list.fieldByName(QStringLiteral("bl_file")).asInteger(), 0);
    const Outcome outcome = open(QStringLiteral("http://files.example.com/"));
    EXPECT_EQ(outcome.url, "");
    EXPECT_EQ(outcome.message, "详细：此消息不存在附件！");
}

struct AddressCase
{
    const char *name;
    const char *stored;   // FILE_PATH as stored
    const char *prefix;   // NoticeFileDown; "<local>" stands for the test's local folder
    const char *url;      // what is opened; "<local>/..." a file under the local folder
    const char *message;  // a text of the warning instead
};

const AddressCase kAddressCases[] = {
    {"WebPrefixJoinsThePathWithSlashesAndEncodesEachPart", "2024-05-01\\北京一\\{6F9619FF-8B86-D011-B42D-00C04FC964FF}.doc",
     "http://files.example.com/notice/",
     "http://files.example.com/notice/2024-05-01/%E5%8C%97%E4%BA%AC%E4%B8%80/"
     "%7B6F9619FF-8B86-D011-B42D-00C04FC964FF%7D.doc",
     nullptr},
    {"WebPrefixEncodesSpacesHashesAndPercents", "2024-05-01\\a b\\x#1 100%.xls", "https://files.example.com/down?f=",
     "https://files.example.com/down?f=2024-05-01/a%20b/x%231%20100%25.xls", nullptr},
    {"FtpPrefix", "2024-05-01\\站点\\报表.XLSX", "ftp://store.example.com/att/",
     "ftp://store.example.com/att/2024-05-01/%E7%AB%99%E7%82%B9/%E6%8A%A5%E8%A1%A8.XLSX", nullptr},
    {"LocalPrefixOpensTheLocalFile", "2024-05-01\\北京一\\图 1.png", "<local>/", "<local>/2024-05-01/北京一/图 1.png",
     nullptr},
    {"LocalFileUrlPrefix", "2024-05-01\\北京一\\说明.pdf", "file://<local>/", "<local>/2024-05-01/北京一/说明.pdf", nullptr},
    {"LocalFileMissing", "2024-05-01\\北京一\\gone.rar", "<local>/", nullptr, "不存在"},
    // Without a download prefix the attachment is fetched from the store with the host's FTP settings,
    // which this test host leaves empty.
    {"EmptyPrefixFetchesFromTheStore", "2024-05-01\\北京一\\a.doc", "", nullptr, "附件服务器端口设置"},
    {"PrefixThatIsNoAddressNorFolder", "2024-05-01\\北京一\\a.doc", "relative/folder/", nullptr, "既不是网址"},
    {"ExecutableRefused", "2024-05-01\\北京一\\setup.exe", "http://files.example.com/", nullptr, "“.exe”"},
    {"ScriptRefused", "2024-05-01\\北京一\\run.BAT", "http://files.example.com/", nullptr, "“.bat”"},
    {"DoubleKindRefused", "2024-05-01\\北京一\\report.pdf.js", "http://files.example.com/", nullptr, "“.js”"},
    {"MacroDocumentRefused", "2024-05-01\\北京一\\form.docm", "http://files.example.com/", nullptr, "“.docm”"},
    {"NoKindRefused", "2024-05-01\\北京一\\README", "http://files.example.com/", nullptr, "没有文件类型"},
    {"ParentFolderRefused", "..\\..\\etc\\passwd.txt", "<local>/", nullptr, "“..”"},
    {"ParentFolderInsideRefused", "2024-05-01\\..\\..\\a.doc", "http://files.example.com/", nullptr, "“..”"},
    {"CurrentFolderRefused", "2024-05-01\\.\\a.doc", "http://files.example.com/", nullptr, "“..”"},
    {"AbsoluteBackslashRefused", "\\etc\\a.doc", "<local>/", nullptr, "绝对路径"},
    {"AbsoluteSlashRefused", "/etc/a.doc", "<local>", nullptr, "绝对路径"},
    {"DriveLetterRefused", "C:\\Windows\\a.doc", "<local>/", nullptr, "盘符"},
    {"EmptySegmentRefused", "2024-05-01\\\\a.doc", "http://files.example.com/", nullptr, "空的路径段"},
    {"TrailingSeparatorRefused", "2024-05-01\\a.doc\\", "http://files.example.com/", nullptr, "空的路径段"},
};


TEST_P(OpenAttachmentTest, AddressesAsATable)
{
    const QString local = QDir(folder.path()).canonicalPath();
    for (const AddressCase &c : kAddressCases) {
        SCOPED_TRACE(c.name);
        const QString stored = QString::fromUtf8(c.stored);
        listNotice(stored);
        QString prefix = QString::fromUtf8(c.prefix);
        prefix.replace(QStringLiteral("<local>"), local);
        QString expectedUrl;
        if (c.url) {
            expectedUrl = QString::fromUtf8(c.url);
            if (expectedUrl.startsWith(QStringLiteral("<local>"))) {
                const QString file = expectedUrl.replace(QStringLiteral("<local>"), local);
                ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                expectedUrl = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
            }
        }
        const Outcome outcome = open(prefix);
        EXPECT_EQ(outcome.url.toStdString(), expectedUrl.toStdString());
        if (c.message)
            EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(c.message))) << outcome.message.toStdString();
        else
            EXPECT_EQ(outcome.message, "");
        ExecuteStatement(list, NoticeStatement{QStringLiteral("delete from tab_notice"), {}});
    }
}

TEST(AttachmentKinds, OpenableKindsAreDocumentsPicturesAndArchivesOnly)
{
    const QStringList &kinds = OpenableAttachmentKinds();
    for (const char *kind : {"doc", "xls", "rar", "docx", "xlsx", "pptx", "pdf", "txt", "png", "jpg", "zip"})
        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind;
    for (const char *kind : {"exe", "com", "bat", "cmd", "msi", "js", "vbs", "ps1", "sh", "scr", "lnk", "jar",
                             "hta", "docm", "xlsm", "pptm", "html", "svg"})
        EXPECT_FALSE(kinds.contains(QLatin1String(kind))) << kind;
    for (const QString &kind : kinds)
        EXPECT_EQ(kind, kind.toLower());
}

INSTANTIATE_TEST_SUITE_P(Backends, OpenAttachmentTest, AllBackends(), BackendName);

} // namespace

#include "OpenAttachmentTest.moc"
