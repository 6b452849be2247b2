#pragma once

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class QObject;

namespace platform {
class FtpClient;
}

// How the workers reach the attachment store beyond address, account and port.
struct NoticeStoreTransport
{
    bool tlsRequired = false;   // explicit TLS (AUTH TLS), else plain FTP
    QString caFile;             // authorities for the server's certificate; empty: the system's
};

// Where a worker hands its outcome: run on the user-interface thread in the context object's
// thread (queued), dropped once the context is gone. Progress comes at most every 50 ms and
// once at the end.
struct NoticeTransferHandbacks
{
    QObject *context = nullptr;
    std::function<void()> success;
    std::function<void(const QString &errorText)> failure;
    std::function<void(qint64 done, qint64 total)> progress;
};

// Base of the FTP workers: owns the FTP client while the thread runs and lets the
// user-interface thread abort it at any moment, before, during or after the transfer.
class NoticeFtpThread : public QThread
{
    Q_OBJECT
public:
    ~NoticeFtpThread() override;

Q_SIGNALS:
    void transferSucceeded();
    void transferFailed(const QString &errorText);
    void transferProgress(qint64 done, qint64 total);

protected:
    NoticeFtpThread(const NoticeTransferHandbacks &handbacks, NoticeStoreTransport transport);

    // Creates FTP on the worker thread, set up with the connection values; an abort from now on
    // reaches it (and one that came earlier makes it fail at once).
    void createClient(const QString &host, const QString &user, const QString &password, int port);
    // Disconnects and frees FTP.
    void releaseClient();
    // Ends the transfer of FTP from the user-interface thread; later reports are dropped and
    // the abort text is handed back instead, at once.
    void abortTransfer(const QString &abortText);
    // The body of a worker: connects, runs enter and then transfer on FTP and hands back one
    // outcome. A failure sets errorText to "因为\"" + the reason + connectFailedText (connecting
    // or entering) or transferFailedText (the transfer itself) before it is reported.
    void runTransfer(const QString &host, const QString &user, const QString &password, int port,
                     const std::function<void()> &enter, const std::function<void()> &transfer,
                     const QString &connectFailedText, const QString &transferFailedText, QString &errorText);

    platform::FtpClient *FTP = nullptr;

private:
    void reportProgress(qint64 done, qint64 total);

    NoticeTransferHandbacks m_handbacks;
    NoticeStoreTransport m_transport;
    QMutex m_clientLock;   // FTP against abortTransfer
    bool m_abortRequested = false;
    std::shared_ptr<bool> m_reportsClosed = std::make_shared<bool>(false);
    qint64 m_lastProgressMs = -1;
};

// The upload worker: connects, enters Dir, DateFolder and SiteFolder (making the last two when
// missing), stores LocalFile there as RemoteName and hands back one outcome. Created running.
class TNoticeFileSave : public NoticeFtpThread
{
    Q_OBJECT
public:
    TNoticeFileSave(bool CreateSuspended, const QString &Host, const QString &User, const QString &Password,
                    const QString &Dir, const QString &DateFolder, const QString &SiteFolder,
                    const QString &LocalFile, const QString &RemoteName, int Port,
                    const NoticeTransferHandbacks &handbacks, NoticeStoreTransport transport = {});

    // "中止" (user-interface thread): hands back "用户中止上传附件！" at once and ends the transfer.
    void AbortUpload();

protected:
    void run() override;

private:
    int Port;
    QString Host;
    QString User;
    QString Password;
    QString Dir;
    QString DateFolder;
    QString SiteFolder;
    QString LocalFile;
    QString RemoteName;
    QString ErrorText;
};

// The running upload worker, or none; it never points to a released worker.
extern QPointer<TNoticeFileSave> ActiveUpload;

// The fetch worker: connects, enters Dir and the folders of a stored path, and retrieves its
// file into LocalFile. Created running.
class TNoticeFileFetch : public NoticeFtpThread
{
    Q_OBJECT
public:
    TNoticeFileFetch(const QString &Host, const QString &User, const QString &Password, const QString &Dir,
                     const QStringList &StoredPath, const QString &LocalFile, int Port,
                     const NoticeTransferHandbacks &handbacks, NoticeStoreTransport transport = {});

    // "中止" (user-interface thread): hands back "用户中止下载附件！" at once and ends the transfer.
    void AbortFetch();

protected:
    void run() override;

private:
    int Port;
    QString Host;
    QString User;
    QString Password;
    QString Dir;
    QStringList StoredPath;
    QString LocalFile;
    QString ErrorText;
};

extern QPointer<TNoticeFileFetch> ActiveFetch;
