/*
 * Keeps an error's text also as UTF-8, so that what() need not convert, and turns a caught
 * exception back into text.
 */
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

QString ExceptionMessage(std::exception_ptr error)
{
    try {
        // A null pointer falls through to the fallback text.
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误。");
}

} // namespace platform
