// The emergency tab and its invitation sheet on the fake core: the
// contact accessors, the tab's states, rows and actions driven through its
// QML, the sheet's address, days and failures, and the pictures under
// screenshots/emergency-access.
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "account.hpp"
#include "app_error.hpp"
#include "appearance.hpp"
#include "emergency_access.hpp"
#include "emergency_vault.hpp"
#include "invite_language.hpp"
#include "kit_scene.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"

namespace emergency_access_test {

using tb::app::Appearance;
using tb::app::EmergencyAccessViewModel;
using tb::app::EmergencyAddSheetModel;
using tb::app::EmergencyContact;
using tb::app::EmergencyVault;
using tb::app::Scenes;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using tb::testing::status;
using Reply = FakeCore::Reply;

namespace {

// Expected for an invited contact, and for a ready one without an identity.
const char* const signUp =
    "Waiting for them to sign up with this address and open Tambrel. Until then they can't ask for access.";
// Expected for a ready contact with an identity whose key is not sealed yet, unless its number
// still waits for confirmation.
const char* const keyGoes = "Your key goes to them the next time this device syncs.";
const char* const ready = "Ready. They can ask for access when they need it.";
// Contacts c3 and c4 share this number. The owner's is a different one, so a row that showed the
// wrong one of the two would be noticed.
const QString numberBo = "12345 67890 13579 24680 11223 34455";
const QString numberOwn = "99887 76655 44332 21100 98765 43210";

// The extra members go in last, so they can also replace one of the four set here. With wait_days
// at 3 a ready contact reads "3-day wait".
QJsonObject contact(const QString& id, const QString& email, const QString& status, QJsonObject extra = {}) {
    QJsonObject c{{"id", id}, {"email", email}, {"status", status}, {"wait_days", 3}};
    for (auto it = extra.begin(); it != extra.end(); ++it) c.insert(it.key(), it.value());
    return c;
}

QJsonObject grantor(const QString& id, const QString& email, const QString& status, QJsonObject extra = {}) {
    QJsonObject c{{"id", id}, {"email", "ann@example.com"}, {"grantor_email", email}, {"status", status}};
    for (auto it = extra.begin(); it != extra.end(); ++it) c.insert(it.key(), it.value());
    return c;
}

// The lists come with the limits the tab derives its state from: at most 5 contacts, and 7 days
// chosen at first out of six choices.
QJsonObject listOf(const QJsonArray& trusted, const QJsonArray& trustedBy = {}) {
    return {{"trusted", trusted},        {"trusted_by", trustedBy},   {"wait_days", QJsonArray{1, 2, 3, 7, 14, 30}},
            {"default_wait_days", 7},    {"max_contacts", 5}};
}

// One contact in each state on each list.
QJsonObject everyState(const QDateTime& now) {
    // One date is written with milliseconds and the other without, so the rows depend on both
    // forms being read.
    const QString soon = now.addDays(3).toString(Qt::ISODateWithMs);
    const QString lastSeen = now.addSecs(-5 * 60).toString(Qt::ISODate);
    return listOf(
        {contact("c1", "inv@example.com", "invited", {{"has_identity", false}}),
         contact("c2", "new@example.com", "ready", {{"has_identity", false}}),
         contact("c3", "bo@example.com", "ready",
                 {{"has_identity", true}, {"safety_number", numberBo}, {"confirmed", false}, {"sealed", false}}),
         contact("c4", "cy@example.com", "ready",
                 {{"has_identity", true}, {"safety_number", numberBo}, {"confirmed", true}, {"sealed", true}}),
         contact("c5", "dee@example.com", "waiting",
                 {{"has_identity", true}, {"confirmed", true}, {"sealed", true}, {"approves_at", soon}}),
         contact("c6", "eve@example.com", "granted", {{"has_identity", true}, {"confirmed", true}, {"sealed", true}})},
        {grantor("g1", "fay@example.com", "ready", {{"grantor_last_active", lastSeen}}),
         grantor("g2", "gus@example.com", "granted")});
}

// A failure as the gateway makes it of a core reply.
tb::app::AppError coreError(const QString& text, const QString& code) { return {text, code, text}; }

// Both dates count from the test clock, which is what lets a test expect exactly "Last active 5
// minutes ago".
QJsonObject everyStateNow() { return everyState(tb::testing::test_clock().wall()); }

// Turns a list into one text, so that a single comparison covers the items and their order, and a
// failure prints them readably.
std::string joined(const QStringList& texts) { return texts.join(" / ").toStdString(); }

// The tab in a window on the fake core.
struct TabView {
    // Declared before the scene and so destroyed after it: the scene's QML holds the model from
    // here as testModel.
    Harness h;
    std::unique_ptr<Scene> scene;

    // Passing std::nullopt gives a signed-out tab. The two replies that do not belong to the
    // contact lists are set here, the first of which supplies the owner's safety number, so a test
    // only scripts the emergency calls it is about.
    explicit TabView(std::optional<QString> account = QString("ann@example.com")) {
        h.fake.fallback("identity", Reply::ok(QJsonObject{{"safety_number", numberOwn}}));
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(status(true, true, account));
    }
    // The targets are static and outlive the view; a grant handed over in one test would otherwise
    // still be there in the next.
    ~TabView() { EmergencyVault::targets().clear(); }
    // The tab loads its list as soon as it appears, so "emergency_list" must have its reply before
    // this call. Pass settled as false when that reply is held, because the waits below would not
    // end.
    void open(QSize size = {540, 900}, bool settled = true) {
        scene = std::make_unique<Scene>("EmergencyAccessView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        size, QVariantMap{{"testModel", QVariant::fromValue<QObject*>(h.model.get())}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
        if (!settled) return;
        // A signed-out tab sends no list call, so there is no load whose end could be waited for.
        ASSERT_TRUE(Harness::settle([&] { return !tab().loading() || !tab().signedIn(); }));
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet(); }));
        scene->settle();
    }
    // The view creates this model itself, so it is looked up by type in the window. It must not be
    // called before open(), as there is no scene until then.
    EmergencyAccessViewModel& tab() const { return *scene->window->findChild<EmergencyAccessViewModel*>(); }
    // Sorted by height on the screen because the order of items in the tree need not be the order
    // of the rows. After this, value(0) is the top row and value(6) the seventh.
    QList<QQuickItem*> shownAll(const QString& name, QQuickItem* in = nullptr) const {
        QList<QQuickItem*> out;
        for (QQuickItem* f : Scene::all(in ? in : scene->window->contentItem(), name))
            if (f->isVisible()) out << f;
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return out;
    }
    // Takes the topmost visible match and falls back to a hidden one, so a text can be read from
    // an item that is not shown. Null means that no item has the name at all.
    QQuickItem* find(const QString& name, QQuickItem* in = nullptr) const {
        auto shown = shownAll(name, in);
        if (!shown.isEmpty()) return shown.front();
        auto found = Scene::all(in ? in : scene->window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.front();
    }
    // find() prefers visible items, so false here means that none of that name is visible, not
    // just that the first one is hidden.
    bool shows(const QString& name, QQuickItem* in = nullptr) const {
        auto* item = find(name, in);
        return item && item->isVisible();
    }
    // "(none)" tells a missing item from one whose text is empty.
    QString text(const QString& name, QQuickItem* in = nullptr) const {
        auto* item = find(name, in);
        return item ? item->property("text").toString() : QString("(none)");
    }
    QStringList sections() const {
        QStringList out;
        // The result follows the order of this list, not the order on the screen, so the
        // comparisons show which sections are visible and not where they stand.
        for (const char* name : {"about", "signedOut", "firstLoad", "problemSection", "trusted", "trustedBy"})
            if (shows(name)) out << name;
        return out;
    }
    // Each visible row of the list: its address, status and the names of
    // its visible lines and buttons.
    QStringList rows(const QString& name) const {
        QStringList out;
        for (QQuickItem* row : shownAll(name)) {
            QStringList parts{text("contactEmail", row), text("contactStatus", row)};
            for (const char* line : {"note", "safetyNumber", "identityChanged", "confirmButton", "waitingText",
                                     "refuseButton", "allowButton", "endButton", "lastActive", "askButton", "openButton"})
                if (shows(line, row)) parts << line;
            out << parts.join(" | ");
        }
        return out;
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        scene->click(item);
    }
    // Null when no such popup exists. The add sheet is destroyed on closing, and the tests wait
    // for that null to know that it has gone.
    QObject* popup(const char* name) const { return scene->window->findChild<QObject*>(name); }
    // Until the list was asked for count times in all, answered, and the
    // rows are laid out.
    void loads(int count) {
        // The count covers the whole test, with the load made by open() as number one, so loads(2)
        // waits for the first reload. More calls than asked for also pass, which is why tests that
        // mean "exactly one" compare the count again.
        ASSERT_TRUE(Harness::settle([&] { return h.sent("emergency_list") >= count; })) << h.sent("emergency_list");
        quiet();
    }
    void reload() {
        // Read before startLoad(), since the new call may be counted as soon as the load begins.
        const int before = h.sent("emergency_list");
        tab().startLoad();
        loads(before + 1);
    }
    // Until the fake has answered everything and the rows are laid out.
    void quiet() {
        // Both parts are needed: the fake can be idle while the tab has not yet taken in the last
        // answer.
        ASSERT_TRUE(Harness::settle([&] { return h.fake.quiet() && !tab().loading(); }));
        scene->settle();
    }
    EmergencyAddSheetModel* sheet() const { return scene->window->findChild<EmergencyAddSheetModel*>("addSheetModel"); }
    // The sheet's own items (a popup's content is not the window's child).
    QQuickItem* inSheet(const QString& name) const {
        auto found = Scene::all(scene->window->contentItem(), name);
        for (QQuickItem* f : found)
            if (f->isVisible()) return f;
        return found.isEmpty() ? nullptr : found.front();
    }
    // Goes through the real button, then waits in turn for the tab's flag, the sheet's model, its
    // field and the end of the opening. Clicks sent while the sheet is still moving could miss
    // their item.
    void openSheet() {
        ASSERT_TRUE(find("addButton"));
        ASSERT_TRUE(find("addButton")->isEnabled());
        click(find("addButton"));
        ASSERT_TRUE(Harness::settle([&] { return tab().adding(); }));
        ASSERT_TRUE(Harness::settle([&] { return sheet(); })) << "model";
        ASSERT_TRUE(Harness::settle([&] { return sheet() && inSheet("emailField"); }));
        QObject* s = popup("addSheet");
        ASSERT_TRUE(s);
        ASSERT_TRUE(Harness::settle([&] { return s->property("opened").toBool(); }));
    }
};

}  // namespace

TEST(EmergencyContact, StatusIdentityAndNotes) {
    struct Case {
        const char* name;
        QJsonObject raw;
        const char* status;
        bool identity;
        const char* note;
    };
    // A boolean has_identity decides alone, so false wins over a safety number. Anything else
    // falls through to the other members: an identity object, even an empty one, or a safety
    // number that is not empty. That is why the text "false" beside the number "1" still counts as
    // an identity. Members of the wrong type are treated as missing: the text "3" gives a 0-day
    // wait, and sealed as "true" does not count as sealed.
    const Case cases[] = {
        {"invited", {{"status", "invited"}}, "No Tambrel account yet", false, signUp},
        {"waiting", {{"status", "waiting"}, {"has_identity", true}}, "Asked for access", true, nullptr},
        {"granted", {{"status", "granted"}, {"has_identity", true}}, "Access granted", true, nullptr},
        {"ready with 3 days", {{"status", "ready"}, {"wait_days", 3}}, "3-day wait", false, signUp},
        {"no status, no wait", {}, "0-day wait", false, nullptr},
        {"unknown status", {{"status", "paused"}, {"wait_days", 14}}, "14-day wait", false, nullptr},
        {"wait as text", {{"status", "ready"}, {"wait_days", "3"}}, "0-day wait", false, signUp},
        {"has_identity false wins over a number", {{"status", "ready"}, {"has_identity", false}, {"safety_number", "1"}},
         "0-day wait", false, signUp},
        {"identity object", {{"status", "ready"}, {"identity", QJsonObject{}}}, "0-day wait", true, keyGoes},
        {"identity null, empty number", {{"status", "ready"}, {"identity", QJsonValue()}, {"safety_number", ""}},
         "0-day wait", false, signUp},
        {"number alone", {{"status", "ready"}, {"safety_number", "1"}}, "0-day wait", true, keyGoes},
        {"has_identity as text", {{"status", "ready"}, {"has_identity", "false"}, {"safety_number", "1"}}, "0-day wait",
         true, keyGoes},
        {"sealed", {{"status", "ready"}, {"has_identity", true}, {"sealed", true}}, "0-day wait", true, ready},
        {"sealed as text", {{"status", "ready"}, {"has_identity", true}, {"sealed", "true"}}, "0-day wait", true, keyGoes},
        {"confirmed", {{"status", "ready"}, {"has_identity", true}, {"confirmed", true}}, "0-day wait", true, keyGoes},
        // A kit waits for the owner's confirmation, not for a sync.
        {"unconfirmed", {{"status", "ready"}, {"has_identity", true}, {"confirmed", false}}, "0-day wait", true, nullptr},
        {"identity changed",
         {{"status", "ready"}, {"has_identity", true}, {"sealed", true}, {"confirmed", true}, {"identity_changed", true}},
         "0-day wait", true, nullptr},
    };
    for (const Case& c : cases) {
        const EmergencyContact contact{c.raw, true};
        EXPECT_EQ(contact.statusText().toStdString(), c.status) << c.name;
        EXPECT_EQ(contact.hasIdentity(), c.identity) << c.name;
        // For a ready contact with an identity, a changed identity or confirmed set to false gives
        // no note, even when the key is sealed. A missing confirmed is not the same as false and
        // still gets the note about the next sync.
        const auto note = contact.note();
        EXPECT_EQ(note.value_or("(none)").toStdString(), c.note ? c.note : "(none)") << c.name;
    }
    // A number is not turned into text: an id of 7 reads as empty.
    EXPECT_EQ((EmergencyContact{{{"id", 7}}, true}.id()), "");
    // With false as the second member, name() reads grantor_email and does not fall back to email,
    // even when the former is null.
    EXPECT_EQ((EmergencyContact{{{"email", "a@x"}, {"grantor_email", "b@x"}}, false}.name()), "b@x");
    EXPECT_EQ((EmergencyContact{{{"email", "a@x"}, {"grantor_email", QJsonValue()}}, false}.name()), "");
}

TEST(EmergencyContact, DatesWithAndWithoutFractions) {
    struct Case {
        QJsonValue value;
        bool read;
    };
    // A date needs the "T" and a time zone, either "Z" or an offset; fractions are optional. A
    // plain day, a time without a zone and a number of seconds are all refused.
    const Case cases[] = {
        {"2025-03-01T12:00:00Z", true},        {"2025-03-01T12:00:00.250Z", true}, {"2025-03-01T12:00:00+02:00", true},
        {"2025-03-01", false},                 {"2025-03-01T12:00:00", false},     {"2025-03-01 12:00:00Z", false},
        {"", false},                           {1740830400, false},                {QJsonValue(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(EmergencyContact::date(c.value).has_value(), c.read) << c.value.toString().toStdString();
    const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    const EmergencyContact active{{{"grantor_last_active", "2025-03-01T11:55:00.5Z"}}, false};
    // From 11:55:00.5 to 12:00:00 is 4 minutes and 59.5 seconds, and the minutes are rounded down,
    // so 4 is shown and not 5.
    EXPECT_EQ(active.lastActive(now).value_or("(none)"), "4 minutes ago");
    // A date that cannot be read gives no value at all, which lets the row leave the line out.
    EXPECT_FALSE((EmergencyContact{{{"grantor_last_active", "yesterday"}}, false}.lastActive(now)));
    EXPECT_FALSE((EmergencyContact{{{"approves_at", "2025-03-04"}}, true}.approvesAt()));
    EXPECT_TRUE((EmergencyContact{{{"approves_at", "2025-03-04T12:00:00Z"}}, true}.approvesAt()));
}

// full, the wait choices and the initial wait, from the list's members.
TEST(EmergencyAccess, DerivedFromTheList) {
    auto contacts = [](int n) {
        QJsonArray out;
        for (int i = 0; i < n; ++i) out << contact(QString("c%1").arg(i), "x@example.com", "ready");
        return out;
    };
    struct Case {
        const char* name;
        QJsonObject list;
        bool full;
        QList<int> choices;
        int initial;
    };
    const QList<int> fixed{1, 2, 3, 7, 14, 30};
    // A limit that is missing or is not a number counts as 5: four contacts with the limit "3" as
    // text are not full. The wait choices are taken whole or not at all, so one text among them
    // brings back the fixed list, whereas an empty array is valid and stays empty. A default of
    // 2.5 is no whole number of days and gives 7.
    const Case cases[] = {
        {"5 of 5", {{"trusted", contacts(5)}, {"max_contacts", 5}}, true, fixed, 7},
        {"4 of 5", {{"trusted", contacts(4)}, {"max_contacts", 5}}, false, fixed, 7},
        {"5 without a limit", {{"trusted", contacts(5)}}, true, fixed, 7},
        {"4 without a limit", {{"trusted", contacts(4)}}, false, fixed, 7},
        {"limit as text", {{"trusted", contacts(4)}, {"max_contacts", "3"}}, false, fixed, 7},
        {"own choices", {{"wait_days", QJsonArray{2, 5}}, {"default_wait_days", 5}}, false, {2, 5}, 5},
        {"empty choices", {{"wait_days", QJsonArray{}}}, false, {}, 7},
        {"a choice that is text", {{"wait_days", QJsonArray{2, "5"}}, {"default_wait_days", 2.5}}, false, fixed, 7},
        {"nothing", {}, false, fixed, 7},
    };
    for (const Case& c : cases) {
        TabView v;
        v.h.fake.fallback("emergency_list", Reply::ok(c.list));
        v.open();
        EXPECT_EQ(v.tab().full(), c.full) << c.name;
        EXPECT_EQ(v.tab().waitChoices(), c.choices) << c.name;
        EXPECT_EQ(v.tab().initialWait(), c.initial) << c.name;
        // The button follows full() alone; empty wait choices do not disable it.
        EXPECT_EQ(v.find("addButton")->isEnabled(), !c.full) << c.name;
    }
}

TEST(EmergencyAccessView, SignedOutSendsNothing) {
    TabView v(std::nullopt);
    v.open();
    EXPECT_EQ(joined(v.sections()), "about / signedOut");
    EXPECT_EQ(v.text("signedOutText"), "Sign in under Account first.");
    EXPECT_EQ(v.h.sent("emergency_list"), 0);
    // The fake would answer "identity" here too, so the number is absent because nobody is signed
    // in and not because the reply is missing.
    EXPECT_FALSE(v.shows("ownSafetyNumber"));
}

TEST(EmergencyAccessView, FirstLoadShowsTheIndicatorAlone) {
    TabView v;
    // Held so that the time before the first answer can be looked at; with an immediate reply the
    // indicator would be gone before the check.
    v.h.fake.reply("emergency_list", Reply::ok(listOf({})).hold());
    v.open({540, 900}, false);
    ASSERT_TRUE(v.h.fake.waitHeld(1)) << joined(tb::testing::methods(v.h.fake));
    v.scene->settle();
    EXPECT_EQ(joined(v.sections()), "about / firstLoad");
    EXPECT_TRUE(v.shows("firstLoadSpinner"));
    v.h.fake.release();
    v.quiet();
    EXPECT_EQ(joined(v.sections()), "about / trusted / trustedBy");
    EXPECT_EQ(v.text("nobody"), "No one has named you yet.");
    EXPECT_EQ(v.shownAll("trustedRow").size(), 0);
    EXPECT_TRUE(v.shows("addButton"));
    // Later loads keep the lists on screen.
    // (The task runs to its call at once; the bindings follow with it.)
    v.h.fake.fallback("emergency_list", Reply::ok(listOf({})));
    auto again = v.tab().load();
    // The flag is already set when load() returns, so the next check really sees a running load.
    // The first-load indicator must not come back for it.
    EXPECT_TRUE(v.tab().loading());
    EXPECT_EQ(joined(v.sections()), "about / trusted / trustedBy");
    tb::testing::waitFor(std::move(again));
    v.quiet();
}

TEST(EmergencyAccessView, AFailedFirstLoadShowsTheProblemAboveEmptyLists) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::fail("sign in first"));
    v.open();
    EXPECT_EQ(joined(v.sections()), "about / problemSection / trusted / trustedBy");
    // The core said "sign in first"; the tab shows the app's own sentence for that error.
    EXPECT_EQ(v.text("problem"), "Sign in under Account first.");
    // No list has arrived, so there is no contact to count and the tab is not full.
    EXPECT_TRUE(v.find("addButton")->isEnabled());
    // A later good load clears it; a failed one keeps the lists.
    v.h.fake.fallback("emergency_list", Reply::ok(listOf({contact("c1", "bo@example.com", "granted")})));
    v.reload();
    EXPECT_EQ(joined(v.sections()), "about / trusted / trustedBy");
    v.h.fake.fallback("emergency_list", Reply::fail("offline"));
    v.reload();
    EXPECT_EQ(joined(v.sections()), "about / problemSection / trusted / trustedBy");
    // The row is from the load before: a failed load adds the problem but leaves the last good
    // lists alone.
    EXPECT_EQ(joined(v.rows("trustedRow")), "bo@example.com | Access granted | endButton");
}

TEST(EmergencyAccessView, RowsOfBothListsInEveryState) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
    v.open();
    // One line for each contact, c1 to c6 from the top. Only c3 has a number and no confirmation,
    // so it alone shows "confirmButton", and it has no note because the owner has to act first.
    // For c4, confirmed and sealed, the number stays and the note returns.
    EXPECT_EQ(joined(v.rows("trustedRow")),
              "inv@example.com | No Tambrel account yet | note / "
              "new@example.com | 3-day wait | note / "
              "bo@example.com | 3-day wait | safetyNumber | confirmButton / "
              "cy@example.com | 3-day wait | note | safetyNumber / "
              "dee@example.com | Asked for access | waitingText | refuseButton | allowButton / "
              "eve@example.com | Access granted | endButton");
    EXPECT_EQ(joined(v.rows("trustedByRow")),
              "fay@example.com | 0-day wait | lastActive | askButton / gus@example.com | Access granted | openButton");
    EXPECT_FALSE(v.shows("nobody"));
    EXPECT_EQ(v.text("lastActive"), "Last active 5 minutes ago");
    EXPECT_EQ(v.text("safetyNumber"), "Safety number: " + numberBo);
    EXPECT_EQ(v.text("ownSafetyNumber"), "Your safety number: " + numberOwn);
    // The owner may want to copy the number to compare it, so its text can be selected.
    EXPECT_EQ(v.find("safetyNumber")->property("selectByMouse").toBool(), true);
    // The day's wording is not fixed here, so the test checks the start of the sentence and then
    // that something stands before the full stop.
    EXPECT_TRUE(v.text("waitingText").startsWith("If you do nothing, they can see your items from "));
    EXPECT_FALSE(v.text("waitingText").endsWith("from ."));
    // An address is plain text, never markup.
    for (QQuickItem* e : Scene::all(v.scene->window->contentItem(), "contactEmail"))
        EXPECT_EQ(e->property("textFormat").toInt(), int(Qt::PlainText));
}

// Unreadable dates take away only what depends on them. The last-active line disappears and the
// waiting sentence loses its day, but the owner can still refuse or allow. In the second list a
// waiting or an invited row offers no buttons.
TEST(EmergencyAccessView, OddRowsOfTheSecondListAndTheWaitingSentence) {
    TabView v;
    v.h.fake.fallback("emergency_list",
                      Reply::ok(listOf({contact("c1", "dee@example.com", "waiting", {{"approves_at", "soon"}})},
                                       {grantor("g1", "fay@example.com", "waiting", {{"grantor_last_active", "x"}}),
                                        grantor("g2", "gus@example.com", "invited")})));
    v.open();
    EXPECT_EQ(joined(v.rows("trustedByRow")),
              "fay@example.com | Asked for access / gus@example.com | No Tambrel account yet");
    EXPECT_EQ(v.text("waitingText"), "If you do nothing, they can see your items from .");
    EXPECT_TRUE(v.shows("refuseButton"));
    EXPECT_TRUE(v.shows("allowButton"));
}

// Each button's command and "id"; every one reloads, and a failure shows
// after the reload.
TEST(EmergencyAccessView, ButtonsSendTheirCommandsAndReload) {
    struct Case {
        const char* button;
        const char* command;
        const char* id;
    };
    // Ending access that was granted sends the same command as refusing a request; only the
    // contact differs, c6 instead of c5. Each button is visible in just one row of the sample
    // lists, so the id also shows that the right row was used.
    const Case cases[] = {
        {"refuseButton", "emergency_reject", "c5"}, {"allowButton", "emergency_approve", "c5"},
        {"endButton", "emergency_reject", "c6"},    {"askButton", "emergency_request", "g1"},
    };
    for (const Case& c : cases) {
        TabView v;
        v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
        v.h.fake.fallback(c.command, Reply::ok(QJsonObject{}));
        v.open();
        // Taken after open(), so that exactly one more call can be asked for after the click.
        const int loads = v.h.sent("emergency_list");
        v.click(v.find(c.button));
        v.loads(loads + 1);
        EXPECT_EQ(sentParams(v.h.fake, c.command), (QList<QJsonValue>{QJsonObject{{"id", c.id}}})) << c.button;
        // "emergency_reject" keeps the contact on the list; removing is a separate command that
        // these buttons must not send.
        EXPECT_EQ(v.h.sent("emergency_remove"), 0) << c.button;
        EXPECT_EQ(v.h.sent("emergency_list"), loads + 1) << c.button;
        EXPECT_FALSE(v.shows("problemSection")) << c.button;
    }
}

TEST(EmergencyAccessView, AFailedApproveStaysAfterAGoodReload) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
    v.h.fake.fallback("emergency_approve", Reply::fail("api error (409): not waiting"));
    v.open();
    v.click(v.find("allowButton"));
    v.loads(2);
    // The reload succeeds, and a good load normally clears the problem. The failure of the
    // approval must survive that, or the user would see nothing of it.
    ASSERT_TRUE(Harness::settle([&] { return v.tab().hasProblem(); }));
    v.scene->settle();
    EXPECT_TRUE(v.shows("problemSection"));
    EXPECT_EQ(v.text("problem"),
              v.h.model->accountModel().explain(coreError("api error (409): not waiting", "error")));
    // The first load and one reload: a failed command refreshes the list just as a successful one
    // does.
    EXPECT_EQ(v.h.sent("emergency_list"), 2);
}

TEST(EmergencyAccessView, AContactWithoutAnIdSendsAnEmptyOne) {
    TabView v;
    QJsonObject noID = contact("", "eve@example.com", "granted");
    // contact() writes an id in any case, so it is taken out here to get a member that is truly
    // missing and not just empty.
    noID.remove("id");
    v.h.fake.fallback("emergency_list", Reply::ok(listOf({noID})));
    v.h.fake.fallback("emergency_reject", Reply::fail("missing id"));
    v.open();
    v.click(v.find("endButton"));
    v.loads(2);
    ASSERT_TRUE(Harness::settle([&] { return v.tab().hasProblem(); }));
    v.scene->settle();
    // The call is still made with an empty id, and the core's refusal then reaches the user as a
    // problem.
    EXPECT_EQ(sentParams(v.h.fake, "emergency_reject"), (QList<QJsonValue>{QJsonObject{{"id", ""}}}));
    EXPECT_TRUE(v.shows("problemSection"));
}

// The context menu of each list: its item, the confirmation's texts, and
// the remove it sends.
TEST(EmergencyAccessView, RemoveAndStepDownAskFirst) {
    struct Case {
        const char* row;
        const char* item;
        const char* title;
        const char* message;
        const char* id;
    };
    const Case cases[] = {
        {"trustedRow", "Remove", "Remove inv@example.com?", "They can no longer ask to see your items.", "c1"},
        {"trustedByRow", "Step Down", "Remove fay@example.com?", "You can no longer ask to see their items.", "g1"},
    };
    for (const Case& c : cases) {
        TabView v;
        v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
        v.h.fake.fallback("emergency_remove", Reply::ok());
        v.open();
        // The top row of each list, which is c1 or g1 in the sample. value(0) gives null for an
        // empty list, and the next line catches that.
        QQuickItem* row = v.shownAll(c.row).value(0);
        ASSERT_TRUE(row) << c.row;
        // A left click opens nothing.
        v.scene->click(row);
        auto* menu = row->findChild<QObject*>("rowMenu");
        ASSERT_TRUE(menu) << c.row;
        // The left click above must not have opened the menu, though the object already exists.
        EXPECT_FALSE(menu->property("opened").toBool());
        v.scene->click(row, Qt::RightButton);
        ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); })) << c.row;
        auto* item = qobject_cast<QQuickItem*>(menu->findChild<QObject*>("removeItem"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->property("text").toString(), c.item);
        EXPECT_TRUE(item->property("destructive").toBool());
        // The menu must be laid out before the click, because the click goes to a position in the
        // window and not to the object.
        v.scene->settle();
        v.click(item);
        auto* dialog = v.popup("removeDialog");
        ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); })) << c.row;
        EXPECT_EQ(dialog->property("title").toString(), c.title);
        EXPECT_EQ(dialog->property("message").toString(), c.message);
        // Choosing the menu item only opens the question; the call waits for the button in the
        // dialog.
        EXPECT_EQ(v.h.sent("emergency_remove"), 0);
        v.scene->settle();
        auto* action = qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("confirmAction"));
        ASSERT_TRUE(action);
        EXPECT_EQ(action->property("text").toString(), "Remove");
        v.click(action);
        v.loads(2);
        EXPECT_EQ(sentParams(v.h.fake, "emergency_remove"), (QList<QJsonValue>{QJsonObject{{"id", c.id}}})) << c.row;
        // Once the removal has been sent, the tab forgets the contact it asked about, so the
        // dialog does not stay tied to it.
        EXPECT_FALSE(v.tab().removing());
    }
    // Cancel sends nothing and clears the contact.
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
    v.open();
    // Asks through the model directly; the way through the menu has been covered by the cases
    // above.
    v.tab().askRemove(v.tab().trustedRows().value(0));
    auto* dialog = v.popup("removeDialog");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    v.scene->settle();
    v.click(qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("confirmCancel")));
    ASSERT_TRUE(Harness::settle([&] { return !v.tab().removing(); }));
    EXPECT_EQ(v.h.sent("emergency_remove"), 0);
}

TEST(EmergencyAccessView, ConfirmSendsTheNumberAsShown) {
    TabView v;
    // Sealed, which alone would give the "Ready" note, but with a changed identity and no
    // confirmation. The changed-key warning has to replace that note and the confirm button has to
    // come back.
    QJsonObject changed = contact("c7", "hal@example.com", "ready",
                                  {{"has_identity", true}, {"safety_number", numberOwn}, {"confirmed", false},
                                   {"identity_changed", true}, {"sealed", true}});
    QJsonObject list = everyStateNow();
    QJsonArray trusted = list["trusted"].toArray();
    trusted << changed;
    list["trusted"] = trusted;
    v.h.fake.fallback("emergency_list", Reply::ok(list));
    v.h.fake.fallback("emergency_confirm", Reply::ok(QJsonObject{}));
    v.open();
    // Appended after c1 to c6, so it is the seventh row, at index 6.
    QQuickItem* hal = v.shownAll("trustedRow").value(6);
    ASSERT_TRUE(hal);
    EXPECT_EQ(v.text("identityChanged", hal),
              "hal@example.com's account key changed. Their kit is on hold until you confirm the new number.");
    EXPECT_TRUE(v.shows("confirmButton", hal));
    EXPECT_FALSE(v.shows("note", hal));
    // A contact whose number was confirmed offers no confirmation.
    EXPECT_FALSE(v.shows("confirmButton", v.shownAll("trustedRow").value(3)));

    // Two rows now show this button; find() takes the upper one, which belongs to c3.
    v.click(v.find("confirmButton"));
    auto* dialog = v.popup("confirmDialog");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Confirm bo@example.com?");
    EXPECT_EQ(v.tab().confirmNumber(), numberBo);
    EXPECT_EQ(v.tab().confirmMessage(), "Only confirm if bo@example.com reads you the same number.");
    v.scene->settle();
    const int loads = v.h.sent("emergency_list");
    v.click(qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("confirmAction")));
    v.loads(loads + 1);
    // The number goes along with the id, so the confirmation is tied to the digits the dialog
    // showed and not just to the contact.
    EXPECT_EQ(sentParams(v.h.fake, "emergency_confirm"),
              (QList<QJsonValue>{QJsonObject{{"id", "c3"}, {"safety_number", numberBo}}}));
    EXPECT_EQ(v.h.sent("emergency_list"), loads + 1);
    // The contact is cleared after the command, so no number is left waiting for an answer.
    EXPECT_FALSE(v.tab().confirmingValue().isValid());
}

TEST(EmergencyAccessView, OpenVaultHandsTheGrantToItsWindow) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
    // The vault window makes these two calls for its contents; empty answers are enough to let it
    // finish.
    v.h.fake.fallback("emergency_open", Reply::ok(QJsonObject{{"vaults", QJsonArray{}}}));
    v.h.fake.fallback("emergency_files", Reply::ok(QJsonObject{{"buckets", QJsonArray{}}}));
    v.open();
    // Declared before the scenes, which use it, and so destroyed after them.
    QQmlEngine engine;
    Scenes scenes{engine, *v.h.model};
    v.click(v.find("openButton"));
    // The button hands over the grant under the contact's id, and the window is then opened with
    // that id alone. The entry must be there before scenes.emergency() is called.
    ASSERT_TRUE(EmergencyVault::targets().contains("g2"));
    EXPECT_EQ(EmergencyVault::targets().value("g2").who, "gus@example.com");
    EXPECT_EQ(EmergencyVault::targets().value("g2").id, "g2");
    // A QPointer turns null if the window is deleted, so it cannot be left pointing at a destroyed
    // one.
    QPointer<QQuickWindow> window = scenes.emergency("g2");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Opening the window does not use up the entry.
    EXPECT_TRUE(EmergencyVault::targets().contains("g2"));
    window->close();
    // Lets the calls started by the window finish before the harness behind them goes.
    ASSERT_TRUE(Harness::settle([&] { return v.h.fake.quiet(); }));
}

TEST(EmergencyAccessView, SigningOutAndInAgain) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
    v.open();
    EXPECT_EQ(joined(v.sections()), "about / trusted / trustedBy");
    const int loads = v.h.sent("emergency_list");
    // A status without an account means signed out. The lists have to go at once, so there is no
    // wait before the next check.
    v.h.reach(status(true, true));
    EXPECT_EQ(joined(v.sections()), "about / signedOut");
    EXPECT_FALSE(v.shows("ownSafetyNumber"));
    v.h.reach(status(true, true, QString("bea@example.com")));
    // Signing in again starts a load by itself, without the tab being opened anew, and only one.
    v.loads(loads + 1);
    EXPECT_EQ(v.h.sent("emergency_list"), loads + 1);
    EXPECT_EQ(joined(v.sections()), "about / trusted / trustedBy");
}

// The sheet: what "Add" sends for what was typed, and when it is enabled.
TEST(EmergencyAddSheet, SendsTheAddressTrimmedOfBlanksOnly) {
    struct Case {
        QString typed;
        std::optional<QString> sent;
    };
    const Case cases[] = {
        {"  ann@example.com  ", "ann@example.com"}, {"\tann@example.com", "ann@example.com"},
        {"ann@example.com\n", "ann@example.com\n"}, {"@", "@"},
        {"ann.example.com", std::nullopt},          {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        TabView v;
        v.h.fake.fallback("emergency_list", Reply::ok(listOf({})));
        v.h.fake.fallback("emergency_add", Reply::ok(QJsonObject{}));
        v.open();
        v.openSheet();
        // Set on the model, because as key presses a tab would move the focus and a return would
        // submit the sheet.
        v.sheet()->setEmail(c.typed);
        v.scene->settle();
        QQuickItem* add = v.inSheet("sheetAction");
        ASSERT_TRUE(add);
        EXPECT_EQ(add->isEnabled(), c.sent.has_value()) << c.typed.toStdString();
        // Return acts as the button does, so it has to do nothing while the button is disabled.
        QTest::keyClick(v.scene->window, Qt::Key_Return);
        if (!c.sent) {
            QCoreApplication::processEvents();
            EXPECT_EQ(v.h.sent("emergency_add"), 0) << c.typed.toStdString();
            continue;
        }
        // The sheet closes on success only, so its disappearance also tells that the add was
        // accepted.
        ASSERT_TRUE(Harness::settle([&] { return !v.popup("addSheet"); })) << c.typed.toStdString();
        v.quiet();
        const auto sent = sentParams(v.h.fake, "emergency_add");
        ASSERT_EQ(sent.size(), 1);
        const QJsonObject params = sent[0].toObject();
        EXPECT_EQ(params["email"].toString(), *c.sent);
        // The default from listOf(), sent although nobody touched the picker.
        EXPECT_EQ(params["wait_days"].toInt(), 7);
        EXPECT_EQ(params["lang"].toString(), tb::app::inviteLanguage());
    }
}

TEST(EmergencyAddSheet, TypedAddressesAndTheDays) {
    TabView v;
    QJsonObject list = listOf({});
    list["wait_days"] = QJsonArray{1, 2, 3, 7};
    // Not among the four choices on purpose. The picker then has no row to select and stands at
    // -1, yet the wait remains 5 and is sent as 5, not replaced by the nearest choice.
    list["default_wait_days"] = 5;
    v.h.fake.fallback("emergency_list", Reply::ok(list));
    v.h.fake.fallback("emergency_add", Reply::ok(QJsonObject{}));
    v.open();
    v.openSheet();
    QQuickItem* picker = v.inSheet("waitPicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->property("count").toInt(), 4);
    EXPECT_EQ(picker->property("currentIndex").toInt(), -1);
    EXPECT_EQ(v.sheet()->wait(), 5);
    QQuickItem* field = v.inSheet("emailField");
    v.click(field);
    // Typed key by key into the field, which shows that the field really feeds the model; other
    // tests set the address on the model directly.
    for (const char c : std::string("bo@example.com")) QTest::keyClick(v.scene->window, c);
    EXPECT_EQ(v.sheet()->email(), "bo@example.com");
    v.click(v.inSheet("sheetAction"));
    ASSERT_TRUE(Harness::settle([&] { return !v.popup("addSheet"); }));
    v.quiet();
    EXPECT_EQ(sentParams(v.h.fake, "emergency_add").value(0).toObject()["wait_days"].toInt(), 5);

    // A picked row is sent; its label is the untranslated count.
    v.openSheet();
    // Looked up again because the sheet and its items were destroyed when it closed; the earlier
    // pointer no longer leads anywhere.
    picker = v.inSheet("waitPicker");
    EXPECT_EQ(v.sheet()->wait(), 5);
    QString label;
    QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, label), Q_ARG(int, 0));
    EXPECT_EQ(label, "1 days");
    picker->setProperty("currentIndex", 1);
    // Setting currentIndex from code does not emit a ComboBox's activated signal, which is for
    // choices made by the user, so it is sent by hand. Row 1 of {1, 2, 3, 7} is 2 days.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1));
    EXPECT_EQ(v.sheet()->wait(), 2);
    v.sheet()->setEmail("cy@example.com");
    v.click(v.inSheet("sheetAction"));
    ASSERT_TRUE(Harness::settle([&] { return !v.popup("addSheet"); }));
    v.quiet();
    // value(1) is the second add of this test; the first one sent 5.
    EXPECT_EQ(sentParams(v.h.fake, "emergency_add").value(1).toObject()["wait_days"].toInt(), 2);
}

TEST(EmergencyAddSheet, NoChoicesNoRows) {
    TabView v;
    QJsonObject list = listOf({});
    // Empty, not missing: a missing member would bring back the fixed choices. The default of 7 is
    // still in the list and stays the wait, though no row offers it.
    list["wait_days"] = QJsonArray{};
    v.h.fake.fallback("emergency_list", Reply::ok(list));
    v.open();
    v.openSheet();
    EXPECT_EQ(v.inSheet("waitPicker")->property("count").toInt(), 0);
    EXPECT_EQ(v.sheet()->wait(), 7);
    // Escape cancels.
    QTest::keyClick(v.scene->window, Qt::Key_Escape);
    ASSERT_TRUE(Harness::settle([&] { return !v.popup("addSheet"); }));
    EXPECT_FALSE(v.tab().adding());
}

TEST(EmergencyAddSheet, AFailureStaysThroughTheNextAttempt) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(listOf({})));
    // Set for the first attempt alone; the second gets its own reply further down.
    v.h.fake.reply("emergency_add", Reply::fail("api error (400): invalid email"));
    v.open();
    v.openSheet();
    v.sheet()->setEmail("bo@example");
    v.click(v.inSheet("sheetAction"));
    // Waits for busy to end as well, since the button is disabled until then and the next click
    // would do nothing.
    ASSERT_TRUE(Harness::settle([&] { return v.sheet()->hasProblem() && !v.sheet()->busy(); }));
    v.scene->settle();
    const QString shown = v.h.model->accountModel().explain(coreError("api error (400): invalid email", "api"));
    EXPECT_EQ(v.sheet()->problemText(), shown);
    EXPECT_TRUE(v.inSheet("sheetProblemText") && v.inSheet("sheetProblemText")->isVisible());
    EXPECT_EQ(v.sheet()->email(), "bo@example");
    // A failed add has changed nothing in the list, so no reload is sent, unlike the row buttons,
    // which reload either way.
    EXPECT_EQ(v.h.sent("emergency_list"), 1);

    // Held so that the sheet can be looked at during the second attempt: the old problem is still
    // shown, "Add" is disabled, and Cancel still works.
    v.h.fake.reply("emergency_add", Reply::ok(QJsonObject{}).hold());
    v.sheet()->setEmail("bo@example.com");
    v.click(v.inSheet("sheetAction"));
    ASSERT_TRUE(v.h.fake.waitHeld(1));
    EXPECT_TRUE(v.sheet()->busy());
    EXPECT_FALSE(v.inSheet("sheetAction")->isEnabled());
    EXPECT_TRUE(v.inSheet("sheetCancel")->isEnabled());
    EXPECT_TRUE(v.inSheet("sheetProblemText")->isVisible());
    // Busy: a second Return sends nothing more.
    QTest::keyClick(v.scene->window, Qt::Key_Return);
    v.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return !v.popup("addSheet"); }));
    v.quiet();
    // The failed attempt and the good one; the Return pressed while busy has added nothing.
    EXPECT_EQ(v.h.sent("emergency_add"), 2);
    EXPECT_EQ(v.h.sent("emergency_list"), 2);
    // A new showing starts empty.
    v.openSheet();
    EXPECT_EQ(v.sheet()->email(), "");
    EXPECT_FALSE(v.sheet()->hasProblem());
}

TEST(EmergencyAddSheet, CancelDuringASuccessClosesAtOnceAndStillReloads) {
    TabView v;
    v.h.fake.fallback("emergency_list", Reply::ok(listOf({})));
    v.open();
    v.openSheet();
    v.sheet()->setEmail("bo@example.com");
    v.h.fake.reply("emergency_add", Reply::ok(QJsonObject{}).hold());
    v.click(v.inSheet("sheetAction"));
    ASSERT_TRUE(v.h.fake.waitHeld(1));
    // Cancel closes the sheet but does not take back the call, which the fake still holds. The add
    // can therefore succeed after the sheet has gone.
    v.click(v.inSheet("sheetCancel"));
    ASSERT_TRUE(Harness::settle([&] { return !v.popup("addSheet"); }));
    EXPECT_FALSE(v.tab().adding());
    // No reload yet: it must wait for the add's answer, or it would fetch the list as it was
    // before.
    EXPECT_EQ(v.h.sent("emergency_list"), 1);
    // Changed before the release, because the reload follows as soon as the add is answered. The
    // new row then proves that the list was fetched after the add.
    v.h.fake.fallback("emergency_list", Reply::ok(listOf({contact("c1", "bo@example.com", "invited")})));
    v.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return v.h.sent("emergency_list") == 2; }));
    v.quiet();
    EXPECT_EQ(joined(v.rows("trustedRow")), "bo@example.com | No Tambrel account yet | note");
}

TEST(EmergencyAccessScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    const QSize size(540, 1000);
    // Lets the scene come to rest first, then saves the picture; shoot() gives an empty text on
    // success, so a failure prints its message.
    auto shot = [&](Scene& scene, const QString& name, QSize at) {
        scene.settle();
        EXPECT_EQ(tb::testing::shoot(*scene.window, "emergency-access", name, at), "");
    };
    for (const bool dark : {false, true}) {
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            TabView v(std::nullopt);
            v.open({540, 300});
            shot(*v.scene, "signed_out_" + look, {540, 300});
        }
        {
            TabView v;
            v.h.fake.reply("emergency_list", Reply::ok(listOf({})).hold());
            v.open({540, 300}, false);
            ASSERT_TRUE(v.h.fake.waitHeld(1));
            // The spinner turns; the picture is taken as it stands.
            QTest::qWait(50);
            EXPECT_EQ(tb::testing::shoot(*v.scene->window, "emergency-access", "first_load_" + look, {540, 300}), "");
            v.h.fake.release();
            v.quiet();
        }
        {
            TabView v;
            v.h.fake.fallback("emergency_list", Reply::ok(everyStateNow()));
            // The approval fails on purpose, so that one picture shows the problem section
            // together with both lists.
            v.h.fake.fallback("emergency_approve", Reply::fail("api error (409): not waiting"));
            v.open(size);
            v.click(v.find("allowButton"));
            v.loads(2);
            ASSERT_TRUE(Harness::settle([&] { return v.tab().hasProblem(); }));
            shot(*v.scene, "lists_" + look, size);
            v.tab().askRemove(v.tab().trustedByRows().value(0));
            auto* dialog = v.popup("removeDialog");
            ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
            shot(*v.scene, "remove_" + look, size);
            v.click(qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("confirmCancel")));
            // The first dialog has to be gone before the next is asked for, so that each picture
            // shows just one.
            ASSERT_TRUE(Harness::settle([&] { return !v.tab().removing(); }));
            // Index 2 is c3, the contact whose number is still unconfirmed, so the dialog has a
            // number to show.
            v.tab().askConfirm(v.tab().trustedRows().value(2));
            auto* confirm = v.popup("confirmDialog");
            ASSERT_TRUE(Harness::settle([&] { return confirm->property("opened").toBool(); }));
            shot(*v.scene, "confirm_" + look, size);
        }
        {
            TabView v;
            v.h.fake.fallback("emergency_list", Reply::ok(listOf({})));
            v.h.fake.fallback("emergency_add", Reply::fail("api error (400): invalid email"));
            v.open({540, 500});
            v.openSheet();
            shot(*v.scene, "sheet_" + look, {540, 500});
            v.sheet()->setEmail("bo@example");
            v.click(v.inSheet("sheetAction"));
            ASSERT_TRUE(Harness::settle([&] { return v.sheet()->hasProblem(); }));
            shot(*v.scene, "sheet_error_" + look, {540, 500});
        }
    }
    // Takes the forced look back, since the appearance is shared with the tests that run after
    // this one.
    appearance.force(std::nullopt);
}

}  // namespace emergency_access_test
