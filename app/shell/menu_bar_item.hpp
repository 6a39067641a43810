// MenuBarItem: Tambrel's tray item, with a menu that opens the main
// window, starts quick search, locks or unlocks, opens Settings and quits.
// Shown while the setting "menuBarItem" allows it and a tray host is
// there; the menu is rebuilt each time it opens, for the phase of then.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "shared.hpp"

class QMenu;

namespace tb::app {

class AppModel;
class Settings;

class MenuBarItem : public QObject, public Shared<MenuBarItem> {
    Q_OBJECT

public:
    // The shared model and settings, and the desktop's tray host.
    explicit MenuBarItem(QObject* parent);
    // trayAvailable answers whether a tray host is there.
    MenuBarItem(AppModel& model, Settings& settings, std::function<bool()> trayAvailable, QObject* parent);
    ~MenuBarItem() override;

    // Shows the item as the setting says and follows its changes. Once.
    void install();
    // "menuBarItem" when it is a flag; true when absent or anything else.
    bool wanted() const;
    // None while hidden.
    QSystemTrayIcon* item() const { return item_; }
    QMenu* menu() const { return menu_.get(); }
    // Fills the menu for the current phase; runs as it opens.
    void rebuild();
    // A left click on the item.
    void clicked(QSystemTrayIcon::ActivationReason reason);

    // A monochrome mark of our own, drawn at the sizes trays ask for.
    static QIcon icon();

private:
    void update();
    void entry(const QString& title, std::function<void()> run, const QKeySequence& shortcut = {});

    AppModel& model_;
    Settings& settings_;
    std::function<bool()> trayAvailable_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QSystemTrayIcon> item_;
    bool installed_ = false;
};

}  // namespace tb::app
