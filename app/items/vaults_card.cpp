#include "vaults_card.hpp"

#include <QCoreApplication>

namespace tb::app {

VaultsCard VaultsCard::build(const Entry& entry, const QList<Vault>& otherVaults, bool readOnly) {
    VaultsCard card;
    const QList<Vault> held = entry.vaults();
    const bool several = held.size() > 1;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const Vault& v = held[i];
        const bool last = i + 1 == held.size();
        card.rows.append({v, v.teamID.has_value(), several && v.role != QLatin1String("read") && !readOnly,
                          !(last && readOnly)});
    }
    if (readOnly) return card;
    card.addRow = true;
    card.addVaults = otherVaults;
    card.addEnabled = !otherVaults.isEmpty();
    if (several)
        card.footnote = QCoreApplication::translate(
            "VaultsCard", "One item in %n vaults: a change here changes it in all of them.", nullptr, int(held.size()));
    return card;
}

QVariantMap VaultsCard::toVariant() const {
    QVariantList rowList, addList;
    for (const Row& r : rows)
        rowList.append(QVariantMap{{QStringLiteral("vault"), QVariant::fromValue(r.vault)},
                                   {QStringLiteral("shared"), r.shared},
                                   {QStringLiteral("removable"), r.removable},
                                   {QStringLiteral("divider"), r.divider}});
    for (const Vault& v : addVaults) addList.append(QVariant::fromValue(v));
    return {{QStringLiteral("rows"), rowList},
            {QStringLiteral("addRow"), addRow},
            {QStringLiteral("addEnabled"), addEnabled},
            {QStringLiteral("addVaults"), addList},
            {QStringLiteral("footnote"), footnote}};
}

}  // namespace tb::app
