#include "platform/ftp/FtpClient.h"

#include "platform/core/Exception.h"

#include <QFile>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <optional>

namespace platform {

namespace {

std::mutex g_traceLock;
FtpClient::TraceHandler g_trace;

void Trace(const QString &line)
{
    std::lock_guard lock(g_traceLock);
    if (g_trace)
        g_trace(line);
}

bool TraceWanted()
{
    std::lock_guard lock(g_traceLock);
    return bool(g_trace);
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A name may not carry what would end or split a command on the control connection.
bool HasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString Segment(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

using Kind = FtpError::Kind;

Kind KindOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return Kind::HostNotFound;
    case CURLE_COULDNT_CONNECT: return Kind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT: return Kind::TimedOut;
    case CURLE_LOGIN_DENIED: return Kind::LoginRefused;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_DISK_FULL:
        return Kind::Refused;
    case CURLE_USE_SSL_FAILED: return Kind::TlsUnsupported;
    case CURLE_PEER_FAILED_VERIFICATION: return Kind::TlsCertificate;
    case CURLE_SSL_CACERT_BADFILE: return Kind::TlsAuthorities;
    case CURLE_SSL_CONNECT_ERROR: return Kind::TlsFailed;
    case CURLE_ABORTED_BY_CALLBACK: return Kind::Aborted;
    case CURLE_READ_ERROR: return Kind::LocalRead;
    case CURLE_WRITE_ERROR: return Kind::LocalWrite;
    case CURLE_PARTIAL_FILE: return Kind::Incomplete;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return Kind::ConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_COULDNT_SET_TYPE:
        return Kind::BadReply;
    default:
        return Kind::Other;
    }
}

// The client's own short text for a failure, with the server's reply where it tells more.
QString MessageFor(CURLcode code, const QString &reply)
{
    auto withReply = [&reply](const QString &text) {
        return reply.isEmpty() ? text : text + QStringLiteral("：") + reply;
    };
    switch (KindOf(code)) {
    case Kind::HostNotFound: return QStringLiteral("找不到服务器地址");
    case Kind::Unreachable: return QStringLiteral("无法连接服务器，服务器未启动或不可达");
    case Kind::TimedOut: return QStringLiteral("等待服务器应答超时");
    case Kind::LoginRefused: return withReply(QStringLiteral("服务器拒绝登录"));
    case Kind::Refused: return reply.isEmpty() ? QStringLiteral("服务器拒绝了请求") : reply;
    case Kind::TlsUnsupported: return withReply(QStringLiteral("服务器不支持加密连接(AUTH TLS)"));
    case Kind::TlsCertificate: return QStringLiteral("服务器证书未通过校验");
    case Kind::TlsAuthorities: return QStringLiteral("无法读取证书颁发机构文件");
    case Kind::TlsFailed: return QStringLiteral("加密连接建立失败");
    case Kind::Aborted: return QStringLiteral("传输已中止");
    case Kind::LocalRead: return QStringLiteral("无法读取本地文件");
    case Kind::LocalWrite: return QStringLiteral("无法写入本地文件");
    case Kind::Incomplete: return QStringLiteral("文件传输不完整");
    case Kind::ConnectionLost: return QStringLiteral("与服务器的连接中断");
    case Kind::BadReply: return withReply(QStringLiteral("服务器应答异常"));
    default:
        return QStringLiteral("FTP错误%1（%2）").arg(int(code)).arg(QString::fromUtf8(curl_easy_strerror(code)));
    }
}

[[noreturn]] void Fail(Kind kind, const QString &message)
{
    throw FtpError(kind, message);
}

// Connection failures after which the control connection is gone.
bool ConnectionLost(CURLcode code)
{
    const Kind kind = KindOf(code);
    return kind != Kind::Refused && kind != Kind::LocalRead && kind != Kind::LocalWrite;
}

} // namespace

FtpError::FtpError(Kind kind, QString message, QString reply)
    : Exception(std::move(message)), m_kind(kind), m_reply(std::move(reply))
{
}

FtpError::~FtpError() = default;

struct FtpClient::Handles
{
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString lastReply;
    QByteArray pendingReply;
};

struct FtpClient::Transfer
{
    QString url;
    bool upload = false;
    bool body = false;          // a file's contents or a listing move
    QStringList quote;
    QByteArray command;         // instead of LIST for a folder's listing
    QFile *file = nullptr;
    QByteArray *buffer = nullptr;   // a listing arrives here instead of a file
    bool overflow = false;          // the listing outgrew the buffer's limit
    qint64 total = -1;
    qint64 moved = 0;
    FtpClient *client = nullptr;
};

namespace {

size_t ReadCallback(char *buffer, size_t size, size_t count, void *data)
{
    auto *file = static_cast<QFile *>(data);
    const qint64 read = file->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t WriteCallback(char *buffer, size_t size, size_t count, void *data)
{
    auto *file = static_cast<QFile *>(data);
    const qint64 want = qint64(size * count);
    return file->write(buffer, want) == want ? size_t(want) : 0;
}

// A listing longer than this is not a folder of the attachment store.
constexpr qsizetype kMaxListingBytes = 64 * 1024 * 1024;

bool UsableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !HasControlCharacter(name);
}

// "modify" of MLSD: YYYYMMDDHHMMSS[.sss], UTC.
QDateTime MlsdTime(const QString &text)
{
    const QDate date = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8, 6), QStringLiteral("HHmmss"));
    return date.isValid() && time.isValid() ? QDateTime(date, time, QTimeZone::utc()) : QDateTime();
}

// One line of an MLSD listing: "fact=value;fact=value; name".
std::optional<FtpClient::Entry> MlsdEntry(const QByteArray &line)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return std::nullopt;
    FtpClient::Entry entry;
    entry.name = QString::fromUtf8(line.mid(space + 1));
    QString type;
    for (const QByteArray &fact : line.left(space).split(';')) {
        const qsizetype eq = fact.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = fact.left(eq).toLower();
        const QString value = QString::fromUtf8(fact.mid(eq + 1));
        if (key == "type")
            type = value.toLower();
        else if (key == "size") {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            entry.size = ok && size >= 0 ? size : -1;
        } else if (key == "modify")
            entry.modified = MlsdTime(value);
    }
    if (type != QLatin1String("file") && type != QLatin1String("dir"))
        return std::nullopt;
    entry.folder = type == QLatin1String("dir");
    if (!UsableName(entry.name))
        return std::nullopt;
    return entry;
}

} // namespace

FtpClient::FtpClient() { GlobalInit(); }

FtpClient::~FtpClient() { releaseHandles(); }

void FtpClient::setHost(const QString &host) { m_host = host.trimmed(); }
void FtpClient::setPort(int port) { m_port = port; }
void FtpClient::setUser(const QString &user) { m_user = user; }
void FtpClient::setPassword(const QString &password) { m_password = password; }
void FtpClient::setReplyTimeout(int milliseconds) { m_replyTimeoutMs = milliseconds; }
void FtpClient::setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
void FtpClient::setTlsRequired(bool required) { m_tlsRequired = required; }
void FtpClient::setCaFile(const QString &caFile) { m_caFile = caFile; }
void FtpClient::setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

void FtpClient::setTraceHandler(TraceHandler handler)
{
    std::lock_guard lock(g_traceLock);
    g_trace = std::move(handler);
}

QString FtpClient::scrub(QString text) const
{
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("****"));
    return text;
}

void FtpClient::ensureHandles()
{
    if (m_handles)
        return;
    if (m_host.isEmpty())
        Fail(Kind::NoHost, QStringLiteral("没有设置服务器地址"));
    // A host name, an IPv4 address or an IPv6 address; nothing that could reach into the URL.
    const bool ipv6 = m_host.contains(QLatin1Char(':'));
    const QString ace = ipv6 ? m_host : QString::fromLatin1(QUrl::toAce(m_host));
    bool hostOk = !ace.isEmpty();
    for (QChar c : ace) {
        const bool ascii = c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_');
        hostOk = hostOk && (ascii || (ipv6 && (c == u':' || c == u'%')));
    }
    if (!hostOk)
        Fail(Kind::BadHost, QStringLiteral("服务器地址无效"));
    if (m_port < 1 || m_port > 65535)
        Fail(Kind::BadPort, QStringLiteral("服务器端口无效，应在 1 到 65535 之间"));
    if (HasControlCharacter(m_user) || HasControlCharacter(m_password))
        Fail(Kind::BadCredentials, QStringLiteral("登录名或密码含有控制字符"));

    auto handles = std::make_unique<Handles>();
    handles->easy = curl_easy_init();
    handles->multi = curl_multi_init();
    if (!handles->easy || !handles->multi) {
        if (handles->easy)
            curl_easy_cleanup(handles->easy);
        if (handles->multi)
            curl_multi_cleanup(handles->multi);
        Fail(Kind::Setup, QStringLiteral("无法准备传输（libcurl 初始化失败，多半是内存不足）"));
    }
    CURL *easy = handles->easy;
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((m_replyTimeoutMs + 999) / 1000));
    if (m_connectTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    // A data connection that moves nothing for as long as a reply may take has stalled.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long((m_replyTimeoutMs + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    if (m_tlsRequired) {
        curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_caFile.isEmpty()) {
            const QByteArray ca = QFile::encodeName(m_caFile);
            curl_easy_setopt(easy, CURLOPT_CAINFO, ca.constData());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION,
                     +[](CURL *, curl_infotype type, char *data, size_t size, void *self) -> int {
                         auto *client = static_cast<FtpClient *>(self);
                         if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
                             return 0;
                         QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
                         if (type == CURLINFO_HEADER_OUT && line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
                             line = QStringLiteral("PASS ****");
                         line = client->scrub(line);
                         if (type == CURLINFO_HEADER_IN)
                             client->m_handles->lastReply = line;
                         if (TraceWanted())
                             Trace((type == CURLINFO_HEADER_OUT ? QStringLiteral("> ") : QStringLiteral("< ")) + line);
                         return 0;
                     });
    m_handles = std::move(handles);
    std::lock_guard lock(m_wakeLock);
    m_wakeTarget = m_handles->multi;
}

void FtpClient::releaseHandles()
{
    if (!m_handles)
        return;
    {
        std::lock_guard lock(m_wakeLock);
        m_wakeTarget = nullptr;
    }
    curl_multi_remove_handle(m_handles->multi, m_handles->easy);
    // The connection cache lives in the multi handle: releasing it closes the control connection.
    curl_easy_cleanup(m_handles->easy);
    curl_multi_cleanup(m_handles->multi);
    m_handles.reset();
    m_connected = false;
}

QString FtpClient::serverUrl() const
{
    const bool ipv6 = m_host.contains(QLatin1Char(':'));
    const QString host = ipv6 ? QLatin1Char('[') + m_host + QLatin1Char(']') : QString::fromLatin1(QUrl::toAce(m_host));
    return QStringLiteral("ftp://") + host + QLatin1Char(':') + QString::number(m_port);
}

// The leading %2F makes the path absolute: one "CWD /a/b" per request.
QString FtpClient::url(const QStringList &dir, const QString &fileName) const
{
    QString text = serverUrl() + QStringLiteral("/%2F");
    QStringList encoded;
    for (const QString &segment : dir)
        encoded << Segment(segment);
    return text + encoded.join(QLatin1Char('/')) + QLatin1Char('/') + Segment(fileName);
}

QStringList FtpClient::resolve(const QString &path) const
{
    if (path.isEmpty())
        Fail(Kind::NoFolder, QStringLiteral("文件夹名称为空"));
    if (HasControlCharacter(path))
        Fail(Kind::BadName, QStringLiteral("名称\"%1\"含有控制字符，无法用于服务器").arg(path.simplified()));
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList result = text.startsWith(QLatin1Char('/')) ? QStringList() : m_cwd;
    for (const QString &segment : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!result.isEmpty())
                result.removeLast();
            continue;
        }
        result << segment;
    }
    return result;
}

QString FtpClient::currentDir() const
{
    return QLatin1Char('/') + m_cwd.join(QLatin1Char('/'));
}

void FtpClient::perform(Transfer &transfer)
{
    if (m_aborted.load())
        Fail(Kind::Aborted, MessageFor(CURLE_ABORTED_BY_CALLBACK, QString()));
    ensureHandles();
    CURL *easy = m_handles->easy;
    transfer.client = this;
    const QByteArray url = transfer.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, transfer.upload ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, transfer.body ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(transfer.upload ? transfer.total : -1));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, transfer.upload ? &ReadCallback : nullptr);
    curl_easy_setopt(easy, CURLOPT_READDATA, transfer.upload ? transfer.file : nullptr);
    const bool download = transfer.body && !transfer.upload;
    if (download && transfer.buffer) {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t count, void *target) -> size_t {
            auto *t = static_cast<Transfer *>(target);
            const qsizetype want = qsizetype(size * count);
            if (t->buffer->size() + want > kMaxListingBytes) {
                t->overflow = true;
                return 0;
            }
            t->buffer->append(data, want);
            return size * count;
        });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, download ? &WriteCallback
                                                               : +[](char *, size_t s, size_t n, void *) { return s * n; });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, download ? transfer.file : nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer.command.isEmpty() ? nullptr : transfer.command.constData());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                     +[](void *data, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) -> int {
                         auto *t = static_cast<Transfer *>(data);
                         if (t->client->m_aborted.load())
                             return 1;
                         if (t->body) {
                             const qint64 now = t->upload ? qint64(ulNow) : qint64(dlNow);
                             const qint64 total = t->total >= 0 ? t->total : (dlTotal > 0 ? qint64(dlTotal) : -1);
                             if (now != t->moved && t->client->m_progress) {
                                 t->moved = now;
                                 t->client->m_progress(now, total);
                             }
                         }
                         return 0;
                     });
    curl_slist *quote = nullptr;
    QList<QByteArray> quoteTexts;
    for (const QString &command : transfer.quote) {
        quoteTexts << command.toUtf8();
        quote = curl_slist_append(quote, quoteTexts.last().constData());
    }
    curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
    m_handles->errorBuffer[0] = 0;
    m_handles->lastReply.clear();

    curl_multi_add_handle(m_handles->multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m_handles->multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(m_handles->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (m_aborted.load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // abort() wakes this wait at once; the time-out only bounds a missed wake-up.
        curl_multi_poll(m_handles->multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(m_handles->multi, easy);
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_slist_free_all(quote);
    if (result != CURLE_OK) {
        const QString reply = scrub(m_handles->lastReply);
        const QString message = scrub(MessageFor(result, m_handles->lastReply));
        if (ConnectionLost(result))
            releaseHandles();
        throw FtpError(KindOf(result), message, reply);
    }
}

void FtpClient::connectToServer()
{
    releaseHandles();
    m_cwd.clear();
    Transfer transfer;
    // A request on the URL's root logs in and asks PWD (the login folder), nothing else.
    transfer.url = serverUrl() + QLatin1Char('/');
    // Asks for UTF-8 names; a server that does not know the command is fine.
    transfer.quote << QStringLiteral("*OPTS UTF8 ON");
    perform(transfer);
    char *entry = nullptr;
    curl_easy_getinfo(m_handles->easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    m_cwd = entry ? QString::fromUtf8(entry).split(QLatin1Char('/'), Qt::SkipEmptyParts) : QStringList();
    m_connected = true;
}

void FtpClient::disconnect()
{
    releaseHandles();
    m_cwd.clear();
}

void FtpClient::changeDir(const QString &path)
{
    const QStringList target = resolve(path);
    Transfer transfer;
    transfer.url = url(target, QString());
    perform(transfer);
    m_cwd = target;
}

void FtpClient::makeDir(const QString &path)
{
    const QStringList target = resolve(path);
    if (target.isEmpty())
        Fail(Kind::NoFolder, QStringLiteral("文件夹名称为空"));
    Transfer transfer;
    // Quote commands run before the request's own folder change, in whatever folder the last
    // request left: the folder is named absolutely.
    transfer.url = url(m_cwd, QString());
    transfer.quote << QStringLiteral("MKD /") + target.join(QLatin1Char('/'));
    perform(transfer);
}

void FtpClient::put(const QString &localFile, const QString &remoteName)
{
    if (remoteName.isEmpty() || remoteName.contains(QLatin1Char('/')) || remoteName.contains(QLatin1Char('\\'))
        || HasControlCharacter(remoteName))
        Fail(Kind::BadName, QStringLiteral("文件名\"%1\"无效，不能含有路径分隔符和控制字符").arg(remoteName.simplified()));
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        Fail(Kind::LocalRead, QStringLiteral("无法读取本地文件\"%1\"：%2").arg(localFile, file.errorString()));
    const QString partial = partialName(remoteName);
    Transfer transfer;
    transfer.url = url(m_cwd, partial);
    transfer.upload = true;
    transfer.body = true;
    transfer.file = &file;
    transfer.total = file.size();
    if (m_progress)
        m_progress(0, transfer.total);
    // What is left of a refused or broken transfer goes while the server still answers.
    auto dropPartial = [this, &partial] {
        if (!m_handles || m_aborted.load())
            return;
        try {
            remove(partial);
        } catch (const Exception &) {
        }
    };
    try {
        perform(transfer);
        const qint64 stored = size(partial);
        if (stored < 0)
            Fail(Kind::SizeUnknown, QStringLiteral("服务器没有告知收到的文件大小(SIZE)，无法确认文件已完整上传"));
        if (stored != transfer.total)
            Fail(Kind::Incomplete, QStringLiteral("服务器收到 %1 字节，本地文件是 %2 字节，文件没有完整上传").arg(stored).arg(transfer.total));
        rename(partial, remoteName);
    } catch (const Exception &) {
        dropPartial();
        throw;
    }
    if (m_progress)
        m_progress(transfer.total, transfer.total);
}

QString FtpClient::partialName(const QString &remoteName)
{
    return QLatin1Char('.') + remoteName + QStringLiteral(".part");
}

bool FtpClient::isPartialName(const QString &name)
{
    return name.size() > 6 && name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".part"));
}

// Quote commands run before the request's own folder change, in whatever folder the last
// request left: files are named absolutely.
QString FtpClient::absolute(const QString &fileName) const
{
    return QLatin1Char('/') + (m_cwd + QStringList{fileName}).join(QLatin1Char('/'));
}

void FtpClient::rename(const QString &from, const QString &to)
{
    Transfer transfer;
    transfer.url = url(m_cwd, QString());
    transfer.quote << QStringLiteral("RNFR ") + absolute(from) << QStringLiteral("RNTO ") + absolute(to);
    perform(transfer);
}

void FtpClient::remove(const QString &remoteName)
{
    if (!UsableName(remoteName))
        Fail(Kind::BadName, QStringLiteral("文件名\"%1\"无效，不能含有路径分隔符和控制字符").arg(remoteName.simplified()));
    Transfer transfer;
    transfer.url = url(m_cwd, QString());
    transfer.quote << QStringLiteral("DELE ") + absolute(remoteName);
    perform(transfer);
}

QList<FtpClient::Entry> FtpClient::list()
{
    QByteArray listing;
    Transfer transfer;
    transfer.url = url(m_cwd, QString());
    transfer.body = true;
    transfer.command = "MLSD";
    transfer.buffer = &listing;
    try {
        perform(transfer);
    } catch (const Exception &) {
        if (transfer.overflow)
            Fail(Kind::ListingTooLong, QStringLiteral("文件夹\"%1\"的列表超过 %2 字节，未处理").arg(currentDir()).arg(kMaxListingBytes));
        throw;
    }
    QList<Entry> entries;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (std::optional<Entry> entry = MlsdEntry(line))
            entries << *entry;
    }
    return entries;
}

qint64 FtpClient::size(const QString &remoteName)
{
    if (remoteName.isEmpty() || HasControlCharacter(remoteName))
        Fail(Kind::BadName, QStringLiteral("文件名\"%1\"无效，不能含有路径分隔符和控制字符").arg(remoteName.simplified()));
    Transfer transfer;
    transfer.url = url(m_cwd, remoteName);
    perform(transfer);
    curl_off_t length = -1;
    curl_easy_getinfo(m_handles->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return qint64(length);
}

void FtpClient::get(const QString &remoteName, const QString &localFile)
{
    const qint64 expected = size(remoteName);
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(Kind::LocalWrite, QStringLiteral("无法写入本地文件\"%1\"：%2").arg(localFile, file.errorString()));
    Transfer transfer;
    transfer.url = url(m_cwd, remoteName);
    transfer.body = true;
    transfer.file = &file;
    transfer.total = expected;
    if (m_progress)
        m_progress(0, expected);
    perform(transfer);
    if (!file.flush())
        Fail(Kind::LocalWrite, QStringLiteral("无法写入本地文件\"%1\"：%2").arg(localFile, file.errorString()));
    if (expected >= 0 && file.size() != expected)
        Fail(Kind::Incomplete, MessageFor(CURLE_PARTIAL_FILE, QString()));
    if (m_progress)
        m_progress(file.size(), expected);
}

void FtpClient::abort()
{
    m_aborted.store(true);
    // The client's thread may be releasing the handles meanwhile.
    std::lock_guard lock(m_wakeLock);
    if (m_wakeTarget)
        curl_multi_wakeup(static_cast<CURLM *>(m_wakeTarget));
}

} // namespace platform
