#include "platform/app/FormMessageEvent.h"

#include <QCoreApplication>

namespace platform {

namespace {
// Reserves the numbers so that no other part of the process registers them for itself.
[[maybe_unused]] const bool kRegistered = [] {
    for (int type = WM_FORM_ACTIVATED; type <= WM_FORM_CREATED; ++type)
        QEvent::registerEventType(type);
    return true;
}();
} // namespace

FormMessageEvent::FormMessageEvent(QEvent::Type type, QObject *form)
    : QEvent(type)
    , m_form(form)
{
    setAccepted(false);
}

FormMessageEvent::~FormMessageEvent() = default;

bool FormMessageEvent::send(QObject *receiver, QEvent::Type type, QObject *form)
{
    if (!receiver)
        return false;
    FormMessageEvent event(type, form);
    QCoreApplication::sendEvent(receiver, &event);
    return event.isAccepted();
}

} // namespace platform
