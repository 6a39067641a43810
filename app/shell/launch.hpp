// The launch sequence, run once per start on the main thread, and the rule
// for quitting when the last window closes.
#pragma once

#include <QCoroTask>
#include <QStringList>

namespace tb::app {

class AppModel;
class MenuBarItem;
class Scenes;
class Settings;

// Exactly "--background" among the arguments (the program's name aside).
bool wants_background(const QStringList& arguments);
// "quickSearchHotKey" when it is a flag; true when absent or anything else.
bool hot_key_wanted(const Settings& settings);
// The program ends with its last window when no tray host is there, or
// when "menuBarItem" is stored as false: nothing else could bring it back.
bool quit_after_last_window(const Settings& settings, bool trayAvailable);

struct LaunchParts {
    Scenes& scenes;
    MenuBarItem& tray;
    AppModel& model;
    Settings& settings;
};

// In this order: closes the titled windows when started in the
// background, installs the tray item, touches the updates, binds the leak
// alerts to the desktop's notifications, starts the model (which may fail and still lets the rest run), starts the
// cloud-agent notifications and arms the quick-search hot key.
QCoro::Task<> launch(QStringList arguments, LaunchParts parts);

}  // namespace tb::app
