// Team records built from the core's team replies without ever failing,
// and the one labelling of role codes.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

class Team {
    Q_GADGET
    QML_VALUE_TYPE(team)

public:
    // "admin" "Admin", "write" "Can edit", any other code "Can view";
    // exact and case-sensitive.
    Q_INVOKABLE static QString roleName(const QString& code);
};

// An invitation to the signed-in account, from one element of "invites".
class TeamInvite {
    Q_GADGET
    QML_VALUE_TYPE(teamInvite)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString team MEMBER team)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString by MEMBER by)
    Q_PROPERTY(bool accepted MEMBER accepted)

public:
    QString id;
    QString team;  // the inviting workspace's name
    QString role = QStringLiteral("read");
    QString by;    // who invited; the localized "an admin" when unknown
    bool accepted = false;

    TeamInvite() = default;
    explicit TeamInvite(const QJsonObject& o);

    bool operator==(const TeamInvite&) const = default;
};
size_t qHash(const TeamInvite& i, size_t seed = 0);

}  // namespace tb::app
