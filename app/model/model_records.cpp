/*
 * Builds Finding and Duplicate records from JSON objects and hashes them. Each hash covers the
 * fields that equality compares, so a field added to a record belongs in its hash too.
 */
#include "model_records.hpp"

#include <QCoreApplication>
#include <QHashFunctions>
#include <limits>

#include "dates.hpp"
#include "json.hpp"

namespace tb::app {
namespace {

using json::key;

// A whole number that fits an int; none for any other value.
std::optional<int> count(const QJsonObject& o, const char* k) {
    auto n = json::number(o, key(k));
    // Checked before the cast, so 3000000000 gives none instead of a number that int can't hold.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return int(*n);
}

template <class T>
size_t hash_optional(const std::optional<T>& v, size_t seed) {
    return v ? qHashMulti(seed, *v) ^ 1u : seed;
}

}  // namespace

Finding Finding::from(const QJsonObject& o, std::optional<QString> id) {
    Finding f;
    f.name = json::text(o, key("name"));
    // Without a given id, vault "v1" and name "Mail" make "v1/Mail", so the name has to be read
    // first.
    f.id = id ? *id : json::text(o, key("vault_id")) + QLatin1Char('/') + f.name;
    f.place = json::text(o, key("vault"));
    if (const QJsonValue weak = o.value(key("weak")); weak.isObject()) {
        auto warning = json::maybe_text(weak.toObject(), key("warning"));
        // The object alone marks the password as weak; without a warning text in it a general one
        // is shown. Any other value of "weak" leaves the field empty.
        f.weak = warning && !warning->isEmpty() ? *warning
                                                : QCoreApplication::translate("Finding", "Easy to guess");
    }
    f.reused = int(json::list(o, key("reused_with")).size());
    f.pwned = count(o, "pwned").value_or(0);
    f.insecure = json::flag(o, key("insecure_url"));
    f.missingTOTP = json::flag(o, key("missing_totp"));
    // Stays optional, unlike pwned: 0 means that it expires today, none that no expiry is known.
    f.expiresIn = count(o, "expires_in_days");
    return f;
}

QString Finding::expiry(int days) {
    if (days < 0) return QCoreApplication::translate("Finding", "Expired");
    if (days == 0) return QCoreApplication::translate("Finding", "Expires today");
    // Reached only from 1 up; the number is passed separately so that the translation can choose
    // its plural form.
    return QCoreApplication::translate("Finding", "Expires in %n days", nullptr, days);
}

size_t qHash(const Finding& f, size_t seed) {
    seed = qHashMulti(seed, f.id, f.name, f.place, f.reused, f.pwned, f.insecure, f.missingTOTP);
    return hash_optional(f.expiresIn, hash_optional(f.weak, seed));
}

Duplicate Duplicate::from(const QJsonObject& o) {
    Duplicate d;
    d.id = json::text(o, key("id"));
    d.vaultID = json::text(o, key("vault_id"));
    d.vault = json::text(o, key("vault"));
    d.name = json::text(o, key("name"));
    // Without this text updatedAt stays empty, which the hash treats as its own case.
    if (auto at = json::maybe_text(o, key("updated_at"))) d.updatedAt = Dates::parse(*at);
    return d;
}

size_t qHash(const Duplicate& d, size_t seed) {
    return hash_optional(d.updatedAt, qHashMulti(seed, d.id, d.vaultID, d.vault, d.name));
}

}  // namespace tb::app
