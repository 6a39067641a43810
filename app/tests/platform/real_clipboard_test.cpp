// The clipboard layer on a real X server: clipboard_test.sh starts Xvfb and
// runs these cases on the xcb platform; xclip plays the other program.
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include "clipboard.hpp"
#include "clock.hpp"
#include "task_wait.hpp"
#include "tool_run.hpp"

namespace real_clipboard_test {

using namespace std::chrono_literals;
using tb::app::Clipboard;
using tb::app::ManualClock;
using tb::app::QtClipboardLayer;

namespace {

// Runs xclip while this program's event loop answers its requests.
QString xclip(const QStringList& arguments) {
    const auto run = tb::testing::run_tool("xclip", QStringList{"-selection", "clipboard"} + arguments);
    if (run.hung) return "<xclip hung>";
    return run.exitCode == 0 ? run.out : QString("<nothing>");
}

// Spins the event loop until the layer has seen a change (wait_limit at
// most; a change that never came fails the case).
void wait_for_change(const QtClipboardLayer& layer, qint64 before) {
    EXPECT_TRUE(tb::testing::until([&] { return layer.changeCount() != before; })) << "the clipboard did not change";
}

// Another program copies text and keeps the clipboard until it is killed.

struct ForeignCopy {
    QProcess tool;
    const QtClipboardLayer& layer;
    ForeignCopy(const QByteArray& text, const QtClipboardLayer& layer) : layer(layer) {
        const qint64 before = layer.changeCount();
        tool.start("xclip", {"-selection", "clipboard", "-i", "-quiet"});
        tool.waitForStarted();
        tool.write(text);
        tool.closeWriteChannel();
        wait_for_change(layer, before);
    }
    // The owner's exit is a change too; X tells us after a while.
    ~ForeignCopy() {
        const qint64 before = layer.changeCount();
        tool.kill();
        tool.waitForFinished();
        wait_for_change(layer, before);
    }
};

bool on_x11() { return qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb" && !qEnvironmentVariableIsEmpty("DISPLAY"); }

}  // namespace

TEST(RealClipboard, CopyMarksClearsAndLeavesOthersAlone) {
    if (!on_x11()) GTEST_SKIP() << "runs under clipboard_test.sh on Xvfb";
    QtClipboardLayer layer(nullptr);
    ManualClock clock;
    Clipboard clipboard(layer, clock, nullptr);

    clipboard.copy("hunter2");
    EXPECT_EQ(xclip({"-o"}), "hunter2");
    EXPECT_TRUE(xclip({"-o", "-t", "TARGETS"}).contains("x-kde-passwordManagerHint"));
    EXPECT_EQ(xclip({"-o", "-t", "x-kde-passwordManagerHint"}), "secret");
    clock.advance(90s);
    EXPECT_EQ(xclip({"-o"}), "<nothing>");
    EXPECT_EQ(clipboard.change(), -1);

    clipboard.copy("hunter2");
    {
        ForeignCopy other("shopping list", layer);
        clock.advance(90s);
        EXPECT_EQ(xclip({"-o"}), "shopping list");
        EXPECT_EQ(clipboard.change(), -1);
    }

    clipboard.copy("A");
    clock.advance(60s);
    clipboard.copy("B");
    clock.advance(30s);
    EXPECT_EQ(xclip({"-o"}), "B");
    clock.advance(60s);
    EXPECT_EQ(xclip({"-o"}), "<nothing>");

    // The lock's step clears at once; the timer later leaves new content.
    clipboard.copy("hunter2");
    clipboard.clearIfOurs();
    EXPECT_EQ(xclip({"-o"}), "<nothing>");
    ForeignCopy other("new content", layer);
    clock.advance(90s);
    EXPECT_EQ(xclip({"-o"}), "new content");
}

}  // namespace real_clipboard_test
