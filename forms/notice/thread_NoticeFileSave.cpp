#include "forms/notice/thread_NoticeFileSave.h"

#include "forms/notice/AttachmentServerText.h"
#include "platform/app/HostApplication.h"
#include "platform/core/Exception.h"
#include "platform/core/Guard.h"
#include "platform/ftp/FtpClient.h"

#include <QDateTime>
#include <QMutexLocker>

QPointer<TNoticeFileSave> ActiveUpload;
QPointer<TNoticeFileFetch> ActiveFetch;

namespace {

constexpr int kReplyTimeoutMs = 60000;
constexpr qint64 kProgressIntervalMs = 50;

// Enters a folder of the current one, making it first when it is not there.
void EnterOrMake(platform::FtpClient &ftp, const QString &folder)
{
    if (folder.isEmpty() || folder.contains(QLatin1Char('/')) || folder.contains(QLatin1Char('\\'))
        || folder == QLatin1String(".") || folder == QLatin1String(".."))
        throw platform::Exception(QStringLiteral("文件夹名称\"%1\"无效").arg(folder));
    try {
        ftp.changeDir(folder + QLatin1Char('\\'));
    } catch (const platform::Exception &) {
        ftp.makeDir(folder + QLatin1Char('\\'));
        ftp.changeDir(folder + QLatin1Char('\\'));
    }
}

// An error of the attachment server in the employee's words; others carry their own.
QString FailureText(const platform::Exception &error)
{
    if (const auto *ftp = dynamic_cast<const platform::FtpError *>(&error))
        return AttachmentServerMessage(*ftp);
    return error.message();
}

QString CaughtMessage()
{
    return platform::ExceptionMessage(std::current_exception());
}

} // namespace

// --- NoticeFtpThread ---------------------------------------------------------------------

NoticeFtpThread::NoticeFtpThread(const NoticeTransferHandbacks &handbacks, NoticeStoreTransport transport)
    : m_handbacks(handbacks), m_transport(std::move(transport))
{
    // One outcome per worker; the abort's counts as it, and nothing arrives after it.
    const std::shared_ptr<bool> closed = m_reportsClosed;
    if (QObject *context = handbacks.context) {
        if (auto success = handbacks.success)
            platform::Connect(this, &NoticeFtpThread::transferSucceeded, context, [closed, success] {
                if (*closed)
                    return;
                *closed = true;
                success();
            }, Qt::QueuedConnection);
        if (auto failure = handbacks.failure)
            platform::Connect(this, &NoticeFtpThread::transferFailed, context, [closed, failure](const QString &text) {
                if (*closed)
                    return;
                *closed = true;
                failure(text);
            }, Qt::QueuedConnection);
        if (auto progress = handbacks.progress)
            platform::Connect(this, &NoticeFtpThread::transferProgress, context, [closed, progress](qint64 done, qint64 total) {
                if (!*closed)
                    progress(done, total);
            }, Qt::QueuedConnection);
    }
    // The worker object goes once its thread has ended; the QPointers that hold it become none.
    platform::Connect(this, &QThread::finished, this, [this] { deleteLater(); });
}

NoticeFtpThread::~NoticeFtpThread()
{
    {
        QMutexLocker lock(&m_clientLock);
        m_abortRequested = true;
        if (FTP)
            FTP->abort();
    }
    wait();
}

void NoticeFtpThread::createClient(const QString &host, const QString &user, const QString &password, int port)
{
    auto client = std::make_unique<platform::FtpClient>();
    client->setReplyTimeout(kReplyTimeoutMs);
    client->setHost(host);
    client->setUser(user);
    client->setPassword(password);
    client->setPort(port);
    client->setTlsRequired(m_transport.tlsRequired);
    client->setCaFile(m_transport.caFile);
    client->setProgressHandler([this](qint64 done, qint64 total) { reportProgress(done, total); });
    QMutexLocker lock(&m_clientLock);
    FTP = client.release();
    if (m_abortRequested)
        FTP->abort();
}

void NoticeFtpThread::releaseClient()
{
    platform::FtpClient *client = nullptr;
    {
        QMutexLocker lock(&m_clientLock);
        client = FTP;
        FTP = nullptr;
    }
    if (client) {
        client->disconnect();
        delete client;
    }
}

void NoticeFtpThread::abortTransfer(const QString &abortText)
{
    requestInterruption();
    {
        QMutexLocker lock(&m_clientLock);
        m_abortRequested = true;
        if (FTP)
            FTP->abort();
    }
    if (*m_reportsClosed)
        return;
    *m_reportsClosed = true;
    if (m_handbacks.context && m_handbacks.failure)
        m_handbacks.failure(abortText);
}

void NoticeFtpThread::reportProgress(qint64 done, qint64 total)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (done != total && m_lastProgressMs >= 0 && now - m_lastProgressMs < kProgressIntervalMs)
        return;
    m_lastProgressMs = now;
    Q_EMIT transferProgress(done, total);
}

void NoticeFtpThread::runTransfer(const QString &host, const QString &user, const QString &password, int port,
                                  const std::function<void()> &enter, const std::function<void()> &transfer,
                                  const QString &connectFailedText, const QString &transferFailedText, QString &errorText)
{
    // Nothing may leave the thread's body, and the waiting side needs an outcome.
    try {
        createClient(host, user, password, port);
        try {
            FTP->connectToServer();
            enter();
        } catch (const platform::Exception &e) {
            FTP->disconnect();
            errorText = QStringLiteral("因为\"") + FailureText(e) + connectFailedText;
            Q_EMIT transferFailed(errorText);
        }
        if (FTP->isConnected()) {
            try {
                transfer();
                Q_EMIT transferSucceeded();
            } catch (const platform::Exception &e) {
                errorText = QStringLiteral("因为\"") + FailureText(e) + transferFailedText;
                Q_EMIT transferFailed(errorText);
            }
        }
    } catch (...) {
        errorText = QStringLiteral("因为\"") + CaughtMessage() + transferFailedText;
        Q_EMIT transferFailed(errorText);
    }
    releaseClient();
}

// --- TNoticeFileSave ---------------------------------------------------------------------

TNoticeFileSave::TNoticeFileSave(bool CreateSuspended, const QString &Host, const QString &User, const QString &Password,
                                 const QString &Dir, const QString &DateFolder, const QString &SiteFolder,
                                 const QString &LocalFile, const QString &RemoteName, int Port,
                                 const NoticeTransferHandbacks &handbacks, NoticeStoreTransport transport)
    : NoticeFtpThread(handbacks, std::move(transport)), Port(Port), Host(Host), User(User), Password(Password),
      Dir(Dir), DateFolder(DateFolder), SiteFolder(SiteFolder), LocalFile(LocalFile), RemoteName(RemoteName)
{
    if (!CreateSuspended)
        start();
}

void TNoticeFileSave::AbortUpload()
{
    abortTransfer(QStringLiteral("用户中止上传附件！"));
}

void TNoticeFileSave::run()
{
    runTransfer(
        Host, User, Password, Port,
        [this] {
            if (!Dir.isEmpty())
                FTP->changeDir(Dir + QLatin1Char('\\'));
            EnterOrMake(*FTP, DateFolder);
            EnterOrMake(*FTP, SiteFolder);
        },
        [this] { FTP->put(LocalFile, RemoteName); }, QStringLiteral("\"，附件上传服务器连接失败！"),
        QStringLiteral("，上传附件失败！"), ErrorText);
}

// --- TNoticeFileFetch --------------------------------------------------------------------

TNoticeFileFetch::TNoticeFileFetch(const QString &Host, const QString &User, const QString &Password, const QString &Dir,
                                   const QStringList &StoredPath, const QString &LocalFile, int Port,
                                   const NoticeTransferHandbacks &handbacks, NoticeStoreTransport transport)
    : NoticeFtpThread(handbacks, std::move(transport)), Port(Port), Host(Host), User(User), Password(Password),
      Dir(Dir), StoredPath(StoredPath), LocalFile(LocalFile)
{
    start();
}

void TNoticeFileFetch::AbortFetch()
{
    abortTransfer(QStringLiteral("用户中止下载附件！"));
}

void TNoticeFileFetch::run()
{
    runTransfer(
        Host, User, Password, Port,
        [this] {
            if (!Dir.isEmpty())
                FTP->changeDir(Dir + QLatin1Char('\\'));
            for (qsizetype i = 0; i + 1 < StoredPath.size(); ++i)
                FTP->changeDir(StoredPath.at(i) + QLatin1Char('\\'));
        },
        [this] { FTP->get(StoredPath.value(StoredPath.size() - 1), LocalFile); },
        QStringLiteral("\"，附件下载服务器连接失败！"), QStringLiteral("\"，下载附件失败！"), ErrorText);
}
