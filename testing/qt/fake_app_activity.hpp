// The application's activity as a test sets it.
#pragma once

#include "app_activity.hpp"

namespace tb::testing {

class FakeAppActivity final : public app::AppActivity {
public:
    using app::AppActivity::AppActivity;
    bool active() const override { return active_; }
    // Turning active signals becameActive, turning inactive
    // resignedActive.
    void setActive(bool active) {
        const bool was = active_;
        active_ = active;
        if (active && !was) emit becameActive();
        if (!active && was) emit resignedActive();
    }

private:
    bool active_ = false;
};

}  // namespace tb::testing
