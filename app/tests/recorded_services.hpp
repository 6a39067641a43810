// A desktop-services controller that only records what the application
// model and the settings ask of it ("Services.apply", "Services.locked" in
// CallLog), so model and view tests send no desktop command and start no
// event loop; a lock still ends local agents' grants. While it lives it is
// the one the model reaches.
#pragma once

#include <QCoroTask>

#include "agent_access.hpp"
#include "call_log.hpp"
#include "desktop_services.hpp"

namespace tb::testing {

class RecordedServices final : public app::Services {
public:
    RecordedServices() : app::Services(nullptr), before_(&app::Services::current()) { app::Services::use(this); }
    ~RecordedServices() override {
        if (&app::Services::current() == this) app::Services::use(before_);
    }
    QCoro::Task<> apply() override {
        app::CallLog::shared().add(QStringLiteral("Services.apply"));
        co_return;
    }
    QCoro::Task<> locked() override {
        app::CallLog::shared().add(QStringLiteral("Services.locked"));
        co_await app::AgentAccess::shared().locked();
    }

private:
    app::Services* before_;
};

}  // namespace tb::testing
