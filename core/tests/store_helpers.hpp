// Helpers shared by the object-store tests.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "deadline.hpp"
#include "runtime.hpp"
#include "store.hpp"
#include "testing.hpp"

namespace tb::store::helpers {

template <class T>
T run(Task<T> t, std::source_location at = std::source_location::current()) {
    testing::Deadline deadline(testing::awaited_at(at));
    return testing::shared_runtime().block_on(std::move(t));
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace tb::store::helpers
