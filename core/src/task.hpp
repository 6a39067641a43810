// The coroutine type of the runtime, for headers that declare tasks but do
// not run them (runtime.hpp is much heavier).
#pragma once

#include <boost/asio/awaitable.hpp>

namespace tb {

namespace asio = boost::asio;

// A coroutine of the runtime: `co_await` it from another task, or hand it to
// Runtime::block_on / Runtime::spawn.
template <class T = void>
using Task = asio::awaitable<T>;

}  // namespace tb
