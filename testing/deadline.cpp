#include "deadline.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace tb::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Pending {
    SteadyClock::time_point due;
    std::string what;
    std::chrono::seconds limit;
};

// The deadlines of the program and the thread that watches them; never
// destroyed, so that a deadline may outlive static destruction.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t next = 0;

    Watch() {
        std::thread([this] {
            std::unique_lock lock(mutex);
            for (;;) {
                if (pending.empty()) {
                    changed.wait(lock);
                    continue;
                }
                auto first = pending.begin();
                for (auto it = pending.begin(); it != pending.end(); ++it)
                    if (it->second.due < first->second.due) first = it;
                if (SteadyClock::now() >= first->second.due) timed_out(first->second.what, first->second.limit);
                // A copy: the entry may go while this waits.
                const SteadyClock::time_point due = first->second.due;
                changed.wait_until(lock, due);
            }
        }).detach();
    }
};

Watch& watch() {
    static Watch* w = new Watch;
    return *w;
}

}  // namespace

void timed_out(std::string_view what, std::chrono::seconds limit) {
    ADD_FAILURE() << "timed out after " << limit.count() << " s waiting for " << what;
    std::fprintf(stderr, "timed out after %lld s waiting for %.*s\n", static_cast<long long>(limit.count()),
                 static_cast<int>(what.size()), what.data());
    std::fflush(stdout);
    std::fflush(stderr);
    // No exit handlers: the leak check would only report what the stuck
    // wait still holds.
    std::_Exit(1);
}

std::string line_of(const std::source_location& at) {
    const std::string_view file = at.file_name();
    return std::string(file.substr(file.rfind('/') + 1)) + ":" + std::to_string(at.line());
}

std::string awaited_at(const std::source_location& at) { return "the task awaited at " + line_of(at); }

Deadline::Deadline(std::string what, std::chrono::seconds limit) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    id_ = w.next++;
    w.pending.emplace(id_, Pending{SteadyClock::now() + limit, std::move(what), limit});
    w.changed.notify_one();
}

Deadline::~Deadline() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    w.pending.erase(id_);
    w.changed.notify_one();
}

}  // namespace tb::testing
