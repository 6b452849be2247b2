/*
 * Copies chosen Qt properties of an owner object to and from one settings section as text.
 * saveProperties gathers the values and passes them to writeValues in one call, so a single lock
 * and rewrite covers them; restoreProperties reads the section once and sets the matching
 * properties. Owner and manager are QPointers, which turn null when the object is destroyed, hence
 * the checks at the start of both.
 */
#include "platform/settings/PropStorage.h"

#include "platform/settings/IniStorage.h"

#include <QMetaProperty>

namespace platform {

PropStorage::PropStorage(QObject *owner) : QObject(owner), m_owner(owner) {}

PropStorage::~PropStorage() = default;

void PropStorage::setStorageManager(IniStorageManager *manager)
{
    m_manager = manager;
}

IniStorageManager *PropStorage::storageManager() const
{
    return m_manager;
}

bool PropStorage::saveProperties()
{
    if (!m_active || !m_manager || !m_owner || m_properties.isEmpty() || m_section.isEmpty())
        return false;
    IniValues values;
    for (const QString &name : m_properties) {
        // An unknown property name yields an invalid QVariant and is skipped.
        const QVariant value = m_owner->property(name.toUtf8().constData());
        if (value.isValid() && value.canConvert<QString>())
            values.append({name, value.toString()});
    }
    return !values.isEmpty() && m_manager->writeValues(m_section, values);
}

bool PropStorage::restoreProperties()
{
    if (!m_active || !m_manager || !m_owner || m_properties.isEmpty() || m_section.isEmpty())
        return false;
    bool any = false;
    const IniValues values = m_manager->readSection(m_section);
    for (const QString &name : m_properties) {
        for (const auto &[key, text] : values) {
            if (key != name)
                continue;
            const QMetaObject *meta = m_owner->metaObject();
            const int index = meta->indexOfProperty(name.toUtf8().constData());
            if (index < 0)
                break;
            QVariant value(text);
            // A text that does not convert to the property's type is ignored.
            if (!value.convert(meta->property(index).metaType()))
                break;
            // write stands before "|| any" so that an earlier success cannot short-circuit it.
            any = meta->property(index).write(m_owner, value) || any;
            break;
        }
    }
    return any;
}

} // namespace platform
