// A result that one side sets at most once and one task awaits: the first
// set() wins and resumes the waiter; later ones are dropped.
#pragma once

#include <QCoroTask>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tb::app {

template <class T>
class OneShot {
public:
    // False when a result was set already.
    bool set(T result) const {
        if (state_->result) return false;
        state_->result = std::move(result);
        if (auto waiter = std::exchange(state_->waiter, nullptr)) waiter.resume();
        return true;
    }
    bool done() const { return state_->result.has_value(); }

    // Waits for the result; call once.
    QCoro::Task<T> wait() const {
        auto state = state_;
        // Named: g++ 12 destroys temporaries of a co_await twice.
        Wait pending{state};
        co_await pending;
        co_return *state->result;
    }

private:
    struct State {
        std::optional<T> result;
        std::coroutine_handle<> waiter;
    };
    struct Wait {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tb::app
