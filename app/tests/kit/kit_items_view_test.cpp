// The kit's item visuals offscreen: website icons coming and going with
// the switch, their two sizes, the chip row, and pictures of rows, badges,
// vault icons and chips in both appearances.
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "appearance.hpp"
#include "entry_fixtures.hpp"
#include "item_filter.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "model_records.hpp"
#include "records.hpp"
#include "screenshot.hpp"
#include "site_icons.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace kit_items_view_test {

using tb::app::Appearance;
using tb::app::Entry;
using tb::app::Finding;
using tb::app::Passkey;
using tb::app::SiteIcon;
using tb::app::SiteIcons;
using tb::app::VaultsByID;
using tb::testing::Harness;
using tb::testing::Scene;

namespace {

// A square icon of that width: a coloured field with a mark in the middle,
// so a picture shows how it is placed.
SiteIcon site_icon(const QString& host, int pixels, QColor field) {
    // The image is filled at once below, since a new QImage has undefined pixels.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(field);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // Starts at 0.35 of the width and is 0.3 wide, so it is centred: at 32 pixels it runs from
    // 11.2 to 20.8. Samples meant to hit the field have to stay outside it.
    p.drawEllipse(QRectF(pixels * 0.35, pixels * 0.35, pixels * 0.3, pixels * 0.3));
    // The painter has to be finished before the image is copied into the result.
    p.end();
    return SiteIcon{image, pixels, host};
}

// The item's QML context is needed to resolve the name of an attached type such as Accessible. If
// the property is not found the result is an invalid QVariant, which toBool() turns into false; a
// case that expects true fails then, but one that expects false does not notice.
QVariant attached(QQuickItem* item, const char* name) {
    return QQmlProperty(item, QString::fromLatin1(name), qmlContext(item)).read();
}

// Icons on and empty again after each case.
struct CleanIcons {
    CleanIcons() { reset(); }
    ~CleanIcons() { reset(); }
    static void reset() {
        SiteIcons::shared().setEnabled(true);
        SiteIcons::shared().clear();
    }
};

}  // namespace

// Follows the shared store and the badges through off and on. Badges with icons lose them, and
// coming back on neither restores them nor makes the badges ask; only a new badge or a changed
// host does that.
TEST(SiteIconsView, OffRemovesEveryIconAtOnceAndOnShowsNoneUntilBadgesAskAgain) {
    CleanIcons clean;
    auto& icons = SiteIcons::shared();
    // The icons are in place before the scene loads, so the badges find them and have no reason to
    // ask.
    icons.setIcons({{"a.example", site_icon("a.example", 32, Qt::red)},
                    {"b.example", site_icon("b.example", 128, Qt::blue)}});
    Scene scene(R"(
Column {
    KindIcon { objectName: "a"; kind: ItemKit.kindOf("password"); name: "A"; host: "a.example" }
    KindIcon { objectName: "b"; kind: ItemKit.kindOf("password"); name: "B"; host: "b.example"; size: 30 }
    KindIcon { objectName: "a2"; kind: ItemKit.kindOf("password"); name: "A"; host: "a.example" }
    KindIcon { objectName: "none"; kind: ItemKit.kindOf("password"); name: "N" }
    Loader { objectName: "later"; active: false; sourceComponent: KindIcon { host: "c.example" } }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // Two of the three share a host, so one entry in the table must serve, and release, more than
    // one badge.
    const char* badges[] = {"a", "b", "a2"};
    for (const char* name : badges) {
        EXPECT_TRUE(scene.item(name)->property("showsIcon").toBool()) << name;
        EXPECT_TRUE(scene.item(name, "siteIcon")->isVisible()) << name;
        // Checked before the value itself, to tell a property that was not found from one that is
        // set.
        EXPECT_FALSE(attached(scene.item(name), "Accessible.ignored").isNull());
        EXPECT_TRUE(attached(scene.item(name), "Accessible.ignored").toBool()) << name;
    }
    EXPECT_FALSE(scene.item("none")->property("showsIcon").toBool());
    // Badges ask from the event loop, not at the moment they are made. Without this wait the set
    // would be empty whether or not they ask.
    QTest::qWait(20);
    EXPECT_TRUE(icons.tried().isEmpty()) << "hosts with icons are not asked for";

    icons.setEnabled(false);
    // Read with no event loop turn in between: the property must change within setEnabled itself.
    // The visibility of the picture is looked at only after the scene has settled.
    for (const char* name : badges) EXPECT_FALSE(scene.item(name)->property("showsIcon").toBool()) << name;
    scene.settle();
    for (const char* name : badges) EXPECT_FALSE(scene.item(name, "siteIcon")->isVisible()) << name;

    icons.setEnabled(true);
    // Gives a request that should not come the time to come, so that the empty set below means
    // something.
    QTest::qWait(20);
    for (const char* name : badges) EXPECT_FALSE(scene.item(name)->property("showsIcon").toBool()) << name;
    EXPECT_TRUE(icons.tried().isEmpty()) << "nothing asks until a badge comes or its host changes";

    // The two ways to a new request: an existing badge gets another host, and the loader makes a
    // badge that was not there before.
    scene.item("a")->setProperty("host", "d.example");
    scene.item("later")->setProperty("active", true);
    QTest::qWait(20);
    EXPECT_EQ(icons.tried(), (QSet<QString>{"d.example", "c.example"}));
    // The table is replaced as a whole and the new badge picks up its icon without being told, as
    // its host is now in it.
    icons.setIcons({{"c.example", site_icon("c.example", 48, Qt::green)}});
    // The loader has no item until it is active, so the pointer can be fetched only now.
    QQuickItem* later = scene.item("later")->property("item").value<QQuickItem*>();
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->property("showsIcon").toBool());
    scene.settle();
    EXPECT_TRUE(child_named<QQuickItem*>(later, "siteIcon")->isVisible());
}

// Requests are put off to the next turn of the event loop and made for the host the badge has by
// then, so a list that reuses its rows while scrolling does not ask for hosts that merely passed
// through.
TEST(SiteIconsView, ABadgeAsksOnceForTheHostItEndsUpWith) {
    CleanIcons clean;
    auto& icons = SiteIcons::shared();
    Scene scene(R"(
KindIcon { objectName: "badge"; kind: ItemKit.kindOf("password"); name: "A"; host: "first.example" }
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    QQuickItem* badge = scene.item("badge");
    ASSERT_TRUE(badge);
    QTest::qWait(20);
    EXPECT_EQ(icons.tried(), (QSet<QString>{"first.example"})) << "asked when it came on screen";
    // Changed twice before the loop turns: the request for the first is
    // dropped.
    badge->setProperty("host", "second.example");
    badge->setProperty("host", "third.example");
    QTest::qWait(20);
    EXPECT_EQ(icons.tried(), (QSet<QString>{"first.example", "third.example"}));
    // Without a host there is nothing to ask for. The hosts asked for earlier stay remembered,
    // though the badge no longer uses them.
    badge->setProperty("host", "");
    QTest::qWait(20);
    EXPECT_EQ(icons.tried(), (QSet<QString>{"first.example", "third.example"}));
    EXPECT_FALSE(badge->property("showsIcon").toBool());
}

TEST(SiteIconsView, ASmallIconSitsOnAWhiteDiscALargeOneFillsTheCircle) {
    CleanIcons clean;
    SiteIcons::shared().setIcons({{"small.example", site_icon("small.example", 32, Qt::red)},
                                  {"large.example", site_icon("large.example", 128, Qt::blue)}});
    // Both badges have the same size of 80, so the difference in layout comes from the icons
    // alone, 32 against 128 pixels.
    Scene scene(R"(
Row {
    x: 10; y: 10; spacing: 20
    KindIcon { objectName: "small"; kind: ItemKit.kindOf("password"); name: "S"; size: 80; host: "small.example" }
    KindIcon { objectName: "large"; kind: ItemKit.kindOf("password"); name: "L"; size: 80; host: "large.example" }
}
)",
                {300, 120});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // The picture is taken after this, once the scene has been drawn with the icons in it.
    scene.settle();
    EXPECT_TRUE(scene.item("small", "siteIcon")->property("small").toBool());
    EXPECT_FALSE(scene.item("large", "siteIcon")->property("small").toBool());
    const QImage shot = scene.window->grabWindow();
    // Colour at an offset from the badge's centre, given as a share of its size: 0.38 is 30.4 of
    // 80, and the circle ends at 40. The scene point is used directly as an image pixel, which
    // holds at a device pixel ratio of 1.
    auto at = [&](const char* badge, qreal dx, qreal dy) {
        QQuickItem* item = scene.item(badge);
        const QPointF p = item->mapToScene(QPointF(item->width() / 2 + dx * 80, item->height() / 2 + dy * 80));
        return shot.pixelColor(p.toPoint());
    };
    // Inside the circle, outside the middle 0.6 of it.
    EXPECT_EQ(at("small", 0.38, 0), QColor(Qt::white));
    // The small icon takes up 0.6 of the badge, so it reaches 24 from the centre. At 30.4 the disc
    // shows.
    EXPECT_EQ(at("small", 0, -0.38), QColor(Qt::white));
    // At 20 from the centre this is inside the icon and beyond its white dot, whose radius is 0.15
    // of 48, or 7.2. Nearer to the centre the colour would be the dot's and prove nothing.
    EXPECT_EQ(at("small", 0.25, 0), QColor(Qt::red));
    // The large icon covers the whole circle: 30.4 and, in the next line, 36 from the centre are
    // both still its field, past a dot of radius 12.
    EXPECT_EQ(at("large", 0.38, 0), QColor(Qt::blue));
    EXPECT_EQ(at("large", 0, 0.45), QColor(Qt::blue));
    // Outside the circle, the page.
    EXPECT_NE(at("large", 0.49, 0.49), QColor(Qt::blue));
    EXPECT_NE(at("small", 0.49, 0.49), QColor(Qt::white));
    // The faint ring at the disc's edge.
    const QColor ring = at("small", 0.497, 0);
    EXPECT_LT(ring.lightness(), 255);
    EXPECT_GT(ring.lightness(), 200);
}

TEST(FilterChipsView, TheSelectedChipStaysUntilAnotherIsChosen) {
    Harness h;
    // The model has a login and a passkey, so a row that reads the model can be told from one with
    // entries of its own.
    h.model->setPasskeys({Passkey{.id = "p", .site = "example.com"}});
    h.model->setEntries({tb::testing::entry_item("l", "password")});
    // Three sources for the chips: an empty list with a category selected, a list handed in, and
    // no list at all, where the model's items and passkeys count.
    Scene scene(R"(
Column {
    FilterChips { objectName: "empty"; width: 600; model: testModel; entries: []; filter: ItemKit.categoryFilter("cards") }
    FilterChips { objectName: "given"; width: 600; model: testModel; entries: testModel.entries; showFavorites: true }
    FilterChips { objectName: "all"; width: 600; model: testModel }
}
)",
                {600, 200}, {{"testModel", QVariant::fromValue(h.model.get())}});
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // Titles of the visible chips of a row. The check on the object name leaves out other
    // children, such as the repeater itself, which is an item too.
    auto chips = [&](const char* row) {
        QStringList out;
        for (QQuickItem* chip : scene.item(row, "chips")->childItems())
            if (chip->isVisible() && chip->objectName().startsWith("chip:")) out << chip->property("title").toString();
        return out;
    };
    // No entry is a card; the chip is there because its category is the selected one.
    EXPECT_EQ(chips("empty"), (QStringList{"All", "Cards"}));
    EXPECT_EQ(chips("given"), (QStringList{"All", "Favorites", "Logins"})) << "no passkeys from given entries";
    EXPECT_EQ(chips("all"), (QStringList{"All", "Logins", "Passkeys"}));
    // Chips made by the repeater are items of the row, not its children.
    auto chip = [&](const char* row, const char* name) { return Scene::all(scene.item(row), name).value(0); };

    // This chip exists only while its category is selected. It goes with the click on All, so the
    // pointer must not be used after that.
    QQuickItem* cards = chip("empty", "chip:cards");
    QQuickItem* all = scene.item("empty", "chip:all");
    EXPECT_TRUE(cards->property("selected").toBool());
    // The selection is also told to assistive technology and has to agree with the chip's own
    // property.
    EXPECT_TRUE(attached(cards, "Accessible.selected").toBool());
    EXPECT_FALSE(attached(all, "Accessible.selected").toBool());
    // Choosing All takes away the one reason the chip for cards had to stay, so the row shrinks to
    // a single chip.
    scene.click(all);
    EXPECT_TRUE(scene.item("empty")->property("filter").value<tb::app::kit::ItemFilter>() ==
                tb::app::kit::ItemFilter::all());
    EXPECT_EQ(chips("empty"), QStringList{"All"});
    EXPECT_TRUE(attached(all, "Accessible.selected").toBool());
    scene.settle();
    // The highlight is looked at after the scene has settled, unlike the property, which is right
    // at once.
    EXPECT_TRUE(Scene::all(all, "selection").value(0)->isVisible());

    // Clicking the selected chip changes nothing.
    QQuickItem* logins = chip("given", "chip:logins");
    // The first click selects the category. The second meets a chip that is selected already and
    // must leave it so, not switch back to All.
    scene.click(logins);
    EXPECT_TRUE(logins->property("selected").toBool());
    scene.click(logins);
    EXPECT_TRUE(logins->property("selected").toBool());
    EXPECT_EQ(scene.item("given")->property("filter").value<tb::app::kit::ItemFilter>().category(), "logins");
}

TEST(VaultIconView, PersonalIsLabelledPrivateSharedIsNot) {
    Scene scene(R"(
Row {
    VaultIcon { objectName: "personal" }
    VaultIcon { objectName: "team"; shared: true }
}
)");
    ASSERT_TRUE(scene.window) << scene.error.toStdString();
    // The personal vault's icon carries a meaning that no text beside it gives, so it has a name
    // to be read out. The shared one is ignored instead.
    EXPECT_EQ(attached(scene.item("personal"), "Accessible.name").toString(), "Private");
    EXPECT_TRUE(attached(scene.item("team"), "Accessible.ignored").toBool());
    // Neither icon was given a font or a size, so it must come with a size of its own; at zero
    // width it would take no room in a row and not be seen.
    EXPECT_GT(scene.item("personal")->implicitWidth(), 0);
    EXPECT_GT(scene.item("team")->implicitWidth(), 0);
}

namespace {

// One picture: the name becomes part of the picture's name, and the body is QML that is loaded
// into a window of that size.
struct KitPicture {
    const char* name;
    QSize size;
    const char* body;
};

// The bodies may use testModel and rows, which the test below gives to every scene. In the badges,
// missing.example has no icon in the store, so that badge shows its initial. The chips get the
// first seven rows, which are logins, a card, a note and a Wi-Fi network; the documents come after
// them and give no chip.
const KitPicture item_pictures[] = {
    {"entry_rows", {460, 820}, tb::testing::entry_rows_qml},
    {"badges", {520, 200}, R"(
Column {
    x: 12; y: 12; spacing: 14
    Repeater {
        model: [36, 30]
        Row {
            required property int modelData
            spacing: 8
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "  bank " }
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "ünïcode" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "   " }
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("card"); name: "Visa" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("ssh_key"); name: "deploy" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("gizmo"); name: "odd" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "shop"; host: "small.example" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "news"; host: "large.example" }
            KindIcon { size: modelData; kind: ItemKit.kindOf("password"); name: "gone"; host: "missing.example" }
        }
    }
    Text { text: "initials · person · symbols · unknown kind · 32 px icon · 128 px icon · no icon yet"; font: TextStyle.caption; color: Color.secondary }
}
)"},
    {"vault_icons", {420, 200}, R"(
Column {
    x: 16; y: 12; spacing: 12
    Repeater {
        model: [13, 20, 32]
        Row {
            required property int modelData
            spacing: 10
            Text { id: personal; text: "Personal"; font.pixelSize: modelData; color: Color.primary; anchors.verticalCenter: parent.verticalCenter }
            VaultIcon { font: personal.font; color: Color.primary; anchors.verticalCenter: parent.verticalCenter }
            Text { id: team; text: "Team"; font.pixelSize: modelData; color: Color.secondary; anchors.verticalCenter: parent.verticalCenter }
            VaultIcon { shared: true; font: team.font; color: Color.secondary; anchors.verticalCenter: parent.verticalCenter }
            VaultIcon { font: team.font; color: Color.brand; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
)"},
    {"chips", {520, 60}, R"(
FilterChips {
    y: 18; width: parent.width; model: testModel; entries: rows.slice(0, 7); showFavorites: true
    filter: ItemKit.categoryFilter("cards")
}
)"},
};

}  // namespace

TEST(KitItemScreenshots, LightAndDark) {
    CleanIcons clean;
    // One icon below and one above the size at which the layout changes, under the two hosts that
    // the rows and badges use.
    SiteIcons::shared().setIcons({{"small.example", site_icon("small.example", 32, QColor(230, 80, 40))},
                                  {"large.example", site_icon("large.example", 128, QColor(40, 110, 220))}});
    Harness h;
    const QJsonObject site{{"url", "https://small.example/login"}};
    // The first argument is the id as well as the title shown, which is why the findings below
    // name their items by title. The documents have 30, -5 and 400 days left, for "Expiring",
    // "Expired" and no mark.
    const QList<Entry> rows{
        tb::testing::entry_item("Bank login", "password", {{"username", "ann@example.com"}, {"url", "https://large.example"}}),
        tb::testing::entry_item("Mail", "password", {{"username", "ann"}}),
        tb::testing::entry_item("Forum", "password", {{"username", "ann_forum"}, {"url", "https://small.example"}}),
        tb::testing::entry_item("Shop", "password", {{"username", "ann"}}),
        tb::testing::entry_item("Visa", "card"),
        tb::testing::entry_item("Notes", "note"),
        tb::testing::entry_item("Home Wi-Fi", "wifi", {{"details", QJsonObject{{"ssid", "NetGear-5G"}}}}),
        tb::testing::entry_item("Passport", "id_document", {{"expires_in_days", 30}}),
        tb::testing::entry_item("Old licence", "id_document", {{"expires_in_days", -5}}),
        tb::testing::entry_item("ID card", "id_document", {{"expires_in_days", 400}}),
        tb::testing::entry_item("GitHub token", "api_key"),
        tb::testing::entry_item("DB_URL", "text"),
        tb::testing::entry_item("Deploy key", "ssh_key"),
        tb::testing::entry_item("Savings", "bank_account"),
        tb::testing::entry_item("Editor", "software_license"),
        tb::testing::entry_item("Web 1", "server"),
        tb::testing::entry_item("example.com", "passkey"),
        tb::testing::entry_item("Identity", "identity"),
        tb::testing::entry_item("Strange", "gizmo"),
    };
    // Leaked and reused at once, so the row must show "Leaked" alone.
    Finding leaked{.id = "Bank login"};
    leaked.pwned = 2;
    leaked.reused = 1;
    Finding weak{.id = "Mail"};
    weak.weak = "too short";
    Finding reused{.id = "Forum"};
    reused.reused = 2;
    // This finding and the one on the card are there to show rows without a mark: an insecure
    // address has none, and a leak marks logins only.
    Finding insecure{.id = "Shop"};
    insecure.insecure = true;
    Finding card{.id = "Visa"};
    card.pwned = 1;
    h.model->setFindings({leaked, weak, reused, insecure, card});
    h.model->setEntries(rows);
    // The scene gets the model and the rows as context properties. The rows go in as variants,
    // since QML cannot read a QList of entries handed over in C++ form.
    const QVariantMap names{{"testModel", QVariant::fromValue(h.model.get())}, {"rows", tb::testing::entry_variants(rows)}};
    auto& appearance = Appearance::shared();
    for (const KitPicture& picture : item_pictures) {
        for (const bool dark : {false, true}) {
            // Set before the scene is made, so the QML is built in this appearance and no change
            // of colour is under way when the picture is taken.
            appearance.force(dark);
            // A new scene for each picture and appearance, so no state is carried from one to the
            // next.
            Scene scene(picture.body, picture.size, names);
            ASSERT_TRUE(scene.window) << picture.name << ": " << scene.error.toStdString();
            // An empty text means success; otherwise the returned text shows up in the failure.
            // The names come out as "badges_light" and "badges_dark", for example.
            EXPECT_EQ(tb::testing::shoot(*scene.window, "kit", QString("%1_%2").arg(picture.name, dark ? "dark" : "light"),
                                         picture.size),
                      "");
        }
    }
    // The appearance is shared by the process; this ends the forcing, so later cases do not run in
    // dark.
    appearance.force(std::nullopt);
}

}  // namespace kit_items_view_test
