// Vaults and items for the browser window's tests, put straight into a
// model, and the ids and headings checks compare.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QStringList>

#include "app_model.hpp"
#include "browser_rows.hpp"
#include "records.hpp"

namespace tb::testing {

// The browser window's size in the view tests and their screenshots.
inline const QSize browser_window_size(1100, 700);

inline app::Vault browser_vault(const QString& id, const QString& name, bool isDefault = false,
                                std::optional<QString> role = std::nullopt) {
    QJsonObject o{{"id", id}, {"name", name}, {"default", isDefault}};
    if (role) o.insert("role", *role);
    return app::Vault::from(o);
}

// An item with that id and name in vault "P"; more members on top.
inline QJsonObject browser_item(const QString& id, const QString& name, const QJsonObject& more = {}) {
    QJsonObject o{{"id", id}, {"name", name}, {"kind", "password"}, {"vault_id", "P"}};
    for (auto it = more.begin(); it != more.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

// The vaults, then the items read against them, in the order given.
inline void fill(app::AppModel& model, const QList<app::Vault>& vaults, const QList<QJsonObject>& items) {
    app::VaultsByID byID;
    for (const app::Vault& v : vaults) byID.insert(v.id, v);
    QList<app::Entry> entries;
    for (const QJsonObject& o : items) entries.append(app::Entry(o, byID));
    model.setVaults(vaults);
    model.setEntries(entries);
}

inline QStringList row_ids(const QList<app::Entry>& entries) {
    QStringList out;
    for (const app::Entry& e : entries) out << e.id();
    return out;
}

// "heading: id id" per group.
inline QStringList group_lines(const QList<app::ItemGroup>& groups) {
    QStringList out;
    for (const app::ItemGroup& g : groups) out << g.title + ": " + row_ids(g.items).join(' ');
    return out;
}

}  // namespace tb::testing
