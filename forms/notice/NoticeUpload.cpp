#include "forms/notice/NoticeUpload.h"

#include "common/SettingsKey.h"
#include "common/pas_Func.h"
#include "forms/notice/ufrm_NoticeFileSave.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "platform/ftp/FtpClient.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QThread>

#include <memory>

const char *const kAttachmentFilter =
    "所有支持文件 (*.doc *.xls *.rar);;Doc files (*.doc);;Xls files (*.xls);;Rar files (*.rar)";

namespace {

// The removal after a failed send waits with the host disabled: it may not hang for long.
constexpr int kRemoveTimeoutMs = 15000;

QString Deciphered(const char *name)
{
    // The key is derived again for every value.
    const QString key = SettingsKey(GetGlobalValue(QString::fromLatin1(kKeyGuidHostValue)));
    return DecryptSettingValue(GetGlobalValue(QString::fromLatin1(name)), key);
}

// Enables a widget again when the scope ends, however it ends.
struct EnableAgain
{
    QPointer<QWidget> widget;
    ~EnableAgain()
    {
        if (widget)
            widget->setEnabled(true);
    }
};

// Lets the progress dialog close and closes it (it frees itself) when the scope ends.
struct CloseProgress
{
    QPointer<Tfrm_NoticeFileSave> dialog;
    ~CloseProgress()
    {
        if (dialog) {
            dialog->CloseAllowed = true;
            dialog->close();
        }
    }
};

} // namespace

NoticeStoreSettings ReadNoticeStoreSettings()
{
    NoticeStoreSettings settings;
    settings.host = Deciphered("FTPNoticeAddress");
    settings.user = Deciphered("FTPNoticeUser");
    settings.password = Deciphered("FTPNoticePassword");
    settings.dir = Deciphered("FTPNoticeDir");
    const QString portText = Deciphered("FTPNoticePort");
    bool ok = false;
    settings.port = portText.trimmed().toInt(&ok, 10);
    if (!ok)
        throw platform::Exception(QStringLiteral("附件服务器端口设置(FTPNoticePort)不是有效的整数：请管理员在站点客户端的设置中改正附件服务器的端口。"));
    const QString tls = GetGlobalValue(QStringLiteral("FTPNoticeTls")).trimmed();
    if (tls.isEmpty() || tls == QLatin1String("0"))
        settings.transport.tlsRequired = false;
    else if (tls == QLatin1String("1"))
        settings.transport.tlsRequired = true;
    else
        throw platform::Exception(QStringLiteral("附件服务器加密设置(FTPNoticeTls)只能为空、0或1：请管理员在站点客户端的设置中改正。"));
    settings.transport.caFile = GetGlobalValue(QStringLiteral("FTPNoticeCaFile")).trimmed();
    return settings;
}

NoticeUpload::NoticeUpload(QWidget *form) : QObject(form), m_form(form) {}

NoticeUpload::~NoticeUpload() = default;

QFileDialog *NoticeUpload::CreateOpenDialog(QWidget *form)
{
    auto *dialog = new QFileDialog(form);
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QString());
    dialog->setNameFilters(QString::fromUtf8(kAttachmentFilter).split(QStringLiteral(";;")));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle(QStringLiteral("选择附件"));
    return dialog;
}

void NoticeUpload::ChooseAttachment(QFileDialog *OpenDialog1, QLabel *Label17, QString &attachmentFile)
{
    QString name;
    // A cancelled dialog yields no name (a Qt dialog keeps its selection when cancelled).
    if (OpenDialog1->exec() == QDialog::Accepted)
        name = OpenDialog1->selectedFiles().value(0);
    OpenDialog1->selectFile(QString());
    if (!name.isEmpty() && CheckAttachmentFile(name)) {
        attachmentFile = name;
        Label17->setText(QStringLiteral("附件：") + QFileInfo(name).fileName());
    }
}

void NoticeUpload::ForgetAttachment(QLabel *Label17, QString &attachmentFile)
{
    attachmentFile.clear();
    Label17->setText(QStringLiteral("附件："));
}

bool NoticeUpload::CheckAttachmentFile(const QString &path) const
{
    const QString caption = m_form ? m_form->windowTitle() : QString();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        platform::ShowMessage(QStringLiteral("详细：附件\"") + path + QStringLiteral("\"不存在！"), caption,
                              platform::MessageIcon::Warning);
        return false;
    }
    // The size of this very file (FileSizeOf would take a name with * or ? as a pattern).
    const double kilobytes = RoundFloat(double(info.size()) / 1024.0, 3);
    if (kilobytes > 5120) {
        platform::ShowMessage(QStringLiteral("详细：附件大小不能超过\"5\"M！"), caption, platform::MessageIcon::Warning);
        return false;
    }
    return true;
}

void NoticeUpload::ReportUploadSuccess()
{
    UploadStatus = 1;
    UploadError.clear();
    if (m_wakeWaiter)
        m_wakeWaiter();
}

void NoticeUpload::ReportUploadFailure(const QString &errorText)
{
    UploadStatus = -1;
    UploadError = errorText;
    if (m_wakeWaiter)
        m_wakeWaiter();
}

QString NoticeUpload::UploadAttachment(const QString &attachmentFile)
{
    UploadStatus = 0;
    auto *mainForm = qobject_cast<QWidget *>(HostMainForm());
    EnableAgain enableAgain{mainForm};
    if (mainForm)
        mainForm->setEnabled(false);

    auto *dialog = new Tfrm_NoticeFileSave(Tfrm_NoticeFileSave::Direction::Upload);
    frm_NoticeFileSave = dialog;
    CloseProgress closeProgress{dialog};
    dialog->show();
    QCoreApplication::processEvents();

    QEventLoop loop;
    m_wakeWaiter = [&loop] { loop.quit(); };
    struct ForgetWaiter
    {
        std::function<void()> &waiter;
        ~ForgetWaiter() { waiter = nullptr; }
    } forgetWaiter{m_wakeWaiter};
    try {
        const QFileInfo file(attachmentFile);
        const QString suffix = file.fileName().contains(QLatin1Char('.'))
                                   ? file.fileName().mid(file.fileName().lastIndexOf(QLatin1Char('.')))
                                   : QString();
        AttachmentStoredName = NewGuidText() + suffix;
        AttachmentDateFolder = GetServerDateTime().toString(QStringLiteral("yyyy-MM-dd"));
        AttachmentSiteFolder = GetGlobalValue(QStringLiteral("site"));
        const NoticeStoreSettings settings = ReadNoticeStoreSettings();

        NoticeTransferHandbacks handbacks;
        handbacks.context = this;
        handbacks.success = [this] { ReportUploadSuccess(); };
        handbacks.failure = [this](const QString &text) { ReportUploadFailure(text); };
        QPointer<Tfrm_NoticeFileSave> progressDialog = dialog;
        handbacks.progress = [progressDialog](qint64 done, qint64 total) {
            if (progressDialog)
                progressDialog->setProgress(done, total);
        };
        ActiveUpload = new TNoticeFileSave(false, settings.host, settings.user, settings.password, settings.dir,
                                           AttachmentDateFolder, AttachmentSiteFolder, attachmentFile,
                                           AttachmentStoredName, settings.port, handbacks, settings.transport);
        if (UploadStatus == 0)
            loop.exec();
    } catch (const platform::Exception &e) {
        UploadStatus = -1;
        UploadError = e.message();
    }
    if (UploadStatus != 1)
        return QString();
    return AttachmentDateFolder + QLatin1Char('\\') + AttachmentSiteFolder + QLatin1Char('\\') + AttachmentStoredName;
}

void NoticeUpload::RemoveUploadedAttachment()
{
    if (UploadStatus != 1 || AttachmentStoredName.isEmpty())
        return;
    const QString filePath = AttachmentDateFolder + QLatin1Char('\\') + AttachmentSiteFolder + QLatin1Char('\\')
                             + AttachmentStoredName;
    auto *mainForm = qobject_cast<QWidget *>(HostMainForm());
    EnableAgain enableAgain{mainForm};
    if (mainForm)
        mainForm->setEnabled(false);
    QString failure;
    try {
        const NoticeStoreSettings settings = ReadNoticeStoreSettings();
        const QStringList folders{AttachmentDateFolder, AttachmentSiteFolder};
        const QString name = AttachmentStoredName;
        std::unique_ptr<QThread> worker(QThread::create([&settings, &folders, &name, &failure] {
            try {
                platform::FtpClient ftp;
                ftp.setReplyTimeout(kRemoveTimeoutMs);
                ftp.setConnectTimeout(kRemoveTimeoutMs);
                ftp.setHost(settings.host);
                ftp.setPort(settings.port);
                ftp.setUser(settings.user);
                ftp.setPassword(settings.password);
                ftp.setTlsRequired(settings.transport.tlsRequired);
                ftp.setCaFile(settings.transport.caFile);
                ftp.connectToServer();
                if (!settings.dir.isEmpty())
                    ftp.changeDir(settings.dir + QLatin1Char('\\'));
                for (const QString &folder : folders)
                    ftp.changeDir(folder + QLatin1Char('\\'));
                ftp.remove(name);
                ftp.disconnect();
            } catch (...) {
                failure = platform::ExceptionMessage(std::current_exception());
            }
        }));
        QEventLoop loop;
        // Queued to this thread: the loop below is running when it arrives.
        platform::Connect(worker.get(), &QThread::finished, &loop, [&loop] { loop.quit(); });
        worker->start();
        loop.exec();
        worker->wait();
    } catch (const platform::Exception &e) {
        failure = e.message();
    }
    if (!failure.isEmpty())
        qWarning("notice: 发送失败后未能从附件服务器删除已上传的附件\"%s\"：%s。它会留在服务器上，"
                 "可用 notice-admin purge --attachments 清除",
                 qUtf8Printable(filePath), qUtf8Printable(failure));
}
