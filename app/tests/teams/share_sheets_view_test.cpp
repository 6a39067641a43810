// The share-link and sharing history sheets drawn offscreen on the fake
// core, opened from the file grid's and the item page's flags for their
// own targets: the form, the size warning, creating, failing, the link
// copied, the history loading, empty, with its rows and the revoke
// confirmation, and signed out; pictures under screenshots/share-links.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "file_records.hpp"
#include "files_model.hpp"
#include "item_detail.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "share_link_sheet.hpp"
#include "share_target.hpp"
#include "thumbnails.hpp"

namespace share_sheets_view_test {

using tb::app::Appearance;
using tb::app::Entry;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::ItemDetailModel;
using tb::app::ShareLinkSheetModel;
using tb::app::ShareTarget;
using tb::app::SharingHistorySheetModel;
using tb::app::VaultFile;
using tb::app::VaultsByID;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::status;
using Reply = FakeCore::Reply;

namespace {

// The scene is built at this size and each picture is taken at it too, so the window and the
// screenshots agree.
const QSize window_size(620, 620);

// JSON keeps numbers as doubles, which hold whole numbers exactly up to 2^53, so sizes in bytes
// such as 262'144'001 arrive unrounded.
VaultFile stored(const QString& id, const QString& name, qint64 size) {
    auto f = VaultFile::from({{"id", id}, {"name", name}, {"kind", "video"}, {"size", double(size)}});
    EXPECT_TRUE(f);
    return *f;
}

// The form shows this size in decimal units: 48'200'000 bytes reads as "48.2 MB".
const VaultFile film = stored("f-1", "Harbour at dusk.mp4", 48'200'000);
// One byte over the limit: 250 × 1024 × 1024 is 262'144'000. The smallest excess must already
// bring up the warning and disable the create button.
const VaultFile huge = stored("f-2", "Whole trip.mov", 262'144'001);

// A time counted from the test clock, negative for the past: at(-7200) is two hours ago. Ages and
// expiries in the rows therefore don't depend on when the test runs.
QString at(qint64 secs) { return tb::testing::test_clock().wall().addSecs(secs).toUTC().toString(Qt::ISODate); }

// A "link_list" record for a file in bucket "b", the bucket that Grid shows. Keys in "more" are
// inserted last, so they would replace a default of the same name.
QJsonObject fileLink(const QString& id, const QString& file, const QJsonObject& more) {
    QJsonObject r{{"id", id}, {"item", QJsonValue::Null}, {"file", QJsonObject{{"bucket", "b"}, {"file", file}}}};
    for (auto it = more.begin(); it != more.end(); ++it) r.insert(it.key(), it.value());
    return r;
}

// A window over a model on the fake core, signed in unless told.
struct View {
    // Declared first, so the zone is set before the harness and the scene exist and is restored
    // after both are gone.
    tb::testing::ScopedZone zone{"UTC"};
    Harness h;
    // Empty until open() builds it, since the names passed to the scene need a model that is
    // already running. Declared after the harness, it also goes before it.
    std::unique_ptr<Scene> scene;

    explicit View(bool signedIn = true) {
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        // Both statuses share the same two flags; the account address alone makes the difference
        // between signed in and signed out.
        h.reach(signedIn ? status(true, true, "ana@example.com") : status(true, true));
    }
    // A test that stops early at an ASSERT may leave a reply held, so it is let go first and given
    // time to arrive. The scene is then dropped while the model it points to through "testModel"
    // still lives.
    ~View() {
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
        scene.reset();
    }
    // Loads the QML with the given names plus "testModel". ASSERT_TRUE returns from the function
    // it stands in, which a constructor does not allow, so the check sits here for Grid and Page
    // to call.
    void open(const QByteArray& body, const QVariantMap& names) {
        QVariantMap all = names;
        all.insert("testModel", QVariant::fromValue<QObject*>(h.model.get()));
        scene = std::make_unique<Scene>(body, window_size, all);
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // Searches the object tree whatever is visible, so it finds sheets and dialogs that are still
    // closed. Tests read "opened" through it before anything is shown.
    QObject* object(const QString& name) const { return scene->window->findChild<QObject*>(name); }
    // The shown item of that name (sheets over sheets repeat names).
    QQuickItem* shown(const QString& name) const {
        // isVisible() takes the parents into account, so an item inside a hidden sheet doesn't
        // count. The first visible match wins: with several link rows, "revokeButton" means the
        // one in the first row that has it.
        for (QQuickItem* item : Scene::all(scene->window->contentItem(), name))
            if (item->isVisible()) return item;
        return nullptr;
    }
    bool shows(const QString& name) const { return shown(name) != nullptr; }
    QString text(const QString& name) const {
        QQuickItem* item = shown(name);
        // A hidden item gives a text of its own, so comparing with "" proves that a field is both
        // shown and empty.
        return item ? item->property("text").toString() : "(hidden)";
    }
    // Once the window has laid itself out, so the press lands on the item.
    void click(const QString& name) {
        scene->settle();
        QQuickItem* item = shown(name);
        ASSERT_TRUE(item) << name.toStdString();
        // A press on a disabled button would do nothing and the test would fail later at some
        // wait; this stops at the cause and names the item.
        ASSERT_TRUE(item->isEnabled()) << name.toStdString();
        scene->click(item);
    }
    bool opened(const QString& sheet) const { return object(sheet)->property("opened").toBool(); }
    // Null when the sheet holds no form, which tests use in both directions: they wait for a form
    // before reading its target, and for its absence after closing.
    ShareLinkSheetModel* form(const QString& sheet) const {
        return qobject_cast<ShareLinkSheetModel*>(object(sheet)->property("form").value<QObject*>());
    }
    SharingHistorySheetModel* history(const QString& sheet) const {
        return qobject_cast<SharingHistorySheetModel*>(object(sheet)->property("history").value<QObject*>());
    }
    // Takes the state in light and dark: "file_form" gives "file_form_light" and "file_form_dark".
    // It is also called while a reply is held, as for "file_creating", so quiet here does not mean
    // that every command has been answered.
    void shoot(const QString& state) {
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            // The new appearance has to reach the window before the picture is taken, or the dark
            // one could still show light colours.
            scene->settle();
            EXPECT_EQ(tb::testing::shoot(*scene->window, "share-links", state + (dark ? "_dark" : "_light"),
                                         window_size),
                      "")
                << state.toStdString();
        }
        // The appearance is shared by all tests in the process, so the forced value is lifted
        // again for those that follow.
        Appearance::shared().force(std::nullopt);
    }
};

// The file grid of bucket "b" with two files.
struct Grid : View {
    FilesModel& files = FilesModel::shared();
    explicit Grid(bool signedIn = true) : View(signedIn) {
        // The shared files model is tied to this test's model and to the same clock that at()
        // counts from, before the grid is loaded.
        files.bind(h.model.get(), &tb::testing::test_clock());
        // The thumbnail store is shared as well; clearing it keeps pictures from an earlier test
        // out of this grid.
        tb::app::Thumbnails::shared().clear();
        open(R"(FileGrid {
                    objectName: "grid"
                    anchors.fill: parent
                    appModel: testModel
                    bucket: testBucket
                    list: testFiles
                })",
             {{"testBucket", QVariant::fromValue(*FileBucket::from({{"id", "b"}, {"name", "Trips"}, {"role", "owner"}}))},
              {"testFiles", QVariantList{QVariant::fromValue(film), QVariant::fromValue(huge)}}});
    }
    // The shared files model outlives this test. This body runs before ~View and before the
    // harness is destroyed, so the model is unbound while its pointer is still valid.
    ~Grid() { files.bind(nullptr, nullptr); }
    QObject* grid() const { return object("grid"); }
    // Stands in for the grid's own menu: "linking" opens the share sheet and "linkHistory" the
    // history sheet for the file. Closing the sheet sets the property back to null, which the
    // tests check.
    void flag(const char* name, const VaultFile& file) {
        grid()->setProperty(name, QVariant::fromValue(file));
    }
};

// The item page of "Bank".
struct Page : View {
    Entry entry;
    // Stays null if the page was not found, so each test asserts it before use.
    ItemDetailModel* detail = nullptr;
    explicit Page(bool signedIn = true) : View(signedIn) {
        // Both answers are in place before the page is loaded, so anything it asks for while
        // building itself is met.
        h.fake.fallback("password_strength", Reply::ok(QJsonObject{{"score", 4}, {"label", "strong"}}));
        h.fake.fallback("devtools_ssh_keys", Reply::ok(QJsonArray{}));
        // One map serves both the model's vaults and the entry, so the item's vault "P" is one the
        // model knows.
        const VaultsByID byID{{"P", tb::testing::browser_vault("P", "Personal", true)}};
        h.model->setVaults({byID["P"]});
        entry = Entry(tb::testing::browser_item("a", "Bank", {{"username", "ann@example.com"}, {"value", "hunter2"}}),
                      byID);
        open("ItemDetailView { objectName: \"page\"; anchors.fill: parent; model: testModel; entry: testEntry }",
             {{"testEntry", QVariant::fromValue(entry)}});
        if (QQuickItem* page = scene->find("page"))
            detail = page->property("detail").value<ItemDetailModel*>();
    }
};

}  // namespace

TEST(ShareSheetsView, TheFileGridsShareSheetForTheChosenFile) {
    Grid g;
    EXPECT_FALSE(g.opened("linkSheet"));
    g.flag("linking", film);
    ASSERT_TRUE(Harness::settle([&] { return g.opened("linkSheet"); }));
    ASSERT_TRUE(g.form("linkSheet"));
    EXPECT_EQ(g.form("linkSheet")->target(), ShareTarget::file("b", film));
    EXPECT_EQ(g.text("shareTitle"), "Share “Harbour at dusk.mp4”");
    EXPECT_EQ(g.text("shareDescription"), "Makes a link to a copy of this file (48.2 MB). The copy is encrypted "
                                          "on this device and deleted when the link stops working.");
    // The defaults of a fresh form. The item page's test sees the same ones sent as
    // "expires_hours" 24 and "views" 1.
    EXPECT_EQ(g.shown("hoursPicker")->property("currentText").toString(), "1 day");
    EXPECT_EQ(g.shown("viewsPicker")->property("currentText").toString(), "Once");
    EXPECT_EQ(g.text("passwordField"), "");
    EXPECT_EQ(g.shown("passwordField")->property("placeholderText").toString(), "None");
    EXPECT_LE(g.shown("passwordField")->width(), 180);
    EXPECT_FALSE(g.shows("tooLargeText"));
    EXPECT_EQ(g.object("linkSheet")->property("width").toReal(), 440);
    g.shoot("file_form");

    // Holding the reply freezes the sheet in its creating state, long enough to check the button's
    // text and take the picture; release() then lets the link arrive.
    g.h.fake.reply("link_create_file", Reply::ok(QJsonObject{{"url", "http://127.0.0.1:1/s/9QW2ZB7T#kZ3pL0Uq"}}).hold());
    g.click("createButton");
    ASSERT_TRUE(g.h.fake.waitHeld(1));
    EXPECT_EQ(g.text("createButton"), "Encrypting and Uploading…");
    g.shoot("file_creating");
    g.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return g.shows("linkAddress"); }));
    EXPECT_EQ(g.text("linkAddress"), "http://127.0.0.1:1/s/9QW2ZB7T#kZ3pL0Uq");
    // The form fades out with the spring.
    EXPECT_TRUE(Harness::settle([&] { return !g.shows("shareForm"); }));
    g.click("copyLinkButton");
    // The address is compared whole, with the part after "#", as that must reach the clipboard
    // too.
    EXPECT_EQ(g.h.layer.text(), "http://127.0.0.1:1/s/9QW2ZB7T#kZ3pL0Uq");
    EXPECT_EQ(g.text("copyLinkButton"), "Copied");
    g.shoot("file_link_copied");

    g.click("shareDone");
    ASSERT_TRUE(Harness::settle([&] { return !g.opened("linkSheet"); }));
    // Closing the sheet also clears the grid's flag, so the flag can be raised again for the next
    // showing.
    EXPECT_TRUE(g.grid()->property("linking").isNull());

    // A new showing starts afresh; this file is too large for a link.
    g.flag("linking", huge);
    // The last showing ended on the link with the form faded out, so opened alone is not enough:
    // the form must be back as well.
    ASSERT_TRUE(Harness::settle([&] { return g.opened("linkSheet") && g.shows("createButton"); }));
    EXPECT_EQ(g.form("linkSheet")->target(), ShareTarget::file("b", huge));
    // The link made for the first file must not be carried over to the second.
    EXPECT_FALSE(g.form("linkSheet")->hasLink());
    EXPECT_TRUE(g.shows("tooLargeText"));
    EXPECT_EQ(g.text("tooLargeText"), "A link can carry files up to 250 MB.");
    EXPECT_FALSE(g.shown("createButton")->isEnabled());
    g.shoot("file_too_large");
    QTest::keyClick(g.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !g.opened("linkSheet"); }));
    // The one command is the first file's; the file that is too large never caused one.
    EXPECT_EQ(g.h.sent("link_create_file"), 1);
}

TEST(ShareSheetsView, DoneWhileTheFileUploadsClosesTheSheetAndTheCommandGoesOn) {
    Grid g;
    g.flag("linking", film);
    ASSERT_TRUE(Harness::settle([&] { return g.opened("linkSheet") && g.shows("createButton"); }));
    // The held reply keeps the upload running while the sheet is closed, so the answer comes only
    // after the form is gone.
    g.h.fake.reply("link_create_file", Reply::ok(QJsonObject{{"url", "http://127.0.0.1:1/s/LATE#k"}}).hold());
    g.click("createButton");
    ASSERT_TRUE(g.h.fake.waitHeld(1));
    g.click("shareDone");
    // The sheet's state goes with it; the reply then finds nothing to set.
    ASSERT_TRUE(Harness::settle([&] { return !g.opened("linkSheet") && !g.form("linkSheet"); }));
    EXPECT_TRUE(g.grid()->property("linking").isNull());
    g.h.fake.release();
    // Every reply must be freed even though the form that asked for it no longer exists.
    ASSERT_TRUE(Harness::settle([&] { return g.h.fake.quiet() && g.h.fake.unfreed() == 0; }));
    EXPECT_EQ(g.h.sent("link_create_file"), 1);
}

TEST(ShareSheetsView, TheFileGridsHistoryListsRevokesAndMakesANewLink) {
    Grid g;
    // Four records, three for the film: "l-other" belongs to "f-2" and must be left out, hence the
    // three rows below. "l-active" works and has an address and a password, "l-ended" is gone, and
    // "l-old" works but has no address.
    g.h.fake.reply("link_list", Reply::ok(QJsonArray{
        fileLink("l-active", "f-1", {{"gone", false}, {"views", 2}, {"max_views", 5}, {"created_at", at(-7200)},
                                      {"expires_at", at(600'000)}, {"last_viewed_at", at(-600)},
                                      {"url", "http://127.0.0.1:1/s/AAAA#k"}, {"has_password", true}}),
        fileLink("l-other", "f-2", {{"gone", false}}),
        fileLink("l-ended", "f-1", {{"gone", true}, {"views", 1}, {"max_views", 1}, {"created_at", at(-90'000)},
                                     {"expires_at", at(-3600)}, {"last_viewed_at", at(-80'000)}}),
        fileLink("l-old", "f-1", {{"gone", false}, {"views", 0}, {"max_views", 1}, {"created_at", at(-200'000)},
                                   {"expires_at", at(2'000'000)}})}).hold());
    g.flag("linkHistory", film);
    ASSERT_TRUE(g.h.fake.waitHeld(1));
    ASSERT_TRUE(Harness::settle([&] { return g.opened("historySheet"); }));
    EXPECT_EQ(g.history("historySheet")->target(), ShareTarget::file("b", film));
    // Until the reply is in, the sheet may show only the spinner: saying that there are no links
    // would be a claim it can't make yet.
    EXPECT_TRUE(g.shows("historySpinner"));
    EXPECT_FALSE(g.shows("noLinks"));
    EXPECT_EQ(g.text("historyDescription"),
              "Links to “Harbour at dusk.mp4” you made on any device. Ended links stay here for 30 days.");
    g.shoot("history_loading");
    g.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return Scene::visible(Scene::all(g.scene->window->contentItem(), "linkRow")) == 3; }));
    EXPECT_FALSE(g.shows("historySpinner"));
    EXPECT_FALSE(g.shows("noLinks"));
    // Two working rows have actions; the one without an address says why.
    EXPECT_EQ(Scene::visible(Scene::all(g.scene->window->contentItem(), "linkActions")), 2);
    // Only "l-active" has "has_password"; a record without the key gets no lock.
    EXPECT_EQ(Scene::visible(Scene::all(g.scene->window->contentItem(), "linkLock")), 1);
    EXPECT_EQ(Scene::visible(Scene::all(g.scene->window->contentItem(), "noAddress")), 1);
    EXPECT_EQ(g.text("linkOpened"), "Opened 2 of 5 times");
    g.shoot("history_rows");
    // The end of the list, with the row that has no address.
    QQuickItem* list = g.shown("historyList");
    ASSERT_TRUE(list);
    // The content's height less the visible height is the offset at which the last row meets the
    // bottom edge.
    list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
    g.shoot("history_rows_end");
    // Back to the top, so that the next click finds the first row's button inside the view.
    list->setProperty("contentY", 0);

    g.click("revokeButton");
    ASSERT_TRUE(Harness::settle([&] { return g.object("revokeDialog")->property("opened").toBool(); }));
    EXPECT_EQ(g.object("revokeDialog")->property("title").toString(), "Revoke this link?");
    EXPECT_EQ(g.text("confirmMessage"), "Nobody will be able to open it any more, and its copy of the file is deleted.");
    // The id is kept from the moment the question is asked, so the confirmation acts on that link.
    // Cancelling clears it and sends nothing.
    EXPECT_EQ(g.history("historySheet")->revoking(), "l-active");
    g.shoot("history_revoke");
    g.click("confirmCancel");
    ASSERT_TRUE(Harness::settle([&] { return !g.object("revokeDialog")->property("opened").toBool(); }));
    EXPECT_FALSE(g.history("historySheet")->revoking());
    EXPECT_EQ(g.h.sent("link_revoke"), 0);

    g.h.fake.reply("link_revoke", Reply::ok());
    // Set before confirming, because a revoke is followed by a reload, which must already find the
    // link ended.
    g.h.fake.fallback("link_list", Reply::ok(QJsonArray{fileLink("l-active", "f-1", {{"gone", true}})}));
    g.click("revokeButton");
    ASSERT_TRUE(Harness::settle([&] { return g.object("revokeDialog")->property("opened").toBool(); }));
    g.click("confirmAction");
    // The first load and the reload after the revoke make two.
    ASSERT_TRUE(Harness::settle([&] { return g.h.sent("link_list") == 2 && g.h.fake.quiet(); }));
    // Comparing the whole list also proves that the cancelled question sent no revoke.
    EXPECT_EQ(tb::testing::sentParams(g.h.fake, "link_revoke"), (QList<QJsonValue>{QJsonObject{{"id", "l-active"}}}));
    ASSERT_TRUE(Harness::settle([&] { return g.text("linkStatus") == "Ended"; }));

    // New Link… opens a share sheet for the same file; closing it reloads.
    g.click("newLinkButton");
    ASSERT_TRUE(Harness::settle([&] { return g.opened("newLinkSheet") && g.form("newLinkSheet"); }));
    EXPECT_EQ(g.form("newLinkSheet")->target(), ShareTarget::file("b", film));
    g.click("shareDone");
    ASSERT_TRUE(Harness::settle([&] { return !g.opened("newLinkSheet"); }));
    // Closing the new link's sheet reloads even though no link was made here, which brings the
    // count to three.
    ASSERT_TRUE(Harness::settle([&] { return g.h.sent("link_list") == 3 && g.h.fake.quiet(); }));
    EXPECT_TRUE(g.opened("historySheet"));

    g.click("historyDone");
    ASSERT_TRUE(Harness::settle([&] { return !g.opened("historySheet"); }));
    EXPECT_TRUE(g.grid()->property("linkHistory").isNull());

    // Another file with no links.
    g.h.fake.fallback("link_list", Reply::ok(QJsonArray{}));
    g.flag("linkHistory", huge);
    ASSERT_TRUE(Harness::settle([&] { return g.shows("noLinks"); }));
    EXPECT_EQ(Scene::visible(Scene::all(g.scene->window->contentItem(), "linkRow")), 0);
    g.shoot("history_empty");
}

TEST(ShareSheetsView, TheItemPagesSheetsForItsItem) {
    Page p;
    ASSERT_TRUE(p.detail);
    p.detail->setSharing(true);
    ASSERT_TRUE(Harness::settle([&] { return p.opened("shareLinkSheet") && p.form("shareLinkSheet"); }));
    EXPECT_EQ(p.form("shareLinkSheet")->target(), ShareTarget::item(p.entry));
    EXPECT_EQ(p.text("shareTitle"), "Share “Bank”");
    EXPECT_EQ(p.text("createButton"), "Create Link");
    p.shoot("item_form");

    // The core's message is expected word for word in the sheet, with the form still there to be
    // closed by Done.
    p.h.fake.reply("link_create", Reply::fail("too much to share in one link (max 64 KiB)"));
    p.click("createButton");
    ASSERT_TRUE(Harness::settle([&] { return p.shows("shareProblem"); }));
    EXPECT_EQ(p.text("shareProblem"), "too much to share in one link (max 64 KiB)");
    // The whole request is compared: the item is named by its vault and name, and with an empty
    // password field no password key is sent at all.
    EXPECT_EQ(tb::testing::sentParams(p.h.fake, "link_create"),
              (QList<QJsonValue>{QJsonObject{{"views", 1}, {"expires_hours", 24}, {"vault", "P"}, {"name", "Bank"}}}));
    p.shoot("item_failed");
    p.click("shareDone");
    ASSERT_TRUE(Harness::settle([&] { return !p.opened("shareLinkSheet"); }));
    // Done clears the flag on the detail model, just as it does on the grid.
    EXPECT_FALSE(p.detail->sharing());

    p.h.fake.fallback("link_list", Reply::ok(QJsonArray{}));
    p.detail->setSharingHistory(true);
    ASSERT_TRUE(Harness::settle([&] { return p.opened("sharingHistorySheet") && p.shows("noLinks"); }));
    EXPECT_EQ(p.history("sharingHistorySheet")->target(), ShareTarget::item(p.entry));
    EXPECT_TRUE(p.shows("newLinkButton"));
    // Escape must end the showing as Done does, flag included.
    QTest::keyClick(p.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !p.opened("sharingHistorySheet"); }));
    EXPECT_FALSE(p.detail->sharingHistory());
}

TEST(ShareSheetsView, SignedOutBothSheetsOnlySayWhereToSignIn) {
    // Without an account both sheets still open, but show only the hint and a way to close.
    Page p(false);
    ASSERT_TRUE(p.detail);
    p.detail->setSharing(true);
    ASSERT_TRUE(Harness::settle([&] { return p.opened("shareLinkSheet"); }));
    EXPECT_EQ(p.text("signedOutText"), "Sign in under Settings › Account to share links.");
    EXPECT_FALSE(p.shows("shareForm"));
    EXPECT_FALSE(p.shows("createButton"));
    p.shoot("signed_out");
    p.click("shareDone");
    ASSERT_TRUE(Harness::settle([&] { return !p.opened("shareLinkSheet"); }));

    p.detail->setSharingHistory(true);
    ASSERT_TRUE(Harness::settle([&] { return p.opened("sharingHistorySheet"); }));
    EXPECT_TRUE(p.shows("signedOutText"));
    EXPECT_FALSE(p.shows("newLinkButton"));
    // Neither loading nor empty: signed out, nothing is asked for, so neither would be true.
    EXPECT_FALSE(p.shows("historySpinner"));
    EXPECT_FALSE(p.shows("noLinks"));
    p.shoot("history_signed_out");
    // Opening the history must not even try to fetch links without an account.
    EXPECT_EQ(p.h.sent("link_list"), 0);
}

}  // namespace share_sheets_view_test
