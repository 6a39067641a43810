// The application model's recovery-code operations.
#include <utility>

#include "app_model.hpp"
#include "core.hpp"
#include "device.hpp"
#include "vault_key.hpp"

namespace tb::app {

QCoro::Task<RecoveryCodeCheck> AppModel::checkRecoveryCode(QString code) {
    QString method = QStringLiteral("recovery_code_check");
    QJsonObject params{{QLatin1String("recovery_code"), std::move(code)}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return RecoveryCodeCheck();
    co_return RecoveryCodeCheck(reply->toObject());
}

QCoro::Task<Expected<void>> AppModel::openWithRecoveryCode(QString code) {
    QPointer self(this);
    // From the lock screen the vault here stays sealed under the key the
    // keyring holds until the code has replaced it: a failure loses neither.
    const bool locked = phase_ == Phase::Locked;
    QString key;
    if (locked) {
        auto made = VaultKey::make_key();
        if (!made) co_return fail(AppError::Kind::Keyring, VaultKeyError{VaultKey::random_failed, {}}.text());
        key = std::move(*made);
    } else {
        const VaultKeyResult made = co_await platform_.vaultKey.create();
        if (made.error) co_return fail(AppError::Kind::Keyring, made.error->text());
        key = made.key;
    }
    QString method = QStringLiteral("open_with_recovery_code");
    QJsonObject params{{QLatin1String("recovery_code"), std::move(code)},
                       {QLatin1String("vault_key"), key},
                       {QLatin1String("device_name"), Device::name()}};
    auto opened = co_await Core::call(std::move(method), std::move(params));
    if (!opened) {
        // The core may hold half a vault now; what reset answers changes
        // nothing about the failure the caller sees.
        if (!locked) {
            QString reset = QStringLiteral("reset");
            co_await Core::call(std::move(reset));
        }
        co_return std::unexpected(opened.error());
    }
    std::optional<VaultKeyError> unkept;
    if (locked && self) unkept = (co_await self->platform_.vaultKey.store(std::move(key))).error;
    if (self) co_await self->refresh();
    // Open now, but the next start finds no key for it.
    if (unkept) co_return fail(AppError::Kind::Keyring, unkept->text());
    co_return Expected<void>();
}

}  // namespace tb::app
