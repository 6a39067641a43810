#include "runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tb::runtime {

namespace {
thread_local Runtime* worker_of = nullptr;
}  // namespace

bool Runtime::on_worker() { return worker_of != nullptr; }
Runtime* Runtime::current() { return worker_of; }

void Runtime::refuse_nested_block() {
    // A worker waiting for the workers can deadlock the whole runtime.
    std::fputs("tambrel: block_on called from a runtime worker\n", stderr);
    std::abort();
}

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : io_(static_cast<int>(workers)), keep_(io_.get_executor()), pool_(blocking_threads) {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] {
            worker_of = this;
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    // A handler that throws must not take its worker with it.
                    std::fprintf(stderr, "tambrel: task failed: %s\n", e.what());
                } catch (...) {
                    std::fputs("tambrel: task failed\n", stderr);
                }
            }
        });
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    keep_.reset();
    io_.stop();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    pool_.stop();
    pool_.join();
}

void Runtime::wait(Task<void> task) {
    if (on_worker()) refuse_nested_block();
    // The handler owns the promise: a task dropped unfinished (the runtime
    // stopped) leaves the waiter a broken promise instead of a hang.
    std::promise<void> done;
    auto ended = done.get_future();
    asio::co_spawn(io_, std::move(task), [done = std::move(done)](std::exception_ptr e) mutable {
        if (e)
            done.set_exception(e);
        else
            done.set_value();
    });
    ended.get();
}

void Runtime::spawn(Task<void> task) {
    asio::co_spawn(io_, std::move(task), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            std::fprintf(stderr, "tambrel: background task failed: %s\n", ex.what());
        } catch (...) {
            std::fputs("tambrel: background task failed\n", stderr);
        }
    });
}

Task<void> sleep(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

namespace {

// The sleeper's signal as the clock's watch reaches it. The signal lives in
// the sleeper's frame, so it goes with the executor it was made on; the
// watch may outlive both and then finds no signal.
struct Wake {
    std::mutex m;
    Signal* signal = nullptr;
    void notify() {
        std::lock_guard g(m);
        if (signal) signal->notify();
    }
};

}  // namespace

Task<void> sleep_until(const MonoClock& clock, Instant at) {
    auto ex = co_await asio::this_coro::executor;
    Signal woken(ex);
    auto wake = std::make_shared<Wake>();
    wake->signal = &woken;
    struct Forget {
        Wake& wake;
        ~Forget() {
            std::lock_guard g(wake.m);
            wake.signal = nullptr;
        }
    } forget{*wake};
    auto key = clock.watch(at, [wake] { wake->notify(); });
    if (!key) {
        asio::steady_timer timer(ex, at - clock.now());
        co_await timer.async_wait(asio::use_awaitable);
        co_return;
    }
    struct Unwatch {
        const MonoClock& clock;
        std::uint64_t key;
        ~Unwatch() { clock.unwatch(key); }
    } unwatch{clock, *key};
    while (clock.now() < at)
        if (!co_await woken.wait()) co_return;
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
    {
        std::lock_guard g(m_);
        if (!locked_) {
            locked_ = true;
            co_return Guard(this);
        }
    }
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
            std::unique_lock g(m_);
            auto resume = [h = std::move(handler)]() mutable {
                auto ex = asio::get_associated_executor(h);
                asio::post(ex, std::move(h));
            };
            if (!locked_) {
                // Freed between the first look and now.
                locked_ = true;
                g.unlock();
                resume();
                return;
            }
            waiters_.emplace_back(std::move(resume));
        },
        asio::use_awaitable);
    // The unlocking side handed ownership over without clearing locked_.
    co_return Guard(this);
}

AsyncMutex::Guard AsyncMutex::try_lock() {
    std::lock_guard g(m_);
    if (locked_) return Guard();
    locked_ = true;
    return Guard(this);
}

void AsyncMutex::unlock() {
    std::move_only_function<void()> next;
    {
        std::lock_guard g(m_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();
}

// The kept wake-up is a flag of our own, not a message in the channel: a
// buffered channel whose waiting receive was cancelled stops buffering (it
// is left as if it had no room), so once a race had cancelled a wait, a
// notify with nobody waiting was lost. The lock makes the look at the flag
// and the start of the receive one step against notify; the channel posts
// every completion, so no handler runs under it.
struct Signal::Channel {
    explicit Channel(asio::any_io_executor ex) : ch(std::move(ex), 0) {}
    std::mutex m;
    bool kept = false;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> ch;
};

Signal::Signal(asio::any_io_executor ex) : ch_(std::make_unique<Channel>(std::move(ex))) {}
Signal::~Signal() = default;

void Signal::notify() {
    std::lock_guard lock(ch_->m);
    if (!ch_->ch.try_send(boost::system::error_code{})) ch_->kept = true;
}

Task<bool> Signal::wait() {
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [ec] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [c = ch_.get()](auto handler) {
            std::unique_lock lock(c->m);
            if (!std::exchange(c->kept, false)) {
                c->ch.async_receive(std::move(handler));
                return;
            }
            lock.unlock();
            auto ex = asio::get_associated_executor(handler, c->ch.get_executor());
            asio::post(ex, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code{}); });
        },
        token);
    co_return !ec;
}

}  // namespace tb::runtime
