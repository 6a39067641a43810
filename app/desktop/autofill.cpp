/*
 * Decides when saves from the outbox go to the core and when a new snapshot is sealed, and turns
 * the result into the three properties the UI watches. The settings signal, the timer and app
 * activation all lead to refresh(), which lets one run through at a time; run() then takes the
 * outbox, applies it, and asks for a snapshot only if something changed. Each run carries a number
 * from runs_, and after a suspension it checks that number before touching members again. Store
 * work is counted in storeBusy_, so that wiping the folder waits for it. All of this is coroutine
 * code on one thread, so state can change at each co_await but not between them.
 */
#include "autofill.hpp"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <utility>

#include "app_activity.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "setting_switches.hpp"
#include "settings.hpp"
#include "vault_key.hpp"
#include "window_calls.hpp"

namespace tb::app {
namespace {

Autofill* used = nullptr;

// The two refusals after which the outbox is kept for a later run.
bool keeps(const AppError& error) {
    // The raw text is compared when there is one, and the message otherwise. Only the first of the
    // two codes maps to Outcome::Locked in refused(); the second keeps the outbox as well but
    // counts as Failed.
    return error.code == QLatin1String("locked") ||
           error.raw.value_or(error.message) == QLatin1String("autofill needs the full vault on this device");
}

}  // namespace

// Counts the store work under way, which clear() lets end first.
struct Autofill::StoreTurn {
    // Held weakly, because the coroutine that owns the turn can outlast the Autofill; the
    // destructor then has no counter to lower.
    QPointer<Autofill> owner;
    explicit StoreTurn(Autofill* a) : owner(a) { ++a->storeBusy_; }
    ~StoreTurn() {
        // Only the last turn to end emits: with two under way the count goes 2, 1, 0 and storeIdle
        // comes once.
        if (owner && --owner->storeBusy_ == 0) emit owner->storeIdle();
    }
    // A copy would lower the counter twice for one raise.
    StoreTurn(const StoreTurn&) = delete;
    StoreTurn& operator=(const StoreTurn&) = delete;
};

Autofill::Autofill(QObject* parent) : Autofill(AutofillStore::defaultDir(), parent) {}
Autofill::Autofill(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

Autofill& Autofill::current() { return used ? *used : shared(); }
Autofill* Autofill::use(Autofill* autofill) { return std::exchange(used, autofill); }

QString Autofill::failureText() { return tr("Couldn't update the logins other apps fill. Tambrel tries again shortly."); }

void Autofill::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}
void Autofill::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit enabledChanged();
}
void Autofill::setRunning(bool running) {
    if (running_ == running) return;
    running_ = running;
    emit runningChanged();
}

void Autofill::bind(AppModel& model) {
    if (model_ == &model) return;
    // Without this, a change in the former model's settings would still start runs here.
    if (model_) disconnect(&model_->settings(), nullptr, this, nullptr);
    model_ = &model;
    // Replaces the store and its worker. Work begun on the former one goes on, since run() and the
    // others hold their own copy of the store, which shares its state.
    store_.emplace(model.vaultKey().store(), folder_);
    connect(&model.settings(), &Settings::changed, this, [this](const QString& key) {
        if (key != switches::autofill_share.key || !model_) return;
        if (setting_flag(model_->settings(), switches::autofill_share))
            spawn(this, [this] { refresh(); });
        else
            spawn(this, [this] { turnedOff(); });
    });
}

void Autofill::watch() {
    // A call before bind() leaves watching_ false, so a later call can still start the timer.
    if (watching_ || !model_) return;
    watching_ = true;
    tick(QPointer(this), model_->clock());
    connect(&model_->activity(), &AppActivity::becameActive, this, [this] { spawn(this, [this] { refresh(); }); });
}

// Static, with a weak pointer, because the loop sleeps most of the time and the object may be gone
// when it wakes. The clock is held by reference and has to outlive the loop.
QCoro::Task<> Autofill::tick(QPointer<Autofill> self, Clock& clock) {
    for (;;) {
        co_await clock.sleep(std::chrono::seconds(refresh_seconds));
        if (!self) co_return;
        // Spawned and not awaited, so a slow run does not delay the next sleep.
        spawn(self.data(), [self] {
            if (self) self->refresh();
        });
    }
}

void Autofill::openSettings() {
    if (model_) model_->settings().set(QStringLiteral("settingsTab"), QStringLiteral("general"));
    MainWindow::showSettings();
}

Autofill::Outcome Autofill::refused(const AppError& error) {
    return error.code == QLatin1String("locked") ? Outcome::Locked : Outcome::Failed;
}

QCoro::Task<> Autofill::refresh() {
    // Nothing suspends between this test and setRunning(true), so two callers cannot both pass.
    if (running_ || !model_ || !store_) co_return;
    QPointer self(this);
    setRunning(true);
    const quint64 id = runs_.next();
    setEnabled(setting_flag(model_->settings(), switches::autofill_share));
    // Off, a run only hands over what an earlier sharing left.
    if (model_->phase() != AppModel::Phase::Unlocked || (!enabled_ && !store_->leftOver())) {
        setRunning(false);
        co_return;
    }
    const Outcome outcome = co_await run(id);
    // When the object is gone, even setRunning() would touch freed memory, so this test comes
    // before any member.
    if (!self) co_return;
    if (outcome == Outcome::Done || outcome == Outcome::Locked) setProblem(std::nullopt);
    if (outcome == Outcome::Failed) setProblem(failureText());
    setRunning(false);
}

QCoro::Task<Autofill::Outcome> Autofill::run(quint64 id) {
    QPointer self(this);
    // A copy, since bind() may replace store_ while this coroutine is suspended.
    AutofillStore store = *store_;
    // The weak pointer is tested first, because the other two tests read members.
    auto gone = [&] { return !self || !runs_.current(id) || !model_; };

    AutofillStore::Result<AutofillStore::Outbox> outbox;
    {
        // The braces end the turn before the core is called. A turn still held at wipeStore()
        // further down would make this run wait for itself.
        StoreTurn turn(this);
        outbox = co_await store.takeOutbox();
    }
    if (gone()) co_return Outcome::Stale;
    if (!outbox) co_return Outcome::Failed;
    const bool applied = !outbox->entries.isEmpty();
    if (applied) {
        const Outcome sent = co_await apply(std::move(*outbox), id);
        if (gone()) co_return Outcome::Stale;
        // A refusal ends the run here, so no snapshot is sealed over saves that the core has yet
        // to take.
        if (sent != Outcome::Done) co_return sent;
        QString sync = QStringLiteral("secrets_sync");
        (void)co_await Core::call(sync);
        if (gone()) co_return Outcome::Stale;
        if (!model_->account()) model_->setSync(Sync::off());
        co_await model_->readItems();
        if (gone()) co_return Outcome::Stale;
    }
    if (!enabled_) {
        co_await wipeStore();
        co_return Outcome::Done;
    }

    QString ask = QStringLiteral("autofill_snapshot_digest");
    const auto reply = co_await Core::call(ask);
    if (gone()) co_return Outcome::Stale;
    if (!reply) co_return refused(reply.error());
    // A reply that is no string gives no digest, and without one the run cannot end as Unchanged.
    const std::optional<QString> digest = reply->isString() ? std::optional(reply->toString()) : std::nullopt;
    // Applied saves force a new snapshot even under an equal digest. After wipeStore() both
    // remembered values are empty, so the next run with sharing on writes one as well.
    if (!applied && digest && digest == lastDigest_ && lastEnabled_ == enabled_) co_return Outcome::Unchanged;

    QString fetch = QStringLiteral("autofill_snapshot");
    const auto snapshot = co_await Core::call(fetch);
    if (gone()) co_return Outcome::Stale;
    if (!snapshot) co_return refused(snapshot.error());
    if (!snapshot->isObject()) co_return Outcome::Failed;
    QByteArray bytes = QJsonDocument(snapshot->toObject()).toJson(QJsonDocument::Compact);
    AutofillStore::Result<void> updated;
    {
        StoreTurn turn(this);
        updated = co_await store.update(std::move(bytes));
    }
    if (gone()) co_return Outcome::Stale;
    if (!updated) co_return Outcome::Failed;
    // Remembered only after the store took the snapshot, so a failed update is tried again. The
    // digest was asked for before the snapshot: if the vault changed in between, the next digest
    // differs and the snapshot is sealed anew.
    lastDigest_ = digest;
    lastEnabled_ = enabled_;
    co_return Outcome::Done;
}

// The list at once; refused for another reason than the two that keep it,
// one entry at a time. A file goes once the core took its entry, or refused
// it alone.
QCoro::Task<Autofill::Outcome> Autofill::apply(AutofillStore::Outbox outbox, quint64 id) {
    QPointer self(this);
    AutofillStore store = *store_;
    auto gone = [&] { return !self || !runs_.current(id); };
    QString method = QStringLiteral("autofill_apply");
    QJsonObject all{{QStringLiteral("ops"), outbox.entries}};
    const auto whole = co_await Core::call(method, all);
    if (gone()) co_return Outcome::Stale;
    if (whole) {
        StoreTurn turn(this);
        co_await store.remove(outbox.files);
        co_return Outcome::Done;
    }
    // Nothing has been removed yet, so the whole outbox stays on disk.
    if (keeps(whole.error())) co_return refused(whole.error());
    // Entry i belongs to file i, as takeOutbox() appends both together. With three entries where
    // the second is refused on its own account, all three files go; if the third meets a locked
    // vault, the first two are gone and the third waits.
    for (qsizetype i = 0; i < outbox.entries.size(); ++i) {
        QJsonObject one{{QStringLiteral("ops"), QJsonArray{outbox.entries.at(i)}}};
        const auto sent = co_await Core::call(method, one);
        if (gone()) co_return Outcome::Stale;
        if (!sent && keeps(sent.error())) co_return refused(sent.error());
        StoreTurn turn(this);
        QStringList file{outbox.files.at(i)};
        co_await store.remove(file);
        if (gone()) co_return Outcome::Stale;
    }
    co_return Outcome::Done;
}

// Everything sharing made goes, after any store work under way.
QCoro::Task<> Autofill::wipeStore() {
    QPointer self(this);
    lastDigest_.reset();
    lastEnabled_.reset();
    if (!store_) co_return;
    AutofillStore store = *store_;
    // Tested again after each wake, since another coroutine may have begun store work by then.
    // Clearing in the middle of update() could let it write a file or key after the wipe.
    while (storeBusy_ > 0) {
        co_await qCoro(this, &Autofill::storeIdle);
        if (!self) co_return;
    }
    StoreTurn turn(this);
    co_await store.clear();
}

QCoro::Task<> Autofill::clear() {
    // Comes before the wait, so that a suspended run finds itself stale when it resumes and starts
    // no further store work.
    runs_.next();
    co_await wipeStore();
}

// Unlocked, a run hands the outbox over and clears; locked, only what the
// reader had goes, and the outbox waits for the next unlocked run.
QCoro::Task<> Autofill::turnedOff() {
    QPointer self(this);
    lastDigest_.reset();
    lastEnabled_.reset();
    // runningChanged fires at the start of a run too, hence the loop.
    while (running_) {
        co_await qCoro(this, &Autofill::runningChanged);
        if (!self) co_return;
    }
    // The switch may have been turned on again during the wait, and then nothing must be removed.
    if (!model_ || !store_ || setting_flag(model_->settings(), switches::autofill_share)) co_return;
    if (model_->phase() == AppModel::Phase::Unlocked) {
        // This run reads the switch as off, hands over the outbox and ends in wipeStore().
        co_await refresh();
        co_return;
    }
    setEnabled(false);
    AutofillStore store = *store_;
    StoreTurn turn(this);
    co_await store.dropSnapshot();
}

}  // namespace tb::app
