#include "forms/notice/NoticeUpload.h"

#include "NoticeStoreFixture.h"
#include "forms/notice/thread_NoticeFileSave.h"
#include "forms/notice/ufrm_NoticeFileSave.h"
#include "platform/ftp/FtpClient.h"
#include "support/FileDialogAnswer.h"
#include "support/MessageRecorder.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <mutex>

namespace {

// Calls step every few milliseconds from the event loop (the upload's own wait included)
// until it answers true.
class Stepper
{
public:
    explicit Stepper(std::function<bool()> step)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, step] {
            if (step())
                m_timer.stop();
        });
        m_timer.start(5);
    }
    bool finished() const { return !m_timer.isActive(); }

private:
    QTimer m_timer;
};

// FTP commands every client sends while it lives.
struct CommandTrace
{
    CommandTrace()
    {
        platform::FtpClient::setTraceHandler([this](const QString &line) {
            std::lock_guard lock(mutex);
            if (line.startsWith(QLatin1String("> ")))
                commands << line.mid(2);
        });
    }
    ~CommandTrace() { platform::FtpClient::setTraceHandler({}); }
    QStringList made()
    {
        std::lock_guard lock(mutex);
        return commands.filter(QRegularExpression(QStringLiteral("^MKD ")));
    }
    std::mutex mutex;
    QStringList commands;
};

const QRegularExpression kStoredName(QStringLiteral(R"(^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}(\.\w+)?$)"));

class NoticeUploadTest : public NoticeStoreFixture
{
protected:
    QString dateSite() const { return base + QStringLiteral("/2024-03-09/广东 分拨中心"); }
};

TEST_F(NoticeUploadTest, StoresTheFileByteExactUnderANewNameInDateAndSiteFolders)
{
    struct Case
    {
        const char *name;
        QString file;
        QByteArray data;
        QString suffix;
    };
    const Case cases[] = {
        {"every_byte_value", QStringLiteral("资料 全部.rar"), EveryByte(64), QStringLiteral(".rar")},
        {"empty", QStringLiteral("空.doc"), QByteArray(), QStringLiteral(".doc")},
        {"exactly_5120_KB", QStringLiteral("big.xls"), EveryByte(5120 * 4), QStringLiteral(".xls")},
        {"no_extension", QStringLiteral("README"), QByteArray("plain"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder boxes;
        NoticeUpload upload(&form);
        const QString path = localFile(c.file, c.data);
        ASSERT_TRUE(upload.CheckAttachmentFile(path));
        const QString filePath = upload.UploadAttachment(path);
        EXPECT_EQ(upload.UploadStatus, 1) << upload.UploadError.toStdString();
        EXPECT_TRUE(upload.UploadError.isEmpty());
        EXPECT_TRUE(boxes.asked.isEmpty());
        EXPECT_TRUE(kStoredName.match(upload.AttachmentStoredName).hasMatch()) << upload.AttachmentStoredName.toStdString();
        EXPECT_TRUE(upload.AttachmentStoredName.endsWith(c.suffix));
        EXPECT_EQ(upload.AttachmentStoredName.size(), 38 + c.suffix.size());
        EXPECT_EQ(upload.AttachmentDateFolder, QStringLiteral("2024-03-09"));
        EXPECT_EQ(upload.AttachmentSiteFolder, QStringLiteral("广东 分拨中心"));
        EXPECT_EQ(filePath, QStringLiteral("2024-03-09\\广东 分拨中心\\") + upload.AttachmentStoredName);
        const QString stored = server->diskPath(dateSite() + QLatin1Char('/') + upload.AttachmentStoredName);
        ASSERT_TRUE(QFileInfo::exists(stored));
        EXPECT_EQ(ReadAll(stored), c.data);
        EXPECT_TRUE(host->isEnabled());
    }
}

TEST_F(NoticeUploadTest, MakesMissingFoldersInOrderAndNoneThatArePresent)
{
    CommandTrace trace;
    NoticeUpload upload(&form);
    upload.UploadAttachment(localFile(QStringLiteral("a.doc"), "a"));
    ASSERT_EQ(upload.UploadStatus, 1) << upload.UploadError.toStdString();
    const QString dir = QStringLiteral("MKD /") + base;
    EXPECT_EQ(trace.made(), QStringList({dir + QStringLiteral("/2024-03-09"), dir + QStringLiteral("/2024-03-09/广东 分拨中心")}));
    {
        std::lock_guard lock(trace.mutex);
        trace.commands.clear();
    }
    upload.UploadAttachment(localFile(QStringLiteral("b.doc"), "b"));
    ASSERT_EQ(upload.UploadStatus, 1) << upload.UploadError.toStdString();
    EXPECT_TRUE(trace.made().isEmpty()) << trace.made().join('\n').toStdString();
    EXPECT_EQ(QDir(server->diskPath(dateSite())).entryList(QDir::Files).size(), 2);
}

TEST_F(NoticeUploadTest, RemovingTheUploadedFileTakesThatFileOnlyAndNothingAfterAFailure)
{
    NoticeUpload earlier(&form);
    earlier.UploadAttachment(localFile(QStringLiteral("a.doc"), "a"));
    ASSERT_EQ(earlier.UploadStatus, 1) << earlier.UploadError.toStdString();
    NoticeUpload upload(&form);
    upload.UploadAttachment(localFile(QStringLiteral("b.doc"), "b"));
    ASSERT_EQ(upload.UploadStatus, 1) << upload.UploadError.toStdString();
    ASSERT_EQ(QDir(server->diskPath(dateSite())).entryList(QDir::Files | QDir::Hidden).size(), 2);

    upload.RemoveUploadedAttachment();
    EXPECT_EQ(QDir(server->diskPath(dateSite())).entryList(QDir::Files | QDir::Hidden),
              QStringList{earlier.AttachmentStoredName});
    EXPECT_TRUE(host->isEnabled());

    // A failed upload names a file that is not its own: nothing is removed.
    setPlain(QStringLiteral("FTPNoticeDir"), base + QStringLiteral("/没有"));
    earlier.UploadAttachment(localFile(QStringLiteral("c.doc"), "c"));
    ASSERT_EQ(earlier.UploadStatus, -1);
    setPlain(QStringLiteral("FTPNoticeDir"), base);
    CommandTrace trace;
    earlier.RemoveUploadedAttachment();
    EXPECT_TRUE(trace.commands.isEmpty()) << trace.commands.join('\n').toStdString();
    EXPECT_EQ(QDir(server->diskPath(dateSite())).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(NoticeUploadTest, CheckRefusesAMissingFileAndOneOver5120KB)
{
    struct Case
    {
        const char *name;
        qint64 size;   // -1: no file
        bool accepted;
        QString text;  // with @ for the path
    };
    const Case cases[] = {
        {"missing", -1, false, QStringLiteral("详细：附件\"@\"不存在！")},
        {"exactly_5120_KB", 5120 * 1024, true, QString()},
        {"one_byte_more", 5120 * 1024 + 1, false, QStringLiteral("详细：附件大小不能超过\"5\"M！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = local.filePath(QStringLiteral("查 ") + QString::fromLatin1(c.name) + QStringLiteral(".rar"));
        if (c.size >= 0)
            localFile(QFileInfo(path).fileName(), QByteArray(c.size, 'z'));
        MessageRecorder boxes;
        NoticeUpload upload(&form);
        EXPECT_EQ(upload.CheckAttachmentFile(path), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(boxes.asked.isEmpty());
        } else {
            ASSERT_EQ(boxes.asked.size(), 1);
            EXPECT_EQ(boxes.asked[0].text, QString(c.text).replace(QLatin1Char('@'), path));
            EXPECT_EQ(boxes.asked[0].caption, QStringLiteral("消息处理"));
            EXPECT_EQ(boxes.asked[0].icon, platform::MessageIcon::Warning);
        }
    }
}

TEST_F(NoticeUploadTest, ChoosingKeepsTheEarlierFileWhenCancelledAndADeletedFileIsCaughtBeforeUpload)
{
    QLabel Label17(QStringLiteral("附件："));
    QFileDialog *OpenDialog1 = NoticeUpload::CreateOpenDialog(&form);
    EXPECT_EQ(OpenDialog1->objectName(), QStringLiteral("OpenDialog1"));
    EXPECT_EQ(OpenDialog1->nameFilters().value(0), QStringLiteral("所有支持文件 (*.doc *.xls *.rar)"));
    QString AttachmentFile;
    NoticeUpload upload(&form);
    MessageRecorder boxes;

    const QString chosen = localFile(QStringLiteral("通知 附件.doc"), "doc");
    OpenDialog1->setDirectory(local.path());
    AnswerFileDialog(QFileInfo(chosen).fileName());
    upload.ChooseAttachment(OpenDialog1, &Label17, AttachmentFile);
    EXPECT_EQ(QFileInfo(AttachmentFile).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());
    EXPECT_EQ(Label17.text(), QStringLiteral("附件：通知 附件.doc"));

    AnswerFileDialog(QString());
    upload.ChooseAttachment(OpenDialog1, &Label17, AttachmentFile);
    EXPECT_EQ(QFileInfo(AttachmentFile).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());
    EXPECT_EQ(Label17.text(), QStringLiteral("附件：通知 附件.doc"));
    EXPECT_TRUE(boxes.asked.isEmpty());

    QFile::remove(chosen);
    EXPECT_FALSE(upload.CheckAttachmentFile(AttachmentFile));
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("详细：附件\"") + AttachmentFile + QStringLiteral("\"不存在！"));

    NoticeUpload::ForgetAttachment(&Label17, AttachmentFile);
    EXPECT_TRUE(AttachmentFile.isEmpty());
    EXPECT_EQ(Label17.text(), QStringLiteral("附件："));
}

TEST_F(NoticeUploadTest, FailuresEndWithStatusMinusOneAndThePartsText)
{
    struct Case
    {
        const char *name;
        std::function<void(NoticeUploadTest &)> arrange;
        QString prefix;
        QString suffix;
        QString contains;
    };
    const QString connection = QStringLiteral("\"，附件上传服务器连接失败！");
    const Case cases[] = {
        {"wrong_password", [](NoticeUploadTest &t) { t.setPlain(QStringLiteral("FTPNoticePassword"), QStringLiteral("not-it")); },
         QStringLiteral("因为\""), connection, QStringLiteral("530")},
        {"unreachable_server", [](NoticeUploadTest &t) { t.setPlain(QStringLiteral("FTPNoticePort"), QStringLiteral("1")); },
         QStringLiteral("因为\""), connection, QStringLiteral("无法连接服务器")},
        {"missing_base_folder", [](NoticeUploadTest &t) { t.setPlain(QStringLiteral("FTPNoticeDir"), t.base + QStringLiteral("/没有")); },
         QStringLiteral("因为\""), connection, QStringLiteral("550")},
        {"setting_not_hexadecimal", [](NoticeUploadTest &t) { host->setValue(QStringLiteral("FTPNoticeUser"), QStringLiteral("XYZ!")); },
         QStringLiteral("Error: not a Hex String"), QString(), QString()},
        {"port_not_a_number", [](NoticeUploadTest &t) { t.setPlain(QStringLiteral("FTPNoticePort"), QStringLiteral("21a")); },
         QStringLiteral("附件服务器端口设置(FTPNoticePort)不是有效的整数"), QString(), QString()},
        {"missing_port", [](NoticeUploadTest &t) { host->removeValue(QStringLiteral("FTPNoticePort")); },
         QStringLiteral("附件服务器端口设置(FTPNoticePort)不是有效的整数"), QString(), QString()},
        {"tls_value_unknown", [](NoticeUploadTest &t) { host->setValue(QStringLiteral("FTPNoticeTls"), QStringLiteral("yes")); },
         QStringLiteral("附件服务器加密设置(FTPNoticeTls)"), QString(), QString()},
        {"tls_required_by_a_plain_server", [](NoticeUploadTest &t) { host->setValue(QStringLiteral("FTPNoticeTls"), QStringLiteral("1")); },
         QStringLiteral("因为\""), connection, QStringLiteral("AUTH TLS")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*this);
        MessageRecorder boxes;
        NoticeUpload upload(&form);
        const QString filePath = upload.UploadAttachment(localFile(QStringLiteral("f.doc"), "data"));
        EXPECT_EQ(upload.UploadStatus, -1);
        EXPECT_TRUE(filePath.isEmpty());
        EXPECT_TRUE(upload.UploadError.startsWith(c.prefix)) << upload.UploadError.toStdString();
        EXPECT_TRUE(upload.UploadError.endsWith(c.suffix)) << upload.UploadError.toStdString();
        EXPECT_TRUE(upload.UploadError.contains(c.contains)) << upload.UploadError.toStdString();
        EXPECT_FALSE(upload.UploadError.contains(server->password));
        EXPECT_TRUE(host->isEnabled());
        EXPECT_TRUE(boxes.asked.isEmpty());
        QTRY_VERIFY(frm_NoticeFileSave.isNull());
        QTRY_VERIFY(ActiveUpload.isNull());
    }
}

TEST_F(NoticeUploadTest, ASuccessAfterAFailureLeavesNoErrorText)
{
    NoticeUpload upload(&form);
    setPlain(QStringLiteral("FTPNoticeDir"), base + QStringLiteral("/没有"));
    upload.UploadAttachment(localFile(QStringLiteral("f.doc"), "data"));
    ASSERT_EQ(upload.UploadStatus, -1);
    ASSERT_FALSE(upload.UploadError.isEmpty());
    setPlain(QStringLiteral("FTPNoticeDir"), base);
    upload.UploadAttachment(localFile(QStringLiteral("f.doc"), "data"));
    EXPECT_EQ(upload.UploadStatus, 1);
    EXPECT_TRUE(upload.UploadError.isEmpty()) << upload.UploadError.toStdString();
}

TEST_F(NoticeUploadTest, TlsStoreWorksWithItsAuthority)
{
    if (server->tlsPort == 0)
        GTEST_SKIP() << "no TLS port";
    setPlain(QStringLiteral("FTPNoticePort"), QString::number(server->tlsPort));
    host->setValue(QStringLiteral("FTPNoticeTls"), QStringLiteral("1"));
    host->setValue(QStringLiteral("FTPNoticeCaFile"), server->caFile);
    NoticeUpload upload(&form);
    const QByteArray data = EveryByte(8);
    upload.UploadAttachment(localFile(QStringLiteral("t.rar"), data));
    ASSERT_EQ(upload.UploadStatus, 1) << upload.UploadError.toStdString();
    EXPECT_EQ(ReadAll(server->diskPath(dateSite() + QLatin1Char('/') + upload.AttachmentStoredName)), data);
}

// The throttled port moves 64 KB a second, so a 5 MB file is still on its way when the user
// looks at the dialog, tries to close it and finally presses "中止".
TEST_F(NoticeUploadTest, AbortDuringASlowTransferEndsTheWaitWithTheAbortText)
{
    setPlain(QStringLiteral("FTPNoticePort"), QString::number(server->throttledPort));
    NoticeUpload upload(&form);
    bool hostDisabledMeanwhile = false;
    bool dialogSurvivedClose = false;
    QString captionSeen;
    bool onTopAndFrameless = false;
    bool notMoved = false;
    int statusAtClick = 99;
    Stepper stepper([&] {
        Tfrm_NoticeFileSave *dialog = frm_NoticeFileSave;
        if (!dialog || !dialog->isVisible() || dialog->ProgressBar1->value() <= 0)
            return false;
        hostDisabledMeanwhile = !host->isEnabled();
        captionSeen = dialog->CaptionLabel->text();
        onTopAndFrameless = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)
                            && dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
        // Alt+F4 reaches the window as a close request; Escape as a key.
        dialog->close();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(dialog, Qt::Key_F4, Qt::AltModifier);
        const QPoint before = dialog->pos();
        QTest::mousePress(dialog->CaptionLabel, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(dialog->CaptionLabel, QPoint(80, 60));
        QTest::mouseRelease(dialog->CaptionLabel, Qt::LeftButton, {}, QPoint(80, 60));
        notMoved = dialog->pos() == before;
        dialogSurvivedClose = dialog->isVisible() && frm_NoticeFileSave == dialog;
        statusAtClick = upload.UploadStatus;
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        return true;
    });
    const QString filePath = upload.UploadAttachment(localFile(QStringLiteral("slow.rar"), EveryByte(5120 * 4)));
    ASSERT_TRUE(stepper.finished());
    EXPECT_TRUE(hostDisabledMeanwhile);
    EXPECT_TRUE(dialogSurvivedClose);
    EXPECT_TRUE(onTopAndFrameless);
    EXPECT_TRUE(notMoved);
    EXPECT_EQ(captionSeen, QStringLiteral("正在上传附件"));
    EXPECT_EQ(statusAtClick, 0);
    EXPECT_EQ(upload.UploadStatus, -1);
    EXPECT_EQ(upload.UploadError, QStringLiteral("用户中止上传附件！"));
    EXPECT_TRUE(filePath.isEmpty());
    EXPECT_TRUE(host->isEnabled());
    // The worker ends and goes; its own failure report does not replace the abort's text.
    QTRY_VERIFY(ActiveUpload.isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(upload.UploadError, QStringLiteral("用户中止上传附件！"));
    EXPECT_EQ(upload.UploadStatus, -1);
    QTRY_VERIFY(frm_NoticeFileSave.isNull());
}

TEST_F(NoticeUploadTest, ProgressDialogShowsBytesTotalAndRate)
{
    Tfrm_NoticeFileSave dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("正在上传附件"));
    EXPECT_EQ(dialog.Button1->text(), QStringLiteral("中止"));
    EXPECT_EQ(dialog.Button1->focusPolicy(), Qt::NoFocus);
    dialog.setProgress(1024 * 1024, 5 * 1024 * 1024);
    EXPECT_EQ(dialog.ProgressBar1->value(), 200);
    EXPECT_TRUE(dialog.Label1->text().startsWith(QStringLiteral("已上传 1.0 MB / 5.0 MB"))) << dialog.Label1->text().toStdString();
    // "中止" without a running worker does nothing.
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    EXPECT_FALSE(dialog.close());
    dialog.CloseAllowed = true;
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(dialog.close());
}

} // namespace
