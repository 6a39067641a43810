// The e-mail-code sign-in of the account model, through the web sign-in
// server's client.
#include <QJsonObject>
#include <QPointer>

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "device.hpp"
#include "web_signin.hpp"

namespace tb::app {

// The caller and native_ share one attempt, and a new one replaces whatever native_ held. If the
// account is destroyed meanwhile, the caller still gets the attempt but nothing is stored.
QCoro::Task<Expected<NativeAttempt>> Account::startNative() {
    QPointer self(this);
    QString method = QStringLiteral("login_web_start");
    QJsonObject params{{QLatin1String("server"), cleanServer()}};
    const auto started = co_await Core::call(std::move(method), std::move(params));
    if (!started) co_return std::unexpected(started.error());
    const QJsonValue url = started->toObject().value(QLatin1String("url"));
    // A reply without a text address and an address the client refuses both end as null, and so in
    // the same message.
    std::unique_ptr<NativeSignIn> made = url.isString() ? NativeSignIn::init(url.toString()) : nullptr;
    if (!made)
        co_return fail(AppError::Kind::Core, tr("Tambrel's sign-in isn't available right now. Try again later."));
    NativeAttempt attempt{std::shared_ptr<NativeSignIn>(std::move(made))};
    if (self) native_ = attempt.signIn;
    co_return attempt;
}

QCoro::Task<std::optional<NativeSignIn::Sent>> Account::sendCode(QString email) {
    QPointer self(this);
    setProblem(std::nullopt);
    setBusy(true);
    // The local result holds its own share of the attempt, so the client outlives the mailing even
    // if native_ is replaced meanwhile. native_ keeps the attempt for verifyCode().
    const auto attempt = co_await startNative();
    if (!self) co_return std::nullopt;
    if (!attempt) {
        setProblem(explain(attempt.error()));
        setBusy(false);
        co_return std::nullopt;
    }
    const auto sent = co_await attempt->signIn->sendCode(std::move(email));
    if (!self) co_return std::nullopt;
    setBusy(false);
    if (!sent) {
        setProblem(explain(sent.error()));
        co_return std::nullopt;
    }
    co_return *sent;
}

QCoro::Task<> Account::verifyCode(QString email, QString code) {
    QPointer self(this);
    setProblem(std::nullopt);
    setBusy(true);
    // A copy of the pointer, not a reference to native_: complete() or another startNative() may
    // change native_ while this one waits.
    std::shared_ptr<NativeSignIn> attempt = native_;
    if (!attempt) {
        const auto started = co_await startNative();
        if (!self) co_return;
        if (!started) {
            setProblem(explain(started.error()));
            setBusy(false);
            co_return;
        }
        attempt = started->signIn;
    }
    // A wrong code keeps the attempt, so the person can type it again.
    const auto link = co_await attempt->verify(std::move(email), std::move(code));
    if (!self) co_return;
    // Returning here leaves native_ as it is, since only complete() drops it.
    if (!link) {
        setProblem(explain(link.error()));
        setBusy(false);
        co_return;
    }
    const auto done = co_await complete(*link);
    if (!self) co_return;
    if (!done) setProblem(explain(done.error()));
    setBusy(false);
}

// On success the model is refreshed first, then the sign-in is kept, and the account's details are
// loaded last. A refusal by the core returns before any of that.
QCoro::Task<Expected<void>> Account::complete(QString link) {
    QPointer self(this);
    QString method = QStringLiteral("login_web_complete");
    QJsonObject params{{QLatin1String("callback_url"), std::move(link)},
                       {QLatin1String("device_name"), Device::name()}};
    const auto completed = co_await Core::call(std::move(method), std::move(params));
    // Reports success when the account is gone; verifyCode() and signInWithGoogle() check their
    // own guard before they look at the result.
    if (!self) co_return Expected<void>();
    // The core uses the attempt up whatever the outcome: a retry must start
    // a new one.
    native_.reset();
    if (!completed) co_return std::unexpected(completed.error());
    co_await model_.refresh();
    if (!self) co_return Expected<void>();
    co_await model_.keepSignIn();
    if (self) co_await load();
    co_return Expected<void>();
}

QCoro::Task<> Account::signInWithGoogle() {
    QPointer self(this);
    setProblem(std::nullopt);
    setBusy(true);
    const auto attempt = co_await startNative();
    if (!self) co_return;
    if (!attempt) {
        setProblem(explain(attempt.error()));
        setBusy(false);
        co_return;
    }
    const auto link = co_await WebSignIn::shared().run(attempt->signIn->googleURL(), QLatin1String(scheme));
    if (!self) co_return;
    // Three outcomes: a link completes the sign-in, an empty result means the person cancelled and
    // sets no problem, and an error is explained. All three then clear busy below.
    if (link && *link) {
        const auto done = co_await complete(**link);
        if (!self) co_return;
        if (!done) setProblem(explain(done.error()));
    } else if (!link) {
        setProblem(explain(link.error()));
    }
    setBusy(false);
}

// The task is not awaited: it runs to its first wait here and finishes from the event loop,
// reporting through problem and busy.
void Account::startGoogle() { signInWithGoogle(); }

}  // namespace tb::app
