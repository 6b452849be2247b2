#pragma once

#include "platform/core/Export.h"

#include <QEvent>
#include <QPointer>

class QObject;

namespace platform {

// The messages between a working window and the host's main form, delivered synchronously
// with QCoreApplication::sendEvent. The numbers are the host's.
inline constexpr QEvent::Type WM_FORM_ACTIVATED = QEvent::Type(1124);
inline constexpr QEvent::Type WM_FORM_CLOSED = QEvent::Type(1125);
inline constexpr QEvent::Type WM_FORM_CLOSE_QUIET = QEvent::Type(1126);
inline constexpr QEvent::Type WM_FORM_CREATED = QEvent::Type(1127);

// True for the four numbers above.
inline constexpr bool IsFormMessage(QEvent::Type type)
{
    return type >= WM_FORM_ACTIVATED && type <= WM_FORM_CREATED;
}

// One message; form is the sending form (host to form: not read).
class NOTICE_PLATFORM_EXPORT FormMessageEvent : public QEvent
{
public:
    FormMessageEvent(QEvent::Type type, QObject *form);
    ~FormMessageEvent() override;

    QObject *form() const { return m_form; }

    // Sends the message to receiver and returns once it has been handled; false when there is
    // no receiver or nobody accepted it.
    static bool send(QObject *receiver, QEvent::Type type, QObject *form);

private:
    QPointer<QObject> m_form;
};

} // namespace platform
