// The detail page's actions drawn offscreen on the fake core: the star,
// the More menu, the delete dialog, the Vaults card and the history
// sheet; pictures under screenshots/item-actions.
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "brand_color.hpp"
#include "browser_fixtures.hpp"
#include "item_detail.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace item_actions_view_test {

using tb::app::Appearance;
using tb::app::Entry;
using tb::app::ItemDetailModel;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using Reply = FakeCore::Reply;

namespace {

// Serves both as the size of the scene and as the size handed to the picture check, so the two
// have to stay equal.
const QSize page_size(620, 760);

// Of these vaults R can't be written to. An item in P can therefore join just W and X, which is
// where the submenu count of 2 comes from.
QList<Vault> vaults() {
    return {browser_vault("P", "Personal", true), browser_vault("W", "Work"),
            browser_vault("R", "Family", false, "read"), browser_vault("X", "Projects")};
}

// "Bank" with a password and a username, 3 earlier versions, in those vaults.
Entry login(const QStringList& in, const QJsonObject& more = {}) {
    // The first id is the item's own vault, and the order of the ids is also the order in which
    // the Vaults card lists them.
    QJsonArray held;
    for (const QString& id : in) held.append(QJsonObject{{"id", id}});
    QJsonObject raw = browser_item("a", "Bank", {{"username", "ann@example.com"}, {"value", "hunter2"},
                                                 {"updated_at", "2024-09-03T18:05:00Z"}, {"versions", 3},
                                                 {"vault_id", in.value(0)}, {"vaults", held}});
    // Later values replace the defaults: {"versions", 0} and an empty "value" are enough to take
    // the password copy away and switch the history entry off.
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    VaultsByID byID;
    for (const Vault& v : vaults()) byID.insert(v.id, v);
    return Entry(raw, byID);
}

QJsonObject version(const char* at, const char* value, const char* username) {
    return {{"written_at", at}, {"value", value}, {"username", username}, {"kind", "password"}};
}

// The scene is declared after the harness and so is destroyed first, while the model its QML is
// bound to still exists. The page and detail pointers are owned by the scene and are valid no
// longer than it is.
struct ActionScene {
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    std::unique_ptr<Scene> scene;
    QQuickItem* page = nullptr;
    ItemDetailModel* detail = nullptr;

    // A constructor can't use gtest's ASSERT macros, because they return from the function. On
    // failure it leaves page and detail null, which is why the tests check both before using them.
    explicit ActionScene(const Entry& entry, const QString& inVault = {}, bool readOnly = false) {
        h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 3}, {"label", "strong"}}));
        h.fake.fallback("secrets_delete", Reply::ok(QJsonObject{}));
        h.fake.fallback("secrets_move", Reply::ok(QJsonObject{}));
        h.model->setVaults(vaults());
        // The replies and vaults are set up first, since loading the QML builds the page and its
        // bindings at once and may read them straight away.
        scene = std::make_unique<Scene>(
            "ItemDetailView { objectName: \"page\"; anchors.fill: parent; model: testModel; entry: testEntry; "
            "inVault: testInVault; readOnly: testReadOnly }",
            page_size,
            QVariantMap{{"testModel", QVariant::fromValue(h.model.get())},
                        {"testEntry", QVariant::fromValue(entry)},
                        {"testInVault", inVault},
                        {"testReadOnly", readOnly}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        page = find("page");
        if (page) detail = page->property("detail").value<ItemDetailModel*>();
    }
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    QList<QQuickItem*> all(const QString& name) const { return Scene::all(scene->window->contentItem(), name); }
    // An item that was never created and one that is hidden both count as not shown.
    bool shows(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // Hidden items are skipped, so the result is what a user could read, in the order the items
    // are found.
    QStringList texts(const QString& name) const {
        QStringList out;
        for (QQuickItem* i : all(name))
            if (i->isVisible()) out << i->property("text").toString();
        return out;
    }
    // The open More menu's entries as shown: titles, "-" for a divider.
    QStringList menu() const {
        QObject* more = page->findChild<QObject*>("moreMenu");
        QStringList out;
        // Walks the menu by position through its own itemAt, skipping what is hidden. An entry
        // without text is taken as a divider, and a disabled one gets " (off)" so that one list
        // can check order, presence and state together.
        const int count = more->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(more, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (!item || !item->isVisible()) continue;
            const QString text = item->property("text").toString();
            out << (text.isEmpty() ? "-" : text + (item->isEnabled() ? "" : " (off)"));
        }
        return out;
    }
    // Takes each state twice, light and dark, under names such as "more_menu_dark". It waits for
    // the fake to be idle first, as a late answer could change the page between the two pictures.
    void shoot(const QString& state) {
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        scene->settle();
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            // Changing the appearance needs a moment of event loop before the window is drawn in
            // the new colours.
            QTest::qWait(30);
            EXPECT_EQ(tb::testing::shoot(*scene->window, "item-actions", state + (dark ? "_dark" : "_light"),
                                         page_size),
                      "")
                << state.toStdString();
        }
        // The appearance is shared by the whole process, so a forced mode left behind would carry
        // over into later tests.
        Appearance::shared().force(std::nullopt);
    }
};

}  // namespace

// The click has to reach the stored favourites and come back to the symbol, so both ends are
// checked after switching on and again after switching off.
TEST(ItemActionsView, TheStarShowsAndTogglesTheFavourite) {
    {
        // Not on a read-only page.
        ActionScene r(login({"P"}), {}, true);
        EXPECT_FALSE(r.shows("favoriteButton"));
    }
    ActionScene s(login({"P"}));
    ASSERT_TRUE(s.page && s.detail);
    QQuickItem* star = s.find("favoriteButton");
    ASSERT_TRUE(star && star->isVisible());
    QQuickItem* symbol = s.find("star");
    EXPECT_EQ(symbol->property("name").toString(), "star");
    // The click goes to a place on the screen, so the layout has to be finished before the star is
    // clicked.
    s.scene->settle();
    s.scene->click(star);
    EXPECT_TRUE(s.h.model->prefs()->isFavorite("a"));
    EXPECT_EQ(symbol->property("name").toString(), "star.fill");
    EXPECT_EQ(symbol->property("color").value<QColor>(), tb::app::BrandColor::shared().yellow());
    s.scene->click(star);
    EXPECT_FALSE(s.h.model->prefs()->isFavorite("a"));
    EXPECT_EQ(symbol->property("name").toString(), "star");
}

// Follows one menu through two items: first one in two vaults seen inside W, then the same item in
// one vault, without a password or earlier versions. The second half runs on the same page, so it
// also shows that the menu is updated in place.
TEST(ItemActionsView, TheMoreMenuOnAnItemInTwoVaults) {
    ActionScene s(login({"P", "W"}), "W");
    ASSERT_TRUE(s.page && s.detail);
    s.scene->settle();
    s.scene->click(s.find("more"));
    QObject* more = s.page->findChild<QObject*>("moreMenu");
    // The entries can be relied on only once the menu has finished opening, which takes some turns
    // of the event loop.
    ASSERT_TRUE(Harness::settle([&] { return more->property("opened").toBool(); }));
    EXPECT_EQ(s.menu(), (QStringList{"Copy Password", "Copy Username", "-", "Add to Vault", "Move to",
                                     "Remove from This Vault", "Duplicate", "Share…", "Sharing History",
                                     "Item History…", "-", "Delete"}));
    s.shoot("more_menu");
    // Choosing an entry acts: the copy lands on the clipboard.
    s.scene->click(s.find("more.copyUsername"));
    EXPECT_EQ(s.h.layer.text(), "ann@example.com");
    // The row it came from says "Copied", as after a copy of its own.
    QQuickItem* row = s.find("row_username");
    ASSERT_TRUE(row);
    // The row is a holder whose "item" property is the actual field, and the "copied" mark lives
    // on that field.
    auto* field = row->property("item").value<QQuickItem*>();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->property("copied").toBool());
    // The password row must stay unmarked, so the mark follows the entry that was chosen and isn't
    // set on the whole page.
    EXPECT_FALSE(s.find("row_value")->property("item").value<QQuickItem*>()->property("copied").toBool());
    // The menu follows the item: without versions, history is off.
    s.page->setProperty("entry", QVariant::fromValue(login({"P"}, {{"versions", 0}, {"value", ""}})));
    // Choosing the copy closed the menu. It has to be gone before the next click, or that click
    // could land on the menu that is still closing.
    ASSERT_TRUE(Harness::settle([&] { return !more->property("visible").toBool(); }));
    s.scene->settle();
    s.scene->click(s.find("more"));
    ASSERT_TRUE(Harness::settle([&] { return more->property("opened").toBool(); }));
    // "Copy Password" went with the empty value and "Remove from This Vault" with the second
    // vault, while the history entry stays in place but disabled.
    EXPECT_EQ(s.menu().join('|').toStdString(),
              QStringList({"Copy Username", "-", "Add to Vault", "Move to", "Duplicate", "Share…", "Sharing History",
                           "Item History… (off)", "-", "Delete"})
                  .join('|')
                  .toStdString());
    // The submenus list the vaults the item could join; choosing one there
    // moves it from the vault it is seen in, here its own.
    for (int i : {2, 3}) {
        // Positions 2 and 3 are "Add to Vault" and "Move to" in the list just checked: 0 is the
        // username copy and 1 the divider. A change in the order of the menu has to be repeated
        // here.
        QQuickItem* holder = nullptr;
        QMetaObject::invokeMethod(more, "itemAt", Q_RETURN_ARG(QQuickItem*, holder), Q_ARG(int, i));
        ASSERT_TRUE(holder) << i;
        QObject* sub = holder->property("subMenu").value<QObject*>();
        ASSERT_TRUE(sub) << i;
        // Of the four vaults, P already holds the item and R is read-only, which leaves Work at 0
        // and Projects at 1.
        EXPECT_EQ(sub->property("count").toInt(), 2);
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(sub, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 1));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->property("text").toString(), "Projects");
        // Emitting the signal stands in for a click, so the submenu needn't be open. It is done
        // for "Move to" alone, to keep the add from sending a call of its own.
        if (i == 3) QMetaObject::invokeMethod(entry, "triggered");
    }
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_move") == 1; }));
    // The page was opened for W and that was not changed, but the new entry isn't filed there. The
    // move therefore starts from P, the item's own vault.
    EXPECT_EQ(element_at(tb::testing::sentParams(s.h.fake, "secrets_move"), 0).toObject(),
              (QJsonObject{{"vault", "P"}, {"id", "a"}, {"to_vault", "X"}}));
}

// The dialog doesn't wait for the core, while the owner hears of the deletion only after the core
// has answered. Holding the reply makes the time between the two visible.
TEST(ItemActionsView, TheDeleteDialogClosesAtOnceAndStartsItsTask) {
    ActionScene s(login({"P", "W"}));
    ASSERT_TRUE(s.page && s.detail);
    // The signal belongs to a QML item and has no C++ member to point to, so the spy finds it by
    // its text signature.
    QSignalSpy deleted(s.page, SIGNAL(deleted()));
    s.detail->choose("delete");
    QObject* dialog = s.page->findChild<QObject*>("deleteDialog");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QString::fromUtf8("Delete \u201CBank\u201D?"));
    // One button per vault that can be written to, in the order of the item's vaults.
    EXPECT_EQ(s.texts("removeFrom"),
              (QStringList{QString::fromUtf8("Remove from \u201CPersonal\u201D"), QString::fromUtf8("Remove from \u201CWork\u201D")}));
    s.shoot("delete_dialog");
    // Registered after the picture was taken, because shoot() waits for the fake to be idle, and
    // before the click that sends the call.
    s.h.fake.reply("secrets_delete", Reply::ok(QJsonObject{}).hold());
    s.scene->click(s.find("deleteEverywhere"));
    // Closed while the core still works.
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->askDelete(); }));
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    // The call is known to be held at this point, so a signal now would mean that the page
    // reported the deletion before the core had done it.
    EXPECT_EQ(deleted.count(), 0);
    s.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return deleted.count() == 1; }));
    EXPECT_EQ(tb::testing::sentParams(s.h.fake, "secrets_delete").value(0).toObject().value("everywhere"), true);
}

// Both vaults hold the item, yet neither gets a button: R can't be written to, and P isn't the
// vault being viewed. What remains is deleting everywhere, or cancelling.
TEST(ItemActionsView, InsideAReadOnlyVaultTheDialogOffersOnlyDeleteEverywhere) {
    ActionScene s(login({"P", "R"}), "R");
    ASSERT_TRUE(s.page && s.detail);
    s.detail->choose("delete");
    QObject* dialog = s.page->findChild<QObject*>("deleteDialog");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_TRUE(s.texts("removeFrom").isEmpty());
    EXPECT_TRUE(s.shows("deleteEverywhere"));
    // Cancel changes nothing.
    s.scene->settle();
    s.scene->click(s.find("deleteCancel"));
    ASSERT_TRUE(Harness::settle([&] { return !s.detail->askDelete(); }));
    // Gives a deletion started by mistake time to reach the fake before its calls are counted.
    QTest::qWait(20);
    EXPECT_EQ(s.h.sent("secrets_delete"), 0);
}

// Checks which parts of the card depend on the number of vaults, on the vault's role and on the
// page being read-only.
TEST(ItemActionsView, TheVaultsCard) {
    const QString footnote = "One item in 2 vaults: a change here changes it in all of them.";
    struct Case {
        const char* state;
        QStringList in;
        bool readOnly;
        QStringList titles;
        int removeMenus, dividers;
        bool add;
        QString footnote;
    };
    // The dividers are one fewer than the rows, with the add row counted: one vault plus the add
    // row gives 1, two plus the add row 2, and two without it 1. A remove menu needs a second
    // vault and a writable row, so P has one beside R and R has none.
    const Case cases[] = {
        {"vaults_one", {"P"}, false, {"Personal"}, 0, 1, true, ""},
        {"vaults_two_read_only", {"P", "R"}, false, {"Personal", "Family"}, 1, 2, true, footnote},
        {"vaults_read_only_page", {"P", "W"}, true, {"Personal", "Work"}, 0, 1, false, ""},
    };
    for (const Case& c : cases) {
        ActionScene s(login(c.in), {}, c.readOnly);
        ASSERT_TRUE(s.page && s.detail);
        s.scene->settle();
        EXPECT_EQ(s.texts("vaultTitle"), c.titles) << c.state;
        EXPECT_EQ(Scene::visible(s.all("removeMenu")), c.removeMenus) << c.state;
        EXPECT_EQ(Scene::visible(s.all("vaultDivider")), c.dividers) << c.state;
        EXPECT_EQ(s.shows("addToVault"), c.add) << c.state;
        EXPECT_EQ(s.texts("vaultsFootnote").join(""), c.footnote) << c.state;
        // The card shows at the page's foot.
        if (QQuickItem* card = s.find("vaultsCard")) {
            // The card is below the visible part of the page, so the loop climbs from the card
            // through its parents to the nearest scrolling area.
            QObject* flick = nullptr;
            for (QQuickItem* at = card; at && !flick; at = at->parentItem())
                if (at->inherits("QQuickFlickable")) flick = at;
            // The card's position is measured against the visible area, which equals the scroll
            // distance only because the page hasn't been scrolled yet. It brings the top of the
            // card to the top of the view.
            if (flick) flick->setProperty("contentY", card->mapToItem(qobject_cast<QQuickItem*>(flick), QPointF()).y());
        }
        s.shoot(c.state);
    }
}

// The add and the removal run on one page in turn. Removing is done from the row of W, the vault
// being viewed, since that is the case in which the page must send "deleted".
TEST(ItemActionsView, TheVaultsCardRemovesAndAdds) {
    ActionScene s(login({"P", "W"}), "W");
    ASSERT_TRUE(s.page && s.detail);
    QSignalSpy deleted(s.page, SIGNAL(deleted()));
    // The add row's menu lists the vault the item could join.
    s.h.fake.reply("secrets_vault_add", Reply::ok(QJsonObject{}));
    // Index 3 is X, the writable vault the item isn't in. The add is started on the detail model
    // directly, without opening a menu.
    s.detail->startAddTo(QVariant::fromValue(element_at(vaults(), 3)));
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_vault_add") == 1; }));
    EXPECT_EQ(element_at(tb::testing::sentParams(s.h.fake, "secrets_vault_add"), 0).toObject(),
              (QJsonObject{{"id", "a"}, {"vault", "X"}}));
    // Each row's menu holds its one entry.
    QList<QObject*> removes;
    for (QQuickItem* menu : s.all("removeMenu"))
        if (menu->isVisible()) removes << menu->findChild<QObject*>("removeFromVault");
    // P and W can both be written to, so both rows have a menu. The two fatal checks guard the
    // indexing and the call on removes[1] below.
    ASSERT_EQ(removes.size(), 2);
    ASSERT_TRUE(removes[0] && removes[1]);
    // Removing from the vault browsed: the page tells its owner.
    QMetaObject::invokeMethod(removes[1], "triggered");
    ASSERT_TRUE(Harness::settle([&] { return deleted.count() == 1; }));
    EXPECT_EQ(element_at(tb::testing::sentParams(s.h.fake, "secrets_delete"), 0).toObject(),
              (QJsonObject{{"id", "a"}, {"vault", "W"}}));
}

// Takes the sheet through a full list, an empty one and a refused restore, opening it by the
// page's flag and closing it by its own button.
TEST(ItemActionsView, TheHistorySheet) {
    struct Case {
        const char* state;
        Reply reply;
        int cards;
        bool none;
        QString problem;
    };
    // The third case starts with a load that succeeds; its problem text is used later as the
    // failure of a restore. One version keeps the search for the restore button unambiguous.
    const Case cases[] = {
        {"history_three",
         Reply::ok(QJsonArray{version("2024-08-20T09:30:00Z", "hunter3", "ann@example.com"),
                              version("2024-06-02T14:00:00.5Z", "hunter1", ""),
                              version("2024-03-11T08:15:00Z", "letmein", "ann")}),
         3, false, ""},
        {"history_none", Reply::ok(QJsonArray{}), 0, true, ""},
        {"history_problem", Reply::ok(QJsonArray{version("2024-05-01T10:00:00.123456789Z", "old", "ann")}), 1,
         false, "not found: that version of Bank"},
    };
    for (const Case& c : cases) {
        ActionScene s(login({"P"}));
        ASSERT_TRUE(s.page && s.detail);
        s.h.fake.reply("secrets_item_history", c.reply);
        // Setting the flag opens the sheet, which sends the request, so the history reply had to
        // be registered first.
        s.detail->setHistory(true);
        QObject* sheet = s.page->findChild<QObject*>("historySheet");
        ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); })) << c.state;
        ASSERT_TRUE(Harness::settle([&] { return s.h.sent("secrets_item_history") == 1 && s.h.fake.quiet(); }));
        // The reply reaches the sheet a turn later.
        ASSERT_TRUE(Harness::settle([&] { return Scene::visible(s.all("restoreVersion")) == c.cards; })) << c.state;
        // Only the case with a problem text goes on to restore, and the same text serves as the
        // core's error and as the line expected in the sheet.
        if (!c.problem.isEmpty()) {
            s.h.fake.reply("secrets_restore_version", Reply::fail(c.problem, "not_found"));
            s.scene->settle();
            s.scene->click(s.find("restoreVersion"));
            ASSERT_TRUE(Harness::settle([&] { return s.shows("historyProblem"); })) << c.state;
            // The time has gone through the list and the button by now and must still carry all
            // nine decimals.
            EXPECT_EQ(element_at(tb::testing::sentParams(s.h.fake, "secrets_restore_version"), 0).toObject().value("written_at"),
                      "2024-05-01T10:00:00.123456789Z");
        }
        s.scene->settle();
        // Counted again because a restore may have failed in between, and the card has to stay on
        // screen beside the error line.
        EXPECT_EQ(Scene::visible(s.all("restoreVersion")), c.cards) << c.state;
        EXPECT_EQ(s.shows("noVersions"), c.none) << c.state;
        EXPECT_EQ(s.texts("historyProblem").join(""), c.problem) << c.state;
        s.shoot(c.state);
        // Done closes it and clears the page's flag.
        s.scene->click(s.find("historyDone"));
        ASSERT_TRUE(Harness::settle([&] { return !s.detail->history(); })) << c.state;
    }
}

// Goes the whole way from the menu entry to the signal of the page: the id in the core's reply
// must reach the owner unchanged.
TEST(ItemActionsView, APagesDuplicateAsksItsOwnerToShowTheCopy) {
    ActionScene s(login({"P"}));
    ASSERT_TRUE(s.page && s.detail);
    QSignalSpy moved(s.page, SIGNAL(moved(QString)));
    s.h.fake.reply("secrets_duplicate", Reply::ok(QJsonObject{{"result", QJsonObject{{"id", "copy-id"}}}}));
    s.scene->settle();
    s.scene->click(s.find("more"));
    QObject* more = s.page->findChild<QObject*>("moreMenu");
    // The entry can take a click only when the menu is fully open.
    ASSERT_TRUE(Harness::settle([&] { return more->property("opened").toBool(); }));
    s.scene->click(s.find("more.duplicate"));
    ASSERT_TRUE(Harness::settle([&] { return moved.count() == 1; }));
    EXPECT_EQ(moved[0][0].toString(), "copy-id");
}

}  // namespace item_actions_view_test
