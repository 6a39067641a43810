/*
 * Turns JSON objects into team, member, invitation and waiting-person records, putting defaults
 * where a field gives nothing usable. Each constructor reads its fields independently, so one bad
 * field does not spoil the others. The hash functions use only fields that operator== compares,
 * which keeps equal records at equal hashes.
 */
#include "team_records.hpp"

#include <QCoreApplication>
#include <QHashFunctions>

#include "json.hpp"

namespace tb::app {
namespace {

// The context is "Team" for every text here, including the one TeamInvite uses.
QString tr(const char* text) { return QCoreApplication::translate("Team", text); }

QString text_or(const QJsonObject& o, QLatin1String key, const QString& fallback) {
    return json::maybe_text(o, key).value_or(fallback);
}

// A list of texts: empty unless every element is a text.
QStringList texts(const QJsonValue& v) {
    QStringList out;
    for (const auto& e : v.toArray()) {
        // One wrong element drops the whole list: ["a", 3] gives an empty list, not "a". A value
        // that is no array ends empty too.
        if (!e.isString()) return {};
        out.append(e.toString());
    }
    return out;
}

}  // namespace

Team::Member::Member(const QJsonObject& o)
    : id(json::text(o, QLatin1String("user_id"))),
      email(text_or(o, QLatin1String("email"), tr("(no email)"))),
      role(text_or(o, QLatin1String("role"), QStringLiteral("read"))),
      owner(json::flag(o, QLatin1String("owner"))),
      me(json::flag(o, QLatin1String("me"))),
      safety(json::text(o, QLatin1String("safety_number"))) {}

// For confirmed, toBool(true) yields true when the key is absent or holds something other than a
// bool; only a JSON false turns it off.
Team::Team(const QJsonObject& o)
    : id(json::text(o, QLatin1String("id"))),
      name(json::text(o, QLatin1String("name"))),
      role(text_or(o, QLatin1String("role"), QStringLiteral("read"))),
      isOwner(json::flag(o, QLatin1String("is_owner"))),
      confirmed(o.value(QLatin1String("confirmed")).toBool(true)),
      ownerSafety(json::text(o, QLatin1String("owner_safety_number"))),
      vaults(texts(o.value(QLatin1String("projects")))) {
    for (const QJsonObject& m : json::objects(o.value(QLatin1String("members")))) members.append(Member(m));
}

QString Team::roleName(const QString& code) {
    if (code == QLatin1String("admin")) return tr("Admin");
    if (code == QLatin1String("write")) return tr("Can edit");
    return tr("Can view");
}

size_t qHash(const Team::Member& m, size_t seed) { return qHashMulti(seed, m.id, m.email, m.role, m.owner, m.me, m.safety); }

// Leaves out confirmed and ownerSafety, which equality does compare. Teams differing only there
// share a hash but stay unequal, which hash tables allow.
size_t qHash(const Team& t, size_t seed) {
    return qHashMulti(seed, t.id, t.name, t.role, t.isOwner, qHashRange(t.members.begin(), t.members.end()),
                      qHashRange(t.vaults.begin(), t.vaults.end()));
}

TeamInvite::TeamInvite(const QJsonObject& o)
    : id(json::text(o, QLatin1String("invite_id"))),
      team(json::text(o, QLatin1String("team_name"))),
      role(text_or(o, QLatin1String("role"), QStringLiteral("read"))),
      by(text_or(o, QLatin1String("invited_by"), tr("an admin"))),
      accepted(json::flag(o, QLatin1String("accepted"))) {}

size_t qHash(const TeamInvite& i, size_t seed) { return qHashMulti(seed, i.id, i.team, i.role, i.by, i.accepted); }

// Takes the email as json::text gives it, without the "(no email)" text that Member falls back to.
TeamWaiting::TeamWaiting(const QJsonObject& o)
    : id(json::text(o, QLatin1String("user_id"))),
      email(json::text(o, QLatin1String("email"))),
      safety(json::text(o, QLatin1String("safety_number"))) {}

}  // namespace tb::app
