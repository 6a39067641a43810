// The item list's rows as a list model (changes arrive as inserts, removes
// and moves, never a reset), its menu, empty states, title and subtitle,
// and the detail column's routing with the editor's ways in, on the fake
// core.
#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

#include <tuple>

#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "item_list_model.hpp"
#include "model_harness.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace browser_list_test {

using tb::app::BrowserViewModel;
using tb::app::Entry;
using tb::app::ItemGroup;
using tb::app::ItemKind;
using tb::app::ItemListModel;
using tb::app::Passkey;
using tb::app::SidebarItem;
using tb::app::Trashed;
using tb::app::kit::ItemFilter;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;
using Page = BrowserViewModel::DetailPage::Kind;

namespace {

// Groups of one-letter headings from names: "Ab" goes under "A".
QList<ItemGroup> lettered(const QStringList& names) {
    // A name joins only the newest group, and only when that group has the same letter. "Ab",
    // "Bc", "Ad" therefore gives three groups, A, B and A again, which the tests use to get a
    // repeated heading.
    QList<ItemGroup> out;
    for (const QString& n : names) {
        const QString title = n.left(1);
        if (out.isEmpty() || out.back().title != title) out.append({title, {}});
        // The name doubles as the id, so the expected row keys can be read straight from the
        // input: "Ab" becomes "entry:Ab". The vault map stays empty.
        out.back().items.append(Entry(QJsonObject{{"id", n}, {"name", n}, {"kind", "password"}, {"vault_id", "P"}}, {}));
    }
    return out;
}

// The row keys from top to bottom, so that one comparison checks both which rows exist and their
// order.
QStringList keys(const ItemListModel& list) {
    QStringList out;
    for (const auto& r : list.rows()) out << r.key;
    return out;
}

// A view model on a filled, loaded fake core. Members are destroyed in reverse order, so the
// browser goes before the harness that owns the model it points to; keep `h` declared first.
struct Window {
    Harness h;
    BrowserViewModel browser;

    Window() {
        // The tests address entries by position: 0 is a login with a value and a user name, 1 a
        // note with neither, 2 an item in vault W whose kind the app doesn't know. P is the
        // default vault and R is read-only, which the new-item tests rely on.
        tb::testing::fill(*h.model,
                          {browser_vault("P", "Personal", true), browser_vault("W", "Work"),
                           browser_vault("R", "Shared", false, QString("read"))},
                          {browser_item("a", "Alpha", {{"value", "pw-a"}, {"username", "ann"}}),
                           browser_item("b", "Beta", {{"kind", "note"}}),
                           browser_item("c", "Gamma", {{"vault_id", "W"}, {"kind", "wizardry"}, {"value", "v"}})});
        // Without the loaded flag the subtitle would be a blank and no empty state would ever
        // show.
        h.model->setLoaded(true);
        browser.setModel(h.model.get());
    }
    const Entry& entry(int i) const { return h.model->entries()[i]; }
    // An entry of the menu that carries no text comes out as an empty string, so it still takes a
    // place in the expected lists.
    QStringList menuTexts(int i) const {
        QStringList out;
        for (const QVariant& v : browser.menu(entry(i))) out << v.toMap().value("text").toString();
        return out;
    }
};

}  // namespace

TEST(ItemListRows, ChangeByInsertsRemovesAndMovesNeverAReset) {
    struct Case {
        // The counts are of signals, not of rows: a heading and its entry inserted together are
        // two rows but one insert.
        QStringList before;
        QStringList after;
        int inserted, removed, moved;
    };
    // The last case turns six rows round with four moves: the heading and entry of C go up, then
    // those of B, and the pair of A is left where it ends up. In the fourth case "header:A#1" is
    // removed and "entry:Ad" moves up under the first A.
    const Case cases[] = {
        {{"Ab", "Bc"}, {"Ab", "Ac", "Bc"}, 1, 0, 0},        // one new entry: one insert
        {{"Ab", "Ac", "Bc"}, {"Ab", "Bc"}, 0, 1, 0},
        {{"Ab", "Bc"}, {"Bc", "Ab"}, 0, 0, 2},              // a heading and its entry move up
        {{"Ab", "Bc", "Ad"}, {"Ab", "Ad", "Bc"}, 0, 1, 1},  // the second "A" heading goes
        {{}, {"Ab"}, 1, 0, 0},                               // a run inserts at once
        {{"Ab", "Bc"}, {}, 0, 1, 0},
        {{"Ab", "Bc", "Cd"}, {"Cd", "Bc", "Ab"}, 0, 0, 4},
    };
    for (const Case& c : cases) {
        ItemListModel list;
        // The tester watches the model from before its first fill and checks that each announced
        // change fits the row counts and indexes. In this mode a mismatch is reported as a Qt
        // warning and doesn't abort the run.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
        list.update(lettered(c.before), {});
        // The spies are attached after the first fill, so only the step from `before` to `after`
        // is counted.
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted), removed(&list, &QAbstractItemModel::rowsRemoved),
            moved(&list, &QAbstractItemModel::rowsMoved), reset(&list, &QAbstractItemModel::modelReset);
        list.update(lettered(c.after), {});
        // A second model filled with `after` alone gives the expected rows. The changed model must
        // end up the same, whatever path its inserts, removes and moves took.
        ItemListModel fresh;
        fresh.update(lettered(c.after), {});
        EXPECT_EQ(keys(list), keys(fresh)) << c.after.join(' ').toStdString();
        EXPECT_EQ(inserted.count(), c.inserted) << c.after.join(' ').toStdString();
        EXPECT_EQ(removed.count(), c.removed) << c.after.join(' ').toStdString();
        EXPECT_EQ(moved.count(), c.moved) << c.after.join(' ').toStdString();
        EXPECT_EQ(reset.count(), 0);
    }
}

TEST(ItemListRows, HeadingsThenEntriesThenPasskeysAndHeadingsTakeNoSelection) {
    ItemListModel list;
    Passkey key;
    key.id = "k";
    // The names are out of order on purpose, so the A heading comes twice. The second one gets the
    // key "header:A#1", which keeps the keys unique; without that, matching old rows with new ones
    // by key would be ambiguous.
    list.update(lettered({"Ab", "Bc", "Ad"}), {key});
    EXPECT_EQ(keys(list), (QStringList{"header:A", "entry:Ab", "header:B", "entry:Bc", "header:A#1", "entry:Ad",
                                       "passkey:k"}));
    EXPECT_FALSE(list.selectable(0));
    EXPECT_TRUE(list.selectable(1));
    EXPECT_TRUE(list.selectable(6));
    // There are seven rows, 0 to 6, so row 7 is one past the end and must answer false.
    EXPECT_FALSE(list.selectable(7));
    // A passkey is looked up by its full key, an entry by its bare id. These are the same forms
    // the selection uses. An empty id matches no row and gives -1.
    EXPECT_EQ(list.rowOf("passkey:k"), 6);
    EXPECT_EQ(list.rowOf("Bc"), 3);
    EXPECT_EQ(list.rowOf(""), -1);
    EXPECT_EQ(list.data(list.index(0), ItemListModel::TitleRole).toString(), "A");
    EXPECT_EQ(list.data(list.index(6), ItemListModel::RowIDRole).toString(), "passkey:k");

    // The arrow keys' steps pass headings and stop at the ends.
    const std::tuple<QString, int, QString> steps[] = {
        {"Ab", 1, "Bc"},  {"Bc", -1, "Ab"}, {"Ad", 1, "passkey:k"}, {"passkey:k", -1, "Ad"},
        {"passkey:k", 1, "passkey:k"}, {"Ab", -1, "Ab"}, {"", 1, "Ab"}, {"", -1, "passkey:k"}, {"gone", 1, "Ab"},
    };
    // An empty or vanished selection counts as standing outside the list: a step down lands on the
    // first entry, a step up on the last row. From "Ab" a step up finds only the heading above it,
    // so the selection stays.
    for (const auto& [from, step, to] : steps)
        EXPECT_EQ(list.neighbour(from, step), to) << from.toStdString() << " " << step;
}

TEST(ItemListRows, TheWindowsListFollowsItsRowsWithOneInsertPerNewItem) {
    Window w;
    // Attached once the window has its first rows, so only the refill below is counted.
    QSignalSpy inserted(w.browser.list(), &QAbstractItemModel::rowsInserted),
        reset(w.browser.list(), &QAbstractItemModel::modelReset);
    EXPECT_EQ(keys(*w.browser.list()),
              (QStringList{"header:A", "entry:a", "header:B", "entry:b", "header:G", "entry:c"}));
    // a, b and c keep their ids and so their rows, though c loses its odd kind. Aloe goes under
    // the A heading that is already there, so a single row is inserted; a name with a new letter
    // would have brought a heading too.
    QList<QJsonObject> items{browser_item("a", "Alpha"), browser_item("a2", "Aloe"), browser_item("b", "Beta", {{"kind", "note"}}),
                             browser_item("c", "Gamma", {{"vault_id", "W"}})};
    tb::testing::fill(*w.h.model, w.h.model->vaults(), items);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

TEST(ItemListMenu, OffersWhatTheItemHas) {
    Window w;
    // Each empty string is an entry without text.
    EXPECT_EQ(w.menuTexts(0), (QStringList{"Copy Password", "Copy Username", "", "Add to Favorites", "Edit", ""}));
    EXPECT_EQ(w.menuTexts(1), (QStringList{"", "Add to Favorites", "Edit", ""}));  // no value, no user name
    // The kind "wizardry" has no label of its own, so the copy entry falls back to the general
    // "Copy Value".
    EXPECT_EQ(w.menuTexts(2), (QStringList{"Copy Value", "", "Add to Favorites", "Edit", ""}));  // an unknown kind
    w.browser.act("favorite", w.entry(0));
    // The menu is built anew on each call, so it shows the changed state. Index 3 is the favorites
    // entry, after the two copy entries and the first blank one.
    EXPECT_EQ(element_at(w.menuTexts(0), 3), "Remove from Favorites");
}

TEST(ItemListMenu, CopyingTheValueMarksTheItemUsedAndTheUserNameDoesNot) {
    Window w;
    // This copy goes first, while the recent list is still empty, so a wrongly recorded use can't
    // hide behind the later ones.
    w.browser.act("copyUsername", w.entry(0));
    EXPECT_EQ(w.h.layer.text(), "ann");
    EXPECT_TRUE(w.h.model->prefs()->recent().isEmpty());
    w.browser.act("copyValue", w.entry(2));
    w.browser.act("copyValue", w.entry(0));
    EXPECT_EQ(w.h.layer.text(), "pw-a");
    // The latest use comes first: c was copied before a, and the list reads a, c.
    EXPECT_EQ(w.h.model->prefs()->recent(), (QStringList{"a", "c"}));
}

TEST(ItemListMenu, EditOverUnsavedChangesAsksFirst) {
    Window w;
    w.browser.act("edit", w.entry(0));
    // The key of an editor for an existing item is "edit-" and the item's id. Opening the editor
    // selects the item as well.
    EXPECT_EQ(w.browser.editing()->key(), "edit-a");
    EXPECT_EQ(w.browser.selected(), QString("a"));
    // Clean: replaced at once.
    w.browser.act("edit", w.entry(1));
    EXPECT_EQ(w.browser.editing()->key(), "edit-b");
    w.browser.setDirty(true);
    // With unsaved changes the request for c is held back: the prompt shows and the editor of b
    // stays open.
    w.browser.act("edit", w.entry(2));
    EXPECT_TRUE(w.browser.confirmDiscard());
    EXPECT_EQ(w.browser.editing()->key(), "edit-b");
    // Discarding does more than close the prompt. It also carries out the request that was
    // waiting, so both the editor and the selection move on to c.
    w.browser.discardChanges();
    EXPECT_EQ(w.browser.editing()->key(), "edit-c");
    EXPECT_EQ(w.browser.selected(), QString("c"));
}

TEST(ItemListEmpty, TheFirstCaseThatApplies) {
    struct Case {
        QList<QJsonObject> items;
        SidebarItem section;
        ItemFilter filter;
        QString search;
        // The expected parts of the empty state. An empty action stands for a state that offers no
        // button.
        const char* title;
        const char* symbol;
        const char* action;
    };
    // A single item that is no favorite, no card and not in vault W, so each of the later cases
    // hides it for a different reason.
    const QList<QJsonObject> one{browser_item("a", "Alpha")};
    // The order of the checks matters. The first two cases both have no items and differ only in
    // the search text, and the search wins. With items present, an empty section is told apart
    // from a filter that hides what the section holds; only the filter offers "showAll".
    const Case cases[] = {
        {{}, SidebarItem::section(Section::all), ItemFilter::all(), "zz", "No Results for “zz”", "magnifyingglass", ""},
        {{}, SidebarItem::section(Section::all), ItemFilter::all(), "", "Add Your First Item", "key", "newItem"},
        {one, SidebarItem::section(Section::favorites), ItemFilter::all(), "", "Nothing Here Yet", "star", ""},
        {one, SidebarItem::vault("W"), ItemFilter::all(), "", "Nothing Here Yet", "tray", ""},
        {one, SidebarItem::section(Section::all), ItemFilter::favorites(), "", "No Favorites Here", "star", "showAll"},
        {one, SidebarItem::section(Section::all), ItemFilter::category("cards"), "", "Nothing in This Category", "tray",
         "showAll"},
    };
    for (const Case& c : cases) {
        Window w;
        // Replaces the window's three usual items with those of the case and keeps the vaults.
        tb::testing::fill(*w.h.model, w.h.model->vaults(), c.items);
        w.browser.setSection(c.section);
        w.browser.setFilter(c.filter);
        w.browser.setSearch(c.search);
        const QVariantMap empty = w.browser.emptyState();
        EXPECT_TRUE(empty.value("shown").toBool()) << c.title;
        EXPECT_EQ(empty.value("title").toString(), QString(c.title));
        EXPECT_EQ(empty.value("symbol").toString(), c.symbol);
        EXPECT_EQ(empty.value("action").toString(), c.action);
    }
    Window w;
    EXPECT_FALSE(w.browser.emptyState().value("shown").toBool());
    w.browser.setFilter(ItemFilter::favorites());
    // The action behind the "showAll" button: it takes the filter back to all, which brings the
    // hidden items into view.
    w.browser.showAll();
    EXPECT_EQ(w.browser.filter(), ItemFilter::all());
    // Before the first load: the spinner's time, never an empty state.
    w.h.model->setLoaded(false);
    tb::testing::fill(*w.h.model, w.h.model->vaults(), {});
    EXPECT_FALSE(w.browser.emptyState().value("shown").toBool());
}

TEST(ItemListTitles, CountAndPlace) {
    Window w;
    EXPECT_EQ(w.browser.subtitle(), "3 items");
    w.browser.setSection(SidebarItem::vault("W"));
    // Inside a vault the subtitle starts with how the vault is shared, and the count takes the
    // singular for one.
    EXPECT_EQ(w.browser.subtitle(), "Private · 1 item");
    EXPECT_EQ(w.browser.title(), "Work");
    EXPECT_TRUE(w.browser.shownVault());
    // A vault id the model doesn't know gives no vault to describe, so the subtitle falls back to
    // the bare count.
    w.browser.setSection(SidebarItem::vault("gone"));
    EXPECT_FALSE(w.browser.shownVault());
    EXPECT_EQ(w.browser.subtitle(), "0 items");
    Passkey key;
    key.id = "k";
    // The same passkey twice: the count is of the list as given, so both are counted. Passkeys
    // alone are also enough to keep the empty state away.
    w.h.model->setPasskeys({key, key});
    w.browser.setSection(SidebarItem::section(Section::all));
    w.browser.setFilter(ItemFilter::category("passkeys"));
    EXPECT_EQ(w.browser.subtitle(), "2 items");
    EXPECT_FALSE(w.browser.emptyState().value("shown").toBool());
    w.h.model->setLoaded(false);
    // Until the load is done the subtitle is a no-break space, not "0 items", which would claim
    // something not yet known.
    EXPECT_EQ(w.browser.subtitle(), "\u00a0");
}

TEST(DetailRouting, ThePageBySectionEditorPickerAndSelection) {
    Passkey key;
    key.id = "k";
    Trashed gone;
    // The raw object has no id field. The expected key below is built with `gone.id()`, so the
    // test doesn't depend on how that id is put together.
    gone.raw = QJsonObject{{"vault_id", "P"}, {"name", "Old"}, {"deleted_at", "2024-01-01T00:00:00Z"}};
    struct Case {
        const char* what;
        std::function<void(BrowserViewModel&)> set;
        Page page;
        QString key;
    };
    // The key names the page and what it shows, so two targets never share one: "trash" without a
    // match but "trash/" and the id with one, "edit-a" for an editor but "b" for the plain item.
    const Case cases[] = {
        {"trash, matching", [&](auto& b) { b.setSection(SidebarItem::section(Section::trash)); b.setTrashSelected(gone.id()); },
         Page::trash, "trash/" + gone.id()},
        {"trash, no match", [](auto& b) { b.setSection(SidebarItem::section(Section::trash)); b.setTrashSelected("x"); },
         Page::trash, "trash"},
        {"bucket", [](auto& b) { b.setSection(SidebarItem::bucket("B")); }, Page::bucket, "bucket/B"},
        {"files", [](auto& b) { b.setSection(SidebarItem::section(Section::files)); }, Page::files, "files"},
        {"editor", [](auto& b) { b.edit(element_at(b.model()->entries(), 0)); }, Page::editor, "edit-a"},
        {"new login", [](auto& b) { b.setEditing(tb::app::EditorTarget::fresh(ItemKind::password, element_at(b.model()->vaults(), 1))); },
         Page::editor, "edit-new/password/W"},
        {"picker", [](auto& b) { b.setChoosing(true); }, Page::picker, "picker"},
        {"hidden by the search", [](auto& b) { b.select("b"); b.setSearch("gam"); b.setEditing(std::nullopt);
             // The search "gam" leaves only Gamma in the list, yet the page must show b. Nothing
             // is unsaved here, so `leave` has no reason to ask before it runs its callback.
             b.leave([&b] { b.select("b"); }); }, Page::item, "b"},
        {"passkey", [](auto& b) { b.select("passkey:k"); }, Page::passkey, "passkey:k"},
        {"unknown", [](auto& b) { b.select("nobody"); }, Page::empty, "empty"},
        {"health finding unmatched", [](auto& b) { b.setSection(SidebarItem::section(Section::passwordHealth)); b.select("P/Zed"); },
         Page::empty, "empty"},
        {"health finding of an item", [](auto& b) { b.setSection(SidebarItem::section(Section::passwordHealth)); b.select("c"); },
         Page::item, "c"},
    };
    for (const Case& c : cases) {
        Window fresh;
        // The passkey and the trashed item must be in the model before the case runs, since a
        // selection that matches nothing gives the empty page or the plain trash page.
        fresh.h.model->setPasskeys({key});
        fresh.h.model->setTrash({gone});
        c.set(fresh.browser);
        const auto page = fresh.browser.detail();
        EXPECT_EQ(page.kind, c.page) << c.what;
        EXPECT_EQ(page.key, c.key) << c.what;
        // The map is the same page in the form the QML side reads, so its key has to agree with
        // the one above.
        EXPECT_EQ(fresh.browser.detailMap().value("key").toString(), c.key) << c.what;
    }
    // In a vault section the page knows its vault.
    Window w;
    // No item is selected by hand. Entering the section is enough for the page to show c, the only
    // item in W.
    w.browser.setSection(SidebarItem::vault("W"));
    EXPECT_EQ(w.browser.detail().inVault, QString("W"));
    EXPECT_EQ(w.browser.detail().entry->id(), "c");
}

TEST(DetailRouting, TheCallbacksMoveTheWindow) {
    Window w;
    w.browser.edit(w.entry(0));
    // The saved id decides the selection, not the item that was edited: a was open, and c is
    // selected afterwards.
    w.browser.editorSaved("c");
    EXPECT_FALSE(w.browser.editing());
    EXPECT_EQ(w.browser.selected(), QString("c"));
    w.browser.itemMoved("b");
    EXPECT_EQ(w.browser.selected(), QString("b"));
    w.browser.itemDeleted();
    EXPECT_EQ(w.browser.selected(), std::nullopt);
    w.browser.setSection(SidebarItem::bucket("B"));
    // The page of a removed bucket has nothing left to show, so the window returns to all items.
    w.browser.bucketRemoved();
    EXPECT_EQ(w.browser.section(), SidebarItem::section(Section::all));
    // Cancel over unsaved changes asks first.
    w.browser.edit(w.entry(0));
    w.browser.setDirty(true);
    w.browser.editorCancelled();
    EXPECT_TRUE(w.browser.confirmDiscard());
    // The waiting request is the cancel itself, so discarding closes the editor and opens no
    // other.
    w.browser.discardChanges();
    EXPECT_FALSE(w.browser.editing());
    w.browser.setChoosing(true);
    w.browser.pickerCancelled();
    EXPECT_FALSE(w.browser.choosing());
}

TEST(EditorRouting, NewItemByChipSectionAndVaultRole) {
    struct Case {
        SidebarItem section;
        ItemFilter filter;
        bool picker;
        // Holds no value when the picker should open instead of an editor.
        std::optional<QString> key;
        SidebarItem after;
    };
    // A chip that stands for a kind leads straight to the editor: "logins" in vault W gives
    // "edit-new/password/W". The all and favorites chips name no kind, so the picker asks. Files
    // and buckets can't hold the new item, and the section changes to all items.
    const Case cases[] = {
        {SidebarItem::section(Section::all), ItemFilter::category("logins"), false, QString("edit-new/password/P"),
         SidebarItem::section(Section::all)},
        {SidebarItem::section(Section::all), ItemFilter::all(), true, std::nullopt, SidebarItem::section(Section::all)},
        {SidebarItem::section(Section::all), ItemFilter::favorites(), true, std::nullopt, SidebarItem::section(Section::all)},
        {SidebarItem::section(Section::files), ItemFilter::all(), true, std::nullopt, SidebarItem::section(Section::all)},
        {SidebarItem::bucket("B"), ItemFilter::category("notes"), false, QString("edit-new/note/P"),
         SidebarItem::section(Section::all)},
        {SidebarItem::vault("W"), ItemFilter::category("logins"), false, QString("edit-new/password/W"),
         SidebarItem::vault("W")},
        // A read-only vault: the kind's home, the sidebar stays.
        {SidebarItem::vault("R"), ItemFilter::category("logins"), false, QString("edit-new/password/P"),
         SidebarItem::vault("R")},
    };
    for (const Case& c : cases) {
        Window w;
        w.browser.setSection(c.section);
        w.browser.setFilter(c.filter);
        w.browser.newItemButton();
        // Finding the vault for the new item can take a turn of the event loop, so the editor may
        // not be there yet when the button call returns.
        if (c.key) ASSERT_TRUE(Harness::settle([&] { return w.browser.editing().has_value(); })) << c.key->toStdString();
        EXPECT_EQ(w.browser.choosing(), c.picker);
        EXPECT_EQ(w.browser.editing() ? std::optional(w.browser.editing()->key()) : std::nullopt, c.key);
        EXPECT_EQ(w.browser.section(), c.after);
    }
}

TEST(EditorRouting, ANewItemWithNoVaultShowsTheExplainedTextAndThePickerStays) {
    Window w;
    tb::testing::fill(*w.h.model, {}, {});
    // The core's own vault list is empty too, so the look-up can't find a home for the item in
    // either place.
    w.h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{}));
    w.browser.setChoosing(true);
    w.browser.pickerPicked(ItemKind::note);
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->error().has_value(); }));
    EXPECT_EQ(w.h.model->error(), QString("Couldn't make the Personal vault."));
    // The picker stays open after the failure, so the user can try again without starting over.
    EXPECT_TRUE(w.browser.choosing());
    EXPECT_FALSE(w.browser.editing());
}

TEST(EditorRouting, ANewItemArrivingOverAnotherEditorsChangesAsksFirst) {
    Window w;
    w.browser.setSection(SidebarItem::vault("R"));
    // The home look-up waits for the vault list; meanwhile another editor
    // opens and is typed in.
    tb::testing::fill(*w.h.model, {browser_vault("R", "Shared", false, QString("read"))},
                      {browser_item("a", "Alpha", {{"vault_id", "R"}})});
    w.h.fake.fallback("secrets_vaults", Reply::ok(QJsonArray{QJsonObject{{"id", "P"}, {"name", "Personal"}, {"default", true}}}));
    // The model knows only the read-only R, so the home vault has to come from the core. The call
    // returns before the reply is handled, which lets the next two lines open and change another
    // editor first.
    auto pending = w.browser.newOfKind(ItemKind::note);
    w.browser.edit(element_at(w.h.model->entries(), 0));
    w.browser.setDirty(true);
    // The reply is handled while settling. It finds unsaved changes and must ask, leaving the
    // editor of a in place.
    ASSERT_TRUE(Harness::settle([&] { return w.browser.confirmDiscard(); }));
    EXPECT_EQ(w.browser.editing()->key(), "edit-a");
    w.browser.discardChanges();
    // The new item waited behind the prompt, and its vault P comes from the core's reply, as the
    // model had no such vault.
    EXPECT_EQ(w.browser.editing()->key(), "edit-new/note/P");
}

}  // namespace browser_list_test
