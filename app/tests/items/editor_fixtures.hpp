// The item editor's tests: vaults P (the Personal default), W (Work) and a
// read-only team vault R, items read against them, and an editor on a
// model of the fake core that re-reads the same vaults and items.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>
#include <memory>

#include "browser_fixtures.hpp"
#include "editor_target.hpp"
#include "item_editor.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"

namespace tb::testing {

inline app::Vault editor_personal() { return browser_vault("P", "personal", true); }
inline app::Vault editor_work() { return browser_vault("W", "Work"); }
inline app::Vault editor_team() {
    QJsonObject o{{"id", "R"}, {"name", "Team Docs"}, {"team", "Acme"}, {"team_id", "T"}, {"role", "read"}};
    return app::Vault::from(o);
}

inline QJsonArray editor_vault_list() {
    return {QJsonObject{{"id", "P"}, {"name", "personal"}, {"default", true}}, QJsonObject{{"id", "W"}, {"name", "Work"}},
            QJsonObject{{"id", "R"}, {"name", "Team Docs"}, {"team", "Acme"}, {"team_id", "T"}, {"role", "read"}}};
}

// An item record read against the three vaults.
inline app::Entry editor_entry(const QJsonObject& raw) {
    app::VaultsByID byID;
    for (const app::Vault& v : {editor_personal(), editor_work(), editor_team()}) byID.insert(v.id, v);
    return app::Entry(raw, byID);
}

// The record of an item filed in those vaults under its name, primary
// first.
inline QJsonObject editor_item(const QString& id, const QString& name, const QStringList& in = {"P"},
                               const QJsonObject& more = {}) {
    QJsonArray places;
    for (const QString& v : in) places.append(QJsonObject{{"id", v}, {"item_name", name}});
    QJsonObject o{{"name", name}, {"kind", "password"}, {"vault_id", in.first()}, {"vaults", places}};
    if (!id.isEmpty()) o.insert("id", id);
    for (auto it = more.begin(); it != more.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

// An editor on the target, loaded, over a model that lists items (and
// lists them again after every change).
struct EditorBench {
    Harness h;
    std::unique_ptr<app::ItemEditorModel> editor = std::make_unique<app::ItemEditorModel>();
    std::unique_ptr<QSignalSpy> saved;

    explicit EditorBench(const app::EditorTarget& target, const QJsonArray& items = {}, bool load = true) {
        list(items);
        tb::testing::waitFor(h.model->readItems());
        editor->setModel(h.model.get());
        editor->setTarget(target);
        if (load) editor->load();
        saved = std::make_unique<QSignalSpy>(editor.get(), &app::ItemEditorModel::saved);
    }
    // What the next re-reads list.
    void list(const QJsonArray& items) {
        h.fake.fallback("secrets_vaults", FakeCore::Reply::ok(editor_vault_list()));
        h.fake.fallback("secrets_items", FakeCore::Reply::ok(items));
    }
    QStringList savedIDs() const {
        QStringList out;
        for (const auto& args : *saved) out << args.at(0).toString();
        return out;
    }
    // The calls since the bench was made, the first re-read's left out.
    QStringList sentMethods() const { return methods(h.fake).mid(3); }
    QList<QJsonValue> sent(const QString& method) const { return sentParams(h.fake, method); }
};

inline app::EditorTarget new_item(app::ItemKind::Case kind, const app::Vault& in = editor_personal()) {
    return app::EditorTarget::fresh(app::ItemKind(kind), in);
}

inline app::EditorTarget editing(const QJsonObject& raw) { return app::EditorTarget::edit(editor_entry(raw)); }

}  // namespace tb::testing
