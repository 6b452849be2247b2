#pragma once

#include "platform/core/Export.h"

#include <QObject>

#include <cstddef>
#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform {

// Hands a caught error to the standard error display once the code that is running now
// has returned to the event loop (queued), so no box opens inside event delivery and no
// exception unwinds through a Qt frame. Without an application object it goes to stderr.
NOTICE_PLATFORM_EXPORT void ReportError(std::exception_ptr error) noexcept;

// Runs fn; anything it throws is reported through ReportError. Answers false when it threw.
template <typename Fn>
bool RunGuarded(Fn &&fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        ReportError(std::current_exception());
        return false;
    }
}

namespace detail {

template <typename Handler, typename Tuple, typename Seq>
struct PrefixInvocable;
template <typename Handler, typename Tuple, std::size_t... I>
struct PrefixInvocable<Handler, Tuple, std::index_sequence<I...>>
    : std::is_invocable<Handler &, std::tuple_element_t<I, Tuple>...>
{
};

template <typename Handler, typename Tuple, std::size_t... I>
void CallWith(Handler &handler, Tuple &args, std::index_sequence<I...>)
{
    std::invoke(handler, std::get<I>(args)...);
}

// Calls the handler with the longest leading part of the signal's arguments it accepts,
// as Qt does for a functor with fewer parameters than the signal.
template <std::size_t N, typename Handler, typename Tuple>
void CallPrefix(Handler &handler, Tuple &args)
{
    if constexpr (PrefixInvocable<Handler, Tuple, std::make_index_sequence<N>>::value) {
        CallWith(handler, args, std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "handler does not accept the signal's arguments");
        if constexpr (N > 0)
            CallPrefix<N - 1>(handler, args);
    }
}

template <typename Handler, typename... Args>
auto GuardedSlot(Handler handler, QtPrivate::List<Args...>)
{
    return [handler = std::move(handler)](Args... args) mutable {
        RunGuarded([&] {
            std::tuple<Args &...> all(args...);
            CallPrefix<sizeof...(Args)>(handler, all);
        });
    };
}

} // namespace detail

// QObject::connect for our handlers: the handler runs behind RunGuarded, so an error it
// throws is reported once and never crosses the emitting Qt code. The handler may take
// fewer arguments than the signal.
template <typename Signal, typename Handler>
QMetaObject::Connection Connect(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal,
                                const QObject *context, Handler handler,
                                Qt::ConnectionType type = Qt::AutoConnection)
{
    using Arguments = typename QtPrivate::FunctionPointer<Signal>::Arguments;
    return QObject::connect(sender, signal, context, detail::GuardedSlot(std::move(handler), Arguments()), type);
}

// The same with a member function of the receiver as the handler.
template <typename Signal, typename Receiver, typename Method>
    requires std::is_member_function_pointer_v<Method>
QMetaObject::Connection Connect(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal,
                                Receiver *receiver, Method method, Qt::ConnectionType type = Qt::AutoConnection)
{
    using Arguments = typename QtPrivate::FunctionPointer<Signal>::Arguments;
    auto bound = [receiver, method](auto &&...args) -> decltype(std::invoke(method, receiver, std::forward<decltype(args)>(args)...)) {
        return std::invoke(method, receiver, std::forward<decltype(args)>(args)...);
    };
    return QObject::connect(sender, signal, receiver, detail::GuardedSlot(std::move(bound), Arguments()), type);
}

} // namespace platform
