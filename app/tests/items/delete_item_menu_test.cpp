// The item list's delete menu: the entries it offers by the item's vaults,
// the list shown and their roles, each choice's deletion on the fake core,
// and the menu in the browser window's row menu; pictures under
// screenshots/picker-passkeys.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "delete_item_menu.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "removal_vaults.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"

namespace delete_item_menu_test {

using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::DeleteItemMenuModel;
using tb::app::Entry;
using tb::app::SidebarItem;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;

using tb::testing::browser_window_size;

namespace {

const Vault personal = browser_vault("P", "Personal", true);
const Vault work = browser_vault("W", "Work");
// The last argument is the user's role in the vault. The vaults made without one count as writable
// in the cases below.
const Vault shared_read = browser_vault("S", "Shared", false, "read");
const Vault shared_write = browser_vault("T", "Team", false, "write");

// "mail" filed in those vaults, the first its own.
Entry filed(const QList<Vault>& in) {
    // The list must not be empty, since its first vault becomes the item's vault_id. The item's
    // JSON holds vault ids only; the names and roles that the menu needs come from the map handed
    // to Entry beside it.
    QJsonArray places;
    VaultsByID byID;
    for (const Vault& v : in) {
        places.append(QJsonObject{{"id", v.id}});
        byID.insert(v.id, v);
    }
    return Entry(browser_item("I1", "mail", {{"vault_id", in.first().id}, {"vaults", places}}), byID);
}

// "text" for a removal, "text!" for a destructive choice, each with the
// vault it takes the item out of, or "*" for every vault.
QStringList lines(const tb::app::DeleteMenu& menu) {
    QStringList out;
    for (const auto& c : menu.choices)
        out << c.text + (c.destructive ? "!" : "") + " @" + (c.from ? c.from->id : QStringLiteral("*"));
    return out;
}

// One row of the fake core's trash listing. The vault's id stands in for its name as well, and the
// deletion time is fixed.
QJsonObject trashed(const QString& vault, const QString& name) {
    return {{"vault_id", vault}, {"vault", vault}, {"name", name}, {"deleted_at", "2026-01-01T00:00:00Z"},
            {"item", QJsonObject{{"kind", "password"}}}};
}

}  // namespace

// The number of vaults the item is filed in decides between a plain "Delete" and a submenu, not
// the number of choices left. With two read-only vaults no removal remains, yet the lone "Delete
// Everywhere" still sits in a submenu. Roles and the vault being shown only thin out the removals.
TEST(DeleteItemMenu, OffersByTheVaultsTheListAndTheirRoles) {
    struct Case {
        const char* name;
        QList<Vault> in;
        // No value stands for a list across vaults, which offers a removal for each writable
        // vault. A value narrows the removals to that one vault, or to none when the item is not
        // filed there.
        std::optional<QString> inVault;
        bool submenu;
        // Written as lines() prints them and compared in order, so "Delete Everywhere" has to come
        // after the removals.
        QStringList choices;
    };
    const Case cases[] = {
        {"one vault", {personal}, std::nullopt, false, {"Delete! @*"}},
        {"one vault, listed inside it", {work}, "W", false, {"Delete! @*"}},
        // One vault the user may only read: still the plain "Delete".
        {"one read-only vault", {shared_read}, std::nullopt, false, {"Delete! @*"}},
        {"two vaults under All Items",
         {personal, work},
         std::nullopt,
         true,
         {"Remove from “Personal” @P", "Remove from “Work” @W", "Delete Everywhere! @*"}},
        {"two vaults, listed inside one", {personal, work}, "W", true, {"Remove from “Work” @W", "Delete Everywhere! @*"}},
        {"listed inside a vault it is not filed in", {personal, work}, "X", true, {"Delete Everywhere! @*"}},
        {"only the writable vaults under several",
         {personal, shared_read, shared_write},
         std::nullopt,
         true,
         {"Remove from “Personal” @P", "Remove from “Team” @T", "Delete Everywhere! @*"}},
        {"every vault read-only under several", {shared_read, browser_vault("R", "Family", false, "read")}, std::nullopt,
         true, {"Delete Everywhere! @*"}},
        // No view offers to remove an item from a vault the user may only
        // read, the one the list shows included.
        {"listed inside a read-only vault", {personal, shared_read}, "S", true, {"Delete Everywhere! @*"}},
        // A role other than exactly "read" is writable.
        {"a role of Read", {personal, browser_vault("U", "Upper", false, "Read")}, "U", true,
         {"Remove from “Upper” @U", "Delete Everywhere! @*"}},
    };
    for (const Case& c : cases) {
        const auto menu = tb::app::delete_menu(filed(c.in), c.inVault);
        EXPECT_EQ(menu.submenu, c.submenu) << c.name;
        EXPECT_EQ(lines(menu), c.choices) << c.name;
    }
}

// The item is filed in P, S and W, and S is read-only. With no vault shown, S drops out and P and
// W keep their order. Inside W only W is left. Inside S nothing is left because of the role, and
// "gone" gives nothing because the item is not filed there.
TEST(DeleteItemMenu, TheRemovalListFollowsTheListAndTheRoles) {
    const Entry e = filed({personal, shared_read, work});
    auto ids = [](const QList<Vault>& vaults) {
        QStringList out;
        for (const Vault& v : vaults) out << v.id;
        return out;
    };
    EXPECT_EQ(ids(tb::app::removal_vaults(e, QString())), (QStringList{"P", "W"}));
    EXPECT_EQ(ids(tb::app::removal_vaults(e, QString("W"))), QStringList{"W"});
    EXPECT_EQ(ids(tb::app::removal_vaults(e, QString("S"))), QStringList{});
    EXPECT_EQ(ids(tb::app::removal_vaults(e, QString("gone"))), QStringList{});
}

// A plain "Delete" names the item's one vault, while "Delete Everywhere" sends the everywhere flag
// and no vault. Taking the item out of one of its two vaults leaves no undo behind; the other two
// deletions do.
TEST(DeleteItemMenu, EachChoiceStartsItsOwnDeletion) {
    struct Case {
        const char* name;
        QList<Vault> in;
        QString inVault;
        // An index into the choices as the menu builds them for this entry and list. For an item
        // in P and W, index 1 is "Remove from “Work”" with no vault shown, but "Delete Everywhere"
        // inside W, where only one removal comes before it.
        int choice;
        QJsonObject sent;
        bool undo;
    };
    const Case cases[] = {
        {"Delete, one vault", {work}, "", 0, {{"id", "I1"}, {"vault", "W"}}, true},
        {"remove from one of two", {personal, work}, "", 1, {{"id", "I1"}, {"vault", "W"}}, false},
        {"Delete Everywhere", {personal, work}, "W", 1, {{"id", "I1"}, {"everywhere", true}}, true},
    };
    for (const Case& c : cases) {
        Harness h;
        // The replies are set before the choice is made, because the deletion asks for the trash
        // listing as well and both calls need an answer.
        h.fake.reply("secrets_delete", Reply::ok());
        h.fake.reply("secrets_trash", Reply::ok(QJsonArray{trashed(c.in.first().id, "mail")}));
        DeleteItemMenuModel menu;
        menu.setModel(h.model.get());
        menu.setInVault(c.inVault);
        menu.setEntryValue(QVariant::fromValue(filed(c.in)));
        ASSERT_TRUE(menu.present()) << c.name;
        menu.choose(c.choice);
        ASSERT_TRUE(Harness::settle([&] { return h.sent("secrets_trash") == 1; })) << c.name;
        // The whole list of calls is compared, so a second deletion or an extra parameter fails
        // too.
        EXPECT_EQ(tb::testing::sentParams(h.fake, "secrets_delete"), (QList<QJsonValue>{c.sent})) << c.name;
        // The trash request having been sent does not mean its reply was handled. Waiting for the
        // core to go quiet and then running the pending events matters most for the case without
        // undo, where a late one would otherwise go unseen.
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(h.model->undoDelete().has_value(), c.undo) << c.name;
        if (c.undo) EXPECT_EQ(h.model->undoDelete()->entryID, "I1") << c.name;
    }
    // A choice out of range, or with no entry, sends nothing.
    Harness h;
    DeleteItemMenuModel menu;
    menu.setModel(h.model.get());
    menu.choose(0);
    menu.setEntryValue(QVariant::fromValue(filed({personal})));
    // One vault gives a single choice, so 0 is the only valid index, and 1 and -1 are its nearest
    // neighbours on either side.
    menu.choose(1);
    menu.choose(-1);
    // There is no event to wait for when nothing should happen, so a wrongly started call gets a
    // short time to show up.
    QTest::qWait(20);
    EXPECT_EQ(h.sent("secrets_delete"), 0);
}

TEST(DeleteItemMenu, TheQmlListMirrorsTheBuilder) {
    DeleteItemMenuModel menu;
    EXPECT_FALSE(menu.present());
    menu.setEntryValue(QVariant::fromValue(filed({personal, work})));
    ASSERT_TRUE(menu.submenu());
    const QVariantList choices = menu.choiceList();
    // Two removals and then "Delete Everywhere", which is the only one of the three marked
    // destructive.
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[2].toMap().value("text").toString(), "Delete Everywhere");
    EXPECT_TRUE(choices[2].toMap().value("destructive").toBool());
    EXPECT_FALSE(choices[0].toMap().value("destructive").toBool());
    // Anything but an entry is none.
    menu.setEntryValue(QVariant(3));
    // The entry set before is dropped as well, so the menu cannot go on acting on the former item.
    EXPECT_FALSE(menu.present());
}

namespace {

// The browser view in a window over a filled model, with helpers to open the row menu and read it.
// The order of the members matters: the zone is set before the model and the scene are made, and
// the scene is destroyed before the model it shows.
struct ListWindow {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    std::unique_ptr<Scene> scene;
    // Not owned here. It stays null when the scene has no window, so each test asserts it before
    // using find(), which dereferences that window.
    BrowserViewModel* browser = nullptr;

    ListWindow() {
        // Item "a" is filed in both vaults and so gets the submenu. Item "b" lists no vaults of
        // its own, and its deletion is expected to go out with vault P.
        tb::testing::fill(*h.model, {personal, work},
                          {browser_item("a", "alpha mail",
                                        {{"vaults", QJsonArray{QJsonObject{{"id", "P"}}, QJsonObject{{"id", "W"}}}}}),
                           browser_item("b", "Amazon")});
        h.model->setLoaded(true);
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        // A constructor cannot use ASSERT, which returns from the function, so the failure is
        // recorded here and the tests stop on the null browser.
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (scene->window) browser = find("view")->property("browser").value<BrowserViewModel*>();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    // The menu is a popup and not an item in the visual tree, so it is searched for among the
    // QObject children of the list's parent.
    QObject* rowMenu() const { return find("rows")->parent()->findChild<QObject*>("rowMenu"); }
    // Right-clicks the row and waits for its menu.
    QObject* openMenu(const QString& id) {
        // Rows are created some time after the scene loads, so the row is awaited before it is
        // clicked. A row or menu that does not appear in time gives null, which the callers check.
        if (!Harness::settle([&] { return find("row_" + id) != nullptr; })) return nullptr;
        scene->click(find("row_" + id), Qt::RightButton);
        QObject* menu = rowMenu();
        // "opened" turns true only when the opening transition has ended, so the menu can be read
        // and clicked from here on.
        if (!menu || !Harness::settle([&] { return menu->property("opened").toBool(); })) return nullptr;
        return menu;
    }
    // The menu's entries, by their texts; a submenu's entry by its title.
    // The row menu's dividers, which have no text, are left out.
    static QStringList entries(QObject* menu) {
        QStringList out;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            // The menu is held as a plain QObject, so itemAt is called by name. The item starts as
            // null, and a call that fails is skipped like a divider.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item && !item->property("text").toString().isEmpty()) out << item->property("text").toString();
        }
        return out;
    }
    static QQuickItem* last(QObject* menu) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                                  Q_ARG(int, menu->property("count").toInt() - 1));
        return item;
    }
    void shoot(const QString& state) {
        // Lets the scene finish its pending work, so the pictures do not catch it halfway.
        scene->settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "picker-passkeys", state + (dark ? "_dark" : "_light"), browser_window_size),
                      "")
                << state.toStdString();
        }
        // The appearance is shared by the whole process, so the forced one is released again;
        // otherwise later tests would run in dark.
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

TEST(DeleteItemMenuView, OneVaultEndsTheRowMenuWithDelete) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    QObject* menu = w.openMenu("b");
    ASSERT_TRUE(menu);
    QQuickItem* last = ListWindow::last(menu);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objectName(), "deleteItem");
    EXPECT_EQ(last->property("text").toString(), "Delete");
    // Only the entry of a submenu has a subMenu, so null shows that this one acts by itself.
    EXPECT_EQ(last->property("subMenu").value<QObject*>(), nullptr);
    // Opened again on the same item: still one "Delete", still last.
    QMetaObject::invokeMethod(menu, "close");
    // "visible" stays true until the closing transition has ended. A right click before that could
    // meet the closing popup instead of the row.
    ASSERT_TRUE(Harness::settle([&] { return !menu->property("visible").toBool(); }));
    ASSERT_TRUE(w.openMenu("b"));
    // The pointer from the first opening is used again, as the row menu is one object that refills
    // itself. Adding an entry without taking out the former one would give 2 here.
    EXPECT_EQ(ListWindow::entries(menu).count("Delete"), 1);
    EXPECT_EQ(ListWindow::last(menu)->objectName(), "deleteItem");

    w.h.fake.reply("secrets_delete", Reply::ok());
    w.h.fake.reply("secrets_trash", Reply::ok(QJsonArray{trashed("P", "Amazon")}));
    // Emits the signal by name, which runs the entry's handler without depending on where it lies
    // on the screen.
    QMetaObject::invokeMethod(ListWindow::last(menu), "triggered");
    ASSERT_TRUE(Harness::settle([&] { return w.h.sent("secrets_trash") == 1; }));
    EXPECT_EQ(tb::testing::sentParams(w.h.fake, "secrets_delete"),
              (QList<QJsonValue>{QJsonObject{{"id", "b"}, {"vault", "P"}}}));
    // The undo appears only after the replies have been handled, later than the request awaited
    // above, so it needs a wait of its own.
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->undoDelete().has_value(); }));
}

TEST(DeleteItemMenuView, TwoVaultsGetTheSubmenu) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    QObject* menu = w.openMenu("a");
    ASSERT_TRUE(menu);
    QQuickItem* entry = ListWindow::last(menu);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->objectName(), "deleteMenuEntry");
    EXPECT_EQ(entry->property("text").toString(), "Delete");
    auto* sub = entry->property("subMenu").value<QObject*>();
    ASSERT_TRUE(sub);
    // Both vaults are writable and the window shows no single vault, so each gets its removal.
    EXPECT_EQ(ListWindow::entries(sub),
              (QStringList{"Remove from “Personal”", "Remove from “Work”", "Delete Everywhere"}));
    // Then a plain item again: the submenu goes, "Delete" comes back.
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(Harness::settle([&] { return !menu->property("visible").toBool(); }));
    ASSERT_TRUE(w.openMenu("b"));
    EXPECT_EQ(ListWindow::last(menu)->objectName(), "deleteItem");
    // The submenu's entry is titled "Delete" too, so a count of 1 also proves that it left the
    // menu.
    EXPECT_EQ(ListWindow::entries(menu).count("Delete"), 1);
}

TEST(DeleteItemMenuView, InsideAVaultOnlyThatVault) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    w.browser->setSection(SidebarItem::vault("W"));
    // Lets the list and its menu take up the new section before the row is clicked. Item "a" is
    // still listed, being filed in W too.
    QCoreApplication::processEvents();
    QObject* menu = w.openMenu("a");
    ASSERT_TRUE(menu);
    auto* sub = ListWindow::last(menu)->property("subMenu").value<QObject*>();
    ASSERT_TRUE(sub);
    // Personal is missing although the item is filed there and it is writable, because the
    // removals follow the vault being shown.
    EXPECT_EQ(ListWindow::entries(sub), (QStringList{"Remove from “Work”", "Delete Everywhere"}));
}

TEST(DeleteItemMenuView, Screenshot) {
    ListWindow w;
    ASSERT_TRUE(w.browser);
    QObject* menu = w.openMenu("a");
    ASSERT_TRUE(menu);
    auto* sub = ListWindow::last(menu)->property("subMenu").value<QObject*>();
    ASSERT_TRUE(sub);
    // A click on its entry opens the submenu beside it.
    w.scene->click(ListWindow::last(menu));
    // The picture has to wait for the submenu's opening transition, or it would show it half open
    // or not at all.
    ASSERT_TRUE(Harness::settle([&] { return sub->property("opened").toBool(); }));
    w.shoot("delete_submenu");
}

}  // namespace delete_item_menu_test
