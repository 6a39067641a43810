// A race of tasks on the runtime: all start at once, the first to finish
// wins, the rest are cancelled and awaited before the race returns. When
// several are ready together any of them may win; a branch that throws does
// not win. Kept out of runtime.hpp, which every service file includes.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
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

}  // namespace tb::runtime
