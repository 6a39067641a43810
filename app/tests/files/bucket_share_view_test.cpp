// The bucket sharing sheet on the fake core: sections by kind and sign-in,
// the look-up with its safety number, sharing, the shares list, stopping,
// the account pane in the sheet's own stack, and its pictures under
// screenshots/bucket-sheets.
#include <QQuickItem>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "bucket_fixtures.hpp"
#include "bucket_share_view.hpp"
#include "kit_scene.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"

namespace bucket_share_view_test {

using tb::app::Appearance;
using tb::app::BucketShareViewModel;
using tb::app::FileBucket;
using tb::app::FoundPerson;
using tb::app::ShareRow;
using tb::testing::bucket;
using tb::testing::BucketHarness;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Step = BucketShareViewModel::Step;

namespace {

// Used both in the replies and in the expectations, because the number must come through unchanged
// down to its spaces.
const QString safety = "31415 92653 58979 32384 62643 38327 95028 84197";

// An absent value leaves its key out altogether; a key holding null or a wrong type is written by
// hand where a test needs it.
QJsonObject grant(std::optional<QString> id, std::optional<QString> email, std::optional<QString> since) {
    QJsonObject o;
    if (id) o["grantee_user_id"] = *id;
    if (email) o["grantee_email"] = *email;
    if (since) o["created_at"] = *since;
    return o;
}

// The sheet's model without its view. The harness comes first and so outlives the model that
// points into it.
struct Share {
    BucketHarness b;
    BucketShareViewModel share;

    explicit Share(FileBucket shared, bool signedIn = true) : b(signedIn) {
        share.setModel(b.h.model.get());
        share.setBucket(std::move(shared));
    }
    // Set by property name, the way the view does it. setProperty returns false for a name the
    // class does not declare, so a renamed property fails here instead of being quietly ignored.
    void type(const QString& email) { ASSERT_TRUE(share.setProperty("email", email)); }
    void keys(const QString& key, const QString& secret) {
        ASSERT_TRUE(share.setProperty("readKey", key));
        ASSERT_TRUE(share.setProperty("readSecret", secret));
    }
    // Returns when the look-up has ended, with or without having sent anything.
    void lookUp() { tb::testing::waitFor(share.lookUp()); }
};

}  // namespace

TEST(ShareRow, LabelAndSinceFromAGrant) {
    struct Case {
        QJsonObject o;
        QString id, label, since;
    };
    // The label is the email, then the user id, then nothing. The date is the part before the "T",
    // so "2026-03-04T10:11:12Z" and "2026-03-04" read the same. Values of the wrong type count as
    // missing: the 7, the null and the true leave all three fields empty, and an email of 5 falls
    // back to "u3".
    const Case cases[] = {
        {grant("u1", "ana@example.com", "2026-03-04T10:11:12Z"), "u1", "ana@example.com", "Since 2026-03-04"},
        {grant("u2", std::nullopt, std::nullopt), "u2", "u2", ""},
        {grant(std::nullopt, std::nullopt, "2026-03-04"), "", "", "Since 2026-03-04"},
        {{{"grantee_user_id", 7}, {"grantee_email", QJsonValue::Null}, {"created_at", true}}, "", "", ""},
        {{{"grantee_user_id", "u3"}, {"grantee_email", 5}}, "u3", "u3", ""},
    };
    for (const Case& c : cases) {
        const ShareRow row = ShareRow::read(c.o);
        EXPECT_EQ(row.userID, c.id);
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.since, c.since);
    }
}

// What the sheet offers and sends when it opens, by kind and sign-in.
TEST(BucketShareView, StepsByKindAndSignIn) {
    struct Case {
        const char* kind;
        bool signedIn;
        Step step;
        bool list;
        int listShares;
    };
    // Sign-in is judged before the kind, so even a local bucket shows the signed-out step. The
    // list of people exists only for a "platform" bucket while signed in, and only that row may
    // ask the core for it.
    const Case cases[] = {
        {"platform", true, Step::Address, true, 1}, {"s3", true, Step::Address, false, 0},
        {"local", true, Step::Local, false, 0},     {"platform", false, Step::SignedOut, false, 0},
        {"s3", false, Step::SignedOut, false, 0},   {"local", false, Step::SignedOut, false, 0},
    };
    for (const Case& c : cases) {
        Share s(bucket("b1", "Photos", c.kind), c.signedIn);
        s.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
        // Showing the sheet is what starts the load; making the model and setting the bucket do
        // not.
        s.share.setShown(true);
        QTest::qWait(5);
        // The load's call may reach the core after a turn: quiet alone could
        // come before it.
        ASSERT_TRUE(Harness::settle([&] { return s.b.h.fake.quiet() && s.b.h.sent("list_shares") >= c.listShares; }));
        EXPECT_EQ(s.share.step(), c.step) << c.kind << c.signedIn;
        EXPECT_EQ(s.share.listShown(), c.list) << c.kind << c.signedIn;
        // The wait above accepts more calls than expected, so the exact number is checked once
        // things are quiet.
        EXPECT_EQ(s.b.h.sent("list_shares"), c.listShares) << c.kind << c.signedIn;
        if (c.listShares)
            EXPECT_EQ(sentParams(s.b.h.fake, "list_shares"), (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}}}));
        // Opening the sheet must not look anybody up, share or stop sharing; summing the three
        // counts checks that at once.
        EXPECT_EQ(s.b.h.sent("share_lookup") + s.b.h.sent("share") + s.b.h.sent("unshare"), 0);
    }
}

TEST(BucketShareView, ReadsTheSharesList) {
    struct Case {
        const char* name;
        Reply reply;
        QStringList rows;  // "label | since"
        bool problem;
    };
    // Only a failed call is a problem. A reply of the wrong shape, an object where a list belongs,
    // reads as nobody and raises no error.
    const Case cases[] = {
        {"two grants",
         Reply::ok(QJsonArray{grant("u1", "ana@example.com", "2026-03-04T10:11:12Z"), grant("u2", std::nullopt, std::nullopt)}),
         {"ana@example.com | Since 2026-03-04", "u2 | "}, false},
        {"empty", Reply::ok(QJsonArray{}), {}, false},
        {"not a list", Reply::ok(QJsonObject{{"grants", 1}}), {}, false},
        {"failed", Reply::fail("offline"), {}, true},
    };
    for (const Case& c : cases) {
        Share s(bucket("b1", "Photos", "platform"));
        s.b.h.fake.reply("list_shares", c.reply);
        // Before the first load the list is unknown, which must not be mistaken for an empty one.
        EXPECT_FALSE(s.share.listLoaded());
        tb::testing::waitFor(s.share.load());
        // True after a failure too: the flag says that the attempt is over, not that it brought a
        // list.
        EXPECT_TRUE(s.share.listLoaded()) << c.name;
        QStringList rows;
        for (const QVariant& r : s.share.shareRows())
            rows << r.toMap()["label"].toString() + " | " + r.toMap()["since"].toString();
        // The second grant has neither email nor date, so its row is the id with nothing after the
        // bar, "u2 | ".
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(s.share.problem(), c.problem ? std::optional(s.b.explained("offline")) : std::nullopt) << c.name;
        EXPECT_FALSE(s.share.busy());
    }
}

// The address as sent, and the near misses that send nothing.
TEST(BucketShareView, LooksUpTheTrimmedAddress) {
    struct Case {
        QString typed;
        bool can;
        std::optional<QString> sent;
    };
    // Only surrounding blanks are removed, and the test for an address is loose: "a@b" passes,
    // while "ana.example.com" has no "@" and does not.
    const Case cases[] = {
        {"ana@example.com", true, "ana@example.com"},
        {" \tana@example.com  ", true, "ana@example.com"},
        {"a@b", true, "a@b"},
        {"ana.example.com", false, std::nullopt},
        {"", false, std::nullopt},
        {"  ", false, std::nullopt},
    };
    for (const Case& c : cases) {
        Share s(bucket("b1", "Photos", "s3"));
        s.b.h.fake.fallback("share_lookup", Reply::ok(QJsonObject{{"user_id", "u9"}}));
        s.type(c.typed);
        EXPECT_EQ(s.share.canLookUp(), c.can) << c.typed.toStdString();
        // Called for the refused addresses as well, although the button would be off: the look-up
        // itself must hold back, since Return does not go through the button.
        s.lookUp();
        const auto sent = sentParams(s.b.h.fake, "share_lookup");
        if (c.sent) {
            EXPECT_EQ(sent, (QList<QJsonValue>{QJsonObject{{"email", *c.sent}}})) << c.typed.toStdString();
            EXPECT_EQ(s.share.step(), Step::Confirm);
        } else {
            EXPECT_TRUE(sent.isEmpty()) << c.typed.toStdString();
            // A refused address leaves the sheet where it was.
            EXPECT_EQ(s.share.step(), Step::Address);
        }
    }
}

// The found person as the reply gave it: the typed address without
// "email", the safety number exactly as received.
TEST(BucketShareView, FoundPersonFromTheReply) {
    struct Case {
        QJsonValue reply;
        FoundPerson found;
    };
    const Case cases[] = {
        {QJsonObject{{"user_id", "u9"}, {"email", "Ana@Example.com"}, {"safety_number", safety}},
         {"u9", "Ana@Example.com", safety}},
        {QJsonObject{{"user_id", "u9"}, {"safety_number", " 0012 \n 3400 "}}, {"u9", "a@b.c", " 0012 \n 3400 "}},
        {QJsonObject{}, {"", "a@b.c", ""}},
        {QJsonArray{1}, {"", "a@b.c", ""}},
    };
    for (const Case& c : cases) {
        Share s(bucket("b1", "Photos", "platform"));
        s.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
        s.b.h.fake.reply("share_lookup", Reply::ok(c.reply));
        s.type(" a@b.c ");
        s.lookUp();
        ASSERT_TRUE(s.share.found());
        EXPECT_EQ(*s.share.found(), c.found);
        EXPECT_EQ(s.share.foundSafety(), c.found.safety);
        // The sentence names the address of the found person, which is the reply's and not always
        // the typed one.
        EXPECT_EQ(s.share.safetyFooter(),
                  "Check that " + c.found.email + " sees the same safety number before you share.");
        EXPECT_FALSE(s.share.busy());
    }
}

TEST(BucketShareView, SharesAndNamesTheTypedAddress) {
    Share s(bucket("b1", "Photos", "platform"));
    s.b.h.fake.reply("share_lookup", Reply::ok(QJsonObject{{"user_id", "u9"}, {"safety_number", safety}}));
    // The replies cover the whole chain: the look-up, the share itself and the list that is
    // fetched again afterwards.
    s.b.h.fake.reply("share", Reply::ok(QJsonObject{}));
    s.b.h.fake.reply("list_shares", Reply::ok(QJsonArray{grant("u9", "a@b.c", "2026-05-06T00:00:00Z")}));
    s.type("a@b.c");
    s.lookUp();
    ASSERT_EQ(s.share.step(), Step::Confirm);
    EXPECT_TRUE(s.share.canShare());
    tb::testing::waitFor(s.share.share(*s.share.found()));
    // For a platform bucket the bucket and the user are all that is sent; the read keys belong to
    // own storage only.
    EXPECT_EQ(sentParams(s.b.h.fake, "share"), (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}, {"user_id", "u9"}}}));
    EXPECT_EQ(s.share.doneLine(), "Shared with a@b.c. They'll find it under Shared with Me.");
    // Success returns to the first step with an empty field, ready for another person.
    EXPECT_EQ(s.share.step(), Step::Address);
    EXPECT_EQ(s.share.property("email").toString(), "");
    // The sheet was never shown here, so the one call is the reload that follows the share.
    EXPECT_EQ(s.b.h.sent("list_shares"), 1);
    EXPECT_EQ(s.share.shareRows().size(), 1);
    EXPECT_FALSE(s.share.busy());
    // The next look-up clears the success line.
    s.b.h.fake.reply("share_lookup", Reply::fail("no such user"));
    s.type("z@b.c");
    s.lookUp();
    // The line goes although this look-up fails, so an old success never stands beside a new
    // problem.
    EXPECT_FALSE(s.share.hasDone());
    EXPECT_EQ(s.share.problem(), s.b.explained("no such user"));
    EXPECT_FALSE(s.share.found());
}

// Own storage: both keys needed, sent trimmed; a refusal shows its
// explained text and keeps the person and the keys.
TEST(BucketShareView, OwnStorageSharesWithAReadOnlyKey) {
    Share s(bucket("b2", "Scans", "s3"));
    s.b.h.fake.reply("share_lookup", Reply::ok(QJsonObject{{"user_id", "u9"}, {"email", "ana@example.com"}}));
    s.type("ana@example.com");
    s.lookUp();
    // Neither key, only the first and only the second: any gap must keep sharing off.
    const std::pair<QString, QString> missing[] = {{"", ""}, {"AK", ""}, {"", "SK"}};
    for (const auto& [k, v] : missing) {
        s.keys(k, v);
        EXPECT_FALSE(s.share.canShare()) << k.toStdString() << v.toStdString();
    }
    // Blanks around the keys do not count against them; they come off only in what is sent.
    s.keys(" AK\t", "  SK ");
    EXPECT_TRUE(s.share.canShare());

    const QString refusal = "that key can write to the bucket; create a read-only key";
    s.b.h.fake.reply("share", Reply::fail(refusal));
    tb::testing::waitFor(s.share.share(*s.share.found()));
    // Compared as a whole, so the two key fields must be there under these names and hold "AK" and
    // "SK" without blanks.
    EXPECT_EQ(sentParams(s.b.h.fake, "share"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b2"}, {"user_id", "u9"}, {"read_access_key", "AK"},
                                             {"read_secret_key", "SK"}}}));
    EXPECT_EQ(s.share.problem(), s.b.explained(refusal));
    // With the person and the keys kept, a better key can be tried without looking the person up
    // again.
    ASSERT_TRUE(s.share.found());
    EXPECT_EQ(s.share.found()->email, "ana@example.com");
    // The field still holds the text as typed, including the blanks that were trimmed for the
    // call.
    EXPECT_EQ(s.share.property("readKey").toString(), " AK\t");
    EXPECT_FALSE(s.share.busy());
    // Never a list for own storage.
    EXPECT_EQ(s.b.h.sent("list_shares"), 0);

    // Cancel goes back to the address, keeping what was typed.
    s.share.cancelFound();
    EXPECT_EQ(s.share.step(), Step::Address);
    EXPECT_EQ(s.share.property("email").toString(), "ana@example.com");
}

// A row's stop asks about that person; own storage asks about everyone,
// signed out too; the dialog's answer sends "unshare".
TEST(BucketShareView, StopsSharing) {
    {
        Share s(bucket("b1", "Photos", "platform"));
        s.b.h.fake.reply("list_shares", Reply::ok(QJsonArray{grant("u1", "ana@example.com", std::nullopt),
                                                             grant("u2", std::nullopt, std::nullopt)}));
        tb::testing::waitFor(s.share.load());
        // The number is a position in the loaded rows. Row 1 has no email, so the question names
        // the id "u2".
        s.share.askStop(1);
        EXPECT_EQ(s.share.stopTitle(), "Stop sharing with u2?");
        EXPECT_EQ(s.share.stopMessage(), "They lose access right away, and new files use a new key they never receive.");
        // An invalid variant withdraws the question, as closing the dialog does; nothing has been
        // sent at this point.
        s.share.setStoppingValue(QVariant());
        EXPECT_FALSE(s.share.stoppingValue().isValid());
        s.share.askStop(0);
        EXPECT_EQ(s.share.stopTitle(), "Stop sharing with ana@example.com?");
        s.b.h.fake.reply("unshare", Reply::ok(QJsonObject{}));
        // This list lacks u1, so a count of one row further down shows that the list was fetched
        // again and not edited in place.
        s.b.h.fake.reply("list_shares", Reply::ok(QJsonArray{grant("u2", std::nullopt, std::nullopt)}));
        s.share.confirmStop();
        // confirmStop gives no task to wait for. The success line is awaited first and the end of
        // the work after it, because the list may still be loading when the line appears.
        ASSERT_TRUE(Harness::settle([&] { return s.share.hasDone(); }));
        ASSERT_TRUE(Harness::settle([&] { return !s.share.busy(); }));
        // Row 0 was asked about last, so the call must name u1 and not the u2 of the withdrawn
        // question.
        EXPECT_EQ(sentParams(s.b.h.fake, "unshare"), (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}, {"user_id", "u1"}}}));
        EXPECT_EQ(s.share.doneText(), "Access removed. New files use a new key.");
        EXPECT_EQ(s.share.shareRows().size(), 1);
        // Out of range asks nothing.
        s.share.setStoppingValue(QVariant());
        // One row is left, so 5 lies beyond the end. The question was cleared just before, so an
        // old one cannot pass for a new one.
        s.share.askStop(5);
        EXPECT_FALSE(s.share.stoppingValue().isValid());
    }
    {
        // Signed out on purpose: stopping for own storage must not need an account.
        Share s(bucket("b2", "Scans", "s3"), false);
        s.share.askStopEveryone();
        EXPECT_EQ(s.share.stopTitle(), "Stop sharing with everyone?");
        EXPECT_EQ(s.share.stopMessage(),
                  "First delete the read-only key you gave them in your storage provider. Tambrel then switches the "
                  "bucket to a new key, so anything added from now on is unreadable to them.");
        s.b.h.fake.reply("unshare", Reply::fail("offline"));
        // Called directly instead of through the dialog's answer, because this gives a task whose
        // end can be awaited.
        tb::testing::waitFor(s.share.unshare(""));
        EXPECT_EQ(sentParams(s.b.h.fake, "unshare"), (QList<QJsonValue>{QJsonObject{{"bucket", "b2"}, {"user_id", ""}}}));
        EXPECT_EQ(s.share.problem(), s.b.explained("offline"));
        // A failed stop must not claim success; only the problem is shown.
        EXPECT_FALSE(s.share.hasDone());
        EXPECT_FALSE(s.share.busy());
    }
}

// Return starts a look-up while one runs; the last reply decides.
TEST(BucketShareView, ReturnLooksUpWhileOneRuns) {
    Share s(bucket("b2", "Scans", "s3"));
    // Replies are matched by address, and this one is held back, so the first look-up stays open
    // while the second is answered.
    s.b.h.fake.replyFor("share_lookup", QJsonObject{{"email", "a@b.c"}},
                        Reply::ok(QJsonObject{{"user_id", "first"}}).hold());
    s.b.h.fake.replyFor("share_lookup", QJsonObject{{"email", "z@b.c"}}, Reply::ok(QJsonObject{{"user_id", "second"}}));
    s.type("a@b.c");
    s.share.startLookUp();
    ASSERT_TRUE(Harness::settle([&] { return s.share.busy(); }));
    // The button is off during a look-up, yet startLookUp below still goes through: the two ways
    // in follow different rules.
    EXPECT_FALSE(s.share.canLookUp());
    s.type("z@b.c");
    s.share.startLookUp();
    ASSERT_TRUE(Harness::settle([&] { return s.share.found().has_value(); }));
    // The second answer overtakes the held one and is shown at once.
    EXPECT_EQ(s.share.found()->userID, "second");
    s.b.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return s.share.found()->userID == "first"; }));
    EXPECT_EQ(s.b.h.sent("share_lookup"), 2);
}

namespace {

// The same model inside its real view. The scene is destroyed before the harness, because its
// bindings point to the harness's application model.
struct ShareSheet {
    BucketHarness b;
    std::unique_ptr<Scene> scene;
    explicit ShareSheet(bool signedIn = true) : b(signedIn) {}
    // The default size is that of the sheet as the bucket menu opens it, so sections are laid out
    // as a user sees them.
    void open(const FileBucket& shared, QSize size = {480, 520}) {
        scene = std::make_unique<Scene>(
            "BucketShareView { objectName: \"sheet\"; anchors.fill: parent; model: testModel; bucket: shared }", size,
            QVariantMap{{"testModel", QVariant::fromValue<QObject*>(b.h.model.get())},
                        {"shared", QVariant::fromValue(shared)}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // The model made by the view itself; setting a property on it acts on the sheet on screen.
    BucketShareViewModel& share() const { return *scene->window->findChild<BucketShareViewModel*>(); }
    // A name can occur more than once, for instance the title on two pages of the stack, so a
    // visible match is preferred. If none is visible the first hidden one is returned, and null
    // only if the name does not occur.
    QQuickItem* find(const char* name) const {
        auto found = Scene::all(scene->window->contentItem(), name);
        for (QQuickItem* f : found)
            if (f->isVisible()) return f;
        return found.isEmpty() ? nullptr : found.front();
    }
    bool shows(const char* name) const {
        auto* item = find(name);
        return item && item->isVisible();
    }
    QString text(const char* name) const {
        // "(none)" keeps a missing item apart from one whose text is empty.
        auto* item = find(name);
        return item ? item->property("text").toString() : "(none)";
    }
    QStringList visibleSections() const {
        QStringList out;
        // The result follows the order of this list and not the layout, so expected lists must be
        // written in the same order.
        for (const char* s : {"signedOutSection", "localSection", "addressSection", "confirmSection", "keySection",
                              "problemSection", "doneSection", "sharesSection", "stopEveryoneSection"})
            if (shows(s)) out << s;
        return out;
    }
};

}  // namespace

TEST(BucketShareViewSheet, SectionsShown) {
    struct Case {
        const char* kind;
        bool signedIn;
        QStringList sections;
    };
    // Own storage has the stop for everyone where a platform bucket has its list, and keeps it
    // when signed out. The local row offers nothing but its own section.
    const Case cases[] = {
        {"platform", true, {"addressSection", "sharesSection"}},
        {"s3", true, {"addressSection", "stopEveryoneSection"}},
        {"local", true, {"localSection"}},
        {"platform", false, {"signedOutSection"}},
        {"s3", false, {"signedOutSection", "stopEveryoneSection"}},
    };
    for (const Case& c : cases) {
        ShareSheet v(c.signedIn);
        v.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
        v.open(bucket("b1", "Photos", c.kind));
        // Visibility is read only after the view has come to rest, since the bindings follow the
        // model.
        v.scene->settle();
        EXPECT_EQ(v.visibleSections(), c.sections) << c.kind << c.signedIn;
        EXPECT_EQ(v.text("sheetTitle"), "Share \u201cPhotos\u201d");
        EXPECT_TRUE(v.shows("readOnlyNote"));
    }
}

TEST(BucketShareViewSheet, ConfirmationShowsTheSafetyNumber) {
    ShareSheet v;
    v.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
    v.b.h.fake.reply("share_lookup", Reply::ok(QJsonObject{{"user_id", "u9"}, {"email", "ana@example.com"},
                                                           {"safety_number", safety}}));
    v.open(bucket("b1", "Photos", "platform"));
    v.share().setProperty("email", "ana@example.com");
    // The address is set on the model, so the test waits for the button to follow; a click on a
    // disabled button would do nothing.
    ASSERT_TRUE(Harness::settle([&] { return v.find("nextButton")->isEnabled(); }));
    v.scene->settle();
    QTest::qWait(20);
    v.scene->click(v.find("nextButton"));
    ASSERT_TRUE(Harness::settle([&] { return v.shows("confirmSection"); }));
    EXPECT_EQ(v.text("foundEmail"), "ana@example.com");
    EXPECT_EQ(v.text("safetyNumber"), safety);
    EXPECT_EQ(v.text("safetyFooter"), "Check that ana@example.com sees the same safety number before you share.");
    // No keys are asked for on a platform bucket, so sharing is possible as soon as the person is
    // found.
    EXPECT_FALSE(v.shows("keySection"));
    EXPECT_TRUE(v.find("shareButton")->isEnabled());
}

// "Account" opens the account pane inside the sheet's own stack.
TEST(BucketShareViewSheet, AccountOpensInsideTheSheet) {
    ShareSheet v(false);
    v.open(bucket("b1", "Photos", "platform"));
    v.scene->settle();
    QTest::qWait(20);
    auto* stack = v.scene->item("shareStack");
    ASSERT_TRUE(stack);
    // Only the sharing page is on the stack at first, so a depth of 2 below means that one page
    // was pushed and no second window was needed.
    EXPECT_EQ(stack->property("depth").toInt(), 1);
    v.scene->click(v.find("accountLink"));
    ASSERT_TRUE(Harness::settle([&] { return stack->property("depth").toInt() == 2; }));
    // The sharing page has a title of this name too; the visible one is read, which is now that of
    // the account pane.
    EXPECT_EQ(v.text("sheetTitle"), "Account");
    EXPECT_TRUE(v.shows("backButton"));
}

// The stop dialog: titled for the row, cleared however it closes.
TEST(BucketShareViewSheet, StopDialog) {
    ShareSheet v;
    // Opening the sheet loads the list on its own, so the reply has to be ready before that.
    v.b.h.fake.reply("list_shares", Reply::ok(QJsonArray{grant("u1", "ana@example.com", "2026-01-02T03:04:05Z")}));
    v.open(bucket("b1", "Photos", "platform"));
    ASSERT_TRUE(Harness::settle([&] { return v.shows("shareRow"); }));
    EXPECT_EQ(v.text("shareSince"), "Since 2026-01-02");
    v.scene->settle();
    QTest::qWait(20);
    v.scene->click(v.find("stopButton"));
    // Looked up as an object, because a dialog is a popup and not among the visual items.
    auto* dialog = v.scene->window->findChild<QObject*>("stopDialog");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Stop sharing with ana@example.com?");
    QTest::keyClick(v.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !dialog->property("opened").toBool(); }));
    // Escape must clear the question in the model; otherwise asking about the same row again would
    // be no change.
    EXPECT_FALSE(v.share().stoppingValue().isValid());
    // Closing the dialog is not an answer, so nothing may have been sent.
    EXPECT_EQ(v.b.h.sent("unshare"), 0);
}

// A local bucket offers only the move, which opens the move sheet inside
// this one; closing it clears the flag. Nothing is sent on opening.
TEST(BucketShareViewSheet, LocalBucketOpensTheMoveSheet) {
    ShareSheet v;
    v.open(bucket("b1", "Photos", "local"));
    v.scene->settle();
    QTest::qWait(20);
    v.scene->click(v.find("moveButton"));
    auto* sheet = v.scene->window->findChild<QObject*>("moveSheet");
    ASSERT_TRUE(Harness::settle([&] { return sheet->property("opened").toBool(); }));
    EXPECT_EQ(sheet->property("width").toReal(), 460);
    // Only a lower bound, as the move sheet's height depends on its content.
    EXPECT_GT(sheet->property("height").toReal(), 300);
    QStringList titles;
    // Two sheets are open at once and both name their title this way, so the right one is searched
    // for among the visible titles.
    for (QQuickItem* t : Scene::all(v.scene->window->contentItem(), "sheetTitle"))
        if (t->isVisible()) titles << t->property("text").toString();
    EXPECT_TRUE(titles.contains("Move \u201cPhotos\u201d to the Cloud")) << titles.join(", ").toStdString();
    QTest::keyClick(v.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !sheet->property("opened").toBool(); }));
    // Escape closes the inner sheet, and the flag must follow so that the button can open it
    // again.
    EXPECT_FALSE(v.share().property("moving").toBool());
    EXPECT_EQ(v.b.h.sent("list_shares") + v.b.h.sent("share_lookup"), 0);
}

// Return in the address field looks up, also while a look-up runs.
TEST(BucketShareViewSheet, ReturnLooksUpWhileOneRuns) {
    ShareSheet v;
    // Held back so that the first look-up is still running when Return is pressed the second time.
    v.b.h.fake.replyFor("share_lookup", QJsonObject{{"email", "a@b.c"}}, Reply::ok(QJsonObject{{"user_id", "1"}}).hold());
    v.b.h.fake.replyFor("share_lookup", QJsonObject{{"email", "z@b.c"}},
                        Reply::ok(QJsonObject{{"user_id", "2"}, {"safety_number", safety}}));
    v.open(bucket("b2", "Scans", "s3"));
    v.scene->settle();
    QTest::qWait(20);
    auto* field = v.find("emailField");
    ASSERT_TRUE(field);
    // Key events go to the item with the focus, so without this Return would not reach the address
    // field.
    field->forceActiveFocus();
    v.share().setProperty("email", "a@b.c");
    QTest::keyClick(v.scene->window, Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return v.share().busy(); }));
    // The button is off at this point, so the second look-up can only come from the key.
    EXPECT_FALSE(v.find("nextButton")->isEnabled());
    v.share().setProperty("email", "z@b.c");
    QTest::keyClick(v.scene->window, Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return v.shows("confirmSection"); }));
    EXPECT_EQ(v.text("safetyNumber"), safety);
    EXPECT_EQ(v.b.h.sent("share_lookup"), 2);
    // Lets the held look-up finish, so that it is not left waiting when the sheet goes.
    v.b.h.fake.release();
}

TEST(BucketShareViewScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    const QSize size(480, 520);
    // Settles before each picture, so no half-finished layout or transition is captured.
    auto shot = [&](ShareSheet& v, const QString& name) {
        v.scene->settle();
        EXPECT_EQ(tb::testing::shoot(*v.scene->window, "bucket-sheets", name, size), "");
    };
    for (const bool dark : {false, true}) {
        // Forced before a sheet is made, so the whole scene is built in one look.
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            ShareSheet v(false);
            v.open(bucket("b1", "Photos", "platform"));
            shot(v, "share_signed_out_" + look);
        }
        {
            ShareSheet v;
            v.open(bucket("b1", "Photos", "local"));
            shot(v, "share_local_" + look);
        }
        {
            ShareSheet v;
            v.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
            v.open(bucket("b1", "Photos", "platform"));
            v.share().setProperty("email", "ana@example.com");
            // This text stands for a list that was loaded and is empty; waiting for it keeps the
            // loading state out of the picture.
            ASSERT_TRUE(Harness::settle([&] { return v.shows("nobodyText"); }));
            shot(v, "share_address_" + look);
        }
        {
            ShareSheet v;
            v.b.h.fake.fallback("list_shares", Reply::ok(QJsonArray{}));
            v.b.h.fake.reply("share_lookup", Reply::ok(QJsonObject{{"user_id", "u9"}, {"email", "ana@example.com"},
                                                                   {"safety_number", safety}}));
            v.open(bucket("b1", "Photos", "platform"));
            v.share().setProperty("email", "ana@example.com");
            // The look-up is awaited directly and the list separately, as they are two calls and
            // either may end last.
            tb::testing::waitFor(v.share().lookUp());
            ASSERT_TRUE(Harness::settle([&] { return v.shows("nobodyText"); }));
            shot(v, "share_confirm_platform_" + look);
        }
        {
            ShareSheet v;
            v.b.h.fake.reply("share_lookup", Reply::ok(QJsonObject{{"user_id", "u9"}, {"email", "ana@example.com"},
                                                                   {"safety_number", safety}}));
            v.open(bucket("b2", "Scans", "s3"));
            v.share().setProperty("email", "ana@example.com");
            tb::testing::waitFor(v.share().lookUp());
            // Both keys are filled in, so the picture shows the sheet with sharing enabled.
            v.share().setProperty("readKey", "AKIAREADONLY");
            v.share().setProperty("readSecret", "secret");
            shot(v, "share_confirm_s3_" + look);
        }
        {
            ShareSheet v;
            // The last grant has neither email nor date, so the picture also shows a row that is
            // labelled with its id alone.
            v.b.h.fake.fallback("list_shares",
                                Reply::ok(QJsonArray{grant("u1", "ana@example.com", "2026-03-04T10:11:12Z"),
                                                     grant("u2", "ben@example.com", "2026-04-01T08:00:00Z"),
                                                     grant("u3", std::nullopt, std::nullopt)}));
            v.open(bucket("b1", "Photos", "platform"));
            ASSERT_TRUE(Harness::settle([&] { return v.shows("shareRow"); }));
            shot(v, "share_list_" + look);
        }
    }
    // Lifts the forced look from the shared appearance, which would otherwise stay dark for later
    // tests.
    appearance.force(std::nullopt);
}

}  // namespace bucket_share_view_test
