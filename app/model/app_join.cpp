// The application model's side of joining another device's vault.
#include <utility>

#include "app_model.hpp"
#include "core.hpp"
#include "device.hpp"
#include "vault_key.hpp"

namespace tb::app {

// The three join calls share no state in the model: this one starts the join, joinWait() asks for
// the outcome and joinCancel() gives up.
QCoro::Task<Expected<QString>> AppModel::joinStart(QString code) {
    QString method = QStringLiteral("setup_join");
    QJsonObject params{{QLatin1String("code"), std::move(code)}, {QLatin1String("device_name"), Device::name()}};
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    // A reply of another JSON type turns into an empty object here, so a malformed answer still
    // counts as success.
    const QJsonValue confirmation = reply->toObject().value(QLatin1String("confirmation"));
    co_return confirmation.isString() ? confirmation.toString() : QString();
}

QCoro::Task<Expected<AppModel::JoinResult>> AppModel::joinWait() {
    QPointer self(this);
    // The key is made first because the wait request carries it. A keyring failure therefore ends
    // the join before the core is asked anything.
    const VaultKeyResult made = co_await platform_.vaultKey.create();
    if (made.error) co_return fail(AppError::Kind::Keyring, made.error->text());
    QString method = QStringLiteral("setup_join_wait");
    QJsonObject params{{QLatin1String("vault_key"), made.key}, {QLatin1String("timeout_secs"), 300}};
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    const QJsonObject answer = reply->toObject();
    if (answer.value(QLatin1String("declined")).toBool(false)) co_return JoinResult::Declined;
    if (answer.value(QLatin1String("timed_out")).toBool(false)) co_return JoinResult::TimedOut;
    // The wait can outlast the model. The QPointer is then null, the refresh is skipped and Joined
    // is still returned.
    if (self) co_await self->refresh();
    co_return JoinResult::Joined;
}

QCoro::Task<> AppModel::joinCancel() {
    QString method = QStringLiteral("setup_join_cancel");
    co_await Core::call(std::move(method), QJsonObject{});
}

}  // namespace tb::app
