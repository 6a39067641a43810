// Waits in the event loop with a deadline: for a task, as QCoro::waitFor
// does, but at most wait_limit (a task that does not end by then fails the
// test naming the line that waited, and ends the program: deadline.hpp);
// for a condition, at most wait_limit too.
#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <chrono>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "deadline.hpp"

namespace tb::testing {
namespace task_wait {

template <class T>
QCoro::Task<> settle(QCoro::Task<T>& task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& out,
                     QEventLoop& loop) {
    if constexpr (std::is_void_v<T>) {
        co_await task;
        out.emplace(true);
    } else {
        out.emplace(co_await task);
    }
    loop.quit();
}

}  // namespace task_wait

template <class T>
T waitFor(QCoro::Task<T>& task, std::chrono::seconds limit = wait_limit,
          std::source_location at = std::source_location::current()) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    auto settling = task_wait::settle(task, out, loop);
    if (!out) {
        const Deadline deadline(awaited_at(at), limit);
        loop.exec();
    }
    if constexpr (!std::is_void_v<T>) return std::move(*out);
}

template <class T>
T waitFor(QCoro::Task<T>&& task, std::chrono::seconds limit = wait_limit,
          std::source_location at = std::source_location::current()) {
    return waitFor(task, limit, at);
}

// Lets the event loop run until pred holds; false when it has not within
// limit.
template <class Pred>
bool until(Pred&& pred, std::chrono::milliseconds limit = wait_limit) {
    return QTest::qWaitFor(std::forward<Pred>(pred), int(limit.count()));
}

}  // namespace tb::testing
