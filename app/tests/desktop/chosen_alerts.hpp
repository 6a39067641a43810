// The approval alerts as a test answers them: each one shown is kept, and
// answered with the next button the test chose (none left: the last, the
// refusal), optionally held open until the test lets it go.
#pragma once

#include <QCoroTask>
#include <QList>
#include <coroutine>
#include <deque>
#include <functional>
#include <utility>

#include "approvals.hpp"

namespace tb::testing {

// An alert left open until release().
struct Gate {
    std::coroutine_handle<> waiting;
    bool open = false;
    struct Wait {
        Gate& gate;
        bool await_ready() const noexcept { return gate.open; }
        void await_suspend(std::coroutine_handle<> h) { gate.waiting = h; }
        void await_resume() const noexcept {}
    };
    void release() {
        open = true;
        if (waiting) std::exchange(waiting, {}).resume();
    }
};

struct ChosenAlerts {
    QList<app::Approval> shown;
    std::deque<int> choices;
    Gate* hold = nullptr;

    // For Services::Parts::ask; this must outlive the controller.
    std::function<QCoro::Task<int>(app::Approval)> ask() {
        return [this](app::Approval approval) -> QCoro::Task<int> {
            shown << approval;
            if (Gate* gate = hold) co_await Gate::Wait{*gate};
            int chosen = int(approval.buttons.size()) - 1;
            if (!choices.empty()) {
                chosen = choices.front();
                choices.pop_front();
            }
            co_return chosen;
        };
    }
};

}  // namespace tb::testing
