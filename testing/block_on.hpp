// Runs a task on a runtime and blocks until it ends, as Runtime::block_on
// does, but at most wait_limit: a task that has not ended by then fails the
// test naming the line that waited, and ends the program (deadline.hpp).
#pragma once

#include <chrono>
#include <source_location>
#include <utility>

#include "deadline.hpp"
#include "runtime.hpp"

namespace tb::testing {

template <class T>
T block_on(runtime::Runtime& rt, Task<T> task, std::chrono::seconds limit = wait_limit,
           std::source_location at = std::source_location::current()) {
    const Deadline deadline(awaited_at(at), limit);
    return rt.block_on(std::move(task));
}

}  // namespace tb::testing
