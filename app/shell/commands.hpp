// Commands: the main window's menu bar as a model — its menus, their
// entries with titles, shortcuts and enabled states that follow the
// model's phase — and what each entry does. The views draw it; tests read
// it.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_model.hpp"

namespace tb::app {

struct Command {
    QString id;  // empty for a separator
    QString title;
    QKeySequence shortcut;
    bool enabled = true;
    // The window answers the shortcut; else it is only shown, and the
    // focused text field answers it.
    bool windowShortcut = false;
    QList<Command> submenu;

    bool separator() const { return id.isEmpty(); }
    QVariantMap toMap() const;
};

struct CommandMenu {
    QString title;
    QList<Command> entries;
};

class Commands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QVariantList menus READ menuList NOTIFY changed)
    // Every entry by id, submenus' entries included.
    Q_PROPERTY(QVariantMap entries READ entryMap NOTIFY changed)
    // The commands whose shortcuts the window answers, as ids and key
    // sequences. Fixed: remade shortcuts would briefly clash with the old.
    Q_PROPERTY(QVariantList shortcuts READ shortcutList CONSTANT)

public:
    explicit Commands(QObject* parent = nullptr);

    AppModel* model() const { return model_; }
    void setModel(AppModel* model);

    QList<CommandMenu> menus() const;
    // The entry with the id, in any menu or submenu.
    std::optional<Command> find(const QString& id) const;
    QVariantList menuList() const;
    QVariantList shortcutList() const;
    QVariantMap entryMap() const;

    // Runs the entry when it is enabled; nothing otherwise.
    Q_INVOKABLE void trigger(const QString& id);

signals:
    void modelChanged();
    void changed();

private:
    bool unlocked() const;

    QPointer<AppModel> model_;
    QMetaObject::Connection phase_;
};

}  // namespace tb::app
