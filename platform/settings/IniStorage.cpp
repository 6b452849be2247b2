/*
 * Edits an ini file by parsing it into a Document, changing its list of lines and writing the
 * whole list back. Readers go through readSection, which loads the file and collects keys from the
 * first matching section. Writers load twice: first without the lock to see whether there is work,
 * then again under WriteLock, because the first copy may be outdated by then. The ownership check
 * and save follow while the lock is held. The public methods keep the reason for a failure in
 * m_error.
 */
#include "platform/settings/IniStorage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// One line of the file. Lines that are neither a section header nor a key are kept verbatim
// (raw bytes), so a rewrite never drops what the reader did not understand.
struct Line
{
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    QString name;    // section name or key
    QString value;   // value of a key line
    QByteArray raw;  // original bytes of an Other line
    QByteArray eol;  // the line's own ending; empty: the document's
};

// The parsed file in memory. A default one stands for a missing file; owner and mode mean
// something only while exists is true.
struct Document
{
    std::vector<Line> lines;
    QByteArray eol = "\n";   // ending of lines this writer adds: the file's most common one
    bool exists = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

// False for malformed or truncated UTF-8 and for a NUL byte. parseLine then keeps the raw bytes,
// because text decoded with replacement characters could not be written back unchanged.
bool decodeUtf8(const QByteArray &bytes, QString &out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to the QString, so hasError can be asked
    // only after this line.
    out = decoder.decode(bytes);
    return !decoder.hasError() && !bytes.contains('\0');
}

// Sorts one line, given without its ending, into a kind. " size = 10 " becomes key "size" with
// value "10", which save writes as "size=10". "=10" has no name and stays Other, as does a line
// that starts with "[" but has no "]".
Line parseLine(const QByteArray &bytes)
{
    Line line;
    QString text;
    if (!decodeUtf8(bytes, text)) {
        line.raw = bytes;
        return line;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Line::Section;
            line.name = trimmed.mid(1, close - 1);
            return line;
        }
    } else if (!trimmed.startsWith(u';') && !trimmed.startsWith(u'#')) {
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c".
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq > 0) {
            line.kind = Line::Key;
            line.name = trimmed.left(eq).trimmed();
            line.value = trimmed.mid(eq + 1).trimmed();
            if (!line.name.isEmpty())
                return line;
        }
    }
    line.kind = Line::Other;
    line.name.clear();
    line.value.clear();
    line.raw = bytes;
    return line;
}

enum class LoadResult { Missing, Loaded, Unusable };

QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Missing: no file (an empty document). Unusable: present but a link, no regular file,
// unreadable or too big; such a file is neither read nor replaced, and error says why.
LoadResult load(const QString &fileName, Document &doc, QString &error)
{
    doc = Document();
    if (fileName.isEmpty()) {
        error = QStringLiteral("未设置设置文件的名称，布局无法读写。");
        return LoadResult::Unusable;
    }
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    // lstat describes the name itself, so a link shows up as a link and not as its target.
    if (::lstat(path.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return LoadResult::Missing;
        error = QStringLiteral("无法读取设置文件 %1：%2。请检查文件夹的权限。").arg(nativeName(fileName), systemError(errno));
        return LoadResult::Unusable;
    }
    if (S_ISLNK(info.st_mode)) {
        error = QStringLiteral("设置文件 %1 是一个符号链接，为安全起见不读也不写。请删除该链接，下次保存时会重新创建设置文件。")
                    .arg(nativeName(fileName));
        return LoadResult::Unusable;
    }
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("设置文件 %1 不是普通文件，无法读写。请将其删除或改名。").arg(nativeName(fileName));
        return LoadResult::Unusable;
    }
    if (info.st_size > IniStorageManager::MaxFileSize) {
        error = QStringLiteral("设置文件 %1 超过 %2 MB，视为已损坏，不读也不写。请删除该文件。")
                    .arg(nativeName(fileName)).arg(IniStorageManager::MaxFileSize / (1024 * 1024));
        return LoadResult::Unusable;
    }
    // O_NOFOLLOW makes open fail if the name became a link after lstat; O_NONBLOCK keeps it from
    // hanging if the name became a pipe without a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    // The name may lead to another file by now. Equal inode and device numbers tie the descriptor
    // to the file checked above.
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino
        || opened.st_dev != info.st_dev) {
        const int code = fd < 0 ? errno : EAGAIN;
        if (fd >= 0)
            ::close(fd);
        error = QStringLiteral("无法读取设置文件 %1：%2。请检查文件的权限。").arg(nativeName(fileName), systemError(code));
        return LoadResult::Unusable;
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to QFile, which closes it on the later returns; only
    // when this open fails is it closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = QStringLiteral("无法读取设置文件 %1：%2。请检查文件的权限。").arg(nativeName(fileName), file.errorString());
        return LoadResult::Unusable;
    }
    // The file can grow after the size check. Asking for one byte over the limit tells a file of
    // exactly MaxFileSize, which is accepted, from a larger one.
    QByteArray data = file.read(IniStorageManager::MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("无法读取设置文件 %1：%2。请检查文件的权限。").arg(nativeName(fileName), file.errorString());
        return LoadResult::Unusable;
    }
    if (data.size() > IniStorageManager::MaxFileSize) {
        error = QStringLiteral("设置文件 %1 超过 %2 MB，视为已损坏，不读也不写。请删除该文件。")
                    .arg(nativeName(fileName)).arg(IniStorageManager::MaxFileSize / (1024 * 1024));
        return LoadResult::Unusable;
    }
    doc.exists = true;
    doc.owner = opened.st_uid;
    doc.mode = opened.st_mode & 07777;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // "a=1\r\nb=2" gives "a=1" with ending "\r\n" and "b=2" with an empty ending. A final "\n"
    // adds no empty line after it.
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        QByteArray eol = "\n";
        if (end < 0) {
            end = data.size();
            eol.clear();
        }
        QByteArray bytes = data.mid(start, end - start);
        if (!eol.isEmpty() && bytes.endsWith('\r')) {
            bytes.chop(1);
            eol = "\r\n";
        }
        Line line = parseLine(bytes);
        line.eol = eol;
        doc.lines.push_back(std::move(line));
        start = end + 1;
    }
    const auto crlf = std::count_if(doc.lines.begin(), doc.lines.end(), [](const Line &l) { return l.eol == "\r\n"; });
    const auto lf = std::count_if(doc.lines.begin(), doc.lines.end(), [](const Line &l) { return l.eol == "\n"; });
    // On a tie, as in an empty file, the ending stays "\n".
    if (crlf > lf)
        doc.eol = "\r\n";
    return LoadResult::Loaded;
}

// The name is fixed, so two writers at once would remove each other's temporary file. save must
// therefore run while WriteLock is held.
QString temporaryName(const QString &fileName)
{
    return fileName + QStringLiteral(".tmp");
}

// Writes the document to a temporary file beside the file and renames it over the file; the
// rename replaces the name itself, never what a link there would point to. A temporary file
// left by a write that was killed is removed first.
bool save(const QString &fileName, const Document &doc, QString &error)
{
    QByteArray out;
    for (const Line &line : doc.lines) {
        switch (line.kind) {
        case Line::Section: out += '[' + line.name.toUtf8() + ']'; break;
        case Line::Key: out += line.name.toUtf8() + '=' + line.value.toUtf8(); break;
        case Line::Other: out += line.raw; break;
        }
        // An unterminated last line gets doc.eol here, so that a key added after it starts on a
        // line of its own.
        out += line.eol.isEmpty() ? doc.eol : line.eol;
    }
    const QByteArray path = QFile::encodeName(fileName);
    const QByteArray temporary = QFile::encodeName(temporaryName(fileName));
    auto fail = [&](int code) {
        error = QStringLiteral("无法写入设置文件 %1：%2。请检查文件夹是否存在、是否可写，以及磁盘空间。")
                    .arg(nativeName(fileName), systemError(code));
        return false;
    };
    if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
        return fail(errno);
    // O_EXCL demands that this call creates the file, so whatever else appears under the temporary
    // name is an error and is not written through.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          doc.exists ? doc.mode : 0666);
    if (fd < 0)
        return fail(errno);
    // For failures while the descriptor is open. errno is passed as the argument and so copied
    // before close or unlink can change it.
    auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(code);
    };
    // The umask may have cleared bits of the mode given to open: 0664 under umask 022 is created
    // as 0644. This restores the old file's mode.
    if (doc.exists && ::fchmod(fd, doc.mode) != 0)
        return discard(errno);
    qsizetype written = 0;
    // write may take only part of the data or be interrupted by a signal; the loop continues after
    // the bytes already taken. A result of 0 counts as an I/O error, since retrying might never
    // end.
    while (written < out.size()) {
        const ssize_t n = ::write(fd, out.constData() + written, size_t(out.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard(n < 0 ? errno : EIO);
        written += n;
    }
    // The data must reach the disk before the rename, or a power loss could leave the settings
    // name on incomplete contents.
    if (::fsync(fd) != 0)
        return discard(errno);
    // close can still report a write error, so the old file is replaced only after it succeeds.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }
    return true;
}

// Holds the lock file beside the settings file for one read-change-write, so that writers in
// other processes wait instead of writing over each other's changes. A lock left by a process
// that died is taken over.
class WriteLock
{
public:
    explicit WriteLock(const QString &fileName) : m_lock(fileName + QStringLiteral(".lock"))
    {
        m_lock.setStaleLockTime(std::chrono::milliseconds(IniStorageManager::StaleLockMilliseconds));
    }

    // Polls with tryLock(0), which does not wait, sleeping 1, 2, 4, 8 and then 16 ms between tries
    // until the deadline. The destructor of m_lock releases the lock, so the WriteLock object must
    // outlive the save.
    bool acquire(const QString &fileName, QString &error)
    {
        // QLockFile's own waiting sleeps at least 100 ms between tries; a write takes far less.
        const QDeadlineTimer deadline(IniStorageManager::LockWaitMilliseconds);
        auto pause = std::chrono::milliseconds(1);
        while (!m_lock.tryLock(0)) {
            // LockFailedError means another holder, so waiting can help; other errors end the
            // attempt at once.
            if (m_lock.error() != QLockFile::LockFailedError) {
                error = QStringLiteral("无法写入设置文件 %1：不能在其文件夹中创建锁文件。请检查文件夹是否存在且可写。")
                            .arg(nativeName(fileName));
                return false;
            }
            if (deadline.hasExpired()) {
                error = QStringLiteral("设置文件 %1 正被另一个程序写入，等待超时，本次未保存。请稍后再试。")
                            .arg(nativeName(fileName));
                return false;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(16));
        }
        return true;
    }

private:
    QLockFile m_lock;
};

// Whether this process may replace the file it loaded.
bool replaceable(const QString &fileName, const Document &doc, QString &error)
{
    // The file save creates belongs to the effective user, so replacing another user's file would
    // change its owner. A file that does not exist yet passes.
    if (doc.exists && doc.owner != ::geteuid()) {
        error = QStringLiteral("设置文件 %1 不属于当前用户，不会被替换。请由其所有者删除该文件，或以其所有者身份运行。")
                    .arg(nativeName(fileName));
        return false;
    }
    return true;
}

// [begin, end) of the lines after the first header of the section; nullopt when absent.
std::optional<std::pair<size_t, size_t>> findSection(const Document &doc, const QString &section)
{
    // Names compare exactly, letter case included. For the lines "[a]", "x=1", "[b]" and section
    // "a" the result is [1, 2). The header sits at begin - 1, which eraseSection relies on.
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Line::Section && doc.lines[i].name == section) {
            size_t end = i + 1;
            while (end < doc.lines.size() && doc.lines[end].kind != Line::Section)
                ++end;
            return std::make_pair(i + 1, end);
        }
    }
    return std::nullopt;
}

// Whether the section (the first of its name) has every key with the value given.
bool holds(const Document &doc, const QString &section, const IniValues &values)
{
    // Has to agree with readSection on duplicates: the first line with the key decides. With no
    // values given, an existing section is enough.
    const auto range = findSection(doc, section);
    if (!range)
        return false;
    for (const auto &[key, value] : values) {
        bool found = false;
        for (size_t i = range->first; i < range->second && !found; ++i) {
            const Line &line = doc.lines[i];
            if (line.kind == Line::Key && line.name == key) {
                if (line.value != value)
                    return false;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// NUL counts as a break because decodeUtf8 rejects a line containing it, and the key would come
// back as an Other line.
bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
}

// Names and values that would not read back as written are refused.
bool validSection(const QString &section)
{
    return !section.isEmpty() && !hasLineBreak(section) && !section.contains(u']')
        && section.trimmed() == section;
}

// Key "a=b" with value "1" would read back as key "a" with value "b=1", and key "[x]" would turn
// the line into a section header.
bool validKey(const QString &key)
{
    return !key.isEmpty() && !hasLineBreak(key) && !key.contains(u'=') && key.trimmed() == key
        && !key.startsWith(u'[') && !key.startsWith(u';') && !key.startsWith(u'#');
}

// An empty value or one containing "=" is fine; outer blanks are refused because parseLine trims
// them.
bool validValue(const QString &value)
{
    return !hasLineBreak(value) && value.trimmed() == value;
}

} // namespace

IniStorageManager::IniStorageManager(QObject *parent) : QObject(parent) {}

bool IniStorageManager::isStorableSection(const QString &section)
{
    return validSection(section);
}

bool IniStorageManager::isStorableKey(const QString &key)
{
    return validKey(key);
}

IniStorageManager::~IniStorageManager() = default;

void IniStorageManager::setIniFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QString IniStorageManager::iniFileName() const
{
    return m_fileName;
}

// Checks neither size nor access rights, so true does not promise that a read will succeed.
bool IniStorageManager::fileExists() const
{
    struct stat info {};
    return !m_fileName.isEmpty() && ::lstat(QFile::encodeName(m_fileName).constData(), &info) == 0
           && S_ISREG(info.st_mode);
}

QString IniStorageManager::errorString() const
{
    return m_error;
}

// A missing file and an unusable one both give an empty list; only the unusable one sets
// errorString(). If the section appears twice, the keys of the second are not returned.
IniValues IniStorageManager::readSection(const QString &section) const
{
    m_error.clear();
    Document doc;
    if (load(m_fileName, doc, m_error) != LoadResult::Loaded)
        return {};
    IniValues values;
    const auto range = findSection(doc, section);
    if (!range)
        return values;
    QSet<QString> seen;   // a big section must not cost the square of its size
    for (size_t i = range->first; i < range->second; ++i) {
        const Line &line = doc.lines[i];
        if (line.kind != Line::Key)
            continue;
        if (!seen.contains(line.name)) {   // the first of duplicate keys counts
            seen.insert(line.name);
            values.append({line.name, line.value});
        }
    }
    return values;
}

// Loads and parses the whole file for one key, so use readSection when several are needed. A key
// present with an empty value returns that empty text, not defaultValue.
QString IniStorageManager::readString(const QString &section, const QString &key,
                                      const QString &defaultValue) const
{
    const IniValues values = readSection(section);
    for (const auto &pair : values) {
        if (pair.first == key)
            return pair.second;
    }
    return defaultValue;
}

// Reads base 10. An absent key arrives as an empty string, which toInt refuses just as it does
// "12px" or a number too big for int.
int IniStorageManager::readInteger(const QString &section, const QString &key,
                                   int defaultValue) const
{
    const QString text = readString(section, key);
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

// The pairs are all checked before the file is touched, so one bad pair refuses the whole call. If
// a key occurs twice in values, the later value wins, as it overwrites the earlier line.
bool IniStorageManager::writeValues(const QString &section, const IniValues &values)
{
    m_error.clear();
    if (!validSection(section)) {
        m_error = QStringLiteral("布局节名“%1”不能保存：节名不能为空，不能含有“]”、换行或首尾空白。").arg(section);
        return false;
    }
    for (const auto &pair : values) {
        if (!validKey(pair.first) || !validValue(pair.second)) {
            m_error = QStringLiteral("设置项“%1”不能保存：名称不能为空，不能含有“=”或换行，不能以“[”“;”“#”开头；"
                                     "名称和值都不能有首尾空白。")
                          .arg(pair.first);
            return false;
        }
    }
    // What the file holds already is not written again: closing a form whose layout did not
    // change then costs one read instead of a lock, a write and two file syncs.
    {
        Document current;
        // Not reported from here; the load under the lock sets m_error if the problem persists.
        QString unread;
        if (load(m_fileName, current, unread) == LoadResult::Loaded && holds(current, section, values))
            return true;
    }
    WriteLock lock(m_fileName);
    if (m_fileName.isEmpty()) {
        m_error = QStringLiteral("未设置设置文件的名称，布局无法读写。");
        return false;
    }
    if (!lock.acquire(m_fileName, m_error))
        return false;
    // Read again under the lock: only this call's keys change, whatever others wrote before.
    Document doc;
    if (load(m_fileName, doc, m_error) == LoadResult::Unusable || !replaceable(m_fileName, doc, m_error))
        return false;
    auto range = findSection(doc, section);
    if (!range) {
        // A blank line separates the new section unless the file is empty or already ends with
        // one. Line() is such a blank: kind Other without bytes.
        if (!doc.lines.empty() && !(doc.lines.back().kind == Line::Other && doc.lines.back().raw.isEmpty()))
            doc.lines.push_back(Line());
        Line header;
        header.kind = Line::Section;
        header.name = section;
        doc.lines.push_back(header);
        range = std::make_pair(doc.lines.size(), doc.lines.size());
    }
    // Indexes are used because an insertion invalidates iterators and references into the vector;
    // end grows with each added key.
    auto [begin, end] = *range;
    for (const auto &[key, value] : values) {
        bool found = false;
        for (size_t i = begin; i < end; ++i) {
            Line &line = doc.lines[i];
            if (line.kind == Line::Key && line.name == key) {
                line.value = value;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        // New keys go after the section's last key, before blank lines that separate sections.
        size_t at = begin;
        // With the header at 0, "x=1" at 1 and a blank at 2, the range is [1, 3) and at becomes 2,
        // so the new key lands before the blank. Without keys, at stays right after the header.
        for (size_t i = begin; i < end; ++i) {
            if (doc.lines[i].kind == Line::Key)
                at = i + 1;
        }
        Line line;
        line.kind = Line::Key;
        line.name = key;
        line.value = value;
        doc.lines.insert(doc.lines.begin() + qsizetype(at), line);
        ++end;
    }
    return save(m_fileName, doc, m_error);
}

bool IniStorageManager::writeString(const QString &section, const QString &key, const QString &value)
{
    return writeValues(section, {{key, value}});
}

bool IniStorageManager::writeInteger(const QString &section, const QString &key, int value)
{
    return writeValues(section, {{key, QString::number(value)}});
}

bool IniStorageManager::eraseSection(const QString &section)
{
    m_error.clear();
    Document doc;
    if (load(m_fileName, doc, m_error) == LoadResult::Missing)
        return true;
    // load sets an error on each Unusable return, so a non-empty m_error stands for that result.
    if (!m_error.isEmpty())
        return false;
    WriteLock lock(m_fileName);
    if (!lock.acquire(m_fileName, m_error))
        return false;
    const LoadResult result = load(m_fileName, doc, m_error);
    if (result == LoadResult::Missing)
        return true;
    if (result == LoadResult::Unusable)
        return false;
    bool changed = false;
    // Repeated until no section of this name is left; otherwise a duplicate further down would
    // become the first one and be read from then on.
    while (auto range = findSection(doc, section)) {
        doc.lines.erase(doc.lines.begin() + qsizetype(range->first - 1),
                        doc.lines.begin() + qsizetype(range->second));
        changed = true;
    }
    // Ownership matters only when there is something to write.
    return !changed || (replaceable(m_fileName, doc, m_error) && save(m_fileName, doc, m_error));
}

} // namespace platform
