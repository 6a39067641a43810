// A bucket's Recently Deleted page on the fake core with the shared manual
// clock: its three states over a table of load outcomes, days left, the
// period a reply gives, restoring from the row and the menu, the two
// confirmations, and its pictures under screenshots/files-trash.
#include <QJsonArray>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "file_trash_view.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "thumbnails.hpp"
#include "checked.hpp"

using tb::testing::element_at;
using tb::testing::first_of;

namespace file_trash_view_test {

using tb::app::Appearance;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::FileTrashViewModel;
using tb::app::Thumbnails;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using State = FileTrashViewModel::State;

namespace {

// Ages are written as multiples of this: day_secs * 5 / 2 is 216,000 seconds, two and a half days.
constexpr qint64 day_secs = 86'400;

// A trashed file, deleted that many seconds before the clock's now; none
// leaves out "trashed_at".
QJsonObject trashed(const QString& id, const QString& name, qint64 size, std::optional<qint64> agoSecs) {
    QJsonObject o{{"id", id}, {"name", name}, {"size", size}, {"kind", "document"}};
    // The age is taken from the clock that TrashPage binds to the files model, so the days left
    // don't depend on the real date. A file without the time shows the full period.
    if (agoSecs)
        o.insert("trashed_at", tb::testing::test_clock().wall().addSecs(-*agoSecs).toString(Qt::ISODate));
    return o;
}

// The reply is an object with the period and the files. A bare array is not a trash reply, which
// one of the load cases relies on.
Reply trash_reply(qint64 days, QJsonArray files) {
    return Reply::ok(QJsonObject{{"days", days}, {"files", files}});
}

// The page over bucket "b" of the shared files model.
struct TrashPage {
    // Declared before the scene, so it is destroyed after it: the page and the files model use the
    // model and the fake core that live here.
    Harness h;
    // One object for the whole process. What a test leaves in it reaches the next one, hence the
    // clearing in the destructor.
    FilesModel& files = FilesModel::shared();
    std::unique_ptr<Scene> scene;

    // The bucket must be in place before open(), since the page's QML binds to the first entry of
    // FilesModel.buckets. The "list_files" fallback answers the listing that follows a restore.
    TrashPage() {
        files.bind(h.model.get(), &tb::testing::test_clock());
        Thumbnails::shared().clear();
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        files.setBuckets({*FileBucket::from({{"id", "b"}, {"name", "Photos"}})});
    }
    // The order matters. The page goes first, so nothing on screen reacts to the clean-up. Held
    // replies are then released, because a call still waiting for one could not finish, and the
    // fake core is given time to fall quiet. Only after that is the shared state emptied and
    // unbound, before the harness and its model are destroyed.
    ~TrashPage() {
        scene.reset();
        h.fake.release();
        Harness::settle([&] { return h.fake.quiet(); });
        QTest::qWait(5);
        files.setBanner(std::nullopt);
        files.setFiles({});
        files.setBuckets({});
        files.bind(nullptr, nullptr);
        Thumbnails::shared().clear();
    }
    // Queue the replies before calling this: the page sends "list_trash" as soon as it appears.
    // The assertion leaves only this helper, not the test that called it.
    void open(QSize size = {480, 420}) {
        scene = std::make_unique<Scene>(
            "FileTrashView { objectName: \"page\"; anchors.fill: parent; bucket: FilesModel.buckets[0] }", size);
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // Found by type among the window's children and dereferenced unchecked, so it may be used only
    // after a successful open().
    FileTrashViewModel& model() const { return *scene->window->findChild<FileTrashViewModel*>(); }
    QQuickItem* item(const char* name) const { return scene->item(name); }
    // A missing item and a hidden one both count as not shown.
    bool shows(const char* name) const { return item(name) && item(name)->isVisible(); }
    // Hidden rows are left out, and the rest are sorted by position, because the order in the item
    // tree need not be the order on screen.
    QList<QQuickItem*> rows() const {
        QList<QQuickItem*> out;
        for (QQuickItem* r : Scene::all(scene->window->contentItem(), "trashRow"))
            if (r->isVisible()) out << r;
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    // "(none)" tells an item that isn't there from one whose text is empty.
    static QString text(QQuickItem* in, const char* name) {
        auto found = Scene::all(in, name);
        return found.isEmpty() ? "(none)" : found.front()->property("text").toString();
    }
    QStringList lines() const {
        QStringList out;
        for (QQuickItem* r : rows()) out << text(r, "rowLine");
        return out;
    }
    QStringList names() const {
        QStringList out;
        for (QQuickItem* r : rows()) out << text(r, "rowName");
        return out;
    }
    bool emptyEnabled() const { return item("emptyButton")->isEnabled(); }
    // A Qt Quick Controls popup is a QObject but not an item, so it is searched for in the object
    // tree, not with item().
    QObject* popup(const char* name) const { return scene->window->findChild<QObject*>(name); }
    bool opened(const char* name) const { return popup(name)->property("opened").toBool(); }
    QQuickItem* inPopup(const char* popupName, const char* name) const {
        return popup(popupName)->findChild<QQuickItem*>(name);
    }
    // Right-clicks the row of that name and triggers the menu entry.
    void choose(const QString& row, const char* entry) {
        QQuickItem* target = nullptr;
        for (QQuickItem* r : rows())
            if (text(r, "rowName") == row) target = r;
        ASSERT_TRUE(target) << row.toStdString();
        scene->click(target, Qt::RightButton);
        ASSERT_TRUE(Harness::settle([&] { return opened("trashMenu"); }));
        // The entry's signal is raised directly, without a click at its position. The menu is then
        // closed explicitly, so it isn't left over the page for the next step.
        ASSERT_TRUE(QMetaObject::invokeMethod(scene->window->findChild<QQuickItem*>(entry), "triggered"));
        QMetaObject::invokeMethod(popup("trashMenu"), "close");
    }
};

}  // namespace

// What the page shows after each load, as the outcomes come.
TEST(FileTrashView, StatesDecidedByTheTrashAlone) {
    // The first file was deleted 2.5 days ago: with a period of 30 days 27.5 are left, shown as
    // 28, and with 7 days 4.5 are left, shown as 5. The second has no deletion time and shows the
    // whole period.
    const QJsonArray two{trashed("f1", "Beach.jpg", 1'500'000, day_secs * 5 / 2),
                         trashed("f2", "Notes.txt", 999, std::nullopt)};
    // One day past a period of 30: the file shows 0 days but stays listed for as long as the reply
    // holds it.
    const QJsonArray one{trashed("f3", "Old.pdf", 1, day_secs * 31)};
    struct Case {
        const char* name;
        std::vector<Reply> replies;  // the first load, then reloads
        State state;
        qint64 days;
        QStringList lines;
        const char* placeholder;
    };
    // A failed first load ends in the empty state with the default of 30 days. A failed later load
    // keeps the rows and the period already shown, here 7. A reply of another shape is treated as
    // an empty trash and, unlike a failure, raises no error.
    const Case cases[] = {
        {"first load fails", {Reply::fail("offline")}, State::Empty, 30, {},
         "Files you delete wait here for 30 days before they are gone for good."},
        {"an empty trash", {trash_reply(30, {})}, State::Empty, 30, {},
         "Files you delete wait here for 30 days before they are gone for good."},
        {"two files", {trash_reply(30, two)}, State::Listing, 30,
         {"1.5 MB \u00b7 28 day(s) left", "999 bytes \u00b7 30 day(s) left"}, nullptr},
        {"past its period", {trash_reply(30, one)}, State::Listing, 30, {"1 byte \u00b7 0 day(s) left"}, nullptr},
        {"a later load fails", {trash_reply(7, two), Reply::fail("offline")}, State::Listing, 7,
         {"1.5 MB \u00b7 5 day(s) left", "999 bytes \u00b7 7 day(s) left"}, nullptr},
        {"a later load empties", {trash_reply(30, one), trash_reply(30, {})}, State::Empty, 30, {},
         "Files you delete wait here for 30 days before they are gone for good."},
        {"a reply of another shape", {Reply::ok(QJsonArray{})}, State::Empty, 30, {},
         "Files you delete wait here for 30 days before they are gone for good."},
    };
    for (const Case& c : cases) {
        TrashPage p;
        // Queued in order before the page opens: the first reply serves the load on appearing, the
        // others one reload each.
        for (const Reply& r : c.replies) p.h.fake.reply("list_trash", r);
        p.open();
        auto& model = p.model();
        // Both conditions are needed: the request must have gone out once, and its outcome must
        // have reached the state.
        ASSERT_TRUE(Harness::settle([&] { return p.h.sent("list_trash") == 1 && model.state() != State::Loading; }))
            << c.name;
        for (std::size_t i = 1; i < c.replies.size(); ++i) {
            // The count is compared around each reload, so a load() that sent nothing, or sent
            // twice, is caught.
            const int before = p.h.sent("list_trash");
            tb::testing::waitFor(model.load());
            EXPECT_EQ(p.h.sent("list_trash"), before + 1) << c.name;
        }
        // Lets pending events run, so the items have followed the model before they are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(model.state(), c.state) << c.name;
        EXPECT_EQ(model.days(), c.days) << c.name;
        EXPECT_EQ(p.lines(), c.lines) << c.name;
        // The placeholder, the rows and the empty button all follow from this one condition; rows
        // and placeholder are never shown together.
        const bool listing = c.state == State::Listing;
        EXPECT_FALSE(p.shows("trashSpinner")) << c.name;
        EXPECT_EQ(p.shows("trashEmpty"), !listing) << c.name;
        EXPECT_EQ(p.shows("trashRows"), listing) << c.name;
        EXPECT_EQ(p.emptyEnabled(), listing) << c.name;
        if (c.placeholder)
            EXPECT_EQ(TrashPage::text(p.item("trashEmpty"), "unavailableDescription"), c.placeholder) << c.name;
        // Checked in the listing state too: the placeholder then exists but is hidden.
        EXPECT_EQ(TrashPage::text(p.item("trashEmpty"), "unavailableTitle"), "The Trash Is Empty") << c.name;
        if (listing)
            EXPECT_EQ(TrashPage::text(p.item("trashRows"), "trashFooter"),
                      QString("Deleted files stay here for %1 days, then are removed from every device.").arg(c.days))
                << c.name;
        // A failed load is the model's to report.
        const bool failed = c.replies.back().form == Reply::Form::Error;
        EXPECT_EQ(p.h.model->error().has_value(), failed) << c.name;
        p.h.model->setError(std::nullopt);
    }
}

TEST(FileTrashView, TheSpinnerAloneUntilTheFirstLoadEnds) {
    TrashPage p;
    // Held back by the fake core until release(), which keeps the page in its first load for as
    // long as the checks need.
    p.h.fake.reply("list_trash", trash_reply(30, {trashed("f", "a.txt", 10, 0)}).hold());
    p.open();
    // Waits until the request has reached the fake core, so the checks below can't run before the
    // load has begun.
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    EXPECT_EQ(sentParams(p.h.fake, "list_trash"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}}}));
    EXPECT_EQ(p.model().state(), State::Loading);
    EXPECT_TRUE(p.shows("trashSpinner"));
    EXPECT_FALSE(p.shows("trashEmpty"));
    EXPECT_FALSE(p.shows("trashRows"));
    EXPECT_FALSE(p.emptyEnabled());
    EXPECT_TRUE(p.rows().isEmpty());
    EXPECT_EQ(TrashPage::text(p.item("trashBar"), "trashTitle"), "Recently Deleted");
    // From here the reply arrives and the same page must move from the spinner to its one row.
    p.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Listing; }));
    EXPECT_FALSE(p.shows("trashSpinner"));
    EXPECT_EQ(p.names(), QStringList{"a.txt"});
}

// The page loads when it appears and for another bucket, not otherwise.
TEST(FileTrashView, LoadsOnAppearingAndForAnotherBucket) {
    TrashPage p;
    p.h.fake.fallback("list_trash", trash_reply(30, {}));
    p.files.setBuckets({*FileBucket::from({{"id", "b"}, {"name", "Photos"}}),
                        *FileBucket::from({{"id", "c"}, {"name", "Scans"}})});
    p.open();
    ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Empty; }));
    // An unwanted second load would come a little later, so it gets a moment to show itself before
    // the count is read.
    QTest::qWait(20);
    EXPECT_EQ(p.h.sent("list_trash"), 1);
    // Changing the property on the open page must load again without the page being hidden or
    // rebuilt.
    p.item("page")->setProperty("bucket", QVariant::fromValue(element_at(p.files.buckets(), 1)));
    ASSERT_TRUE(Harness::settle([&] { return p.h.sent("list_trash") == 2; }));
    // Hiding and showing the page counts as appearing anew, so it makes one more request, for the
    // bucket now set. The full list below proves that hiding alone sends none.
    p.item("page")->setVisible(false);
    p.item("page")->setVisible(true);
    ASSERT_TRUE(Harness::settle([&] { return p.h.sent("list_trash") == 3; }));
    EXPECT_EQ(sentParams(p.h.fake, "list_trash"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b"}}, QJsonObject{{"bucket", "c"}}, QJsonObject{{"bucket", "c"}}}));
}

// A reply for the bucket shown before is not the trash of the one shown now.
TEST(FileTrashView, AReplyForTheBucketBeforeIsDropped) {
    TrashPage p;
    p.files.setBuckets({*FileBucket::from({{"id", "b"}, {"name", "Photos"}}),
                        *FileBucket::from({{"id", "c"}, {"name", "Scans"}})});
    // The two replies differ in period as well as in files. If the late one were taken over, the
    // period would read 7 and a row would appear.
    p.h.fake.replyFor("list_trash", QJsonObject{{"bucket", "b"}},
                      trash_reply(7, {trashed("f", "Of b.jpg", 10, 60)}).hold());
    p.h.fake.replyFor("list_trash", QJsonObject{{"bucket", "c"}}, trash_reply(30, {}));
    p.open();
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    p.item("page")->setProperty("bucket", QVariant::fromValue(element_at(p.files.buckets(), 1)));
    // The second bucket's trash must be shown while the first reply is still held. Releasing it
    // only afterwards makes the old answer arrive last, the order this test is about.
    ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Empty; }));
    p.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return p.h.fake.quiet(); }));
    // Gives a late update time to reach the page, since the fake core being quiet doesn't show
    // that the page has handled the reply.
    QTest::qWait(20);
    EXPECT_EQ(p.model().state(), State::Empty);
    EXPECT_EQ(p.model().days(), 30);
}

// "days" 7 in the reply reads 7 in the rows, the footer and the placeholder.
TEST(FileTrashView, ThePeriodOfTheReply) {
    TrashPage p;
    // The first reply is for the page's opening, the second for the reload after the trash is
    // emptied. Both say 7, so the default of 30 would stand out in either state.
    p.h.fake.reply("list_trash", trash_reply(7, {trashed("f", "Scan.pdf", 2'000, std::nullopt)}));
    p.h.fake.reply("list_trash", trash_reply(7, {}));
    p.h.fake.fallback("empty_trash", Reply::ok(1));
    p.open();
    ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Listing; }));
    EXPECT_EQ(p.lines(), QStringList{"2.0 kB \u00b7 7 day(s) left"});
    EXPECT_EQ(TrashPage::text(p.item("trashRows"), "trashFooter"),
              "Deleted files stay here for 7 days, then are removed from every device.");
    // Called on the model directly, without the question, which has a test of its own.
    p.model().emptyTrash();
    ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Empty; }));
    EXPECT_EQ(TrashPage::text(p.item("trashEmpty"), "unavailableDescription"),
              "Files you delete wait here for 7 days before they are gone for good.");
}

// From the row button and from the menu: one "restore_files" each, the same
// banner, and the file gone after the reload.
TEST(FileTrashView, RestoreFromTheRowAndFromTheMenu) {
    // A new page for each way, so that requests and banner come from one restore alone.
    for (const bool fromMenu : {false, true}) {
        TrashPage p;
        // The second reply no longer holds the restored file. The row goes because the trash is
        // loaded again, which uses up this reply.
        p.h.fake.reply("list_trash", trash_reply(30, {trashed("f1", "Beach.jpg", 10, 60), trashed("f2", "Dune.jpg", 10, 90)}));
        p.h.fake.reply("list_trash", trash_reply(30, {trashed("f2", "Dune.jpg", 10, 90)}));
        p.h.fake.fallback("restore_files", Reply::ok());
        p.open();
        ASSERT_TRUE(Harness::settle([&] { return p.rows().size() == 2; }));
        if (fromMenu) {
            p.choose("Beach.jpg", "menuRestore");
        } else {
            // The rows are sorted by position, so the first is "Beach.jpg", the same file the menu
            // round picks by name.
            auto found = Scene::all(element_at(p.rows(), 0), "rowRestore");
            ASSERT_EQ(found.size(), 1);
            p.scene->click(found[0]);
        }
        ASSERT_TRUE(Harness::settle([&] { return p.names() == QStringList{"Dune.jpg"}; })) << fromMenu;
        EXPECT_EQ(sentParams(p.h.fake, "restore_files"),
                  (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"f1"}}}}));
        ASSERT_TRUE(p.files.banner());
        EXPECT_EQ(p.files.banner()->text, "Restored \u201cBeach.jpg\u201d");
        // Restoring offers no way back from its banner, unlike a banner that carries an undo.
        EXPECT_FALSE(p.files.banner()->undo);
        // The model lists the bucket's files again, then the page its trash.
        const QStringList sent = tb::testing::methods(p.h.fake);
        EXPECT_EQ(sent.mid(sent.indexOf("restore_files")), (QStringList{"restore_files", "list_files", "list_trash"}));
    }
}

TEST(FileTrashView, RestoringSeveralNamesTheCount) {
    TrashPage p;
    p.h.fake.fallback("list_trash", trash_reply(30, {}));
    p.h.fake.fallback("restore_files", Reply::ok());
    p.open();
    auto a = VaultFile::from({{"id", "a"}, {"name", "a"}}), b = VaultFile::from({{"id", "b"}, {"name", "b"}});
    // With two files the banner gives their number, and both ids go out in a single request. With
    // one file, as in the test above, it gives the name.
    tb::testing::waitFor(p.model().restore(QList<VaultFile>{*a, *b}));
    EXPECT_EQ(p.files.banner()->text, "Restored 2 items");
    EXPECT_EQ(sentParams(p.h.fake, "restore_files"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"a", "b"}}}}));
    // A failed restore is reported by the model, and the page reloads anyway.
    p.h.fake.reply("restore_files", Reply::fail("offline"));
    // Taken just before the failing restore, so that only the reload after it is counted. The
    // queued failure is used ahead of the fallback's success.
    const int loads = p.h.sent("list_trash");
    tb::testing::waitFor(p.model().restore(QList<VaultFile>{*a}));
    EXPECT_TRUE(p.h.model->error());
    EXPECT_EQ(p.h.sent("list_trash"), loads + 1);
}

// A trash of one file: Empty, its question with the count, "Delete All"
// sends "empty_trash" and then "list_trash", and the placeholder follows.
TEST(FileTrashView, DeleteAllEmptiesAndReloads) {
    TrashPage p;
    p.h.fake.reply("list_trash", trash_reply(30, {trashed("f", "Only.jpg", 10, 60)}));
    p.h.fake.reply("list_trash", trash_reply(30, {}));
    p.h.fake.fallback("empty_trash", Reply::ok(1));
    p.open();
    ASSERT_TRUE(Harness::settle([&] { return p.rows().size() == 1; }));
    EXPECT_TRUE(p.emptyEnabled());
    p.scene->click(p.item("emptyButton"));
    ASSERT_TRUE(Harness::settle([&] { return p.opened("emptyDialog"); }));
    // The dialog and this flag go together: the click sets it, and both answers must clear it
    // again, or the question would stay pending.
    EXPECT_TRUE(p.model().confirmEmpty());
    EXPECT_EQ(p.popup("emptyDialog")->property("title").toString(), "Empty the trash?");
    EXPECT_EQ(p.inPopup("emptyDialog", "confirmMessage")->property("text").toString(),
              "All 1 file(s) are removed from every device. This can't be undone.");
    EXPECT_EQ(p.inPopup("emptyDialog", "confirmAction")->property("text").toString(), "Delete All");
    p.scene->click(p.inPopup("emptyDialog", "confirmAction"));
    // This state comes only with the second "list_trash" reply, so it also shows that the page has
    // loaded again after the command.
    ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Empty; }));
    EXPECT_FALSE(p.model().confirmEmpty());
    EXPECT_FALSE(p.emptyEnabled());
    EXPECT_EQ(sentParams(p.h.fake, "empty_trash"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}}}));
    const QStringList sent = tb::testing::methods(p.h.fake);
    const auto emptied = sent.indexOf("empty_trash");
    // indexOf gives -1 for a missing entry, and the comparison after this would then pass without
    // "empty_trash" ever being sent.
    ASSERT_GE(emptied, 0);
    EXPECT_GT(sent.lastIndexOf("list_trash"), emptied);
    // One load on opening and one after emptying, no more.
    EXPECT_EQ(p.h.sent("list_trash"), 2);
    // Cancelled, the question sends nothing.
    p.model().setConfirmEmpty(true);
    // The flag alone opens the dialog. The button can't be used here, because it is disabled while
    // the trash is empty.
    ASSERT_TRUE(Harness::settle([&] { return p.opened("emptyDialog"); }));
    p.scene->click(p.inPopup("emptyDialog", "confirmCancel"));
    ASSERT_TRUE(Harness::settle([&] { return !p.opened("emptyDialog"); }));
    EXPECT_FALSE(p.model().confirmEmpty());
    EXPECT_EQ(p.h.sent("empty_trash"), 1);
}

// The delete-forever question: its file's name, cleared however it closes,
// and "Delete Forever" sending that file alone.
TEST(FileTrashView, DeleteForeverAsksForTheFileChosen) {
    TrashPage p;
    p.h.fake.reply("list_trash", trash_reply(30, {trashed("f1", "One.jpg", 10, 60), trashed("f2", "Two.jpg", 10, 90)}));
    // The first reply lists both files and later loads only "One.jpg". Closing the question
    // unanswered must not reload, or "Two.jpg" would be gone before it is chosen.
    p.h.fake.fallback("list_trash", trash_reply(30, {trashed("f1", "One.jpg", 10, 60)}));
    p.h.fake.fallback("delete_files", Reply::ok());
    p.open();
    ASSERT_TRUE(Harness::settle([&] { return p.rows().size() == 2; }));

    p.choose("One.jpg", "menuDeleteForever");
    ASSERT_TRUE(Harness::settle([&] { return p.opened("foreverDialog"); }));
    EXPECT_EQ(p.popup("foreverDialog")->property("title").toString(), "Delete \u201cOne.jpg\u201d forever?");
    EXPECT_EQ(p.inPopup("foreverDialog", "confirmMessage")->property("text").toString(),
              "It is removed from every device. This can't be undone.");
    EXPECT_EQ(p.inPopup("foreverDialog", "confirmAction")->property("text").toString(), "Delete Forever");
    p.scene->click(p.inPopup("foreverDialog", "confirmCancel"));
    ASSERT_TRUE(Harness::settle([&] { return !p.opened("foreverDialog"); }));
    // The chosen file is what the question is about. Left set after closing, it would still name a
    // file nobody is being asked about.
    EXPECT_FALSE(p.model().foreverFile());

    // Escape closes it too, and clears it.
    p.choose("One.jpg", "menuDeleteForever");
    ASSERT_TRUE(Harness::settle([&] { return p.opened("foreverDialog"); }));
    // Escape closes the popup without going through the cancel button, so the clearing can't hang
    // on that button's handler alone.
    QTest::keyClick(p.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !p.opened("foreverDialog"); }));
    EXPECT_FALSE(p.model().foreverFile());

    // After two questions about the other file, the title and the request must both follow the new
    // choice and keep nothing of the old one.
    p.choose("Two.jpg", "menuDeleteForever");
    ASSERT_TRUE(Harness::settle([&] { return p.opened("foreverDialog"); }));
    EXPECT_EQ(p.popup("foreverDialog")->property("title").toString(), "Delete \u201cTwo.jpg\u201d forever?");
    p.scene->click(p.inPopup("foreverDialog", "confirmAction"));
    ASSERT_TRUE(Harness::settle([&] { return p.names() == QStringList{"One.jpg"}; }));
    EXPECT_FALSE(p.model().foreverFile());
    // The list holds every "delete_files" request of the test, so it also proves that the cancel
    // and the Escape sent nothing.
    EXPECT_EQ(sentParams(p.h.fake, "delete_files"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"f2"}}}}));
    // No banner for deleting.
    EXPECT_FALSE(p.files.banner());
}

TEST(FileTrashView, ARowLaidOut) {
    TrashPage p;
    // Long enough not to fit the 360-wide page opened below, which forces the name to be
    // shortened.
    const QString name = "A very long name of a scanned document from the tax office, page " + QString("one ").repeated(6) + "end.pdf";
    p.h.fake.reply("list_trash", trash_reply(30, {trashed("f", name, 10, 60)}));
    p.open({360, 300});
    ASSERT_TRUE(Harness::settle([&] { return p.rows().size() == 1; }));
    QQuickItem* row = element_at(p.rows(), 0);
    auto* shown = first_of(Scene::all(row, "rowName"));
    EXPECT_TRUE(shown->property("truncated").toBool());
    EXPECT_EQ(shown->property("lineCount").toInt(), 1);
    // Cutting in the middle keeps the start of the name and its ending, "end.pdf", in sight.
    EXPECT_EQ(shown->property("elide").toInt(), int(Qt::ElideMiddle));
    auto* tile = first_of(Scene::all(row, "rowTile"));
    EXPECT_EQ(tile->size(), QSizeF(44, 44));
    // The restore button's text is the brand colour.
    auto* restore = first_of(Scene::all(row, "rowRestore"));
    EXPECT_EQ(restore->property("text").toString(), "Restore");
    // Evaluated in the button's own QML context, where contentItem and Color resolve as they do in
    // its source. Qt.colorEqual compares colour values, so it doesn't matter how each is written.
    QQmlExpression brand(qmlContext(restore), restore, "Qt.colorEqual(contentItem.color, Color.brand)");
    EXPECT_TRUE(brand.evaluate().toBool()) << brand.error().toString().toStdString();
}

TEST(FileTrashViewScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    const QSize size(480, 420);
    for (const bool dark : {false, true}) {
        // Set before the pages are built, so each picture is drawn wholly in one look.
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            TrashPage p;
            // One held reply serves two pictures: the spinner while it is held, and the empty page
            // once it is released.
            p.h.fake.reply("list_trash", trash_reply(30, {}).hold());
            p.open(size);
            ASSERT_TRUE(p.h.fake.waitHeld(1));
            EXPECT_EQ(tb::testing::shoot(*p.scene->window, "files-trash", "trash_loading_" + look, size), "");
            p.h.fake.release();
            ASSERT_TRUE(Harness::settle([&] { return p.model().state() == State::Empty; }));
            EXPECT_EQ(tb::testing::shoot(*p.scene->window, "files-trash", "trash_empty_" + look, size), "");
        }
        {
            TrashPage p;
            // A fallback instead of a single reply, so the same three rows come back however often
            // the page loads. With 30 days they show 28, 18 and 1 left; the last has 23 hours to
            // go, rounded up.
            p.h.fake.fallback("list_trash",
                              trash_reply(30, {trashed("f1", "Beach at dawn with the whole family, summer 2025.jpg", 2'400'000, day_secs * 2),
                                               trashed("f2", "Interview.m4a", 18'300'000, day_secs * 12),
                                               trashed("f3", "Tax return 2025.pdf", 412'000, day_secs * 29 + 3600)}));
            p.open(size);
            ASSERT_TRUE(Harness::settle([&] { return p.rows().size() == 3; }));
            EXPECT_EQ(tb::testing::shoot(*p.scene->window, "files-trash", "trash_listing_" + look, size), "");
            p.scene->click(p.item("emptyButton"));
            ASSERT_TRUE(Harness::settle([&] { return p.opened("emptyDialog"); }));
            EXPECT_EQ(tb::testing::shoot(*p.scene->window, "files-trash", "trash_empty_dialog_" + look, size), "");
            p.scene->click(p.inPopup("emptyDialog", "confirmCancel"));
            // Waits for the first dialog to be gone, so the right-click reaches the row and the
            // next picture shows one question only.
            ASSERT_TRUE(Harness::settle([&] { return !p.opened("emptyDialog"); }));
            p.choose("Interview.m4a", "menuDeleteForever");
            ASSERT_TRUE(Harness::settle([&] { return p.opened("foreverDialog"); }));
            EXPECT_EQ(tb::testing::shoot(*p.scene->window, "files-trash", "trash_forever_dialog_" + look, size), "");
        }
    }
    // The appearance is shared by the whole process, so the forced look is lifted for the tests
    // that follow.
    appearance.force(std::nullopt);
}

}  // namespace file_trash_view_test
