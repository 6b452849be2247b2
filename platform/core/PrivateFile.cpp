/*
 * Reads a whole file into memory under a size limit and turns each refusal into an Exception with
 * the caller's name for the file, the path and the reason. ReadFile opens the file once and runs
 * its checks and reads on that descriptor; the private variant adds the owner and permission
 * checks of RequirePrivateFile before the first byte is read.
 */
#include "platform/core/PrivateFile.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString ErrnoText(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件不存在");
    case EACCES:
        return QStringLiteral("没有读取权限");
    case EISDIR:
        return QStringLiteral("这是一个目录");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QByteArray ReadFile(const QString &path, qint64 maxBytes, const QString &what, bool privateOnly)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString &why) {
        return Exception(QStringLiteral("%1\"%2\"无法使用：%3").arg(what, shown, why));
    };
    // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw fail(ErrnoText(errno) + QStringLiteral("。"));
    // Closes the descriptor on every way out, also when a check below throws.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    if (privateOnly)
        RequirePrivateFile(fd, path, what);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw fail(ErrnoText(errno) + QStringLiteral("。"));
    if (!S_ISREG(st.st_mode))
        throw fail(QStringLiteral("它不是普通文件。请给出一个普通文件。"));
    // Spares reading a file that is already too large; one of exactly maxBytes passes.
    if (st.st_size > maxBytes)
        throw fail(QStringLiteral("它超过 %1 字节，不是本程序所读的文件。").arg(maxBytes));

    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            throw fail(ErrnoText(errno) + QStringLiteral("。"));
        }
        if (got == 0)
            break;
        // With maxBytes 10000, a first block of 8192 passes and a second of 2000 is refused, since
        // 10192 exceeds the limit; nothing partial is returned.
        if (bytes.size() + got > maxBytes)   // grew while being read
            throw fail(QStringLiteral("它超过 %1 字节，不是本程序所读的文件。").arg(maxBytes));
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace

void RequirePrivateFile(int fd, const QString &path, const QString &what)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString &why) {
        return Exception(QStringLiteral("%1\"%2\"无法使用：%3").arg(what, shown, why));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw fail(ErrnoText(errno) + QStringLiteral("。"));
    if (!S_ISREG(st.st_mode))
        throw fail(QStringLiteral("它不是普通文件。请给出一个普通文件。"));
    if (st.st_uid != ::geteuid())
        throw fail(QStringLiteral("它不属于当前用户，其中的机密可能已被他人改动或读取。"
                                  "请用自己的账户重新创建这个文件并执行 chmod 600。"));
    // One permission bit for group or others is enough: mode 0640 is refused and shown as 0640,
    // while 0600 and 0400 pass.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        throw fail(QStringLiteral("它的权限是 %1，组或其他用户可以访问，其中的机密因此不予读取。"
                                  "请执行 chmod 600 \"%2\"，并更换可能已泄露的密码。")
                       .arg(QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')), shown));
}

QByteArray ReadRegularFile(const QString &path, qint64 maxBytes, const QString &what)
{
    return ReadFile(path, maxBytes, what, false);
}

QByteArray ReadPrivateFile(const QString &path, qint64 maxBytes, const QString &what)
{
    return ReadFile(path, maxBytes, what, true);
}

} // namespace platform
