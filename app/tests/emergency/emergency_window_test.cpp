// The emergency window as the shell makes it, on the fake core: closing
// for an unknown grant and on lock, keeping its model when minimised, the
// sidebar, lists, state views, menus, banner and details; with pictures.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "emergency_browser.hpp"
#include "emergency_vault.hpp"
#include "fake_save_dialogs.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"

namespace emergency_window_test {

using tb::app::Appearance;
using tb::app::EmergencyBrowser;
using tb::app::EmergencySection;
using tb::app::EmergencyTarget;
using tb::app::EmergencyVault;
using tb::app::Scenes;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::status;
using Reply = FakeCore::Reply;

namespace {

// Opens the emergency window through the shell's Scenes on a fake core and checks what it shows.
// The Window fixture registers a grant, has Scenes open it, and then reaches the QML items by
// object name and the model through the window's browser. Replies are set before opening, because
// opening starts the loads. Loads and bindings finish on later turns of the event loop, so tests
// wait with Harness::settle until a condition holds. The registered targets and the forced
// appearance are shared by the whole process, so the fixture resets them when it goes.
const QSize window_size(1100, 700);

// The kind has to be given here, because the categories and the copy menus depend on it. The id,
// name and kind win over the same keys in "more".
QJsonObject item(const QString& id, const QString& name, const QString& kind, QJsonObject more = {}) {
    more.insert("id", id);
    more.insert("name", name);
    more.insert("kind", kind);
    return more;
}

// The same encoding as a thumbnail reply: PNG bytes in URL-safe base64 without padding.
QString png(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The long address tries the title and the banner. The vaults hold four, one and no items, which
// gives the sidebar a row without a count, and the five names start with five different letters.
// "Notes" has no value, so there is nothing to copy from it.
const QJsonObject opened{
    {"owner_email", "ann.example-with-a-rather-long-address@family-mail.example.com"},
    {"safety_number", "31415 92653 58979 32384"},
    {"read_only", true},
    {"vaults",
     QJsonArray{QJsonObject{{"id", "v1"},
                            {"name", "Personal"},
                            {"default", true},
                            {"items", QJsonArray{item("a", "Amazon", "password", {{"username", "ann"}, {"value", "pw1"}}),
                                                 item("b", "Bank of Avalon", "password", {{"value", "pw2"}}),
                                                 item("w", "Home Wi-Fi", "wifi", {{"value", "wifipass"}}),
                                                 item("n", "Notes", "note")}}},
                QJsonObject{{"id", "v2"}, {"name", "Family"}, {"items", QJsonArray{item("e", "Electricity", "password")}}},
                QJsonObject{{"id", "v3"}, {"name", "Old"}, {"items", QJsonArray{}}}}}};

// The two files differ on purpose: "f1" has a date, dimensions, an album and a thumbnail, and "f2"
// has just a size and a duration. The second bucket is empty, for the view without files.
QJsonObject filesReply() {
    return {{"ready", true},
            {"buckets",
             QJsonArray{QJsonObject{{"id", "k1"},
                                    {"name", "Trips"},
                                    {"files", QJsonArray{QJsonObject{{"id", "f1"},
                                                                     {"name", "beach.jpg"},
                                                                     {"mime", "image/jpeg"},
                                                                     {"kind", "image"},
                                                                     {"size", 1500000},
                                                                     {"album", "Trips"},
                                                                     {"width", 4032},
                                                                     {"height", 3024},
                                                                     {"has_thumb", true},
                                                                     {"taken_at", "2024-07-01T10:00:00Z"}},
                                                         QJsonObject{{"id", "f2"},
                                                                     {"name", "clip.mp4"},
                                                                     {"mime", "video/mp4"},
                                                                     {"kind", "video"},
                                                                     {"size", 9000000},
                                                                     {"duration_ms", 61000}}}}},
                        QJsonObject{{"id", "k2"}, {"name", "Empty"}, {"files", QJsonArray{}}}}}};
}

struct Window {
    Harness h;
    QQmlEngine engine;
    // Built from the engine and the harness's model, so it has to stay below both: members are
    // made in this order and destroyed in reverse.
    Scenes scenes{engine, *h.model};
    // Turns null when the window is deleted, which the lookups below rely on to be called at any
    // time.
    QPointer<QQuickWindow> window;

    Window() {
        // The unlocked state. The lock test later moves to status(true, false), which closes the
        // window.
        h.reach(status(true, true));
        // A fallback and not a single reply, since rows and pages ask for thumbnails on their own
        // and the number of calls isn't fixed.
        h.fake.fallback("emergency_thumbnail", Reply::ok(QJsonObject{{"data", png(64, 48)}}));
    }
    // Without this a grant registered by one test would still be known to the next, and a forced
    // dark look would carry over.
    ~Window() {
        EmergencyVault::targets().clear();
        Appearance::shared().force(std::nullopt);
    }
    // Opens "g1" on the two vaults and two buckets; true once both loaded.
    bool browse() {
        // Returns false when the loads don't finish in time. Tests assert on it, since the lines
        // after it use the browser and its vault without checking them.
        h.fake.fallback("emergency_open", Reply::ok(opened));
        h.fake.fallback("emergency_files", Reply::ok(filesReply()));
        open();
        return loaded();
    }
    void open(const QString& grant = "g1", bool registered = true) {
        // The target goes in before the window is made, because a window whose grant isn't
        // registered closes itself. Passing false for "registered" tests just that.
        if (registered) EmergencyVault::targets().insert(grant, EmergencyTarget{grant, "who@example.com"});
        scenes.openEmergency(grant);
        window = scenes.emergency(grant);
    }
    // Closed windows are hidden, then deleted on a later turn.
    bool closed() const { return !window || !window->isVisible(); }
    QQuickItem* content() const {
        return window ? window->findChild<QQuickItem*>("EmergencyVaultWindow") : nullptr;
    }
    // Null when the window has gone, and also for an unregistered grant, where the content exists
    // without a browser.
    EmergencyBrowser* browser() const {
        return content() ? content()->findChild<EmergencyBrowser*>("emergencyBrowser") : nullptr;
    }
    // Each step of the way may be missing, so this can be polled while the window is being made or
    // taken down.
    EmergencyVault* vault() const { return browser() ? browser()->vault() : nullptr; }
    // By the visual tree: a Repeater's rows have no QObject parent.
    QQuickItem* find(const char* name) const {
        // Hidden items count too, so that a test can find one and check that it isn't visible.
        // With several matches this is the first one met, and with none it is null.
        const auto found = all(name, false);
        return found.isEmpty() ? nullptr : found.front();
    }
    QList<QQuickItem*> all(const char* name, bool visibleOnly = true, QQuickItem* root = nullptr) const {
        QList<QQuickItem*> out;
        // Goes depth first, a parent before its children. A hidden item is left out of the result
        // but its children are still visited. The std::function lets the lambda call itself.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == QLatin1String(name) && (!visibleOnly || item->isVisible())) out << item;
            for (auto* child : item->childItems()) walk(child);
        };
        // With a root the search stays inside that item, and the root itself can match. Without
        // one it covers the window, and a deleted window gives an empty list.
        if (root) walk(root);
        else if (window) walk(window->contentItem());
        return out;
    }
    bool loaded() const {
        // Waits for the items and the files, which load separately. A failed load counts as loaded
        // too, so true doesn't mean that the vault could be opened.
        return Harness::settle([&] { return vault() && vault()->loaded() && vault()->filesLoaded(); });
    }
    void shoot(const QString& state) {
        // Resized first, so that the light and the dark picture have the same size whatever the
        // test did before.
        window->resize(window_size);
        for (bool dark : {false, true}) {
            Appearance::shared().force(dark);
            // The result is an error text, empty when all went well. It is expected and not
            // asserted, so the dark picture is still taken if the light one fails.
            EXPECT_EQ(tb::testing::shoot(*window, "emergency", state + (dark ? "_dark" : "_light"), window_size), "")
                << state.toStdString();
        }
        Appearance::shared().force(std::nullopt);
    }
};

// An item without that property gives an empty string, so a wrong property name shows up as a
// failed comparison.
QStringList texts(const QList<QQuickItem*>& items, const char* property = "text") {
    QStringList out;
    for (auto* i : items) out << i->property(property).toString();
    return out;
}

}  // namespace

TEST(EmergencyWindow, AnUnregisteredGrantClosesOnTheNextTurnWithoutTheBrowser) {
    Window w;
    w.open("nobody", false);
    // The window does exist right after opening. It closes on a later turn, which is why the test
    // waits for that below.
    ASSERT_TRUE(w.window);
    EXPECT_TRUE(w.content());
    EXPECT_EQ(w.browser(), nullptr);
    EXPECT_TRUE(Harness::settle([&] { return w.closed(); }));
    // No browser was made, so no model was there to ask the core for anything.
    EXPECT_EQ(w.h.sent("emergency_open"), 0);
}

TEST(EmergencyWindow, LockingClosesItAndRemovesItsTarget) {
    Window w;
    ASSERT_TRUE(w.browse());
    // Minimising keeps the model.
    QPointer<EmergencyVault> model = w.vault();
    w.window->showMinimized();
    // Nothing is expected to change, so there is no condition to settle on. The short wait gives a
    // wrong teardown time to happen.
    QTest::qWait(20);
    // Compares the object itself: a model that was dropped and made anew would have the same
    // content but another address.
    EXPECT_EQ(w.vault(), model.data());
    EXPECT_TRUE(EmergencyVault::targets().contains("g1"));
    w.window->showNormal();
    w.h.fake.fallback("lock", Reply::ok());
    w.h.reach(status(true, false));
    EXPECT_TRUE(Harness::settle([&] { return w.closed(); }));
    // closed() is already true for a window that is merely hidden, so this checks on its own that
    // the model has been deleted.
    EXPECT_TRUE(model.isNull());
    EXPECT_FALSE(EmergencyVault::targets().contains("g1"));
}

TEST(EmergencyWindow, LoadingThenTheGroupedListWithItsReadOnlyPage) {
    Window w;
    // The held reply keeps the list in its loading state until release(), while the files are
    // answered as usual.
    w.h.fake.reply("emergency_open", Reply::ok(opened).hold());
    w.h.fake.fallback("emergency_files", Reply::ok(filesReply()));
    w.open();
    ASSERT_TRUE(w.browser());
    // Waits until the request has reached the fake core and is held there, so the loading view is
    // checked during a real load.
    ASSERT_TRUE(w.h.fake.waitHeld(1));
    EXPECT_TRUE(w.find("listSpinner")->isVisible());
    // There is no count yet. After the load the line reads "All Items" with "5 items" behind it.
    EXPECT_EQ(w.browser()->subtitle(), "All Items");
    w.shoot("loading");
    w.h.fake.release();
    ASSERT_TRUE(w.loaded());

    // The address comes from the reply. The target was registered with another one, which would
    // stand here if the reply were ignored.
    EXPECT_EQ(w.window->title(), "ann.example-with-a-rather-long-address@family-mail.example.com's Vault");
    EXPECT_EQ(w.find("subtitle")->property("text"), "All Items \u00b7 5 items");
    EXPECT_EQ(w.find("safetyNumber")->property("text"), "Safety number: 31415 92653 58979 32384");
    // Sidebar: counts only above 0, "folder" on every vault row.
    auto* sidebar = w.find("sidebar");
    // Looks inside the sidebar alone, so rows of that name elsewhere in the window wouldn't be
    // counted.
    const auto vaultRows = w.all("vaultRow", true, sidebar);
    EXPECT_EQ(texts(vaultRows, "label"), (QStringList{"Personal", "Family", "Old"}));
    EXPECT_EQ(texts(vaultRows, "symbol"), (QStringList{"folder", "folder", "folder"}));
    EXPECT_EQ(texts(w.all("allRow", true, sidebar), "count"), QStringList{"5"});
    QStringList counts;
    // A row without a count has the property undefined, which arrives as an invalid value and is
    // written as "-". That tells it apart from a row that shows "0".
    for (auto* row : vaultRows) counts << (row->property("count").isValid() ? row->property("count").toString() : "-");
    EXPECT_EQ(counts, (QStringList{"4", "1", "-"}));
    EXPECT_TRUE(w.find("vaultsHeading")->isVisible());
    EXPECT_TRUE(w.find("filesHeading")->isVisible());
    EXPECT_EQ(texts(w.all("bucketRow"), "label"), (QStringList{"Trips", "Empty"}));
    EXPECT_EQ(texts(w.all("groupHeading")), (QStringList{"A", "B", "E", "H", "N"}));
    // The first item of the sorted list is selected after the load without any click.
    EXPECT_EQ(w.browser()->selectedText(), "a");
    auto* page = w.find("itemDetail");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->property("readOnly").toBool());
    // Taken before the selection, to show below that reading someone else's item doesn't enter the
    // user's own recent items.
    const QStringList recent = w.h.model->prefs()->recent();
    w.browser()->select("b");
    // The page follows the selection on a later turn. Both conditions are needed, since the page
    // may know the new id before its detail is there.
    ASSERT_TRUE(Harness::settle([&] { return w.find("itemPage")->property("shownID") == "b" && w.find("itemDetail"); }));
    EXPECT_TRUE(w.find("itemDetail")->property("readOnly").toBool());
    EXPECT_EQ(w.h.model->prefs()->recent(), recent);
    // No Edit, no favourite; the More menu offers no writing action.
    EXPECT_TRUE(w.all("editButton").isEmpty());
    EXPECT_TRUE(w.all("favoriteButton").isEmpty());
    auto* detail = w.find("itemDetail")->property("detail").value<QObject*>();
    QStringList more;
    for (const QVariant& choice : detail->property("moreEntries").toList()) more << choice.toMap().value("title").toString();
    // Without this check the loop below would pass on an empty menu and prove nothing.
    EXPECT_FALSE(more.isEmpty());
    for (const char* writing : {"Delete", "Duplicate", "Share…", "Item History…", "Move to", "Add to Vault"})
        EXPECT_FALSE(more.contains(writing)) << writing;
    // The banner's owner wraps to two lines at most.
    w.shoot("list_and_item");
    // Two items: this one is the text that gets measured, and the one below is the banner that has
    // the "owner" property.
    auto* banner = w.find("bannerText");
    auto* owner = w.find("banner");
    EXPECT_EQ(banner->property("lineCount").toInt(), 1);
    // 60 letters, the sign, 60 letters and the 12 of the ending make 133 characters, enough for a
    // second line. The 412 of the next address don't fit in two lines, so it is cut.
    owner->setProperty("owner", QString(60, u'a') + "@" + QString(60, u'b') + ".example.com");
    ASSERT_TRUE(Harness::settle([&] { return banner->property("lineCount").toInt() == 2; }));
    owner->setProperty("owner", QString(400, u'c') + "@example.com");
    ASSERT_TRUE(Harness::settle([&] { return banner->property("truncated").toBool(); }));
    // Still two lines after the cut, so the long address doesn't push the list further down.
    EXPECT_EQ(banner->property("lineCount").toInt(), 2);
}

TEST(EmergencyWindow, StateViewsMenusAndEscape) {
    Window w;
    ASSERT_TRUE(w.browse());
    auto* state = w.find("listState");
    // "Family" holds one password, so the notes category leaves it with nothing to show.
    w.browser()->setSection(EmergencySection::vault("v2"));
    w.browser()->setFilter(tb::app::kit::ItemFilter::category("notes"));
    ASSERT_TRUE(Harness::settle([&] { return state->isVisible(); }));
    EXPECT_EQ(state->property("title"), "Nothing in This Category");
    EXPECT_EQ(state->property("action"), "Show All");
    w.shoot("nothing_in_category");
    // Emits the view's signal directly, in place of a click on its "Show All" button.
    QMetaObject::invokeMethod(state, "acted");
    EXPECT_EQ(w.browser()->filter(), tb::app::kit::ItemFilter::all());
    // The list comes in with the spring and comes to rest fully shown.
    auto* spring = w.window->findChild<QObject*>("showAllSpring");
    ASSERT_TRUE(spring);
    // Read straight after the action, before any turn of the event loop, because a later look
    // might find the spring already at rest.
    EXPECT_TRUE(spring->property("running").toBool());
    EXPECT_GT(spring->property("duration").toInt(), 0);
    ASSERT_TRUE(Harness::settle([&] { return !spring->property("running").toBool(); }));
    EXPECT_EQ(w.find("rows")->property("opacity").toReal(), 1.0);
    // The search state wins over the category state.
    w.browser()->setFilter(tb::app::kit::ItemFilter::category("notes"));
    w.browser()->setSearch("zzz");
    ASSERT_TRUE(Harness::settle([&] { return state->isVisible(); }));
    // The notes filter is still on here, so both reasons for an empty list hold, and the title
    // tells which one is named.
    EXPECT_EQ(state->property("title"), "No Results for \u201czzz\u201d");
    w.browser()->setSearch("");
    // Copy menus by kind.
    EXPECT_EQ(w.browser()->copyMenu(w.browser()->entry("b").value<tb::app::Entry>()).value(0).toMap().value("label"),
              "Copy Password");
    // The label goes by the kind: a password gets "Copy Password" and Wi-Fi gets "Copy Value". An
    // empty menu would give an empty label here and fail the check without crashing.
    EXPECT_EQ(w.browser()->copyMenu(w.browser()->entry("w").value<tb::app::Entry>()).value(0).toMap().value("label"),
              "Copy Value");
    EXPECT_TRUE(w.browser()->copyMenu(w.browser()->entry("n").value<tb::app::Entry>()).isEmpty());
    // Escape runs Close.
    w.window->requestActivate();
    QTest::keyClick(w.window.data(), Qt::Key_Escape);
    EXPECT_TRUE(Harness::settle([&] { return w.closed(); }));
    // Closing by key takes the target away as well, just as locking does.
    EXPECT_FALSE(EmergencyVault::targets().contains("g1"));
}

TEST(EmergencyWindow, HeadingsThatRepeatStayGroupsOfTheirOwn) {
    Window w;
    const QJsonObject three{
        {"owner_email", "ann@example.com"},
        {"vaults", QJsonArray{QJsonObject{{"id", "v1"},
                                          {"name", "Personal"},
                                          {"items", QJsonArray{item("m", "\u00c9mile", "note"), item("l", "Eliza", "note"),
                                                               item("d", "\u00c9dith", "note")}}}}}};
    w.h.fake.fallback("emergency_open", Reply::ok(three));
    w.h.fake.fallback("emergency_files", Reply::ok(filesReply()));
    w.open();
    ASSERT_TRUE(w.loaded());
    // Three headings for two different letters: a list that merged equal headings would stop at
    // two and fail here.
    ASSERT_TRUE(Harness::settle([&] { return w.all("groupHeading").size() == 3; }));
    // Each heading over its own row, in the list's order.
    QStringList groups;
    for (auto* heading : w.all("groupHeading")) {
        QStringList names;
        // Searches from the heading's parent, which holds the rows of that group. A row put under
        // the wrong heading of the same letter would show up in this list.
        for (auto* row : w.all("itemRow", true, heading->parentItem()))
            names << row->property("modelData").value<tb::app::Entry>().raw().value("name").toString();
        groups << heading->property("text").toString() + ": " + names.join(", ");
    }
    // The accent doesn't count in the sort, so the letters after it decide: d, l, m. It does count
    // in the heading, which puts "E" between two groups with the accented letter.
    EXPECT_EQ(groups, (QStringList{"\u00c9: \u00c9dith", "E: Eliza", "\u00c9: \u00c9mile"}));
}

TEST(EmergencyWindow, AProblemShowsCantOpenTheirVault) {
    Window w;
    w.h.fake.fallback("emergency_open", Reply::fail("decryption failed or data was tampered with"));
    // The files answer normally, but as not ready. This shows that the sidebar keeps its files
    // part when the items fail.
    w.h.fake.fallback("emergency_files", Reply::ok(QJsonObject{{"ready", false}, {"buckets", QJsonArray{}}}));
    w.open();
    ASSERT_TRUE(w.loaded());
    auto* state = w.find("listState");
    ASSERT_TRUE(Harness::settle([&] { return state->isVisible(); }));
    EXPECT_EQ(state->property("title"), "Can't Open Their Vault");
    // The page beside the list stays free of its own "no item" view, so the problem is told once.
    EXPECT_FALSE(w.find("noItem")->isVisible());
    EXPECT_TRUE(w.find("filesHeading")->isVisible());
    EXPECT_FALSE(w.find("vaultsHeading")->isVisible());
    EXPECT_EQ(w.find("filesNote")->property("text"),
              "Their files aren't ready for you yet: they are shared the next time one of their devices opens "
              "Tambrel.");
    w.shoot("cant_open");
}

TEST(EmergencyWindow, ABucketWithItsFilePageWhileSaving) {
    Window w;
    // Has to exist before the save button is used, since the save takes its answer from here.
    tb::testing::FakeSaveDialogs dialogs;
    w.h.fake.fallback("emergency_open", Reply::ok(opened));
    w.h.fake.fallback("emergency_files", Reply::ok(filesReply()));
    w.open();
    ASSERT_TRUE(w.loaded());
    w.browser()->setSection(EmergencySection::bucket("k1"));
    EXPECT_EQ(w.browser()->selectedFileText(), "f1");
    ASSERT_TRUE(Harness::settle([&] { return w.find("fileName") != nullptr; }));
    // "Size" here is the picture's dimensions, shown as 4032 by 3024. The size in bytes stands in
    // the file line with the album.
    EXPECT_EQ(texts(w.all("fact"), "label"), (QStringList{"Date", "Size", "Type"}));
    EXPECT_EQ(texts(w.all("fact"), "value").value(1), "4032 \u00d7 3024");
    EXPECT_EQ(w.find("fileLine")->property("text"), "1.5 MB \u00b7 Trips");
    auto* thumb = w.find("detailThumb");
    // The picture comes with a separate request after the page is shown, so the page can stand for
    // a while without it.
    ASSERT_TRUE(Harness::settle([&] { return thumb->property("hasImage").toBool(); }));
    EXPECT_EQ(thumb->property("radius").toReal(), 12);
    auto* save = w.find("saveButton");
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(Harness::settle([&] { return dialogs.showing(); }));
    EXPECT_EQ(dialogs.asked, QStringList{"beach.jpg"});
    // The button is off while the dialog is open, which matches the model: it lets a second save
    // end without asking.
    EXPECT_FALSE(save->isEnabled());
    w.shoot("file_saving");
    dialogs.answer(std::nullopt);
    ASSERT_TRUE(Harness::settle([&] { return save->isEnabled(); }));
    // Another file: its facts by its fields.
    w.browser()->selectFile("f2");
    ASSERT_TRUE(Harness::settle([&] { return texts(w.all("fact"), "label").contains("Duration"); }));
    // "f2" has neither a date nor dimensions, so those two facts are left out and not shown empty.
    EXPECT_EQ(texts(w.all("fact"), "label"), (QStringList{"Duration", "Type"}));
    // An empty bucket.
    w.browser()->setSection(EmergencySection::bucket("k2"));
    ASSERT_TRUE(Harness::settle([&] { return w.find("fileListState") && w.find("fileListState")->isVisible(); }));
    EXPECT_EQ(w.find("fileListState")->property("title"), "No files");
    EXPECT_TRUE(w.find("noFile")->isVisible());
    // The one save of this test was cancelled, so the core was not asked to export anything.
    EXPECT_EQ(w.h.sent("emergency_file_export"), 0);
}

TEST(EmergencyWindow, ThumbnailRadiusAndNoCallWithoutAThumbnail) {
    Window w;
    ASSERT_TRUE(w.browse());
    QQmlComponent component(&w.engine);
    // Made from text on the window's own engine, so the import is resolved the same way as in the
    // window.
    component.setData("import Tambrel.Emergency\nEmergencyThumb {}", QUrl());
    // The two sizes stand on either side of the step: up to 60 the radius is 6, and from 61 it is
    // 12.
    for (auto [size, radius] : {std::pair{60.0, 6.0}, std::pair{61.0, 12.0}}) {
        // The size is set while the object is being made, not afterwards. The caller owns the
        // result, so the pointer deletes it at the end of each round.
        std::unique_ptr<QObject> thumb(component.createWithInitialProperties({{"size", size}}));
        ASSERT_TRUE(thumb) << component.errorString().toStdString();
        EXPECT_EQ(thumb->property("radius").toReal(), radius);
    }
    // Requests up to here belong to the opening of the window. The loop at the end skips that many
    // and looks at the later ones.
    const int before = w.h.sent("emergency_thumbnail");
    w.browser()->setSection(EmergencySection::bucket("k1"));
    w.browser()->selectFile("f2");
    ASSERT_TRUE(Harness::settle([&] { return texts(w.all("fact"), "label").contains("Duration"); }));
    // A request for the clip would come on a later turn, and there is nothing to settle on when
    // none is expected, so the test gives it 50 ms.
    QTest::qWait(50);
    // Only the photo has a thumbnail: its row and page ask, the clip never.
    for (const auto& params : tb::testing::sentParams(w.h.fake, "emergency_thumbnail").mid(before))
        EXPECT_EQ(params.toObject().value("file"), "f1");
}

TEST(EmergencyWindow, TheFilesNoteBeforeTheFiles) {
    Window w;
    w.h.fake.fallback("emergency_open", Reply::ok(opened));
    // Held, so that the sidebar can be seen before it is known whether the files are ready.
    w.h.fake.reply("emergency_files",
                   Reply::ok(QJsonObject{{"ready", false}, {"buckets", QJsonArray{}}}).hold());
    w.open();
    ASSERT_TRUE(w.h.fake.waitHeld(1));
    EXPECT_TRUE(w.find("filesSpinner")->isVisible());
    // The note would be wrong at this point: it says that the files aren't ready, which is known
    // once the reply has come.
    EXPECT_FALSE(w.find("filesNote")->isVisible());
    w.h.fake.release();
    ASSERT_TRUE(w.loaded());
    ASSERT_TRUE(Harness::settle([&] { return w.find("filesNote")->isVisible(); }));
    w.shoot("files_not_ready");
}

}  // namespace emergency_window_test
