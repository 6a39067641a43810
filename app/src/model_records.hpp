// Records the application model holds for item deletion and password
// health: fields and equality only; their readers come with those
// operations.
#pragma once

#include <QDateTime>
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

    bool operator==(const Finding&) const = default;
};

// One member of a group of items holding the same secret.
struct Duplicate {
    QString id;
    QString vaultID;
    QString vault;
    QString name;
    std::optional<QDateTime> updatedAt;

    bool operator==(const Duplicate&) const = default;
};

}  // namespace tb::app
