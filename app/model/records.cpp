/*
 * Gives typed access to the JSON records for vaults, items, workspaces, passkeys and deleted
 * items. Vault, Workspace and Passkey copy their members out once, while Entry and Trashed keep
 * the raw object and read it on each call. Entry also resolves its vaults once, in its
 * constructor, against the vaults known at that time; ids, names, references and search build on
 * that list. Display texts are translated on each call, while ids and references use the stored
 * names.
 */
#include "records.hpp"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QJsonArray>
#include <array>

#include "json.hpp"
#include "team_records.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

size_t hash_optional(const std::optional<QString>& s, size_t seed) {
    // A missing text leaves the seed as it is.
    return s ? qHash(*s, seed) ^ 1u : seed;
}

int whole(const QJsonObject& o, const char* k) { return int(json::number(o, key(k)).value_or(0)); }

// Treats an empty text like a missing one, so that callers can go on to their next fallback.
std::optional<QString> nonempty(const QJsonObject& o, const char* k) {
    auto t = json::maybe_text(o, key(k));
    if (!t || t->isEmpty()) return std::nullopt;
    return t;
}

// The provider names of a login's "sign_in_with".
constexpr std::array<std::pair<const char*, const char*>, 11> providers{{
    {"google", "Google"},
    {"apple", "Apple"},
    {"microsoft", "Microsoft"},
    {"github", "GitHub"},
    {"facebook", "Facebook"},
    {"x", "X"},
    {"linkedin", "LinkedIn"},
    {"gitlab", "GitLab"},
    {"slack", "Slack"},
    {"discord", "Discord"},
    {"amazon", "Amazon"},
}};

// Shared by the default vault and a workspace without a name, so both show the same word.
QString personal() { return QCoreApplication::translate("Vault", "Personal", "The default vault"); }

// Hues as fractions of the colour circle. avatarColor picks with % 10, so the number of entries
// and that divisor must change together.
constexpr double avatar_hues[] = {0.58, 0.66, 0.74, 0.86, 0.97, 0.05, 0.09, 0.36, 0.46, 0.52};

}  // namespace

Vault Vault::from(const QJsonObject& o) {
    Vault v;
    v.id = json::text(o, key("id"));
    v.name = json::text(o, key("name"));
    v.isDefault = json::flag(o, key("default"));
    v.team = json::maybe_text(o, key("team"));
    v.teamID = json::maybe_text(o, key("team_id"));
    v.role = json::maybe_text(o, key("role"));
    v.count = whole(o, "count");
    return v;
}

QString Vault::title() const {
    // Only the default vault outside a team that still bears this name, in any case, is
    // translated; a renamed one shows its own name.
    if (isDefault && !team && text::equalIgnoringCase(name, QStringLiteral("Personal")))
        return personal();
    return name;
}

size_t qHash(const Vault& v, size_t seed) {
    seed = qHashMulti(seed, v.id, v.name, v.isDefault, v.count);
    return hash_optional(v.role, hash_optional(v.teamID, hash_optional(v.team, seed)));
}

size_t qHash(const CustomField& f, size_t seed) { return qHashMulti(seed, f.id, f.name, f.value, f.kind); }

// Puts the vault of "vault_id" first, then the others in their listed order. With primary v1,
// listed v2, v1, v3 and only v1 and v3 known, the result is v1, v3.
Entry::Entry(const QJsonObject& item, const VaultsByID& byID) : raw_(item) {
    const QString primary = json::text(item, key("vault_id"));
    QStringList ids{primary};
    for (const auto& v : json::objects(item.value(key("vaults")))) {
        auto id = json::maybe_text(v, key("id"));
        // The primary vault may be listed again and must not appear twice.
        if (id && *id != primary) ids.append(*id);
    }
    vaults_.clear();
    for (const auto& id : ids) {
        auto found = byID.constFind(id);
        // A vault that byID doesn't hold is left out.
        if (found != byID.constEnd()) vaults_.append(*found);
    }
    // When no vault is known, one is made from the item's own members, so the list is never empty
    // after construction and vault() has something to return.
    if (vaults_.isEmpty()) vaults_.append(Vault::from(QJsonObject{{"id", primary}, {"name", str(key("vault"))}}));
}

QString Entry::str(QLatin1String k) const { return json::text(raw_, k); }

// The fallback has the form "vault/name", the same as in Finding::from. ItemPrefs stores these
// ids, so a change of form would orphan saved favourites and pins.
QString Entry::id() const {
    if (auto id = itemID()) return *id;
    return vault().id + QLatin1Char('/') + str(key("name"));
}

std::optional<QString> Entry::itemID() const { return nonempty(raw_, "id"); }

ItemKind Entry::kind() const { return ItemKind::of(str(key("kind"))); }

QVariantList Entry::vaultList() const {
    QVariantList out;
    for (const auto& v : vaults_) out.append(QVariant::fromValue(v));
    return out;
}

// An item may bear another name in each vault. Without a non-empty "item_name" for this vault, the
// item's own name is used.
QString Entry::nameIn(const QString& vaultID) const {
    for (const auto& v : json::list(raw_, key("vaults"))) {
        const QJsonObject o = v.toObject();
        // Without the isString test, a missing id would read as an empty text and match an empty
        // vaultID.
        if (!v.isObject() || !o.value(key("id")).isString() || o.value(key("id")).toString() != vaultID) continue;
        if (auto name = nonempty(o, "item_name")) return *name;
    }
    return str(key("name"));
}

QString Entry::referenceIn(const QString& vaultID) const {
    for (const auto& v : json::list(raw_, key("vaults"))) {
        const QJsonObject o = v.toObject();
        if (!o.value(key("id")).isString() || o.value(key("id")).toString() != vaultID) continue;
        // A stored reference wins over one built from names.
        if (auto reference = nonempty(o, "reference")) return *reference;
    }
    // An id that isn't among the item's vaults falls back to vault().
    const Vault* in = &vault();
    for (const auto& v : vaults_)
        if (v.id == vaultID) {
            in = &v;
            break;
        }
    return QLatin1String("tb://") + in->name + QLatin1Char('/') + nameIn(vaultID);
}

bool Entry::isIn(const QString& vaultID) const {
    return std::any_of(vaults_.begin(), vaults_.end(), [&](const Vault& v) { return v.id == vaultID; });
}

// Both sides are lowered, so case doesn't matter. The query is one piece of text, not separate
// words, and an empty one matches every entry.
bool Entry::matches(const QString& query) const {
    const QString q = text::lower(query);
    auto hit = [&](const QString& s) { return text::lower(s).contains(q); };
    for (const char* k : {"name", "username", "url"})
        if (hit(str(key(k)))) return true;
    for (const auto& v : vaults_)
        if (hit(v.title())) return true;
    if (hit(str(key("subtitle")))) return true;
    const QJsonObject details = json::object(raw_, key("details"));
    // Only these details are searched; other members of "details" don't lead to a match.
    for (const char* k : {"ssid", "bank_name", "product", "host"}) {
        auto d = json::maybe_text(details, key(k));
        if (d && hit(*d)) return true;
    }
    return false;
}

// "value" and "username" lie at the top of the item, all other keys under "details". A missing
// member or one that isn't a text gives an empty string.
QString Entry::detail(const QString& k) const {
    if (k == QLatin1String("value") || k == QLatin1String("username")) return raw_.value(k).toString();
    return json::object(raw_, key("details")).value(k).toString();
}

QString Entry::place() const {
    QStringList titles;
    for (const auto& v : vaults_) titles.append(v.title());
    return titles.join(QLatin1String(", "));
}

// An ID document shows its type and expiry, joined by a dot, or just the one it has. Other kinds
// show the first non-empty member in the order of the list below. When nothing is found, both end
// at the kind's label.
QString Entry::subtitle() const {
    const ItemKind k = kind();
    if (k == ItemKind::idDocument) {
        QStringList parts;
        // Takes the kind's first spec as the one that displays "doc_type", so the order of those
        // specs matters here.
        const QString type = k.detailSpecs().front().display(detail(QStringLiteral("doc_type")));
        if (!type.isEmpty()) parts.append(type);
        if (auto expires = DetailSpec::parseDay(detail(QStringLiteral("expires"))))
            parts.append(QCoreApplication::translate("Entry", "Expires ") + DateStyles::abbreviatedDate(*expires));
        if (!parts.isEmpty()) return parts.join(QStringLiteral(" \u00B7 "));
    } else {
        for (const char* member : {"summary", "username", "subtitle"})
            if (auto s = nonempty(raw_, member)) return *s;
    }
    return k.label();
}

std::optional<QDateTime> Entry::updatedAt() const {
    auto t = json::maybe_text(raw_, key("updated_at"));
    if (!t) return std::nullopt;
    return Dates::parse(*t);
}

std::optional<int> Entry::expiresInDays() const {
    auto n = json::number(raw_, key("expires_in_days"));
    if (!n) return std::nullopt;
    return int(*n);
}

QList<CustomField> Entry::fields() const {
    QList<CustomField> out;
    for (const auto& v : json::list(raw_, key("fields"))) {
        // An element that isn't an object is skipped and the rest still count, unlike the
        // all-or-nothing reading of pins in ItemPrefs.
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        CustomField f;
        f.name = json::text(o, key("name"));
        f.value = json::text(o, key("value"));
        // A field without a kind counts as plain text.
        f.kind = json::maybe_text(o, key("kind")).value_or(QStringLiteral("text"));
        out.append(f);
    }
    return out;
}

QJsonObject Entry::card() const { return json::object(raw_, key("card")); }

QString Entry::cardExpiry() const {
    const QJsonObject c = card();
    auto month = json::number(c, key("exp_month")), year = json::number(c, key("exp_year"));
    // Half a date is not shown: without a month or a year the result is empty.
    if (!month || !year) return {};
    // Month 3 and year 2031 give "03/31"; the padding keeps both parts at two digits.
    return QString::asprintf("%02d/%02d", int(*month), int(*year % 100));
}

QJsonObject Entry::identity() const { return json::object(raw_, key("identity")); }

// A new kind counts as not for developers until it is listed here.
bool Entry::isDeveloper() const {
    switch (kind().value()) {
    case ItemKind::apiKey:
    case ItemKind::text:
    case ItemKind::sshKey:
    case ItemKind::server:
        return true;
    default:
        return false;
    }
}

std::optional<QString> Entry::signInWith() const {
    if (str(key("kind")) != QLatin1String("password")) return std::nullopt;
    auto stored = json::maybe_text(json::object(raw_, key("details")), key("sign_in_with"));
    if (!stored) return std::nullopt;
    // The comparison is exact: "github" gives "GitHub", while a value outside the table is shown
    // as it was stored.
    for (const auto& [value, shown] : providers)
        if (*stored == QLatin1String(value)) return QString::fromLatin1(shown);
    return stored;
}

std::optional<QString> Entry::totpURI() const { return nonempty(raw_, "totp"); }

// Members that aren't texts are left out. The QMap sorts by key, so the order doesn't depend on
// the JSON.
QMap<QString, QString> Entry::details() const {
    QMap<QString, QString> out;
    const QJsonObject d = json::object(raw_, key("details"));
    for (auto it = d.begin(); it != d.end(); ++it)
        if (it.value().isString()) out.insert(it.key(), it.value().toString());
    return out;
}

QVariantMap Entry::detailMap() const {
    QVariantMap out;
    const auto d = details();
    for (auto it = d.begin(); it != d.end(); ++it) out.insert(it.key(), it.value());
    return out;
}

// The vaults are hashed besides the raw object, because the same JSON can resolve to other vaults
// when byID differs. Their order counts too.
size_t qHash(const Entry& e, size_t seed) {
    seed = qHash(e.raw(), seed);
    for (const auto& v : e.vaults()) seed = qHash(v, seed);
    return seed;
}

Workspace Workspace::from(const QJsonObject& o) {
    Workspace w;
    w.id = json::text(o, key("id"));
    w.isDefault = json::flag(o, key("default"));
    w.name = json::text(o, key("name"));
    w.role = json::text(o, key("role"));
    w.plan = json::text(o, key("plan"));
    w.members = whole(o, "members");
    w.pendingInvites = whole(o, "pending_invites");
    // An empty address counts as none, so that workspace_problem doesn't build a sentence around
    // an empty text.
    w.ownerEmail = nonempty(o, "owner_email");
    w.state = json::text(o, key("state"));
    return w;
}

QString Workspace::title() const {
    return name.isEmpty() ? personal() : name;
}

// The owner is recognised on every plan. Other roles have names of their own only on the team
// plan; elsewhere they all show as "Member".
QString Workspace::roleName() const {
    if (role == QLatin1String("owner")) return QCoreApplication::translate("Workspace", "Owner");
    if (plan == QLatin1String("team")) return Team::roleName(role);
    return QCoreApplication::translate("Workspace", "Member");
}

size_t qHash(const Workspace& w, size_t seed) {
    seed = qHashMulti(seed, w.id, w.isDefault, w.name, w.role, w.plan, w.members, w.pendingInvites, w.state);
    return hash_optional(w.ownerEmail, seed);
}

// Gives the text for an error code, or none for a code not listed, so that the caller can choose
// another message. in may be null; it serves only to name the owner.
std::optional<QString> workspace_problem(const QString& code, const Workspace* in) {
    // In the account's context, where these texts were first written.
    if (code == QLatin1String("not_owner")) {
        if (in && in->ownerEmail)
            return QCoreApplication::translate("tb::app::Account", "Only the workspace's owner, %1, can do that.")
                .arg(*in->ownerEmail);
        return QCoreApplication::translate("tb::app::Account", "Only the workspace's owner can do that.");
    }
    if (code == QLatin1String("default_workspace"))
        return QCoreApplication::translate("tb::app::Account",
                                           "Your own workspace goes with your account: it can't be left or deleted.");
    if (code == QLatin1String("owner_cannot_leave"))
        return QCoreApplication::translate("tb::app::Account",
                                           "You own this workspace, so you can't leave it. Delete it instead.");
    if (code == QLatin1String("too_many_workspaces"))
        return QCoreApplication::translate("tb::app::Account", "You can own up to 20 workspaces besides your own.");
    if (code == QLatin1String("role_needed"))
        return QCoreApplication::translate("tb::app::Account",
                                           "Your role in this workspace doesn't allow that. Ask one of its admins.");
    if (code == QLatin1String("workspace_not_found"))
        return QCoreApplication::translate("tb::app::Account", "You're no longer in that workspace.");
    if (code == QLatin1String("vault_needed"))
        return QCoreApplication::translate("tb::app::Account",
                                           "This workspace has no vault you can add items to. Make a vault first, "
                                           "or ask an admin for a role that can edit.");
    return std::nullopt;
}

Passkey Passkey::from(const QJsonObject& o) {
    Passkey p;
    p.id = json::text(o, key("id"));
    p.site = json::text(o, key("rp_id"));
    p.userName = json::text(o, key("user_name"));
    p.displayName = json::text(o, key("user_display_name"));
    // createdAt stays empty without this text, and the hash then leaves the seed unchanged for it.
    if (auto created = json::maybe_text(o, key("created_at"))) p.createdAt = Dates::parse(*created);
    return p;
}

size_t qHash(const Passkey& p, size_t seed) {
    seed = qHashMulti(seed, p.id, p.site, p.userName, p.displayName);
    return p.createdAt ? qHash(*p.createdAt, seed) : seed;
}

// Joins vault, name and time of deletion. The time tells apart two items deleted from one vault
// under the same name.
QString Trashed::id() const {
    return QStringList{json::text(raw, key("vault_id")), json::text(raw, key("name")), json::text(raw, key("deleted_at"))}
        .join(QLatin1Char('/'));
}

// The kind is read from the nested "item" object, while the parts of the id lie at the top of the
// record.
ItemKind Trashed::kind() const { return ItemKind::of(json::text(json::object(raw, key("item")), key("kind"))); }

size_t qHash(const Trashed& t, size_t seed) { return qHash(t.raw, seed); }

// Gives a name the same colour on each call, whatever its case. Only the hue varies; saturation
// and brightness are fixed, so all avatars look equally strong. An empty name keeps h at 0 and
// gets the first hue, 0.58.
QColor avatarColor(const QString& name) {
    quint32 h = 0;
    // "A" is lowered to code 97, and 97 % 10 = 7 picks hue 0.36; "ab" gives 97 * 31 + 98 = 3105
    // and hue 0.05. The product may wrap in 32 bits, which leaves the 31 bits kept by the mask
    // unaffected. Changing any constant here recolours existing avatars.
    for (char32_t s : text::lower(name).toUcs4()) h = (h * 31 + s) & 0x7FFFFFFF;
    return QColor::fromHsvF(float(avatar_hues[h % 10]), 0.62f, 0.78f, 1.0f);
}

}  // namespace tb::app
