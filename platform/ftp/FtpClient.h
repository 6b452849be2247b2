#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// A failure of an FTP client: what went wrong, a short message of its own and the server's
// reply line where the server gave one. Neither ever holds the password (nor the host or port).
class NOTICE_PLATFORM_EXPORT FtpError : public Exception
{
public:
    enum class Kind {
        NoHost,            // no server address set
        BadHost,           // an address that names no server
        BadPort,           // outside 1 to 65535
        BadCredentials,    // a user name or password with control characters
        NoFolder,          // an empty folder name
        BadName,           // a folder or file name the server cannot be given
        Setup,             // the transfer library could not be prepared
        HostNotFound,
        Unreachable,       // nothing answers at the address and port
        TimedOut,          // the server did not answer in time
        LoginRefused,
        Refused,           // the server refused a command: no such folder or file, no right, disk full
        TlsUnsupported,    // encryption required, the server does not offer it
        TlsCertificate,    // the server's certificate did not pass
        TlsAuthorities,    // the certificate authorities file cannot be read
        TlsFailed,         // the encrypted connection could not be made
        Aborted,
        LocalRead,
        LocalWrite,
        Incomplete,        // fewer bytes arrived than were sent
        SizeUnknown,       // the server did not tell a file's size
        ListingTooLong,
        ConnectionLost,
        BadReply,          // a reply the client could not read
        Other,
    };

    FtpError(Kind kind, QString message, QString reply = QString());
    ~FtpError() override;

    Kind kind() const { return m_kind; }
    const QString &reply() const { return m_reply; }

private:
    Kind m_kind;
    QString m_reply;
};

// An FTP client over libcurl with a kept control connection: connect and log in, change and
// make folders, store and retrieve files. Used by one thread at a time, except abort(), which
// any thread may call while an operation runs. Every failure throws FtpError.
//
// Folders and files are named in UTF-8 on the wire with '/' between folders; a backslash in a
// path given here also separates folders.
class NOTICE_PLATFORM_EXPORT FtpClient
{
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    void setHost(const QString &host);
    void setPort(int port);
    void setUser(const QString &user);
    void setPassword(const QString &password);
    // How long to wait for a server reply (default 60000 ms; whole seconds on the wire).
    void setReplyTimeout(int milliseconds);
    // How long connecting may take (0, the default: libcurl's own limit).
    void setConnectTimeout(int milliseconds);
    // Explicit TLS (AUTH TLS) on the control and data connections, the server's certificate
    // checked against the system's authorities or, when set, the authorities in caFile.
    void setTlsRequired(bool required);
    void setCaFile(const QString &caFile);

    // Called on the transferring thread while a file moves: bytes done and the total (-1 when
    // the server did not tell).
    using ProgressHandler = std::function<void(qint64 done, qint64 total)>;
    void setProgressHandler(ProgressHandler handler);

    // Connects and logs in; the working folder becomes the login folder.
    void connectToServer();
    bool isConnected() const { return m_connected; }
    // Closes the control connection (QUIT); harmless when not connected.
    void disconnect();

    // Enters a folder given relative to the working folder (or absolute with a leading '/').
    // Throws when the server refuses it; the working folder stays as it was.
    void changeDir(const QString &path);
    // Makes a folder relative to the working folder (or absolute).
    void makeDir(const QString &path);
    // The working folder as the server names it ("/a/b").
    QString currentDir() const;

    // Stores localFile in the working folder under remoteName, replacing a file of that name.
    // The bytes go to partialName(remoteName) first; only when the server's SIZE of that file
    // equals the local file's size is it renamed (RNFR/RNTO) to remoteName, so remoteName never
    // holds part of a file. A size mismatch removes the temporary file and throws; a transfer
    // that breaks off leaves it behind when the server cannot be reached to remove it.
    void put(const QString &localFile, const QString &remoteName);
    // The temporary name put() stores remoteName under: a leading '.' (hidden from listings that
    // skip dot files) and the suffix ".part", e.g. ".{GUID}.doc.part".
    static QString partialName(const QString &remoteName);
    // True for a name partialName() makes.
    static bool isPartialName(const QString &name);
    // Removes the file remoteName of the working folder (DELE).
    void remove(const QString &remoteName);
    // Size in bytes of the file remoteName in the working folder.
    qint64 size(const QString &remoteName);
    // Retrieves remoteName from the working folder into localFile (created or truncated).
    // Throws when fewer bytes than the server's size for the file arrived.
    void get(const QString &remoteName, const QString &localFile);

    // One entry of a folder listing.
    struct Entry
    {
        QString name;
        bool folder = false;
        qint64 size = -1;      // -1: the server did not tell
        QDateTime modified;    // UTC; invalid when the server did not tell
    };
    // The files and folders of the working folder (MLSD), without the folder itself, its parent
    // and entries of other kinds (links). A name that could not name an entry of this folder
    // ("." or "..", empty, holding '/', a backslash or a control character) is left out.
    QList<Entry> list();

    // Ends the running operation within a few milliseconds and makes every later one fail at
    // once. Any thread.
    void abort();
    bool isAborted() const { return m_aborted.load(); }

    // Process-wide trace of the control connections of every client: each command sent and
    // each reply line, the password of a PASS command shown as "****". Empty: no trace.
    using TraceHandler = std::function<void(const QString &line)>;
    static void setTraceHandler(TraceHandler handler);

private:
    struct Transfer;
    void ensureHandles();
    void releaseHandles();
    void perform(Transfer &transfer);
    void rename(const QString &from, const QString &to);
    QString absolute(const QString &fileName) const;
    QString serverUrl() const;
    QString url(const QStringList &dir, const QString &fileName) const;
    QStringList resolve(const QString &path) const;
    QString scrub(QString text) const;

    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    int m_replyTimeoutMs = 60000;
    int m_connectTimeoutMs = 0;
    bool m_tlsRequired = false;
    QString m_caFile;
    ProgressHandler m_progress;

    struct Handles;
    std::unique_ptr<Handles> m_handles;
    bool m_connected = false;
    // Absolute working folder as segments below the server's root.
    QStringList m_cwd;
    std::atomic<bool> m_aborted{false};
    // The multi handle abort() wakes, while there is one.
    std::mutex m_wakeLock;
    void *m_wakeTarget = nullptr;
};

} // namespace platform
