/*
 * Describes the application's menus as data and carries out the entry that is chosen. menus()
 * builds the tree anew on each call from the model's phase and the updater's state; the list and
 * map forms, the shortcuts and the lookup by id are all read from it, so they agree on what is
 * enabled. Listeners read again on changed, which a new model or a phase change emits. trigger()
 * looks its entry up afresh, so an outdated menu can't run an entry that is now disabled.
 */
#include "commands.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include "app_bus.hpp"
#include "main_window.hpp"
#include "quitting.hpp"
#include "quick_search.hpp"
#include "tasks.hpp"
#include "updates.hpp"

namespace tb::app {
namespace {

// menus() puts this before a kind's raw value to form the id, and trigger() cuts it off again. The
// dot keeps "new" and "newItem" from matching.
const QString new_prefix = QStringLiteral("new.");

// The text-editing entries and the method of the focused item each calls.
struct EditEntry {
    // Also the name of the method invoked on the focused item, so it must match that method
    // exactly. A null id stands for a separator.
    const char* id;
    const char* title;
    const char* keys;
};
constexpr EditEntry edit_entries[] = {
    {"undo", QT_TRANSLATE_NOOP("Commands", "Undo"), "Ctrl+Z"},
    {"redo", QT_TRANSLATE_NOOP("Commands", "Redo"), "Ctrl+Shift+Z"},
    {nullptr, nullptr, nullptr},
    {"cut", QT_TRANSLATE_NOOP("Commands", "Cut"), "Ctrl+X"},
    {"copy", QT_TRANSLATE_NOOP("Commands", "Copy"), "Ctrl+C"},
    {"paste", QT_TRANSLATE_NOOP("Commands", "Paste"), "Ctrl+V"},
    {"selectAll", QT_TRANSLATE_NOOP("Commands", "Select All"), "Ctrl+A"},
};

Command separator() { return {}; }

Command entry(const char* id, QString title, QKeySequence shortcut, bool enabled, bool window = true) {
    // Worked out before shortcut is moved from below. The editing entries pass window as false,
    // which keeps Ctrl+C and the like out of shortcutList().
    const bool answered = window && !shortcut.isEmpty();
    return {QLatin1String(id), std::move(title), std::move(shortcut), enabled, answered, {}};
}

// Flattens the tree by id, submenu parents included. A repeated id would replace the earlier
// entry, so ids must be unique across the menus.
void collect(const QList<Command>& entries, QVariantMap& out) {
    for (const auto& c : entries) {
        if (!c.separator()) out.insert(c.id, c.toMap());
        collect(c.submenu, out);
    }
}

// Searches depth first. The pointer leads into entries and is valid only while that list lives,
// which is why find() copies the command before its temporary menus are gone.
const Command* find_in(const QList<Command>& entries, const QString& id) {
    for (const auto& c : entries) {
        if (c.id == id) return &c;
        if (const Command* inner = find_in(c.submenu, id)) return inner;
    }
    return nullptr;
}

}  // namespace

QVariantMap Command::toMap() const {
    QVariantList children;
    for (const auto& c : submenu) children.append(c.toMap());
    // The portable form, such as "Ctrl+Shift+L", is the same on each platform and can be parsed
    // back; the native form is for display.
    return {{"id", id},
            {"title", title},
            {"shortcut", shortcut.toString(QKeySequence::PortableText)},
            {"shortcutText", shortcut.toString(QKeySequence::NativeText)},
            {"enabled", enabled},
            {"separator", separator()},
            {"submenu", children}};
}

Commands::Commands(QObject* parent) : QObject(parent) {}

void Commands::setModel(AppModel* model) {
    if (model_ == model) return;
    // The former model must stop emitting changed here. A null model is allowed and counts as
    // locked.
    disconnect(phase_);
    model_ = model;
    if (model_) phase_ = connect(model_, &AppModel::phaseChanged, this, &Commands::changed);
    emit modelChanged();
    emit changed();
}

bool Commands::unlocked() const { return model_ && model_->phase() == AppModel::Phase::Unlocked; }

QList<CommandMenu> Commands::menus() const {
    const bool open = unlocked();
    Command kinds = entry("new", tr("New"), {}, open);
    for (ItemKind kind : ItemKind::creatable())
        kinds.submenu.append(entry(qPrintable(new_prefix + kind.rawValue()), kind.label(), {}, open));
    QList<Command> edit;
    for (const auto& e : edit_entries)
        edit.append(e.id ? entry(e.id, tr(e.title), QKeySequence(QLatin1String(e.keys)), true, false) : separator());
    edit << separator() << entry("quickSearch", tr("Quick Search"), QKeySequence(Qt::CTRL | Qt::Key_K), true);
    return {
        {tr("Tambrel"),
         {entry("checkForUpdates", tr("Check for Updates…"), {}, Updates::shared().hasController()),
          entry("lock", tr("Lock Tambrel"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), open), separator(),
          entry("settings", tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), true), separator(),
          entry("quit", tr("Quit Tambrel"), QKeySequence(Qt::CTRL | Qt::Key_Q), true)}},
        {tr("File"), {entry("newItem", tr("New Item…"), QKeySequence(Qt::CTRL | Qt::Key_N), open), kinds}},
        {tr("Edit"), edit},
        {tr("View"), {entry("reload", tr("Reload"), QKeySequence(Qt::CTRL | Qt::Key_R), open)}},
    };
}

std::optional<Command> Commands::find(const QString& id) const {
    for (const auto& menu : menus())
        if (const Command* c = find_in(menu.entries, id)) return *c;
    return std::nullopt;
}

QVariantList Commands::menuList() const {
    QVariantList out;
    for (const auto& menu : menus()) {
        QVariantList entries;
        for (const auto& c : menu.entries) entries.append(c.toMap());
        out.append(QVariantMap{{"title", menu.title}, {"entries", entries}});
    }
    return out;
}

QVariantMap Commands::entryMap() const {
    QVariantMap out;
    for (const auto& menu : menus()) collect(menu.entries, out);
    return out;
}

// Only top-level entries are looked at, which is enough because the entries of the New submenu
// have no shortcut.
QVariantList Commands::shortcutList() const {
    QVariantList out;
    for (const auto& menu : menus())
        for (const auto& c : menu.entries)
            if (c.windowShortcut)
                out.append(QVariantMap{{"id", c.id}, {"shortcut", c.shortcut.toString(QKeySequence::PortableText)}});
    return out;
}

void Commands::trigger(const QString& id) {
    const auto command = find(id);
    // An unknown id, a separator, a disabled entry and the parent of a submenu all do nothing.
    if (!command || command->separator() || !command->enabled || !command->submenu.isEmpty()) return;
    if (id == QLatin1String("newItem")) {
        emit AppBus::shared().newItem(std::nullopt);
    } else if (id.startsWith(new_prefix)) {
        emit AppBus::shared().newItem(ItemKind::of(QStringView(id).mid(new_prefix.size())));
    } else if (id == QLatin1String("checkForUpdates")) {
        Updates::shared().checkForUpdates();
    } else if (id == QLatin1String("lock")) {
        // The lambda holds its own copy of model_ and tests it when it runs, so it doesn't reach
        // back into this object.
        spawn(model_, [model = model_] { if (model) model->lock(); });
    } else if (id == QLatin1String("reload")) {
        spawn(model_, [model = model_] { if (model) model->reload(true); });
    } else if (id == QLatin1String("settings")) {
        MainWindow::showSettings();
    } else if (id == QLatin1String("quit")) {
        request_quit();
    } else if (id == QLatin1String("quickSearch")) {
        QuickSearch::shared().show();
    } else if (QObject* focused = QGuiApplication::focusObject()) {
        // The text-editing entries act on the focused text field.
        const QByteArray method = id.toLatin1();
        // An id without a branch above ends here as a method name, so a new command needs its own
        // branch. The lookup wants the full signature, "undo()" for "undo", and a focused object
        // without that method is left alone.
        if (focused->metaObject()->indexOfMethod(method + "()") >= 0) QMetaObject::invokeMethod(focused, method);
    }
}

}  // namespace tb::app
