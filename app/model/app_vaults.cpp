// Vault-level operations of the model: renaming and deleting a vault.
#include <QJsonObject>
#include <QPointer>

#include "app_model.hpp"
#include "core.hpp"

namespace tb::app {

// None means there is nothing to rename: with the name "Work", typing " Work " trims to the same
// text and gives none, while " Home " gives "Home".
std::optional<QString> Vault::renamed(const QString& typed) const {
    // QString::trimmed takes line breaks as well as blanks.
    QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || trimmed == name || trimmed == title()) return std::nullopt;
    return trimmed;
}

// An unchanged or blank name counts as success and never reaches the core. The vault is taken by
// value, so it outlives the caller's own copy during the waits.
QCoro::Task<Expected<void>> AppModel::renameVault(Vault vault, QString typed) {
    const auto name = vault.renamed(typed);
    if (!name) co_return Expected<void>{};
    QPointer self(this);
    QString method = QStringLiteral("secrets_vault_rename");
    QJsonObject params{{QStringLiteral("vault"), vault.id}, {QStringLiteral("name"), *name}};
    const auto done = co_await Core::call(std::move(method), std::move(params));
    if (!done) co_return std::unexpected(done.error());
    // The model may be destroyed during the call; the rename is still reported as done, only the
    // refresh is skipped.
    if (self) co_await refreshAfterChange();
    co_return Expected<void>{};
}

QCoro::Task<Expected<void>> AppModel::deleteVault(Vault vault) {
    QPointer self(this);
    QString method = QStringLiteral("secrets_vault_delete");
    QJsonObject params{{QStringLiteral("vault"), vault.id}};
    const auto done = co_await Core::call(std::move(method), std::move(params));
    if (!done) co_return std::unexpected(done.error());
    if (self) co_await refreshAfterChange();
    co_return Expected<void>{};
}

}  // namespace tb::app
