#include "forms/notice/NoticeFetch.h"

#include "NoticeStoreFixture.h"
#include "forms/notice/thread_NoticeFileSave.h"
#include "forms/notice/ufrm_NoticeFileSave.h"
#include "support/MessageRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

class NoticeFetchTest : public NoticeStoreFixture
{
public:
    void SetUp() override
    {
        NoticeStoreFixture::SetUp();
        if (!server)
            return;
        // The user's download folder, as the desktop names it.
        downloads = local.filePath(QStringLiteral("下载"));
        QDir().mkpath(downloads);
        QFile dirs(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
        dirs.close();
        ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads);
        folder = QDir(downloads).filePath(QStringLiteral("消息附件"));
    }

    // A stored attachment date\site\name holding data.
    QString store(const QString &name, const QByteArray &data)
    {
        const QString relative = QStringLiteral("2024-03-09/广东 分拨中心/") + name;
        QDir(server->diskPath(base)).mkpath(QStringLiteral("2024-03-09/广东 分拨中心"));
        QFile file(server->diskPath(base + QLatin1Char('/') + relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }

    QStringList fetchedFiles() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString downloads;
    QString folder;
};

TEST_F(NoticeFetchTest, FetchesByteExactIntoTheDownloadFolder)
{
    const QByteArray data = EveryByte(300);
    const QString filePath = store(QStringLiteral("{7D1A2B3C-0000-4000-8000-00000000000A}.doc"), data);
    MessageRecorder boxes;
    const QString local = FetchAttachment(&form, filePath);
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_EQ(local, QDir(folder).filePath(QStringLiteral("{7D1A2B3C-0000-4000-8000-00000000000A}.doc")));
    EXPECT_EQ(ReadAll(local), data);
    EXPECT_EQ(fetchedFiles(), QStringList({QStringLiteral("{7D1A2B3C-0000-4000-8000-00000000000A}.doc")}));
    EXPECT_TRUE(host->isEnabled());
}

TEST_F(NoticeFetchTest, AWholeFileOfTheNameIsReusedAndAnotherOneKept)
{
    const QByteArray data = EveryByte(10);
    const QString filePath = store(QStringLiteral("a.xls"), data);
    QDir().mkpath(folder);
    const QString existing = QDir(folder).filePath(QStringLiteral("a.xls"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    MessageRecorder boxes;
    EXPECT_EQ(FetchAttachment(&form, filePath), existing);
    EXPECT_EQ(QFileInfo(existing).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_EQ(fetchedFiles(), QStringList({QStringLiteral("a.xls")}));

    // A file of that name the user changed stays; the fetched one goes beside it.
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("edited by the user");
    }
    const QString beside = FetchAttachment(&form, filePath);
    EXPECT_EQ(beside, QDir(folder).filePath(QStringLiteral("a (2).xls")));
    EXPECT_EQ(ReadAll(beside), data);
    EXPECT_EQ(ReadAll(existing), QByteArray("edited by the user"));
    EXPECT_TRUE(boxes.asked.isEmpty());
}

TEST_F(NoticeFetchTest, RefusesStoredPathsThatCouldLeaveTheirFolders)
{
    const QString outside = store(QStringLiteral("x.doc"), "x");
    const QString cases[] = {
        QStringLiteral("..\\..\\x.doc"),
        QStringLiteral("2024-03-09\\..\\..\\x.doc"),
        QStringLiteral("\\etc\\passwd"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("C:\\Windows\\x.doc"),
        QStringLiteral("2024-03-09\\\\x.doc"),
        QStringLiteral("2024-03-09\\site\\"),
        QStringLiteral("2024-03-09\\.\\x.doc"),
        QStringLiteral("2024-03-09\\a\r\nDELE x.doc"),
        QString(),
    };
    for (const QString &filePath : cases) {
        SCOPED_TRACE(filePath.toStdString());
        MessageRecorder boxes;
        EXPECT_TRUE(FetchAttachment(&form, filePath).isEmpty());
        ASSERT_EQ(boxes.asked.size(), 1);
        EXPECT_TRUE(boxes.asked[0].text.startsWith(QStringLiteral("详细：附件路径\""))) << boxes.asked[0].text.toStdString();
        EXPECT_TRUE(boxes.asked[0].text.endsWith(QStringLiteral("\"无效，无法下载！")));
        EXPECT_EQ(boxes.asked[0].caption, QStringLiteral("消息处理"));
        EXPECT_TRUE(frm_NoticeFileSave.isNull());
    }
    EXPECT_TRUE(fetchedFiles().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(server->diskPath(base + QStringLiteral("/2024-03-09/广东 分拨中心/x.doc"))));
    EXPECT_FALSE(outside.isEmpty());
}

TEST_F(NoticeFetchTest, AMissingStoredFileIsReportedAndLeavesNothing)
{
    store(QStringLiteral("other.rar"), "other");
    MessageRecorder boxes;
    EXPECT_TRUE(FetchAttachment(&form, QStringLiteral("2024-03-09\\广东 分拨中心\\none.rar")).isEmpty());
    ASSERT_EQ(boxes.asked.size(), 1);
    // What happened in the employee's words first, the server's reply after it.
    EXPECT_TRUE(boxes.asked[0].text.startsWith(QStringLiteral("详细：因为\"附件服务器拒绝了"))) << boxes.asked[0].text.toStdString();
    EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("\n服务器的回答：550"))) << boxes.asked[0].text.toStdString();
    EXPECT_TRUE(boxes.asked[0].text.endsWith(QStringLiteral("\"，下载附件失败！"))) << boxes.asked[0].text.toStdString();
    EXPECT_TRUE(fetchedFiles().isEmpty());
    EXPECT_TRUE(host->isEnabled());
}

TEST_F(NoticeFetchTest, AnAbortedFetchLeavesNoFile)
{
    setPlain(QStringLiteral("FTPNoticePort"), QString::number(server->throttledPort));
    const QString filePath = store(QStringLiteral("slow.rar"), EveryByte(5120 * 4));
    bool disabledMeanwhile = false;
    QString captionSeen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Tfrm_NoticeFileSave *dialog = frm_NoticeFileSave;
        if (!dialog || dialog->ProgressBar1->value() <= 0)
            return;
        poll.stop();
        disabledMeanwhile = !host->isEnabled();
        captionSeen = dialog->windowTitle();
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    poll.start(5);
    MessageRecorder boxes;
    EXPECT_TRUE(FetchAttachment(&form, filePath).isEmpty());
    EXPECT_FALSE(poll.isActive());
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(captionSeen, QStringLiteral("正在下载附件"));
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("详细：用户中止下载附件！"));
    EXPECT_TRUE(fetchedFiles().isEmpty()) << fetchedFiles().join(' ').toStdString();
    EXPECT_TRUE(host->isEnabled());
    QTRY_VERIFY(ActiveFetch.isNull());
}

} // namespace
