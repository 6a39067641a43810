// What the item editor edits: a new item of a kind filed in a vault, or an
// existing item. The key names the editor page, so a new key builds a new
// page and no field carries over.
#pragma once

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "item_kind.hpp"
#include "records.hpp"

namespace tb::app {

class EditorTarget {
    Q_GADGET
    QML_VALUE_TYPE(editorTarget)
    Q_PROPERTY(bool isNew READ isNew)
    Q_PROPERTY(QString key READ key)
    Q_PROPERTY(QVariant entry READ entryValue)
    Q_PROPERTY(tb::app::ItemKind kind MEMBER kind)
    Q_PROPERTY(tb::app::Vault vault MEMBER vault)

public:
    EditorTarget() = default;
    static EditorTarget fresh(ItemKind kind, Vault vault) { return EditorTarget(kind, std::move(vault), std::nullopt); }
    static EditorTarget edit(Entry entry) { return EditorTarget(entry.kind(), {}, std::move(entry)); }

    bool isNew() const { return !entry; }
    // "edit-<item id>", or for a new item "edit-new/<kind>/<vault id>".
    QString key() const {
        if (entry) return QStringLiteral("edit-") + entry->id();
        return QStringLiteral("edit-new/%1/%2").arg(kind.rawValue(), vault.id);
    }
    QVariant entryValue() const { return entry ? QVariant::fromValue(*entry) : QVariant(); }

    ItemKind kind;
    Vault vault;  // new items only
    std::optional<Entry> entry;

    bool operator==(const EditorTarget&) const = default;

private:
    EditorTarget(ItemKind k, Vault v, std::optional<Entry> e) : kind(k), vault(std::move(v)), entry(std::move(e)) {}
};

}  // namespace tb::app
