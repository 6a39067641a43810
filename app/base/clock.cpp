#include "clock.hpp"

#include <QSocketNotifier>
#include <QTimer>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace tb::app {
namespace {

// Resumes the awaiting coroutine once fd is readable, from a fresh loop turn
// so the coroutine may delete the notifier.
struct Readable {
    QSocketNotifier* notifier;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        QObject::connect(
            notifier, &QSocketNotifier::activated, notifier,
            [n = notifier, awaiting] {
                n->setEnabled(false);
                QTimer::singleShot(0, [awaiting] { awaiting.resume(); });
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

class SystemClock final : public Clock {
    // The notifiers of the sleeps under way, main thread only: a sleeper the
    // program leaves asleep when it ends stays reachable, as on the manual
    // clock, and is not reported as a leak.
    static std::unordered_set<QSocketNotifier*>& asleep() {
        static auto* set = new std::unordered_set<QSocketNotifier*>;
        return *set;
    }

public:
    QDateTime wall() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::nanoseconds monotonic() const override {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override {
        int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) co_return;  // no timer to be had: do not hold the caller forever
        auto ms = std::max<std::chrono::milliseconds::rep>(duration.count(), 1);
        itimerspec spec{};
        spec.it_value.tv_sec = ms / 1000;
        spec.it_value.tv_nsec = (ms % 1000) * 1'000'000;
        timerfd_settime(fd, 0, &spec, nullptr);
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        asleep().insert(notifier.get());
        co_await Readable{notifier.get()};
        asleep().erase(notifier.get());
        notifier.reset();
        close(fd);
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

struct ManualClock::Wait {
    ManualClock* clock;
    std::chrono::nanoseconds due;
    bool await_ready() const noexcept { return clock->now_ >= due; }
    void await_suspend(std::coroutine_handle<> h) { clock->sleepers_.push_back({due, h}); }
    void await_resume() const noexcept {}
};

ManualClock::ManualClock(QDateTime wall) : start_(std::move(wall)) {}

QDateTime ManualClock::wall() const {
    return start_.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(now_).count());
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration) {
    co_await Wait{this, now_ + duration};
}

void ManualClock::advance(std::chrono::milliseconds by) {
    now_ += by;
    // Wake the due ones in deadline order; a woken task may sleep again.
    std::stable_sort(sleepers_.begin(), sleepers_.end(), [](auto& a, auto& b) { return a.due < b.due; });
    std::vector<std::coroutine_handle<>> due;
    std::erase_if(sleepers_, [&](const Sleeper& s) {
        if (s.due > now_) return false;
        due.push_back(s.handle);
        return true;
    });
    for (auto h : due) h.resume();
}

}  // namespace tb::app
