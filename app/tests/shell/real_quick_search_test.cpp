// The quick-search panel on a real X server: quick_search_test.sh starts
// Xvfb and openbox; xdotool presses the keys, xmessage is the program the
// user was in, xclip reads the clipboard.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include "clipboard.hpp"
#include "entry_fixtures.hpp"
#include "hot_key.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "tool_run.hpp"

namespace real_quick_search_test {

using namespace std::chrono_literals;
using tb::app::QuickSearch;
using tb::testing::Harness;

namespace {

bool on_x11() {
    return !qEnvironmentVariableIsEmpty("TB_QUICK_SEARCH_X11") && QGuiApplication::platformName() == "xcb";
}

// A tool's output, or a note that it hung.
QString run(const QString& program, const QStringList& arguments) {
    const auto done = tb::testing::run_tool(program, arguments);
    return done.hung ? "<" + program + " hung>" : done.out.trimmed();
}

QString active() { return run("xdotool", {"getactivewindow"}); }

// Another program with a window, in front.
struct Other {
    QProcess process;
    QString window;
    Other() {
        process.start("xmessage", {"-title", "TheOtherProgram", "-geometry", "300x100+50+50", "other"});
        window = run("xdotool", {"search", "--sync", "--name", "^TheOtherProgram$"}).section('\n', 0, 0);
        run("xdotool", {"windowactivate", "--sync", window});
    }
    ~Other() {
        process.kill();
        process.waitForFinished();
    }
};

// Where the panel and the keyboard are, for failure messages.
QString where(QuickSearch& search) {
    const QWindow* panel = search.panel();
    return QString("visible %1, panel %2 active %3, X active window %4")
        .arg(search.visible())
        .arg(panel ? QString::number(panel->winId()) : "none")
        .arg(panel && panel->isActive())
        .arg(active());
}

// Shown and holding the keyboard as the X server sees it, not only as Qt
// does: Qt keeps a window active through a quick loss and gain, so the panel
// shown again soon after hiding reads active before it has the keyboard.
bool holding(QuickSearch& search) {
    const QWindow* panel = search.panel();
    return search.visible() && panel && panel->isActive() && active() == QString::number(panel->winId());
}

struct Desktop {
    Harness h;
    tb::app::QtClipboardLayer layer{nullptr};
    tb::app::Clipboard clipboard{layer, tb::testing::test_clock(), nullptr};
    QuickSearch search{{*h.model, tb::testing::test_clock(), clipboard, tb::app::PanelLayer::system()}, nullptr};
    Desktop() {
        h.reach(tb::testing::status(true, true));
        h.model->setEntries({tb::testing::entry_item("site", "password", {{"name", "Site"}, {"value", "pw-on-x11"}})});
    }
};

}  // namespace

TEST(RealQuickSearch, HotKeyCopyAndFocusBack) {
    if (!on_x11()) GTEST_SKIP() << "runs under quick_search_test.sh on Xvfb with openbox";
    Desktop d;
    Other other;
    ASSERT_FALSE(other.window.isEmpty());
    ASSERT_TRUE(Harness::settle([&] { return active() == other.window; })) << where(d.search).toStdString();
    d.search.setHotKey(true);
    ASSERT_NE(d.search.hotKey(), nullptr);

    run("xdotool", {"key", "ctrl+shift+space"});
    ASSERT_TRUE(Harness::settle([&] { return holding(d.search); })) << where(d.search).toStdString();
    EXPECT_EQ(d.search.previousApp(), other.window.toULongLong());
    run("xdotool", {"type", "--delay", "20", "sit"});
    ASSERT_TRUE(Harness::settle([&] { return d.search.query() == "sit"; }));
    run("xdotool", {"key", "Return"});
    ASSERT_TRUE(Harness::settle([&] { return d.search.messageText() == "Password of Site copied"; }));
    EXPECT_EQ(run("xclip", {"-o", "-selection", "clipboard"}), "pw-on-x11");
    tb::testing::test_clock().advance(700ms);
    EXPECT_FALSE(d.search.visible());
    EXPECT_TRUE(Harness::settle([&] { return active() == other.window; }));

    // Escape: focus back, nothing copied. Caps Lock does not stop the key.
    d.clipboard.clearIfOurs();
    run("xdotool", {"key", "Caps_Lock", "ctrl+shift+space", "Caps_Lock"});
    ASSERT_TRUE(Harness::settle([&] { return holding(d.search); })) << where(d.search).toStdString();
    EXPECT_TRUE(d.search.query().isEmpty());
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(Harness::settle([&] { return !d.search.visible(); }));
    EXPECT_TRUE(Harness::settle([&] { return active() == other.window; }));
    EXPECT_EQ(d.clipboard.change(), -1);

    // A click on the other program hides the panel; the focus stays there.
    run("xdotool", {"key", "ctrl+shift+space"});
    ASSERT_TRUE(Harness::settle([&] { return holding(d.search); })) << where(d.search).toStdString();
    run("xdotool", {"mousemove", "--window", other.window, "20", "20", "click", "1"});
    ASSERT_TRUE(Harness::settle([&] { return !d.search.visible(); })) << where(d.search).toStdString();
    EXPECT_EQ(active(), other.window);
    EXPECT_FALSE(d.search.previousApp());

    // The hot key pressed while shown hides the panel.
    run("xdotool", {"key", "ctrl+shift+space"});
    ASSERT_TRUE(Harness::settle([&] { return d.search.visible(); }));
    run("xdotool", {"key", "ctrl+shift+space"});
    ASSERT_TRUE(Harness::settle([&] { return !d.search.visible(); }));
    d.search.setHotKey(false);
}

TEST(RealQuickSearch, AKeyHeldByAnotherClientIsNotRegistered) {
    if (!on_x11()) GTEST_SKIP() << "runs under quick_search_test.sh on Xvfb with openbox";
    // Another client: a connection of its own grabs Ctrl+Shift+Space.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_space);
    ASSERT_NE(codes, nullptr);
    auto grabbed = xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL,
                                                             codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(grabbed, nullptr);
    free(codes);
    xcb_key_symbols_free(symbols);

    Desktop d;
    d.search.setHotKey(true);
    EXPECT_EQ(d.search.hotKey(), nullptr);
    xcb_disconnect(c);
    // Released by the other client: ours now, once the server has read
    // that client's end (in its own time, so asked again until then).
    EXPECT_TRUE(Harness::settle([&] {
        d.search.setHotKey(true);
        return d.search.hotKey() != nullptr;
    }));
    d.search.setHotKey(false);
}

}  // namespace real_quick_search_test
