// Item operations, the trash and the undo of a deletion, on the fake core.
#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace app_item_ops_test {

using tb::app::AppModel;
using tb::app::Entry;
using tb::app::ItemKind;
using tb::app::Passkey;
using tb::app::Sync;
using tb::app::Trashed;
using tb::app::UndoDelete;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::app::Workspace;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;

namespace {

// These two private vaults carry no team id and no role, and P alone is the default. The Home
// cases depend on that difference, and a vault without a role counts there as one that can be
// written to.
const Vault personal{.id = "P", .name = "Personal", .isDefault = true};
const Vault work{.id = "W", .name = "Work"};

// An item filed in the given vaults (primary first), under that name in
// each.
Entry entry(const QString& id, const QString& name, const QStringList& in = {"P"}) {
    // Both vaults go into the map whatever the item's own list says, so an id in that list can be
    // resolved to its vault. An id other than P or W would have no match here.
    VaultsByID byID;
    byID.insert("P", personal);
    byID.insert("W", work);
    QJsonArray places;
    for (const auto& v : in) places.append(QJsonObject{{"id", v}, {"item_name", name}});
    // The first id doubles as the primary vault, so the list must not be empty: first() on an
    // empty list is undefined.
    return Entry(QJsonObject{{"id", id}, {"name", name}, {"vault_id", in.first()}, {"vaults", places}}, byID);
}

// Builds a trash record as the core sends it. The vault's id also serves as its title, and the
// kind sits inside the nested item, where loadTrash looks for passkeys. Cases that don't test the
// order pass "x" instead of a real time.
QJsonObject trashed(const QString& vault, const QString& name, const QString& at, const QString& kind = "password") {
    return {{"vault_id", vault}, {"vault", vault}, {"name", name}, {"deleted_at", at},
            {"item", QJsonObject{{"kind", kind}}}};
}

// Reduces the trash to its names in list order, so one comparison checks both which records were
// kept and how they were sorted. A record without a name would show as an empty text.
QStringList names(const QList<Trashed>& trash) {
    QStringList out;
    for (const auto& t : trash) out << t.raw.value("name").toString();
    return out;
}

// Deletes mail from its one vault P; the trash then lists it.
void deleteMail(Harness& h, const QString& id = "I1") {
    // Both replies must be queued before the deletion starts, because deleteItem reads the trash
    // again before its task ends. The record has the vault and name of the deleted entry; without
    // that match no undo would be offered.
    h.fake.reply("secrets_delete", Reply::ok());
    h.fake.reply("secrets_trash", Reply::ok(QJsonArray{trashed("P", "mail", "2026-01-01T00:00:00Z")}));
    tb::testing::waitFor(h.model->deleteItem(entry(id, "mail"), std::nullopt));
}

// The team id is fixed at T, the same id as the team workspace in the Home cases, so these vaults
// belong to that workspace.
Vault team(const QString& id, const QString& role) { return Vault{.id = id, .name = id, .teamID = "T", .role = role}; }

}  // namespace

// Leaving out the vault means the whole item: with two vaults that is sent as "everywhere", with
// one vault as that vault's id. Deleting from W an item that is also in P leaves it in P, so the
// favourite stays and no undo is offered.
TEST(DeleteItem, ChoosesTheVaultsAndOffersUndoOnlyWhenTheItemIsGone) {
    struct Case {
        const char* name;
        QStringList in;
        std::optional<Vault> from;
        QJsonObject sent;
        // True when no vault holds the item afterwards. It decides both whether the favourite is
        // cleared and whether an undo is offered.
        bool gone;
    };
    const Case cases[] = {
        {"two vaults, none given", {"P", "W"}, std::nullopt, {{"id", "I1"}, {"everywhere", true}}, true},
        {"two vaults, one given", {"P", "W"}, work, {{"id", "I1"}, {"vault", "W"}}, false},
        {"one vault, none given", {"W"}, std::nullopt, {{"id", "I1"}, {"vault", "W"}}, true},
        {"one vault, given", {"W"}, work, {{"id", "I1"}, {"vault", "W"}}, true},
    };
    for (const auto& c : cases) {
        Harness h;
        // Marked beforehand so that the deletion has a mark to clear and the offer has one to
        // remember.
        h.model->prefs()->toggleFavorite("I1");
        h.fake.reply("secrets_delete", Reply::ok());
        // The vault whose trash record the offer should pick: the given one, else the primary. For
        // P and W with none given, that is P.
        const QString place = c.from ? c.from->id : c.in.first();
        // The first two records are near misses: one has the right name and a later time but sits
        // in vault X, the other differs only in the capital M. The offer must match on vault and
        // exact name, not take the newest or the first record.
        h.fake.reply("secrets_trash", Reply::ok(QJsonArray{trashed("X", "mail", "2026-01-02T00:00:00Z"),
                                                           trashed(place, "Mail", "2026-01-01T00:00:00Z"),
                                                           trashed(place, "mail", "2026-01-01T00:00:00Z")}));
        tb::testing::waitFor(h.model->deleteItem(entry("I1", "mail", c.in), c.from));
        EXPECT_EQ(sentParams(h.fake, "secrets_delete"), (QList<QJsonValue>{c.sent})) << c.name;
        EXPECT_EQ(h.model->prefs()->isFavorite("I1"), !c.gone) << c.name;
        // Re-read after the change, the trash last.
        EXPECT_EQ(methods(h.fake).mid(1), (QStringList{"secrets_vaults", "secrets_items", "autofill_passkeys", "secrets_trash"}))
            << c.name;
        // An assertion and not an expectation, because the lines below dereference the offer.
        ASSERT_EQ(h.model->undoDelete().has_value(), c.gone) << c.name;
        if (!c.gone) continue;
        EXPECT_EQ(h.model->undoDelete()->trashed.raw, trashed(place, "mail", "2026-01-01T00:00:00Z")) << c.name;
        EXPECT_EQ(h.model->undoDelete()->entryID, "I1");
        // The offer keeps the mark as it was before the deletion, since the preferences have
        // already lost it by now.
        EXPECT_TRUE(h.model->undoDelete()->favorite);
    }
}

// A refused deletion ends after its one call: nothing is read again, the favourite stays, and the
// core's message becomes the model's error.
TEST(DeleteItem, AFailureReportsAndChangesNothing) {
    Harness h;
    h.model->prefs()->toggleFavorite("I1");
    h.fake.reply("secrets_delete", Reply::fail("that item isn't in this vault"));
    tb::testing::waitFor(h.model->deleteItem(entry("I1", "mail"), std::nullopt));
    EXPECT_EQ(h.model->error(), "that item isn't in this vault");
    EXPECT_TRUE(h.model->prefs()->isFavorite("I1"));
    EXPECT_EQ(methods(h.fake), QStringList{"secrets_delete"});
    EXPECT_EQ(h.model->undoDelete(), std::nullopt);
}

TEST(DeleteItem, NoTrashRecordNoOffer) {
    Harness h;
    h.fake.reply("secrets_delete", Reply::ok());
    // Neither record fits: the first has the right name in the wrong vault, the second the right
    // vault but the name "mail2". The deletion itself still counts as done, so no error is
    // reported.
    h.fake.reply("secrets_trash", Reply::ok(QJsonArray{trashed("W", "mail", "x"), trashed("P", "mail2", "x")}));
    tb::testing::waitFor(h.model->deleteItem(entry("I1", "mail"), std::nullopt));
    EXPECT_EQ(h.model->error(), std::nullopt);
    EXPECT_EQ(h.model->undoDelete(), std::nullopt);
}

// Counted from the first deletion, the second offer is made at 3 s and the first one's time is up
// at 5 s. The second must then last until 8 s: it is still there at 7.999 s and gone one
// millisecond later.
TEST(UndoOffer, LastsFiveSecondsAndANewerOfferGetsItsOwn) {
    Harness h;
    deleteMail(h, "I1");
    const auto first = h.model->undoDelete();
    ASSERT_TRUE(first);
    test_clock().advance(3s);
    deleteMail(h, "I2");
    ASSERT_TRUE(h.model->undoDelete());
    // Both records look alike, as each deletes "mail" from P, so the offer's own id has to tell
    // the two apart.
    EXPECT_NE(h.model->undoDelete()->id, first->id);
    EXPECT_EQ(h.model->undoDelete()->entryID, "I2");
    // The first offer's timer ends here and leaves the second alone.
    test_clock().advance(2s);
    ASSERT_TRUE(h.model->undoDelete());
    EXPECT_EQ(h.model->undoDelete()->entryID, "I2");
    test_clock().advance(2999ms);
    EXPECT_TRUE(h.model->undoDelete());
    test_clock().advance(1ms);
    EXPECT_EQ(h.model->undoDelete(), std::nullopt);
}

TEST(Undo, RestoresAndMarksTheFavouriteAgain) {
    Harness h;
    h.model->prefs()->toggleFavorite("I1");
    deleteMail(h, "I1");
    // Shows that the deletion cleared the mark, so the favourite found at the end can only have
    // come from the undo.
    ASSERT_FALSE(h.model->prefs()->isFavorite("I1"));
    // Taken as a copy, because undo clears the model's own offer while the restore is still
    // running.
    const UndoDelete offer = *h.model->undoDelete();
    // Holding the reply stops the undo halfway, which makes it possible to look at the model
    // between the request and the answer.
    h.fake.reply("secrets_trash_restore", Reply::ok().hold());
    h.fake.reply("secrets_trash", Reply::ok(QJsonArray{}));
    auto undoing = h.model->undo(offer);
    // Without this wait the next check could run before the restore request had gone out and prove
    // nothing about the time in between.
    ASSERT_TRUE(h.fake.waitHeld(1));
    // The banner goes at once.
    EXPECT_EQ(h.model->undoDelete(), std::nullopt);
    h.fake.release();
    // The restore reply names no item, so the id returned here is the one the offer remembered
    // from the deletion.
    EXPECT_EQ(tb::testing::waitFor(std::move(undoing)), "I1");
    EXPECT_TRUE(h.model->prefs()->isFavorite("I1"));
    EXPECT_EQ(sentParams(h.fake, "secrets_trash_restore"),
              (QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"name", "mail"}}}));
    EXPECT_EQ(methods(h.fake).last(), "secrets_trash");
}

// When the restore is refused, undo returns no id, leaves the favourite unmarked and puts the
// core's message in the model's error.
TEST(Undo, AFailedRestoreReportsAndReturnsNothing) {
    Harness h;
    h.model->prefs()->toggleFavorite("I1");
    deleteMail(h, "I1");
    const UndoDelete offer = *h.model->undoDelete();
    h.fake.reply("secrets_trash_restore", Reply::fail("mail already exists here; restore it under another name"));
    // Counted after the deletion and its reads, so that "sent + 1" stands for the restore alone
    // and shows that a failure triggers no fresh read.
    const auto sent = h.fake.calls().size();
    EXPECT_EQ(tb::testing::waitFor(h.model->undo(offer)), std::nullopt);
    EXPECT_EQ(h.model->error(), "mail already exists here; restore it under another name");
    EXPECT_FALSE(h.model->prefs()->isFavorite("I1"));
    EXPECT_EQ(h.fake.calls().size(), sent + 1);
    // An offer that is no longer shown stays as it was.
    EXPECT_EQ(h.model->undoDelete(), std::nullopt);
}

TEST(Restore, UnderAnotherName) {
    struct Case {
        // Without a value the as_name member is left out of the request altogether, not sent as an
        // empty text.
        std::optional<QString> as;
        QJsonObject sent;
    };
    const Case cases[] = {
        {std::nullopt, {{"vault", "P"}, {"name", "mail"}}},
        {"mail 2", {{"vault", "P"}, {"name", "mail"}, {"as_name", "mail 2"}}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.fake.reply("secrets_trash_restore", Reply::ok());
        h.fake.reply("secrets_trash", Reply::ok(QJsonArray{}));
        EXPECT_TRUE(tb::testing::waitFor(h.model->restore(Trashed{trashed("P", "mail", "x")}, c.as)).has_value());
        EXPECT_EQ(sentParams(h.fake, "secrets_trash_restore"), (QList<QJsonValue>{c.sent}));
        EXPECT_EQ(methods(h.fake).mid(1), (QStringList{"secrets_vaults", "secrets_items", "autofill_passkeys", "secrets_trash"}));
    }
    // Missing or mistyped members are sent as empty texts.
    Harness h;
    h.fake.reply("secrets_trash_restore", Reply::fail("no such deleted item"));
    // The vault id is a number and the name is absent, yet the request still goes out and the core
    // gets to refuse it. The failure comes back to the caller in the returned value.
    const auto failed = tb::testing::waitFor(h.model->restore(Trashed{{{"vault_id", 3}}}, std::nullopt));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "no such deleted item");
    EXPECT_EQ(sentParams(h.fake, "secrets_trash_restore"), (QList<QJsonValue>{QJsonObject{{"vault", ""}, {"name", ""}}}));
    EXPECT_EQ(methods(h.fake), QStringList{"secrets_trash_restore"});
}

// The first try is the name plus " copy", then " copy 2", " copy 3" and so on until one is free.
// Only names in the target vault count, and they are compared with case: "Mail copy" in W doesn't
// block P, and "mail copy" doesn't block "Mail copy".
TEST(DuplicateItem, TakesTheFirstFreeCopyName) {
    struct Case {
        const char* name;
        QString item;
        QList<Entry> others;
        std::optional<Vault> in;
        // The vault that must be sent: the given one, else the item's primary vault.
        QString sent, vault;
    };
    // In the gap case "Mail copy" and "Mail copy 3" are taken, so 2 is used, not 4. The last case
    // has %1 and %2 in the item's own name; they must come through as plain text and not be filled
    // in like the placeholders of QString::arg.
    const Case cases[] = {
        {"first", "Mail", {}, std::nullopt, "Mail copy", "P"},
        {"copy 3", "Mail", {entry("a", "Mail copy"), entry("b", "Mail copy 2")}, std::nullopt, "Mail copy 3", "P"},
        {"case matters", "Mail", {entry("a", "mail copy")}, std::nullopt, "Mail copy", "P"},
        {"another vault", "Mail", {entry("a", "Mail copy", {"W"})}, std::nullopt, "Mail copy", "P"},
        {"given vault", "Mail", {entry("a", "Mail copy", {"W"})}, work, "Mail copy 2", "W"},
        {"a gap", "Mail", {entry("a", "Mail copy"), entry("b", "Mail copy 3")}, std::nullopt, "Mail copy 2", "P"},
        {"placeholders", "a%1b%2", {entry("a", "a%1b%2 copy")}, std::nullopt, "a%1b%2 copy 2", "P"},
    };
    for (const auto& c : cases) {
        Harness h;
        QList<Entry> all = c.others;
        // The original is in the model's list as well, as it would be in use; its plain name
        // doesn't stand in the way of a copy name.
        all.append(entry("I1", c.item));
        h.model->setEntries(all);
        h.fake.reply("secrets_duplicate", Reply::ok(QJsonObject{{"result", QJsonObject{{"id", "NEW"}}}}));
        const auto made = tb::testing::waitFor(h.model->duplicate(entry("I1", c.item), c.in));
        ASSERT_TRUE(made.has_value()) << c.name;
        EXPECT_EQ(*made, "NEW");
        EXPECT_EQ(sentParams(h.fake, "secrets_duplicate"),
                  (QList<QJsonValue>{QJsonObject{{"id", "I1"}, {"vault", c.vault}, {"name", c.sent}}}))
            << c.name;
    }
}

TEST(DuplicateItem, HasNoUpperBound) {
    Harness h;
    QList<Entry> all{entry("a", "Mail copy")};
    // Together with the plain "Mail copy" this takes 120 names, so the first free one is number
    // 121.
    for (int n = 2; n <= 120; ++n) all.append(entry(QString::number(n), QString("Mail copy %1").arg(n)));
    h.model->setEntries(all);
    // The result is a text where an object with an id is expected. The copy was still made, so
    // duplicate succeeds but has no id to return.
    h.fake.reply("secrets_duplicate", Reply::ok(QJsonObject{{"result", "x"}}));
    const auto made = tb::testing::waitFor(h.model->duplicate(entry("I1", "Mail"), std::nullopt));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, std::nullopt);
    EXPECT_EQ(element_at(sentParams(h.fake, "secrets_duplicate"), 0).toObject().value("name"), "Mail copy 121");
}

// Records go from newest to oldest, equal times keep the order they arrived in, and those without
// a time come last. Only an item object whose kind is the text "passkey" is left out: a kind of 3,
// or an item that is itself the text "passkey", stays in the list.
TEST(LoadTrash, NewestFirstAndNoPasskeys) {
    Harness h;
    h.fake.reply("secrets_trash",
                 Reply::ok(QJsonArray{trashed("P", "old", "2025-03-01T10:00:00Z"), QJsonObject{{"name", "unstamped"}},
                                      trashed("P", "key", "2025-03-03T10:00:00Z", "passkey"),
                                      trashed("P", "new", "2025-03-02T10:00:00Z"),
                                      trashed("P", "tie a", "2025-03-01T12:00:00Z"),
                                      trashed("P", "tie b", "2025-03-01T12:00:00Z"),
                                      QJsonObject{{"name", "no kind"}, {"deleted_at", "2025-03-01T11:00:00Z"},
                                                  {"item", QJsonObject{{"kind", 3}}}},
                                      QJsonObject{{"name", "item not object"}, {"item", "passkey"}}}));
    tb::testing::waitFor(h.model->loadTrash());
    EXPECT_EQ(names(h.model->trash()),
              (QStringList{"new", "tie a", "tie b", "no kind", "old", "unstamped", "item not object"}));
}

// Comparing the stamps as text would get this wrong: "Z" sorts after "." and after digits, so 05Z
// would count as later than 05.5Z, and 05.123Z as later than 05.123456Z. By time, .5 is newest of
// the four at second 5, then .123456, .123 and the whole second.
TEST(LoadTrash, SecondFractionsOfAnyLengthSortByTime) {
    Harness h;
    h.fake.reply("secrets_trash", Reply::ok(QJsonArray{trashed("P", "whole", "2025-03-01T10:00:05Z"),
                                                       trashed("P", "micro", "2025-03-01T10:00:05.123456Z"),
                                                       trashed("P", "half", "2025-03-01T10:00:05.5Z"),
                                                       trashed("P", "milli", "2025-03-01T10:00:05.123Z"),
                                                       trashed("P", "next", "2025-03-01T10:00:06Z")}));
    tb::testing::waitFor(h.model->loadTrash());
    EXPECT_EQ(names(h.model->trash()), (QStringList{"next", "half", "micro", "milli", "whole"}));
}

TEST(LoadTrash, OtherShapesAreEmptyAndAFailureKeepsTheList) {
    // An object instead of a list, and a list holding an empty object and a number, both count as
    // an empty trash rather than as an error.
    for (const QJsonValue& reply : {QJsonValue(QJsonObject{}), QJsonValue(QJsonArray{QJsonObject{}, 3})}) {
        Harness h;
        // Filled beforehand so that an empty list afterwards shows the load replaced it.
        h.model->setTrash({Trashed{trashed("P", "kept", "x")}});
        h.fake.reply("secrets_trash", Reply::ok(reply));
        tb::testing::waitFor(h.model->loadTrash());
        EXPECT_TRUE(h.model->trash().isEmpty());
    }
    Harness h;
    h.model->setTrash({Trashed{trashed("P", "kept", "x")}});
    // The two replies are used up in order, one per load. A failure with the code "locked" is
    // passed over in silence, while the next one sets the error; the old list survives both.
    h.fake.reply("secrets_trash", Reply::fail("locked", "locked"));
    h.fake.reply("secrets_trash", Reply::fail("the vault is unreadable"));
    tb::testing::waitFor(h.model->loadTrash());
    EXPECT_EQ(h.model->error(), std::nullopt);
    tb::testing::waitFor(h.model->loadTrash());
    EXPECT_EQ(h.model->error(), "the vault is unreadable");
    EXPECT_EQ(names(h.model->trash()), QStringList{"kept"});
}

// No record means the whole trash, sent as "all". Afterwards the trash alone is read again,
// without the vaults, items and passkeys that a deletion or restore reloads.
TEST(Purge, OneRecordOrAllAndThenOnlyTheTrash) {
    struct Case {
        std::optional<Trashed> record;
        QJsonObject sent;
    };
    const Case cases[] = {
        {std::nullopt, {{"all", true}}},
        {Trashed{trashed("P", "mail", "x")}, {{"vault", "P"}, {"name", "mail"}}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.fake.reply("secrets_trash_purge", Reply::ok());
        h.fake.reply("secrets_trash", Reply::ok(QJsonArray{}));
        tb::testing::waitFor(h.model->purge(c.record));
        EXPECT_EQ(methods(h.fake), (QStringList{"secrets_trash_purge", "secrets_trash"}));
        EXPECT_EQ(sentParams(h.fake, "secrets_trash_purge"), (QList<QJsonValue>{c.sent}));
    }
    // A refused purge reports its message and doesn't read the trash again.
    Harness h;
    h.fake.reply("secrets_trash_purge", Reply::fail("no such deleted item"));
    tb::testing::waitFor(h.model->purge(std::nullopt));
    EXPECT_EQ(h.model->error(), "no such deleted item");
    EXPECT_EQ(methods(h.fake), QStringList{"secrets_trash_purge"});
}

// Passwords, notes and cards go to the default private vault, wherever it stands in the list. API
// keys and passkeys go to the first private vault that is writable and not the default, and fall
// back to the default when there is none.
TEST(Home, PicksTheVaultForTheKind) {
    const Vault other{.id = "O", .name = "Other"};
    // Has no team id, so it is its role of "read" that rules it out as a place for new items.
    const Vault reader{.id = "R", .name = "Shared", .role = "read"};
    const Vault teamVault = team("TV", "write");
    // Is marked as default but belongs to a team, so being the default isn't enough to be chosen
    // for a card.
    const Vault teamDefault{.id = "TD", .isDefault = true, .team = "Acme", .teamID = "T"};
    struct Case {
        const char* name;
        QList<Vault> vaults;
        ItemKind kind;
        QString want;
    };
    // In the second case P is skipped as the default, R because it is read-only and TV because it
    // is a team's, which leaves O; W would do too but comes later.
    const Case cases[] = {
        {"login: the default even after others", {other, teamVault, personal}, ItemKind::password, "P"},
        {"api key: first private writable not default", {personal, reader, teamVault, other, work}, ItemKind::apiKey,
         "O"},
        {"api key: only the default", {personal, reader, teamVault}, ItemKind::apiKey, "P"},
        {"passkey is a developer kind", {personal, work}, ItemKind::passkey, "W"},
        {"note is for people", {work, personal}, ItemKind::note, "P"},
        {"a team's default is not personal", {teamDefault, work, personal}, ItemKind::card, "P"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.model->setVaults(c.vaults);
        const auto home = tb::testing::waitFor(h.model->home(c.kind));
        ASSERT_TRUE(home.has_value()) << c.name;
        EXPECT_EQ(home->id, c.want) << c.name;
        // The choice is made from the vaults the model already holds, without asking the core.
        EXPECT_TRUE(h.fake.calls().empty()) << c.name;
    }
}

// With a team workspace current, no default vault is looked for. A is read-only, so B is taken,
// ahead of C, although C has the role "admin".
TEST(Home, InATeamWorkspaceTheFirstWritableVault) {
    Harness h;
    h.model->setWorkspaces({Workspace{.id = "D", .isDefault = true}, Workspace{.id = "T", .plan = "team"}});
    h.model->setCurrentWorkspace("T");
    h.model->setVaults({team("A", "read"), team("B", "write"), team("C", "admin")});
    EXPECT_EQ(tb::testing::waitFor(h.model->home(ItemKind::password))->id, "B");
    // A team vault without a role counts as writable, so N is chosen.
    h.model->setVaults({team("A", "read"), Vault{.id = "N", .teamID = "T"}});
    EXPECT_EQ(tb::testing::waitFor(h.model->home(ItemKind::password))->id, "N");

    // With nothing but read-only vaults, home fails with its own code and message. It makes no
    // call, so unlike in the private case no vault is created along the way.
    h.model->setVaults({team("A", "read"), team("B", "read")});
    const auto none = tb::testing::waitFor(h.model->home(ItemKind::password));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code, "vault_needed");
    EXPECT_EQ(none.error().message,
              "This workspace has no vault you can add items to. Make a vault first, or ask an admin for a role that "
              "can edit.");
    EXPECT_TRUE(h.fake.calls().empty());
}

TEST(Home, AMissingPersonalVaultIsMadeByReadingTheList) {
    Harness h;
    h.model->setVaults({work});
    // With no default vault in the model, home asks for the vault list and takes the new default
    // from the answer.
    h.fake.reply("secrets_vaults", Reply::ok(QJsonArray{QJsonObject{{"id", "NEWP"}, {"name", "Personal"}, {"default", true}}}));
    const auto made = tb::testing::waitFor(h.model->home(ItemKind::password));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->id, "NEWP");
    // Signed out: the sync state is off.
    EXPECT_EQ(h.model->sync(), Sync::off());

    // Puts the list back to W alone, so that nothing the first read brought in can satisfy this
    // call. No vault reply is queued this time, the read yields no Personal vault, and home has to
    // fail.
    h.model->setVaults({work});
    const auto still = tb::testing::waitFor(h.model->home(ItemKind::note));
    ASSERT_FALSE(still.has_value());
    EXPECT_EQ(still.error().message, "Couldn't make the Personal vault.");
    EXPECT_EQ(still.error().code, "error");
}

TEST(Save, ReturnsTheIdAndTheDuplicatesAndSetsSyncOffFirstWhenSignedOut) {
    Harness h;
    // Starts from another state, so that the "off" seen below must have been set by the save.
    h.model->setSync(Sync::syncing());
    const QJsonObject item{{"vault", "P"}, {"name", "mail"}, {"kind", "password"}, {"value", "pw"}};
    h.fake.reply("secrets_set",
                 Reply::ok(QJsonObject{{"result", QJsonObject{{"id", "I9"},
                                                              {"duplicates", QJsonArray{QJsonObject{{"id", "D1"},
                                                                                                    {"vault_id", "W"},
                                                                                                    {"name", "old"}}}}}},
                                       {"sync", QJsonObject{{"synced", false}}}}));
    // Holding the first read after the save freezes it at the point where the sync state should
    // already have changed.
    h.fake.reply("secrets_vaults", Reply::ok(QJsonArray{}).hold());
    auto saving = h.model->save(item);
    // Runs until the save has been answered and the vaults are asked for. Checking the sync state
    // earlier could still find the old value.
    ASSERT_TRUE(Harness::settle([&] { return methods(h.fake).contains("secrets_vaults"); }));
    ASSERT_TRUE(h.fake.waitHeld(1));
    EXPECT_EQ(h.model->sync(), Sync::off());
    h.fake.release();
    const auto saved = tb::testing::waitFor(std::move(saving));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->id, "I9");
    ASSERT_EQ(saved->duplicates.size(), 1);
    EXPECT_EQ(saved->duplicates[0].id, "D1");
    EXPECT_EQ(sentParams(h.fake, "secrets_set"), (QList<QJsonValue>{item}));
}

// An answer of the wrong shape doesn't turn a finished save into a failure. An id that is null or
// a number gives no id, and duplicates that are a text, or a list of an empty object and a number,
// give none.
TEST(Save, OddResultsAndFailures) {
    struct Case {
        QJsonValue reply;
        std::optional<QString> id;
        int duplicates;
    };
    const Case cases[] = {
        {QJsonObject{{"result", QJsonObject{{"id", QJsonValue::Null}}}}, std::nullopt, 0},
        {QJsonObject{{"result", QJsonObject{{"id", 4}, {"duplicates", "x"}}}}, std::nullopt, 0},
        {QJsonObject{{"result", QJsonObject{{"duplicates", QJsonArray{QJsonObject{}, 1}}}}}, std::nullopt, 0},
        {QJsonObject{{"result", "I9"}}, std::nullopt, 0},
        {QJsonArray{}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Harness h;
        h.fake.reply("secrets_set", Reply::ok(c.reply));
        const auto saved = tb::testing::waitFor(h.model->save({}));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->id, c.id);
        EXPECT_EQ(saved->duplicates.size(), c.duplicates);
    }
    // A refusal by the core is different: its code reaches the caller, who can then tell a taken
    // name from other failures.
    Harness h;
    h.model->setSync(Sync::syncing());
    h.fake.reply("secrets_set", Reply::fail("the vault already has an item named mail", "name_taken"));
    const auto taken = tb::testing::waitFor(h.model->save({}));
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().code, "name_taken");
    EXPECT_EQ(methods(h.fake), QStringList{"secrets_set"});
    // A failed change re-reads nothing and leaves the sync state.
    EXPECT_EQ(h.model->sync(), Sync::syncing());
}

TEST(Changes, SendTheirParametersAndReReadOnlyOnSuccess) {
    const Entry mail = entry("I1", "mail");
    struct Case {
        const char* method;
        // Takes the model as an argument because each run gets a new Harness. The lambdas just
        // pass on the model's task and are not coroutines themselves, and the entry they capture
        // outlives every run.
        std::function<QCoro::Task<tb::app::Expected<void>>(AppModel&)> run;
        QJsonObject sent;
    };
    // The name " Work " keeps its spaces in the request: createNamedVault passes it on untrimmed.
    const Case cases[] = {
        {"secrets_move", [&](AppModel& m) { return m.move(mail, personal, work); },
         {{"vault", "P"}, {"id", "I1"}, {"to_vault", "W"}}},
        {"secrets_vault_add", [&](AppModel& m) { return m.addToVault(mail, work); }, {{"id", "I1"}, {"vault", "W"}}},
        {"secrets_vault_create", [&](AppModel& m) { return m.createNamedVault(" Work "); }, {{"name", " Work "}}},
    };
    for (const auto& c : cases) {
        for (bool ok : {true, false}) {
            Harness h;
            h.fake.reply(c.method, ok ? Reply::ok() : Reply::fail("cannot do that; ask an admin"));
            const auto done = tb::testing::waitFor(c.run(*h.model));
            EXPECT_EQ(done.has_value(), ok) << c.method;
            if (!ok) {
                EXPECT_EQ(error_in(done).message, "cannot do that; ask an admin");
            }
            EXPECT_EQ(sentParams(h.fake, c.method), (QList<QJsonValue>{c.sent})) << c.method;
            // Reading the items stands in for the whole reload: once after a success, not at all
            // after a failure.
            EXPECT_EQ(h.sent("secrets_items"), ok ? 1 : 0) << c.method;
        }
    }
}

TEST(DeletePasskey, DeletesThenReloads) {
    Harness h;
    h.fake.reply("autofill_delete_passkey", Reply::ok());
    tb::testing::waitFor(h.model->deletePasskey(Passkey{.id = "tb://Personal/key"}));
    EXPECT_EQ(sentParams(h.fake, "autofill_delete_passkey"),
              (QList<QJsonValue>{QJsonObject{{"id", "tb://Personal/key"}}}));
    EXPECT_EQ(h.sent("secrets_items"), 1);

    h.fake.reply("autofill_delete_passkey", Reply::fail("bad reference"));
    tb::testing::waitFor(h.model->deletePasskey(Passkey{.id = "x"}));
    EXPECT_EQ(h.model->error(), "bad reference");
    // The count runs over the whole life of the harness, so it is still 1 from the first deletion:
    // the failed one caused no reload.
    EXPECT_EQ(h.sent("secrets_items"), 1);
}

// The vault id is looked up first, so a record in W shows "Work" even though its own text says
// "W". The record's text is used when the vault is gone, and without either the result is empty.
TEST(Place, TheVaultsTitleElseTheRecordsName) {
    Harness h;
    h.model->setVaults({personal, work});
    EXPECT_EQ(h.model->place(Trashed{trashed("W", "mail", "x")}), "Work");
    EXPECT_EQ(h.model->place(Trashed{trashed("P", "mail", "x")}), "Personal");
    EXPECT_EQ(h.model->place(Trashed{{{"vault_id", "gone"}, {"vault", "Old"}}}), "Old");
    EXPECT_EQ(h.model->place(Trashed{{{"vault_id", "gone"}}}), "");
}

}  // namespace app_item_ops_test
