// Records the application model holds for item deletion and password
// health.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "records.hpp"

namespace tb::app {

// The one deletion that can still be undone.
struct UndoDelete {
    QUuid id;  // fresh for each offer
    Trashed trashed;
    QString entryID;
    bool favorite = false;

    bool operator==(const UndoDelete&) const = default;
};

// One item with password-health problems.
struct Finding {
    QString id;
    QString name;
    QString place;
    std::optional<QString> weak;
    int reused = 0;
    int pwned = 0;
    bool insecure = false;
    bool missingTOTP = false;
    std::optional<int> expiresIn;

    // From an audit finding; id is the loaded item it names, when any, else
    // its "vault_id", "/" and "name".
    static Finding from(const QJsonObject& finding, std::optional<QString> id);
    // "Expired", "Expires today" or "Expires in 5 days".
    static QString expiry(int days);

    bool operator==(const Finding&) const = default;
};
size_t qHash(const Finding& f, size_t seed = 0);

// One member of a group of items holding the same secret.
struct Duplicate {
    QString id;
    QString vaultID;
    QString vault;
    QString name;
    std::optional<QDateTime> updatedAt;

    static Duplicate from(const QJsonObject& item);

    bool operator==(const Duplicate&) const = default;
};
size_t qHash(const Duplicate& d, size_t seed = 0);

}  // namespace tb::app
