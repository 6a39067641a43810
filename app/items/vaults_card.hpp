// The detail page's Vaults card as data: a row per vault holding the item,
// which rows offer removal, the add row and the footnote. Pure.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "records.hpp"

namespace tb::app {

struct VaultsCard {
    struct Row {
        Vault vault;
        bool shared = false;     // a team's vault
        bool removable = false;  // offers "Remove from This Vault"
        bool divider = false;    // a divider below it
        bool operator==(const Row&) const = default;
    };
    QList<Row> rows;
    bool addRow = false;      // editable pages only
    bool addEnabled = false;  // some vault to add to
    QList<Vault> addVaults;
    QString footnote;  // empty: none

    static VaultsCard build(const Entry& entry, const QList<Vault>& otherVaults, bool readOnly);
    QVariantMap toVariant() const;
};

}  // namespace tb::app
