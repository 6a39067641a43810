/*
 * Converts UTC instants to and from RFC 3339 text and supplies the wall and monotonic clocks. A
 * Time holds whole seconds rounded down plus a non-negative fraction, so instants before 1970 need
 * floor division wherever they are split. put_rfc3339 formats the usual years directly and leaves
 * the rest to body. In ManualMonoClock one mutex guards the time and the open watches: watch
 * registers a callback, advance moves the time and runs what has come due, and a condition
 * variable tells wait_watched of changes. Callbacks run with the mutex released, so they may call
 * the clock again.
 */
#include "time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace tb {
namespace {

using namespace std::chrono;

// Reads exactly n digits, with no sign or space allowed. The bounds check lets parse call it on
// text of any length; after a failure, out may hold a partial number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// v must be below 100, or the first character runs past '9'.
void put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// Fills from the right, which gives leading zeros: v = 7 with n = 3 writes "007". Digits beyond n
// are dropped.
void put_digits(char* p, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
}

std::string body(Time t) {
    // Integer division truncates toward zero, so negative seconds are shifted first to round down.
    // For secs = -1 this gives day -1 and rem 86399, hence 1969-12-31T23:59:59.
    auto days = t.secs >= 0 ? t.secs / 86400 : (t.secs - 86399) / 86400;
    std::int64_t rem = t.secs - days * 86400;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                  unsigned(ymd.day()), rem / 3600, rem / 60 % 60, rem % 60);
    // Uses the shortest of three, six or nine digits that loses nothing: 500'000'000 gives ".500",
    // 1'500 gives ".000001500".
    if (t.nanos != 0) {
        if (t.nanos % 1'000'000 == 0) out += fmt::format(".{:03}", t.nanos / 1'000'000);
        else if (t.nanos % 1'000 == 0) out += fmt::format(".{:06}", t.nanos / 1'000);
        else out += fmt::format(".{:09}", t.nanos);
    }
    return out;
}

}  // namespace

Time Time::from_unix_ms(std::int64_t ms) {
    // Rounds down so that nanos can't be negative: ms = -1 gives s = -1 and 999'000'000
    // nanoseconds.
    std::int64_t s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    return {s, static_cast<std::uint32_t>((ms - s * 1000) * 1'000'000)};
}

Time Time::from_sys(system_clock::time_point tp) {
    auto ns = duration_cast<nanoseconds>(tp.time_since_epoch()).count();
    std::int64_t s = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
    return {s, static_cast<std::uint32_t>(ns - s * 1'000'000'000)};
}

// Undoes from_unix_ms, as -1 * 1000 + 999 is -1 again. Finer digits are cut, which rounds down
// before 1970 too.
std::int64_t Time::unix_ms() const { return secs * 1000 + nanos / 1'000'000; }

std::string Time::rfc3339() const {
    std::string out;
    append_rfc3339(out);
    return out;
}

// Writes no terminator. The direct path needs at most 30 characters (19, a point, nine digits and
// "Z"), and the fallback is cut at rfc3339_max, so a buffer of that size is enough.
std::size_t Time::put_rfc3339(char* out) const {
    auto days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    auto rem = static_cast<unsigned>(secs - days * 86400);
    // Days to the civil date (proleptic Gregorian), era by era of 400 years.
    std::int64_t z = days + 719468;
    // z counts days from 0000-03-01. Starting years in March puts the leap day last, so it doesn't
    // shift the months before it. An era of 400 years has 146097 days; for 1970-01-01, z = 719468
    // gives era 4 and doe 135080.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so yoe lies in 0..399. In the same example
    // yoe is 369 and doy 306.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp numbers the months from March = 0; five months from March on have 153 days. With doy 306,
    // mp is 10, so day is 1 and month is 1. January and February belong to the year that began the
    // March before, hence the extra year: 369 + 1600 + 1 = 1970.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned day = doy - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
    if (year < 0 || year > 9999) {
        auto text = body(*this) + 'Z';
        std::size_t n = std::min(text.size(), rfc3339_max);
        std::copy_n(text.data(), n, out);
        return n;
    }
    char* buf = out;
    std::memcpy(buf, "0000-00-00T00:00:00", 19);
    put_digits(buf, static_cast<std::uint32_t>(year), 4);
    put2(buf + 5, month);
    put2(buf + 8, day);
    put2(buf + 11, rem / 3600);
    put2(buf + 14, rem / 60 % 60);
    put2(buf + 17, rem % 60);
    std::size_t n = 19;
    if (nanos != 0) {
        buf[n++] = '.';
        if (nanos % 1'000'000 == 0) put_digits(buf + n, nanos / 1'000'000, 3), n += 3;
        else if (nanos % 1'000 == 0) put_digits(buf + n, nanos / 1'000, 6), n += 6;
        else put_digits(buf + n, nanos, 9), n += 9;
    }
    buf[n++] = 'Z';
    return n;
}
std::string Time::rfc3339_offset() const { return body(*this) + "+00:00"; }

Result<Time> Time::parse(std::string_view s) {
    auto bad = [&] { return fail(Error::Kind::Format, fmt::format("bad time: {}", s)); };
    int y, mo, d, h, mi, se;
    // The order matters: the size test stands before the first fixed index, so s[4] to s[18] exist
    // when they are read.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
        return bad();
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // ok() refuses dates the calendar lacks, such as 30 February.
    if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return bad();
    std::size_t at = 19;
    std::uint32_t nanos = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        // scale is the weight of the next digit in nanoseconds: ".25" adds 200'000'000 and
        // 50'000'000. After nine digits it reaches 0.
        std::size_t start = at, scale = 100'000'000;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            nanos += static_cast<std::uint32_t>((s[at] - '0') * scale);  // digits past the ninth are dropped
            scale /= 10;
            ++at;
        }
        if (at == start) return bad();
    }
    // A zone is required, and this test also keeps s[at] below in bounds.
    if (at >= s.size()) return bad();
    std::int64_t offset = 0;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        int oh, om;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
            oh > 23 || om > 59)
            return bad();
        // The offset is local time minus UTC, so it is subtracted at the end: 12:00:00+02:00
        // becomes 10:00:00 UTC.
        offset = (oh * 3600 + om * 60) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return bad();
    }
    if (at != s.size()) return bad();
    std::int64_t days = sys_days{ymd}.time_since_epoch().count();
    return Time{days * 86400 + h * 3600 + mi * 60 + se - offset, nanos};
}

// The system clocks are never destroyed: the runtime's workers outlive
// main and may still read or sleep on them while the exit handlers run.
const Clock& Clock::system() {
    static const SystemClock* clock = new SystemClock;
    return *clock;
}

Time SystemClock::now() const { return Time::from_sys(system_clock::now()); }

std::optional<std::uint64_t> MonoClock::watch(Instant, std::function<void()>) const { return std::nullopt; }
void MonoClock::unwatch(std::uint64_t) const {}

const MonoClock& MonoClock::system() {
    static const SteadyClock* clock = new SteadyClock;
    return *clock;
}

// m guards all the other fields. They sit behind a pointer, so the const methods watch and unwatch
// can still change them.
struct ManualMonoClock::State {
    std::mutex m;
    std::condition_variable changed;
    Instant now;
    // Keys only count up, so a key whose watch has ended doesn't name a later one.
    std::uint64_t last_key = 0;
    std::map<std::uint64_t, std::pair<Instant, std::function<void()>>> watches;
};

ManualMonoClock::ManualMonoClock(Instant start) : state_(std::make_unique<State>()) { state_->now = start; }
// Defined here because unique_ptr needs the complete State to destroy it.
ManualMonoClock::~ManualMonoClock() = default;

Instant ManualMonoClock::now() const {
    std::lock_guard lock(state_->m);
    return state_->now;
}

std::optional<std::uint64_t> ManualMonoClock::watch(Instant at, std::function<void()> wake) const {
    auto& st = *state_;
    std::unique_lock lock(st.m);
    auto key = ++st.last_key;
    // An instant already reached opens no watch. The lock is released before wake, which may call
    // this clock; unwatch finds nothing under the returned key and does nothing.
    if (at <= st.now) {
        lock.unlock();
        wake();
        return key;
    }
    st.watches.emplace(key, std::pair(at, std::move(wake)));
    st.changed.notify_all();
    return key;
}

void ManualMonoClock::unwatch(std::uint64_t key) const {
    auto& st = *state_;
    // Destroying a callback also destroys what it captured, which could call back into the clock;
    // under the lock that would deadlock.
    std::function<void()> dropped;  // goes after the lock
    std::lock_guard lock(st.m);
    if (auto it = st.watches.find(key); it != st.watches.end()) {
        dropped = std::move(it->second.second);
        st.watches.erase(it);
        st.changed.notify_all();
    }
}

void ManualMonoClock::advance(std::chrono::nanoseconds d) {
    auto& st = *state_;
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(st.m);
        st.now += std::chrono::duration_cast<Instant::duration>(d);
        for (auto it = st.watches.begin(); it != st.watches.end();) {
            if (it->second.first > st.now) {
                ++it;
                continue;
            }
            // Once moved out, a callback can't be recalled: unwatch no longer finds it, and it
            // still runs below. They run in the order of registration, not of their instants.
            due.push_back(std::move(it->second.second));
            it = st.watches.erase(it);
        }
        st.changed.notify_all();
    }
    // Outside the lock: a woken task may watch again at once.
    for (auto& wake : due) wake();
}

std::vector<Instant> ManualMonoClock::watched() const {
    std::vector<Instant> out;
    {
        std::lock_guard lock(state_->m);
        for (const auto& [key, w] : state_->watches) out.push_back(w.first);
    }
    // The map is ordered by key, so the instants need sorting.
    std::sort(out.begin(), out.end());
    return out;
}

void ManualMonoClock::wait_watched(std::size_t n) const {
    std::unique_lock lock(state_->m);
    state_->changed.wait(lock, [&] { return state_->watches.size() >= n; });
}

}  // namespace tb
