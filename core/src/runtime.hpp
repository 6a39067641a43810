// The core's asynchronous runtime: worker threads running C++20 coroutines,
// timers, a blocking pool for file-system work, and an async mutex for state
// that is held across a co_await.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "task.hpp"
#include "time.hpp"

namespace tb::runtime {

class Runtime {
public:
    static constexpr unsigned default_workers = 4;
    static constexpr unsigned default_blocking = 4;

    explicit Runtime(unsigned workers = default_workers, unsigned blocking_threads = default_blocking);
    // Stops the workers and the blocking pool and joins them; tasks still
    // suspended are dropped.
    ~Runtime();
    // The first half of the destructor: afterwards no task runs again, and
    // completions posted to the runtime wait there until it is destroyed.
    void stop();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::io_context& io() { return io_; }

    // Runs `task` on the workers and blocks the calling thread until it ends.
    // Never call it from a worker: a worker that blocks here starves the rest.
    template <class T>
    T block_on(Task<T> task) {
        if constexpr (std::is_void_v<T>) {
            wait(std::move(task));
        } else {
            std::optional<T> out;
            wait(keep(std::move(task), out));
            return std::move(*out);
        }
    }

    // Starts a background task; nobody waits for its end.
    void spawn(Task<void> task);

    // Runs `f` on the blocking pool; the awaiting task resumes on its own
    // executor afterwards. An exception of `f` is rethrown in the task.
    template <class F>
    Task<std::invoke_result_t<F&>> blocking(F f) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            auto call = [f = std::move(f)]() mutable { f(); return true; };
            co_await run_blocking(pool_, std::move(call));
        } else {
            co_return co_await run_blocking(pool_, std::move(f));
        }
    }

    // Runs `f` and `g` at once on the blocking pool and resumes the awaiting
    // task once, after both: two jobs, one hop back. An exception of either
    // is rethrown in the task once both have ended.
    template <class F, class G>
    Task<std::pair<std::invoke_result_t<F&>, std::invoke_result_t<G&>>> blocking_both(F f, G g) {
        co_return co_await run_both(pool_, std::move(f), std::move(g));
    }

    // True on a worker thread of any runtime.
    static bool on_worker();
    // The runtime whose worker runs the calling thread, or null.
    static Runtime* current();

private:
    [[noreturn]] static void refuse_nested_block();

    // block_on without its type: runs `task` and blocks until it ends,
    // rethrowing what it threw.
    void wait(Task<void> task);
    template <class T>
    static Task<void> keep(Task<T> task, std::optional<T>& out) {
        out.emplace(co_await std::move(task));
    }

    template <class F>
    static Task<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F f) {
        using R = std::invoke_result_t<F&>;
        auto out = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::optional<R>)>(
            [&pool](auto handler, F fn) {
                auto work = asio::make_work_guard(asio::get_associated_executor(handler));
                asio::post(pool, [fn = std::move(fn), handler = std::move(handler), work = std::move(work)]() mutable {
                    std::exception_ptr e;
                    std::optional<R> r;
                    try {
                        r.emplace(fn());
                    } catch (...) {
                        e = std::current_exception();
                    }
                    auto ex = work.get_executor();
                    asio::post(ex, [handler = std::move(handler), e, r = std::move(r)]() mutable {
                        std::move(handler)(e, std::move(r));
                    });
                });
            },
            asio::use_awaitable, std::move(f));
        co_return std::move(*out);
    }

    template <class F, class G>
    static Task<std::pair<std::invoke_result_t<F&>, std::invoke_result_t<G&>>> run_both(asio::thread_pool& pool, F f,
                                                                                        G g) {
        using A = std::invoke_result_t<F&>;
        using B = std::invoke_result_t<G&>;
        using Sig = void(std::exception_ptr, std::optional<A>, std::optional<B>);
        auto [a, b] = co_await asio::async_initiate<const asio::use_awaitable_t<>, Sig>(
            [&pool](auto handler, F fn, G gn) {
                using Handler = decltype(handler);
                using Work = decltype(asio::make_work_guard(asio::get_associated_executor(handler)));
                // The job that ends second hands both results back.
                struct Shared {
                    Handler handler;
                    Work work;
                    std::atomic<int> left{2};
                    std::optional<A> a;
                    std::optional<B> b;
                    std::exception_ptr ea, eb;
                    Shared(Handler h, Work w) : handler(std::move(h)), work(std::move(w)) {}
                };
                auto work = asio::make_work_guard(asio::get_associated_executor(handler));
                auto shared = std::make_shared<Shared>(std::move(handler), std::move(work));
                auto ended = [](std::shared_ptr<Shared> s) {
                    if (s->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
                    auto ex = s->work.get_executor();
                    asio::post(ex, [s = std::move(s)]() mutable {
                        std::move(s->handler)(s->ea ? s->ea : s->eb, std::move(s->a), std::move(s->b));
                    });
                };
                auto start = [&pool, &shared, &ended](auto fn, auto outcome) {
                    asio::post(pool, [s = shared, ended, fn = std::move(fn), outcome]() mutable {
                        auto [out, thrown] = outcome(*s);
                        try {
                            out.emplace(fn());
                        } catch (...) {
                            thrown = std::current_exception();
                        }
                        ended(std::move(s));
                    });
                };
                start(std::move(fn), [](Shared& s) { return std::tie(s.a, s.ea); });
                start(std::move(gn), [](Shared& s) { return std::tie(s.b, s.eb); });
            },
            asio::use_awaitable, std::move(f), std::move(g));
        co_return std::pair<A, B>(std::move(*a), std::move(*b));
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> keep_;
    asio::thread_pool pool_;
    std::vector<std::thread> workers_;
};

// Resumes the awaiting task after `d`, on its own executor.
Task<void> sleep(std::chrono::steady_clock::duration d);
// Resumes it once `clock` has reached `at`: on a timer for a clock that
// moves by itself, when a test moves it past `at` for a clock moved by hand.
// A sleep in a race is cancelled with the race.
Task<void> sleep_until(const MonoClock& clock, Instant at);

// A mutex that suspends the awaiting task instead of its thread. Ownership
// passes to waiters in arrival order. Use it for state that stays locked
// across a co_await; plain std::mutex for everything else.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                unlock();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        void unlock() {
            if (m_) std::exchange(m_, nullptr)->unlock();
        }
        bool owns_lock() const { return m_ != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        AsyncMutex* m_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Task<Guard> lock();
    // The guard when the mutex was free, else an empty guard.
    Guard try_lock();

private:
    void unlock();

    std::mutex m_;
    bool locked_ = false;
    std::deque<std::move_only_function<void()>> waiters_;
};

// A wake-up for one waiting task. A notify while nobody waits is kept (one,
// not counted), so the next wait returns at once; a wait in a race is
// cancelled with the race.
class Signal {
public:
    explicit Signal(asio::any_io_executor ex);
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Any thread.
    void notify();
    // True when woken, false when the wait was cancelled.
    Task<bool> wait();

private:
    struct Channel;
    std::unique_ptr<Channel> ch_;
};

}  // namespace tb::runtime
