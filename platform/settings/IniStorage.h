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
// Every call reads the file afresh and every write rewrites it whole through a temporary file
// and a rename, so two users of the same file never lose each other's sections and a crash in
// the middle of a write leaves the previous file. A missing, unreadable or damaged file reads as
// empty; a write into a folder that cannot be written fails quietly (returns false) and leaves
// the old file as it was. Lines the reader cannot understand are kept on rewrite.
class NOTICE_PLATFORM_EXPORT IniStorageManager : public QObject
{
    Q_OBJECT
public:
    explicit IniStorageManager(QObject *parent = nullptr);
    ~IniStorageManager() override;

    void setIniFileName(const QString &fileName);
    QString iniFileName() const;

    // True when the file exists as a regular file.
    bool fileExists() const;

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

private:
    QString m_fileName;
};

} // namespace platform
