// Helpers shared by the object-store tests.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "block_on.hpp"
#include "deadline.hpp"
#include "runtime.hpp"
#include "store.hpp"
#include "testing.hpp"

namespace tb::store::helpers {

// The default argument is evaluated at the call site, so block_on is handed the place of the test
// line that called run, not of this helper. The task is moved along and runs to its end here.
template <class T>
T run(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace tb::store::helpers
