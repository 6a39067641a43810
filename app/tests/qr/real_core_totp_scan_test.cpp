// The scan button in the item editor over the real libtambrel: a setup
// code on the clipboard fills the editor's field with the core's link and
// shows the code oathtool makes, and a link the core refuses shows the
// incomplete-link message. The core starts once per process, so each case
// runs in a process of its own.
#include <QDateTime>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "editor_target.hpp"
#include "fake_clipboard.hpp"
#include "item_editor.hpp"
#include "kit_scene.hpp"
#include "qrencode_files.hpp"
#include "qt_testing.hpp"
#include "real_desk.hpp"
#include "settings_window.hpp"
#include "tool_run.hpp"
#include "totp_scan.hpp"

namespace real_core_totp_scan_test {

using tb::app::EditorTarget;
using tb::app::ItemKind;
using tb::app::TotpScan;
using tb::testing::Scene;
namespace TotpQR = tb::app::TotpQR;

namespace {

constexpr char secret[] = "JBSWY3DPEHPK3PXP";

QString oathtool(std::optional<qint64> period = std::nullopt) {
    QStringList args{"--totp", "-b"};
    if (period) args << QStringLiteral("--now=@%1").arg(*period * 30);
    args << QString::fromLatin1(secret);
    const auto run = tb::testing::run_tool("oathtool", args);
    EXPECT_EQ(run.exitCode, 0) << "oathtool";
    return run.out.trimmed();
}

qint64 period_now() { return QDateTime::currentSecsSinceEpoch() / 30; }

// A new login's editor on the real core, whose scan button reads a
// qrencode picture of the text from the fake clipboard. Offscreen a pick
// of the screen fails, so a scan that asked it would show a message.
struct ScanEditor {
    tb::testing::RealDesk r;
    tb::testing::FakeClipboardLayer clipboard{nullptr};
    QTemporaryDir dir;
    std::unique_ptr<Scene> scene;

    explicit ScanEditor(const QString& text) {
        tb::testing::waitFor(r.model.refresh());
        clipboard.foreignImage(tb::testing::qrencode_image(dir, "code", text));
        TotpScan::useClipboard(&clipboard);
        const auto home = tb::testing::waitFor(r.model.home(ItemKind(ItemKind::password)));
        EXPECT_TRUE(home.has_value());
        scene = std::make_unique<Scene>(
            "ItemEditor { objectName: \"page\"; anchors.fill: parent; model: testModel; target: testTarget }",
            QSize{620, 900},
            QVariantMap{{"testModel", QVariant::fromValue(&r.model)},
                        {"testTarget", QVariant::fromValue(EditorTarget::fresh(ItemKind(ItemKind::password),
                                                                               home.value_or(tb::app::Vault())))}});
    }
    ~ScanEditor() {
        scene.reset();
        TotpScan::useClipboard(nullptr);
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    TotpScan* model() const { return scene->window->findChild<TotpScan*>(); }
    void scan() {
        QQuickItem* button = find("totpScanButton");
        ASSERT_TRUE(button);
        scene->settle();
        scene->click(button);
        ASSERT_TRUE(tb::testing::until([&] { return !model()->busy(); }));
    }
};

}  // namespace

TEST(RealCoreTotpScan, AClipboardCodeFillsTheEditorWithTheCoresLinkAndCode) {
    if (tb::testing::ran_in_child_process()) return;
    if (tb::testing::run_tool("oathtool", {"--version"}).exitCode != 0) GTEST_SKIP() << "no oathtool";
    ScanEditor e(QStringLiteral("otpauth://totp/Example:ann?secret=%1&issuer=Example").arg(secret));
    ASSERT_TRUE(e.scene->window) << e.scene->error.toStdString();
    QSignalSpy found(e.find("totpScan"), SIGNAL(found(QString)));
    const qint64 before = period_now();
    e.scan();
    const QString tool = oathtool();
    const qint64 after = period_now();
    ASSERT_EQ(found.size(), 1) << e.model()->problem().toStdString();
    const QString link = found.at(0).at(0).toString();
    // The core's own form of the link, as it parses it again.
    const auto again = tb::testing::waitFor(tb::app::Core::call("totp_parse", {{"uri", link}}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->toObject().value("uri").toString(), link);
    EXPECT_TRUE(link.startsWith("otpauth://totp/")) << link.toStdString();
    EXPECT_TRUE(link.contains(secret));
    EXPECT_EQ(e.find("totpField")->property("text").toString(), link);
    const QString shown = e.find("totpScanCodeText")->property("text").toString();
    if (before == after) EXPECT_EQ(shown, TotpQR::grouped(tool));
    else EXPECT_TRUE(shown == TotpQR::grouped(oathtool(before)) || shown == TotpQR::grouped(oathtool(after)));
    EXPECT_EQ(e.model()->problem(), "");
}

TEST(RealCoreTotpScan, ASecretTooShortShowsTheIncompleteLinkMessage) {
    if (tb::testing::ran_in_child_process()) return;
    ScanEditor e(QStringLiteral("otpauth://totp/Example:ann?secret=JBSWY3DP&issuer=Example"));
    ASSERT_TRUE(e.scene->window) << e.scene->error.toStdString();
    e.scan();
    EXPECT_EQ(e.model()->problem(), TotpQR::incompleteLinkMessage());
    EXPECT_FALSE(e.model()->code().isValid());
    EXPECT_EQ(e.find("totpField")->property("text").toString(), "");
}

}  // namespace real_core_totp_scan_test
