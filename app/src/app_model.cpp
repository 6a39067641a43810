#include "app_model.hpp"

#include <QJsonObject>
#include <cstdio>

#include "app_id.hpp"
#include "core.hpp"
#include "json.hpp"
#include "notify.hpp"

namespace tb::app {

// Failures go to standard error until the model carries an error for the
// root view's alert.
void AppModel::report(const QString& message) {
    std::fprintf(stderr, "tambrel: %s\n", message.toLocal8Bit().constData());
}

QCoro::Task<> AppModel::start() {
    if (auto started = Core::start(); !started) {
        report(started.error().message);
        co_return;
    }
    prefs_->load(data_dir());
    co_await refresh();
}

QCoro::Task<> AppModel::refresh() {
    auto reply = co_await Core::call(QStringLiteral("status"));
    if (!reply) {
        report(reply.error().message);
        co_return;
    }
    const QJsonObject status = reply->toObject();
    assign(account_, json::maybe_text(json::object(status, QLatin1String("account")), QLatin1String("email")), this,
           &AppModel::accountChanged);
    const bool has_vault = json::flag(status, QLatin1String("has_vault"));
    const bool unlocked = json::flag(status, QLatin1String("unlocked"));
    const Phase next = !has_vault ? Phase::Onboarding : unlocked ? Phase::Unlocked : Phase::Locked;
    assign(phase_, next, this, &AppModel::phaseChanged);
}

}  // namespace tb::app
