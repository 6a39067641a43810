/*
 * Turns the app model's findings and duplicates into the maps, texts and counts a page binds to,
 * and runs the page's actions. No list is cached: the getters compute from the model again, and
 * the model's signals are passed on as reportChanged and rowsChanged so that bindings read anew.
 * checkLeaks() and mergeGroup() set a busy state before they spawn a coroutine, which clears it at
 * its end. The coroutines keep QPointers, since the page or the model can be destroyed during an
 * await.
 */
#include "password_health_page.hpp"

#include <QUrl>
#include <algorithm>

#include "account.hpp"
#include "app_model.hpp"
#include "item_kind.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "records.hpp"
#include "tasks.hpp"

#ifndef TB_RANGE_URL
#error "TB_RANGE_URL names the leak service the core asks by default"
#endif

namespace tb::app {
namespace {

using json::key;

}  // namespace

PasswordHealthPage::PasswordHealthPage(QObject* parent) : QObject(parent) {
    // The filter decides which rows are listed and which check is active, so its change must
    // refresh both lists.
    connect(this, &PasswordHealthPage::onlyChanged, this, &PasswordHealthPage::rowsChanged);
}

QObject* PasswordHealthPage::modelObject() const { return model_; }

void PasswordHealthPage::setModel(QObject* model) {
    // An object of another type casts to null and so clears the model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Without this the old model would go on refreshing a page that no longer shows it.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = next;
    if (model_) {
        const auto both = [this] {
            emit reportChanged();
            emit rowsChanged();
        };
        // Groups use entries and vaults besides the duplicates, and rows use findings and entries,
        // so these signals refresh both halves.
        for (auto signal : {&AppModel::findingsChanged, &AppModel::duplicatesChanged, &AppModel::entriesChanged,
                            &AppModel::vaultsChanged})
            connect(model_, signal, this, both);
        // The checked count shows only in checkedLine and the breach flag only in a check row's
        // pending, so each of these two refreshes one half.
        connect(model_, &AppModel::auditCheckedChanged, this, &PasswordHealthPage::reportChanged);
        connect(model_, &AppModel::breachesCheckedChanged, this, &PasswordHealthPage::rowsChanged);
    }
    emit modelChanged();
    emit reportChanged();
    emit rowsChanged();
}

QString PasswordHealthPage::title(Check check) {
    switch (check) {
        case Check::Leaked: return tr("Leaked Passwords");
        case Check::Weak: return tr("Weak Passwords");
        case Check::Reused: return tr("Reused Passwords");
        case Check::Insecure: return tr("Unsecured Websites");
        case Check::NoTOTP: return tr("Two-Factor Code Available");
        case Check::Expiring: return tr("Expiring Items");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // about a check left out.
    return {};
}

QString PasswordHealthPage::symbol(Check check) {
    switch (check) {
        case Check::Leaked: return QStringLiteral("exclamationmark.triangle");
        case Check::Weak: return QStringLiteral("key");
        case Check::Reused: return QStringLiteral("arrow.triangle.2.circlepath");
        case Check::Insecure: return QStringLiteral("lock.open");
        case Check::NoTOTP: return QStringLiteral("lock.rotation");
        case Check::Expiring: return QStringLiteral("calendar.badge.exclamationmark");
    }
    return {};
}

// One finding can match several checks, so the counts may add up to more than the findings: a weak
// password that is also reused counts in both.
bool PasswordHealthPage::matches(Check check, const Finding& f) {
    switch (check) {
        case Check::Leaked: return f.pwned > 0;
        case Check::Weak: return f.weak.has_value();
        case Check::Reused: return f.reused > 0;
        case Check::Insecure: return f.insecure;
        case Check::NoTOTP: return f.missingTOTP;
        case Check::Expiring: return f.expiresIn.has_value();
    }
    return false;
}

int PasswordHealthPage::count(Check check) const {
    if (!model_) return 0;
    const auto& all = model_->findings();
    return int(std::count_if(all.begin(), all.end(), [&](const Finding& f) { return matches(check, f); }));
}

bool PasswordHealthPage::pending(Check check) const {
    // No model counts as not checked yet; checks other than Leaked are never pending.
    return check == Check::Leaked && !(model_ && model_->breachesChecked());
}

QList<Finding> PasswordHealthPage::shown() const {
    if (!model_) return {};
    if (!only_) return model_->findings();
    QList<Finding> out;
    for (const Finding& f : model_->findings())
        if (matches(*only_, f)) out.append(f);
    return out;
}

// The tests follow the order in mark(), so the first part explains the mark: pwned 3 and reused 2
// give "Seen in 3 leaks · Also used by 2 other items" beside the mark "Leaked".
QString PasswordHealthPage::reasons(const Finding& f) {
    QStringList parts;
    if (f.expiresIn) parts << Finding::expiry(*f.expiresIn);
    if (f.pwned > 0) parts << tr("Seen in %n leaks", "", f.pwned);
    if (f.weak) parts << *f.weak;
    if (f.reused > 0) parts << tr("Also used by %n other items", "", f.reused);
    if (f.insecure) parts << tr("The website uses http://, so what you type there isn't encrypted");
    if (f.missingTOTP) parts << tr("The website offers two-factor codes. Add one here");
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Expiry wins over the other traits: expiresIn -2 gives "Expired", 0 or more "Expiring". A finding
// with none of the tested traits falls through to "Add 2FA", so a new kind of finding needs its
// own test above that last line.
QString PasswordHealthPage::mark(const Finding& f) {
    //: Password Health mark on a list row
    if (f.expiresIn) return *f.expiresIn < 0 ? tr("Expired") : tr("Expiring");
    //: Password Health mark on a list row
    if (f.pwned >= 1) return tr("Leaked");
    //: Password Health mark on a list row
    if (f.weak) return tr("Weak");
    //: Password Health mark on a list row
    if (f.reused >= 1) return tr("Reused");
    //: Password Health mark on a list row
    if (f.insecure) return tr("Not HTTPS");
    //: Password Health mark on a list row
    return tr("Add 2FA");
}

// Scans the entries from the start and returns a copy, so the result does not depend on the
// model's list afterwards. The row getters run this scan once per row, through avatar().
std::optional<Entry> PasswordHealthPage::entry(const QString& id) const {
    if (!model_) return std::nullopt;
    for (const Entry& e : model_->entries())
        if (e.id() == id) return e;
    return std::nullopt;
}

ItemKind PasswordHealthPage::kind(const Finding& f) {
    return f.expiresIn ? ItemKind(ItemKind::idDocument) : ItemKind(ItemKind::password);
}

QString PasswordHealthPage::vaultLine(const Duplicate& member) const {
    if (model_)
        for (const Vault& v : model_->vaults())
            if (v.id == member.vaultID) return v.title();
    return member.vault;
}

QString PasswordHealthPage::leakHost(const AppModel* model) {
    const QString url = model && model->leakService() ? *model->leakService() : QStringLiteral(TB_RANGE_URL);
    // host() drops the scheme, port and path, leaving the bare name that leakHelp() puts in its
    // sentence.
    return QUrl(url).host();
}

QVariant PasswordHealthPage::onlyValue() const { return only_ ? QVariant::fromValue(*only_) : QVariant(); }

void PasswordHealthPage::setOnly(std::optional<Check> only) { assign(only_, only, this, &PasswordHealthPage::onlyChanged); }

void PasswordHealthPage::setChecking(bool checking) {
    assign(checking_, checking, this, &PasswordHealthPage::checkingChanged);
}

void PasswordHealthPage::setMerging(std::optional<QString> merging) {
    assign(merging_, std::move(merging), this, &PasswordHealthPage::mergingChanged);
}

bool PasswordHealthPage::clean() const { return !model_ || model_->findings().isEmpty(); }

QString PasswordHealthPage::summary() const {
    if (clean()) return tr("Nothing needs attention");
    return tr("%n items need attention", "", int(model_->findings().size()));
}

QString PasswordHealthPage::checkedLine() const {
    return tr("%n passwords checked on this device.", "", model_ ? model_->auditChecked() : 0);
}

QVariantList PasswordHealthPage::checkRows() const {
    QVariantList out;
    // int(c) is the number press() takes back. It equals the row's index because all_checks lists
    // the enum in its declared order.
    for (Check c : all_checks)
        out.append(QVariantMap{{key("check"), int(c)},
                               {key("title"), title(c)},
                               {key("symbol"), symbol(c)},
                               {key("count"), count(c)},
                               {key("pending"), pending(c)},
                               {key("active"), only_ == c}});
    return out;
}

// An invalid QVariant, undefined in QML, means no loaded item has the id; the row's kind serves
// then.
QVariant PasswordHealthPage::avatar(const QString& id) const {
    const auto found = entry(id);
    return found ? QVariant::fromValue(*found) : QVariant();
}

QVariantList PasswordHealthPage::shownRows() const {
    QVariantList out;
    for (const Finding& f : shown())
        out.append(QVariantMap{{key("id"), f.id},
                               {key("name"), f.name},
                               {key("reasons"), reasons(f)},
                               {key("mark"), mark(f)},
                               {key("entry"), avatar(f.id)},
                               {key("kind"), QVariant::fromValue(kind(f))}});
    return out;
}

// Ids are joined in list order, so a reorder changes the key just as an added or removed row does;
// a changed name or mark does not.
QString PasswordHealthPage::shownKey() const {
    QStringList ids;
    for (const Finding& f : shown()) ids << f.id;
    return ids.join(QLatin1Char('\n'));
}

QVariantList PasswordHealthPage::groupRows() const {
    QVariantList out;
    if (!model_) return out;
    for (const QList<Duplicate>& group : model_->duplicates()) {
        QVariantList members;
        // members is empty only while the first map is built, so newest is true for the first
        // member alone: the model's order decides which one that is.
        for (const Duplicate& d : group)
            members.append(QVariantMap{{key("id"), d.id},
                                       {key("name"), d.name},
                                       {key("vault"), vaultLine(d)},
                                       {key("entry"), avatar(d.id)},
                                       {key("kind"), QVariant::fromValue(ItemKind(ItemKind::apiKey))},
                                       {key("newest"), members.isEmpty()}});
        // The first member's id names the group. merging holds the same id during a merge, so the
        // page can tell which group is busy.
        out.append(QVariantMap{{key("id"), group.isEmpty() ? QString() : group.first().id}, {key("members"), members}});
    }
    return out;
}

QString PasswordHealthPage::heading() const { return only_ ? title(*only_) : tr("Needs Attention"); }

QString PasswordHealthPage::leakHelp() const {
    return tr("The leak check asks ") + leakHost(model_) +
           tr(" about the first five characters of each password's fingerprint. Your passwords never leave this device.");
}

void PasswordHealthPage::press(int check) {
    // Tested before the cast: with six checks 0 to 5 pass, and -1 or 6 is ignored.
    if (check < 0 || check >= int(all_checks.size())) return;
    const auto c = Check(check);
    if (count(c) == 0) return;
    // Pressing 1 filters on weak passwords, pressing 1 again clears the filter, and pressing 2
    // instead switches straight to reused ones.
    setOnly(only_ == c ? std::nullopt : std::optional(c));
}

void PasswordHealthPage::checkLeaks() {
    if (checking_ || !model_) return;
    // Set before the task starts, so a second press finds it.
    setChecking(true);
    spawn(this, [this] { leakCheck(); });
}

QCoro::Task<> PasswordHealthPage::leakCheck() {
    // These locals live in the coroutine's frame, so they can still be tested after the await when
    // the page is gone; its members could not.
    QPointer self(this);
    QPointer model = model_;
    if (model) co_await model->loadAudit(true);
    // Runs without a model too, or checking_ would stay true and block later checks.
    if (self) self->setChecking(false);
}

void PasswordHealthPage::mergeGroup(int index) {
    if (merging_ || !model_ || index < 0 || index >= model_->duplicates().size()) return;
    // Copied, because the model's list may be replaced while the merge runs.
    QList<Duplicate> group = model_->duplicates()[index];
    if (group.isEmpty()) return;
    setMerging(group.first().id);
    spawn(this, [this, group = std::move(group)]() mutable { merge(std::move(group)); });
}

QCoro::Task<> PasswordHealthPage::merge(QList<Duplicate> group) {
    QPointer self(this);
    QPointer model = model_;
    // mergeGroup() has set this already; a direct caller of merge() has not.
    if (!group.isEmpty()) setMerging(group.first().id);
    if (model) {
        const auto merged = co_await model->merge(group);
        if (model) {
            // A success loads the audit again so the report follows the merge; a failure skips
            // that and becomes the model's error text.
            if (merged) co_await model->loadAudit(false);
            else model->setError(model->accountModel().explain(merged.error()));
        }
    }
    // Comes last, so mergeGroup() starts no second merge until the reload is over.
    if (self) self->setMerging(std::nullopt);
}

void PasswordHealthPage::arrive() {
    spawn(this, [this] { cameOnScreen(); });
}

QCoro::Task<> PasswordHealthPage::cameOnScreen() {
    QPointer model = model_;
    if (!model) co_return;
    co_await model->loadAudit(false);
    // Tested again because the model may go during the load. The page itself is not used past the
    // first await, so it needs no pointer here.
    if (model) co_await model->breachesSeen();
}

}  // namespace tb::app
