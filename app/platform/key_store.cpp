#include "key_store.hpp"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include "secret_lookup.hpp"

namespace tb::app {

namespace {

KeyStoreError error_of(const QKeychain::Job& job) { return {int(job.error()), job.errorString()}; }

// Runs the job and waits for its finished signal; the job outlives the wait.
QCoro::Task<> run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

}  // namespace

QCoro::Task<std::optional<KeyStoreError>> SecretServiceKeyStore::write(QString account, QByteArray data) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(account);
    job.setBinaryData(data);
    co_await run(job);
    if (job.error() != QKeychain::NoError) co_return error_of(job);
    co_return std::nullopt;
}

QCoro::Task<KeyStoreRead> SecretServiceKeyStore::read(QString account) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(account);
    co_await run(job);
    KeyStoreRead result;
    if (job.error() == QKeychain::NoError)
        result.data = job.binaryData();
    else
        result.error = error_of(job);
    co_return result;
}

QCoro::Task<> SecretServiceKeyStore::remove(QString account) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(account);
    co_await run(job);
}

bool SecretServiceKeyStore::exists(const QString& account) const {
    return secret_item_exists(service_.toUtf8().constData(), account.toUtf8().constData());
}

}  // namespace tb::app
