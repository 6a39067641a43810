/*
 * Holds the state behind the approval sheet and behind the banner that leads to it. The sheet's
 * setters meet in one changed signal, on which the derived lists, texts and the allow check are
 * worked out again from the stored choices. pickVault needs the model and the request to be set
 * first; allow then checks the number, confirms the owner and approves, in that order. busy_ keeps
 * allow and deny from overlapping, and both test a pointer to themselves after a wait before
 * touching a member. The banner object keeps a small snapshot of CloudAgents and signals only when
 * it differs.
 */
#include "cloud_agent_sheet.hpp"

#include <algorithm>

#include "app_model.hpp"
#include "clock.hpp"
#include "cloud_agent_sections.hpp"
#include "text.hpp"

namespace tb::app {

CloudAgentSheetModel::CloudAgentSheetModel(QObject* parent) : QObject(parent) {}

// Signals only on a real change, so a binding that writes back the value it has just read ends
// here instead of looping.
template <class T>
void CloudAgentSheetModel::set(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

QObject* CloudAgentSheetModel::modelObject() const { return model_.data(); }

// An object of another type casts to null and so clears the model.
void CloudAgentSheetModel::setModel(QObject* object) {
    auto* model = qobject_cast<AppModel*>(object);
    if (model == model_) return;
    // Dropped before the swap, or the former model's vaults and entries would go on raising
    // changed here.
    disconnect(vaultsSeen_);
    disconnect(entriesSeen_);
    model_ = model;
    if (model) {
        // Forwarding the signal is enough: the vault and key lists are computed when read, so
        // nothing has to be copied.
        vaultsSeen_ = connect(model, &AppModel::vaultsChanged, this, &CloudAgentSheetModel::changed);
        entriesSeen_ = connect(model, &AppModel::entriesChanged, this, &CloudAgentSheetModel::changed);
    }
    emit changed();
}

void CloudAgentSheetModel::setAgents(CloudAgents* agents) {
    if (agents == agents_) return;
    agents_ = agents;
    emit changed();
}

void CloudAgentSheetModel::setRequest(const CloudAgentRequest& request) { set(request_, request); }

void CloudAgentSheetModel::setRequestValue(const QVariant& value) {
    // A variant of another type leaves the current request in place.
    if (value.canConvert<CloudAgentRequest>()) setRequest(value.value<CloudAgentRequest>());
}

// Chosen keys and a typed name count only for the vault they were given for. The one signal comes
// after all three changes, so no listener sees the new vault with the old keys.
void CloudAgentSheetModel::setVaultID(const QString& id) {
    if (id == vaultID_) return;
    vaultID_ = id;
    chosen_.clear();
    typedName_.clear();
    emit changed();
}

void CloudAgentSheetModel::setAllKeys(bool all) { set(allKeys_, all); }

QStringList CloudAgentSheetModel::chosenList() const {
    // A QSet has no stable order; sorting gives the same list on each read.
    QStringList out(chosen_.begin(), chosen_.end());
    out.sort();
    return out;
}

void CloudAgentSheetModel::setHours(int hours) {
    // Other values are ignored without a signal, so hours_ stays one of 1, 8 and 24.
    if (hours == 1 || hours == 8 || hours == 24) set(hours_, hours);
}

// Walks code points, as some decimal digits lie outside the basic plane. “12-3 4５678” gives
// “123456”: the dash and space are skipped, the full-width five becomes an ASCII 5, and the loop
// stops at six digits.
QString CloudAgentSheetModel::digits(const QString& typed) {
    QString out;
    for (const char32_t c : typed.toUcs4()) {
        if (out.size() == number_len) break;
        if (QChar::category(c) != QChar::Number_DecimalDigit) continue;
        const int value = QChar::digitValue(c);
        if (value >= 0 && value <= 9) out += QChar(u'0' + value);
    }
    return out;
}

void CloudAgentSheetModel::setNumber(const QString& typed) {
    const QString kept = digits(typed);
    // With “123” kept and “123a” typed the kept text is still “123”, so set() would send no
    // signal.
    if (kept == number_ && typed != number_) {
        // The field shows what was typed: tell it the kept text again.
        emit changed();
        return;
    }
    set(number_, kept);
}

void CloudAgentSheetModel::setTypedName(const QString& typed) { set(typedName_, typed); }

QList<Vault> CloudAgentSheetModel::vaults() const {
    QList<Vault> out;
    if (!model_) return out;
    for (const Vault& v : model_->vaults())
        if (v.count > 0) out << v;
    return out;
}

QVariantList CloudAgentSheetModel::vaultList() const {
    QVariantList out;
    for (const Vault& v : vaults()) out << QVariant::fromValue(v);
    return out;
}

// Searches only vaults with items, so a selected vault that is emptied yields nothing here and
// canAllow() turns false, though vaultID_ still names it.
std::optional<Vault> CloudAgentSheetModel::vault() const {
    for (const Vault& v : vaults())
        if (v.id == vaultID_) return v;
    return std::nullopt;
}

QStringList CloudAgentSheetModel::keyNames() const {
    const auto v = vault();
    if (!v || !model_) return {};
    QStringList names;
    for (const Entry& e : model_->entries()) {
        if (!e.isIn(v->id)) continue;
        const QString name = e.nameIn(v->id);
        // Keys are approved by name, so entries sharing a name in this vault make one row.
        if (!names.contains(name)) names << name;
    }
    text::sortNaturally(names);
    return names;
}

bool CloudAgentSheetModel::production() const {
    const auto v = vault();
    return v && CloudAgents::isProduction(v->name);
}

QString CloudAgentSheetModel::vaultName() const {
    const auto v = vault();
    return v ? v->name : QString();
}

bool CloudAgentSheetModel::nameTyped() const {
    const auto v = vault();
    // The comparison is exact, case included: for a vault named “Prod”, typing “prod” does not
    // pass.
    return v && text::trimBlank(typedName_) == v->name;
}

// allow() tests this again itself, so a call from elsewhere can't skip it. A needed number must
// have six digits until it has been checked once; a production vault needs its name typed; without
// all keys, at least one must be chosen.
bool CloudAgentSheetModel::canAllow() const {
    if (!vault()) return false;
    if (request_.needsNumber && !numberChecked_ && number_.size() != number_len) return false;
    if (production() && !nameTyped()) return false;
    return allKeys_ || !chosen_.isEmpty();
}

QString CloudAgentSheetModel::title() const {
    return CloudAgentNotifications::title(request_.clientName);
}

QString CloudAgentSheetModel::whereFrom() const {
    return CloudAgents::place(request_.city, request_.country).value_or(tr("Unknown"));
}

QString CloudAgentSheetModel::when(const QDateTime& date) const {
    const QDateTime now = model_ ? model_->clock().wall() : Clock::system().wall();
    return CloudAgentsSections::when(date, now);
}

QString CloudAgentSheetModel::asked() const { return when(request_.createdAt); }

QString CloudAgentSheetModel::keysFooter() const {
    if (hintMissed_ && request_.vaultHint)
        return tr("The agent asked for “%1”, which isn't one of your vaults, so your default vault is chosen.")
            .arg(*request_.vaultHint);
    const auto v = vault();
    if (!v) return {};
    if (allKeys_) return tr("Every key in “%1”.").arg(v->title());
    return tr("Chosen: %1 of %2").arg(chosen_.size()).arg(keyNames().size());
}

QString CloudAgentSheetModel::guardTitle() const { return tr("Type “%1” to continue").arg(vaultName()); }

// Uses the title saved at approval, since the vault may have been renamed or emptied after it.
QString CloudAgentSheetModel::doneText() const {
    if (doneUntil_)
        return tr("%1 can use keys from “%2” until %3.").arg(request_.clientName, doneVault_, when(*doneUntil_));
    return tr("%1 can use keys from “%2”.").arg(request_.clientName, doneVault_);
}

// Keeps a vault already chosen. The hint is tried from strictest to loosest: for “work”, with
// vaults “Work” and “work”, the exact pass finds “work” before case is ignored. With no vaults the
// id stays empty and a later call tries again.
void CloudAgentSheetModel::pickVault() {
    if (!vaultID_.isEmpty()) return;
    const QList<Vault> all = vaults();
    const auto first = [&](auto&& pred) -> std::optional<Vault> {
        const auto it = std::find_if(all.begin(), all.end(), pred);
        return it == all.end() ? std::nullopt : std::optional<Vault>(*it);
    };
    std::optional<Vault> found;
    const QString hint = request_.vaultHint ? text::trimBlank(*request_.vaultHint) : QString();
    if (!hint.isEmpty()) {
        found = first([&](const Vault& v) { return v.id == hint; });
        if (!found) found = first([&](const Vault& v) { return v.name == hint; });
        if (!found)
            found = first([&](const Vault& v) {
                return text::equalIgnoringCase(v.name, hint) || text::equalIgnoringCase(v.title(), hint);
            });
        // Counts as a hit, so hintMissed_ is false although no vault needs to bear this name.
        if (!found && text::equalIgnoringCase(hint, QStringLiteral("Personal")))
            found = first([](const Vault& v) { return v.isDefault && !v.team; });
        set(hintMissed_, !found.has_value());
    }
    // The owner's own default goes before a team's default, and the first vault is the last
    // resort.
    if (!found) found = first([](const Vault& v) { return v.isDefault && !v.team; });
    if (!found) found = first([](const Vault& v) { return v.isDefault; });
    if (!found && !all.isEmpty()) found = all.first();
    setVaultID(found ? found->id : QString());
}

void CloudAgentSheetModel::toggle(const QString& name) {
    // remove() tells whether the name was there, so one call both tests and takes out.
    if (!chosen_.remove(name)) chosen_.insert(name);
    emit changed();
}

void CloudAgentSheetModel::close() {
    if (!busy_) emit dismiss();
}

QStringList CloudAgentSheetModel::byCodePoint(QStringList names) {
    // QString compares UTF-16 units, which puts U+1F600 (first unit D83D) before U+FF01; the UTF-8
    // bytes F0 and EF order them by code point.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

QCoro::Task<> CloudAgentSheetModel::allow() {
    const auto v = vault();
    if (!canAllow() || busy_ || !v || !agents_) co_return;
    QPointer self(this);
    QPointer<CloudAgents> agents = agents_;
    const QString id = request_.id;
    // Set before the first wait, so a second press returns at the guard and close() does nothing
    // meanwhile.
    setBusy(true);
    setProblem(std::nullopt);
    // A number once accepted stays accepted, so a retry after a declined confirmation skips this
    // step.
    if (request_.needsNumber && !numberChecked_) {
        const auto checked = co_await agents->checkNumber(id, number_);
        if (!self) co_return;
        if (!checked) {
            setProblem(CloudAgents::explain(checked.error()));
            setBusy(false);
            co_return;
        }
        if (!*checked) {
            set(stage_, Stage::WrongNumber);
            setBusy(false);
            co_return;
        }
        set(numberChecked_, true);
        if (!agents) {
            setBusy(false);
            co_return;
        }
    }
    const bool confirmed = co_await agents->confirmOwner(tr("allow %1 to use keys from %2").arg(request_.clientName, v->title()));
    if (!self) co_return;
    // A declined confirmation is no error: the sheet stays on its page with no problem shown.
    if (!confirmed || !agents) {
        setBusy(false);
        co_return;
    }
    // Left empty it stands for the whole vault, which differs from a list with no names.
    std::optional<QStringList> keys;
    if (!allKeys_) keys = byCodePoint(QStringList(chosen_.begin(), chosen_.end()));
    const auto approved = co_await agents->approve(id, v->id, std::move(keys), hours_);
    if (!self) co_return;
    if (!approved) {
        setProblem(CloudAgents::explain(approved.error()));
        setBusy(false);
        co_return;
    }
    // The approval may carry no end, and doneText() then leaves out the “until”. Both values are
    // stored before the stage changes, so the last page has its text from its first signal.
    doneUntil_ = *approved;
    doneVault_ = v->title();
    set(stage_, Stage::Done);
    setBusy(false);
}

QCoro::Task<> CloudAgentSheetModel::deny() {
    if (busy_ || !agents_) co_return;
    QPointer self(this);
    setBusy(true);
    const auto denied = co_await agents_->deny(request_.id);
    if (!self) co_return;
    if (!denied) setProblem(CloudAgents::explain(denied.error()));
    setBusy(false);
    // Emitted last, as the presenter closes the sheet on it. After a failure the sheet stays open
    // with the problem shown.
    if (denied) emit dismiss();
}

// ---- the banner ----

CloudAgentCard::CloudAgentCard(QObject* parent) : QObject(parent) {}

// Tells ticks(), which may be asleep, to end at its next waking.
CloudAgentCard::~CloudAgentCard() { stop_.cancel(); }

void CloudAgentCard::setAgents(CloudAgents* agents) {
    if (agents == agents_) return;
    for (const auto& c : seen_) disconnect(c);
    seen_.clear();
    // The running loop holds the old token and ends with it; the new loop gets a fresh one, so two
    // loops don't go on side by side.
    stop_.cancel();
    stop_ = CancelToken();
    agents_ = agents;
    if (agents) {
        for (auto signal : {&CloudAgents::pendingChanged, &CloudAgents::presentingChanged, &CloudAgents::reviewingChanged})
            seen_ << connect(agents, signal, this, &CloudAgentCard::update);
        ticking_.emplace(ticks(stop_));
    }
    emit agentsChanged();
    update();
}

QCoro::Task<> CloudAgentCard::ticks(CancelToken stop) {
    QPointer self(this);
    AppModel* model = agents_ ? agents_->model() : nullptr;
    Clock& clock = model ? model->clock() : Clock::system();
    while (!stop.cancelled()) {
        co_await clock.sleep(tick);
        if (!self || stop.cancelled()) co_return;
        // A request that expires sends no signal; reading again is how the banner notices it.
        update();
    }
}

void CloudAgentCard::update() {
    const QList<CloudAgentRequest> waiting = agents_ ? agents_->waiting() : QList<CloudAgentRequest>();
    QStringList ids;
    for (const auto& r : waiting) ids << r.id;
    // A non-empty list implies that agents_ is set, so the later tests can use it without a null
    // check.
    const bool shown = !waiting.isEmpty() && !agents_->presenting() && !agents_->reviewing();
    std::optional<CloudAgentRequest> first = waiting.isEmpty() ? std::nullopt : std::optional(waiting.first());
    // The whole first request is compared too, so new content under the same ids still updates the
    // banner.
    if (shown == shown_ && ids == ids_ && first == first_) return;
    shown_ = shown;
    ids_ = ids;
    first_ = first;
    emit cardChanged();
}

QString CloudAgentCard::title() const {
    return first_ ? CloudAgentNotifications::title(first_->clientName) : QString();
}

QString CloudAgentCard::subtitle() const {
    if (ids_.size() < 2) return tr("Waiting for you");
    return tr("%n requests are waiting", nullptr, int(ids_.size()));
}

void CloudAgentCard::review() {
    if (agents_ && first_) agents_->setPresenting(*first_);
}

}  // namespace tb::app
