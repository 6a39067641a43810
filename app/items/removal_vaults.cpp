#include "removal_vaults.hpp"

namespace tb::app {

QList<Vault> removal_vaults(const Entry& entry, const QString& inVault) {
    QList<Vault> out;
    for (const Vault& v : entry.vaults()) {
        if (v.role == QLatin1String("read")) continue;
        if (!inVault.isEmpty() && v.id != inVault) continue;
        out.append(v);
    }
    return out;
}

}  // namespace tb::app
