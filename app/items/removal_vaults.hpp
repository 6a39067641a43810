// Which vaults a view may offer to take an item out of, for the detail
// page's delete dialog and the list's delete menu alike.
#pragma once

#include <QList>
#include <QString>

#include "records.hpp"

namespace tb::app {

// With inVault set, the item's vault of that id (none when the item is not
// filed there); otherwise every vault of the item, in its order. Either way
// only vaults whose role is not exactly "read": nothing offers to remove an
// item from a vault the user may only read.
QList<Vault> removal_vaults(const Entry& entry, const QString& inVault);

}  // namespace tb::app
