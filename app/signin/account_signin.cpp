// The device-code sign-in of the account model.
#include <QJsonObject>
#include <QPointer>
#include <arpa/inet.h>
#include <array>
#include <cmath>

#include "account.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "tasks.hpp"
#include "url_opener.hpp"

namespace tb::app {
namespace {

bool loopback(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    const QByteArray h = host.toLatin1();
    std::array<unsigned char, 16> b{};
    if (inet_pton(AF_INET, h.constData(), b.data()) == 1) return b[0] == 127;
    static constexpr std::array<unsigned char, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, h.constData(), b.data()) == 1 && b == one;
}

// "interval_secs" when a number above 0, else the default. A day at most,
// so no reply can overflow the sleep.
std::chrono::milliseconds poll_interval(const QJsonObject& reply) {
    const QJsonValue v = reply.value(QLatin1String("interval_secs"));
    if (!v.isDouble()) return Account::default_poll;
    const double secs = v.toDouble();
    // Negated so that a NaN, which compares false with everything, also takes the default.
    if (!(secs > 0) || !std::isfinite(secs)) return Account::default_poll;
    // Rounded up, so a tiny interval still sleeps: 0.0004 s becomes 1 ms, 2.5 s becomes 2500 ms,
    // and anything above a day becomes 86,400,000 ms.
    return std::chrono::milliseconds(qint64(std::ceil(std::min(secs, 86400.0) * 1000)));
}

}  // namespace

bool Account::openablePage(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && loopback(url.host());
}

void Account::startSignIn() { signIn(); }

void Account::cancelSignIn() { cancel(); }

// code_ is both what the user sees and the flag that keeps the poll loop alive, so cancel() stops
// the loop just by clearing it. The object may be destroyed during each wait, so self is checked
// before a member is touched again.
QCoro::Task<> Account::signIn() {
    QPointer self(this);
    setProblem(std::nullopt);
    setBusy(true);
    const auto failed = [this](const QString& text) {
        setCode(std::nullopt);
        setProblem(text);
        setBusy(false);
    };
    QString start = QStringLiteral("login_device_start");
    QJsonObject params{{QLatin1String("server"), cleanServer()}};
    const auto started = co_await Core::call(std::move(start), std::move(params));
    if (!self) co_return;
    if (!started) {
        failed(explain(started.error()));
        co_return;
    }
    const QJsonObject reply = started->toObject();
    const QJsonValue page = reply.value(QLatin1String("verify_url"));
    const QJsonValue user = reply.value(QLatin1String("user_code"));
    // Strict parsing leaves a malformed address invalid instead of repairing it, and
    // openablePage() then refuses it.
    const QUrl url(page.toString(), QUrl::StrictMode);
    // The desktop hands any scheme to whatever claims it: only a web page
    // is opened, and never one that travels in clear text.
    if (!page.isString() || !user.isString() || user.toString().isEmpty() || !openablePage(url)) {
        failed(tr("The server didn't give a code to confirm."));
        co_return;
    }
    const auto interval = poll_interval(reply);
    setCode(DeviceCode{user.toString(), url});
    UrlOpener::current().openUrl(url);
    while (code_) {
        co_await clock_.sleep(interval);
        if (!self) co_return;
        // A cancel during the sleep ends here without another poll; one during a poll that answers
        // "pending" ends at the loop's condition.
        if (!code_) break;
        QString poll = QStringLiteral("login_device_poll");
        const auto polled = co_await Core::call(std::move(poll));
        if (!self) co_return;
        if (!polled) {
            failed(explain(polled.error()));
            co_return;
        }
        if (polled->toObject().value(QLatin1String("pending")) == QJsonValue(true)) continue;
        // Approved, also when the answer came after a cancel.
        setCode(std::nullopt);
        // The empty code ends the loop after this pass. Busy stays set until the account is
        // refreshed, kept and loaded.
        co_await model_.refresh();
        if (!self) co_return;
        co_await model_.keepSignIn();
        if (!self) co_return;
        co_await load();
        if (!self) co_return;
    }
    setBusy(false);
}

// The code goes before the core is called, so a second cancel does nothing and the loop sees the
// change while this call still waits.
QCoro::Task<> Account::cancel() {
    if (!code_) co_return;
    setCode(std::nullopt);
    QString method = QStringLiteral("login_device_cancel");
    co_await Core::call(std::move(method));
}

}  // namespace tb::app
