// Two-factor QR scanning on a real X server without a desktop portal:
// totp_scan_test.sh starts Xvfb and runs these cases on the xcb platform.
// A window shows a setup code made by qrencode; xclip puts a picture on
// the clipboard.
#include <QLabel>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "clipboard.hpp"
#include "fake_clipboard.hpp"
#include "fake_core.hpp"
#include "kit_scene.hpp"
#include "qrencode_files.hpp"
#include "task_wait.hpp"
#include "tool_run.hpp"
#include "totp_scan.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace totp_scan_x11_test {

using tb::app::QtClipboardLayer;
using tb::app::ScreenQRScanner;
using tb::app::TotpScan;
using tb::testing::FakeCore;
using Reply = FakeCore::Reply;
namespace TotpQR = tb::app::TotpQR;

namespace {

// Runs scans on a real X display, where the scanner offers its own list of screens: a label shows
// the code, choosing a screen grabs it, and the link read there goes to the fake core. The first
// case drives the model directly, the second clicks through the button's picker window, and the
// third takes a picture from the real clipboard and needs no screen. Windows must be exposed
// before a screen is grabbed, and the shared clipboard replacement must be undone after its scene
// is gone.
const QString setup = QStringLiteral("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example");
const QString canonical = QStringLiteral("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example&period=30");

// Both are needed: the xcb platform alone has no server to talk to without a display. In an
// ordinary run the cases are skipped, not failed.
bool on_x11() { return qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb" && !qEnvironmentVariableIsEmpty("DISPLAY"); }

}  // namespace

// The screen list, a pick of the first screen, and its grab read back;
// Cancel shows nothing.
TEST(TotpScanX11, APickedScreenWithASetupCodeIsFound) {
    if (!on_x11()) GTEST_SKIP() << "runs under totp_scan_test.sh on Xvfb";
    QTemporaryDir dir;
    QLabel shown;
    shown.setPixmap(QPixmap(tb::testing::qrencode_png(dir, "code", setup)));
    shown.move(20, 20);
    shown.show();
    // A grab shows only what has been drawn, so the label must be on the screen before the scan
    // begins.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));

    FakeCore fake;
    fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    // Empty, so the scan goes on to the screens.
    tb::testing::FakeClipboardLayer clipboard(nullptr);
    ScreenQRScanner screen;
    TotpScan model(clipboard, screen, nullptr);
    QStringList founds;
    QObject::connect(&model, &TotpScan::found, [&](const QString& uri) { founds << uri; });

    model.scan();
    // The list does not have to be there when scan() returns, so the test waits for it.
    ASSERT_TRUE(tb::testing::until([&] { return model.choosing(); }));
    // Must hold before the first name is read and index 0 is chosen.
    ASSERT_FALSE(model.screens().isEmpty());
    // Only the size is compared, as the name in front of it is up to the server. The Xvfb screen
    // must be 640 by 480 for this to pass.
    EXPECT_TRUE(first_of(model.screens()).endsWith("(640 × 480)")) << first_of(model.screens()).toStdString();
    // A choice of -1 is Cancel: the scan ends with neither a message nor a link.
    model.choose(-1);
    ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); }));
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(model.problem(), "");
    EXPECT_TRUE(founds.isEmpty());

    // The same model scans again, so a cancelled choice must leave it ready for a new one.
    model.scan();
    ASSERT_TRUE(tb::testing::until([&] { return model.choosing(); }));
    model.choose(0);
    ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); }));
    EXPECT_EQ(model.problem(), "");
    // One link after two scans, since the cancelled one added none. The added period shows that it
    // came from the core's reply.
    EXPECT_EQ(founds, QStringList{canonical});
    EXPECT_EQ(model.code().toString(), "123 456");
}

// The button's own picker window: its screens by name and size, a click
// on the first, and the code found there.
TEST(TotpScanX11, ThePickerWindowPicksAScreen) {
    if (!on_x11()) GTEST_SKIP() << "runs under totp_scan_test.sh on Xvfb";
    QTemporaryDir dir;
    QLabel shown;
    shown.setPixmap(QPixmap(tb::testing::qrencode_png(dir, "code", setup)));
    // Clear of the button's window, which is 340 wide at x 0 while the label starts at x 360, so
    // the code is not covered when the screen is grabbed.
    shown.move(360, 180);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    FakeCore fake;
    fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    tb::testing::FakeClipboardLayer clipboard(nullptr);
    TotpScan::useClipboard(&clipboard);
    {
        // The inner block ends the scene before the clipboard replacement is withdrawn below,
        // because its model still uses that clipboard.
        tb::testing::Scene scene("TotpScanButton { objectName: \"row\"; anchors.centerIn: parent }", {340, 120});
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        scene.window->setPosition(0, 340);
        QSignalSpy found(scene.window->findChild<QQuickItem*>("row"), SIGNAL(found(QString)));
        scene.settle();
        scene.click(scene.window->findChild<QQuickItem*>("totpScanButton"));
        QQuickWindow* picker = nullptr;
        ASSERT_TRUE(tb::testing::until([&] {
            // Looked up anew on each try, as the picker may not exist yet. Being exposed is
            // required too, or the click could come before it is shown.
            picker = scene.window->findChild<QQuickWindow*>("totpScreenPicker");
            return picker && picker->isExposed();
        }));
        QQuickItem* first = nullptr;
        // Refers to the picker by reference and dereferences it, so it may be called only after
        // the wait above has succeeded.
        const auto in_picker = [&](const char* name) {
            return tb::testing::Scene::all(picker->contentItem(), name).value(0);
        };
        // The assignment is intended: it waits until the entry exists and keeps it for the checks
        // and the click.
        ASSERT_TRUE(tb::testing::until([&] { return (first = in_picker("totpScreen0")); }));
        EXPECT_TRUE(first->property("text").toString().endsWith("(640 × 480)")) << first->property("text").toString().toStdString();
        EXPECT_EQ(in_picker("totpScreenCancel")->property("text").toString(), "Cancel");
        ASSERT_TRUE(tb::testing::settle(*picker));
        QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, tb::testing::Scene::centre(first));
        // Waits for the link itself, which comes only after the screen was grabbed, read and
        // checked by the core.
        ASSERT_TRUE(tb::testing::until([&] { return found.size() == 1; }));
        EXPECT_EQ(found.at(0).at(0).toString(), canonical);
        EXPECT_FALSE(picker->isVisible());
    }
    TotpScan::useClipboard(nullptr);
}

// A PNG put on the X clipboard by xclip is read through the Qt layer and
// takes the clipboard path.
TEST(TotpScanX11, APngOnTheXClipboardIsRead) {
    if (!on_x11()) GTEST_SKIP() << "runs under totp_scan_test.sh on Xvfb";
    QTemporaryDir dir;
    QtClipboardLayer layer(nullptr);
    // Read before xclip starts; taken later, it might already include the change that the test
    // waits for.
    const qint64 before = layer.changeCount();
    QProcess xclip;
    // An X selection is served by the program that owns it, so xclip must live while the picture
    // is read. With -quiet it stays in the foreground, where this process object can end it.
    xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", "-quiet", tb::testing::qrencode_png(dir, "code", setup)});
    ASSERT_TRUE(xclip.waitForStarted());
    // A started process does not yet own the clipboard; only the changed count shows that the
    // picture has arrived.
    ASSERT_TRUE(tb::testing::until([&] { return layer.changeCount() != before; }));
    EXPECT_EQ(TotpQR::payloads(layer.image()), QStringList{setup});

    FakeCore fake;
    fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    ScreenQRScanner screen;
    TotpScan model(layer, screen, nullptr);
    QStringList founds;
    QObject::connect(&model, &TotpScan::found, [&](const QString& uri) { founds << uri; });
    model.scan();
    // Had the clipboard not been used, the scan would be waiting for a choice of screen, and this
    // would run out of time.
    ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); }));
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(founds, QStringList{canonical});
    // xclip would go on serving the picture, so it is ended here and waited for, as a QProcess
    // must not be destroyed while its program runs.
    xclip.kill();
    xclip.waitForFinished();
}

}  // namespace totp_scan_x11_test
