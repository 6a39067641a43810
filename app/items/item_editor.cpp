// The editor's state: the target, loading, the signature behind the dirty
// flag, the vault choice, the per-key bindings and the name field's hints.
#include "item_editor.hpp"

#include <QJSEngine>
#include <QRegularExpression>

#include "app_model.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "site_icons.hpp"

namespace tb::app {
namespace {

using json::key;

// The labels are only marked for translation here; identityKeyList translates them. The context
// string has to equal the class's full name, or tr() would not find the entries. The order of the
// rows is the order in which identityKeyList returns them.
const ItemEditorModel::IdentityKey identity_keys[] = {
    {"first_name", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "First Name")},
    {"last_name", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Last Name")},
    {"company", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Company")},
    {"email", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Email")},
    {"phone", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Phone")},
    {"address1", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Address")},
    {"address2", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Address Line 2")},
    {"city", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "City")},
    {"state", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "State or Province")},
    {"postal_code", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Postal Code")},
    {"country", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Country (US, TW, …)")},
    {"birthday", QT_TRANSLATE_NOOP("tb::app::ItemEditorModel", "Birthday (YYYY-MM-DD)")},
};

// A value that cannot be read as text becomes an empty string, but its key stays in the map.
QMap<QString, QString> texts(const QVariantMap& map) {
    QMap<QString, QString> out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), it.value().toString());
    return out;
}

QVariantMap variants(const QMap<QString, QString>& map) {
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), it.value());
    return out;
}

}  // namespace

// The span only points at the array above and copies nothing, so the array has to live as long as
// the program, as it does at namespace scope.
const std::span<const ItemEditorModel::IdentityKey> ItemEditorModel::identityKeys{identity_keys};

// ---- bindings ----

ItemEditorBinding::ItemEditorBinding(ItemEditorModel& editor, QString key)
    : QObject(&editor), editor_(editor), key_(std::move(key)), shown_(text()) {}

// "value" and "username" have members of their own; any other key is looked up in details_, where
// a missing one reads as an empty text. A details key with one of those two names is therefore out
// of a binding's reach.
QString ItemEditorBinding::text() const {
    if (key_ == QLatin1String("value")) return editor_.value_;
    if (key_ == QLatin1String("username")) return editor_.username_;
    return editor_.details_.value(key_);
}

// Writing goes through the editor's setters and never straight to its members. A real change then
// reaches edited(), which updates the signature and refreshes the bindings, this one included, and
// that is how textChanged gets emitted.
void ItemEditorBinding::setText(const QString& text) {
    if (key_ == QLatin1String("value")) {
        editor_.setValue(text);
    } else if (key_ == QLatin1String("username")) {
        editor_.setUsername(text);
    } else {
        // An empty text is stored too: the key stays present.
        auto details = editor_.details_;
        // The insert works on a copy, because setDetails compares the new map with the current
        // one. Changed in place, the two would be equal and the edit would go unnoticed.
        details.insert(key_, text);
        editor_.setDetails(std::move(details));
    }
}

// shown_ is the text last announced. Since edited() refreshes every binding after any edit, this
// comparison keeps the others quiet when only one key has changed.
void ItemEditorBinding::refresh() { assign(shown_, text(), this, &ItemEditorBinding::textChanged); }

// ---- the model ----

ItemEditorModel::ItemEditorModel(QObject* parent) : QObject(parent), signature_(makeSignature()) {
    // The suggested site has no setter here, so its change signal is chained to those of the kind,
    // the name and the URL. It can fire although the suggestion is still the same.
    for (auto change : {&ItemEditorModel::kindChanged, &ItemEditorModel::nameChanged, &ItemEditorModel::urlChanged})
        connect(this, change, this, &ItemEditorModel::suggestedSiteChanged);
    // The lambda keeps the last announced ids as its own state, which is why it is mutable.
    // fieldsChanged also fires when only a field's content changes; comparing the lists keeps
    // fieldIDsChanged for fields that are added, removed or reordered.
    connect(this, &ItemEditorModel::fieldsChanged, this, [this, ids = QStringList()]() mutable {
        if (QStringList now = fieldIDs(); now != ids) {
            ids = std::move(now);
            emit fieldIDsChanged();
        }
    });
}

ItemEditorModel::~ItemEditorModel() = default;

QObject* ItemEditorModel::modelObject() const { return model_; }

void ItemEditorModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // The old model must stop announcing places for this editor before model_ is replaced. A null
    // or foreign object passes the cast as null, so it leaves the editor without a model and
    // places() empty.
    disconnect(vaultsWatch_);
    model_ = next;
    if (next) vaultsWatch_ = connect(next, &AppModel::vaultsChanged, this, &ItemEditorModel::placesChanged);
    emit modelChanged();
    emit placesChanged();
}

void ItemEditorModel::setTarget(const EditorTarget& target) {
    if (target_ == target) return;
    target_ = target;
    emit targetChanged();
    // Once the form is loaded, a new target is stored and announced but changes nothing in the
    // form, and load() will not run again either.
    if (ready_) return;
    // A login opened for editing shows its site's icon from the start.
    std::optional<QString> host;
    if (target_.entry && json::text(target_.entry->raw(), key("kind")) == QLatin1String("password"))
        host = SiteIcons::host(json::text(target_.entry->raw(), key("url")));
    // Called without a host as well, so that a target which is no login clears the icon of the one
    // before it.
    setIconHost(std::move(host));
}

void ItemEditorModel::setTargetValue(const QVariant& target) {
    // Only a variant that holds exactly an EditorTarget is taken; anything else, null included,
    // leaves the target as it was.
    if (target.metaType() == QMetaType::fromType<EditorTarget>()) setTarget(target.value<EditorTarget>());
}

void ItemEditorModel::setDirty(bool dirty) { assign(dirty_, dirty, this, &ItemEditorModel::dirtyChanged); }
void ItemEditorModel::setTitleFocused(bool on) {
    assign(titleFocused_, on, this, &ItemEditorModel::titleFocusedChanged);
}
void ItemEditorModel::setGenerating(bool on) { assign(generating_, on, this, &ItemEditorModel::generatingChanged); }

QVariant ItemEditorModel::strengthValue() const { return strength_ ? QVariant::fromValue(*strength_) : QVariant(); }
void ItemEditorModel::setStrength(std::optional<EditorStrength> strength) {
    assign(strength_, std::move(strength), this, &ItemEditorModel::strengthChanged);
}

// The kind is no part of the signature, so changing it does not make the form dirty and edited()
// is not called.
void ItemEditorModel::setKind(ItemKind kind) { assign(kind_, kind, this, &ItemEditorModel::kindChanged); }

QVariant ItemEditorModel::vaultValue() const { return vault_ ? QVariant::fromValue(*vault_) : QVariant(); }
void ItemEditorModel::setVault(std::optional<Vault> vault) {
    // Choosing another vault counts as an edit, because the signature includes placeID().
    if (assign(vault_, std::move(vault), this, &ItemEditorModel::vaultChanged)) edited();
}

QVariant ItemEditorModel::duplicateValue() const { return duplicate_ ? QVariant::fromValue(*duplicate_) : QVariant(); }
void ItemEditorModel::setDuplicate(std::optional<EditorDuplicate> duplicate) {
    assign(duplicate_, std::move(duplicate), this, &ItemEditorModel::duplicateChanged);
}
void ItemEditorModel::setDuplicateValue(const QVariant& duplicate) {
    // Unlike setTargetValue, a value of another type is not ignored here: it clears the duplicate,
    // which lets QML dismiss it by assigning null.
    const bool pair = duplicate.metaType() == QMetaType::fromType<EditorDuplicate>();
    setDuplicate(pair ? std::optional(duplicate.value<EditorDuplicate>()) : std::nullopt);
}

void ItemEditorModel::setName(const QString& name) {
    // The setters that call edited() are those of the members makeSignature() reads. A new form
    // field needs both, the call and a part in the signature, or changing it would leave dirty as
    // it was. Setting an equal value stops at assign and has no further effect.
    if (assign(name_, name, this, &ItemEditorModel::nameChanged)) edited();
}
void ItemEditorModel::setUsername(const QString& username) {
    if (assign(username_, username, this, &ItemEditorModel::usernameChanged)) edited();
}
void ItemEditorModel::setValue(const QString& value) {
    if (assign(value_, value, this, &ItemEditorModel::valueChanged)) edited();
}
void ItemEditorModel::setUrl(const QString& url) {
    if (assign(url_, url, this, &ItemEditorModel::urlChanged)) edited();
}
void ItemEditorModel::setIconHost(std::optional<QString> host) {
    // The icon is decoration and not content, so edited() is left out and a changed icon never
    // makes the form dirty.
    assign(iconHost_, std::move(host), this, &ItemEditorModel::iconHostChanged);
}
void ItemEditorModel::setIconHostText(const QString& host) {
    // An empty text from QML stands for no host at all.
    setIconHost(host.isEmpty() ? std::nullopt : std::optional(host));
}
void ItemEditorModel::setNote(const QString& note) {
    if (assign(note_, note, this, &ItemEditorModel::noteChanged)) edited();
}
void ItemEditorModel::setHolder(const QString& holder) {
    if (assign(holder_, holder, this, &ItemEditorModel::holderChanged)) edited();
}
void ItemEditorModel::setExpiry(const QString& expiry) {
    if (assign(expiry_, expiry, this, &ItemEditorModel::expiryChanged)) edited();
}
void ItemEditorModel::setCvv(const QString& cvv) {
    if (assign(cvv_, cvv, this, &ItemEditorModel::cvvChanged)) edited();
}
void ItemEditorModel::setPin(const QString& pin) {
    if (assign(pin_, pin, this, &ItemEditorModel::pinChanged)) edited();
}

QVariantMap ItemEditorModel::identityMap() const { return variants(identity_); }
void ItemEditorModel::setIdentity(QMap<QString, QString> identity) {
    if (assign(identity_, std::move(identity), this, &ItemEditorModel::identityChanged)) edited();
}
void ItemEditorModel::setIdentityMap(const QVariantMap& identity) { setIdentity(texts(identity)); }

QVariantMap ItemEditorModel::detailMap() const { return variants(details_); }
void ItemEditorModel::setDetails(QMap<QString, QString> details) {
    if (assign(details_, std::move(details), this, &ItemEditorModel::detailsChanged)) edited();
}
void ItemEditorModel::setDetailMap(const QVariantMap& details) { setDetails(texts(details)); }

QVariantList ItemEditorModel::fieldList() const {
    QVariantList out;
    for (const CustomField& f : fields_) out.append(QVariant::fromValue(f));
    return out;
}
void ItemEditorModel::setFields(QList<CustomField> fields) {
    if (assign(fields_, std::move(fields), this, &ItemEditorModel::fieldsChanged)) edited();
}
void ItemEditorModel::setFieldList(const QVariantList& fields) {
    QList<CustomField> out;
    // Elements of another type are dropped without notice; the rest keep their order, which
    // matters because the signature lists the fields in order.
    for (const QVariant& v : fields)
        if (v.metaType() == QMetaType::fromType<CustomField>()) out.append(v.value<CustomField>());
    setFields(std::move(out));
}

void ItemEditorModel::setTotpInput(const QString& input) {
    if (assign(totpInput_, input, this, &ItemEditorModel::totpInputChanged)) edited();
}
QVariant ItemEditorModel::totpValue() const { return totp_ ? QVariant(*totp_) : QVariant(); }
void ItemEditorModel::setTotp(std::optional<QString> totp) {
    if (assign(totp_, std::move(totp), this, &ItemEditorModel::totpChanged)) edited();
}
void ItemEditorModel::setTotpValue(const QVariant& totp) {
    // No code and an empty code are different states. Null or undefined from QML clears the
    // optional, while an empty string is stored as a set but empty text, and makeSignature() tells
    // them apart as "-" and "".
    if (totp.isNull() || !totp.isValid()) setTotp(std::nullopt);
    else setTotp(totp.toString());
}

// From here to setReady the setters hold the page's own state and not the item's content, so none
// of them calls edited().
void ItemEditorModel::setHasTotp(bool has) { assign(hasTotp_, has, this, &ItemEditorModel::hasTotpChanged); }
void ItemEditorModel::setShowValue(bool on) { assign(showValue_, on, this, &ItemEditorModel::showValueChanged); }
void ItemEditorModel::setBusy(bool on) { assign(busy_, on, this, &ItemEditorModel::busyChanged); }
void ItemEditorModel::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &ItemEditorModel::problemChanged);
}
void ItemEditorModel::setNeedsName(bool on) { assign(needsName_, on, this, &ItemEditorModel::needsNameChanged); }
void ItemEditorModel::setReady(bool on) { assign(ready_, on, this, &ItemEditorModel::readyChanged); }

QVariantList ItemEditorModel::identityKeyList() {
    QVariantList out;
    // Translated on each call, so the labels follow the translator installed at that moment.
    for (const IdentityKey& k : identityKeys)
        out.append(QVariantMap{{QStringLiteral("key"), QLatin1String(k.key)},
                               {QStringLiteral("label"), tr(k.label)}});
    return out;
}

// ---- loading ----

void ItemEditorModel::load() {
    // Loading happens once; a second call must not overwrite what the user has typed since.
    if (ready_) return;
    // Filled before ready: the defaults are part of the unchanged form.
    if (const auto& entry = target_.entry) {
        // The setters below already run edited(), which keeps signature_ and the bindings up to
        // date. dirty_ stays untouched, since ready_ is still false.
        const QJsonObject& raw = entry->raw();
        setKind(ItemKind::of(json::text(raw, key("kind"))));
        setVault(entry->vault());
        setName(json::text(raw, key("name")));
        setUsername(json::text(raw, key("username")));
        setValue(json::text(raw, key("value")));
        setUrl(json::text(raw, key("url")));
        setNote(json::text(raw, key("note")));
        const QJsonObject card = entry->card();
        setHolder(json::text(card, key("holder")));
        setCvv(json::text(card, key("cvv")));
        setPin(json::text(card, key("pin")));
        setExpiry(entry->cardExpiry());
        QMap<QString, QString> identity;
        const QJsonObject stored = entry->identity();
        // Only string values enter the form; a number or an object stored under an identity key is
        // left out of the map.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            if (it.value().isString()) identity.insert(it.key(), it.value().toString());
        setIdentity(std::move(identity));
        setDetails(entry->details());
        setFields(entry->fields());
        // Only the fact that a code exists is loaded. totp_ and totpInput_ are left alone, so they
        // take part in the signature only as the user changes them.
        setHasTotp(json::flag(raw, key("has_totp")));
    } else {
        setKind(target_.kind);
        setVault(target_.vault);
        QMap<QString, QString> details;
        // These kinds start with a choice already made: a new server has server_kind "ssh", for
        // example. As the defaults are set before initial_ is taken, closing an untouched form
        // finds nothing changed.
        switch (target_.kind.value()) {
        case ItemKind::server:
            details.insert(QStringLiteral("server_kind"), QStringLiteral("ssh"));
            break;
        case ItemKind::idDocument:
            details.insert(QStringLiteral("doc_type"), QStringLiteral("passport"));
            break;
        case ItemKind::wifi:
            details.insert(QStringLiteral("security"), QStringLiteral("wpa2"));
            break;
        default:
            break;
        }
        setDetails(std::move(details));
    }
    // Has to come after the last setter, when signature_ describes the filled form. Taken earlier,
    // it would make the first real edit compare against a half-filled form and undoing that edit
    // would still leave dirty set.
    assign(initial_, signature_, this, &ItemEditorModel::initialChanged);
    setDirty(false);
    // From here on edited() compares with initial_ and drives the dirty flag, so this must follow
    // both lines above.
    setReady(true);
    // Only a new item starts with the cursor in its title; an existing one opens without taking
    // the focus.
    if (!target_.entry) setTitleFocused(true);
}

// ---- the signature ----

QString ItemEditorModel::makeSignature() const {
    // The parts without a key are told apart by position, so empty ones have to stay in the list.
    // Leaving them out would let a text moved from the username to the note look like no change.
    QStringList parts{name_, username_, value_, url_, note_, holder_, expiry_, cvv_, pin_, totpInput_,
                      totp_.value_or(QStringLiteral("-")), placeID()};
    // QMap runs in key order, so the order in which entries were inserted does not affect the
    // signature.
    for (auto it = identity_.begin(); it != identity_.end(); ++it) parts << it.key() + QLatin1Char('=') + it.value();
    // The prefix keeps details apart from identity entries of the same name: "email" gives
    // "email=x" in the identity and "d.email=x" in the details.
    for (auto it = details_.begin(); it != details_.end(); ++it)
        parts << QStringLiteral("d.") + it.key() + QLatin1Char('=') + it.value();
    // The fields go in as listed, so swapping two different fields counts as an edit.
    for (const CustomField& f : fields_) parts << f.name + QLatin1Char('|') + f.value + QLatin1Char('|') + f.kind;
    return parts.join(separator);
}

void ItemEditorModel::edited() {
    // assign stands first so that signature_ is renewed during loading too, when ready_ is false.
    // Comparing with initial_ makes dirty reversible: a name changed from "A" to "AB" sets it, and
    // typing "A" again clears it.
    if (assign(signature_, makeSignature(), this, &ItemEditorModel::signatureChanged) && ready_)
        setDirty(signature_ != initial_);
    // Runs even before ready, which is how bindings made before load() receive the loaded texts.
    // std::as_const keeps the loop from detaching the container.
    for (ItemEditorBinding* b : std::as_const(bindings_)) b->refresh();
}

// ---- the vault choice ----

QList<Vault> ItemEditorModel::places() const {
    QList<Vault> out;
    if (!model_) return out;
    // A vault with the role "read" cannot take the item, so it is not offered.
    for (const Vault& v : model_->vaults())
        if (v.role != QStringLiteral("read")) out.append(v);
    return out;
}

QVariantList ItemEditorModel::placeList() const {
    QVariantList out;
    for (const Vault& v : places()) out.append(QVariant::fromValue(v));
    return out;
}

void ItemEditorModel::pick(const QString& vaultID) {
    // The id is looked up among the places on offer. An unknown id, or that of a read-only vault,
    // leaves the current choice as it is.
    for (const Vault& v : places())
        if (v.id == vaultID) {
            setVault(v);
            return;
        }
}

ItemEditorBinding* ItemEditorModel::binding(const QString& key) {
    // Each key has a single binding, so asking again for "username" returns the same object, and
    // edited() has just one to refresh for it.
    auto found = bindings_.constFind(key);
    if (found != bindings_.constEnd()) return *found;
    auto* made = new ItemEditorBinding(*this, key);
    // Handed to QML, which must not collect it: the editor owns it.
    QJSEngine::setObjectOwnership(made, QJSEngine::CppOwnership);
    bindings_.insert(key, made);
    return made;
}

// ---- the name field ----

QString ItemEditorModel::namePrompt() const {
    // Product names and identifiers are plain literals, the same in every language, while everyday
    // phrases go through tr(). With no default case, a compiler can warn when a kind is added
    // without an example.
    switch (kind_.value()) {
    case ItemKind::password:
        return QStringLiteral("GitHub");
    case ItemKind::apiKey:
    case ItemKind::text:
    case ItemKind::passkey:
        return QStringLiteral("STRIPE_SECRET_KEY");
    case ItemKind::card:
        return tr("Travel Visa");
    case ItemKind::identity:
        //: Example title for a new identity item
        return tr("My details");
    case ItemKind::note:
        return tr("Title");
    case ItemKind::sshKey:
        return QStringLiteral("github-laptop");
    case ItemKind::wifi:
        return tr("Home Wi-Fi");
    case ItemKind::bankAccount:
        //: Example title for a new bank account item
        return tr("Everyday account");
    case ItemKind::idDocument:
        return tr("Passport");
    case ItemKind::softwareLicense:
        return QStringLiteral("Sketch");
    case ItemKind::server:
        return QStringLiteral("prod-db");
    }
    // Reached only if the kind has none of the values listed above.
    return QString();
}

// Tells whether the name could serve as a variable's name: an ASCII letter or underscore, then
// letters, digits or underscores. "API_KEY2" passes; "2FA", "my-key" and an empty name do not. The
// pattern is static, so it is built once, on the first call.
bool ItemEditorModel::isVariable() const {
    // Anchored as a whole: "$" alone would also match before a final line
    // break.
    static const QRegularExpression variable(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return variable.match(name_).hasMatch();
}

}  // namespace tb::app
