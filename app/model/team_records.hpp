// Team records built from the core's team replies without ever failing,
// and the one labelling of role codes.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

// One workspace's member view, from one element of "team_list"'s "teams".
class Team {
    Q_GADGET
    QML_VALUE_TYPE(team)

public:
    // One member row.
    struct Member {
        QString id;     // "user_id"
        QString email;  // the localized "(no email)" when unknown
        QString role = QStringLiteral("read");
        bool owner = false;
        bool me = false;
        QString safety;

        Member() = default;
        explicit Member(const QJsonObject& o);
        bool operator==(const Member&) const = default;
    };

    QString id;
    QString name;
    QString role = QStringLiteral("read");  // the signed-in user's
    bool isOwner = false;
    // Whether this account compared the owner's safety number; a list the
    // core gives without saying counts as confirmed.
    bool confirmed = true;
    QString ownerSafety;    // "owner_safety_number"
    QList<Member> members;  // none at all when one element is not an object
    QStringList vaults;     // "projects": the shared vaults' names

    Team() = default;
    explicit Team(const QJsonObject& o);

    bool operator==(const Team&) const = default;

    // "admin" "Admin", "write" "Can edit", any other code "Can view";
    // exact and case-sensitive.
    Q_INVOKABLE static QString roleName(const QString& code);
};
size_t qHash(const Team::Member& m, size_t seed = 0);
size_t qHash(const Team& t, size_t seed = 0);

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

// A person an admin still has to confirm, from one entry of the page's
// waiting list.
struct TeamWaiting {
    QString id;  // "user_id"
    QString email;
    QString safety;

    TeamWaiting() = default;
    explicit TeamWaiting(const QJsonObject& o);
};

}  // namespace tb::app
