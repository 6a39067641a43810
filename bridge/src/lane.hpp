// Blocking calls on a thread of their own, one at a time, awaited from the
// loop. Standard input and output may be pipes or plain files, which the
// loop's reactor cannot wait on, so they are served here.
//
// A call the loop stops waiting for (its awaiting task was cancelled) is
// abandoned: the awaiter resumes at once with nothing and the result is
// dropped when it comes. A thread still blocked in such a call when the lane
// goes is left to finish on its own: a read of a pipe cannot be interrupted.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tb::bridge {

template <class T>
class Lane {
public:
    explicit Lane(boost::asio::any_io_executor loop)
        : state_(std::make_shared<State>(loop)), wake_(loop), thread_(&Lane::serve, state_) {}

    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    ~Lane() {
        bool busy;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            state_->waiter = nullptr;
            busy = state_->running;
        }
        state_->ready.notify_one();
        if (busy) thread_.detach();
        else thread_.join();
    }

    // The job's result, or nothing when the call was abandoned.
    boost::asio::awaitable<std::optional<T>> call(std::function<T()> job) {
        {
            std::lock_guard lock(state_->mutex);
            state_->job = std::move(job);
            state_->result.reset();
            state_->abandoned = false;
            state_->waiter = &wake_;
            ++state_->calls;
        }
        state_->ready.notify_one();
        // Runs until the result's arrival or a cancellation cuts it short;
        // both end the wait on this one loop thread, so neither can be missed.
        wake_.expires_at(boost::asio::steady_timer::time_point::max());
        co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        std::lock_guard lock(state_->mutex);
        state_->waiter = nullptr;
        if (!state_->result) {
            state_->abandoned = true;
            co_return std::nullopt;
        }
        std::optional<T> out = std::move(state_->result);
        state_->result.reset();
        co_return out;
    }

private:
    // Shared with the thread, which may outlive the lane; holds nothing of
    // the loop's but its executor.
    struct State {
        explicit State(boost::asio::any_io_executor l) : loop(std::move(l)) {}
        boost::asio::any_io_executor loop;
        std::mutex mutex;
        std::condition_variable ready;
        std::function<T()> job;
        std::optional<T> result;
        boost::asio::steady_timer* waiter = nullptr;
        unsigned long calls = 0;  // so a late wake-up cannot end a newer call's wait
        bool running = false;
        bool abandoned = false;
        bool closed = false;
    };

    static void serve(std::shared_ptr<State> st) {
        std::unique_lock lock(st->mutex);
        for (;;) {
            st->ready.wait(lock, [&] { return st->job || st->closed; });
            if (st->closed) return;
            auto job = std::move(st->job);
            st->job = nullptr;
            st->running = true;
            lock.unlock();
            T value = job();
            job = nullptr;
            lock.lock();
            st->running = false;
            if (st->closed) return;
            if (st->abandoned) continue;
            st->result = std::move(value);
            // Posted under the lock: once the lane has closed, nothing more
            // reaches the loop.
            boost::asio::post(st->loop, [st, call = st->calls] {
                std::lock_guard inner(st->mutex);
                if (st->waiter && st->calls == call) st->waiter->cancel();
            });
        }
    }

    std::shared_ptr<State> state_;
    boost::asio::steady_timer wake_;
    std::thread thread_;
};

}  // namespace tb::bridge
