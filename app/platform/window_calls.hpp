// Showing the program's windows from any part of the front end: the main
// window, Settings, an emergency-vault window. The shell's scenes serve the
// calls while they are in place; without them the calls do nothing.
#pragma once

#include <QString>

class QWindow;

namespace tb::app {

// Restores the window when minimised, shows, raises and activates it; on
// Wayland, where focus may be refused, also marks it as wanting attention.
void bringForward(QWindow& window);

// What serves MainWindow's calls.
class WindowHost {
public:
    // Clears lockedHere, then brings the main window forward.
    virtual void showMain() = 0;
    virtual void showSettings() = 0;
    // The viewer of the grant; an empty grant gives an empty window.
    virtual void openEmergency(const QString& grant) = 0;

protected:
    ~WindowHost() = default;
};

// Every part of the front end that must show the main window, Settings or
// an emergency window calls these.
struct MainWindow {
    static void show();
    static void showSettings();
    static void openEmergency(const QString& grant);
    // The host from now on; none stops serving. A host that goes away
    // withdraws itself.
    static void serve(WindowHost* host);
    static WindowHost* host();
};

}  // namespace tb::app
