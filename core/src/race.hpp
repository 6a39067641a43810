// A race of tasks on the runtime: all start at once, the first to finish
// wins, the rest are cancelled and awaited before the race returns. When
// several are ready together any of them may win; a branch that throws does
// not win. Kept out of runtime.hpp, which every service file includes.
#pragma once

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utility>

#include "task.hpp"

namespace tb::runtime {

// The winner's index in the variant (void results stand as std::monostate).
template <class... T>
auto race(Task<T>... branches) {
    using namespace asio::experimental::awaitable_operators;
    return (... || std::move(branches));
}

}  // namespace tb::runtime
