// Waits for sleepers on a clock that a test moves by hand, at most
// wait_limit (deadline.hpp).
#pragma once

#include <cstddef>
#include <source_location>
#include <string>

#include "deadline.hpp"
#include "time.hpp"

namespace tb::testing {

inline void wait_watched(const ManualMonoClock& clock, std::size_t n,
                         std::source_location at = std::source_location::current()) {
    const Deadline deadline(std::to_string(n) + " sleeper(s) on the manual clock at " + line_of(at));
    clock.wait_watched(n);
}

}  // namespace tb::testing
