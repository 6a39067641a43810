// Two-factor QR scanning on a real X server without a desktop portal:
// totp_scan_test.sh starts Xvfb and runs these cases on the xcb platform.
// A window shows a setup code made by qrencode; xclip puts a picture on
// the clipboard.
#include <QLabel>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "clipboard.hpp"
#include "fake_clipboard.hpp"
#include "fake_core.hpp"
#include "task_wait.hpp"
#include "tool_run.hpp"
#include "totp_scan.hpp"

namespace totp_scan_x11_test {

using tb::app::QtClipboardLayer;
using tb::app::ScreenQRScanner;
using tb::app::TotpScan;
using tb::testing::FakeCore;
using Reply = FakeCore::Reply;
namespace TotpQR = tb::app::TotpQR;

namespace {

const QString setup = QStringLiteral("otpauth://totp/Example:ann?secret=JBSWY3DPEHPK3PXP&issuer=Example");
const QString canonical = QStringLiteral("otpauth://totp/Example:ann?secret=JBSWY3DPEHPK3PXP&issuer=Example&period=30");

bool on_x11() { return qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb" && !qEnvironmentVariableIsEmpty("DISPLAY"); }

QString qrencode_png(const QTemporaryDir& dir, const QString& text) {
    const QString path = dir.filePath("code.png");
    const auto run = tb::testing::run_tool("qrencode", {"-o", path, "-l", "M", "-s", "6", "-m", "4", "--", text});
    EXPECT_EQ(run.exitCode, 0) << "qrencode is missing? run scripts/deps";
    return path;
}

}  // namespace

// The screen list, a pick of the first screen, and its grab read back;
// Cancel shows nothing.
TEST(TotpScanX11, APickedScreenWithASetupCodeIsFound) {
    if (!on_x11()) GTEST_SKIP() << "runs under totp_scan_test.sh on Xvfb";
    QTemporaryDir dir;
    QLabel shown;
    shown.setPixmap(QPixmap(qrencode_png(dir, setup)));
    shown.move(20, 20);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));

    FakeCore fake;
    fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    tb::testing::FakeClipboardLayer clipboard(nullptr);
    ScreenQRScanner screen;
    TotpScan model(clipboard, screen, nullptr);
    QStringList founds;
    QObject::connect(&model, &TotpScan::found, [&](const QString& uri) { founds << uri; });

    model.scan();
    ASSERT_TRUE(tb::testing::until([&] { return model.choosing(); }));
    ASSERT_FALSE(model.screens().isEmpty());
    EXPECT_TRUE(model.screens().front().endsWith("(640 × 480)")) << model.screens().front().toStdString();
    model.choose(-1);
    ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); }));
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(model.problem(), "");
    EXPECT_TRUE(founds.isEmpty());

    model.scan();
    ASSERT_TRUE(tb::testing::until([&] { return model.choosing(); }));
    model.choose(0);
    ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); }));
    EXPECT_EQ(model.problem(), "");
    EXPECT_EQ(founds, QStringList{canonical});
    EXPECT_EQ(model.code().toString(), "123 456");
}

// A PNG put on the X clipboard by xclip is read through the Qt layer and
// takes the clipboard path.
TEST(TotpScanX11, APngOnTheXClipboardIsRead) {
    if (!on_x11()) GTEST_SKIP() << "runs under totp_scan_test.sh on Xvfb";
    QTemporaryDir dir;
    QtClipboardLayer layer(nullptr);
    const qint64 before = layer.changeCount();
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", "-quiet", qrencode_png(dir, setup)});
    ASSERT_TRUE(xclip.waitForStarted());
    ASSERT_TRUE(tb::testing::until([&] { return layer.changeCount() != before; }));
    EXPECT_EQ(TotpQR::payloads(layer.image()), QStringList{setup});

    FakeCore fake;
    fake.fallback("totp_parse", Reply::ok(QJsonObject{{"uri", canonical}, {"code", "123456"}}));
    ScreenQRScanner screen;
    TotpScan model(layer, screen, nullptr);
    QStringList founds;
    QObject::connect(&model, &TotpScan::found, [&](const QString& uri) { founds << uri; });
    model.scan();
    ASSERT_TRUE(tb::testing::until([&] { return !model.busy(); }));
    EXPECT_FALSE(model.choosing());
    EXPECT_EQ(founds, QStringList{canonical});
    xclip.kill();
    xclip.waitForFinished();
}

}  // namespace totp_scan_x11_test
