// The application model's sign-in kept across a restart before the vault
// exists. The core keeps that session in memory only; the keyring keeps it
// until the vault is made (the vault then holds the account) or the user
// signs out.
#include <QJsonDocument>

#include "app_model.hpp"
#include "core.hpp"
#include "json.hpp"
#include "key_store.hpp"
#include "vault_key.hpp"

namespace tb::app {

QCoro::Task<> AppModel::keepSignIn() {
    QPointer self(this);
    if (phase_ != Phase::Onboarding) co_return;
    QString method = QStringLiteral("login_kept");
    const auto kept = co_await Core::call(method);
    if (!self || !kept || !kept->isObject()) co_return;
    QByteArray text = QJsonDocument(kept->toObject()).toJson(QJsonDocument::Compact);
    KeyStore& store = platform_.vaultKey.store();
    const QString account = QLatin1String(kept_signin_account);
    co_await store.remove(account);
    // Kept or not, the sign-in itself stands.
    (void)co_await store.write(account, text);
    text.fill('\0');
    if (self) signInKept_ = true;
}

QCoro::Task<> AppModel::forgetSignIn() {
    QPointer self(this);
    KeyStore& store = platform_.vaultKey.store();
    const QString account = QLatin1String(kept_signin_account);
    if (!signInKept_ && !store.exists(account)) co_return;
    co_await store.remove(account);
    if (self) signInKept_ = false;
}

QCoro::Task<> AppModel::resumeSignIn() {
    QPointer self(this);
    KeyStore& store = platform_.vaultKey.store();
    const QString account = QLatin1String(kept_signin_account);
    if (!store.exists(account)) co_return;
    signInKept_ = true;
    QString status = QStringLiteral("status");
    const auto reply = co_await Core::call(status);
    // With a vault, refresh removes what is kept.
    if (!self || !reply || json::flag(reply->toObject(), QLatin1String("has_vault"))) co_return;
    KeyStoreRead read = co_await store.read(account);
    if (!self || !read.data) co_return;
    const QJsonObject session = QJsonDocument::fromJson(*read.data).object();
    read.data->fill('\0');
    // A session the server no longer knows stays kept: the next sign-in
    // replaces it, a sign-out removes it.
    QString method = QStringLiteral("login_resume");
    const auto resumed = co_await Core::call(method, session);
    if (self && resumed) emit signInResumed();
}

}  // namespace tb::app
