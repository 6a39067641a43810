// Instants in UTC to the nanosecond, their RFC 3339 text, and the clock
// seams: the wall clock, and the monotonic clock of deadlines and waits.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tb {

struct Time {
    std::int64_t secs = 0;    // seconds since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;  // 0 ..= 999'999'999

    static Time from_unix(std::int64_t secs, std::uint32_t nanos = 0) { return {secs, nanos}; }
    static Time from_unix_ms(std::int64_t ms);
    static Time from_sys(std::chrono::system_clock::time_point tp);
    std::int64_t unix_ms() const;
    Time plus_secs(std::int64_t s) const { return {secs + s, nanos}; }

    // "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]Z", the fewest exact digits.
    std::string rfc3339() const;
    // Writes the same text to buf, at most rfc3339_max chars; returns its length.
    static constexpr std::size_t rfc3339_max = 48;
    std::size_t put_rfc3339(char* buf) const;
    // Appends the same text to any string.
    template <class S>
    void append_rfc3339(S& out) const {
        char buf[rfc3339_max];
        out.append(buf, put_rfc3339(buf));
    }
    // The same with "+00:00" in place of "Z".
    std::string rfc3339_offset() const;
    // Any RFC 3339 date-time with "Z" or a numeric offset, converted to UTC.
    static Result<Time> parse(std::string_view text);

    friend auto operator<=>(const Time&, const Time&) = default;
};

// Seconds from a to b (negative when b is earlier), ignoring the fraction.
inline std::int64_t secs_between(Time a, Time b) { return b.secs - a.secs; }

class Clock {
public:
    virtual ~Clock() = default;
    virtual Time now() const = 0;
    // The process-wide system clock.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    Time now() const override;
};

// A clock that stands still until a test moves it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(Time t) : secs_(t.secs), nanos_(t.nanos) {}
    Time now() const override { return {secs_.load(), nanos_.load()}; }
    void set(Time t) { secs_ = t.secs; nanos_ = t.nanos; }
    void advance(std::int64_t secs) { secs_ += secs; }

private:
    std::atomic<std::int64_t> secs_;
    std::atomic<std::uint32_t> nanos_;
};

// ---- monotonic time: deadlines and waits, unrelated to the date ----

using Instant = std::chrono::steady_clock::time_point;

class MonoClock {
public:
    virtual ~MonoClock() = default;
    virtual Instant now() const = 0;
    // For a clock moved by hand: `wake` runs once the clock has reached
    // `at`, on the thread that moved it (or here, when it already has); the
    // key ends the watch early. None for a clock that moves by itself, which
    // is waited on with a timer instead (runtime::sleep_until).
    virtual std::optional<std::uint64_t> watch(Instant at, std::function<void()> wake) const;
    virtual void unwatch(std::uint64_t key) const;
    // The process-wide steady clock.
    static const MonoClock& system();
};

class SteadyClock final : public MonoClock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

// A monotonic clock that stands still until a test moves it; a task
// sleeping on it wakes when the clock passes the instant it waits for.
class ManualMonoClock final : public MonoClock {
public:
    explicit ManualMonoClock(Instant start = Instant{});
    ~ManualMonoClock() override;
    Instant now() const override;
    std::optional<std::uint64_t> watch(Instant at, std::function<void()> wake) const override;
    void unwatch(std::uint64_t key) const override;

    void advance(std::chrono::nanoseconds d);
    // The instants watched now, earliest first: what the sleepers wait for.
    std::vector<Instant> watched() const;
    // Blocks the calling thread until at least `n` watches are open.
    void wait_watched(std::size_t n) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tb
