// Races and pairs of tasks on the runtime. A race: all start at once, the
// first to finish wins, the rest are cancelled and awaited before the race
// returns. When several are ready together any of them may win; a branch
// that throws does not win. Kept out of runtime.hpp, which every service
// file includes.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <tuple>
#include <utility>

#include "task.hpp"

namespace tb::runtime {

// The winner's index in the variant (void results stand as std::monostate).
// The branches share one strand: the runtime has several threads, and the
// group's cancellation slots may not be touched from two of them at once.
template <class... T>
auto race(Task<T>... branches) {
    using namespace asio::experimental::awaitable_operators;
    using Won = typename decltype((... || std::move(branches)))::value_type;
    return [](Task<T>... bs) -> Task<Won> {
        auto strand = asio::make_strand(co_await asio::this_coro::executor);
        auto all = (... || std::move(bs));
        auto spawned = asio::co_spawn(strand, std::move(all), asio::use_awaitable);
        co_return co_await std::move(spawned);
    }(std::move(branches)...);
}

// Both tasks at once, on one strand as in a race; the two results once
// both have ended. A branch that throws cancels the other.
template <class A, class B>
auto both(Task<A> a, Task<B> b) {
    using namespace asio::experimental::awaitable_operators;
    return [](Task<A> x, Task<B> y) -> Task<std::tuple<A, B>> {
        auto strand = asio::make_strand(co_await asio::this_coro::executor);
        auto all = std::move(x) && std::move(y);
        auto spawned = asio::co_spawn(strand, std::move(all), asio::use_awaitable);
        co_return co_await std::move(spawned);
    }(std::move(a), std::move(b));
}

}  // namespace tb::runtime
