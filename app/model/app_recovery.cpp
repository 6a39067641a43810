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
    const VaultKeyResult made = co_await platform_.vaultKey.create();
    if (made.error) co_return fail(AppError::Kind::Keyring, made.error->text());
    QString method = QStringLiteral("open_with_recovery_code");
    QJsonObject params{{QLatin1String("recovery_code"), std::move(code)},
                       {QLatin1String("vault_key"), made.key},
                       {QLatin1String("device_name"), Device::name()}};
    auto opened = co_await Core::call(std::move(method), std::move(params));
    if (!opened) {
        // The core may hold half a vault now; what reset answers changes
        // nothing about the failure the caller sees.
        QString reset = QStringLiteral("reset");
        co_await Core::call(std::move(reset));
        co_return std::unexpected(opened.error());
    }
    if (self) co_await self->refresh();
    co_return Expected<void>();
}

}  // namespace tb::app
