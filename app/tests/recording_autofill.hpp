// AutoFill as the model's tests see it: each call only writes
// "Autofill.watch", "Autofill.refresh" or "Autofill.clear" to the call log.
// Put in use while it lives.
#pragma once

#include "app_model.hpp"
#include "autofill.hpp"
#include "call_log.hpp"

namespace tb::testing {

class RecordingAutofill final : public app::Autofill {
public:
    RecordingAutofill() : Autofill(QString(), nullptr), before_(use(this)) {}
    ~RecordingAutofill() override { use(before_); }
    RecordingAutofill(const RecordingAutofill&) = delete;
    RecordingAutofill& operator=(const RecordingAutofill&) = delete;

    void bind(app::AppModel&) override {}
    void watch() override { app::CallLog::shared().add(QStringLiteral("Autofill.watch")); }
    QCoro::Task<> refresh() override {
        app::CallLog::shared().add(QStringLiteral("Autofill.refresh"));
        co_return;
    }
    QCoro::Task<> clear() override {
        app::CallLog::shared().add(QStringLiteral("Autofill.clear"));
        co_return;
    }

private:
    Autofill* before_;
};

}  // namespace tb::testing
