/*
 * Keeps the state behind one item's page and works out what it shows from the entry, the browsed
 * vault and the read-only flag. The place, section and footer getters compute their answers
 * afresh, so a setter has to emit the signals of the groups that read what it changed. A new model
 * or entry, or the page coming on screen, leads to follow(), which starts rate() and loadKey() for
 * the item's value. Both wait for Core's reply and store the result only if no newer run has begun
 * and the model still exists.
 */
#include "item_detail.hpp"

#include <QJsonArray>
#include <limits>
#include <utility>

#include "app_model.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "item_prefs.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

// Every word begins with an upper-case letter and goes on in lower case.
QString capitalised(const QString& s) {
    // Lowering the whole text first leaves only first letters to the loop: "VERY weak" becomes
    // "very weak", then "Very Weak".
    QString out = s.toLower();
    bool start = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            start = false;
            // A character outside the basic plane takes two QChars, and neither half has an upper
            // case of its own. start is already false, so the rest of that word stays in lower
            // case.
            if (c.isHighSurrogate() || c.isLowSurrogate()) continue;
            out[i] = c.toUpper();
        }
    }
    return out;
}

}  // namespace

Strength strength_from(const QJsonValue& reply) {
    const QJsonObject o = reply.toObject();
    const QJsonValue score = o.value(key("score"));
    const QJsonValue label = o.value(key("label"));
    // A label that is not a string leaves the text empty, while the score still decides weak on
    // its own.
    return {label.isString() ? capitalised(label.toString()) : QString(), !score.isDouble() || score.toDouble() < 2};
}

std::optional<QJsonObject> key_record(const QJsonValue& reply, const QList<Vault>& vaults, const QString& name) {
    for (const QJsonValue& v : reply.toArray()) {
        const QJsonObject record = v.toObject();
        const QJsonValue vault = record.value(key("vault")), named = record.value(key("name"));
        // The type checks matter because toString() turns a non-string into an empty text, which
        // would match an item without a name.
        if (!vault.isString() || !named.isString() || named.toString() != name) continue;
        for (const Vault& held : vaults)
            if (held.name == vault.toString()) return record;
    }
    return std::nullopt;
}

ItemDetailModel::ItemDetailModel(QObject* parent) : QObject(parent) {}

QObject* ItemDetailModel::modelObject() const { return model_; }

void ItemDetailModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Without this the old model would go on emitting placeChanged here. On the first call the
    // connection is empty and nothing is cut.
    disconnect(vaultsWatch_);
    model_ = next;
    if (model_) vaultsWatch_ = connect(model_, &AppModel::vaultsChanged, this, &ItemDetailModel::placeChanged);
    emit modelChanged();
    emit placeChanged();
    // A page shown before its model arrived has not recorded the item's use yet; this call does
    // it.
    follow();
}

void ItemDetailModel::setEntry(const Entry& entry) {
    if (entry == entry_) return;
    entry_ = entry;
    emit entryChanged();
    emit placeChanged();
    emit sectionsChanged();
    emit footerChanged();
    follow();
}

void ItemDetailModel::setInVault(const QString& id) {
    if (assign(inVault_, id, this, &ItemDetailModel::inVaultChanged)) emit placeChanged();
}

void ItemDetailModel::setReadOnly(bool on) {
    if (!assign(readOnly_, on, this, &ItemDetailModel::readOnlyChanged)) return;
    // otherVaults, showsReference and earlierVersions depend on the flag, one behind each of these
    // signals.
    emit placeChanged();
    emit sectionsChanged();
    emit footerChanged();
}

void ItemDetailModel::setShown(bool on) {
    if (assign(shown_, on, this, &ItemDetailModel::shownChanged)) follow();
}

void ItemDetailModel::follow() {
    if (!shown_) return;
    if (!recorded_ && model_) {
        // Set before the read-only test, so a page that turns editable later adds no record.
        recorded_ = true;
        if (!readOnly_) model_->prefs()->used(entry_.id());
    }
    const QString value = raw("value");
    // followed_ lets the first run through whatever key rating_ holds before its first start.
    // rating_ answers for keyLookup_ too, as both are started together with the same value.
    if (followed_ && rating_.key() == value) return;
    followed_ = true;
    rating_.start(value, [this](CancelToken) { return rate(); });
    keyLookup_.start(value, [this](CancelToken) { return loadKey(); });
}

QString ItemDetailModel::raw(const char* k) const { return entry_.raw().value(key(k)).toString(); }

Vault ItemDetailModel::here() const {
    // inVault_ may name a vault the item is not in; the entry's own vault() then serves, as it
    // does when inVault_ is empty.
    if (!inVault_.isEmpty())
        for (const Vault& v : entry_.vaults())
            if (v.id == inVault_) return v;
    return entry_.vault();
}

QList<Vault> ItemDetailModel::otherVaults() const {
    QList<Vault> out;
    if (readOnly_ || !model_) return out;
    for (const Vault& v : model_->vaults()) {
        if (v.role == QStringLiteral("read")) continue;
        bool holds = false;
        // With vaults A, B and C, where C has the role "read" and the item is in A, only B is
        // left.
        for (const Vault& held : entry_.vaults()) holds = holds || held.id == v.id;
        if (!holds) out.append(v);
    }
    return out;
}

QVariantList ItemDetailModel::otherVaultList() const {
    QVariantList out;
    for (const Vault& v : otherVaults()) out.append(QVariant::fromValue(v));
    return out;
}

QString ItemDetailModel::name() const { return raw("name"); }

bool ItemDetailModel::showsReference() const { return entry_.isDeveloper() && !readOnly_; }
bool ItemDetailModel::showsWebsite() const { return !text::trimBlank(raw("url")).isEmpty(); }
bool ItemDetailModel::showsFields() const { return !entry_.fields().isEmpty(); }
bool ItemDetailModel::showsNotes() const {
    return entry_.kind() != ItemKind::note && !text::trimBlank(raw("note")).isEmpty();
}

QString ItemDetailModel::lastEdited() const {
    const auto at = entry_.updatedAt();
    if (!at) return {};
    return tr("Last edited %1").arg(DateStyles::abbreviatedDateTime(*at));
}

int ItemDetailModel::earlierVersions() const {
    const QJsonValue versions = entry_.raw().value(key("versions"));
    if (readOnly_ || !versions.isDouble() || !(versions.toDouble() >= 1)) return 0;
    const double count = versions.toDouble();
    // Casting a double beyond int's range is undefined, so large counts stop at the maximum first.
    // The cast drops fractions: 2.9 gives 2.
    return count >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(count);
}

QString ItemDetailModel::earlierVersionsLabel() const {
    const int count = earlierVersions();
    return count > 0 ? tr("%n earlier versions", nullptr, count) : QString();
}

void ItemDetailModel::setHistory(bool on) { assign(history_, on, this, &ItemDetailModel::historyChanged); }
void ItemDetailModel::setShowingQR(bool on) { assign(showingQR_, on, this, &ItemDetailModel::showingQRChanged); }
void ItemDetailModel::setSharing(bool on) { assign(sharing_, on, this, &ItemDetailModel::sharingChanged); }
void ItemDetailModel::setSharingHistory(bool on) {
    assign(sharingHistory_, on, this, &ItemDetailModel::sharingHistoryChanged);
}
void ItemDetailModel::setAskDelete(bool on) { assign(askDelete_, on, this, &ItemDetailModel::askDeleteChanged); }

QVariant ItemDetailModel::strengthValue() const {
    if (!strength_) return {};
    return QVariantMap{{QStringLiteral("label"), strength_->label}, {QStringLiteral("weak"), strength_->weak}};
}

QVariant ItemDetailModel::sshValue() const { return ssh_ ? QVariant(ssh_->toVariantMap()) : QVariant(); }

void ItemDetailModel::setStrength(std::optional<Strength> strength) {
    assign(strength_, std::move(strength), this, &ItemDetailModel::strengthChanged);
}

void ItemDetailModel::setSsh(std::optional<QJsonObject> ssh) {
    assign(ssh_, std::move(ssh), this, &ItemDetailModel::sshChanged);
}

QCoro::Task<> ItemDetailModel::rate() {
    QPointer self(this);
    // Numbered before anything else: a run still waiting for an older
    // value's reply must not apply it.
    const quint64 run = rateRuns_.next();
    const QString password = raw("value");
    if (entry_.kind() != ItemKind::password || text::trimBlank(password).isEmpty()) {
        // The number taken above already outdates a call in flight, so its reply cannot bring a
        // rating back.
        setStrength(std::nullopt);
        co_return;
    }
    QString method = QStringLiteral("password_strength");
    QJsonObject params{{key("password"), password}, {key("inputs"), QJsonArray{raw("username"), raw("name")}}};
    const auto rated = co_await Core::call(std::move(method), std::move(params));
    // self is tested first: rateRuns_ is a member and is gone with the model.
    if (!self || !rateRuns_.current(run)) co_return;
    setStrength(rated ? std::optional(strength_from(*rated)) : std::nullopt);
}

QCoro::Task<> ItemDetailModel::loadKey() {
    QPointer self(this);
    // Taken before the early return, so a reply still due for an earlier SSH key is dropped once a
    // run finds another kind of item.
    const quint64 run = keyRuns_.next();
    if (entry_.kind() != ItemKind::sshKey || readOnly_) co_return;
    // Copied before the wait, so the reply is matched against the item it was asked for and not
    // against a later entry_.
    const QList<Vault> vaults = entry_.vaults();
    const QString name = raw("name");
    QString method = QStringLiteral("devtools_ssh_keys");
    const auto listed = co_await Core::call(std::move(method));
    if (!self || !keyRuns_.current(run)) co_return;
    setSsh(listed ? key_record(*listed, vaults, name) : std::nullopt);
}

}  // namespace tb::app
