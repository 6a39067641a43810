/*
 * Words the leak notification and posts it through the bound Notifier; a click comes back as
 * AppBus's openPasswordHealth signal.
 */
#include "breach_alert.hpp"

#include <QPointer>

#include "app_bus.hpp"
#include "notifier.hpp"

namespace tb::app {

QString BreachAlert::title(int count) {
    if (count == 1) return tr("A password was found in a leak");
    return tr("%n passwords were found in leaks", "", count);
}

QString BreachAlert::body() { return tr("Open Password Health to see which and change them."); }

QCoro::Task<> BreachAlert::post(int count) {
    if (!notifier_) co_return;
    Notification note{.identifier = identifier, .title = title(count), .body = body(), .userInfo = {}, .sound = true};
    // Captures nothing, so a click that comes late doesn't depend on this BreachAlert still being
    // alive.
    const auto opened = [](const QVariantMap&) {
        // Observers expect it on the main thread.
        QMetaObject::invokeMethod(&AppBus::shared(), [] { emit AppBus::shared().openPasswordHealth(); });
    };
    (void)co_await notifier_->post(std::move(note), this, opened);
}

}  // namespace tb::app
