// The share-link sheet and the sharing history sheet on the fake core: the
// options and the exact create arguments, the refusals before any call,
// the replies, copying and signing out; the history's filtering, record
// reading, times on the manual clock, revoking and reloading, and the
// newest load winning over an older one that answers last.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "dates.hpp"
#include "model_harness.hpp"
#include "share_link_sheet.hpp"
#include "share_target.hpp"

namespace share_link_sheet_test {

using tb::app::Entry;
using tb::app::ShareLinkRecord;
using tb::app::ShareLinkSheetModel;
using tb::app::ShareTarget;
using tb::app::SharingHistorySheetModel;
using tb::app::Vault;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using tb::testing::status;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

// Reaching a status that carries this address is what signed in means here; a status without it is
// signed out.
const QString ana = "ana@example.com";

// Keys in `more` are inserted last, so they replace the defaults. The id it-1 matches the default
// item of link() below, which is why the history of this item keeps such records.
Entry mail(const QJsonObject& more = {}) {
    QJsonObject raw{{"id", "it-1"}, {"name", "Mail"}, {"vault_id", "va"}};
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    return Entry(raw, {{"va", Vault{"va", "Work"}}});
}

// The default id f-1 comes back in the expected create arguments and in the record that the revoke
// test lists, so the three have to agree.
VaultFile file(qint64 size, const QString& id = "f-1") {
    VaultFile f;
    f.id = id;
    f.name = "film.mp4";
    f.size = size;
    return f;
}

// The harness sits in the base, so it is built before the sheet model of a derived fixture and
// destroyed after it. By the time ~Signed runs its body, that model is already gone.
struct Signed {
    Harness h;
    explicit Signed(bool in = true) {
        // Set before the status is reached, so a sync started by signing in already finds its
        // answer.
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(in ? status(true, true, ana) : status(true, true));
    }
    // Held replies are let go before the wait. A test that an ASSERT ended early can leave one
    // held, and waiting for quiet first could then wait on a call that nothing answers.
    ~Signed() {
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
    }
    // Changes the status under a sheet that is already open. The model object stays the same, so
    // the sheet has to follow its change and isn't set up again.
    void signOut() { h.reach(status(true, true)); }
    void signIn() { h.reach(status(true, true, ana)); }
};

// The status is reached in the base constructor, so the sheet first meets the model already signed
// in or out. The target is set after the model.
struct Form : Signed {
    ShareLinkSheetModel form;
    explicit Form(const ShareTarget& target, bool in = true) : Signed(in) {
        form.setModel(h.model.get());
        form.setTarget(target);
    }
    // Adds up both commands: 0 proves that neither went out, and 1 that there was a single call of
    // either kind.
    int sent() const { return h.sent("link_create") + h.sent("link_create_file"); }
    // Waits for the end of the work, not for success. It also holds after a create() that refused
    // and sent nothing, so tests check sent() or the problem text next.
    bool settled() { return Harness::settle([&] { return !form.busy(); }); }
};

// Turns each choice into one string such as "1 day=24", so a single comparison checks labels,
// values, order and count.
QStringList texts(const QVariantList& choices) {
    QStringList out;
    for (const QVariant& c : choices) out << c.toMap().value("text").toString() + "=" + c.toMap().value("value").toString();
    return out;
}

}  // namespace

TEST(ShareLinkSheet, ANewSheetOffersADayOnceNoPasswordAndAnEnabledButton) {
    Form f(ShareTarget::item(mail()));
    EXPECT_TRUE(f.form.signedIn());
    EXPECT_EQ(f.form.hours(), 24);
    EXPECT_EQ(f.form.views(), 1);
    EXPECT_EQ(f.form.password(), "");
    EXPECT_FALSE(f.form.hasLink());
    EXPECT_FALSE(f.form.busy());
    EXPECT_FALSE(f.form.hasProblem());
    EXPECT_FALSE(f.form.tooLarge());
    EXPECT_EQ(f.form.buttonText(), "Create Link");
    // The values are hours: 7 days is 7 × 24 = 168 and 30 days is 30 × 24 = 720.
    EXPECT_EQ(texts(f.form.hourChoices()), (QStringList{"1 hour=1", "1 day=24", "7 days=168", "30 days=720"}));
    EXPECT_EQ(texts(f.form.viewChoices()), (QStringList{"Once=1", "5 times=5", "20 times=20"}));
    EXPECT_EQ(f.form.title(), "Share “Mail”");
    // The note goes into the link too, and the text says so.
    EXPECT_EQ(f.form.description(), "Makes a link to this item's name, username, password, website and note. It "
                                    "doesn't change when you edit the item later.");
    EXPECT_EQ(f.form.madeText(), "Anyone with this link can see the item until it runs out. Send it through a "
                                 "channel you trust.");

    // A second sheet shares the harness's model and differs only in its target, which alone
    // decides the wording.
    ShareLinkSheetModel g;
    g.setModel(f.h.model.get());
    // Sizes are shown in decimal units, so 1,500,000 bytes reads 1.5 MB. The upload limit tested
    // further down is counted in binary units instead.
    g.setTarget(ShareTarget::file("b1", file(1'500'000)));
    EXPECT_EQ(g.title(), "Share “film.mp4”");
    EXPECT_EQ(g.description(), "Makes a link to a copy of this file (1.5 MB). The copy is encrypted on this "
                                    "device and deleted when the link stops working.");
    EXPECT_EQ(g.madeText(), "Anyone with this link can download the file until it runs out. Send it through "
                                 "a channel you trust.");
}

TEST(ShareLinkSheet, SendsTheOptionsAsReadWhenPressedForAnItemAndForAFile) {
    {
        // The block ends this fixture before the file's fixture starts, so each has its own
        // harness and its own record of calls.
        Form item(ShareTarget::item(mail()));
        // Holding the reply keeps the command in flight, so the busy state and the button text can
        // be read without racing the answer.
        item.h.fake.reply("link_create", Reply::ok(QJsonObject{{"url", "http://h/s/l1#k"}}).hold());
        item.form.setHours(168);
        item.form.setViews(5);
        item.form.setPassword(" open sesame ");
        item.form.create();
        ASSERT_TRUE(item.h.fake.waitHeld(1));
        // Changed while the command runs: nothing of it reaches the core.
        item.form.setHours(1);
        item.form.setPassword("");
        EXPECT_TRUE(item.form.busy());
        EXPECT_EQ(item.form.buttonText(), "Create Link");
        item.h.fake.release();
        ASSERT_TRUE(item.settled());
        // Whole objects are compared, so an extra key fails as much as a missing one. The hours
        // are 168, not the later 1, and the password keeps its outer blanks. The item is named by
        // vault and name, with no id.
        EXPECT_EQ(sentParams(item.h.fake, "link_create"),
                  (QList<QJsonValue>{QJsonObject{{"views", 5}, {"expires_hours", 168}, {"password", " open sesame "},
                                                 {"vault", "va"}, {"name", "Mail"}}}));
        EXPECT_EQ(item.form.link(), "http://h/s/l1#k");
    }

    Form f(ShareTarget::file("b1", file(10)));
    f.h.fake.reply("link_create_file", Reply::ok(QJsonObject{{"url", "http://h/s/l2#k"}}).hold());
    f.form.create();
    ASSERT_TRUE(f.h.fake.waitHeld(1));
    // Only a file gets a busy wording of its own; the item above kept "Create Link" while its
    // command ran.
    EXPECT_EQ(f.form.buttonText(), "Encrypting and Uploading…");
    f.h.fake.release();
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.form.buttonText(), "Create Link");
    // With no password set, the key is left out altogether.
    EXPECT_EQ(sentParams(f.h.fake, "link_create_file"),
              (QList<QJsonValue>{QJsonObject{{"views", 1}, {"expires_hours", 24}, {"bucket", "b1"}, {"file", "f-1"}}}));
    EXPECT_EQ(f.h.sent("link_create"), 0);
}

TEST(ShareLinkSheet, TwoQuickPressesSendOneCommand) {
    Form f(ShareTarget::item(mail()));
    f.h.fake.reply("link_create", Reply::ok(QJsonObject{{"url", "http://h/s/l1#k"}}).hold());
    f.form.create();
    // The second press follows at once, before the test knows that the call has arrived; the third
    // comes when it is surely held. A guard that began only with the core's receipt of the call
    // could miss the second.
    f.form.create();
    ASSERT_TRUE(f.h.fake.waitHeld(1));
    f.form.create();
    f.h.fake.release();
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.sent(), 1);
}

TEST(ShareLinkSheet, AFileUpTo250MiBGoesOneByteMoreIsStoppedBeforeTheCore) {
    struct Case {
        qint64 size;
        bool tooLarge;
    };
    // The limit is 250 × 1024 × 1024 = 262,144,000 bytes and is itself allowed; one byte more is
    // refused. A size of 0 goes through like any other.
    for (const Case c : {Case{262'144'000, false}, Case{262'144'001, true}, Case{0, false}}) {
        SCOPED_TRACE(c.size);
        Form f(ShareTarget::file("b1", file(c.size)));
        // A standing reply rather than a queued one, as the refused size never asks for it.
        f.h.fake.fallback("link_create_file", Reply::ok(QJsonObject{}));
        EXPECT_EQ(f.form.tooLarge(), c.tooLarge);
        f.form.create();
        ASSERT_TRUE(f.settled());
        EXPECT_EQ(f.sent(), c.tooLarge ? 0 : 1);
        // A file over the limit is reported through tooLarge() alone, not as a problem. The two
        // that are sent get a reply without an address, which raises no message either.
        EXPECT_FALSE(f.form.hasProblem());
    }
}

TEST(ShareLinkSheet, APasswordOfBlanksAloneIsRefusedAnyOtherIsSentAsTyped) {
    const QString refused = "A password can't be only spaces. Leave it empty for no password.";
    struct Case {
        QString password;
        bool sent;
    };
    // Blank covers more than the ASCII space: tab, line feed, no-break space (U+00A0) and
    // ideographic space (U+3000) are refused as well. An empty password is a different case and
    // means a link without one.
    const Case cases[] = {{" ", false},
                          {"\t \u00a0\u3000", false},
                          {"\n", false},
                          {" a ", true},
                          {".", true},
                          {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        Form f(ShareTarget::item(mail()));
        f.h.fake.fallback("link_create", Reply::ok(QJsonObject{{"url", "http://h/s/l#k"}}));
        f.form.setPassword(c.password);
        f.form.create();
        ASSERT_TRUE(f.settled());
        EXPECT_EQ(f.sent(), c.sent ? 1 : 0);
        EXPECT_EQ(f.form.problemText(), c.sent ? "" : refused);
        EXPECT_EQ(f.form.hasLink(), c.sent);
        // A refused case made no call, so there are no arguments to look at.
        if (!c.sent) continue;
        const QJsonObject params = sentParams(f.h.fake, "link_create").value(0).toObject();
        // An empty password is sent as no key at all, not as an empty string.
        EXPECT_EQ(params.contains("password"), !c.password.isEmpty());
        if (!c.password.isEmpty()) {
            EXPECT_EQ(params.value("password").toString(), c.password);
        }
    }
}

TEST(ShareLinkSheet, AReplyWithoutATextAddressReturnsToTheFormWithoutAMessage) {
    // An address counts only as a string under "url" in an object. The last case is a bare string
    // that looks like an address and is still not taken. The call went out once each time, so a
    // reply like this isn't retried.
    for (const QJsonValue& reply : {QJsonValue(QJsonObject{}), QJsonValue(QJsonObject{{"url", 5}}),
                                    QJsonValue(QJsonObject{{"url", QJsonValue::Null}}), QJsonValue(QJsonArray{"x"}),
                                    QJsonValue("http://h/s/l#k")}) {
        Form f(ShareTarget::item(mail()));
        f.h.fake.reply("link_create", Reply::ok(reply));
        f.form.create();
        ASSERT_TRUE(f.settled());
        EXPECT_FALSE(f.form.hasLink());
        EXPECT_FALSE(f.form.hasProblem());
        EXPECT_EQ(f.sent(), 1);
    }
}

TEST(ShareLinkSheet, AnItemWithoutANameSendsAnEmptyNameAndShowsTheCoresRefusal) {
    // The entry has an id and a vault but no "name" key, so the sheet itself has to supply the
    // empty name in the title and in the arguments.
    Entry nameless(QJsonObject{{"id", "it-2"}, {"vault_id", "va"}}, {{"va", Vault{"va", "Work"}}});
    Form f(ShareTarget::item(nameless));
    EXPECT_EQ(f.form.title(), "Share “”");
    f.h.fake.reply("link_create", Reply::fail("missing name"));
    f.form.setPassword("pw");
    f.form.create();
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.form.problemText(), "missing name");
    // A missing key would read as undefined, which doesn't equal an empty string, so this proves
    // that the name is sent and not dropped.
    EXPECT_EQ(sentParams(f.h.fake, "link_create").value(0).toObject().value("name"), QJsonValue(""));
    EXPECT_FALSE(f.form.hasLink());
    // The options stay; the next press clears the message before it sends.
    EXPECT_EQ(f.form.password(), "pw");
    // Held, so the cleared message is seen while the command still runs and can't be credited to
    // the successful reply.
    f.h.fake.reply("link_create", Reply::ok(QJsonObject{{"url", "http://h/s/l#k"}}).hold());
    f.form.create();
    ASSERT_TRUE(f.h.fake.waitHeld(1));
    EXPECT_FALSE(f.form.hasProblem());
    f.h.fake.release();
    ASSERT_TRUE(f.settled());
    EXPECT_TRUE(f.form.hasLink());
}

TEST(ShareLinkSheet, CopyPutsTheAddressOnTheClipboardAndCopiedStays) {
    Form f(ShareTarget::item(mail()));
    f.h.fake.reply("link_create", Reply::ok(QJsonObject{{"url", "http://h/s/l1#k"}}));
    f.form.copy();  // nothing to copy yet
    EXPECT_FALSE(f.form.copied());
    EXPECT_EQ(f.h.layer.text(), "");
    f.form.create();
    ASSERT_TRUE(f.settled());
    f.form.copy();
    EXPECT_TRUE(f.form.copied());
    EXPECT_EQ(f.h.layer.text(), "http://h/s/l1#k");
    // Another program's copy replaces the clipboard, yet copied() stays true: it records that the
    // sheet has copied, not what the clipboard holds now. Pressing again puts the address back.
    f.h.layer.foreignCopy("something else");
    EXPECT_TRUE(f.form.copied());
    f.form.copy();
    EXPECT_EQ(f.h.layer.text(), "http://h/s/l1#k");
    EXPECT_TRUE(f.form.copied());
}

TEST(ShareLinkSheet, SigningOutHidesTheLinkAndSigningInShowsTheSameAddress) {
    Form f(ShareTarget::item(mail()));
    f.h.fake.reply("link_create", Reply::ok(QJsonObject{{"url", "http://h/s/l1#k"}}));
    f.form.create();
    ASSERT_TRUE(f.settled());
    int changes = 0;
    QObject::connect(&f.form, &ShareLinkSheetModel::signedInChanged, [&] { ++changes; });
    f.signOut();
    EXPECT_FALSE(f.form.signedIn());
    // At least one signal is asked for, not exactly one, because a single status change may be
    // announced more than once.
    EXPECT_GE(changes, 1);
    f.signIn();
    EXPECT_TRUE(f.form.signedIn());
    // The address outlives the sign-out in the model, so no second create() is needed to show it
    // again.
    EXPECT_EQ(f.form.link(), "http://h/s/l1#k");
}

// No reply is queued, since none should be needed: create() has to stop before any call and leave
// the sheet not busy.
TEST(ShareLinkSheet, SignedOutNothingIsSent) {
    Form f(ShareTarget::item(mail()), false);
    EXPECT_FALSE(f.form.signedIn());
    f.form.create();
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.sent(), 0);
    EXPECT_FALSE(f.form.busy());
}

// ---- the history ----

namespace {

// A record belongs to an item or to a file, and the other member is null. The default is a link to
// it-1; a file's link passes null for `item` and its bucket and file id as `shared`. Keys in
// `more` go in last and win.
QJsonObject link(const QString& id, const QJsonObject& more, const QJsonValue& item = QJsonObject{{"id", "it-1"}},
                 const QJsonValue& shared = QJsonValue::Null) {
    QJsonObject r{{"id", id}, {"item", item}, {"file", shared}};
    for (auto it = more.begin(); it != more.end(); ++it) r.insert(it.key(), it.value());
    return r;
}

// Writes a time relative to the manual clock as UTC ISO text, the form in which the records carry
// times: at(-3600) is one hour before the clock's present.
QString at(qint64 secsFromClock) {
    return test_clock().wall().addSecs(secsFromClock).toUTC().toString(Qt::ISODate);
}

// The expected text comes from the app's own formatter, so the tests spell out no date that would
// depend on locale or time zone.
QString shown(qint64 secsFromClock) {
    return tb::app::DateStyles::abbreviatedDateTime(test_clock().wall().addSecs(secsFromClock));
}

// Setting the model and target sends no link_list; appeared() or load() does. Tests therefore
// queue their replies after construction and before that call.
struct History : Signed {
    SharingHistorySheetModel history;
    explicit History(const ShareTarget& target, bool in = true) : Signed(in) {
        history.setModel(h.model.get());
        history.setTarget(target);
    }
    // An index past the end gives an empty map, so a missing row shows up as failed comparisons
    // and not as a crash.
    QVariantMap row(int i) const { return history.rows().value(i).toMap(); }
    QStringList ids() const {
        QStringList out;
        for (const QVariant& r : history.rows()) out << r.toMap().value("id").toString();
        return out;
    }
    // Loaded alone isn't enough, because a call still running could change the rows after the
    // check. A failed load counts as loaded too, so this says nothing about success.
    bool loadedNow() { return Harness::settle([&] { return history.loaded() && h.fake.quiet(); }); }
};

}  // namespace

TEST(SharingHistorySheet, SignedOutItAsksNothingAndStaysUnloaded) {
    History s(ShareTarget::item(mail()), false);
    s.history.appeared();
    // Waits for quiet and not with loadedNow(), which would never come true here as the sheet
    // stays unloaded.
    ASSERT_TRUE(Harness::settle([&] { return s.h.fake.quiet(); }));
    EXPECT_EQ(s.h.sent("link_list"), 0);
    EXPECT_FALSE(s.history.loaded());
    EXPECT_FALSE(s.history.signedIn());
    EXPECT_EQ(s.history.description(),
              "Links to “Mail” you made on any device. Ended links stay here for 30 days.");
}

TEST(SharingHistorySheet, KeepsTheTargetsRecordsInTheCoresOrder) {
    History s(ShareTarget::item(mail()));
    // Of five records three stay. "other-item" has another item id. "a-file" carries it-1 as its
    // file id, so ids must not be matched across kinds. "l2" doesn't carry the id it-1 but has the
    // target's vault and name, and is kept.
    s.h.fake.reply("link_list", Reply::ok(QJsonArray{
        link("l3", {{"gone", false}}),
        link("other-item", {{"gone", false}}, QJsonObject{{"id", "it-9"}}),
        link("a-file", {{"gone", false}}, QJsonValue::Null, QJsonObject{{"bucket", "b1"}, {"file", "it-1"}}),
        link("l1", {{"gone", true}}),
        link("l2", {}, QJsonObject{{"id", ""}, {"vault", "va"}, {"name", "Mail"}})}).hold());
    s.history.appeared();
    ASSERT_TRUE(s.h.fake.waitHeld(1));
    EXPECT_FALSE(s.history.loaded());
    s.h.fake.release();
    ASSERT_TRUE(s.loadedNow());
    // The order is the reply's own, neither sorted by id nor with the ended link l1 moved to the
    // end.
    EXPECT_EQ(s.ids(), (QStringList{"l3", "l1", "l2"}));
    EXPECT_EQ(s.h.sent("link_list"), 1);
    // The call names no target: the core lists every link and the sheet picks out its own.
    EXPECT_EQ(sentParams(s.h.fake, "link_list").value(0), QJsonValue(QJsonObject{}));
}

TEST(SharingHistorySheet, NoLinksOrAReplyThatIsNoListOfRecordsShowsAnEmptyList) {
    // These calls succeed, so the sheet counts as loaded with no rows and no message, unlike a
    // failed call, which sets a problem.
    for (const QJsonValue& reply : {QJsonValue(QJsonArray{}), QJsonValue(QJsonObject{{"links", QJsonArray{}}}),
                                    QJsonValue(QJsonArray{link("l1", {}), "x"})}) {
        History s(ShareTarget::file("b1", file(3)));
        s.h.fake.reply("link_list", Reply::ok(reply));
        s.history.appeared();
        ASSERT_TRUE(s.loadedNow());
        EXPECT_TRUE(s.history.rows().isEmpty());
        EXPECT_FALSE(s.history.hasProblem());
    }
}

TEST(ShareLinkRecord, ReadsEachMemberOrItsDefault) {
    const QString made = "2026-03-01T10:00:00Z";
    // Covers number and time forms that must all be read: 5.0 as the integer 5, fractions of a
    // second, and an offset other than Z.
    const ShareLinkRecord full = ShareLinkRecord::from(QJsonObject{
        {"id", "l1"}, {"gone", false}, {"views", 2}, {"max_views", 5.0}, {"created_at", made},
        {"expires_at", "2026-03-02T10:00:00.250Z"}, {"last_viewed_at", "2026-03-01T11:00:00+02:00"},
        {"url", "http://h/s/l1#k"}, {"has_password", true}});
    EXPECT_EQ(full.id, "l1");
    EXPECT_FALSE(full.gone);
    EXPECT_EQ(full.views, 2);
    EXPECT_EQ(full.maxViews, 5);
    EXPECT_EQ(full.createdAt, tb::app::Dates::parse(made));
    EXPECT_TRUE(full.expiresAt && full.lastViewedAt);
    EXPECT_EQ(full.url, "http://h/s/l1#k");
    EXPECT_TRUE(full.hasPassword);

    // Nearly every member here has a wrong type or can't be parsed, and nothing is converted: the
    // string "2" doesn't become 2 views, nor "false" a false. Each falls back to its default, so
    // the result equals an empty record.
    const ShareLinkRecord bare = ShareLinkRecord::from(QJsonObject{
        {"id", 4}, {"gone", "false"}, {"views", "2"}, {"max_views", QJsonValue::Null}, {"created_at", "yesterday"},
        {"expires_at", 1}, {"url", QJsonValue::Null}, {"has_password", "true"}});
    EXPECT_EQ(bare, ShareLinkRecord{});
    // Without "gone" a link counts as ended, so an incomplete record is never offered as a working
    // one.
    EXPECT_TRUE(ShareLinkRecord::from({}).gone);
    EXPECT_FALSE(ShareLinkRecord::from({{"has_password", 1}}).hasPassword);
}

TEST(SharingHistorySheet, RowsShowStateUseTimesAndActions) {
    History s(ShareTarget::item(mail()));
    // Each record stands for one state: working with all members, "gone" missing, ended before its
    // expiry, and working without an address.
    s.h.fake.reply("link_list", Reply::ok(QJsonArray{
        link("active", {{"gone", false}, {"views", 0}, {"max_views", 1}, {"created_at", at(-3600)},
                        {"expires_at", at(86400)}, {"url", "http://h/s/active#k"}, {"has_password", true}}),
        link("no-gone", {{"views", 3}, {"max_views", 5}, {"expires_at", at(-60)}, {"url", "http://h/s/x#k"}}),
        link("ended-early", {{"gone", true}, {"views", 1}, {"max_views", 1}, {"expires_at", at(7200)},
                             {"last_viewed_at", at(-120)}}),
        link("no-address", {{"gone", false}, {"max_views", 20}, {"url", QJsonValue::Null}})}));
    s.history.appeared();
    ASSERT_TRUE(s.loadedNow());
    ASSERT_EQ(s.history.rows().size(), 4);

    const QVariantMap active = s.row(0);
    EXPECT_EQ(active.value("status"), "Active");
    EXPECT_FALSE(active.value("ended").toBool());
    EXPECT_TRUE(active.value("hasPassword").toBool());
    EXPECT_EQ(active.value("opened"), "Opened 0 of 1 times");
    EXPECT_EQ(active.value("made"), "Made " + shown(-3600));
    EXPECT_EQ(active.value("stops"), "Stops working " + shown(86400));
    // A time that the record lacks gives an empty text, not a label with no date after it.
    EXPECT_EQ(active.value("lastOpened"), "");
    EXPECT_TRUE(active.value("copyable").toBool());

    const QVariantMap noGone = s.row(1);
    // The missing "gone" makes this row ended, and that also blocks copying although the record
    // has an address.
    EXPECT_EQ(noGone.value("status"), "Ended");
    EXPECT_TRUE(noGone.value("ended").toBool());
    EXPECT_FALSE(noGone.value("copyable").toBool());
    EXPECT_FALSE(noGone.value("hasPassword").toBool());
    // The expiry is a minute in the past, so that is the time shown. For an ended link it is the
    // earlier of expiry and present: -60 against 0 gives -60 here, and 7200 against 0 gives 0 in
    // the next row.
    EXPECT_EQ(noGone.value("stops"), "Stopped working " + shown(-60));
    EXPECT_EQ(noGone.value("made"), "");

    // Used up before its expiry: it stopped now, not in two hours.
    const QVariantMap early = s.row(2);
    EXPECT_EQ(early.value("stops"), "Stopped working " + shown(0));
    EXPECT_EQ(early.value("lastOpened"), "Last opened " + shown(-120));

    const QVariantMap noAddress = s.row(3);
    EXPECT_EQ(noAddress.value("status"), "Active");
    // Copying needs both a working link and an address; this row has only the first.
    EXPECT_FALSE(noAddress.value("copyable").toBool());
    EXPECT_TRUE(noAddress.value("url").isNull());
    EXPECT_EQ(noAddress.value("opened"), "Opened 0 of 20 times");
}

TEST(SharingHistorySheet, CopyMovesCopiedToTheRowCopiedLast) {
    History s(ShareTarget::item(mail()));
    s.h.fake.reply("link_list", Reply::ok(QJsonArray{
        link("a", {{"gone", false}, {"url", "http://h/s/a#k"}}), link("b", {{"gone", false}, {"url", "http://h/s/b#k"}}),
        link("ended", {{"gone", true}, {"url", "http://h/s/e#k"}})}));
    s.history.appeared();
    ASSERT_TRUE(s.loadedNow());
    // copied() holds one id, so copying b takes the mark from a without a separate reset.
    s.history.copy("a");
    EXPECT_EQ(s.history.copied(), "a");
    EXPECT_EQ(s.h.layer.text(), "http://h/s/a#k");
    s.history.copy("b");
    EXPECT_EQ(s.history.copied(), "b");
    EXPECT_EQ(s.h.layer.text(), "http://h/s/b#k");
    // An ended link has nothing to copy.
    s.history.copy("ended");
    EXPECT_EQ(s.history.copied(), "b");
    EXPECT_EQ(s.h.layer.text(), "http://h/s/b#k");
}

TEST(SharingHistorySheet, RevokeAsksFirstCancelSendsNothingRevokeSendsThenReloads) {
    History s(ShareTarget::file("b1", file(3)));
    const QJsonObject shared{{"bucket", "b1"}, {"file", "f-1"}};
    s.h.fake.reply("link_list", Reply::ok(QJsonArray{link("l1", {{"gone", false}}, QJsonValue::Null, shared)}));
    s.history.appeared();
    ASSERT_TRUE(s.loadedNow());
    EXPECT_EQ(s.history.revokeMessage(), "Nobody will be able to open it any more, and its copy of the file is deleted.");
    // This sheet gets no model, since the message depends on the target alone. Only a file's link
    // has a stored copy to delete, so an item's message stops after the first sentence.
    SharingHistorySheetModel forItem;
    forItem.setTarget(ShareTarget::item(mail()));
    EXPECT_EQ(forItem.revokeMessage(), "Nobody will be able to open it any more.");

    s.history.askRevoke("l1");
    EXPECT_EQ(s.history.revoking(), "l1");
    // An invalid QVariant clears the pending id. confirmRevoke() then has nothing to act on, and
    // the count of 0 below shows that it sends nothing.
    s.history.setRevokingValue(QVariant());  // Cancel
    EXPECT_FALSE(s.history.revoking());
    s.history.confirmRevoke();
    ASSERT_TRUE(Harness::settle([&] { return s.h.fake.quiet(); }));
    EXPECT_EQ(s.h.sent("link_revoke"), 0);

    // Both answers are queued before confirming, because the reload follows the revoke without
    // another step from the test.
    s.h.fake.reply("link_revoke", Reply::ok());
    s.h.fake.reply("link_list", Reply::ok(QJsonArray{link("l1", {{"gone", true}}, QJsonValue::Null, shared)}));
    s.history.askRevoke("l1");
    s.history.confirmRevoke();
    // The count rises when the second list is asked for, not when it is answered, so quiet is
    // needed as well before the row is read.
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("link_list") == 2 && s.h.fake.quiet(); }));
    EXPECT_EQ(sentParams(s.h.fake, "link_revoke"), (QList<QJsonValue>{QJsonObject{{"id", "l1"}}}));
    // The filter drops calls such as the sync, leaving the sequence that matters: the list is
    // fetched again only after the revoke.
    const QStringList order = tb::testing::methods(s.h.fake).filter("link_");
    EXPECT_EQ(order, (QStringList{"link_list", "link_revoke", "link_list"}));
    EXPECT_EQ(s.row(0).value("status"), "Ended");
}

TEST(SharingHistorySheet, AFailedCallShowsItsSentenceAndKeepsTheList) {
    History s(ShareTarget::item(mail()));
    s.h.fake.reply("link_list", Reply::fail("api error (503): down"));
    s.history.appeared();
    ASSERT_TRUE(s.loadedNow());
    // A server error is turned into a plain sentence, while the core's own "no such link" further
    // down is shown as it came.
    EXPECT_EQ(s.history.problemText(), "Tambrel is having trouble right now. Try again in a moment.");
    EXPECT_TRUE(s.history.rows().isEmpty());

    s.h.fake.reply("link_list", Reply::ok(QJsonArray{link("l1", {{"gone", false}})}));
    s.history.load();
    ASSERT_TRUE(Harness::settle([&] { return !s.history.rows().isEmpty(); }));
    EXPECT_FALSE(s.history.hasProblem());

    s.h.fake.reply("link_revoke", Reply::fail("no such link"));
    // Calls revoke() directly, without the question first, as only the failure matters here.
    s.history.revoke("l1");
    ASSERT_TRUE(Harness::settle([&] { return s.history.hasProblem() && s.h.fake.quiet(); }));
    EXPECT_EQ(s.history.problemText(), "no such link");
    EXPECT_EQ(s.ids(), QStringList{"l1"});
    // Still the two earlier loads: a failed revoke doesn't reload, so the row and the message both
    // stay.
    EXPECT_EQ(s.h.sent("link_list"), 2);
}

TEST(SharingHistorySheet, ClosingTheShareLinkSheetReloadsEvenWithoutANewLink) {
    History s(ShareTarget::item(mail()));
    s.h.fake.fallback("link_list", Reply::ok(QJsonArray{}));
    s.history.appeared();
    ASSERT_TRUE(s.loadedNow());
    s.history.setSharing(true);
    // Opening the sheet must not load. The wait gives a wrongly started call time to show up
    // before the count is read.
    ASSERT_TRUE(Harness::settle([&] { return s.h.fake.quiet(); }));
    EXPECT_EQ(s.h.sent("link_list"), 1);
    s.history.setSharing(false);
    ASSERT_TRUE(Harness::settle([&] { return s.h.sent("link_list") == 2 && s.h.fake.quiet(); }));
}

TEST(SharingHistorySheet, OnlyTheNewestLoadIsAppliedWhenAnOlderOneAnswersLast) {
    // The first load's reply (the link still working, or a failure) is
    // held until the second's (revoked) has been applied.
    struct Case {
        const char* what;
        Reply older;
    };
    for (const Case& c : {Case{"an older list", Reply::ok(QJsonArray{link("l1", {{"gone", false}})})},
                          Case{"an older failure", Reply::fail("offline")}}) {
        SCOPED_TRACE(c.what);
        History s(ShareTarget::item(mail()));
        // Replies are handed out in the order queued, so the first load gets the held one and the
        // second is answered at once.
        s.h.fake.reply("link_list", c.older.hold());
        s.h.fake.reply("link_list", Reply::ok(QJsonArray{link("l1", {{"gone", true}})}));
        s.history.load();
        // The second load may start only when the first has taken the held reply; otherwise the
        // two could swap answers and the case would test nothing.
        ASSERT_TRUE(s.h.fake.waitHeld(1));
        s.history.load();
        ASSERT_TRUE(Harness::settle([&] { return s.history.rows().size() == 1; }));
        EXPECT_TRUE(s.history.loaded());
        s.h.fake.release();
        ASSERT_TRUE(Harness::settle([&] { return s.h.fake.quiet() && s.h.fake.unfreed() == 0; }));
        // The stale task resumes on a later turn; a correct sheet passes
        // however late that is, a wrong one fails on all but the slowest.
        QTest::qWait(50);
        EXPECT_EQ(s.h.sent("link_list"), 2);
        ASSERT_EQ(s.history.rows().size(), 1);
        EXPECT_EQ(s.row(0).value("status"), "Ended");
        // In the second case this is the main check: a late failure from the older load must not
        // put its message over the newer list.
        EXPECT_FALSE(s.history.hasProblem());
    }
}

}  // namespace share_link_sheet_test
