// Time for the front end: wall time, monotonic time that goes on counting
// while the machine sleeps, and the one sleep. Tests pass a ManualClock.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <chrono>
#include <coroutine>
#include <vector>

namespace tb::app {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime wall() const = 0;
    virtual std::chrono::nanoseconds monotonic() const = 0;
    // Resumes on the caller's thread once the duration has passed, suspend
    // time included.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    // The machine's clocks; sleeps on a CLOCK_BOOTTIME timerfd because Qt's
    // timers stop while the machine is suspended.
    static Clock& system();
};

// A clock that moves only when told; sleepers wake inside advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime wall = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    QDateTime wall() const override;
    std::chrono::nanoseconds monotonic() const override { return now_; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    void advance(std::chrono::milliseconds by);
    std::size_t sleepers() const { return sleepers_.size(); }

private:
    struct Sleeper {
        std::chrono::nanoseconds due;
        std::coroutine_handle<> handle;
    };
    struct Wait;
    QDateTime start_;
    std::chrono::nanoseconds now_{0};
    std::vector<Sleeper> sleepers_;
};

}  // namespace tb::app
