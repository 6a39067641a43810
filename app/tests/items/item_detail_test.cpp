// The item detail page's model on the fake core: the vault being viewed and
// the vaults to add to, the sections, the footer, the recent-use record,
// the strength rating and the SSH key lookup with their keyed runs.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

#include "browser_fixtures.hpp"
#include "item_detail.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "task_wait.hpp"

namespace item_detail_test {

using tb::app::Entry;
using tb::app::ItemDetailModel;
using tb::app::Strength;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// P (the default "Personal", stored as "personal"), W "Work", R read-only,
// X writable, T a team's.
QList<Vault> vaults() {
    // The order is part of the fixture: otherVaults() is expected as X then T, which is this list
    // without P and W, where the item already is, and without R, which can only be read.
    return {browser_vault("P", "personal", true), browser_vault("W", "Work"),
            browser_vault("R", "Shared", false, "read"), browser_vault("X", "Extra", false, "write"),
            Vault::from(QJsonObject{{"id", "T"}, {"name", "Team"}, {"team", "Acme"}, {"team_id", "t1"}})};
}

// An item "a" named "Alpha" in P and W, with more members on top.
Entry item(const QJsonObject& more = {}) {
    // The vault list carries ids alone, so the names a page shows for them have to come from the
    // lookup passed to Entry below.
    QJsonObject raw{{"id", "a"},
                    {"name", "Alpha"},
                    {"kind", "password"},
                    {"vault_id", "P"},
                    {"vaults", QJsonArray{QJsonObject{{"id", "P"}}, QJsonObject{{"id", "W"}}}}};
    // QJsonObject::insert replaces a key that is already there, so a test can override a default
    // such as "kind" or "vaults" as well as add members. A value is replaced whole: passing
    // "vaults" drops both P and W.
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    VaultsByID byID;
    for (const Vault& v : vaults()) byID.insert(v.id, v);
    return Entry(raw, byID);
}

// Keeps the list's order, so comparing the result checks the order of the vaults as well as which
// ones are there.
QStringList ids(const QList<Vault>& list) {
    QStringList out;
    for (const Vault& v : list) out << v.id;
    return out;
}

// One harness and one detail model, built anew for each table row so that no state or call count
// carries over. The harness is declared first and so destroyed last, which keeps the model that
// detail points to alive for as long as detail is.
struct Page {
    Harness h;
    ItemDetailModel detail;

    // The vaults are in the model before detail is attached to it. The page starts with no entry
    // and not shown, so a test decides itself when the page's own tasks begin.
    explicit Page(bool readOnly = false) {
        h.model->setVaults(vaults());
        detail.setModel(h.model.get());
        detail.setReadOnly(readOnly);
    }
    int sent(const char* method) const { return h.sent(method); }
    QStringList recent() const { return h.model->prefs()->recent(); }
    // Calls already started reach the fake and come back: a call posted
    // for the next turn may not be there yet, hence the few turns.
    void quiet() {
        // The lower limit makes the wait last 60 ms even if the fake is quiet at once. The upper
        // one ends it after 5 seconds without reporting a failure, so a call that hangs shows up
        // in the expectations that follow.
        QDeadlineTimer least(60), most(5000);
        // qWait runs the event loop, without which posted calls and their replies would not be
        // delivered.
        do QTest::qWait(5);
        while ((!least.hasExpired() || !h.fake.quiet()) && !most.hasExpired());
    }
};

}  // namespace

// Covers how here() is chosen from the vault being viewed, with the item's own vault_id as the way
// out, and how otherVaults() is filtered from the model's list.
TEST(ItemDetailModel, HereAndTheVaultsToAddTo) {
    struct Case {
        const char* inVault;
        bool readOnly;
        const char* here;
        QStringList others;
    };
    // The vault viewed decides here() but not the others: viewing W still leaves out P, because
    // the item is in both. A read-only page offers no vault at all, yet here() still follows the
    // vault viewed.
    const Case cases[] = {
        {"", false, "P", {"X", "T"}},
        {"W", false, "W", {"X", "T"}},
        // A vault the item is not in, or one nobody has.
        {"X", false, "P", {"X", "T"}},
        {"nope", false, "P", {"X", "T"}},
        {"W", true, "W", {}},
    };
    for (const Case& c : cases) {
        Page p(c.readOnly);
        p.detail.setEntry(item());
        p.detail.setInVault(c.inVault);
        EXPECT_EQ(p.detail.here().id, c.here) << c.inVault;
        EXPECT_EQ(ids(p.detail.otherVaults()), c.others) << c.inVault << c.readOnly;
    }
    // The model's order, and a vault joining shows at once.
    Page p;
    p.detail.setEntry(item());
    // The vaults change after the entry was set, and nothing is set on detail again, so
    // otherVaults() has to follow the model's present list. N is put in front to show that its
    // place there is kept.
    auto more = vaults();
    more.prepend(browser_vault("N", "New"));
    p.h.model->setVaults(more);
    EXPECT_EQ(ids(p.detail.otherVaults()), (QStringList{"N", "X", "T"}));
    // A team's vault shows the shared folder.
    p.detail.setEntry(item({{"vault_id", "T"}, {"vaults", QJsonArray{}}}));
    // With an empty vault list the item has just its vault_id, T, to go by, and T is the one vault
    // of the fixture with a team.
    EXPECT_TRUE(p.detail.hereShared());
    p.detail.setEntry(item());
    EXPECT_FALSE(p.detail.hereShared());
    // The stored name "personal" of the default vault is shown as "Personal" here, while the SSH
    // key lookup further down compares the stored spelling.
    EXPECT_EQ(p.detail.entry().place(), "Personal, Work");
}

TEST(ItemDetailModel, FooterLines) {
    // The time is shown in the local zone, so without a fixed one 18:05Z would read as 6:05 PM
    // only on machines set to UTC. It stays in force until the test ends.
    tb::testing::ScopedZone zone("UTC");
    struct Case {
        QJsonObject more;
        bool readOnly;
        QString lastEdited;
        int versions;
        QString label;
    };
    // The character before PM is U+202F, a narrow no-break space; an ordinary space there would
    // make the comparison fail.
    const QString edited = QString::fromUtf8("Last edited Sep 3, 2024, 6:05\u202FPM");
    // A date without a time, or a number, gives no edited line. Versions count only as a JSON
    // number of at least 1: 0.5 and -2 become 0, the text "3" becomes 0, and 1e12 is capped at the
    // largest int, 2147483647. Read-only drops the versions but keeps the edited line.
    const Case cases[] = {
        {{}, false, "", 0, ""},
        {{{"updated_at", "2024-09-03"}}, false, "", 0, ""},
        {{{"updated_at", 7}}, false, "", 0, ""},
        {{{"updated_at", "2024-09-03T18:05:00Z"}}, false, edited, 0, ""},
        {{{"updated_at", "2024-09-03T18:05:00Z"}}, true, edited, 0, ""},
        {{{"versions", 0}}, false, "", 0, ""},
        {{{"versions", 0.5}}, false, "", 0, ""},
        {{{"versions", -2}}, false, "", 0, ""},
        {{{"versions", "3"}}, false, "", 0, ""},
        {{{"versions", 3}}, false, "", 3, "3 earlier versions"},
        {{{"versions", 3}}, true, "", 0, ""},
        {{{"versions", 1e12}}, false, "", 2147483647, "2147483647 earlier versions"},
    };
    for (const Case& c : cases) {
        Page p(c.readOnly);
        p.detail.setEntry(item(c.more));
        // The row has no name, so its JSON text identifies it in a failure message.
        const std::string row = QJsonDocument(c.more).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(p.detail.lastEdited(), c.lastEdited) << row;
        EXPECT_EQ(p.detail.earlierVersions(), c.versions) << row << c.readOnly;
        EXPECT_EQ(p.detail.earlierVersionsLabel(), c.label) << row;
    }
}

// Each row gives a kind, extra members and the four section flags expected for them. Sections that
// should stay hidden are checked along with the one the row is about.
TEST(ItemDetailModel, SectionsShownWhen) {
    struct Case {
        const char* kind;
        QJsonObject more;
        bool readOnly;
        bool reference, website, fields, notes;
    };
    const QJsonArray oneField{QJsonObject{{"name", "PIN"}, {"value", "1234"}}};
    // Read-only hides the reference but not the fields or the notes. A website or note needs a
    // text that is more than white space, and fields need at least one element. An item of kind
    // "note" has no separate notes section even with its note filled in.
    const Case cases[] = {
        {"api_key", {}, false, true, false, false, false},
        {"ssh_key", {}, false, true, false, false, false},
        {"server", {}, false, true, false, false, false},
        {"text", {}, false, true, false, false, false},
        {"api_key", {}, true, false, false, false, false},
        {"password", {}, false, false, false, false, false},
        {"wifi", {}, false, false, false, false, false},
        {"password", {{"url", "https://example.com"}}, false, false, true, false, false},
        {"password", {{"url", ""}}, false, false, false, false, false},
        {"password", {{"url", " \t"}}, false, false, false, false, false},
        {"password", {{"url", 5}}, false, false, false, false, false},
        {"password", {{"fields", oneField}}, true, false, false, true, false},
        {"password", {{"fields", QJsonArray{}}}, false, false, false, false, false},
        {"password", {{"note", "hi"}}, false, false, false, false, true},
        {"password", {{"note", "hi"}}, true, false, false, false, true},
        {"password", {{"note", " "}}, false, false, false, false, false},
        {"note", {{"note", "hi"}}, false, false, false, false, false},
        // An unknown kind counts as a setting, a developer kind.
        {"gadget", {}, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        Page p(c.readOnly);
        QJsonObject more = c.more;
        // The row's kind goes in last and replaces the "password" default of item(), which also
        // stands for a "kind" in the row's own members.
        more.insert("kind", c.kind);
        p.detail.setEntry(item(more));
        const std::string row = c.kind + QJsonDocument(c.more).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(p.detail.showsReference(), c.reference) << row << c.readOnly;
        EXPECT_EQ(p.detail.showsWebsite(), c.website) << row;
        EXPECT_EQ(p.detail.showsFields(), c.fields) << row;
        EXPECT_EQ(p.detail.showsNotes(), c.notes) << row;
    }
    Page p;
    p.detail.setEntry(item({{"kind", "gadget"}}));
    EXPECT_EQ(p.detail.kindLabel(), "Setting");
    EXPECT_EQ(p.detail.name(), "Alpha");
}

TEST(ItemDetailModel, TasksFollowTheValueAndRecordTheUseOnce) {
    Page p;
    // Answers both ratings this test causes, the one for "one" and the one for "two".
    p.h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 4}, {"label", "very strong"}}));
    p.detail.setEntry(item({{"value", "one"}}));
    // Nothing runs before the page is on screen.
    EXPECT_EQ(p.sent("password_strength"), 0);
    // Checked without waiting, right after the entry is set; the waits come once the page is
    // shown.
    EXPECT_TRUE(p.recent().isEmpty());
    // Showing the page starts its tasks for the entry it already holds: the use is recorded and
    // the password rated.
    p.detail.setShown(true);
    p.quiet();
    EXPECT_EQ(p.recent(), QStringList{"a"});
    EXPECT_EQ(p.sent("password_strength"), 1);
    ASSERT_TRUE(p.detail.strength());
    // The reply said "very strong"; the label is capitalised word by word for display.
    EXPECT_EQ(p.detail.strength()->label, "Very Strong");

    // Another item used meanwhile stays first: the page records only once.
    p.h.model->prefs()->used("b");
    p.detail.setEntry(item({{"value", "two"}}));
    p.quiet();
    EXPECT_EQ(p.sent("password_strength"), 2);
    // The second call has to carry the new value, not the one held when the page was shown.
    EXPECT_EQ(sentParams(p.h.fake, "password_strength").last().toObject().value("password"), "two");
    EXPECT_EQ(p.recent(), (QStringList{"b", "a"}));

    // The same value with another name runs nothing.
    p.detail.setEntry(item({{"value", "two"}, {"name", "Renamed"}}));
    // The wait matters most where nothing is expected: a count read at once would also be 2 if a
    // third call were still about to be sent.
    p.quiet();
    EXPECT_EQ(p.sent("password_strength"), 2);

    // An SSH key's value change asks for the keys again.
    p.h.fake.fallback("devtools_ssh_keys", Reply::ok(QJsonArray{}));
    // Changes kind and value together. The key lookup starts and no rating is asked for, as the
    // count of 2 at the end of the test confirms.
    p.detail.setEntry(item({{"kind", "ssh_key"}, {"value", "k1"}}));
    p.quiet();
    EXPECT_EQ(p.sent("devtools_ssh_keys"), 1);
    p.detail.setEntry(item({{"kind", "ssh_key"}, {"value", "k1"}, {"note", "n"}}));
    // Three entries were set but they hold two values, k1 and k2, hence two lookups; the added
    // note is not a reason to ask again.
    p.detail.setEntry(item({{"kind", "ssh_key"}, {"value", "k2"}}));
    p.quiet();
    EXPECT_EQ(p.sent("devtools_ssh_keys"), 2);
    EXPECT_EQ(p.sent("password_strength"), 2);
    EXPECT_EQ(p.recent(), (QStringList{"b", "a"}));
}

// Read-only holds back the record of use alone; the rating, which changes nothing in the item,
// still runs when the page is shown.
TEST(ItemDetailModel, AReadOnlyPageRecordsNoUse) {
    Page p(true);
    p.h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}));
    p.detail.setEntry(item({{"value", "pw"}}));
    p.detail.setShown(true);
    p.quiet();
    EXPECT_TRUE(p.recent().isEmpty());
    // Still rated.
    ASSERT_TRUE(p.detail.strength());
    // The second member is true for the low scores, here 0. The table in the next test has 1 as
    // true and 2 as false, so the change lies between them.
    EXPECT_EQ(*p.detail.strength(), (Strength{"Very Weak", true}));
}

// Calls rate() directly on a page that is never shown, so a call that is counted comes from the
// test and not from the page's own tasks.
TEST(ItemDetailModel, RateAsksOnlyForALoginWithAPassword) {
    struct Case {
        const char* name;
        QJsonObject more;
        std::optional<Reply> reply;  // none: nothing may be sent
        // None when no rating may be left: either nothing was asked or the command failed.
        std::optional<Strength> strength;
        bool readOnly = false;
    };
    // A score that is missing or not a number counts as a low one: "3" as text gives true, the
    // number 3 gives false. A label that is not a text becomes an empty one, and "STRONG" becomes
    // "Strong", so the rest of the word is lowered too. A malformed reply still yields a rating; a
    // failed command yields none.
    const Case cases[] = {
        {"empty password", {{"value", ""}}, std::nullopt, std::nullopt},
        {"no password", {}, std::nullopt, std::nullopt},
        {"blank password", {{"value", " \t"}}, std::nullopt, std::nullopt},
        {"a note", {{"kind", "note"}, {"value", "pw"}}, std::nullopt, std::nullopt},
        {"an API key", {{"kind", "api_key"}, {"value", "pw"}}, std::nullopt, std::nullopt},
        {"label without score", {{"value", "pw"}}, Reply::ok(QJsonObject{{"label", "very weak"}}),
         Strength{"Very Weak", true}},
        {"empty reply", {{"value", "pw"}}, Reply::ok(QJsonObject{}), Strength{"", true}},
        {"not an object", {{"value", "pw"}}, Reply::ok(QJsonArray{1}), Strength{"", true}},
        {"fair", {{"value", "pw"}}, Reply::ok(QJsonObject{{"score", 2}, {"label", "fair"}}), Strength{"Fair", false}},
        {"weak", {{"value", "pw"}}, Reply::ok(QJsonObject{{"score", 1}, {"label", "weak"}}), Strength{"Weak", true}},
        {"score as text", {{"value", "pw"}}, Reply::ok(QJsonObject{{"score", "3"}, {"label", "STRONG"}}),
         Strength{"Strong", true}},
        {"label not a text", {{"value", "pw"}}, Reply::ok(QJsonObject{{"score", 3}, {"label", 3}}),
         Strength{"", false}},
        {"failure", {{"value", "pw"}}, Reply::fail("boom"), std::nullopt},
        {"read-only", {{"value", "pw"}}, Reply::ok(QJsonObject{{"score", 3}, {"label", "strong"}}),
         Strength{"Strong", false}, true},
    };
    for (const Case& c : cases) {
        Page p(c.readOnly);
        if (c.reply) p.h.fake.reply("password_strength", *c.reply);
        p.detail.setEntry(item(c.more));
        // Waiting for the task itself, not for a time span, means its outcome is in place before
        // the count and the rating are read.
        tb::testing::waitFor(p.detail.rate());
        EXPECT_EQ(p.sent("password_strength"), c.reply ? 1 : 0) << c.name;
        EXPECT_EQ(p.detail.strength(), c.strength) << c.name;
    }
    // The inputs are the username then the name, empty ones too.
    Page p;
    p.h.fake.fallback("password_strength", Reply::ok(QJsonObject{}));
    // The item has no username and its name is overridden with an empty one, so both inputs are
    // empty. They are still sent, which keeps the username first and the name second.
    p.detail.setEntry(item({{"value", "pw"}, {"name", ""}}));
    tb::testing::waitFor(p.detail.rate());
    p.detail.setEntry(item({{"value", "pw"}, {"username", "ann"}}));
    tb::testing::waitFor(p.detail.rate());
    const auto sent = sentParams(p.h.fake, "password_strength");
    ASSERT_EQ(sent.size(), 2);
    // Whole objects are compared, so a member added to the parameters would fail here too.
    EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"password", "pw"}, {"inputs", QJsonArray{"", ""}}}));
    EXPECT_EQ(sent[1].toObject(), (QJsonObject{{"password", "pw"}, {"inputs", QJsonArray{"ann", "Alpha"}}}));
    // An item that stops qualifying loses its rating.
    ASSERT_TRUE(p.detail.strength());
    // The rating was just asserted to exist, so its absence afterwards is the work of this rate()
    // call, which sends nothing and clears the old result.
    p.detail.setEntry(item({{"value", ""}}));
    tb::testing::waitFor(p.detail.rate());
    EXPECT_FALSE(p.detail.strength());
}

// A record matches when its vault is the stored name of one of the item's vaults, "personal" or
// "Work" here, and its name equals the item's name exactly.
TEST(ItemDetailModel, LoadKeyMatchesTheStoredVaultNameAndTheRawName) {
    auto record = [](const char* vault, const char* name, const char* pub) {
        return QJsonObject{{"vault", vault}, {"name", name}, {"public", pub}, {"label", QString(vault) + "/" + name}};
    };
    struct Case {
        const char* name;
        Reply reply;
        // The "public" member expected in the chosen record; none when no record may be chosen.
        std::optional<QString> pub;
    };
    // The order of the reply decides, not that of the item's vaults: in the first row "Other" is
    // passed over and Work's B wins over personal's C, though P comes first in the item. Letter
    // case and a trailing space both prevent a match. Malformed records are skipped without
    // spoiling the ones after them.
    const Case cases[] = {
        {"first match in any vault",
         Reply::ok(QJsonArray{record("Other", "Alpha", "A"), record("Work", "Alpha", "B"), record("personal", "Alpha", "C")}),
         "B"},
        {"the stored name, not the title", Reply::ok(QJsonArray{record("Personal", "Alpha", "A")}), std::nullopt},
        {"the stored name", Reply::ok(QJsonArray{record("personal", "Alpha", "A")}), "A"},
        {"the raw name exactly", Reply::ok(QJsonArray{record("Work", "alpha", "A"), record("Work", "Alpha ", "B")}),
         std::nullopt},
        {"records that are not objects", Reply::ok(QJsonArray{1, "x", record("Work", "Alpha", "B")}), "B"},
        {"a vault that is not a text",
         Reply::ok(QJsonArray{QJsonObject{{"vault", 1}, {"name", "Alpha"}}, record("Work", "Alpha", "B")}), "B"},
        {"not a list", Reply::ok(QJsonObject{{"vault", "Work"}, {"name", "Alpha"}}), std::nullopt},
        {"no records", Reply::ok(QJsonArray{}), std::nullopt},
        {"failure", Reply::fail("locked"), std::nullopt},
    };
    for (const Case& c : cases) {
        Page p;
        p.h.fake.reply("devtools_ssh_keys", c.reply);
        p.detail.setEntry(item({{"kind", "ssh_key"}, {"value", "key"}}));
        tb::testing::waitFor(p.detail.loadKey());
        EXPECT_EQ(p.sent("devtools_ssh_keys"), 1) << c.name;
        // QList::value gives a default value when the index is out of range, so a call that was
        // never sent is a failed expectation here and not an access past the end.
        EXPECT_EQ(sentParams(p.h.fake, "devtools_ssh_keys").value(0), QJsonValue(QJsonObject{})) << c.name;
        if (c.pub) {
            // The facts are read on the next line, so a missing match has to stop the test first.
            // It ends the whole test, later rows included.
            ASSERT_TRUE(p.detail.ssh()) << c.name;
            EXPECT_EQ(p.detail.ssh()->value("public"), *c.pub) << c.name;
        } else {
            EXPECT_FALSE(p.detail.ssh()) << c.name;
        }
    }
}

// Differs from rate(), which clears its result when the item no longer qualifies: loadKey()
// returns early and keeps what an earlier lookup found.
TEST(ItemDetailModel, LoadKeyLeavesTheFactsAloneWhenItDoesNotAsk) {
    const QJsonArray records{QJsonObject{{"vault", "Work"}, {"name", "Alpha"}, {"public", "ssh-ed25519 AAA"}}};
    // The two rounds stop the lookup in different ways, first by changing the item's kind and then
    // by making the page read-only.
    for (bool readOnly : {false, true}) {
        Page p;
        p.h.fake.reply("devtools_ssh_keys", Reply::ok(records));
        p.detail.setEntry(item({{"kind", "ssh_key"}, {"value", "key"}}));
        tb::testing::waitFor(p.detail.loadKey());
        ASSERT_TRUE(p.detail.ssh());
        // Not an SSH key any more, or a read-only page: no command, the
        // facts stay.
        if (readOnly) p.detail.setReadOnly(true);
        else p.detail.setEntry(item({{"kind", "password"}, {"value", "key"}}));
        // The second run has to finish before the count is read; it staying at 1 shows that the
        // facts checked below come from the first reply.
        tb::testing::waitFor(p.detail.loadKey());
        EXPECT_EQ(p.sent("devtools_ssh_keys"), 1) << readOnly;
        ASSERT_TRUE(p.detail.ssh()) << readOnly;
        EXPECT_EQ(p.detail.ssh()->value("public"), "ssh-ed25519 AAA");
    }
    // A read-only page never asks.
    Page p(true);
    p.detail.setEntry(item({{"kind", "ssh_key"}, {"value", "key"}}));
    // Goes through the page's own start of its tasks instead of a direct loadKey(), so that path
    // is covered for a read-only page too.
    p.detail.setShown(true);
    p.quiet();
    EXPECT_EQ(p.sent("devtools_ssh_keys"), 0);
    EXPECT_FALSE(p.detail.ssh());
}

TEST(ItemDetailModel, ALateReplyForTheOldValueChangesNothing) {
    Page p;
    // Replies are tied to the exact parameters, so both inputs are spelled out: an empty username
    // and the name "Alpha". The held reply stays in the fake until release(), which lets the newer
    // call finish first.
    p.h.fake.replyFor("password_strength", QJsonObject{{"password", "old"}, {"inputs", QJsonArray{"", "Alpha"}}},
                      Reply::ok(QJsonObject{{"score", 0}, {"label", "very weak"}}).hold());
    p.h.fake.replyFor("password_strength", QJsonObject{{"password", "new"}, {"inputs", QJsonArray{"", "Alpha"}}},
                      Reply::ok(QJsonObject{{"score", 4}, {"label", "very strong"}}));
    p.detail.setEntry(item({{"value", "old"}}));
    p.detail.setShown(true);
    // The call for "old" must have reached the fake before the value changes. Otherwise it might
    // never be sent, and no late reply would exist to test.
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    p.detail.setEntry(item({{"value", "new"}}));
    ASSERT_TRUE(Harness::settle([&] { return p.detail.strength().has_value(); }));
    EXPECT_EQ(*p.detail.strength(), (Strength{"Very Strong", false}));
    // Lets the reply for "old" through after the newer rating is in place. If it were applied, the
    // rating would turn into "Very Weak" with true.
    p.h.fake.release();
    p.quiet();
    // Some more turns of the event loop, so that a wrongly applied reply has had time to show.
    QTest::qWait(20);
    EXPECT_EQ(p.sent("password_strength"), 2);
    EXPECT_EQ(*p.detail.strength(), (Strength{"Very Strong", false}));
}

TEST(ItemDetailModel, SheetFlagsAreThePages) {
    Page p;
    p.detail.setEntry(item());
    using Set = void (ItemDetailModel::*)(bool);
    using Get = bool (ItemDetailModel::*)() const;
    // Setter and getter pairs as member pointers, so one loop checks every flag in the same way.
    const std::pair<Set, Get> flags[] = {
        {&ItemDetailModel::setHistory, &ItemDetailModel::history},
        {&ItemDetailModel::setShowingQR, &ItemDetailModel::showingQR},
        {&ItemDetailModel::setSharing, &ItemDetailModel::sharing},
        {&ItemDetailModel::setSharingHistory, &ItemDetailModel::sharingHistory},
        {&ItemDetailModel::setAskDelete, &ItemDetailModel::askDelete},
    };
    for (const auto& [set, get] : flags) {
        // Read just before it is set, when the flags ahead of it in the table are already on. A
        // setter that also switched on a later flag would be caught here.
        EXPECT_FALSE((p.detail.*get)());
        (p.detail.*set)(true);
        EXPECT_TRUE((p.detail.*get)());
    }
    // Each a flag of its own.
    p.detail.setShowingQR(false);
    // All five are on at this point, so clearing one and finding another still on rules out shared
    // storage for these two.
    EXPECT_TRUE(p.detail.history());
    EXPECT_FALSE(p.detail.showingQR());
}

}  // namespace item_detail_test
