// The camera scanner's square offscreen, light and dark: no camera (as on
// a machine without one), a camera this user may not open, the wait for
// the answer, and the live picture under the aiming frame; and the check
// that tells a refused device node, on real files.
#include <QFile>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "code_scanner.hpp"
#include "kit_scene.hpp"
#include "qr_codec.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "unprivileged.hpp"

namespace code_scanner_view_test {

using tb::app::Appearance;
using tb::app::Cameras;
using tb::app::CodeScanner;
using tb::testing::Scene;

// A camera at a node the test names; denied and started as told.
struct FakeCameras : Cameras {
    // Without a value there is no camera at all; a value, even a null string, means there is one.
    std::optional<QString> at;
    bool refuse = false;
    bool starts = true;
    // The sink the scanner passed to start, which stays null until a camera is started. As a
    // QPointer it also turns null when the scene takes its sink down.
    mutable QPointer<QVideoSink> sink;
    std::optional<QString> node() const override { return at; }
    bool denied(const QString&) const override { return refuse; }
    // Only the sink is kept. The callback is dropped, so this camera never reports anything back
    // after starting.
    bool start(QObject*, QVideoSink* into, std::function<void()>) const override {
        sink = into;
        return starts;
    }
};

// Puts the cameras in place for one test and takes them out again, even when an assertion leaves
// early. Declare it after the cameras and before the scene: the scanner asks while the scene is
// built, and on the way out the scene goes first.
struct UseCameras {
    explicit UseCameras(const Cameras* c) { Cameras::use(c); }
    ~UseCameras() { Cameras::use(nullptr); }
};

struct ScannerScene {
    Scene scene{"CodeScannerView { objectName: \"view\"; anchors.centerIn: parent; width: 340 }", {380, 380}};
    CodeScanner* scanner = nullptr;
    ScannerScene() {
        EXPECT_TRUE(scene.window) << scene.error.toStdString();
        // An EXPECT doesn't stop the constructor, so a scene that failed to load leaves scanner
        // null. That is why each test asserts scanner before using it.
        if (scene.window)
            scanner = scene.item("view")->property("scanner").value<CodeScanner*>();
    }
    QString text(const char* name) const { return scene.item(name) ? scene.item(name)->property("text").toString() : QString(); }
    // An item that isn't found counts as not shown, so a misspelt name would satisfy a check that
    // something is hidden.
    bool shows(const char* name) const { return scene.item(name) && scene.item(name)->isVisible(); }
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene.window, "code-scanner", state + (dark ? "_dark" : "_light"), {380, 380}),
                      "")
                << state.toStdString();
        }
        // The appearance is shared by the whole process, so the forced look is lifted for whatever
        // runs next.
        Appearance::shared().force(std::nullopt);
    }
};

TEST(CodeScannerView, WithoutACameraTheNoticeSaysSo) {
    // This test installs no fake and asks the real system, so its result holds only on a machine
    // without a camera.
    if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
    ScannerScene s;
    ASSERT_TRUE(s.scanner);
    EXPECT_TRUE(tb::testing::until([&] { return s.scanner->access() == CodeScanner::NoCamera; }));
    EXPECT_TRUE(s.shows("notice"));
    EXPECT_EQ(s.text("noticeText"), "No camera found.");
    EXPECT_EQ(s.scene.item("noticeSymbol")->property("name").toString(), "video.slash.fill");
    s.shoot("no_camera");
}

TEST(CodeScannerView, ACameraThisUserMayNotOpenIsDenied) {
    tb::testing::TempDir dir;
    const QString node = QString::fromStdString((dir.path() / "video0").string());
    // An empty ordinary file stands for the device node. It has to exist, since a missing node is
    // not treated as refused, as the end of this test shows.
    QFile(node).open(QIODevice::WriteOnly);
    FakeCameras cameras;
    cameras.at = node;
    cameras.refuse = true;
    UseCameras use(&cameras);
    ScannerScene s;
    ASSERT_TRUE(s.scanner);
    // Read without waiting: the scanner has settled on its answer by the time the scene is built.
    EXPECT_EQ(s.scanner->access(), CodeScanner::Denied);
    EXPECT_EQ(s.text("noticeText"),
              "Tambrel can't use the camera. Check that your user may use video devices, then try again.");
    EXPECT_EQ(s.scene.item("noticeSymbol")->property("name").toString(), "camera.fill");
    EXPECT_FALSE(cameras.sink) << "no camera started";
    s.shoot("denied");
    // A node that is not there is no refusal: the camera is tried.
    cameras.at = node + "-gone";
    // The fake still refuses every node, so Allowed can only come from the node being absent.
    // Asking again on the same scanner also shows that Denied is not final.
    s.scanner->ask();
    EXPECT_EQ(s.scanner->access(), CodeScanner::Allowed);
}

TEST(CodeScannerView, TheCheckRefusesANodeThisUserMayNotOpen) {
    // Root may open any file: the check runs as nobody.
    if (tb::testing::ran_as_nobody()) return;
    tb::testing::TempDir dir;
    const QString locked = QString::fromStdString((dir.path() / "locked").string());
    const QString open = QString::fromStdString((dir.path() / "open").string());
    for (const QString& p : {locked, open}) QFile(p).open(QIODevice::WriteOnly);
    // No permission bits at all shuts out the file's owner too. Both files were made the same way,
    // so these bits are the only difference between them.
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    // The base class itself, not the fake, so the real check runs on these files.
    const Cameras system;
    EXPECT_FALSE(system.denied(open));
    EXPECT_FALSE(system.denied(open + "-gone")) << "missing is not refused";
    EXPECT_TRUE(system.denied(locked));
}

TEST(CodeScannerView, AskingShowsTheWhiteIndicator) {
    FakeCameras cameras;
    UseCameras use(&cameras);
    ScannerScene s;
    ASSERT_TRUE(s.scanner);
    // The state is set by hand, because the fake answers at once and would never leave the scanner
    // waiting.
    s.scanner->setAccess(CodeScanner::Asking);
    EXPECT_TRUE(s.shows("askingSpinner"));
    EXPECT_FALSE(s.shows("notice"));
    EXPECT_EQ(s.scene.item("askingSpinner")->property("color").value<QColor>(), QColor(Qt::white));
    s.shoot("asking");
}

TEST(CodeScannerView, AllowedShowsThePictureUnderTheAimingFrame) {
    FakeCameras cameras;
    // A null string is still a value in the optional, so the scanner finds a camera and starts it.
    cameras.at = QString();
    UseCameras use(&cameras);
    ScannerScene s;
    ASSERT_TRUE(s.scanner);
    EXPECT_EQ(s.scanner->access(), CodeScanner::Allowed);
    ASSERT_TRUE(cameras.sink) << "the camera went into the preview's sink";
    // The same byte order as the video frame below, so rows can be copied as they are, at four
    // bytes a pixel.
    QImage picture(640, 480, QImage::Format_RGBX8888);
    picture.fill(QColor(70, 110, 150));
    // A code of 300 by 300 at 170, 90 sits in the middle of 640 by 480: (640 - 300) / 2 = 170 and
    // (480 - 300) / 2 = 90.
    QPainter(&picture).drawImage(170, 90, tb::app::QrCodec::image("tbjoin1:x").scaled(300, 300));
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_RGBX8888));
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // Copied row by row because the frame may pad its lines beyond the 640 * 4 = 2560 bytes of the
    // picture.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y), std::size_t(picture.width()) * 4);
    // The frame must be unmapped before the sink gets it, so that its readers can map it in turn.
    frame.unmap();
    QStringList found;
    // Connected before the frame is pushed, so the signal can't come too early to be noted.
    QObject::connect(s.scanner, &CodeScanner::found, [&](const QString& t) { found << t; });
    cameras.sink->setVideoFrame(frame);
    EXPECT_TRUE(s.shows("aimingFrame"));
    EXPECT_FALSE(s.shows("notice"));
    // The frame is read too.
    EXPECT_TRUE(tb::testing::until([&] { return !found.isEmpty(); }));
    EXPECT_EQ(found, QStringList{"tbjoin1:x"});
    // The software scene graph draws no video picture: the picture is taken
    // by the run on OpenGL (app/tests/qr/code_scanner_gl_test.sh).
    if (qgetenv("TB_TEST_RENDERER") == "gl") s.shoot("allowed");
}

}  // namespace code_scanner_view_test
