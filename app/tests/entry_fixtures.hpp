// Items made for the kit's tests, and what they are named by in checks.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariantList>

#include "category.hpp"
#include "records.hpp"

namespace tb::testing {

// An item of that kind in vault "V", named by its id, with more members.
inline app::Entry entry_item(const QString& id, const char* kind, const QJsonObject& more = {}) {
    QJsonObject raw{{"id", id}, {"name", id}, {"kind", kind}, {"vault_id", "V"}};
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    return app::Entry(raw, app::VaultsByID{});
}

inline QStringList entry_ids(const QList<app::Entry>& entries) {
    QStringList out;
    for (const app::Entry& e : entries) out << e.id();
    return out;
}

inline QStringList category_ids(const QList<app::Category>& categories) {
    QStringList out;
    for (const app::Category& c : categories) out << c.id;
    return out;
}

// As QML reads a list of items.
inline QVariantList entry_variants(const QList<app::Entry>& entries) {
    QVariantList out;
    for (const app::Entry& e : entries) out << QVariant::fromValue(e);
    return out;
}

// A column of entry rows over the list "rows" on the model "testModel";
// every third row has the star.
inline constexpr char entry_rows_qml[] = R"(
Column {
    x: 12; y: 8; width: parent.width - 24
    Repeater {
        model: rows
        Item {
            required property var modelData
            required property int index
            width: parent.width
            height: entryRow.height
            EntryRow {
                id: entryRow; objectName: "row"; width: parent.width
                model: testModel; entry: modelData; favorite: index % 3 === 0
            }
        }
    }
}
)";

}  // namespace tb::testing
