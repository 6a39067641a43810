#include "key_store.hpp"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

#include "secret_lookup.hpp"

namespace tb::app {

namespace {

// A refusal, with what the desktop lacks when that is the reason.
KeyStoreError error_of(const QKeychain::Job& job) {
    KeyStoreError error{int(job.error()), job.errorString()};
    if (job.error() == QKeychain::EntryNotFound) return error;
    switch (keyring_state()) {
        case KeyringState::ready: break;
        case KeyringState::locked: error.gap = KeyringGap::locked; break;
        case KeyringState::no_default: error.gap = KeyringGap::no_keyring; break;
        case KeyringState::none: error.gap = KeyringGap::no_service; break;
    }
    return error;
}

// Runs the job and waits for its finished signal; the job outlives the wait.
QCoro::Task<> run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

// The service's answer to a secret sent or asked for in a session it no
// longer has ("The session wrapping the secret does not exist").
bool lost_session(const QKeychain::Job& job) {
    return job.error() == QKeychain::OtherError &&
           job.errorString().contains(QLatin1String("session"), Qt::CaseInsensitive);
}

// Runs the job made by make; once more on a new session when the service
// lost the first one's.
template <class Job, class Make>
QCoro::Task<std::unique_ptr<Job>> run_retried(Make make) {
    auto job = make();
    co_await run(*job);
    if (!lost_session(*job)) co_return job;
    forget_secret_service();
    job = make();
    co_await run(*job);
    co_return job;
}

}  // namespace

QCoro::Task<std::optional<KeyStoreError>> SecretServiceKeyStore::write(QString account, QByteArray data) {
    const auto make = [&] {
        auto made = std::make_unique<QKeychain::WritePasswordJob>(service_);
        made->setKey(account);
        made->setBinaryData(data);
        return made;
    };
    const auto job = co_await run_retried<QKeychain::WritePasswordJob>(make);
    if (job->error() != QKeychain::NoError) co_return error_of(*job);
    co_return std::nullopt;
}

QCoro::Task<KeyStoreRead> SecretServiceKeyStore::read(QString account) {
    const auto make = [&] {
        auto made = std::make_unique<QKeychain::ReadPasswordJob>(service_);
        made->setKey(account);
        return made;
    };
    const auto job = co_await run_retried<QKeychain::ReadPasswordJob>(make);
    KeyStoreRead result;
    if (job->error() == QKeychain::NoError)
        result.data = job->binaryData();
    else
        result.error = error_of(*job);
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
