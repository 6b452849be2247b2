#pragma once

#include "platform/core/Export.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace platform {

class IniStorageManager;

// Keeps chosen properties of its owner object in a settings file, in the section given by
// setSection (the owner's component path in practice). Nothing is read or written while it is
// inactive or has no properties to store.
class NOTICE_PLATFORM_EXPORT PropStorage : public QObject
{
    Q_OBJECT
public:
    explicit PropStorage(QObject *owner);
    ~PropStorage() override;

    void setStorageManager(IniStorageManager *manager);
    IniStorageManager *storageManager() const;

    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }

    // Property names of the owner (Qt properties, read and written as text).
    void setStoredProperties(const QStringList &names) { m_properties = names; }
    const QStringList &storedProperties() const { return m_properties; }

    void setSection(const QString &section) { m_section = section; }
    const QString &section() const { return m_section; }

    // Answer whether anything was written or read.
    bool saveProperties();
    bool restoreProperties();

private:
    QPointer<QObject> m_owner;
    QPointer<IniStorageManager> m_manager;
    QStringList m_properties;
    QString m_section;
    bool m_active = false;
};

} // namespace platform
