// Recently Deleted in the browser window on the fake core: the rows and
// their order, the empty trash, the detail page, restoring with the rename
// alert only after a name clash, Delete All and delete for good; pictures
// under screenshots/trash.
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <time.h>

#include "appearance.hpp"
#include "browser_fixtures.hpp"
#include "browser_view.hpp"
#include "kind_icon.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "trash_view.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace trash_view_test {

using tb::app::AppError;
using tb::app::Appearance;
using tb::app::BrowserViewModel;
using tb::app::SidebarItem;
using tb::app::TrashListModel;
using tb::testing::browser_vault;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Section = SidebarItem::Case;

using tb::testing::browser_window_size;

namespace {

// Builds one trash record in the shape the core lists. The recorded vault name is "Old " plus the
// id, so it differs from the live name: a row for P reads "Personal" when the vault is looked up
// and "Old P" when the record's own text is used. The purge date is the same for each record.
QJsonObject deleted(const QString& name, const QString& at, const QString& kind = "password",
                    const QString& vault = "P") {
    return {{"vault_id", vault}, {"vault", "Old " + vault}, {"name", name}, {"deleted_at", at},
            {"purge_at", "2024-05-31T08:00:00Z"}, {"item", QJsonObject{{"kind", kind}}}};
}

// The core's answer names the same two vaults that the constructor fills into the model, so a
// fresh listing changes nothing. A record with another vault id, such as "gone", belongs to no
// listed vault.
const QJsonArray vaults{QJsonObject{{"id", "P"}, {"name", "Personal"}, {"default", true}},
                        QJsonObject{{"id", "W"}, {"name", "Work"}}};

// The window on Recently Deleted, with the trash the core lists.
struct TrashWindow {
    // Declared before the scene because members are destroyed in reverse order: the window holds a
    // bare pointer to the model in here and has to go first.
    Harness h;
    std::unique_ptr<Scene> scene;
    // Stays null when the window fails to load. A constructor cannot stop the test, so each test
    // asserts this pointer before it uses the window.
    BrowserViewModel* browser = nullptr;

    // Fills the model, loads the view, switches to the trash section and returns once the rows can
    // be read. Checks are EXPECT plus an early return, since gtest's ASSERT macros do not work in
    // a constructor.
    explicit TrashWindow(const QJsonArray& trash) {
        // Fallbacks are standing answers. A reply that a test queues later for the same method is
        // used ahead of them, which is how a test changes what the next listing holds.
        h.fake.fallback("secrets_vaults", Reply::ok(vaults));
        h.fake.fallback("secrets_trash", Reply::ok(trash));
        tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")}, {});
        h.model->setLoaded(true);
        scene = std::make_unique<Scene>("BrowserView { objectName: \"view\"; anchors.fill: parent; model: testModel }",
                                        browser_window_size, QVariantMap{{"testModel", QVariant::fromValue(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        browser = find("view")->property("browser").value<BrowserViewModel*>();
        browser->setSection(SidebarItem::section(Section::trash));
        // Exactly one listing is expected here: switching to the section asks for the trash, and
        // nothing before it did.
        EXPECT_TRUE(Harness::settle([&] { return h.sent("secrets_trash") == 1 && find("trashList"); }));
        // The request having been sent does not mean its answer has arrived, so this waits for the
        // model's size too. For an empty trash it holds at once, 0 against 0.
        EXPECT_TRUE(Harness::settle([&] { return h.model->trash().size() == loaded(trash); }));
        QCoreApplication::processEvents();
    }
    // How many records the model should keep: passkeys are left out. The comparison adds 0 or 1
    // per record, so five records with one passkey give 4. Comparing with the plain array size
    // would make the constructor's wait fail for such a trash.
    static qsizetype loaded(const QJsonArray& trash) {
        qsizetype n = 0;
        for (const auto& t : trash) n += t.toObject().value("item").toObject().value("kind") != "passkey";
        return n;
    }
    // Searches from the window down, so it also reaches fields and buttons of an open alert. It
    // dereferences the window, which must have loaded.
    QQuickItem* find(const QString& name) const { return tb::testing::find_item(*scene->window, name); }
    QString text(QQuickItem* in, const QString& name) const {
        QQuickItem* item = in ? in->findChild<QQuickItem*>(name) : nullptr;
        return item ? item->property("text").toString() : QString("<none>");
    }
    // The detail column's page now.
    QQuickItem* page() const { return find("detailPage")->property("item").value<QQuickItem*>(); }
    // The page exposes its dialogs as properties, looked up here by name. The result is null
    // without a page or when the property holds no object.
    QObject* popup(const char* name) const { return page() ? page()->property(name).value<QObject*>() : nullptr; }
    // The rows top to bottom.
    QList<QQuickItem*> rows() const {
        // The order in which items are found need not be the order on screen, so the rows are
        // sorted by their vertical position. The row numbers used by select() rest on this.
        QList<QQuickItem*> out = Scene::all(find("trashRows"), "trashRow");
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    // One string per row, name and second line joined, so a single comparison checks content,
    // order and count together.
    QStringList lines() const {
        QStringList out;
        for (QQuickItem* r : rows()) out << text(r, "trashName") + " | " + text(r, "trashLine");
        return out;
    }
    // The row counts from 0 at the top. Settling first lets the rows reach their final places, so
    // the click lands on the intended one. The detail page may change with the selection, so call
    // page() again afterwards.
    void select(int row) {
        scene->settle();
        scene->click(rows().value(row));
        QCoreApplication::processEvents();
    }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        // A failed ASSERT leaves this helper and not the calling test, which goes on without the
        // click.
        ASSERT_TRUE(item) << name.toStdString();
        scene->settle();
        scene->click(item);
    }
    // A popup counts as opened once its opening transition has finished, so callers poll this with
    // settle() after a click. A missing page or popup reads as not opened.
    bool opened(const char* popupName) const {
        QObject* p = popup(popupName);
        return p && p->property("opened").toBool();
    }
    void shoot(const QString& state, bool dark = false) {
        scene->settle();
        Appearance::shared().force(dark);
        // An empty string means the picture was taken. This has to stay an EXPECT: an ASSERT would
        // return on failure and skip the reset below.
        EXPECT_EQ(tb::testing::shoot(*scene->window, "trash", state + (dark ? "_dark" : "_light"), browser_window_size), "")
            << state.toStdString();
        // The appearance is shared by the whole process; without this, later tests would run in
        // the forced one.
        Appearance::shared().force(std::nullopt);
    }
};

// Both the process's zone and ICU's, for the life of the object.
class LocalZone {
public:
    // The old TZ value is read in the initialiser list, before the body overwrites it.
    explicit LocalZone(const char* id) : icu_(id), previous_(qgetenv("TZ")) {
        qputenv("TZ", id);
        // The C library keeps its own copy of the zone, and tzset() makes it read TZ again.
        tzset();
    }
    ~LocalZone() {
        // A null value means TZ was not set at all, which is different from set to an empty
        // string, so the variable is removed rather than written back empty.
        if (previous_.isNull()) qunsetenv("TZ");
        else qputenv("TZ", previous_);
        tzset();
    }

private:
    tb::testing::ScopedZone icu_;
    QByteArray previous_;
};

}  // namespace

// A time of 23:30 UTC falls on the next day in zones east of UTC, so a conversion to local time
// would show there. Nine fraction digits are accepted, and an empty time gives an empty date
// instead of an invalid one.
TEST(TrashRules, TheDateIsTheStoredUtcDate) {
    EXPECT_EQ(tb::app::trash::date("2024-05-01T23:30:00Z"), "2024-05-01");
    EXPECT_EQ(tb::app::trash::date("2024-05-01T23:30:00.123456789Z"), "2024-05-01");
    EXPECT_EQ(tb::app::trash::date(""), "");
    EXPECT_EQ(TrashListModel::line("Personal", "2024-05-01"), "Personal · deleted 2024-05-01");
    // Data holding a placeholder stays as it is.
    EXPECT_EQ(TrashListModel::line("%2 vault", "2024-05-01"), "%2 vault · deleted 2024-05-01");
}

// The cases pin the match to the end of the core's raw text: an empty item name still counts,
// while one added period, a shortened sentence or a changed last character does not.
TEST(TrashRules, OnlyTheCoresNameClashAsksForAnotherName) {
    const QString clash = "Mail already exists here; restore it under another name";
    struct Case {
        // No value stands for an error that carries no text from the core. It does not ask, even
        // when the shown message reads exactly like a clash.
        std::optional<QString> raw;
        QString message;
        bool asks;
    };
    const Case cases[] = {
        {clash, clash, true},
        // Translated or not, the core's own text decides.
        {clash, "Mail existe déjà ici", true},
        {" already exists here; restore it under another name", "", true},
        {std::nullopt, clash, false},
        {"not found: Mail in the trash", "not found: Mail in the trash", false},
        {clash + ".", clash + ".", false},
        {"Mail already exists here", "Mail already exists here", false},
        {"invalid item name: Mail already exists here; restore it under another name!", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tb::app::trash::nameClash(AppError{c.message, "error", c.raw}), c.asks)
            << c.raw.value_or("<none>").toStdString();
}

// Checks the mix grey + saturation * (channel - grey), channel by channel, with the result held
// between 0 and 1 and the alpha left as it was.
TEST(KindIconSaturation, MixesTowardTheColoursGreyAndKeepsItsAlpha) {
    using tb::app::kit::KindIcon;
    const QColor brand = QColor::fromRgbF(0.2f, 0.6f, 0.9f, 0.5f);
    // The weights are the Rec. 709 luminance ones, giving 0.0425 + 0.4291 + 0.0650 = 0.5366 here.
    // At saturation 0.3 red becomes 0.5366 + 0.3 * (0.2 - 0.5366) = 0.4356. At 3 red would be
    // -0.473 and blue 1.627, which are cut to 0 and 1, while green stays inside at 0.727.
    const float grey = 0.2126f * 0.2f + 0.7152f * 0.6f + 0.0722f * 0.9f;
    struct Case {
        qreal saturation;
        float red, green, blue;
    };
    const Case cases[] = {
        {1, 0.2f, 0.6f, 0.9f},
        {0, grey, grey, grey},
        {0.3, grey + 0.3f * (0.2f - grey), grey + 0.3f * (0.6f - grey), grey + 0.3f * (0.9f - grey)},
        // Past the ends the channels stay within range.
        {3, 0.0f, std::min(1.0f, grey + 3 * (0.6f - grey)), 1.0f},
    };
    for (const Case& c : cases) {
        const QColor mixed = KindIcon::saturated(brand, c.saturation);
        // QColor stores its channels as 16-bit integers, so the values come back slightly rounded
        // and an exact comparison would fail.
        EXPECT_NEAR(mixed.redF(), c.red, 1e-3) << c.saturation;
        EXPECT_NEAR(mixed.greenF(), c.green, 1e-3) << c.saturation;
        EXPECT_NEAR(mixed.blueF(), c.blue, 1e-3) << c.saturation;
        EXPECT_NEAR(mixed.alphaF(), 0.5, 1e-3) << c.saturation;
    }
    // White and black have no colour to lose.
    EXPECT_EQ(KindIcon::saturated(Qt::white, 0.3), QColor(Qt::white));
    // The three weights add up to 1, so the grey of white is 1 and that of black is 0. Each
    // channel already equals the grey, and mixing moves nothing at whatever saturation.
    EXPECT_EQ(KindIcon::saturated(Qt::black, 0.3), QColor(Qt::black));
}

// An empty trash still has its list page, with title and a count of zero; the empty state appears
// inside it. The button is disabled, so there is no question to confirm about nothing.
TEST(TrashView, AnEmptyTrashShowsNothingDeletedAndADisabledEmpty) {
    TrashWindow w({});
    ASSERT_TRUE(w.browser);
    EXPECT_TRUE(w.find("trashEmpty")->isVisible());
    EXPECT_EQ(w.text(w.find("trashList"), "trashEmptyTitle"), "Nothing Deleted");
    EXPECT_EQ(w.text(w.find("trashList"), "trashEmptyText"),
              "Deleted items stay here for 30 days, then they are removed on every device.");
    EXPECT_EQ(w.text(w.find("trashList"), "trashTitle"), "Recently Deleted");
    EXPECT_EQ(w.text(w.find("trashList"), "trashSubtitle"), "0 items");
    EXPECT_FALSE(w.find("emptyTrash")->isEnabled());
    // Nothing selected: the page says so.
    EXPECT_TRUE(child_named<QQuickItem*>(w.page(), "noTrashItem")->isVisible());
    EXPECT_EQ(w.text(w.page(), "noTrashItemTitle"), "No Item Selected");
    w.shoot("empty");
}

TEST(TrashView, RowsNewestFirstWithoutPasskeysEachWithItsOwnId) {
    // The records are given out of order on purpose. The passkey is the newest and would come
    // first if it were kept. Bank and the newer Mail show the same date, so their order proves
    // that the full time is compared: 10:00 comes before 09:00.
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z"), deleted("key", "2024-05-03T10:00:00Z", "passkey"),
                   deleted("Mail", "2024-05-02T10:00:00Z"), deleted("Odd", "2024-04-30T10:00:00Z", "hologram"),
                   deleted("Bank", "2024-05-02T09:00:00Z", "bank_account", "gone")});
    ASSERT_TRUE(w.browser);
    EXPECT_FALSE(w.find("trashEmpty")->isVisible());
    EXPECT_TRUE(w.find("emptyTrash")->isEnabled());
    EXPECT_EQ(w.text(w.find("trashList"), "trashSubtitle"), "4 items");
    // A vault no longer listed shows the name it had.
    EXPECT_EQ(w.lines(), (QStringList{"Mail | Personal · deleted 2024-05-02", "Bank | Old gone · deleted 2024-05-02",
                                     "Mail | Personal · deleted 2024-05-01", "Odd | Personal · deleted 2024-04-30"}));
    QQuickItem* icon = w.rows().value(0)->findChild<QQuickItem*>("trashIcon");
    ASSERT_TRUE(icon);
    EXPECT_DOUBLE_EQ(icon->property("saturation").toReal(), 0.3);
    EXPECT_DOUBLE_EQ(icon->opacity(), 0.8);
    EXPECT_EQ(icon->width(), 34);

    // The two Mails are two rows: selecting the older shows the older.
    w.select(2);
    // The id joins vault id, name and deletion time. Two deleted items may share vault and name,
    // and the time is what tells them apart.
    EXPECT_EQ(w.browser->trashSelected(), "P/Mail/2024-05-01T10:00:00Z");
    EXPECT_EQ(w.text(w.page(), "trashDetailName"), "Mail");
    EXPECT_EQ(w.text(w.page()->findChild<QQuickItem*>("deletedOn"), "value"), "2024-05-01");
    // Going back to the newer Mail shows that the page follows the selection although the name on
    // it stays the same.
    w.select(0);
    EXPECT_EQ(w.browser->trashSelected(), "P/Mail/2024-05-02T10:00:00Z");
    EXPECT_EQ(w.text(w.page()->findChild<QQuickItem*>("deletedOn"), "value"), "2024-05-02");
    for (bool dark : {false, true}) w.shoot("list", dark);
}

TEST(TrashView, TheDetailPageOfADeletedItem) {
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z")});
    ASSERT_TRUE(w.browser);
    w.select(0);
    QQuickItem* page = w.page();
    ASSERT_TRUE(page);
    EXPECT_TRUE(child_named<QQuickItem*>(page, "trashDetail")->isVisible());
    EXPECT_FALSE(child_named<QQuickItem*>(page, "noTrashItem")->isVisible());
    EXPECT_EQ(w.text(page, "trashDetailHeading"), "Deleted login");
    // The three facts share the child name "value", so the search starts inside the named row;
    // from the page it would find just the first match.
    EXPECT_EQ(w.text(page->findChild<QQuickItem*>("wasIn"), "value"), "Personal");
    EXPECT_EQ(w.text(page->findChild<QQuickItem*>("deletedOn"), "value"), "2024-05-01");
    // Taken from the record's own purge time, 2024-05-31T08:00:00Z, with the time of day cut off.
    EXPECT_EQ(w.text(page->findChild<QQuickItem*>("purgedOn"), "value"), "2024-05-31");
    EXPECT_EQ(w.text(page, "restore"), "Restore");
    EXPECT_EQ(w.text(page, "deleteForGood"), "Delete for Good…");
    EXPECT_EQ(w.text(page, "trashNote"), "Restore it to see what is in it again.");
    QQuickItem* icon = page->findChild<QQuickItem*>("trashDetailIcon");
    EXPECT_EQ(icon->width(), 60);
    EXPECT_DOUBLE_EQ(icon->property("saturation").toReal(), 0.3);
    w.shoot("detail");
}

// Both a kind the app does not know and an empty one fall back to the text kind, in the row and on
// the page alike. Odd is the newer record and so row 0, Bare is row 1.
TEST(TrashView, AnUnknownKindShowsTheTextKindsIconAndLabel) {
    TrashWindow w({deleted("Odd", "2024-05-01T10:00:00Z", "hologram"), deleted("Bare", "2024-04-01T10:00:00Z", "")});
    ASSERT_TRUE(w.browser);
    for (int row : {0, 1}) {
        w.select(row);
        EXPECT_EQ(w.text(w.page(), "trashDetailHeading"), "Deleted setting") << row;
        EXPECT_EQ(child_named<QQuickItem*>(w.page(), "trashDetailIcon")->property("symbol").toString(),
                  "slider.horizontal.3");
        EXPECT_EQ(child_named<QQuickItem*>(w.rows().value(row), "trashIcon")->property("symbol").toString(),
                  "slider.horizontal.3");
    }
}

TEST(TrashView, DatesAreTheStoredUtcDatesWhereTheLocalDateDiffers) {
    // Set before the window exists, so that everything the window formats runs in this zone, and
    // destroyed after it. At 23:30 UTC on May 1 it is 11:30 on May 2 in Auckland; a local date
    // would read 2024-05-02.
    LocalZone zone("Pacific/Auckland");
    TrashWindow w({deleted("Mail", "2024-05-01T23:30:00Z")});
    ASSERT_TRUE(w.browser);
    EXPECT_EQ(w.lines(), QStringList{"Mail | Personal · deleted 2024-05-01"});
    w.select(0);
    EXPECT_EQ(w.text(w.page()->findChild<QQuickItem*>("deletedOn"), "value"), "2024-05-01");
}

TEST(TrashView, ARestoredItemLeavesTheListAndTheDetailShowsNoItem) {
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z"), deleted("Note", "2024-04-01T10:00:00Z", "note")});
    ASSERT_TRUE(w.browser);
    w.select(0);
    w.h.fake.reply("secrets_trash_restore", Reply::ok(QJsonObject{{"name", "Mail"}}));
    // Queued before the click along with the restore's own answer. A listing made after the
    // restore would otherwise get the fallback, which still holds Mail.
    w.h.fake.reply("secrets_trash", Reply::ok(QJsonArray{deleted("Note", "2024-04-01T10:00:00Z", "note")}));
    w.click("restore");
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->trash().size() == 1; }));
    QCoreApplication::processEvents();
    // The vault goes as its id, not its name, and a plain restore carries no as_name. Comparing
    // the whole list also proves that one request was sent.
    EXPECT_EQ(sentParams(w.h.fake, "secrets_trash_restore"),
              (QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"name", "Mail"}}}));
    EXPECT_EQ(w.lines(), QStringList{"Note | Personal · deleted 2024-04-01"});
    ASSERT_TRUE(w.page());
    EXPECT_TRUE(child_named<QQuickItem*>(w.page(), "noTrashItem")->isVisible());
    EXPECT_EQ(w.text(w.page(), "noTrashItemTitle"), "No Item Selected");
    EXPECT_EQ(w.h.model->error(), std::nullopt);
    EXPECT_FALSE(w.opened("renameAlert"));
}

TEST(TrashView, ANameClashOpensTheRenameAlertAndTheNameGoesAsTyped) {
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z")});
    ASSERT_TRUE(w.browser);
    w.select(0);
    w.h.fake.reply("secrets_trash_restore", Reply::fail("Mail already exists here; restore it under another name"));
    w.click("restore");
    ASSERT_TRUE(Harness::settle([&] { return w.opened("renameAlert"); }));
    // The suggested name is the old one with "_restored" added, so accepting it unchanged does not
    // run into the same clash again.
    EXPECT_EQ(w.find("newName")->property("text").toString(), "Mail_restored");
    EXPECT_EQ(w.find("renameMessage")->property("text").toString(), "An item named “Mail” exists again in Personal.");
    // A first clash is a question for the user and not an error: the alert opens and the model's
    // error stays empty.
    EXPECT_EQ(w.h.model->error(), std::nullopt);
    w.shoot("rename_alert");

    // Blanks go to the core as typed; it takes them as no new name.
    QQuickItem* field = w.find("newName");
    field->forceActiveFocus();
    // Selects the suggested name so that the first blank replaces it; otherwise the blanks would
    // be added to it.
    QTest::keyClick(w.scene->window, Qt::Key_A, Qt::ControlModifier);
    for (char c : std::string("   ")) QTest::keyClick(w.scene->window, c);
    EXPECT_EQ(field->property("text").toString(), "   ");
    w.h.fake.reply("secrets_trash_restore", Reply::ok(QJsonObject{{"name", "Mail"}}));
    w.h.fake.reply("secrets_trash", Reply::ok(QJsonArray{}));
    w.click("restoreAs");
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->trash().isEmpty(); }));
    // Index 1 is the second request: index 0 was the plain restore that clashed. The blanks must
    // arrive untrimmed in as_name, next to the old name that still identifies the item.
    EXPECT_EQ(sentParams(w.h.fake, "secrets_trash_restore").value(1),
              QJsonValue(QJsonObject{{"vault", "P"}, {"name", "Mail"}, {"as_name", "   "}}));
    EXPECT_TRUE(Harness::settle([&] { return !w.opened("renameAlert"); }));
}

TEST(TrashView, AnyOtherRestoreFailureOpensNoAlertAndShowsTheError) {
    struct Case {
        const char* error;
        const char* shown;
    };
    // The first text is shown as the core sent it; the second is replaced by a friendlier
    // sentence. Neither may be taken for a name clash.
    const Case cases[] = {
        {"not found: Mail in the trash", "not found: Mail in the trash"},
        {"api error (503): busy", "Tambrel is having trouble right now. Try again in a moment."},
    };
    for (const Case& c : cases) {
        // A new window per case, so that no error or selection is carried over from the one
        // before.
        TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z")});
        ASSERT_TRUE(w.browser);
        w.select(0);
        w.h.fake.reply("secrets_trash_restore", Reply::fail(c.error));
        w.click("restore");
        ASSERT_TRUE(Harness::settle([&] { return w.h.model->error().has_value(); })) << c.error;
        EXPECT_EQ(w.h.model->error(), QString(c.shown));
        // Gives an alert that was wrongly requested the chance to appear before its absence is
        // checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.opened("renameAlert")) << c.error;
        EXPECT_EQ(w.h.model->trash().size(), 1);
    }
}

// A clash on the chosen name has the same wording as the first one but is treated differently: the
// alert closes and the text becomes the model's error, instead of the question being asked again.
// The item stays in the trash.
TEST(TrashView, AFailedRestoreUnderAnotherNameClosesTheAlertAndShowsTheError) {
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z")});
    ASSERT_TRUE(w.browser);
    w.select(0);
    w.h.fake.reply("secrets_trash_restore", Reply::fail("Mail already exists here; restore it under another name"));
    w.click("restore");
    ASSERT_TRUE(Harness::settle([&] { return w.opened("renameAlert"); }));
    w.h.fake.reply("secrets_trash_restore",
                   Reply::fail("Mail_restored already exists here; restore it under another name"));
    w.click("restoreAs");
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->error().has_value(); }));
    EXPECT_EQ(w.h.model->error(), "Mail_restored already exists here; restore it under another name");
    EXPECT_TRUE(Harness::settle([&] { return !w.opened("renameAlert"); }));
    EXPECT_EQ(w.h.model->trash().size(), 1);
}

TEST(TrashView, DeleteAllSendsAllAndItsCancelNothing) {
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z"), deleted("Note", "2024-04-01T10:00:00Z", "note")});
    ASSERT_TRUE(w.browser);
    // This dialog belongs to the list, so popup(), which looks at the detail page, does not reach
    // it.
    QObject* dialog = w.find("trashList")->property("confirmEmpty").value<QObject*>();
    ASSERT_TRUE(dialog);
    w.click("emptyTrash");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Empty Recently Deleted?");
    w.click("cancelEmpty");
    // Waits for visible and not for opened: opened already turns false when closing begins, while
    // the dialog may still cover the button that is clicked next.
    ASSERT_TRUE(Harness::settle([&] { return !dialog->property("visible").toBool(); }));
    // A count of zero would hold right after the click as well; the pause gives a purge sent late
    // the time to show up.
    QTest::qWait(20);
    EXPECT_EQ(w.h.sent("secrets_trash_purge"), 0);

    w.click("emptyTrash");
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    w.h.fake.reply("secrets_trash_purge", Reply::ok(QJsonObject{{"purged", 2}}));
    w.h.fake.reply("secrets_trash", Reply::ok(QJsonArray{}));
    w.click("deleteAll");
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->trash().isEmpty(); }));
    // One request for the whole test, which also confirms that the cancelled round sent none. It
    // names no vault or item.
    EXPECT_EQ(sentParams(w.h.fake, "secrets_trash_purge"), (QList<QJsonValue>{QJsonObject{{"all", true}}}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.rows().isEmpty());
    EXPECT_TRUE(w.find("trashEmpty")->isVisible());
    EXPECT_FALSE(w.find("emptyTrash")->isEnabled());
}

TEST(TrashView, DeleteForGoodAsksFirstThenPurgesTheOneItem) {
    TrashWindow w({deleted("Mail", "2024-05-01T10:00:00Z"), deleted("Note", "2024-04-01T10:00:00Z", "note")});
    ASSERT_TRUE(w.browser);
    w.select(0);
    w.click("deleteForGood");
    // The click on the button just opens the question; the purge is sent after the second click,
    // on the dialog's own button.
    ASSERT_TRUE(Harness::settle([&] { return w.opened("purgeDialog"); }));
    EXPECT_EQ(w.popup("purgeDialog")->property("title").toString(), "Delete “Mail” for good?");
    w.shoot("purge_dialog");
    w.h.fake.reply("secrets_trash_purge", Reply::ok(QJsonObject{{"purged", 1}}));
    w.h.fake.reply("secrets_trash", Reply::ok(QJsonArray{deleted("Note", "2024-04-01T10:00:00Z", "note")}));
    w.click("purge");
    ASSERT_TRUE(Harness::settle([&] { return w.h.model->trash().size() == 1; }));
    // The item is named by vault id and name, as in a restore, and the "all" flag must not be
    // there: with it the request would be the one that Delete All sends.
    EXPECT_EQ(sentParams(w.h.fake, "secrets_trash_purge"),
              (QList<QJsonValue>{QJsonObject{{"vault", "P"}, {"name", "Mail"}}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.text(w.page(), "noTrashItemTitle"), "No Item Selected");
}

}  // namespace trash_view_test
