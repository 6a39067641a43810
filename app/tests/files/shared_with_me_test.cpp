// The Shared with Me sheet on the fake core: its four states over a table
// of inbox outcomes, entries read through their four keys, accepting with
// its order of commands, failed acceptances, and its pictures under
// screenshots/files-trash.
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "appearance.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "shared_with_me.hpp"
#include "task_wait.hpp"
#include "tr.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace shared_with_me_test {

using tb::app::AppError;
using tb::app::Appearance;
using tb::app::FilesModel;
using tb::app::InboxEntry;
using tb::app::SharedWithMeViewModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::status;
using Reply = FakeCore::Reply;
using State = SharedWithMeViewModel::State;

namespace {

// Builds one inbox entry under the four keys that InboxEntry::read looks up. An empty safety
// number is still sent as a key with empty text, which differs from a missing key on the wire but
// shows the same in the sheet.
QJsonObject entry(const QString& id, const QString& bucket, const QString& from, const QString& safety) {
    return {{"id", id}, {"bucket_name", bucket}, {"from", from}, {"safety_number", safety}};
}

// Eight groups of five digits. The rows are compared with this text exactly, so the sheet has to
// show the groups and their single blanks unchanged.
const QString safety_a = "12345 67890 13579 24680 11223 34455 66778 89900";

// The sheet over a model signed in as me@example.com, unless told
// otherwise.
struct Inbox {
    // Declared before scene, so it is destroyed after it: the scene's QML holds a plain pointer to
    // h.model.
    Harness h;
    // One FilesModel serves the whole process. Whatever a test leaves in it would reach the next
    // test, so the destructor empties it again.
    FilesModel& files = FilesModel::shared();
    // Null until open() runs. The helpers below that look into the window go through it unchecked,
    // so open() has to come first.
    std::unique_ptr<Scene> scene;

    explicit Inbox(bool signedIn = true) {
        // The shared model is bound before the status arrives, so it is already attached when the
        // signed-in state comes through.
        files.bind(h.model.get(), &tb::testing::test_clock());
        // Signing in syncs the vault once.
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        // Only the account's address differs between the two setups: signed out means no address,
        // while both leading flags stay true.
        h.reach(status(true, true, signedIn ? std::optional<QString>("me@example.com") : std::nullopt));
        // A fallback answers any number of calls, while replies queued with reply() are used up in
        // order. Tests that accept an entry thus need not queue the bucket reload themselves.
        h.fake.fallback("list_buckets", Reply::ok(QJsonArray{}));
    }
    // The order matters. The view goes first, so nothing on screen reacts to the rest; then held
    // replies are let go and the fake runs until quiet, so no request is left waiting on a harness
    // about to be destroyed. Only then is the shared model emptied and unbound.
    ~Inbox() {
        scene.reset();
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
        QTest::qWait(5);
        files.setBanner(std::nullopt);
        files.setBuckets({});
        // The shared model outlives h, so it has to let go of h.model before the members are
        // destroyed.
        files.bind(nullptr, nullptr);
    }
    // The sheet reads the inbox as it opens, so a test queues its "inbox" reply before calling
    // this. The return type is void because ASSERT_TRUE can only be used in such a function.
    void open(QSize size = {460, 520}) {
        scene = std::make_unique<Scene>("SharedWithMeView { objectName: \"sheet\"; anchors.fill: parent; model: testModel }",
                                        size, QVariantMap{{"testModel", QVariant::fromValue<QObject*>(h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // The view model belongs to the sheet, not to the harness, so it is looked up among the
    // window's children. The reference is good only while scene lives.
    SharedWithMeViewModel& model() const { return *scene->window->findChild<SharedWithMeViewModel*>(); }
    // isVisible() also takes hidden parents into account. A name that isn't found reads the same
    // as a hidden item: false.
    bool shows(const char* name) const {
        auto* item = scene->item(name);
        return item && item->isVisible();
    }
    QList<QQuickItem*> sections() const {
        QList<QQuickItem*> out;
        for (QQuickItem* s : Scene::all(scene->window->contentItem(), "entrySection"))
            if (s->isVisible()) out << s;
        // The order of items in the tree need not be the order on screen, so sections are sorted
        // by y. Tests can then count positions from the top.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    // Looks up outer, then name inside it when one is given. The second step is needed where rows
    // share a name: "value" exists in both fromRow and safetyRow. "(none)" marks a missing item,
    // so it can't be mistaken for an empty text.
    static QString text(QQuickItem* in, const char* outer, const char* name = nullptr) {
        auto found = Scene::all(in, outer);
        if (found.isEmpty()) return "(none)";
        if (!name) return found.front()->property("text").toString();
        auto inner = Scene::all(found.front(), name);
        return inner.isEmpty() ? "(none)" : inner.front()->property("text").toString();
    }
    // Each section as "header | from | safety | button | footer".
    QStringList shown() const {
        QStringList out;
        for (QQuickItem* s : sections())
            out << QStringList{text(s, "entryHeader"), text(s, "fromRow", "value"), text(s, "safetyRow", "value"),
                               first_of(Scene::all(s, "addButton"))->property("contentItem").value<QQuickItem*>()->property("text").toString(),
                               text(s, "entryFooter")}
                       .join(" | ");
        return out;
    }
    // position counts visible sections from the top, starting at 0, and must be below their
    // number. Tests first wait for the expected count.
    void add(int position) {
        auto buttons = Scene::all(sections()[position], "addButton");
        ASSERT_EQ(buttons.size(), 1);
        scene->click(buttons[0]);
    }
    // Passes the core's raw text through the account model's own explain(), so the tests compare
    // with whatever wording it gives and don't repeat it.
    QString explained(const QString& raw) const {
        return h.model->accountModel().explain(AppError{tb::app::core_text(raw), "error", raw});
    }
};

const char empty_text[] =
    "Nothing waiting. When someone shares a bucket with you, it shows up here to check before it's added.";

}  // namespace

// A value that isn't text reads as empty text, as a missing key does: the number 7, null, an array
// and true each give "". Unknown keys are ignored, so "owner" doesn't fill from.
TEST(InboxEntry, ReadThroughFourTextKeys) {
    struct Case {
        QJsonObject o;
        InboxEntry e;
    };
    const Case cases[] = {
        {entry("s1", "Photos", "ana@example.com", safety_a), {"s1", "Photos", "ana@example.com", safety_a}},
        {{}, {"", "", "", ""}},
        {{{"id", 7}, {"bucket_name", QJsonValue::Null}, {"from", QJsonArray{"x"}}, {"safety_number", true}}, {"", "", "", ""}},
        {{{"id", "s2"}, {"bucket_name", "Scans"}, {"owner", "someone"}}, {"s2", "Scans", "", ""}},
    };
    for (const Case& c : cases) {
        const InboxEntry e = InboxEntry::read(c.o);
        EXPECT_EQ(e.id, c.e.id);
        EXPECT_EQ(e.bucketName, c.e.bucketName);
        EXPECT_EQ(e.from, c.e.from);
        EXPECT_EQ(e.safetyNumber, c.e.safetyNumber);
    }
}

// What the sheet shows once the inbox is read, by outcome.
TEST(SharedWithMeView, StatesByOutcome) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<Reply> reply;  // none: nothing is sent
        State state;
        QStringList sections;
        const char* problem;  // the core's text, explained; none for no problem
    };
    const QString from = "ana@example.com";
    // A list is taken whole or not at all: one good entry followed by the plain text "s2" gives
    // Empty, not a list of one. Replies of the wrong shape raise no problem; of these cases only
    // the failed load does, and its state is Empty too. An empty object is still an entry and gets
    // a section.
    const Case cases[] = {
        {"signed out", false, std::nullopt, State::SignedOut, {}, nullptr},
        {"an empty inbox", true, Reply::ok(QJsonArray{}), State::Empty, {}, nullptr},
        {"not an array", true, Reply::ok(QJsonObject{{"id", "s1"}}), State::Empty, {}, nullptr},
        {"not all objects", true, Reply::ok(QJsonArray{entry("s1", "Photos", from, safety_a), "s2"}), State::Empty, {}, nullptr},
        {"a null reply", true, Reply::ok(), State::Empty, {}, nullptr},
        {"a failed load", true, Reply::fail("sign in first"), State::Empty, {}, "sign in first"},
        {"two of one name", true, Reply::ok(QJsonArray{entry("s1", "Photos", from, safety_a), entry("s2", "Photos", "bo@example.com", "")}),
         State::Listing,
         {"Photos | ana@example.com | " + safety_a + " | Add \u201cPhotos\u201d | The bucket is read-only for you.",
          "Photos | bo@example.com |  | Add \u201cPhotos\u201d | The bucket is read-only for you."},
         nullptr},
        {"an entry without keys", true, Reply::ok(QJsonArray{QJsonObject{}}), State::Listing,
         {" |  |  | Add \u201c\u201d | The bucket is read-only for you."}, nullptr},
    };
    for (const Case& c : cases) {
        Inbox in(c.signedIn);
        // Queued before open(), which sends the request. The signed-out case queues nothing, as
        // nothing should ask.
        if (c.reply) in.h.fake.reply("inbox", *c.reply);
        in.open();
        auto& model = in.model();
        if (c.reply) ASSERT_TRUE(Harness::settle([&] { return model.state() != State::Loading; })) << c.name;
        else QTest::qWait(50);
        EXPECT_EQ(model.state(), c.state) << c.name;
        EXPECT_EQ(in.h.sent("inbox"), c.reply ? 1 : 0) << c.name;
        if (c.reply) EXPECT_EQ(sentParams(in.h.fake, "inbox"), QList<QJsonValue>{QJsonObject{}}) << c.name;
        EXPECT_EQ(in.shows("signedOutSection"), c.state == State::SignedOut) << c.name;
        EXPECT_FALSE(in.shows("loadingSection")) << c.name;
        EXPECT_EQ(in.shows("emptySection"), c.state == State::Empty) << c.name;
        EXPECT_EQ(in.shown(), c.sections) << c.name;
        EXPECT_EQ(in.shows("problemSection"), c.problem != nullptr) << c.name;
        if (c.problem) EXPECT_EQ(model.problemText(), in.explained(c.problem)) << c.name;
    }
}

TEST(SharedWithMeView, TextsOfTheSheetAndDone) {
    Inbox in(false);
    in.open();
    EXPECT_EQ(in.scene->item("inboxTitle")->property("text").toString(), "Shared with Me");
    EXPECT_EQ(in.scene->item("doneButton")->property("text").toString(), "Done");
    EXPECT_EQ(in.scene->item("signedOutText")->property("text").toString(),
              "Sign in to your Tambrel account to see what others shared with you.");
    // The empty text is hidden while signed out, but its property can be read all the same, so one
    // signed-out sheet is enough for all these texts.
    EXPECT_EQ(in.scene->item("emptyText")->property("text").toString(), empty_text);
    // Done asks the presenter to close the sheet.
    QSignalSpy done(in.scene->item("sheet"), SIGNAL(done()));
    in.scene->click(in.scene->item("doneButton"));
    EXPECT_EQ(done.count(), 1);
}

TEST(SharedWithMeView, TheSpinnerWhileTheInboxIsRead) {
    Inbox in;
    // hold() keeps the reply back until release(), which freezes the sheet in Loading for as long
    // as the checks need.
    in.h.fake.reply("inbox", Reply::ok(QJsonArray{}).hold());
    in.open();
    // Makes sure the request has reached the fake, so the state below is that of a load under way
    // and not of one yet to start.
    ASSERT_TRUE(in.h.fake.waitHeld(1));
    EXPECT_EQ(in.model().state(), State::Loading);
    EXPECT_TRUE(in.shows("loadingSection"));
    EXPECT_FALSE(in.shows("emptySection"));
    EXPECT_FALSE(in.shows("signedOutSection"));
    in.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return in.model().state() == State::Empty; }));
    EXPECT_TRUE(in.shows("emptySection"));
    EXPECT_FALSE(in.shows("loadingSection"));
}

// "inbox_accept" with the entry's id, then "list_buckets", then "inbox",
// and the banner.
TEST(SharedWithMeView, AcceptingAddsReloadsInOrder) {
    Inbox in;
    // The first reply serves the load on opening, the next one the reload after accepting, where
    // s1 is gone.
    in.h.fake.reply("inbox", Reply::ok(QJsonArray{entry("s1", "Photos", "ana@example.com", safety_a),
                                                  entry("s2", "Scans", "bo@example.com", "")}));
    in.h.fake.reply("inbox", Reply::ok(QJsonArray{entry("s2", "Scans", "bo@example.com", "")}));
    in.h.fake.fallback("inbox_accept", Reply::ok(QJsonArray{}));
    in.open();
    ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 2; }));
    // Marks where the calls made by opening end, so that sent holds only what the click caused.
    const int before = int(in.h.fake.calls().size());
    in.add(0);
    // The list shrinks to one only when the reload's reply is in. That is the last of the three
    // commands, so all of them are recorded by now.
    ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 1; }));
    QStringList sent;
    const auto calls = in.h.fake.calls();
    for (std::size_t i = before; i < calls.size(); ++i) sent << calls[i].method;
    EXPECT_EQ(sent, (QStringList{"inbox_accept", "list_buckets", "inbox"}));
    EXPECT_EQ(sentParams(in.h.fake, "inbox_accept"), (QList<QJsonValue>{QJsonObject{{"id", "s1"}}}));
    ASSERT_TRUE(in.files.banner());
    EXPECT_EQ(in.files.banner()->text, "Added \u201cPhotos\u201d");
    // The banner only tells what happened; it offers no undo.
    EXPECT_FALSE(in.files.banner()->undo);
    EXPECT_FALSE(in.model().hasProblem());
}

// Two entries of one name are told apart by their position.
TEST(SharedWithMeView, TheSecondOfTwoOfOneName) {
    Inbox in;
    in.h.fake.reply("inbox", Reply::ok(QJsonArray{entry("s1", "Photos", "ana@example.com", ""),
                                                  entry("s2", "Photos", "bo@example.com", "")}));
    in.h.fake.fallback("inbox", Reply::ok(QJsonArray{}));
    in.h.fake.fallback("inbox_accept", Reply::ok());
    in.open();
    ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 2; }));
    // Both buttons read "Add “Photos”", so only the id sent shows which entry was taken: position
    // 1 has to send s2.
    in.add(1);
    // The second "inbox" is the reload that follows an acceptance, so by then "inbox_accept" has
    // been sent and its parameters can be checked.
    ASSERT_TRUE(Harness::settle([&] { return in.h.sent("inbox") == 2; }));
    EXPECT_EQ(sentParams(in.h.fake, "inbox_accept"), (QList<QJsonValue>{QJsonObject{{"id", "s2"}}}));
}

TEST(SharedWithMeView, AnEntryWithoutKeysSendsTheEmptyId) {
    Inbox in;
    // The object has no id and its bucket name is a number, so both read as empty text. The entry
    // is listed all the same, and accepting it sends "id" with "" instead of leaving the key out.
    in.h.fake.reply("inbox", Reply::ok(QJsonArray{QJsonObject{{"bucket_name", 3}}}));
    in.h.fake.fallback("inbox", Reply::ok(QJsonArray{}));
    in.h.fake.fallback("inbox_accept", Reply::ok());
    in.open();
    ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 1; }));
    in.add(0);
    ASSERT_TRUE(Harness::settle([&] { return in.h.sent("inbox") == 2; }));
    EXPECT_EQ(sentParams(in.h.fake, "inbox_accept"), (QList<QJsonValue>{QJsonObject{{"id", ""}}}));
    EXPECT_EQ(in.files.banner()->text, "Added \u201c\u201d");
}

// A failed acceptance keeps the list and reloads nothing; the next one
// clears the error as it starts.
TEST(SharedWithMeView, AFailedAcceptanceThenASuccessfulOne) {
    Inbox in;
    const QJsonArray two{entry("s1", "Photos", "ana@example.com", safety_a), entry("s2", "Scans", "bo@example.com", "")};
    in.h.fake.reply("inbox", Reply::ok(two));
    in.h.fake.reply("inbox_accept", Reply::fail("that share is no longer in your inbox"));
    // Held, so the test can look at the sheet after the second acceptance has started and before
    // it is answered.
    in.h.fake.reply("inbox_accept", Reply::ok().hold());
    in.h.fake.fallback("inbox", Reply::ok(QJsonArray{}));
    in.open();
    ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 2; }));
    in.add(0);
    ASSERT_TRUE(Harness::settle([&] { return in.model().hasProblem(); }));
    EXPECT_EQ(in.model().problemText(), in.explained("that share is no longer in your inbox"));
    EXPECT_TRUE(in.shows("problemSection"));
    EXPECT_EQ(Inbox::text(in.scene->item("problemSection"), "inboxProblem"), in.model().problemText());
    // Time for a reload sent by mistake to arrive. Without the pause the counts below could pass
    // too early.
    QTest::qWait(20);
    EXPECT_EQ(in.sections().size(), 2);
    EXPECT_EQ(in.h.sent("inbox"), 1);
    EXPECT_EQ(in.h.sent("list_buckets"), 0);
    EXPECT_FALSE(in.files.banner());

    // Position 1 is still s2 because the failure left the list as it was.
    in.add(1);
    ASSERT_TRUE(in.h.fake.waitHeld(1));
    QCoreApplication::processEvents();
    // The acceptance is still unanswered here, so it is its start that clears the problem, not its
    // success.
    EXPECT_FALSE(in.model().hasProblem());
    EXPECT_FALSE(in.shows("problemSection"));
    in.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return in.model().state() == State::Empty; }));
    // Each click sent one command; the failed s1 is not tried again.
    EXPECT_EQ(sentParams(in.h.fake, "inbox_accept"),
              (QList<QJsonValue>{QJsonObject{{"id", "s1"}}, QJsonObject{{"id", "s2"}}}));
    EXPECT_EQ(in.files.banner()->text, "Added \u201cScans\u201d");
}

// A successful load leaves an earlier problem in place.
TEST(SharedWithMeView, ASuccessfulLoadKeepsTheProblem) {
    Inbox in;
    in.h.fake.reply("inbox", Reply::fail("offline"));
    in.h.fake.reply("inbox", Reply::ok(QJsonArray{entry("s1", "Photos", "ana@example.com", "")}));
    in.open();
    ASSERT_TRUE(Harness::settle([&] { return in.model().hasProblem(); }));
    EXPECT_EQ(in.model().state(), State::Empty);
    // Loads again directly on the view model and waits for the task to end, which takes the second
    // queued reply.
    tb::testing::waitFor(in.model().load());
    EXPECT_EQ(in.model().state(), State::Listing);
    // The list is now shown next to the old problem. A caller that reloads can't rely on load() to
    // clear it.
    EXPECT_TRUE(in.model().hasProblem());
}

TEST(SharedWithMeViewScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    const QSize size(460, 520);
    for (const bool dark : {false, true}) {
        // The appearance is shared by the whole process, so it is forced before each scene is
        // built and given back after the loop.
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            // Each picture has its own block, so one Inbox is gone before the next binds the same
            // shared FilesModel.
            Inbox in(false);
            in.open(size);
            // shoot() gives back an error text, empty when the picture was taken. The names join
            // state and look, as in "inbox_signed_out_dark".
            EXPECT_EQ(tb::testing::shoot(*in.scene->window, "files-trash", "inbox_signed_out_" + look, size), "");
        }
        {
            Inbox in;
            in.h.fake.reply("inbox", Reply::ok(QJsonArray{}));
            in.open(size);
            ASSERT_TRUE(Harness::settle([&] { return in.model().state() == State::Empty; }));
            EXPECT_EQ(tb::testing::shoot(*in.scene->window, "files-trash", "inbox_empty_" + look, size), "");
        }
        {
            Inbox in;
            in.h.fake.reply("inbox", Reply::ok(QJsonArray{entry("s1", "Family photos", "ana@example.com", safety_a),
                                                          entry("s2", "Scans", "bo@example.com",
                                                                "98765 43210 97531 86420 99887 76655 44332 21100")}));
            in.open(size);
            ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 2; }));
            EXPECT_EQ(tb::testing::shoot(*in.scene->window, "files-trash", "inbox_listing_" + look, size), "");
        }
        {
            Inbox in;
            in.h.fake.reply("inbox", Reply::ok(QJsonArray{entry("s1", "Family photos", "ana@example.com", safety_a)}));
            in.h.fake.reply("inbox_accept", Reply::fail("that share is no longer in your inbox"));
            in.open(size);
            ASSERT_TRUE(Harness::settle([&] { return in.sections().size() == 1; }));
            in.add(0);
            ASSERT_TRUE(Harness::settle([&] { return in.model().hasProblem(); }));
            EXPECT_EQ(tb::testing::shoot(*in.scene->window, "files-trash", "inbox_error_" + look, size), "");
        }
    }
    appearance.force(std::nullopt);
}

}  // namespace shared_with_me_test
