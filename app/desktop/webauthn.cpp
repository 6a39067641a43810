/*
 * Turns the core's AutoFill JSON into a Snapshot and derives from it the credential identities to
 * publish. Decoding is all or nothing: the typed read() overloads feed the record readers, and one
 * failure there makes decode() return none. identities() works on the decoded records and is more
 * lenient, leaving out single passkeys it cannot use. IdentityStore keeps the list last handed to
 * it.
 */
#include "webauthn.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "base64url.hpp"

namespace tb::app {
namespace {

// Each reader fails the whole decode by returning false.
bool read(const QJsonObject& o, const char* key, QString& out) {
    // A missing key gives an undefined value, so it fails the type test just like a wrong type.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

bool read(const QJsonObject& o, const char* key, QStringList& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) return false;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString()) return false;
        // Appends, so the caller passes an empty list. After a failure the list may hold the
        // earlier elements; login() then discards the whole record.
        out.append(e.toString());
    }
    return true;
}

// A whole number within signed 64 bits.
bool read(const QJsonObject& o, const char* key, qint64& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // Takes 6 and 6.0 but not 6.5. The lower bound, minus 2 to the 63rd, fits a qint64 and is
    // allowed; plus 2 to the 63rd does not fit and is refused. The test must come before the cast
    // below, which is undefined for values out of range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    // A double is exact only up to 2 to the 53rd: 9007199254740993 would become 9007199254740992.
    // toInteger() returns the integer as stored, and the cast is just its fallback.
    out = v.toInteger(qint64(d));
    return true;
}

std::optional<Snapshot::Totp> totp(const QJsonObject& o) {
    Snapshot::Totp t;
    if (!read(o, "secret", t.secret) || !read(o, "algorithm", t.algorithm) || !read(o, "digits", t.digits) ||
        !read(o, "period", t.period))
        return std::nullopt;
    return t;
}

std::optional<Snapshot::Login> login(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    Snapshot::Login l;
    if (!read(o, "id", l.id) || !read(o, "title", l.title) || !read(o, "username", l.username) ||
        !read(o, "password", l.password) || !read(o, "urls", l.urls) || !read(o, "sites", l.sites))
        return std::nullopt;
    const QJsonValue t = o.value(QLatin1String("totp"));
    // A missing or null "totp" means a login without codes. Anything else must be a complete
    // object, or the login fails and the decode with it.
    if (t.isUndefined() || t.isNull()) return l;
    if (!t.isObject()) return std::nullopt;
    l.totp = totp(t.toObject());
    if (!l.totp) return std::nullopt;
    return l;
}

// The ids stay base64url text here and are decoded only in identities(), so a malformed one does
// not fail the snapshot.
std::optional<Snapshot::Passkey> passkey(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    Snapshot::Passkey p;
    if (!read(o, "credential_id", p.credential_id) || !read(o, "rp_id", p.rp_id) ||
        !read(o, "user_handle", p.user_handle) || !read(o, "user_name", p.user_name) ||
        !read(o, "user_display_name", p.user_display_name) || !read(o, "private_key", p.private_key))
        return std::nullopt;
    return p;
}

// The sites an identity may name: Android apps have no domain.
QStringList domains(const QStringList& sites) {
    QStringList out;
    for (const QString& site : sites)
        if (!site.startsWith(QLatin1String("androidapp://"), Qt::CaseSensitive)) out.append(site);
    return out;
}

}  // namespace

std::optional<Snapshot> Snapshot::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject top = doc.object();
    const QJsonValue logins = top.value(QLatin1String("logins"));
    const QJsonValue passkeys = top.value(QLatin1String("passkeys"));
    // Both lists must be present, though either may be empty.
    if (!logins.isArray() || !passkeys.isArray()) return std::nullopt;
    Snapshot s;
    for (const QJsonValue& v : logins.toArray()) {
        auto l = login(v);
        if (!l) return std::nullopt;
        s.logins.append(std::move(*l));
    }
    for (const QJsonValue& v : passkeys.toArray()) {
        auto p = passkey(v);
        if (!p) return std::nullopt;
        s.passkeys.append(std::move(*p));
    }
    return s;
}

QList<CredentialIdentity> identities(const Snapshot& snapshot) {
    using Kind = CredentialIdentity::Kind;
    QList<CredentialIdentity> out;
    for (const auto& l : snapshot.logins)
        for (const QString& site : domains(l.sites)) out.append({Kind::Password, site, l.username, l.id, {}, {}, {}});
    for (const auto& l : snapshot.logins) {
        if (!l.totp) continue;
        const QString label =
            l.username.isEmpty() ? l.title : l.title + QLatin1String(" (") + l.username + QLatin1Char(')');
        for (const QString& site : domains(l.sites)) out.append({Kind::OneTimeCode, site, label, l.id, {}, {}, {}});
    }
    for (const auto& p : snapshot.passkeys) {
        const auto credential = fromBase64Url(p.credential_id);
        const auto handle = fromBase64Url(p.user_handle);
        // A passkey whose id or handle does not decode is left out, and the others are still
        // listed.
        if (!credential || !handle) continue;
        const QString user = p.user_name.isEmpty() ? p.user_display_name : p.user_name;
        // The record identifier keeps the encoded id, while credentialID and userHandle hold the
        // decoded bytes.
        out.append({Kind::Passkey, {}, user, p.credential_id, p.rp_id, *credential, *handle});
    }
    return out;
}

IdentityStore& IdentityStore::shared() {
    static IdentityStore store;
    return store;
}

}  // namespace tb::app
