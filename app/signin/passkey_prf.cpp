/*
 * Turns the platform's callbacks into one awaitable result. request() stores a one-shot in done_
 * and calls perform(); completed() or failed() then delivers through resume().
 */
#include "passkey_prf.hpp"

#include <QCoreApplication>

#include "base64url.hpp"

namespace tb::app {

QCoro::Task<Expected<PasskeyPRF::Output>> PasskeyPRF::request() {
    if (done_ || controller_)
        co_return fail(AppError::Kind::Core, QCoreApplication::translate("PasskeyPRF", "A passkey request is running."));
    const OneShot<Expected<Output>> done;
    done_ = done;
    controller_ = true;
    perform();
    // Waits on the local handle, because resume() empties done_, on Linux even before perform()
    // returns.
    auto result = co_await done.wait();
    co_return result;
}

void PasskeyPRF::resume(Expected<Output> result) {
    // done_ is emptied before the result is delivered, so a second completion finds nothing to
    // resume and a resumed caller can start a new request.
    auto done = std::exchange(done_, std::nullopt);
    if (done) done->set(std::move(result));
}

void PasskeyPRF::completed(const std::optional<Assertion>& assertion) {
    controller_ = false;
    if (assertion && assertion->prf)
        resume(Output{toBase64Url(assertion->credential), toBase64Url(*assertion->prf)});
    else
        resume(fail(AppError::Kind::Core, QCoreApplication::translate("PasskeyPRF", "This passkey can't open the vault.")));
}

void PasskeyPRF::failed(int code, const QString& message) {
    controller_ = false;
    if (code == cancelled_code)
        resume(fail(AppError::Kind::Cancelled, QCoreApplication::translate("PasskeyPRF", "Cancelled."),
                    QStringLiteral("cancelled")));
    else
        resume(fail(AppError::Kind::Core, message));
}

}  // namespace tb::app
