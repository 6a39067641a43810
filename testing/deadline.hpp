// A bound on a test's blocking wait. A wait that outlasts it fails the test
// with what it waited for and ends the program: the waiting thread cannot be
// freed, and whatever it waits on may still wake into freed objects.
#pragma once

#include <chrono>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace tb::testing {

// Long enough for a sanitizer build on a loaded machine, well inside the
// per-test timeout so that the test itself names what it waited for.
inline constexpr std::chrono::seconds wait_limit{30};

// Reports the wait as the current test's failure and ends the program.
[[noreturn]] void timed_out(std::string_view what, std::chrono::seconds limit);

// Bounds the scope it lives in. One watching thread serves every deadline
// of the program, so a deadline costs a map entry, not a thread.
class Deadline {
public:
    explicit Deadline(std::string what, std::chrono::seconds limit = wait_limit);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::uint64_t id_;
};

// "file:line" of a wait, for naming it by where it is.
std::string line_of(const std::source_location& at);
// "the task awaited at file:line".
std::string awaited_at(const std::source_location& at);

// Runs the blocking wait f under a Deadline.
template <class F>
decltype(auto) within(std::string what, F&& f, std::chrono::seconds limit = wait_limit) {
    Deadline deadline(std::move(what), limit);
    return std::forward<F>(f)();
}

}  // namespace tb::testing
