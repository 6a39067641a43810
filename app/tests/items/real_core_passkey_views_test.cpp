// The passkey pages and the item list's delete menu in the browser window
// on the real libtambrel: a passkey the browser request made shows as a row
// and deletes from its page; "Delete" in a row's menu puts an item filed
// in one vault in the trash with the undo offered. The core starts once
// per process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "browser_view.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "passkey_views.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace real_core_passkey_views_test {

using tb::app::AppModel;
using tb::app::BrowserViewModel;
using tb::app::Core;
using tb::app::PasskeyDetailModel;
using tb::testing::Harness;
using tb::testing::Scene;

using tb::testing::call;
using tb::testing::fresh_vault;

namespace {

// The real model under the browser window.
struct RealWindow {
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    // The scene below is handed a bare pointer to this model. The model is declared first so that
    // it is destroyed after the scene.
    AppModel model{desk.platform(vaultKey), nullptr};
    std::unique_ptr<Scene> scene;
    BrowserViewModel* browser = nullptr;

    RealWindow() {
        // The refresh finishes before the scene is built, so the window opens on an unlocked model
        // with its items and passkeys already read. Anything a case stores beforehand is therefore
        // there from the start.
        tb::testing::waitFor(model.refresh());
        EXPECT_EQ(model.phase(), AppModel::Phase::Unlocked);
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        QSize(1100, 700), QVariantMap{{"testModel", QVariant::fromValue(&model)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        // The browser model is taken from the view and not owned here. It stays null when the
        // window failed to load, so the cases assert it before they call find(), which
        // dereferences the window.
        if (scene->window) browser = find("view")->property("browser").value<BrowserViewModel*>();
    }
    ~RealWindow() {
        // Tasks spawned by the last step reach their replies first.
        QTest::qWait(200);
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // Gives the item loaded inside the detail page's holder, which changes with the selection, so
    // it is looked up afresh after a click.
    QQuickItem* page() const {
        return find("detailPage")->property("item").value<QQuickItem*>();
    }
};

}  // namespace

TEST(RealCorePasskeyViews, APasskeyTheBrowserMadeShowsAndDeletesFromItsPage) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    // The site id here and the origin sent with the request below both name example.com; that id
    // is what the row and the page later show as the site.
    const QJsonObject options{{"rp", QJsonObject{{"id", "example.com"}, {"name", "Example"}}},
                              {"user", QJsonObject{{"id", "dXNlci0x"}, {"name", "ann"}, {"displayName", "Ann"}}},
                              {"challenge", "Y2hhbGxlbmdlLTE"},
                              {"pubKeyCredParams", QJsonArray{QJsonObject{{"type", "public-key"}, {"alg", -7}}}}};
    const auto created = call("browser_host", {{"request", QJsonObject{{"type", "passkey_create"},
                                                                       {"origin", "https://example.com"},
                                                                       {"options", options}}}});
    ASSERT_TRUE(created.toObject().contains("ok")) << QJsonDocument(created.toObject()).toJson().toStdString();

    // The window comes after the passkey, as its constructor does the only explicit read.
    RealWindow w;
    ASSERT_TRUE(w.browser);
    ASSERT_EQ(w.model.passkeys().size(), 1);
    const QString id = w.model.passkeys().front().id;
    // A row's object name is "row_" followed by its selection key. For a passkey that key is
    // "passkey:" plus the id, the same text selected() returns after the click.
    const QString row = "row_passkey:" + id;
    w.browser->setFilter(tb::app::kit::ItemFilter::category("passkeys"));
    ASSERT_TRUE(Harness::settle([&] { return w.find(row) != nullptr; }));
    QQuickItem* site = w.find(row)->findChild<QQuickItem*>("site");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->property("text").toString(), "example.com");
    const QString subtitle = child_named<QQuickItem*>(w.find(row), "subtitle")->property("text").toString();
    // The rest of the subtitle depends on the day the test runs, so only its beginning is
    // compared.
    EXPECT_TRUE(subtitle.startsWith("ann · Created ")) << subtitle.toStdString();

    w.scene->click(w.find(row));
    ASSERT_EQ(w.browser->selected(), "passkey:" + id);
    // The selection is set by the click itself, while the page is looked up only after pending
    // events have run.
    QCoreApplication::processEvents();
    QQuickItem* page = w.page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->objectName(), "passkeyDetail");
    auto* detail = page->property("detail").value<PasskeyDetailModel*>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->site(), "example.com");
    EXPECT_EQ(detail->deleteTitle(), "Delete the passkey for example.com?");

    // The question is raised and then remove() is called on the model directly, with no click on a
    // button in the dialog.
    detail->setConfirmDelete(true);
    detail->remove();
    // The removal runs on after remove() returns. The cleared selection is taken as its end, and
    // the error, the lists and the row are checked after it.
    ASSERT_TRUE(Harness::settle([&] { return !w.browser->selected().has_value(); }));
    EXPECT_EQ(w.model.error(), std::nullopt) << w.model.errorText().toStdString();
    EXPECT_TRUE(w.model.passkeys().isEmpty());
    // Asks the core as well, which shows that the passkey is gone from storage and not just from
    // the model's list.
    EXPECT_TRUE(call("autofill_passkeys").toArray().isEmpty());
    EXPECT_EQ(w.find(row), nullptr);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreDeleteItemMenu, DeleteInARowsMenuTrashesAnItemInOneVault) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!fresh_vault()) GTEST_SKIP() << "the core has no secrets commands";
    const auto set =
        tb::testing::waitFor(Core::call("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"}}));
    ASSERT_TRUE(set.has_value()) << set.error().message.toStdString();
    const QString id = set->toObject().value("result").toObject().value("id").toString();
    ASSERT_FALSE(id.isEmpty());

    RealWindow w;
    ASSERT_TRUE(w.browser);
    // An item's row carries the bare id after "row_", without the kind prefix that passkey rows
    // have.
    ASSERT_TRUE(Harness::settle([&] { return w.find("row_" + id) != nullptr; }));
    w.scene->click(w.find("row_" + id), Qt::RightButton);
    // A menu is a popup, a plain QObject and not a QQuickItem, so the item search can't return it.
    // It is found among the QObject children of the list's parent.
    QObject* menu = w.find("rows")->parent()->findChild<QObject*>("rowMenu");
    ASSERT_TRUE(menu);
    // The property turns true once the menu has finished opening, which can take several turns of
    // the event loop.
    ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
    QQuickItem* last = nullptr;
    // Entries count from 0, so with a count of 5 the last one is at index 4. The name check below
    // makes the test fail if another entry takes the last place, before anything is triggered.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, menu->property("count").toInt() - 1));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->objectName(), "deleteItem");
    // Emits the entry's signal directly, which runs its handler without a mouse click.
    QMetaObject::invokeMethod(last, "triggered");

    // The undo offer appears only after the deletion has been carried out, so waiting for it also
    // makes the core's trash and item list ready to check.
    ASSERT_TRUE(Harness::settle([&] { return w.model.undoDelete().has_value(); })) << w.model.errorText().toStdString();
    EXPECT_EQ(w.model.undoDelete()->entryID, id);
    EXPECT_EQ(w.model.undoDelete()->trashed.raw.value("name").toString(), "mail");
    QStringList trashed;
    for (const QJsonValue& t : call("secrets_trash").toArray()) trashed << t.toObject().value("name").toString();
    EXPECT_EQ(trashed, QStringList{"mail"});
    // The item was filed in a single vault, so trashing it there leaves no item behind.
    EXPECT_TRUE(call("secrets_items").toArray().isEmpty());
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_passkey_views_test
