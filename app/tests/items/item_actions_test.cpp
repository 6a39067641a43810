// The detail page's actions on the fake core: the copies through the
// clipboard, the flags, add, move and duplicate with their error texts,
// and deleting with the question whether the item leaves the page.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "browser_fixtures.hpp"
#include "item_detail.hpp"
#include "model_harness.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace item_actions_test {

using tb::app::Entry;
using tb::app::ItemDetailModel;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// Four vaults for four roles: P is the default, W the usual target, R can only be read, and X is a
// second vault to view an item from.
QList<Vault> vaults() {
    return {browser_vault("P", "Personal", true), browser_vault("W", "Work"),
            browser_vault("R", "Shared", false, "read"), browser_vault("X", "Extra")};
}

// An unknown id gives a default-constructed Vault and no failure, so a mistyped id in a test shows
// up later, in the request that is checked.
Vault vault(const QString& id) {
    for (const Vault& v : vaults())
        if (v.id == id) return v;
    return {};
}

// "Alpha", id "a", filed in those vaults, its own the first.
Entry item(const QStringList& in, const QJsonObject& more = {}) {
    // The first id becomes the item's own vault. With an empty list, value(0) gives an empty
    // string where first() would assert.
    QJsonArray held;
    for (const QString& id : in) held.append(QJsonObject{{"id", id}});
    QJsonObject raw{{"id", "a"},      {"name", "Alpha"},    {"kind", "password"}, {"vault_id", in.value(0)},
                    {"vaults", held}, {"value", "hunter2"}, {"username", "ann"}};
    // Inserting an existing key replaces its value, so the extra fields can override the defaults
    // above: {"id", "b"} turns the item into another one with the same name.
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    VaultsByID byID;
    for (const Vault& v : vaults()) byID.insert(v.id, v);
    return Entry(raw, byID);
}

// The spies are connected as soon as the detail model exists, so signals sent while the page is
// being set up are counted too. The harness comes first and is destroyed last, after the detail
// model that points to its model.
struct Page {
    Harness h;
    ItemDetailModel detail;
    QSignalSpy deleted{&detail, &ItemDetailModel::deleted};
    QSignalSpy moved{&detail, &ItemDetailModel::moved};

    // The vaults are known to the model before the detail sees it, and an empty inVault stands for
    // an item seen from a list instead of inside a vault.
    explicit Page(const Entry& e, const QString& inVault = {}) {
        h.fake.fallback("secrets_delete", Reply::ok(QJsonObject{}));
        h.fake.fallback("secrets_vault_add", Reply::ok(QJsonObject{}));
        h.model->setVaults(vaults());
        detail.setModel(h.model.get());
        detail.setEntry(e);
        detail.setInVault(inVault);
    }
    // Waits until the fake is idle, but for at least 60 ms, because it is also idle before a
    // queued call has started. After 5 seconds it gives up without failing, so the checks that
    // follow have to notice a call that never ended.
    void quiet() {
        QDeadlineTimer least(60), most(5000);
        do QTest::qWait(5);
        while ((!least.hasExpired() || !h.fake.quiet()) && !most.hasExpired());
    }
    QString error() const { return h.model->errorText(); }
};

}  // namespace

// Shows that choose() works by exact name: the copies act at once, the sheet names set a flag, and
// other names are ignored.
TEST(ItemActions, CopiesGoThroughTheClipboardAndFlagsOpenTheirSheets) {
    Page p(item({"P"}, {{"kind", "wifi"}, {"details", QJsonObject{{"ssid", "Home"}}}}));
    p.detail.choose("copyValue");
    EXPECT_EQ(p.h.layer.text(), "hunter2");
    // The password is put on the clipboard marked as secret, and the hint is checked before the
    // username copy replaces the content.
    EXPECT_TRUE(p.h.layer.secretHint());
    p.detail.choose("copyUsername");
    EXPECT_EQ(p.h.layer.text(), "ann");

    p.detail.choose("showQR");
    p.detail.choose("share");
    p.detail.choose("sharingHistory");
    p.detail.choose("history");
    EXPECT_TRUE(p.detail.showingQR());
    EXPECT_TRUE(p.detail.sharing());
    EXPECT_TRUE(p.detail.sharingHistory());
    EXPECT_TRUE(p.detail.history());
    // Unknown names and the divider do nothing.
    p.detail.choose("divider");
    p.detail.choose("Delete");
    // The item is in one vault, where "delete" would run without a question. Had "Delete" been
    // matched regardless of case, the dialog flag would still be false, so the wait and the count
    // of delete calls are what would reveal it.
    p.quiet();
    EXPECT_FALSE(p.detail.askDelete());
    EXPECT_EQ(p.h.sent("secrets_delete"), 0);
}

// Pairs both actions with success, a taken name and a refusal. The taken name gets a sentence with
// the target vault and the item; the refusal reads the same whether its code is "error" or
// "forbidden".
TEST(ItemActions, AddAndMoveExplainTheirFailures) {
    const QString taken = QString::fromUtf8(
        "\u201CWork\u201D already has an item named \u201CAlpha\u201D. Open it to edit it, or use another name.");
    // An empty error means that the action must leave no error text behind.
    struct Case {
        const char* action;
        Reply reply;
        QString error;
    };
    const Case cases[] = {
        {"addTo", Reply::ok(QJsonObject{}), ""},
        {"addTo", Reply::fail("name taken", "name_taken"), taken},
        // Another failure: the account's explanation, not the raw text.
        {"addTo", Reply::fail("api error (403): permission denied", "error"), "Permission denied."},
        {"moveTo", Reply::ok(QJsonObject{}), ""},
        {"moveTo", Reply::fail("name taken", "name_taken"), taken},
        {"moveTo", Reply::fail("api error (403): permission denied", "forbidden"), "Permission denied."},
    };
    for (const Case& c : cases) {
        // The item is viewed in X, which is not its own vault, and W is a target it isn't filed in
        // yet.
        Page p(item({"P", "X"}), "X");
        // The two actions use different core methods, so the scripted reply has to be tied to the
        // one the action will call.
        const char* method = QLatin1String(c.action) == "addTo" ? "secrets_vault_add" : "secrets_move";
        p.h.fake.reply(method, c.reply);
        p.detail.choose(c.action, QVariant::fromValue(vault("W")));
        // Sending and answering are two steps: this waits for the call to go out, and quiet() then
        // gives the reply time to become an error text.
        ASSERT_TRUE(Harness::settle([&] { return p.h.sent(method) == 1; })) << c.action;
        p.quiet();
        EXPECT_EQ(p.error(), c.error) << c.action;
        // Even a successful move out of the vault being viewed sends neither signal. In these
        // tests "moved" comes from a duplicate, with the id of the copy.
        EXPECT_EQ(p.deleted.count() + p.moved.count(), 0) << c.action;
    }
}

// A move must use the item and vault that were on the page when it was chosen. The reply is held
// so that the page can change while the move is still under way.
TEST(ItemActions, MoveSendsFromHereWithTheValuesOfTheMomentOfChoosing) {
    Page p(item({"P", "X"}), "X");
    // The hold has to be in place before the action is chosen, or the move could finish before the
    // page changes.
    p.h.fake.reply("secrets_move", Reply::ok(QJsonObject{}).hold());
    p.detail.choose("moveTo", QVariant::fromValue(vault("W")));
    // The page moves on before the core answers.
    p.detail.setInVault("P");
    p.detail.setEntry(item({"P"}, {{"id", "b"}}));
    // Releasing makes sense only once a call is being held, so the test waits for it first.
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    p.h.fake.release();
    p.quiet();
    const auto sent = sentParams(p.h.fake, "secrets_move");
    ASSERT_EQ(sent.size(), 1);
    // Item "a" out of X, although the page by now shows item "b" in P. Values read late would have
    // given {"vault": "P", "id": "b"}.
    EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"vault", "X"}, {"id", "a"}, {"to_vault", "W"}}));
    // The add goes to the chosen vault; a value that is no vault does nothing.
    p.detail.choose("addTo", QVariant::fromValue(vault("W")));
    p.detail.choose("addTo", QVariant("W"));
    // An invalid QVariant and the plain string "W" both hold no Vault. Neither may send a call,
    // which the count of one below confirms after the wait.
    p.detail.startAddTo(QVariant());
    p.quiet();
    const auto added = sentParams(p.h.fake, "secrets_vault_add");
    ASSERT_EQ(added.size(), 1);
    // The new choice uses the page as it is now, hence id "b"; only the move under way kept the
    // older values.
    EXPECT_EQ(added[0].toObject(), (QJsonObject{{"id", "b"}, {"vault", "W"}}));
}

// Three pages: a copy that succeeds, a reply that lacks the new id, and a refusal. Only the first
// may send "moved", since the owner needs an id to show.
TEST(ItemActions, DuplicateShowsTheCopyOrExplainsAndCallsNothing) {
    {
        Page p(item({"P"}));
        VaultsByID byID;
        for (const Vault& v : vaults()) byID.insert(v.id, v);
        // With "Alpha" and "Alpha copy" both present in P, the first free name is "Alpha copy 2".
        p.h.model->setEntries({item({"P"}), Entry(QJsonObject{{"id", "c"}, {"name", "Alpha copy"}, {"vault_id", "P"}},
                                                  byID)});
        // The new id sits one level down, under "result", so the reply is built with that nesting.
        p.h.fake.reply("secrets_duplicate", Reply::ok(QJsonObject{{"result", QJsonObject{{"id", "a2"}}}}));
        p.detail.choose("duplicate");
        ASSERT_TRUE(Harness::settle([&] { return p.moved.count() == 1; }));
        EXPECT_EQ(p.moved[0][0].toString(), "a2");
        const auto sent = sentParams(p.h.fake, "secrets_duplicate");
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].toObject().value("name"), "Alpha copy 2");
        // Into the item's own vault, whatever vault it is viewed in.
        EXPECT_EQ(sent[0].toObject().value("vault"), "P");
    }
    {
        // A reply without an id: nothing more.
        Page p(item({"P", "W"}), "W");
        // The call succeeds but names no copy, so the page stays where it is and no error appears
        // either.
        p.h.fake.reply("secrets_duplicate", Reply::ok(QJsonObject{}));
        p.detail.choose("duplicate");
        ASSERT_TRUE(Harness::settle([&] { return p.h.sent("secrets_duplicate") == 1; }));
        p.quiet();
        EXPECT_EQ(p.moved.count(), 0);
        EXPECT_EQ(p.error(), "");
        EXPECT_EQ(element_at(sentParams(p.h.fake, "secrets_duplicate"), 0).toObject().value("vault"), "P");
    }
    {
        Page p(item({"P"}));
        // The code says "name_taken" while the text speaks of a read-only vault. The add and move
        // test turns this code into the name sentence; here the text must win.
        p.h.fake.reply("secrets_duplicate", Reply::fail("api error (403): read only", "name_taken"));
        p.detail.choose("duplicate");
        ASSERT_TRUE(Harness::settle([&] { return !p.error().isEmpty(); }));
        p.quiet();
        // Not the name sentence: a duplicate picks its own free name.
        EXPECT_EQ(p.error(), "Read only.");
        EXPECT_EQ(p.moved.count() + p.deleted.count(), 0);
    }
}

// Separates two questions: whether the dialog opens, and whether the item disappears from the view
// the page was opened from. The second depends on the vault removed and the vault browsed, not on
// the call alone.
TEST(ItemActions, DeleteAsksOnlyForSeveralVaultsAndTellsWhenTheItemLeaves) {
    struct Case {
        const char* what;
        QStringList in;
        const char* inVault;
        // Chosen: "delete" from the menu, "removeHere", or "from:<id>" / "everywhere" in the dialog.
        const char* choice;
        bool asks;
        QJsonObject sent;  // {} for none
        bool leaves;
    };
    // Seen from a list, an item in P and W that loses W is still listed, so it stays. Seen inside
    // W the same removal makes it leave, while losing P does not. Deleting everywhere, or from its
    // single vault, makes it leave in any view.
    const Case cases[] = {
        {"one vault deletes at once", {"P"}, "", "delete", false, {{"id", "a"}, {"vault", "P"}}, true},
        {"two vaults ask", {"P", "W"}, "", "delete", true, {}, false},
        {"removing from one of several, seen from a list", {"P", "W"}, "", "from:W", false,
         {{"id", "a"}, {"vault", "W"}}, false},
        {"removing from the vault browsed", {"P", "W"}, "W", "from:W", false, {{"id", "a"}, {"vault", "W"}}, true},
        {"removing from another vault than the one browsed", {"P", "W"}, "W", "from:P", false,
         {{"id", "a"}, {"vault", "P"}}, false},
        {"the menu's removal takes it out of here", {"P", "W"}, "W", "removeHere", false,
         {{"id", "a"}, {"vault", "W"}}, true},
        {"everywhere", {"P", "W"}, "", "everywhere", false, {{"id", "a"}, {"everywhere", true}}, true},
    };
    for (const Case& c : cases) {
        Page p(item(c.in), c.inVault);
        // The count before the action is the baseline, so setting up the page can't be mistaken
        // for the re-read after a deletion.
        const int listed = p.h.sent("secrets_trash");
        const QString choice = c.choice;
        // mid(5) cuts off "from:", so "from:W" looks up vault W. The prefix has to be tested
        // before the plain names, which choose() would otherwise receive whole.
        if (choice.startsWith("from:")) p.detail.deleteFrom(QVariant::fromValue(vault(choice.mid(5))));
        else if (choice == "everywhere") p.detail.deleteFrom(QVariant());
        else p.detail.choose(choice);
        EXPECT_EQ(p.detail.askDelete(), c.asks) << c.what;
        // A deletion ends with the trash listed again, and then tells when
        // the item leaves; the dialog asks at once.
        if (!c.sent.isEmpty()) {
            // Waiting for the trash count alone would be too early, as the signal follows the new
            // listing. The expected number of signals is therefore part of the condition: 1 if the
            // item leaves, otherwise 0.
            ASSERT_TRUE(Harness::settle([&] {
                return p.h.sent("secrets_trash") == listed + 1 && p.h.fake.quiet() && p.deleted.count() == int(c.leaves);
            })) << c.what;
            // For the cases that stay, this gives a signal that is still queued a chance to arrive
            // before the count is checked again.
            QCoreApplication::processEvents();
        }
        const auto sent = sentParams(p.h.fake, "secrets_delete");
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(sent.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(sent.size(), 1) << c.what;
            EXPECT_EQ(sent[0].toObject(), c.sent) << c.what;
        }
        EXPECT_EQ(p.deleted.count(), c.leaves ? 1 : 0) << c.what;
    }
}

// The signal depends on what was asked for, not on the outcome. The refused removal from W, the
// vault browsed, still tells the owner, while the one from P doesn't, and both leave an error
// text.
TEST(ItemActions, AFailedDeletionStillTellsTheOwnerWhenTheItemWouldHaveLeft) {
    for (const bool leaves : {true, false}) {
        Page p(item({"P", "W"}), "W");
        p.h.fake.reply("secrets_delete", Reply::fail("api error (403): read only vault"));
        // The page is open in W, so choosing W or P is what decides whether the item would have
        // left.
        p.detail.deleteFrom(QVariant::fromValue(vault(leaves ? "W" : "P")));
        ASSERT_TRUE(Harness::settle([&] { return p.h.sent("secrets_delete") == 1; }));
        p.quiet();
        // The model reports it.
        EXPECT_FALSE(p.error().isEmpty());
        EXPECT_EQ(p.deleted.count(), leaves ? 1 : 0) << leaves;
    }
}

// The removal buttons depend on two rules: a read-only vault is never offered, and inside a vault
// only that vault can be. Inside read-only R both apply and the list is empty.
TEST(ItemActions, TheDialogsTextsAndRemovalButtons) {
    struct Case {
        QStringList in;
        const char* inVault;
        QStringList choices;
    };
    const Case cases[] = {
        {{"P", "W"}, "", {"P", "W"}},
        {{"P", "R", "W"}, "", {"P", "W"}},
        {{"P", "W"}, "W", {"W"}},
        // Inside a read-only vault only "Delete Everywhere" remains.
        {{"P", "R"}, "R", {}},
    };
    for (const Case& c : cases) {
        Page p(item(c.in), c.inVault);
        // Ids are compared in order, so {"P", "R", "W"} must give P and then W, with the read-only
        // one taken out of the middle.
        QStringList ids;
        for (const Vault& v : p.detail.deleteChoices()) ids << v.id;
        EXPECT_EQ(ids, c.choices) << c.inVault;
        // The second list is compared by size alone, so this check covers its length and not its
        // content.
        EXPECT_EQ(p.detail.deleteChoiceList().size(), c.choices.size());
    }
    Page p(item({"P", "W"}));
    EXPECT_EQ(p.detail.deleteTitle(), QString::fromUtf8("Delete \u201CAlpha\u201D?"));
    EXPECT_EQ(p.detail.deleteMessage(), "It is in Personal, Work. Removing it from one vault keeps it in the others; "
                                        "deleting it everywhere moves it to Recently Deleted.");
}

}  // namespace item_actions_test
