// The editor's form over the real libtambrel: a Wi-Fi network typed into
// the form and saved with Ctrl+S reads back with its value and details, and
// the generator shows the core's passwords for its settings. The core
// starts once per process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "call_log.hpp"
#include "core.hpp"
#include "editor_target.hpp"
#include "fake_key_store.hpp"
#include "item_editor.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "password_generator.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"

namespace real_core_editor_form_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::EditorTarget;
using tb::app::ItemEditorModel;
using tb::app::ItemKind;
using tb::app::PasswordGeneratorModel;
using tb::app::Vault;

using tb::testing::fresh_vault;

namespace {

// The unlocked model the form case runs on. Declaration order matters: vaultKey is built from
// store and presence, and model from the platform that desk makes with vaultKey, so each part
// exists before the one that needs it and is destroyed after it.
struct RealModel {
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    Vault personal;

    RealModel() {
        tb::testing::CoreCalls::count();
        tb::app::CallLog::shared().entries.clear();
        tb::testing::waitFor(model.refresh());
        // A constructor can't use gtest's ASSERT macros, so a failure here is recorded and the
        // code goes on; that is why home is tested before it is dereferenced, and personal stays a
        // default Vault if there is none.
        EXPECT_EQ(model.phase(), AppModel::Phase::Unlocked);
        const auto home = tb::testing::waitFor(model.home(ItemKind(ItemKind::wifi)));
        EXPECT_TRUE(home.has_value());
        if (home) personal = *home;
    }
    // Tasks spawned by the last step reach their replies first.
    ~RealModel() { tb::testing::CoreCalls::settle(); }
};

// The keys go to the window, not to the field, so the click must move the focus first, and the
// scene settles before it so that the click lands where the field ends up. Characters outside
// Latin-1 would become 0, so the text has to stay within it.
void type(QQuickWindow* window, tb::testing::Scene& scene, QQuickItem* field, const QString& text) {
    scene.settle();
    scene.click(field);
    for (QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Depth first, testing the item itself before its children. It starts from one row, so an inner
// name such as detailField is looked up in that row alone, and a null start gives null.
QQuickItem* inside(QQuickItem* in, const QString& name) {
    if (!in) return nullptr;
    if (in->objectName() == name) return in;
    for (QQuickItem* child : in->childItems())
        if (QQuickItem* found = inside(child, name)) return found;
    return nullptr;
}

}  // namespace

TEST(RealCoreEditorForm, AWifiNetworkSavedWithCtrlSReadsBack) {
    if (tb::testing::ran_in_child_process()) return;
    // The vault has to exist before RealModel is built, since its constructor expects to find the
    // model unlocked.
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    RealModel r;
    tb::testing::Scene scene(
        "ItemEditor { objectName: \"page\"; anchors.fill: parent; model: testModel; target: testTarget }", {620, 720},
        QVariantMap{{"testModel", QVariant::fromValue(&r.model)},
                    {"testTarget", QVariant::fromValue(EditorTarget::fresh(ItemKind(ItemKind::wifi), r.personal))}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* page = tb::testing::find_item(*scene.window, "page");
    ASSERT_TRUE(page);
    // page is held as a plain QQuickItem, which has no saved member to point at, so the spy
    // connects by the signal's text.
    QSignalSpy saved(page, SIGNAL(saved(QString)));
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));

    type(scene.window, scene, tb::testing::find_item(*scene.window, "nameField"), "Home");
    type(scene.window, scene, inside(tb::testing::find_item(*scene.window, "detail_ssid"), "detailField"), "HomeNet");
    type(scene.window, scene, inside(tb::testing::find_item(*scene.window, "detail_value"), "secretField"),
         "purple-otter-42");
    QTest::keyClick(scene.window, Qt::Key_S, Qt::ControlModifier);
    // The save finishes later, in the event loop, so the count is polled instead of read once.
    ASSERT_TRUE(tb::testing::until([&] { return saved.count() == 1; }));
    const QString id = saved.at(0).at(0).toString();

    const auto item = tb::testing::waitFor(Core::call("secrets_item", {{"id", id}}));
    ASSERT_TRUE(item.has_value()) << item.error().message.toStdString();
    const QJsonObject o = item->toObject();
    EXPECT_EQ(o.value("name"), "Home");
    EXPECT_EQ(o.value("kind"), "wifi");
    EXPECT_EQ(o.value("value"), "purple-otter-42");
    // Nobody typed the security: a new network is saved with wpa2. The whole object is compared,
    // so an extra detail, such as the password filed here too, would fail.
    EXPECT_EQ(o.value("details").toObject(), (QJsonObject{{"security", "wpa2"}, {"ssid", "HomeNet"}}));
}

TEST(RealCoreEditorForm, TheGeneratorShowsTheCoresPasswords) {
    if (tb::testing::ran_in_child_process()) return;
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    PasswordGeneratorModel gen;
    const auto shows = [&](const QRegularExpression& form) {
        // Passwords arrive some time after a setting changes, so the pattern is tried until one
        // fits. The anchors make it cover the whole password.
        return tb::testing::until([&] { return form.match(gen.password()).hasMatch(); });
    };
    gen.setActive(true);
    ASSERT_TRUE(shows(QRegularExpression("^.{20}$"))) << gen.password().toStdString();
    gen.setDigits(false);
    gen.setSymbols(false);
    // A password made between the two setters may still hold symbols; it doesn't match, and the
    // wait goes on until both settings show.
    ASSERT_TRUE(shows(QRegularExpression("^[A-Za-z]{20}$"))) << gen.password().toStdString();
    gen.setLength(8);
    ASSERT_TRUE(shows(QRegularExpression("^[A-Za-z]{8}$"))) << gen.password().toStdString();
    // Another one with the same settings.
    const QString before = gen.password();
    gen.newOne();
    // The old password fits the pattern already, so only a difference from it shows that a new one
    // came.
    ASSERT_TRUE(tb::testing::until([&] { return gen.password() != before; }));
    EXPECT_TRUE(QRegularExpression("^[A-Za-z]{8}$").match(gen.password()).hasMatch());
}

}  // namespace real_core_editor_form_test
