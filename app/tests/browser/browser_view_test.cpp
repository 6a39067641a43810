// The browser window's state on the fake core: the discard guard and its
// prompt, the selection rules, the search rule, the new-vault prompt, the
// vault and bucket sheets, the stored list order and the in-app
// notifications.
#include <QJsonArray>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

#include "app_bus.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "model_harness.hpp"

namespace browser_view_test {

using tb::app::AppBus;
using tb::app::BrowserViewModel;
using tb::app::BucketPlace;
using tb::app::EditorTarget;
using tb::app::Entry;
using tb::app::Finding;
using tb::app::ItemKind;
using tb::app::Passkey;
using tb::app::SidebarItem;
using tb::app::SortOrder;
using tb::app::kit::ItemFilter;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;

namespace {

// A window that was given its model and no section stands here, and the tests that set none rely
// on it.
const SidebarItem all_items = SidebarItem::section(Section::all);

// The window on a model with two vaults and three items.
struct Window {
    // Declared before browser and so destroyed after it: the model outlives the view model that
    // points to it.
    Harness h;
    BrowserViewModel browser;

    // The model is filled before it is handed over, so the view model finds rows at once and
    // selects the first, "a".
    Window() {
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                          {browser_item("a", "Alpha"), browser_item("b", "Beta"),
                           browser_item("c", "Gamma", {{"vault_id", "W"}})});
        browser.setModel(h.model.get());
    }
    const Entry& entry(int i) const { return h.model->entries()[i]; }
    // An editor on the first item, with or without unsaved changes.
    void openEditor(bool dirty) {
        browser.edit(entry(0));
        browser.setDirty(dirty);
    }
};

enum class Editor { none, clean, dirty };

}  // namespace

// leave() either runs its action at once or holds it until discardChanges() or keepEditing()
// answers the prompt. Each row follows a fresh window through to its end state.
TEST(BrowserGuard, RunsAtOnceOrAsksFirstByTheEditorsState) {
    struct Case {
        Editor editor;
        bool discard;  // the answer, when asked
        bool asked;
        bool ran;
        bool animated;
    };
    // animated is expected just where no editor was open; leaving a clean editor runs at once too,
    // yet without animation.
    const Case cases[] = {
        {Editor::none, false, false, true, true},
        {Editor::clean, false, false, true, false},
        {Editor::dirty, true, true, true, false},
        {Editor::dirty, false, true, false, false},
    };
    for (const Case& c : cases) {
        Window w;
        // The picker is open beforehand in the row without an editor, so the later check shows
        // that leave() closes it.
        w.browser.setChoosing(c.editor == Editor::none);
        if (c.editor != Editor::none) w.openEditor(c.editor == Editor::dirty);
        int runs = 0;
        w.browser.leave([&] { ++runs; });
        EXPECT_EQ(w.browser.confirmDiscard(), c.asked);
        if (c.asked) {
            EXPECT_EQ(runs, 0);
            EXPECT_TRUE(w.browser.editing());
            if (c.discard) w.browser.discardChanges();
            else w.browser.keepEditing();
            EXPECT_FALSE(w.browser.confirmDiscard());
        }
        EXPECT_EQ(runs, c.ran ? 1 : 0) << int(c.editor);
        // The editor is gone exactly when the action ran. With a dirty editor and "keep", runs is
        // 0 and both the editor and its unsaved state remain.
        EXPECT_EQ(bool(w.browser.editing()), !c.ran);
        EXPECT_EQ(w.browser.dirty(), !c.ran && c.editor == Editor::dirty);
        EXPECT_FALSE(w.browser.choosing());
        EXPECT_EQ(w.browser.animated(), c.animated);
        // The held action runs once at most.
        w.browser.discardChanges();
        // In the row that kept editing, this late call also shows that keepEditing() dropped the
        // held action: runs stays 0.
        EXPECT_EQ(runs, c.ran ? 1 : 0);
    }
}

TEST(BrowserGuard, SelectingGoesThroughTheGuardUnlessNothingChanges) {
    Window w;
    ASSERT_EQ(w.browser.selected(), QString("a"));
    // The same row: nothing, the open editor stays.
    w.openEditor(true);
    w.browser.select("a");
    EXPECT_FALSE(w.browser.confirmDiscard());
    EXPECT_TRUE(w.browser.editing());
    // Another row with unsaved changes asks; "Discard Changes" selects it.
    w.browser.select("b");
    EXPECT_TRUE(w.browser.confirmDiscard());
    // The selection moves when the prompt is answered, not when the row is chosen, so keeping the
    // editor leaves it and the list in agreement.
    EXPECT_EQ(w.browser.selected(), QString("a"));
    w.browser.discardChanges();
    EXPECT_EQ(w.browser.selected(), QString("b"));
    EXPECT_FALSE(w.browser.editing());
    // The same row while the picker shows closes the picker.
    w.browser.setChoosing(true);
    w.browser.select("b");
    EXPECT_FALSE(w.browser.choosing());
    EXPECT_EQ(w.browser.selected(), QString("b"));
    // "" selects nothing.
    w.browser.select("");
    EXPECT_EQ(w.browser.selected(), std::nullopt);
}

// When the selected row vanishes, the selection moves to the first remaining one, or to none in an
// empty list. An open editor suspends this, so a refill can't move the selection away from the
// item being edited.
TEST(BrowserSelection, KeepsAShownRowInItemSectionsWithoutAnEditor) {
    Window w;
    EXPECT_EQ(w.browser.selected(), QString("a"));  // the first row on being given the model
    w.browser.select("b");
    // The selected item goes: the first remaining row.
    tb::testing::fill(*w.h.model, w.h.model->vaults(), {browser_item("a", "Alpha"), browser_item("c", "Gamma")});
    EXPECT_EQ(w.browser.selected(), QString("a"));
    // A search hiding it moves it too.
    w.browser.setSearch("gam");
    EXPECT_EQ(w.browser.selected(), QString("c"));
    w.browser.setSearch("");
    // Clearing the search makes Alpha the first row again, but the selection moves only when its
    // own row is gone.
    EXPECT_EQ(w.browser.selected(), QString("c"));  // still shown: kept
    // While the editor is open the selection stays.
    w.openEditor(false);
    tb::testing::fill(*w.h.model, w.h.model->vaults(), {browser_item("a", "Alpha")});
    // c has left the model and is still selected, because the editor is open. Closing the editor
    // with an empty action lets the rule apply again.
    EXPECT_EQ(w.browser.selected(), QString("c"));
    w.browser.leave([] {});
    // An empty list: none.
    w.browser.setSection(SidebarItem::vault("W"));
    EXPECT_EQ(w.browser.selected(), std::nullopt);
    // Only passkeys shown: the first of them.
    Passkey key;
    key.id = "k1";
    key.site = "example.org";
    w.h.model->setPasskeys({key});
    w.browser.setFilter(ItemFilter::category("passkeys"));
    // Passkeys share the selection with items, and the prefix keeps the two kinds of id apart. The
    // section is still W: the chip, not the section, brings passkeys in.
    EXPECT_EQ(w.browser.selected(), QString("passkey:k1"));
    w.h.model->setPasskeys({});
    EXPECT_EQ(w.browser.selected(), std::nullopt);
}

TEST(BrowserSelection, SpecialPagesKeepTheirOwnAndPasswordHealthTakesTheFirstFinding) {
    Window w;
    // These pages show no item rows, so b stays selected even after a refill without it. The
    // second refill brings b back so that the next round can select it.
    for (Section page : {Section::trash, Section::files}) {
        w.browser.setSection(all_items);
        w.browser.select("b");
        w.browser.setSection(SidebarItem::section(page));
        tb::testing::fill(*w.h.model, w.h.model->vaults(), {browser_item("c", "Gamma")});
        EXPECT_EQ(w.browser.selected(), QString("b")) << int(page);
        tb::testing::fill(*w.h.model, w.h.model->vaults(),
                          {browser_item("a", "Alpha"), browser_item("b", "Beta"), browser_item("c", "Gamma")});
    }
    w.browser.setSection(SidebarItem::bucket("B"));
    EXPECT_EQ(w.browser.selected(), QString("b"));
    Finding first;
    first.id = "P/Beta";
    Finding second;
    second.id = "P/Alpha";
    // Beta's finding is given first, so the expected one is first in the model's order, not in the
    // alphabet. On this page the selection holds a finding's id, not an item's.
    w.h.model->setFindings({first, second});
    w.browser.setSection(SidebarItem::section(Section::passwordHealth));
    EXPECT_EQ(w.browser.selected(), QString("P/Beta"));
    w.browser.setSection(all_items);
    w.h.model->setFindings({});
    w.browser.setSection(SidebarItem::section(Section::passwordHealth));
    EXPECT_EQ(w.browser.selected(), std::nullopt);
    // Back in an item section, the first row.
    w.browser.setSection(all_items);
    EXPECT_EQ(w.browser.selected(), QString("a"));
}

// A special page has no item rows to narrow down, so typing there switches to all items; sections
// that show items keep their place.
TEST(BrowserSearch, FromASpecialPageJumpsToAllItems) {
    struct Case {
        SidebarItem section;
        QString search;
        SidebarItem after;
    };
    const Case cases[] = {
        {SidebarItem::section(Section::trash), "a", all_items},
        {SidebarItem::section(Section::passwordHealth), "a", all_items},
        {SidebarItem::section(Section::files), " ", all_items},
        {SidebarItem::bucket("B"), "a", all_items},
        {SidebarItem::vault("W"), "a", SidebarItem::vault("W")},
        {SidebarItem::section(Section::favorites), "a", SidebarItem::section(Section::favorites)},
    };
    for (const Case& c : cases) {
        Window w;
        // "x" is set while all items show, where it causes no jump. Clearing it on the page is
        // then a real change, and shows that an empty search doesn't leave the page.
        w.browser.setSearch("x");
        w.browser.setSection(c.section);
        w.browser.setSearch("");  // clearing changes nothing
        EXPECT_EQ(w.browser.section(), c.section);
        w.browser.setSearch(c.search);
        EXPECT_EQ(w.browser.section(), c.after) << int(c.section.kind);
    }
}

TEST(BrowserNewVault, CreatesTheTrimmedNameAndSelectsIt) {
    struct Case {
        QString typed;
        std::optional<QString> sent;
    };
    // Blanks, tabs and Unicode space separators are dropped at both ends, a line break isn't. A
    // name with nothing left is not sent at all.
    const Case cases[] = {
        {"  Work  ", "Work"},
        {"\t\u00a0Home\u2003", "Home"},
        {"Notes\n", "Notes\n"},  // line breaks stay
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        Window w;
        if (c.sent) {
            w.h.fake.reply("secrets_vault_create", Reply::ok(QJsonObject{{"id", "N"}}));
            // The list after the change holds a vault named almost alike
            // first, then the one.
            w.h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{
                QJsonObject{{"id", "X"}, {"name", *c.sent + " "}}, QJsonObject{{"id", "N"}, {"name", *c.sent}}}));
        }
        w.browser.setNamingVault(true);
        w.browser.setVaultName(c.typed);
        w.browser.createVault();
        // Checked before any waiting: the prompt closes at once, without the core's answer, and
        // for a blank name too.
        EXPECT_FALSE(w.browser.namingVault());
        if (!c.sent) {
            QTest::qWait(20);
            EXPECT_EQ(w.h.sent("secrets_vault_create"), 0);
            EXPECT_EQ(w.browser.section(), all_items);
            continue;
        }
        // The section changes after the vault list has come back, so it is waited for. Landing on
        // N and not X shows an exact match: "Work " with a trailing blank isn't "Work".
        ASSERT_TRUE(Harness::settle([&] { return w.browser.section() == SidebarItem::vault("N"); }))
            << c.typed.toStdString();
        EXPECT_EQ(sentParams(w.h.fake, "secrets_vault_create"),
                  (QList<QJsonValue>{QJsonObject{{"name", *c.sent}}}));
    }
}

TEST(BrowserNewVault, NotFoundByNameKeepsTheSectionAndAFailureIsExplained) {
    {
        Window w;
        w.browser.setSection(SidebarItem::vault("W"));
        w.h.fake.reply("secrets_vault_create", Reply::ok(QJsonObject{{"id", "N"}}));
        // The new vault is looked up by name, and case matters: "work" isn't "Work", although the
        // listed id N equals the one in the create reply. Finding no match raises no error.
        w.h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{QJsonObject{{"id", "N"}, {"name", "work"}}}));
        w.browser.setVaultName("Work");
        w.browser.createVault();
        ASSERT_TRUE(Harness::settle([&] { return w.h.sent("secrets_items") > 0 && w.h.fake.quiet(); }));
        QTest::qWait(20);
        EXPECT_EQ(w.browser.section(), SidebarItem::vault("W"));
        EXPECT_EQ(w.h.model->error(), std::nullopt);
    }
    {
        Window w;
        w.h.fake.reply("secrets_vault_create", Reply::fail("api error (400): vault name taken"));
        w.browser.setVaultName("Work");
        w.browser.createVault();
        ASSERT_TRUE(Harness::settle([&] { return w.h.model->error().has_value(); }));
        // The core's text is reworded for the user: "api error (400): " goes, the first letter
        // becomes a capital and a full stop is added.
        EXPECT_EQ(w.h.model->error(), QString("Vault name taken."));
        EXPECT_EQ(w.browser.section(), all_items);
    }
}

// vaultDeleted() judges sheet and section apart: a sheet for the deleted vault closes, and a
// section on it gives way to all items, whatever the other one does.
TEST(BrowserSheets, DeletingTheShownVaultReturnsToAllItems) {
    struct Case {
        SidebarItem section;
        QString sheet;
        SidebarItem after;
        QString sheetAfter;
    };
    const Case cases[] = {
        {SidebarItem::vault("W"), "W", all_items, ""},
        {SidebarItem::vault("P"), "W", SidebarItem::vault("P"), ""},
        {SidebarItem::section(Section::favorites), "W", SidebarItem::section(Section::favorites), ""},
        // Another vault's sheet opened meanwhile stays; the selection still
        // leaves the deleted vault.
        {SidebarItem::vault("W"), "P", all_items, "P"},
        {SidebarItem::vault("W"), "", all_items, ""},
    };
    for (const Case& c : cases) {
        Window w;
        w.browser.setSection(c.section);
        w.browser.setSettingsVault(c.sheet);
        // W is still in the model, so both changes come from this call and not from a new vault
        // list.
        w.browser.vaultDeleted("W");
        EXPECT_EQ(w.browser.settingsVault(), c.sheetAfter) << c.sheet.toStdString();
        EXPECT_EQ(w.browser.section(), c.after) << c.sheet.toStdString();
    }
}

TEST(BrowserSheets, ANewBucketIsShownFromTheStartAndTheAccountTabIsStored) {
    Window w;
    // An album is left open first. If the place weren't reset, the new bucket would be shown
    // inside "Trips" and not from its start.
    w.browser.setBucketPlace({BucketPlace::Case::album, "Trips"});
    w.browser.bucketCreated("B1");
    EXPECT_EQ(w.browser.section(), SidebarItem::bucket("B1"));
    EXPECT_EQ(w.browser.bucketPlace(), BucketPlace{});
    w.h.settings.set("settingsTab", "data");
    w.browser.openAccount();
    EXPECT_EQ(w.h.settings.text("settingsTab"), "account");
}

TEST(BrowserSort, StoredUnderListSortAndABogusTextReadsTitle) {
    Window w;
    // The setting is written past the view model, and sort() still reflects it. The order lives in
    // the settings, which is why a second view model reads the same one.
    w.h.settings.set("listSort", "bogus");
    EXPECT_EQ(w.browser.sort(), SortOrder::title);
    w.browser.setSortText("edited");
    EXPECT_EQ(w.h.settings.text("listSort"), "edited");
    BrowserViewModel again;
    again.setModel(w.h.model.get());
    EXPECT_EQ(again.sort(), SortOrder::edited);
    w.h.settings.set("listSort", "nonsense");
    EXPECT_EQ(w.browser.sort(), SortOrder::title);
}

TEST(BrowserRows, AreRecomputedOnlyWhenAnInputChanges) {
    Window w;
    QSignalSpy rows(&w.browser, &BrowserViewModel::rowsChanged);
    EXPECT_EQ(tb::testing::row_ids(w.browser.shown()), (QStringList{"a", "b", "c"}));
    w.browser.setSearch("");
    w.browser.setSection(all_items);
    EXPECT_EQ(rows.count(), 0);
    w.h.model->prefs()->toggleFavorite("b");
    w.browser.setFilter(ItemFilter::favorites());
    EXPECT_EQ(tb::testing::row_ids(w.browser.shown()), (QStringList{"b"}));
    // Marking b while the chip shows all items leaves the same rows, so the toggle and the chip
    // together give one signal.
    EXPECT_EQ(rows.count(), 1);
    // The favourites move: the rows follow.
    w.h.model->prefs()->toggleFavorite("a");
    // Favourites appear in list order, not in the order they were marked: a comes before b
    // although it was toggled later.
    EXPECT_EQ(tb::testing::row_ids(w.browser.shown()), (QStringList{"a", "b"}));
    EXPECT_EQ(tb::testing::group_lines(w.browser.groups()), (QStringList{"A: a", "B: b"}));
    EXPECT_EQ(w.browser.groupList().size(), 2);
}

// The view model reacts to the bus within the emit, so its state is checked right afterwards
// without waiting.
TEST(BrowserNotifications, EachDoesItsWorkAndWrongPayloadsAreIgnored) {
    Window w;
    AppBus& bus = AppBus::shared();
    emit bus.selectFilter(ItemFilter::category("cards"));
    EXPECT_EQ(w.browser.filter(), ItemFilter::category("cards"));
    EXPECT_TRUE(w.browser.animated());
    emit bus.selectSection(SidebarItem::vault("W"));
    EXPECT_EQ(w.browser.section(), SidebarItem::vault("W"));
    EXPECT_FALSE(w.browser.animated());
    emit bus.openPasswordHealth();
    EXPECT_EQ(w.browser.section(), SidebarItem::section(Section::passwordHealth));
    emit bus.selectSection(all_items);
    emit bus.selectItem("c");
    EXPECT_EQ(w.browser.selected(), QString("c"));
    // An empty id is ignored on the bus, while select("") on the view model clears the selection.
    emit bus.selectItem("");  // like no object
    EXPECT_EQ(w.browser.selected(), QString("c"));
    emit bus.editItem("nobody");
    EXPECT_FALSE(w.browser.editing());
    emit bus.editItem("");
    EXPECT_FALSE(w.browser.editing());
    emit bus.editItem("b");
    EXPECT_EQ(w.browser.selected(), QString("b"));
    ASSERT_TRUE(w.browser.editing());
    EXPECT_EQ(w.browser.editing()->key(), "edit-b");
    // The picker without a kind (the cards chip would start a card).
    w.browser.leave([] {});
    emit bus.selectFilter(ItemFilter::all());
    emit bus.newItem(std::nullopt);
    EXPECT_TRUE(w.browser.choosing());
}

TEST(BrowserNotifications, SelectAndEditItemAskFirstOverUnsavedChanges) {
    struct Case {
        std::function<void(AppBus&)> post;
        QString selected;
        std::optional<QString> editor;  // the key after "Discard Changes"
    };
    const Case cases[] = {
        {[](AppBus& bus) { emit bus.selectItem("c"); }, "c", std::nullopt},
        {[](AppBus& bus) { emit bus.editItem("c"); }, "c", QString("edit-c")},
    };
    for (const Case& c : cases) {
        for (bool discard : {false, true}) {
            // The bus is one shared object that reaches each living view model, so a new window
            // per answer keeps one round from acting on another.
            Window w;
            w.openEditor(true);
            c.post(AppBus::shared());
            EXPECT_TRUE(w.browser.confirmDiscard());
            EXPECT_EQ(w.browser.editing()->key(), "edit-a");
            if (!discard) {
                w.browser.keepEditing();
                EXPECT_EQ(w.browser.selected(), QString("a"));
                EXPECT_EQ(w.browser.editing()->key(), "edit-a");
                EXPECT_TRUE(w.browser.dirty());
                continue;
            }
            w.browser.discardChanges();
            EXPECT_EQ(w.browser.selected(), c.selected);
            // After discarding, selectItem leaves no editor, while editItem opens one for c in
            // place of a's, without unsaved changes.
            EXPECT_EQ(w.browser.editing() ? std::optional(w.browser.editing()->key()) : std::nullopt, c.editor);
            EXPECT_FALSE(w.browser.dirty());
        }
    }
}

TEST(BrowserNotifications, NewItemOfAKindOverUnsavedChangesAsksThenOpensIt) {
    Window w;
    w.openEditor(true);
    emit AppBus::shared().newItem(ItemKind(ItemKind::note));
    EXPECT_TRUE(w.browser.confirmDiscard());
    w.browser.discardChanges();
    // The editor is waited for, not expected straight after the answer. Its key holds the kind and
    // the vault P, where an existing item's key holds its id.
    ASSERT_TRUE(Harness::settle([&] { return w.browser.editing().has_value(); }));
    EXPECT_EQ(w.browser.editing()->key(), "edit-new/note/P");
    EXPECT_FALSE(w.browser.dirty());
}

}  // namespace browser_view_test
