#include "platform/core/Exception.h"

#include <utility>

namespace platform {

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

Exception::~Exception() = default;
DatabaseError::~DatabaseError() = default;

} // namespace platform
