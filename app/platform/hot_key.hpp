// What the quick-search panel needs of the desktop: its window, the window
// that had the keyboard before it, handing the keyboard back, and a global
// hot key. X11 offers all of it (EWMH and a key grab on the root window);
// on Wayland no program may name another's window or take a key for
// itself, so that layer offers none of it. Tests pass a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtGlobal>

class QWindow;

namespace tb::app {

class AppModel;
class QuickSearch;

// A registered global key; destroying it releases the registration.
class HotKey {
public:
    virtual ~HotKey() = default;
};

class PanelLayer {
public:
    virtual ~PanelLayer() = default;
    // The panel's window showing search over model; called once.
    virtual QWindow* makePanel(QuickSearch& search, AppModel& model) = 0;
    // The window that has the keyboard now, if the desktop can say.
    virtual std::optional<quint64> activeWindow() = 0;
    // Whether that window is one of this program's.
    virtual bool ours(quint64 window) = 0;
    // Gives the keyboard to that window.
    virtual void activate(quint64 window) = 0;
    // Ctrl+Shift+Space, whatever Caps Lock and Num Lock say, calling action
    // on the main thread after each press; none when refused or not offered.
    virtual std::unique_ptr<HotKey> grab(std::function<void()> action) = 0;
    // Calls gained each time the window system gives panel the keyboard, in
    // the order it reports focus changes; by default nothing beyond Qt's own
    // activation.
    virtual void watchKeyboard(QWindow& panel, std::function<void()> gained);

    // The layer for the platform the program runs on; its panel is the
    // quick-search view.
    static PanelLayer& system();
};

// How the system layers make the panel's window, and cut it to its card
// where no compositor blends its clear part: the quick-search view, which
// stands above this layer, hands both in before it asks for a panel.
struct PanelViews {
    QWindow* (*make)(QuickSearch& search, AppModel& model) = nullptr;
    void (*clipToCard)(QWindow* panel) = nullptr;
};
void set_panel_views(PanelViews views);

}  // namespace tb::app
