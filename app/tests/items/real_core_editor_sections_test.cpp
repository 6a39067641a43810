// The editor's form over the real libtambrel, driven by keys and clicks: a
// login named from its suggestion with a pasted setup key and two extra
// fields reads back with its one-time code as oathtool makes it, and a key
// generated in the browser window leaves the form with the new item's id,
// which the window selects. The core starts once per process, so each case
// runs in a process of its own.
#include <QClipboard>
#include <QCoroTask>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_view.hpp"
#include "call_log.hpp"
#include "core.hpp"
#include "editor_target.hpp"
#include "fake_key_store.hpp"
#include "item_editor.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "tool_run.hpp"
#include "vault_key.hpp"

namespace real_core_editor_sections_test {

using tb::app::AppModel;
using tb::app::BrowserViewModel;
using tb::app::Core;
using tb::app::EditorTarget;
using tb::app::Entry;
using tb::app::ItemKind;
using tb::app::Vault;
using tb::testing::Scene;
using tb::testing::call;
using tb::testing::fresh_vault;

namespace {

// RFC 6238's SHA-1 key, "12345678901234567890", in base32.
constexpr char setup[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// An unlocked model on the real core.
struct RealModel {
    // The order of these members is the order they are built in: vaultKey takes store and
    // presence, and model takes a platform made from desk and vaultKey. Destruction runs the other
    // way, so model goes first.
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};

    RealModel() {
        tb::testing::CoreCalls::count();
        tb::app::CallLog::shared().entries.clear();
        tb::testing::waitFor(model.refresh());
        EXPECT_EQ(model.phase(), AppModel::Phase::Unlocked);
    }
    // Tasks spawned by the last step reach their replies first.
    ~RealModel() { tb::testing::CoreCalls::settle(); }
    // A failed lookup is recorded as a test failure and gives an empty Vault, so the caller never
    // dereferences a missing one.
    Vault home(ItemKind::Case kind) {
        const auto home = tb::testing::waitFor(model.home(ItemKind(kind)));
        EXPECT_TRUE(home.has_value());
        return home.value_or(Vault());
    }
};

// The custom field rows use the same object names, so fieldLabel is searched for below one row, as
// in inside(rows[1], "fieldLabel"), and not in the whole window. A null start gives null.
QQuickItem* inside(QQuickItem* in, const QString& name) {
    if (!in) return nullptr;
    if (in->objectName() == name) return in;
    for (QQuickItem* child : in->childItems())
        if (QQuickItem* found = inside(child, name)) return found;
    return nullptr;
}

// The ASSERT leaves only this helper: a missing item marks the test as failed and skips the click,
// but the caller carries on.
void click(Scene& scene, QQuickItem* item) {
    ASSERT_TRUE(item);
    scene.settle();
    scene.click(item);
}

// The click comes first because the keys are sent to the window and land in whichever item has the
// focus. The text must be Latin-1.
void type(Scene& scene, QQuickItem* field, const QString& text) {
    click(scene, field);
    for (QChar c : text) QTest::keyClick(scene.window, c.toLatin1());
}

// The number of the current 30-second TOTP step. The division drops the remainder: second 59 is in
// period 1 and second 60 in period 2.
qint64 period_now() { return QDateTime::currentSecsSinceEpoch() / 30; }

// oathtool's code for the setup, at the start of a period when given.
QString oathtool(std::optional<qint64> period = std::nullopt) {
    QStringList args{"--totp", "-b"};
    // Period 2 becomes --now=@60, the first second of that step. Without a period the tool uses
    // the clock.
    if (period) args << QStringLiteral("--now=@%1").arg(*period * 30);
    args << QString::fromLatin1(setup);
    const auto run = tb::testing::run_tool("oathtool", args);
    EXPECT_EQ(run.exitCode, 0) << "oathtool " << args.join(' ').toStdString();
    // The tool ends its output with a newline, which would make the comparison with the core's
    // code fail.
    return run.out.trimmed();
}

// Any exit code but 0 counts as no tool, and the case that needs it is skipped.
bool oathtool_there() { return tb::testing::run_tool("oathtool", {"--version"}).exitCode == 0; }

}  // namespace

TEST(RealCoreEditorSections, ALoginFilledThroughTheFormReadsBackWithItsCodeAndFields) {
    if (tb::testing::ran_in_child_process()) return;
    if (!oathtool_there()) GTEST_SKIP() << "no oathtool";
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    RealModel r;
    const Vault personal = r.home(ItemKind::password);
    Scene scene("ItemEditor { objectName: \"page\"; anchors.fill: parent; model: testModel; target: testTarget }",
                {620, 900},
                QVariantMap{{"testModel", QVariant::fromValue(&r.model)},
                            {"testTarget", QVariant::fromValue(EditorTarget::fresh(ItemKind(ItemKind::password), personal))}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* page = tb::testing::find_item(*scene.window, "page");
    ASSERT_TRUE(page);
    QSignalSpy saved(page, SIGNAL(saved(QString)));
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));
    // Looks the name up afresh on each call, so items the form creates later are found too.
    const auto find = [&](const QString& name) { return tb::testing::find_item(*scene.window, name); };

    type(scene, find("nameField"), "GitHub");
    QQuickItem* use = find("useSuggestion");
    // The button is there before it is offered; its shown property turns true some time after the
    // name is typed, hence the wait.
    ASSERT_TRUE(tb::testing::until([&] { return use->property("shown").toBool(); }));
    EXPECT_EQ(use->property("text").toString(), "Use github.com");
    click(scene, use);
    EXPECT_EQ(find("websiteField")->property("text").toString(), "github.com");

    // The bare key, pasted into the setup field.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(setup));
    click(scene, find("totpField"));
    QTest::keyClick(scene.window, Qt::Key_V, Qt::ControlModifier);
    // Stops here if the paste missed the field, before a save without the key could confuse the
    // later checks.
    ASSERT_EQ(find("totpField")->property("text").toString(), QString::fromLatin1(setup));

    click(scene, find("addField"));
    click(scene, find("addField"));
    // Each click adds one row. The rows are collected once the scene has settled, and the pointers
    // are used from then on, so no row may be added or removed below.
    scene.settle();
    const auto rows = Scene::all(page, "customField");
    ASSERT_EQ(rows.size(), 2);
    type(scene, inside(rows[0], "fieldLabel"), "Recovery email");
    type(scene, inside(rows[0], "fieldValue"), "ann@example.com");
    type(scene, inside(rows[1], "fieldLabel"), "Backup PIN");
    type(scene, inside(rows[1], "fieldValue"), "4321");
    // The Type picker by keys: the option after Text is Hidden.
    QQuickItem* kind = inside(rows[1], "fieldKind");
    ASSERT_TRUE(kind);
    // The focus is set directly, not by a click that could open the list, so that Down steps the
    // picker itself from Text to Hidden.
    kind->forceActiveFocus();
    QTest::keyClick(scene.window, Qt::Key_Down);
    ASSERT_EQ(kind->property("displayText").toString(), "Hidden");

    QTest::keyClick(scene.window, Qt::Key_S, Qt::ControlModifier);
    // If the save doesn't arrive, the form's own problem text is printed as the reason.
    ASSERT_TRUE(tb::testing::until([&] { return saved.count() == 1; }))
        << page->property("editor").value<QObject*>()->property("problem").toString().toStdString();
    const QString id = saved.at(0).at(0).toString();

    const QJsonObject item = call("secrets_item", {{"id", id}}).toObject();
    EXPECT_EQ(item.value("name"), "GitHub");
    EXPECT_EQ(item.value("kind"), "password");
    EXPECT_EQ(item.value("url"), "github.com");
    // This shows only that a setup key was kept. Whether it is the pasted one is settled by
    // comparing the codes below.
    EXPECT_EQ(item.value("has_totp"), true);
    const QJsonArray fields = item.value("fields").toArray();
    ASSERT_EQ(fields.size(), 2);
    // The fields come back in the order they were added. The first row's picker was never touched,
    // so its kind is text, while the second stores the picker's "Hidden" as "hidden".
    EXPECT_EQ(fields[0].toObject(),
              (QJsonObject{{"name", "Recovery email"}, {"value", "ann@example.com"}, {"kind", "text"}}));
    EXPECT_EQ(fields[1].toObject(), (QJsonObject{{"name", "Backup PIN"}, {"value", "4321"}, {"kind", "hidden"}}));

    // The core's code and oathtool's, read in the same period; when the
    // period turned between the reads, either side of the turn will do.
    const qint64 before = period_now();
    const QString code = call("secrets_totp", {{"id", id}}).toObject().value("code").toString();
    const QString tool = oathtool();
    const qint64 after = period_now();
    // A reply without a code reads as an empty string, and stops the case here.
    ASSERT_EQ(code.size(), 6) << code.toStdString();
    // Equal periods around both reads mean both codes belong to that one. If before is 100 and
    // after is 101, the core may have answered in either, so its code is compared with the tool's
    // for @3000 and for @3030.
    if (before == after) EXPECT_EQ(code, tool);
    else EXPECT_TRUE(code == oathtool(before) || code == oathtool(after)) << code.toStdString();
}

TEST(RealCoreEditorSections, AGeneratedKeyLeavesTheFormWithItsIdAndTheWindowSelectsIt) {
    if (tb::testing::ran_in_child_process()) return;
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    RealModel r;
    Scene scene("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }", {1100, 700},
                QVariantMap{{"testModel", QVariant::fromValue(&r.model)}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    const auto find = [&](const QString& name) { return tb::testing::find_item(*scene.window, name); };
    // The view's own browser model, used both to drive the window and to check its selection. The
    // cast gives null if the property holds another type, hence the assertion.
    auto* browser = find("view")->property("browser").value<BrowserViewModel*>();
    ASSERT_TRUE(browser);
    scene.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scene.window));

    // Tells the browser model directly which kind was picked, so the kind picker itself takes no
    // part in this case.
    browser->pickerPicked(ItemKind(ItemKind::sshKey));
    // The form and its button are both waited for, because the lines below use them at once.
    ASSERT_TRUE(tb::testing::until([&] { return find("itemEditor") && find("generateKey"); }))
        << r.model.errorText().toStdString();
    QQuickItem* editor = find("itemEditor");
    QSignalSpy saved(editor, SIGNAL(saved(QString)));
    type(scene, find("nameField"), "deploy");
    EXPECT_TRUE(find("generateKeyRow")->isVisible());
    // There is no Ctrl+S in this case: generating the key also saves the item, so saved must
    // follow from this click alone.
    click(scene, find("generateKey"));
    ASSERT_TRUE(tb::testing::until([&] { return saved.count() == 1; }))
        << editor->property("editor").value<QObject*>()->property("problem").toString().toStdString();
    const QString id = saved.at(0).at(0).toString();

    std::optional<Entry> key;
    // Finds the item by its name, independently of the signal, so that the id the form reported
    // can be checked against the model's. The list is read without waiting, so it must hold the
    // new key by the time saved is emitted.
    for (const Entry& e : r.model.entries())
        if (e.raw().value("name") == "deploy") key = e;
    ASSERT_TRUE(key);
    EXPECT_EQ(id, key->id());
    EXPECT_EQ(key->kind(), ItemKind::sshKey);
    EXPECT_EQ(browser->selected(), std::optional<QString>(id));
    // Nothing is being edited any more: the form has closed, and the selection has moved to the
    // new key.
    EXPECT_FALSE(browser->editing().has_value());
    // The detail column shows the new key's page.
    ASSERT_TRUE(tb::testing::until([&] { return find("itemDetail") != nullptr; }));
    // The id is checked twice, in the browser's description of the detail column and in the entry
    // the page itself was given.
    EXPECT_EQ(browser->detailMap().value("key").toString(), id);
    EXPECT_EQ(find("itemDetail")->property("entry").value<Entry>().id(), id);
}

}  // namespace real_core_editor_sections_test
