#pragma once

#include "platform/core/Export.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace platform {

// Ordered key/value pairs of one ini section.
using IniValues = QList<QPair<QString, QString>>;

// The settings file shared by every grid and form of the module. Sections and keys are kept
// literally (no escaping, exact letter case, UTF-8), so field names such as "发布时间" stand in
// the file as they are.
//
// Every call reads the file afresh. A write takes the lock file beside the file (<name>.lock),
// reads the file again, changes only its own keys and replaces the file whole through a
// temporary file (<name>.tmp) and a rename, so writers in several processes never lose each
// other's changes and a crash in the middle of a write leaves the previous file. A missing file
// reads as empty. A file that is a symbolic link, no regular file, unreadable, too big or (for
// writing) owned by another user is neither read nor replaced: the call returns empty or false
// and errorString() says why. Lines the reader cannot understand are kept on rewrite, each with
// its own line ending.
class NOTICE_PLATFORM_EXPORT IniStorageManager : public QObject
{
    Q_OBJECT
public:
    explicit IniStorageManager(QObject *parent = nullptr);
    ~IniStorageManager() override;

    void setIniFileName(const QString &fileName);
    QString iniFileName() const;

    // True when the file exists as a regular file (not through a link).
    bool fileExists() const;

    // Why the last read or write failed, for the user; empty after a call that succeeded.
    QString errorString() const;

    // All keys of the section in file order (empty when the file or section is absent).
    IniValues readSection(const QString &section) const;
    // The value under the key, or defaultValue when absent.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    // The value as an integer; defaultValue when absent or not a number.
    int readInteger(const QString &section, const QString &key, int defaultValue = 0) const;

    // Sets each key of values in the section (added at its end when new), keeping the section's
    // other keys and every other section. Returns false when the file could not be written.
    bool writeValues(const QString &section, const IniValues &values);
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    // Removes the section; other sections stay. True also when there was nothing to remove.
    bool eraseSection(const QString &section);

    // Whether a text can stand as a section name or key and read back as written (no line
    // breaks, no surrounding blanks; keys without "=" and not starting a section or comment).
    static bool isStorableSection(const QString &section);
    static bool isStorableKey(const QString &key);

    // Largest file the manager reads; a bigger file is treated as damaged and never rewritten.
    static constexpr qint64 MaxFileSize = 8 * 1024 * 1024;
    // A lock file older than this counts as left behind even when its process seems alive.
    static constexpr int StaleLockMilliseconds = 10000;
    // How long a write waits for another writer's lock before it gives up.
    static constexpr int LockWaitMilliseconds = 5000;

private:
    QString m_fileName;
    mutable QString m_error;
};

} // namespace platform
