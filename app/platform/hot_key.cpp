#include "hot_key.hpp"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <vector>


namespace tb::app {
namespace {

// The modifiers a press is compared on; Caps Lock (Lock) and Num Lock
// (Mod2) are left out.
constexpr uint16_t considered = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr uint16_t wanted = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL;
// A grab matches its modifiers exactly: one per state of the two locks.
constexpr std::array<uint16_t, 4> lock_states{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return out;
}

class X11HotKey final : public HotKey, public QAbstractNativeEventFilter {
public:
    X11HotKey(xcb_connection_t* c, xcb_window_t root, std::vector<xcb_keycode_t> codes, std::function<void()> action)
        : c_(c), root_(root), codes_(std::move(codes)), action_(std::move(action)) {}
    ~X11HotKey() override {
        if (qApp) qApp->removeNativeEventFilter(this);
        for (auto [code, mods] : grabbed_) xcb_ungrab_key(c_, code, root_, mods);
        xcb_flush(c_);
    }

    // Every keycode of Space with each lock state; all or nothing.
    bool grab() {
        for (xcb_keycode_t code : codes_)
            for (uint16_t locks : lock_states) {
                const uint16_t mods = wanted | locks;
                auto cookie =
                    xcb_grab_key_checked(c_, 1, root_, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
                    free(error);
                    return false;
                }
                grabbed_.push_back({code, mods});
            }
        qApp->installNativeEventFilter(this);
        return !grabbed_.empty();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if ((press->state & considered) != wanted) return false;
        if (std::find(codes_.begin(), codes_.end(), press->detail) == codes_.end()) return false;
        // Outside the event dispatch, as a queued call. The press goes on to
        // Qt, which finds no window of ours for the root but keeps its time:
        // the panel's user time then follows the press, and the window
        // manager's focus-stealing rule lets it take the keyboard.
        QTimer::singleShot(0, qApp, action_);
        return false;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<xcb_keycode_t> codes_;
    std::function<void()> action_;
    std::vector<std::pair<xcb_keycode_t, uint16_t>> grabbed_;
};

// Focus reaching the panel, as the X server reports it. Qt hides a focus
// loss followed quickly by a gain, so its activation alone can miss that
// the panel, shown again, got the keyboard.
class FocusWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    FocusWatch(QWindow& panel, std::function<void()> gained)
        : QObject(&panel), window_(xcb_window_t(panel.winId())), gained_(std::move(gained)) {
        qApp->installNativeEventFilter(this);
    }
    ~FocusWatch() override {
        if (qApp) qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN) return false;
        auto* in = reinterpret_cast<xcb_focus_in_event_t*>(event);
        if (in->event == window_ && in->detail != XCB_NOTIFY_DETAIL_POINTER) gained_();
        return false;
    }

private:
    xcb_window_t window_;
    std::function<void()> gained_;
};

constinit PanelViews panel_views;

// The panel as every layer makes it.
class BaseLayer : public PanelLayer {
public:
    QWindow* makePanel(QuickSearch& search, AppModel& model) override {
        return panel_views.make ? panel_views.make(search, model) : nullptr;
    }
    bool ours(quint64 window) override {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle() && w->winId() == window) return true;
        return false;
    }
};

class X11Layer final : public BaseLayer {
public:
    X11Layer() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        c_ = x11 ? x11->connection() : nullptr;
        if (!c_) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        active_ = atom(c_, "_NET_ACTIVE_WINDOW");
    }

    QWindow* makePanel(QuickSearch& search, AppModel& model) override {
        QWindow* panel = BaseLayer::makePanel(search, model);
        if (panel && !composited() && panel_views.clipToCard) panel_views.clipToCard(panel);
        return panel;
    }

    // A compositing manager owns the selection "_NET_WM_CM_S0".
    bool composited() const {
        if (!c_) return true;
        const xcb_atom_t cm = atom(c_, "_NET_WM_CM_S0");
        if (cm == XCB_ATOM_NONE) return false;
        auto* reply = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, cm), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        free(reply);
        return owned;
    }

    std::optional<quint64> activeWindow() override {
        if (!c_ || active_ == XCB_ATOM_NONE) return std::nullopt;
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, active_, XCB_ATOM_WINDOW, 0, 1), nullptr);
        std::optional<quint64> out;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
            const auto window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            if (window != XCB_WINDOW_NONE) out = window;
        }
        free(reply);
        return out;
    }

    void activate(quint64 window) override {
        if (!c_ || active_ == XCB_ATOM_NONE) return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window);
        event.type = active_;
        // Source 2, a pager: window managers honour it without the
        // focus-stealing rules meant for programs raising themselves.
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

    void watchKeyboard(QWindow& panel, std::function<void()> gained) override {
        if (c_) new FocusWatch(panel, std::move(gained));
    }

    std::unique_ptr<HotKey> grab(std::function<void()> action) override {
        if (!c_) return nullptr;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        if (!symbols) return nullptr;
        std::vector<xcb_keycode_t> codes;
        if (xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, XK_space)) {
            for (xcb_keycode_t* k = found; *k != XCB_NO_SYMBOL; ++k) codes.push_back(*k);
            free(found);
        }
        xcb_key_symbols_free(symbols);
        if (codes.empty()) return nullptr;
        auto key = std::make_unique<X11HotKey>(c_, root_, std::move(codes), std::move(action));
        if (!key->grab()) return nullptr;
        return key;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t active_ = XCB_ATOM_NONE;
};

// Wayland and the rest: the compositor decides focus, no global keys.
class PlainLayer final : public BaseLayer {
public:
    std::optional<quint64> activeWindow() override { return std::nullopt; }
    void activate(quint64) override {}
    std::unique_ptr<HotKey> grab(std::function<void()>) override { return nullptr; }
};

}  // namespace

void PanelLayer::watchKeyboard(QWindow&, std::function<void()>) {}

void set_panel_views(PanelViews views) { panel_views = views; }

PanelLayer& PanelLayer::system() {
    static PanelLayer* layer = [] () -> PanelLayer* {
        if (QGuiApplication::platformName() == QLatin1String("xcb")) return new X11Layer;
        return new PlainLayer;
    }();
    return *layer;
}

}  // namespace tb::app
