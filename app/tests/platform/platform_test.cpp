/*
 * Checks the device name, the light or dark choice, the brand colours and the timed clearing of
 * the clipboard. Fixed host names, a private bus, a fake clipboard and a manual clock take the
 * place of the desktop, so most results don't depend on the machine or on real time. An Appearance
 * decides between light and dark, from the portal or from force(), and BrandColor follows it, both
 * in C++ and in QML. The clipboard tests copy a text, move the clock to either side of the 90
 * second delay and look at what the fake layer holds.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "brand_color.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "device.hpp"
#include "fake_clipboard.hpp"
#include "private_bus.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"

namespace platform_test {

using namespace std::chrono_literals;
using tb::app::Appearance;
using tb::app::BrandColor;
using tb::app::Clipboard;
using tb::app::ManualClock;
using tb::testing::FakeClipboardLayer;

namespace {

// Answers with the two given strings instead of asking the machine, so each step of the fallback
// can be tested by leaving one or both empty.
struct Names : tb::app::HostNames {
    QString pretty_, host_;
    Names(QString pretty, QString host) : pretty_(std::move(pretty)), host_(std::move(host)) {}
    QString pretty() const override { return pretty_; }
    QString host() const override { return host_; }
};

// Alpha is printed with two decimals because QColor stores it as an integer: 0.08 comes back as
// slightly less and still reads "0.08".
QString rgba(const QColor& c) {
    return QStringLiteral("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

}  // namespace

TEST(Device, NameFallsBackFromPrettyToHostToComputer) {
    EXPECT_EQ(tb::app::Device::name(Names("Ann’s Laptop", "ann-laptop")), "Ann’s Laptop (Linux)");
    EXPECT_EQ(tb::app::Device::name(Names("", "ann-laptop")), "ann-laptop (Linux)");
    EXPECT_EQ(tb::app::Device::name(Names("", "")), "Computer (Linux)");
    // Without an argument the machine's own names are used, so the ending is all that can be known
    // here.
    EXPECT_TRUE(tb::app::Device::name().endsWith(" (Linux)"));
}

TEST(Appearance, PortalSchemeWinsOverThePalette) {
    struct Case {
        std::optional<uint> scheme;
        double lightness;
        bool dark;
    };
    // Schemes 1 and 2 decide against the lightness: 1 with 0.9 is dark, 2 with 0.1 is light.
    // Scheme 0 and a missing scheme follow the lightness, where 0.49 is still dark and 0.5 is
    // light. The unknown value 3 with 0.2 is dark, as its lightness says.
    const Case cases[] = {
        {1u, 0.9, true},  {2u, 0.1, false}, {0u, 0.1, true},          {0u, 0.9, false},
        {3u, 0.2, true},  {{}, 0.49, true}, {{}, 0.5, false},         {{}, 1.0, false},
    };
    // In a failure message -1 stands for a missing scheme.
    for (const auto& c : cases)
        EXPECT_EQ(Appearance::dark_from(c.scheme, c.lightness), c.dark)
            << (c.scheme ? int(*c.scheme) : -1) << " " << c.lightness;
}

// The portal on a bus of the test's own: its scheme at start, then each
// change as it is announced; other settings change nothing.
TEST(Appearance, FollowsThePortalsAnnouncements) {
    const QString portal = "org.freedesktop.portal.Desktop", path = "/org/freedesktop/portal/desktop";
    const QString settings = "org.freedesktop.portal.Settings";
    tb::testing::PrivateBus bus("appearance");
    ASSERT_TRUE(bus.up());
    ASSERT_TRUE(bus.mock(portal, {portal, path, settings}));
    // Read answers 2, the light scheme, whatever setting it is asked for.
    bus.call(portal, path, tb::testing::mock_interface, "AddMethod",
             {settings, "Read", "ss", "v", "ret = dbus.UInt32(2, variant_level=1)"});
    // Made before the test itself uses a D-Bus variant, as in the program.
    Appearance appearance(bus.bus(), nullptr);
    EXPECT_FALSE(appearance.dark());
    QSignalSpy changed(&appearance, &Appearance::changed);
    // Sends SettingChanged as two strings and a variant that holds the value, the form in which
    // the portal announces a setting.
    const auto announce = [&](const QString& group, const QString& key, uint value) {
        bus.call(portal, path, tb::testing::mock_interface, "EmitSignal",
                 {settings, "SettingChanged", "ssv",
                  QVariantList{QVariant::fromValue(QDBusVariant(group)), QVariant::fromValue(QDBusVariant(key)),
                               QVariant::fromValue(QDBusVariant(value))}});
    };
    announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(tb::testing::until([&] { return changed.count() == 1; }));
    EXPECT_TRUE(appearance.dark());
    announce("org.freedesktop.appearance", "accent-color", 2);
    announce("org.gnome.desktop", "color-scheme", 2);
    // The two announcements before this one name another key and another group. Signals from one
    // sender arrive in order, so once this one has been seen those two have been handled as well.
    announce("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(tb::testing::until([&] { return changed.count() == 2; }));
    EXPECT_FALSE(appearance.dark());
}

TEST(BrandColor, BothAppearancesAndOneNotificationPerSwitch) {
    Appearance appearance(nullptr);
    // Forced before the colours are made and the spy attached, so the desktop's own scheme plays
    // no part and the count starts from a known light appearance.
    appearance.force(false);
    BrandColor colors(appearance, nullptr);
    QSignalSpy changed(&colors, &BrandColor::changed);
    EXPECT_EQ(rgba(colors.brand()), "0,0,0,1.00");
    EXPECT_EQ(rgba(colors.onBrand()), "255,255,255,1.00");
    EXPECT_EQ(rgba(colors.brandTint()), "0,0,0,0.08");
    EXPECT_EQ(rgba(colors.switchOn()), "28,28,30,1.00");
    appearance.force(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rgba(colors.brand()), "255,255,255,1.00");
    EXPECT_EQ(rgba(colors.onBrand()), "0,0,0,1.00");
    EXPECT_EQ(rgba(colors.brandTint()), "255,255,255,0.16");
    EXPECT_EQ(rgba(colors.switchOn()), "142,142,147,1.00");
    // Forcing the appearance that already holds is no switch, so the count stays at 1.
    appearance.force(true);
    EXPECT_EQ(changed.count(), 1);
    appearance.force(false);
    EXPECT_EQ(changed.count(), 2);
}

// The four colours as QML sees them, one swatch each, in both appearances.
TEST(BrandColor, Swatches) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tambrel.Platform
Window {
    width: 400; height: 100; visible: true
    color: Color.brand === Qt.rgba(0, 0, 0, 1) ? "#ffffff" : "#000000"
    Row {
        objectName: "swatches"
        Repeater {
            model: [Color.brand, Color.onBrand, Color.brandTint, Color.switchOn]
            Rectangle { width: 100; height: 100; color: modelData; border.color: "gray" }
        }
    }
}
)",
                      QUrl("qrc:/swatches.qml"));
    // The QML singleton follows the shared Appearance, not one that a test makes, so this is the
    // one to force.
    auto& appearance = Appearance::shared();
    appearance.force(false);
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    // The Repeater is itself a child of the Row but has no colour, so the property check leaves
    // just the four rectangles, in model order. They are looked up anew on each call, because a
    // changed model makes the Repeater build its rectangles again. A missing row or swatch gives
    // an empty string, which fails the comparison instead of crashing.
    auto swatch = [&](int i) {
        auto* row = window->findChild<QQuickItem*>("swatches");
        std::vector<QColor> colors;
        for (auto* r : row ? row->childItems() : QList<QQuickItem*>())
            if (r->property("color").isValid()) colors.push_back(r->property("color").value<QColor>());
        return colors.size() > size_t(i) ? rgba(colors[i]) : QString();
    };
    EXPECT_EQ(swatch(0), "0,0,0,1.00");
    // shoot() answers with a problem text, so an empty string means success.
    EXPECT_EQ(tb::testing::shoot(*window, "brand_colors", "light", QSize(400, 100)), "");
    appearance.force(true);
    EXPECT_EQ(swatch(0), "255,255,255,1.00");
    EXPECT_EQ(swatch(3), "142,142,147,1.00");
    EXPECT_EQ(tb::testing::shoot(*window, "brand_colors", "dark", QSize(400, 100)), "");
    // The shared object lives on after this test, so the forced appearance is lifted again.
    appearance.force(std::nullopt);
}

TEST(Clipboard, ClearsItsCopyAfterTheDelay) {
    FakeClipboardLayer layer(nullptr);
    ManualClock clock;
    Clipboard clipboard(layer, clock, nullptr);
    // -1 means that no copy of ours is on the clipboard. After a copy, change() gives the layer's
    // change count at that copy.
    EXPECT_EQ(clipboard.change(), -1);
    clipboard.copy("hunter2");
    EXPECT_EQ(layer.text(), "hunter2");
    EXPECT_TRUE(layer.secretHint());
    EXPECT_EQ(clipboard.change(), layer.changeCount());
    // 89 s is the last whole second before the delay ends, and one more makes 90.
    clock.advance(89s);
    EXPECT_EQ(layer.text(), "hunter2");
    clock.advance(1s);
    EXPECT_EQ(layer.text(), "");
    EXPECT_EQ(clipboard.change(), -1);
}

TEST(Clipboard, LeavesAnotherProgramsLaterCopy) {
    FakeClipboardLayer layer(nullptr);
    ManualClock clock;
    Clipboard clipboard(layer, clock, nullptr);
    clipboard.copy("hunter2");
    layer.foreignCopy("shopping list");
    // The delay still runs out, but the clipboard now holds a later copy, so the text stays and
    // only our record of the copy is dropped.
    clock.advance(90s);
    EXPECT_EQ(layer.text(), "shopping list");
    EXPECT_EQ(clipboard.change(), -1);
}

TEST(Clipboard, ASecondCopyRestartsTheDelay) {
    FakeClipboardLayer layer(nullptr);
    ManualClock clock;
    Clipboard clipboard(layer, clock, nullptr);
    clipboard.copy("A");
    clock.advance(60s);
    clipboard.copy("B");
    clock.advance(30s);  // A's 90 s
    EXPECT_EQ(layer.text(), "B");
    EXPECT_NE(clipboard.change(), -1);
    clock.advance(59s);
    EXPECT_EQ(layer.text(), "B");
    // B was copied at 60 s, so its delay ends at 150 s: 60 + 30 + 59 + 1.
    clock.advance(1s);
    EXPECT_EQ(layer.text(), "");
    // No timer is left waiting, neither B's nor the one that A's copy had started.
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Clipboard, TheLockClearsAtOnceAndTheTimerThenLeavesNewContent) {
    FakeClipboardLayer layer(nullptr);
    ManualClock clock;
    Clipboard clipboard(layer, clock, nullptr);
    clipboard.copy("hunter2");
    clipboard.clearIfOurs();
    EXPECT_EQ(layer.text(), "");
    EXPECT_EQ(clipboard.change(), -1);
    // Written straight to the layer, so the clipboard object has no record of it, and neither the
    // old timer nor a second clearIfOurs() may touch it.
    layer.write("ours again, but not a copy");  // the count moved on anyway
    clock.advance(90s);
    EXPECT_EQ(layer.text(), "ours again, but not a copy");
    // Nothing of ours: the step leaves the clipboard alone.
    clipboard.clearIfOurs();
    EXPECT_EQ(layer.text(), "ours again, but not a copy");
}

TEST(Clipboard, ALostOwnershipWithTheSameCountIsNotOurs) {
    FakeClipboardLayer layer(nullptr);
    ManualClock clock;
    Clipboard clipboard(layer, clock, nullptr);
    clipboard.copy("hunter2");
    // Nothing new was written, so the change count still matches the copy. Ownership is a second
    // condition for clearing, and here it alone fails.
    layer.setOwned(false);
    clock.advance(90s);
    EXPECT_EQ(layer.text(), "hunter2");
    EXPECT_EQ(clipboard.change(), -1);
}

}  // namespace platform_test
