// AutoFill kept in step with the vault while the setting "autofillShare" is
// on: each run hands the outbox's saves to the core, and when the vault's
// AutoFill content or the switch changed, seals a new snapshot into the
// AutoFill folder. One instance; main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "app_error.hpp"
#include "app_parts.hpp"
#include "autofill_store.hpp"
#include "shared.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;
class Clock;

class Autofill : public QObject, public Shared<Autofill>, public AutofillRuns {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    static constexpr int refresh_seconds = 180;

    // The folder under the user's data folder.
    explicit Autofill(QObject* parent);
    Autofill(QString folder, QObject* parent);

    // The one the model, the account screens and the timer drive: shared(),
    // unless a test put in its own (none puts shared() back); gives the one
    // put in before.
    static Autofill& current();
    static Autofill* use(Autofill* autofill);

    // The switch, as the last run read it.
    bool enabled() const { return enabled_; }
    // The last run's failure.
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    void setProblem(std::optional<QString> problem);
    bool running() const { return running_; }
    // The keys and folder of this instance; none before bind().
    const std::optional<AutofillStore>& store() const { return store_; }

    // The model whose vault is shared, its settings, clock and activity, and
    // its keyring for the keys. Runs before bind() do nothing.
    void bind(AppModel& model) override;
    // Once: a run every 180 s on the model's clock and on each activation.
    void watch() override;
    // One run at a time; a call during a run is dropped. Never fails.
    QCoro::Task<> refresh() override;
    // The vault was erased: a run under way goes stale and its store work
    // ends first, then the folder, the keys and the identities go.
    QCoro::Task<> clear() override;
    // The General settings tab, where the switch lives.
    Q_INVOKABLE void openSettings();

    // The sentence every failure shows.
    static QString failureText();

signals:
    void enabledChanged();
    void problemChanged();
    void runningChanged();
    void storeIdle();

private:
    enum class Outcome { Done, Unchanged, Stale, Locked, Failed };
    struct StoreTurn;

    // A locked vault shows no sentence.
    static Outcome refused(const AppError& error);
    void setEnabled(bool enabled);
    void setRunning(bool running);
    QCoro::Task<Outcome> run(quint64 id);
    QCoro::Task<Outcome> apply(AutofillStore::Outbox outbox, quint64 id);
    QCoro::Task<> turnedOff();
    QCoro::Task<> wipeStore();
    static QCoro::Task<> tick(QPointer<Autofill> self, Clock& clock);

    QString folder_;
    QPointer<AppModel> model_;
    std::optional<AutofillStore> store_;
    bool enabled_ = false;
    std::optional<QString> problem_;
    std::optional<QString> lastDigest_;
    std::optional<bool> lastEnabled_;
    bool running_ = false;
    bool watching_ = false;
    // A clear() makes the run under way stale.
    Generation runs_;
    int storeBusy_ = 0;
};

}  // namespace tb::app
