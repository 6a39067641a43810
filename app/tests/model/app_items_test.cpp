// Item loading, the categories and the sidebar's sections, on the fake
// core.
#include <QCoroTask>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "category.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::element_at;
using tb::testing::first_of;

namespace app_items_test {

using tb::app::AppModel;
using tb::app::CallLog;
using tb::app::Category;
using tb::app::Entry;
using tb::app::FilesModel;
using tb::app::ItemKind;
using tb::app::Passkey;
using tb::app::SidebarItem;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;

namespace {

// An item in the shape of the core's secrets_items reply. The defaults make a password in vault P,
// so a test spells out only what it is about.
QJsonObject item(const QString& name, const QString& kind = "password", const QString& vault = "P",
                 const QString& id = {}) {
    QJsonObject o{{"name", name}, {"kind", kind}, {"vault_id", vault}};
    // An empty id leaves the key out instead of sending an empty text, so the item reads as one
    // that came without an id. EntryID depends on this: "plain" in vault W is then known as
    // W/plain.
    if (!id.isEmpty()) o.insert("id", id);
    return o;
}

// The same object serves twice: as an element of a scripted secrets_vaults reply, and through
// Vault::from where a test sets the vaults without a reading.
QJsonObject vault(const QString& id, const QString& name, bool isDefault = false) {
    return {{"id", id}, {"name", name}, {"default", isDefault}};
}

QStringList names(const QList<Entry>& entries) {
    QStringList out;
    // Takes the name from the raw JSON and not from a title, so the result compares with what the
    // core sent. A name that is not text comes out as an empty string.
    for (const auto& e : entries) out << e.raw().value("name").toString();
    return out;
}

QStringList ids(const QList<Entry>& entries) {
    QStringList out;
    // The id the entry itself reports; for an item that came without one it is built from the
    // vault and the name.
    for (const auto& e : entries) out << e.id();
    return out;
}

QStringList ids(const QList<Category>& categories) {
    QStringList out;
    for (const auto& c : categories) out << c.id;
    return out;
}

// Items as readItems builds them, over the vaults P (Personal) and W.
QList<Entry> entries(const QList<QJsonObject>& items) {
    // P and W are the keys that the items' vault_id and vaults fields refer to. A test that files
    // an item in another vault needs that vault added here.
    VaultsByID byID;
    byID.insert("P", Vault::from(vault("P", "personal", true)));
    byID.insert("W", Vault::from(vault("W", "Work")));
    QList<Entry> out;
    for (const auto& o : items) out.append(Entry(o, byID));
    return out;
}

// Scripts one complete reading.
void script(FakeCore& fake, const QJsonArray& vaults, const QJsonArray& items, const QJsonArray& passkeys) {
    // Replies queue up per method and are used up in order, so one call of script covers one
    // readItems. A second reading in the same test needs a second script.
    fake.reply("secrets_vaults", Reply::ok(vaults));
    fake.reply("secrets_items", Reply::ok(items));
    fake.reply("autofill_passkeys", Reply::ok(passkeys));
}

}  // namespace

// Cases one and two hold the same three names in another order. "Alpha" and "alpha" count as equal
// and come out as the core sent them, once with the capital first and once last, so a sort that
// broke the tie by case or was not stable would fail one of the two. The empty name sorts before
// all others.
TEST(ReadItems, SortsByNameIgnoringCaseAndKeepsTheCoreOrderOfEqualNames) {
    struct Case {
        QStringList core, sorted;
    };
    const Case cases[] = {
        {{"beta", "Alpha", "alpha"}, {"Alpha", "alpha", "beta"}},
        {{"alpha", "beta", "Alpha"}, {"alpha", "Alpha", "beta"}},
        {{"b2", "B1", "a", ""}, {"", "a", "B1", "b2"}},
    };
    for (const auto& c : cases) {
        Harness h;
        QJsonArray items, passkeys;
        for (const auto& n : c.core) {
            items.append(item(n));
            // The same names go in as passkeys, whose rp_id becomes the site, because passkeys are
            // sorted by site under the same rule as items by name.
            passkeys.append(QJsonObject{{"id", n}, {"rp_id", n}});
        }
        script(h.fake, {vault("P", "personal", true)}, items, passkeys);
        tb::testing::waitFor(h.model->readItems());
        EXPECT_EQ(names(h.model->entries()), c.sorted) << c.core.join(",").toStdString();
        QStringList sites;
        for (const auto& p : h.model->passkeys()) sites << p.site;
        EXPECT_EQ(sites, c.sorted) << c.core.join(",").toStdString();
    }
}

TEST(ReadItems, AppliesVaultsItemsAndPasskeysThenRefreshesAutofill) {
    Harness h;
    // The vaults keep the core's order; a repeated id names the first.
    script(h.fake, {vault("W", "Work"), vault("P", "personal", true), vault("W", "Other")},
           {item("mail", "password", "W", "I1"), QJsonObject{{"name", 3}, {"vault_id", "P"}}},
           {QJsonObject{{"id", "k"}, {"rp_id", "example.com"}, {"user_name", "ann"}}});
    // Stored before the reading, since the reading is what turns the older form, here vault W,
    // "default" and the name "mail", into the item's present id I1.
    h.model->prefs()->toggleFavorite("W/default/mail");
    QSignalSpy loaded(h.model.get(), &AppModel::loadedChanged);
    tb::testing::waitFor(h.model->readItems());

    // The order of the calls is part of the expectation, and each carries an empty object as its
    // parameters rather than none.
    EXPECT_EQ(methods(h.fake), (QStringList{"secrets_vaults", "secrets_items", "autofill_passkeys"}));
    for (const auto& call : h.fake.calls()) EXPECT_EQ(call.params, QJsonObject{}) << call.method.toStdString();
    ASSERT_EQ(h.model->vaults().size(), 3);
    // A repeated id is not dropped from the list: both W vaults stay, first and last. Only the
    // lookup by id has to choose between them.
    EXPECT_EQ(h.model->vaults()[0].name, "Work");
    EXPECT_EQ(h.model->vaults()[2].name, "Other");
    // A name that is not text sorts as the empty name.
    ASSERT_EQ(h.model->entries().size(), 2);
    // The numeric name sorts as empty and comes first, so index 1 is "mail". Its vault_id W
    // resolves to "Work", the first of the two, and not to "Other".
    EXPECT_EQ(h.model->entries()[1].vault().name, "Work");
    // The core's name is "personal"; the capital comes from title(), so name and title must not be
    // mixed up here.
    EXPECT_EQ(h.model->entries()[0].vault().title(), "Personal");
    // The favourite stored under the older id now names the item.
    EXPECT_TRUE(h.model->prefs()->isFavorite("I1"));
    ASSERT_EQ(h.model->passkeys().size(), 1);
    EXPECT_EQ(h.model->passkeys()[0].userName, "ann");
    EXPECT_TRUE(h.model->loaded());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(h.model->error(), std::nullopt);
    // A reading refreshes AutoFill and does nothing else that the log records; the desktop
    // services are applied by refresh(), not here.
    EXPECT_EQ(CallLog::shared().entries, QStringList{"Autofill.refresh"});

    // The same reading again notifies nobody.
    QSignalSpy vaults(h.model.get(), &AppModel::vaultsChanged);
    QSignalSpy items(h.model.get(), &AppModel::entriesChanged);
    QSignalSpy passkeys(h.model.get(), &AppModel::passkeysChanged);
    script(h.fake, {vault("W", "Work"), vault("P", "personal", true), vault("W", "Other")},
           {item("mail", "password", "W", "I1"), QJsonObject{{"name", 3}, {"vault_id", "P"}}},
           {QJsonObject{{"id", "k"}, {"rp_id", "example.com"}, {"user_name", "ann"}}});
    tb::testing::waitFor(h.model->readItems());
    // The loaded spy still holds the one notification of the first reading. A sum of 1 therefore
    // means that the three new spies saw nothing and that loaded, already true, was not announced
    // again.
    EXPECT_EQ(vaults.count() + items.count() + passkeys.count() + loaded.count(), 1);
}

// The calls stop at the first list that fails, so the later methods are not sent. Vaults and items
// are applied together or not at all, while passkeys are optional: without them the reading still
// counts as complete and sets no error.
TEST(ReadItems, AFailedListAppliesNothingAndAFailedPasskeyListOnlyEmptiesPasskeys) {
    struct Case {
        const char* name;
        std::optional<Reply> vaults, items, passkeys;  // none: not sent
        std::optional<QString> error;
        bool applied;
    };
    const Case cases[] = {
        {"vaults fail", Reply::fail("the vault file is damaged"), {}, {}, "the vault file is damaged", false},
        {"items fail", Reply::ok(QJsonArray{vault("N", "New")}), Reply::fail("items unreadable"), {}, "items unreadable",
         false},
        {"passkeys fail", Reply::ok(QJsonArray{vault("N", "New")}), Reply::ok(QJsonArray{item("new", "note", "N")}),
         Reply::fail("unknown method autofill_passkeys"), {}, true},
    };
    for (const auto& c : cases) {
        Harness h;
        // A first, complete reading gives the model something to lose: vault P, item "old" and one
        // passkey. The second reading is the one under test.
        script(h.fake, {vault("P", "personal", true)}, {item("old")}, {QJsonObject{{"id", "k"}, {"rp_id", "a.example"}}});
        tb::testing::waitFor(h.model->readItems());
        // The first reading left the flag true. Taking it back shows whether the second one sets
        // it again.
        h.model->setLoaded(false);
        h.fake.reply("secrets_vaults", *c.vaults);
        if (c.items) h.fake.reply("secrets_items", *c.items);
        if (c.passkeys) h.fake.reply("autofill_passkeys", *c.passkeys);
        // The first reading has already logged an Autofill.refresh, which must not count for the
        // second.
        CallLog::shared().entries.clear();
        tb::testing::waitFor(h.model->readItems());
        EXPECT_EQ(h.model->error(), c.error) << c.name;
        // One call comes from the first reading, so 2 means that the second reading got this far
        // and 1 that it stopped before.
        EXPECT_EQ(h.sent("secrets_items"), c.items ? 2 : 1) << c.name;
        EXPECT_EQ(h.sent("autofill_passkeys"), c.passkeys ? 2 : 1) << c.name;
        // In "items fail" the new vault N did arrive, yet P must stay: vaults shown beside the
        // items of an earlier reading would not match them.
        EXPECT_EQ(element_at(h.model->vaults(), 0).id, c.applied ? "N" : "P") << c.name;
        EXPECT_EQ(names(h.model->entries()), QStringList{c.applied ? "new" : "old"}) << c.name;
        // A failed passkey list empties the old passkeys instead of keeping them, because the rest
        // of the reading has moved on to new data.
        EXPECT_EQ(h.model->passkeys().size(), c.applied ? 0 : 1) << c.name;
        EXPECT_EQ(h.model->loaded(), c.applied) << c.name;
        EXPECT_EQ(h.count("Autofill.refresh"), c.applied ? 1 : 0) << c.name;
    }
}

TEST(ReadItems, RepliesOfAnotherShapeReadAsEmptyLists) {
    // An object with a list-like key, a list with one element that is no object, a text that looks
    // like a list, and null. The second shows that a single stray element discards the whole list,
    // the good item beside it included.
    const QJsonValue shapes[] = {QJsonObject{{"0", item("a")}}, QJsonArray{item("a"), 5}, "[]", QJsonValue::Null};
    for (const auto& shape : shapes) {
        Harness h;
        // The lists are filled first, so that finding them empty later proves that the odd reply
        // replaced them. A wrong shape is not an error: the model still counts as loaded.
        script(h.fake, {vault("P", "personal", true)}, {item("old")}, {QJsonObject{{"id", "k"}}});
        tb::testing::waitFor(h.model->readItems());
        h.fake.reply("secrets_vaults", Reply::ok(shape));
        h.fake.reply("secrets_items", Reply::ok(shape));
        h.fake.reply("autofill_passkeys", Reply::ok(shape));
        tb::testing::waitFor(h.model->readItems());
        EXPECT_TRUE(h.model->vaults().isEmpty());
        EXPECT_TRUE(h.model->entries().isEmpty());
        EXPECT_TRUE(h.model->passkeys().isEmpty());
        EXPECT_TRUE(h.model->loaded());
        EXPECT_EQ(h.model->error(), std::nullopt);
    }
}

TEST(Category, TheTwelveInOrderWithTheirKinds) {
    struct Row {
        const char* id;
        const char* label;
        const char* chip;
        // None for the passkeys category, which stands for stored passkeys and not for a kind of
        // item.
        std::optional<ItemKind> kind;
    };
    const Row rows[] = {
        {"logins", "Logins", "Logins", ItemKind::password},
        {"cards", "Cards", "Cards", ItemKind::card},
        {"ids", "Identities", "Identities", ItemKind::identity},
        {"notes", "Secure Notes", "Notes", ItemKind::note},
        {"wifi", "Wi-Fi", "Wi-Fi", ItemKind::wifi},
        {"bank", "Bank Accounts", "Bank", ItemKind::bankAccount},
        {"docs", "ID Documents", "IDs", ItemKind::idDocument},
        {"licenses", "Licences", "Licences", ItemKind::softwareLicense},
        {"dev", "API Keys", "API Keys", ItemKind::apiKey},
        {"ssh", "SSH Keys", "SSH Keys", ItemKind::sshKey},
        {"servers", "Servers", "Servers", ItemKind::server},
        {"passkeys", "Passkeys", "Passkeys", std::nullopt},
    };
    const auto& all = Category::all();
    // Stops the test on a wrong size, because the loop below uses the row's index in both tables.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].label, rows[i].label) << rows[i].id;
        EXPECT_EQ(all[i].chip, rows[i].chip) << rows[i].id;
        EXPECT_FALSE(all[i].symbol.isEmpty()) << rows[i].id;
        EXPECT_EQ(all[i].kind(), rows[i].kind) << rows[i].id;
    }
    // An id the table does not hold stands for API keys.
    EXPECT_EQ(Category{.id = "Dev"}.kind(), ItemKind(ItemKind::apiKey));
    // Ids are matched exactly: the table holds "logins", and "Logins" is its label.
    EXPECT_EQ(Category::find("Logins"), nullptr);
}

TEST(Category, EachKindInExactlyOneCategoryAndUnknownKindsInDev) {
    struct Row {
        QString kind;
        std::optional<QString> category;
    };
    QList<Row> rows{
        {"password", "logins"}, {"card", "cards"}, {"identity", "ids"}, {"note", "notes"}, {"wifi", "wifi"},
        {"bank_account", "bank"}, {"id_document", "docs"}, {"software_license", "licenses"}, {"api_key", "dev"},
        {"text", "dev"}, {"ssh_key", "ssh"}, {"server", "servers"}, {"passkey", std::nullopt},
        // Kinds the front end does not know.
        {"gizmo", "dev"}, {"Password", "dev"}, {"", "dev"},
    };
    // Together with the loop below this keeps the rows complete. A new kind fails here until
    // someone adds a row that says where it belongs.
    ASSERT_EQ(ItemKind::all().size(), 13u);
    for (auto k : ItemKind::all())
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.kind == k.rawValue(); }))
            << k.rawValue().toStdString();
    for (const auto& r : rows) {
        const Entry e = first_of(entries({item("x", r.kind)}));
        // Collects each category that claims the entry instead of stopping at the first, so a kind
        // listed in two categories shows up as a longer list. The kind "passkey" is expected in
        // none, not even in the passkeys category.
        QStringList in;
        for (const auto& c : Category::all())
            if (c.contains(e)) in << c.id;
        EXPECT_EQ(in, r.category ? QStringList{*r.category} : QStringList{}) << r.kind.toStdString();
    }
    // A kind that is not text at all counts as unknown.
    QJsonObject numbered = item("x");
    // Replaces the text that item() put in.
    numbered.insert("kind", 7);
    EXPECT_TRUE(Category::find("dev")->contains(first_of(entries({numbered}))));
}

TEST(Category, WithItemsShowsPasskeysOnlyWhenStored) {
    Harness h;
    // The item of kind "passkey" brings up no category, and the unknown "gizmo" brings up dev.
    // Though "a" comes first in the list, logins precedes dev, because the result follows the
    // table and not the items.
    h.model->setEntries(entries({item("a", "gizmo"), item("b", "password"), item("c", "passkey")}));
    EXPECT_EQ(ids(Category::withItems(*h.model)), (QStringList{"logins", "dev"}));
    h.model->setPasskeys({Passkey{.id = "k", .site = "example.com"}});
    EXPECT_EQ(ids(Category::withItems(*h.model)), (QStringList{"logins", "dev", "passkeys"}));
    // The passkeys section lists no items even now.
    EXPECT_TRUE(h.model->entries(SidebarItem::category("passkeys")).isEmpty());
    EXPECT_TRUE(h.model->entries(SidebarItem::category("nope")).isEmpty());
    EXPECT_EQ(names(h.model->entries(SidebarItem::category("dev"))), QStringList{"a"});
    // Clearing the entries leaves the passkeys alone, and these suffice to keep their category.
    h.model->setEntries({});
    EXPECT_EQ(ids(Category::withItems(*h.model)), QStringList{"passkeys"});
}

TEST(SidebarItem, EqualByCaseAndExactPayload) {
    const SidebarItem a = SidebarItem::vault("v1");
    EXPECT_EQ(a, SidebarItem::vault("v1"));
    EXPECT_NE(a, SidebarItem::vault("V1"));
    EXPECT_NE(a, SidebarItem::bucket("v1"));
    EXPECT_NE(a, SidebarItem::category("v1"));
    EXPECT_NE(SidebarItem::section(Section::all), SidebarItem::section(Section::favorites));
    // Four values go in and three remain, since the two vault items are equal. The hash has to
    // agree with the equality for that, and vault and bucket must stay apart although their
    // payload is the same.
    const QSet<SidebarItem> set{a, SidebarItem::vault("v1"), SidebarItem::bucket("v1"), SidebarItem::section(Section::files)};
    EXPECT_EQ(set.size(), 3);
    EXPECT_TRUE(set.contains(SidebarItem::bucket("v1")));
}

TEST(Sections, ListTheirItems) {
    Harness h;
    // B belongs to P by its vault_id but lists W as well, so it has to appear under both vaults
    // below.
    h.model->setEntries(entries({
        item("a", "password", "P", "A"),
        // Filed in W too, under another name.
        QJsonObject{{"id", "B"}, {"name", "b"}, {"kind", "note"}, {"vault_id", "P"},
                    {"vaults", QJsonArray{QJsonObject{{"id", "P"}}, QJsonObject{{"id", "W"}, {"item_name", "bee"}}}}},
        item("c", "card", "W", "C"),
        item("d", "note", "P", "D"),
    }));
    // Toggled in the order D, A, yet the favourites are listed A, D: that section keeps the order
    // of the entries.
    h.model->prefs()->toggleFavorite("D");
    h.model->prefs()->toggleFavorite("A");
    // The last id used ends up first, giving B, D, gone, A; the section then drops "gone", for
    // which there is no entry.
    for (const char* used : {"A", "gone", "D", "B"}) h.model->prefs()->used(used);
    struct Row {
        SidebarItem section;
        QStringList ids;
    };
    const Row rows[] = {
        {SidebarItem::section(Section::all), {"A", "B", "C", "D"}},
        {SidebarItem::section(Section::favorites), {"A", "D"}},
        // Most recently used first; "gone" matches nothing.
        {SidebarItem::section(Section::recent), {"B", "D", "A"}},
        {SidebarItem::category("notes"), {"B", "D"}},
        {SidebarItem::vault("W"), {"B", "C"}},
        {SidebarItem::vault("P"), {"A", "B", "D"}},
        {SidebarItem::vault("w"), {}},
        {SidebarItem::bucket("W"), {}},
        {SidebarItem::section(Section::trash), {}},
        {SidebarItem::section(Section::passwordHealth), {}},
        {SidebarItem::section(Section::files), {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ids(h.model->entries(r.section)), r.ids)
            << int(r.section.kind) << " " << r.section.payload.toStdString();
}

TEST(Sections, Titles) {
    Harness h;
    h.model->setVaults({Vault::from(vault("P", "personal", true)), Vault::from(vault("W", "Work"))});
    auto& files = FilesModel::shared();
    // The files model is shared by the whole process, so the buckets set here are emptied again at
    // the end of the test.
    files.setBuckets({*tb::app::FileBucket::from({{"id", "b1"}, {"name", "Photos"}})});
    struct Row {
        SidebarItem section;
        const char* title;
    };
    // A payload that matches nothing gives an empty title and not the id, as for a bucket or vault
    // that has gone.
    const Row rows[] = {
        {SidebarItem::section(Section::all), "All Items"},
        {SidebarItem::section(Section::favorites), "Favorites"},
        {SidebarItem::section(Section::recent), "Recently Used"},
        {SidebarItem::section(Section::trash), "Recently Deleted"},
        {SidebarItem::section(Section::passwordHealth), "Password Health"},
        {SidebarItem::section(Section::files), "Files"},
        {SidebarItem::category("notes"), "Secure Notes"},
        {SidebarItem::category("gone"), ""},
        {SidebarItem::vault("P"), "Personal"},
        {SidebarItem::vault("W"), "Work"},
        {SidebarItem::vault("deleted"), ""},
        {SidebarItem::bucket("b1"), "Photos"},
        {SidebarItem::bucket("b2"), ""},
        {SidebarItem::bucket("b3"), ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(h.model->title(r.section), r.title) << int(r.section.kind) << " " << r.section.payload.toStdString();
    // A vault deleted by the last reading has no title any more.
    h.model->setVaults({Vault::from(vault("P", "personal", true))});
    EXPECT_EQ(h.model->title(SidebarItem::vault("W")), "");
    files.setBuckets({});
}

TEST(EntryID, ExactNamesInTheGivenVault) {
    Harness h;
    // "filed" is called "post" in P and "Mail" in W, so it is found by each name only in the vault
    // where it bears it. "lower" differs from "Mail" by case alone and must not answer for it.
    h.model->setEntries(entries({
        item("mail", "password", "P", "lower"),
        QJsonObject{{"id", "filed"}, {"name", "post"}, {"vault_id", "P"},
                    {"vaults", QJsonArray{QJsonObject{{"id", "P"}}, QJsonObject{{"id", "W"}, {"item_name", "Mail"}}}}},
        item(QString::fromUtf8("Cafe\u0301"), "password", "W", "cafe"),
        item("plain", "note", "W"),
    }));
    struct Row {
        std::optional<QString> vault, name, id;
    };
    // The accented name is stored as e plus a combining accent and asked for as one character.
    // Both are the same text in Unicode and must match, while "Cafe" without the accent must not.
    // A missing vault or name finds nothing, even if the other half would fit.
    const Row rows[] = {
        {"W", "Mail", "filed"},
        {"P", "Mail", std::nullopt},
        {"P", "mail", "lower"},
        {"P", "post", "filed"},
        {"W", "post", std::nullopt},
        {"W", QString::fromUtf8("Caf\u00e9"), "cafe"},
        {"W", "Cafe", std::nullopt},
        // An item without an id goes by vault and name.
        {"W", "plain", "W/plain"},
        {std::nullopt, "mail", std::nullopt},
        {"P", std::nullopt, std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(h.model->entryID(r.vault, r.name), r.id)
            << r.vault.value_or("none").toStdString() << " " << r.name.value_or("none").toStdString();
}

}  // namespace app_items_test
