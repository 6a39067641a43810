// The detail page's "More" menu as data: which entries show, in which
// order, with their titles and the vaults of the two submenus. Pure; the
// page's QML draws the list and hands the chosen action back.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "records.hpp"

namespace tb::app {

struct MoreEntry {
    enum class Action {
        copyValue, copyUsername, showQR, divider, addTo, moveTo, removeHere, duplicate, share,
        sharingHistory, history, remove,
    };
    Action action;
    QString title;
    bool enabled = true;
    bool destructive = false;
    // The submenu's vaults: addTo and moveTo only.
    QList<Vault> vaults;

    bool operator==(const MoreEntry&) const = default;
    // The action's name, as QML hands it back: "copyValue", "delete", ...
    QString name() const;
    QVariantMap toVariant() const;
};

namespace MoreMenu {

// What the menu is built from: the page's item, the vault it is viewed in,
// the vaults it could join, the vault the owner browses, read-only.
struct Page {
    Entry entry;
    Vault here;
    QList<Vault> otherVaults;
    QString inVault;
    bool readOnly = false;
};

QList<MoreEntry> entries(const Page& page);
// The title of the entry copying the item's value, by its kind.
QString copyValueTitle(const Entry& entry);
// The action of that name; none for any other text.
std::optional<MoreEntry::Action> action(const QString& name);

}  // namespace MoreMenu

}  // namespace tb::app
