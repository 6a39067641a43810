// Password health: the audit report, merging duplicates and the breach
// watch with its hourly loop.
#include <QJsonArray>
#include <QPointer>
#include <algorithm>
#include <limits>

#include "app_model.hpp"
#include "breach_alert.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "json.hpp"

namespace tb::app {
namespace {

using json::key;

constexpr std::chrono::seconds breach_period{3600};

// Reads a count from a reply and forces it into int's range: a missing number or -3 gives 0, and
// 3000000000 gives 2147483647.
int count(const QJsonObject& o, const char* k) {
    const qint64 n = json::number(o, key(k)).value_or(0);
    return int(std::clamp<qint64>(n, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// Without a leak service of its own the request goes out unchanged, with no "pwned_url" key.
QJsonObject AppModel::withLeakService(QJsonObject params) const {
    if (leakService_) params.insert(key("pwned_url"), *leakService_);
    return params;
}

// Fills the Password Health state from two calls, the audit and then the duplicates. A failed
// audit sets only the problem text and leaves the earlier findings, duplicates and counts in
// place.
QCoro::Task<> AppModel::loadAudit(bool breaches) {
    QPointer self(this);
    // Never {"breaches": false}: an empty object asks for no leak check.
    QJsonObject params;
    if (breaches) params = withLeakService({{key("breaches"), true}});
    QString method = QStringLiteral("secrets_audit");
    const auto audited = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!audited) {
        setAuditProblem(audited.error().message);
        co_return;
    }
    const QJsonObject report = audited->toObject();
    QList<Finding> findings;
    // entryID looks the finding up among the loaded entries, so a finding whose vault and name
    // match none of them carries no id.
    for (const auto& o : json::objects(report.value(key("findings"))))
        findings.append(Finding::from(o, entryID(json::maybe_text(o, key("vault_id")), json::maybe_text(o, key("name")))));
    setFindings(std::move(findings));

    method = QStringLiteral("secrets_duplicates");
    const auto grouped = co_await Core::call(method);
    if (!self) co_return;
    QList<QList<Duplicate>> groups;
    // A failed duplicates call counts as no duplicates and is not reported, so the audit itself
    // still shows.
    const QJsonArray lists = grouped ? grouped->toArray() : QJsonArray();
    for (const auto& list : lists) {
        QList<Duplicate> group;
        const QList<QJsonObject> members = json::objects(list);
        // One that is not a list of objects spoils the whole reply.
        if (!list.isArray() || members.size() != list.toArray().size()) {
            groups.clear();
            break;
        }
        for (const auto& o : members) group.append(Duplicate::from(o));
        // A group needs two members before there is anything to merge; shorter ones are left out.
        if (group.size() >= 2) groups.append(std::move(group));
    }
    setDuplicates(std::move(groups));

    setAuditChecked(count(report, "checked"));
    setBreachesChecked(json::flag(report, key("breaches_checked")));
    // Set last and from the report, so a leak check that failed inside a successful audit is
    // shown, and an older message is replaced.
    setAuditProblem(json::maybe_text(report, key("breach_error")));
}

void AppModel::forgetAudit() {
    setDuplicates({});
    setFindings({});
    setAuditChecked(0);
    setBreachesChecked(false);
    setAuditProblem(std::nullopt);
}

// Errors go back to the caller rather than into the model's error text. Once the core has merged,
// the result is success even if the model is gone; only the refresh is skipped.
QCoro::Task<Expected<void>> AppModel::merge(QList<Duplicate> group) {
    QPointer self(this);
    QJsonArray ids;
    for (const Duplicate& d : group) ids.append(d.id);
    QString method = QStringLiteral("secrets_merge");
    QJsonObject params{{key("ids"), ids}};
    const auto merged = co_await Core::call(std::move(method), std::move(params));
    if (!merged) co_return std::unexpected(merged.error());
    if (!self) co_return Expected<void>{};
    co_await refreshAfterChange();
    co_return Expected<void>{};
}

void AppModel::startBreachWatch() {
    // The loop sleeps a full period before its first check, so one check is started here. A
    // repeated call checks again but does not add a second loop.
    spawn(this, [this] { runBreachWatch(); });
    if (!breachLoop_) breachLoop_.emplace(breachLoop());
}

QCoro::Task<> AppModel::breachLoop() {
    QPointer self(this);
    // A copy of the token: after the sleep the model may be gone, and alive_ could then no longer
    // be read through it.
    const CancelToken alive = alive_;
    Clock& clock = platform_.clock;
    const std::chrono::milliseconds period = breach_period;
    while (true) {
        co_await clock.sleep(period);
        if (alive.cancelled() || !self) co_return;
        co_await runBreachWatch();
    }
}

QCoro::Task<> AppModel::runBreachWatch() {
    QPointer self(this);
    // While locked or without an account the check is skipped, but the loop goes on and tries
    // again an hour later.
    if (phase_ != Phase::Unlocked || !account_) co_return;
    QString method = QStringLiteral("secrets_breach_watch_run");
    QJsonObject params = withLeakService({});
    const auto ran = co_await Core::call(std::move(method), std::move(params));
    // A failed run is silent and leaves the unseen count as it was.
    if (!self || !ran) co_return;
    const QJsonObject reply = ran->toObject();
    setBreachUnseen(count(reply, "unseen"));
    const auto leaked = json::objects(reply.value(key("new")));
    // The alert carries the number of leaks new in this run, not the unseen total: with 5 unseen
    // and 2 new it posts 2, and with none new it posts nothing.
    if (!leaked.isEmpty()) co_await BreachAlert::shared().post(int(leaked.size()));
}

QCoro::Task<> AppModel::loadBreachWatch() {
    QPointer self(this);
    QString method = QStringLiteral("secrets_breach_watch");
    const auto state = co_await Core::call(method);
    if (!self || !state) co_return;
    const QJsonObject o = state->toObject();
    const QJsonValue enabled = o.value(key("enabled"));
    // A missing or non-boolean "enabled" counts as on.
    setBreachWatchOn(enabled.isBool() ? enabled.toBool() : true);
    setBreachUnseen(count(o, "unseen"));
}

// Shows the new setting before the core has stored it, so the switch answers at once, and takes it
// back if storing fails.
QCoro::Task<> AppModel::setBreachWatch(bool on) {
    QPointer self(this);
    // Has to be read before setBreachWatchOn below overwrites it.
    const bool before = breachWatchOn_;
    // Marks this switch as the latest. If it is turned off and then on while the first call is
    // pending, a failure of the first no longer matches and changes nothing.
    const quint64 mine = breachSwitch_.next();
    setBreachWatchOn(on);
    QString method = QStringLiteral("secrets_breach_watch");
    QJsonObject params{{key("enabled"), on}};
    const auto stored = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    // Keeping the new value after a failure would show the watch in a
    // state the core does not have. A newer switch has the last word.
    if (!stored) {
        if (breachSwitch_.current(mine)) setBreachWatchOn(before);
        co_return;
    }
    // A watch just turned on checks now instead of waiting for the loop's next hour.
    if (on) co_await runBreachWatch();
}

QCoro::Task<> AppModel::breachesSeen() {
    QPointer self(this);
    if (breachUnseen_ < 1) co_return;
    // The report with its leak check is loaded before the count drops to 0, so the findings are
    // there by the time the mark goes.
    co_await loadAudit(true);
    if (!self) co_return;
    setBreachUnseen(0);
    QString method = QStringLiteral("secrets_breach_watch_seen");
    (void)co_await Core::call(method);
}

}  // namespace tb::app
