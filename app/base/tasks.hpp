// Asynchronous work on the main thread is QCoro tasks. The helpers here:
// spawn (start on the next loop turn), CancelToken, KeyedTask (a new key
// cancels the old task), Generation (drops stale replies), SingleFlight
// (callers during a run share its result) and Coalesced (callers during a
// run get one more run after it).
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tb::app {

// Starts make_task() on the next turn of context's event loop, so the
// caller finishes its own step first. context is held weakly: when it is
// gone by then, nothing starts. A task that must outlive an await without
// its model holds a QPointer to it and checks it after each await.
template <class F>
void spawn(QObject* context, F make_task) {
    QTimer::singleShot(0, context, [make_task = std::move(make_task)]() mutable { make_task(); });
}

// Shared between the task and whoever may cancel it; tasks check it where
// stopping is safe.
class CancelToken {
public:
    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool cancelled() const { return flag_->load(std::memory_order_acquire); }
    bool operator==(const CancelToken& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// At most one task per purpose: start() under a key other than the running
// task's cancels that task and starts the new one; under the same key it
// keeps the running one.
class KeyedTask {
public:
    ~KeyedTask() { state_->token.cancel(); }

    // make_task(CancelToken) returns a QCoro::Task<>; tells whether it
    // started.
    template <class F>
    bool start(const QString& key, F make_task) {
        if (state_->running && state_->key == key) return false;
        state_->token.cancel();
        state_->token = CancelToken{};
        state_->key = key;
        state_->running = true;
        watch(state_, state_->token, make_task(state_->token));
        return true;
    }
    void cancel() {
        state_->token.cancel();
        state_->running = false;
    }
    bool running() const { return state_->running; }
    const QString& key() const { return state_->key; }

private:
    struct State {
        QString key;
        CancelToken token;
        bool running = false;
    };
    static QCoro::Task<> watch(std::shared_ptr<State> state, CancelToken token, QCoro::Task<> task) {
        co_await task;
        if (state->token == token) state->running = false;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Numbers the requests of one kind; a reply whose number is no longer the
// newest is stale and dropped.
class Generation {
public:
    quint64 next() { return ++value_; }
    bool current(quint64 generation) const { return generation == value_; }

private:
    quint64 value_ = 0;
};

// One run at a time: join() starts make_task() when nothing runs, else
// waits for the running one; every caller gets that run's result.
template <class T>
class SingleFlight {
public:
    bool running() const { return bool(state_->run); }

    // make_task() returns a QCoro::Task<T>.
    template <class F>
    QCoro::Task<T> join(F make_task) {
        auto state = state_;
        if (auto run = state->run) {
            // Named: g++ 12 destroys temporaries of a co_await twice.
            Join join{run};
            co_await join;
            // A copy: QCoro's return_value moves from a non-const lvalue,
            // which would empty the result for the waiters after this one.
            T result = *run->result;
            co_return result;
        }
        auto run = std::make_shared<Run>();
        state->run = run;
        T result = co_await make_task();
        run->result = result;
        if (state->run == run) state->run.reset();
        for (auto waiter : std::exchange(run->waiters, {})) waiter.resume();
        co_return result;
    }

private:
    struct Run {
        std::optional<T> result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct State {
        std::shared_ptr<Run> run;
    };
    struct Join {
        std::shared_ptr<Run> run;
        bool await_ready() const noexcept { return run->result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { run->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One run at a time, each starting afresh: run() starts make_task() when
// nothing runs; a call during a run marks one more run, which starts once
// the running one ends, and waits. However many calls came, one more run
// follows, and every caller resumes when the last run has ended.
class Coalesced {
public:
    bool running() const { return state_->running; }

    // make_task() returns a QCoro::Task<>.
    template <class F>
    QCoro::Task<> run(F make_task) {
        auto state = state_;
        if (state->running) {
            state->again = true;
            Join join{state};
            co_await join;
            co_return;
        }
        state->running = true;
        do {
            state->again = false;
            co_await make_task();
        } while (state->again);
        state->running = false;
        for (auto waiter : std::exchange(state->waiters, {})) waiter.resume();
    }

private:
    struct State {
        bool running = false;
        bool again = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Join {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tb::app
