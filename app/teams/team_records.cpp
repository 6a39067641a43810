#include "team_records.hpp"

#include <QCoreApplication>
#include <QHashFunctions>

#include "json.hpp"

namespace tb::app {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("Team", text); }

QString text_or(const QJsonObject& o, QLatin1String key, const QString& fallback) {
    return json::maybe_text(o, key).value_or(fallback);
}

}  // namespace

QString Team::roleName(const QString& code) {
    if (code == QLatin1String("admin")) return tr("Admin");
    if (code == QLatin1String("write")) return tr("Can edit");
    return tr("Can view");
}

// The fallback for the inviter is translated here, once, so a stored invitation keeps that
// wording.
TeamInvite::TeamInvite(const QJsonObject& o)
    : id(json::text(o, QLatin1String("invite_id"))),
      team(json::text(o, QLatin1String("team_name"))),
      role(text_or(o, QLatin1String("role"), QStringLiteral("read"))),
      by(text_or(o, QLatin1String("invited_by"), tr("an admin"))),
      accepted(json::flag(o, QLatin1String("accepted"))) {}

// Covers the same five fields as the defaulted equality, so equal invitations hash alike.
size_t qHash(const TeamInvite& i, size_t seed) { return qHashMulti(seed, i.id, i.team, i.role, i.by, i.accepted); }

}  // namespace tb::app
