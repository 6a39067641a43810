// The logic of the kit's item visuals: badges, avatars' hosts, row marks,
// the website-icon store's rules, the item filter and the chip categories.
#include <QJsonArray>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "entry_fixtures.hpp"
#include "entry_row.hpp"
#include "item_filter.hpp"
#include "kind_icon.hpp"
#include "model_harness.hpp"
#include "model_records.hpp"
#include "settings.hpp"
#include "site_icons.hpp"
#include "symbol.hpp"
#include "vault_icon.hpp"

namespace kit_items_test {

using tb::app::Category;
using tb::app::Entry;
using tb::app::Finding;
using tb::app::ItemKind;
using tb::app::ItemPrefs;
using tb::app::Passkey;
using tb::app::Settings;
using tb::app::SiteIcon;
using tb::app::SiteIcons;
using tb::app::VaultsByID;
using tb::testing::Harness;
using tb::testing::category_ids;
using tb::testing::entry_ids;
using tb::testing::entry_item;
using namespace tb::app::kit;

namespace {

// Only the id is set here; the other fields keep the defaults of Finding, so a case fills in just
// the fields it is about.
Finding finding(const char* id) { return Finding{.id = id}; }

// The host also serves as the icon's id, which is what two icons are compared by. The image's
// pixels are left uninitialised, so use this helper only where nothing is painted or read from the
// image.
SiteIcon icon(const char* host, int pixels = 32) {
    return SiteIcon{QImage(pixels, pixels, QImage::Format_ARGB32), pixels, host};
}

}  // namespace

// Pins what counts as one character and what counts as a blank. The e with a combining accent
// stays together, and the thumb with its skin tone, two code points in four UTF-16 units, comes
// back whole; taking the first QChar would split both. Upper-casing works on accented letters too,
// and a name with nothing left after trimming gives "?".
TEST(KindIconBadge, InitialIsTheFirstCharacterOfTheTrimmedName) {
    // Some UTF-8 literals are split in two because a hex escape takes in every hex digit that
    // follows: without the break, the c of "code" would be read as part of \xAF.
    const std::pair<QString, QString> cases[] = {
        {"  bank ", "B"},
        {QString::fromUtf8("\xC3\xBCn\xC3\xAF" "code"), QString::fromUtf8("\xC3\x9C")},  // ünïcode
        {"   ", "?"},
        {"", "?"},
        {"\t mail\t", "M"},
        {"\nbank", "\n"},  // line breaks are not blanks here
        {QString::fromUtf8("e\xCC\x81t\xC3\xA9"), QString::fromUtf8("E\xCC\x81")},          // é as e + accent
        {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok"), QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")},
        {QString::fromUtf8("\xE3\x80\x80z"), "Z"},  // ideographic space
        {"7eleven", "7"},
    };
    for (const auto& [name, initial] : cases) EXPECT_EQ(KindIcon::initial(name), initial) << name.toStdString();
}

// A login is the one kind here whose symbol depends on the name, and the test is on the name as
// given, not trimmed: "" gives the person symbol, while three spaces count as a name, give no
// symbol and leave the badge to KindIcon::initial, which answers "?".
TEST(KindIconBadge, EveryKindHasADrawableSymbolButANamedLogin) {
    EXPECT_EQ(KindIcon::symbol(ItemKind::password, ""), "person.fill");
    EXPECT_EQ(KindIcon::symbol(ItemKind::password, "bank"), std::nullopt);
    EXPECT_EQ(KindIcon::symbol(ItemKind::password, "   "), std::nullopt) << "a blank name shows \"?\"";
    EXPECT_EQ(KindIcon::symbol(ItemKind::text, "x"), "slider.horizontal.3");
    EXPECT_EQ(KindIcon::symbol(ItemKind::passkey, ""), "person.badge.key.fill");
    // Collects the symbols met so far, so that two kinds sharing one symbol fail the case.
    QStringList seen;
    for (ItemKind kind : ItemKind::all()) {
        // The empty name matters: with a real one the login would have no symbol and the assertion
        // below would stop the loop.
        const auto symbol = KindIcon::symbol(kind, "");
        ASSERT_TRUE(symbol) << kind.rawValue().toStdString();
        // A size of one means the name maps to exactly one QChar; an unmapped name or a longer
        // sequence fails here.
        EXPECT_EQ(symbol_glyph(*symbol).size(), 1) << symbol->toStdString();
        EXPECT_FALSE(seen.contains(*symbol)) << symbol->toStdString();
        seen << *symbol;
    }
    // These names belong to no kind in the loop above, so their glyphs need a check of their own.
    for (const char* name : {"star.fill", "folder", "folder.badge.person.crop", "lock.fill"})
        EXPECT_EQ(symbol_glyph(name).size(), 1) << name;
}

TEST(ItemAvatarHost, OnlyLoginsHaveAWebsite) {
    // The same address goes to several kinds, so a missing host further down is due to the kind
    // and not to the address. It has a leading and a trailing space, capitals and a final dot,
    // which must all be gone from "example.com".
    const QJsonObject site{{"url", " https://Example.COM./login "}};
    EXPECT_EQ(ItemAvatar::host(entry_item("a", "password", site)), "example.com");
    // A login without an address has no host either, so its badge has nothing to ask an icon for.
    EXPECT_EQ(ItemAvatar::host(entry_item("b", "password")), std::nullopt);
    EXPECT_EQ(ItemAvatar::host(entry_item("c", "card", site)), std::nullopt);
    EXPECT_EQ(ItemAvatar::host(entry_item("d", "server", site)), std::nullopt);
    // An unknown kind is a text: its badge, and never a website.
    const Entry odd = entry_item("e", "gizmo", site);
    EXPECT_EQ(ItemAvatar::host(odd), std::nullopt);
    EXPECT_EQ(KindIcon::symbol(odd.kind(), "e"), "slider.horizontal.3");
    EXPECT_EQ(ItemAvatar::host(entry_item("f", "", site)), std::nullopt);
}

// The mark of a document depends on its days left alone. Both limits are tested from each side: 91
// days gives no mark and 90 gives "Expiring"; 0, the last day, is still "Expiring" and -1 is
// "Expired".
TEST(EntryRowMark, IdDocumentsByTheirExpiry) {
    struct Case {
        std::optional<int> days;
        std::optional<QString> mark;
    };
    const Case cases[] = {{91, std::nullopt}, {90, "Expiring"}, {0, "Expiring"}, {-1, "Expired"},
                          {-400, "Expired"},  {std::nullopt, std::nullopt}};
    // A finding that would mark a login "Leaked". It carries the document's own id, so it is not
    // passed over for belonging to another item.
    Finding leaked = finding("doc");
    leaked.pwned = 3;
    for (const auto& c : cases) {
        QJsonObject more;
        // The key is left out altogether when there is no number, so the last case tests an absent
        // expiry and not a null or a zero, which would read as "Expiring".
        if (c.days) more.insert("expires_in_days", *c.days);
        const Entry doc = entry_item("doc", "id_document", more);
        // The 999 only labels the case without an expiry in a failure message; it never reaches
        // the entry.
        EXPECT_EQ(EntryRow::finding(doc, nullptr), c.mark) << c.days.value_or(999);
        EXPECT_EQ(EntryRow::finding(doc, &leaked), c.mark) << "findings do not mark documents";
    }
    // Only documents count their expiry.
    EXPECT_EQ(EntryRow::finding(entry_item("card", "card", {{"expires_in_days", 3}}), nullptr), std::nullopt);
}

// The rules are tried in a fixed order, leaked, then weak, then reused, and the first that holds
// gives the one mark. With pwned 2 and reused 3 the row says "Leaked"; with a weak reason and
// reused 2 it says "Weak". An insecure address or a missing one-time code gives no mark in the
// row.
TEST(EntryRowMark, LoginsByTheFirstRuleTheirFindingMeets) {
    struct Case {
        const char* name;
        int pwned, reused;
        // Whether there is a reason decides, not its text: an empty string still means weak, so a
        // check for an empty text instead of an absent value would lose the mark.
        std::optional<QString> weak;
        bool insecure, missingTOTP;
        std::optional<QString> mark;
    };
    const Case cases[] = {
        {"leaked and reused", 2, 3, std::nullopt, false, false, "Leaked"},
        {"leaked and weak", 1, 0, "too short", false, false, "Leaked"},
        {"weak and reused", 0, 2, "too short", false, false, "Weak"},
        {"reused", 0, 1, std::nullopt, false, false, "Reused"},
        {"insecure address", 0, 0, std::nullopt, true, false, std::nullopt},
        {"no one-time code", 0, 0, std::nullopt, false, true, std::nullopt},
        {"weak with an empty reason", 0, 0, "", false, false, "Weak"},
    };
    for (const auto& c : cases) {
        Finding f = finding("L");
        f.pwned = c.pwned;
        f.reused = c.reused;
        f.weak = c.weak;
        f.insecure = c.insecure;
        f.missingTOTP = c.missingTOTP;
        EXPECT_EQ(EntryRow::finding(entry_item("L", "password"), &f), c.mark) << c.name;
        // The same finding on other kinds must give nothing, the unknown kind included, since that
        // one is treated as a text.
        for (const char* other : {"card", "note", "api_key", "gizmo"})
            EXPECT_EQ(EntryRow::finding(entry_item("L", other), &f), std::nullopt) << c.name << " on " << other;
    }
    // A null finding is a valid argument and means that nothing was reported for the item.
    EXPECT_EQ(EntryRow::finding(entry_item("L", "password"), nullptr), std::nullopt);
}

// Here the finding is looked up in the model by the entry's id. Two findings are about L, and the
// first in the list wins even though the second is the graver one, so the order of the report
// decides the mark.
TEST(EntryRowMark, TheModelGivesTheFirstFindingOfTheItemAndFollowsNewReports) {
    Harness h;
    Finding weak = finding("L");
    weak.weak = "common";
    Finding leaked = finding("L");
    leaked.pwned = 1;
    Finding other = finding("M");
    other.reused = 2;
    // M's finding stands between the two for L, so a lookup that ignored the id would give a wrong
    // mark.
    h.model->setFindings({weak, other, leaked});
    EXPECT_EQ(EntryRow::finding(entry_item("L", "password"), *h.model), "Weak");
    EXPECT_EQ(EntryRow::finding(entry_item("M", "password"), *h.model), "Reused");
    EXPECT_EQ(EntryRow::finding(entry_item("N", "password"), *h.model), std::nullopt);

    EntryMark mark;
    // Entry and model are set before the spy is made, so the signals of this set-up do not enter
    // the count below.
    mark.setEntry(entry_item("L", "password"));
    mark.setModel(h.model.get());
    QSignalSpy changed(&mark, &EntryMark::textChanged);
    EXPECT_EQ(mark.text(), "Weak");
    // The same two findings in the other order: the text goes from "Weak" to "Leaked", which is
    // the one change the spy must count.
    h.model->setFindings({leaked, weak});
    EXPECT_EQ(mark.text(), "Leaked");
    // Dropping the second finding leaves the first and so the same text. The count stays at 1
    // although the model did get a new list.
    h.model->setFindings({leaked});
    EXPECT_EQ(changed.count(), 1) << "the same mark signals nothing";
    h.model->setFindings({});
    // EntryMark gives an empty text where EntryRow::finding gives no value, so QML can bind to it
    // without a case for null.
    EXPECT_EQ(mark.text(), "");
    EXPECT_EQ(h.model->finding("L"), nullptr);
}

TEST(SiteIconsHost, TheBareLowerCaseHostOfAnAddress) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {" example.com ", "example.com"},
        {"https://Example.COM./x", "example.com"},
        {"\n http://user@Shop.Example.org:8443/a/b?c=d#e \t", "shop.example.org"},
        {"example.com/path", "example.com"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"https://[2001:db8::1]/", "2001:db8::1"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://.", std::nullopt},
        {"exa mple.com", std::nullopt},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(SiteIcons::host(address), host) << address.toStdString();
}

// Local endings count only as whole labels at the end: "app.localhost" is refused, while
// "localhost.example.com" and "mylocal.example" pass. A name of one label is refused, whatever it
// is. Digits alone do not make an address: "example.com1" passes, but "10.0.0.1." is refused even
// with its final dot. SiteIcons::host lets an IPv6 address through without brackets, so it has to
// be turned down here.
TEST(SiteIconsMayFetch, RefusesLocalNamesAddressesAndOddCharacters) {
    const std::pair<const char*, bool> cases[] = {
        {"example.com", true},
        {"xn--bcher-kva.example", true},
        {"shop.example.co.uk", true},
        {"Example.COM", true},
        {"a-b.example", true},
        {"1password.example", true},
        {"example.com1", true},
        {"intranet", false},
        {"localhost", false},
        {"LOCALHOST", false},
        {"app.localhost", false},
        {"nas.local", false},
        {".local", false},
        {"printer.home.arpa", false},
        {"db.internal", false},
        {"router.lan", false},
        {"wiki.intranet", false},
        {"mail.corp", false},
        {"localhost.example.com", true},
        {"mylocal.example", true},
        {"192.168.1.10", false},
        {"10.0.0.1.", false},
        {"2001:db8::1", false},
        {"example.com:443", false},
        {"exam%70le.com", false},
        {"exa_mple.com", false},
        {"exa mple.com", false},
        {"b\xC3\xBC" "cher.example", true},  // letters in the Unicode sense
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(SiteIcons::mayFetch(QString::fromUtf8(host)), allowed) << host;
}

TEST(SiteIconsStore, TheSwitchReadsAFlagAndOffClears) {
    tb::testing::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "settings.json").string());
    struct Case {
        const char* name;
        std::optional<QJsonValue> stored;
        bool enabled;
    };
    // Only a stored JSON false turns the icons off. An absent value, the text "false" and the
    // number 0 all leave them on, so a value of the wrong type acts like no value.
    const Case cases[] = {{"absent", std::nullopt, true},
                          {"false", QJsonValue(false), false},
                          {"true", QJsonValue(true), true},
                          {"a text", QJsonValue("false"), true},
                          {"a number", QJsonValue(0), true}};
    for (const auto& c : cases) {
        Settings settings(path, nullptr);
        // The cases share one settings file, so the value left by the case before has to go first,
        // or "absent" would not be absent on a later pass.
        settings.remove("siteIcons");
        if (c.stored) settings.set("siteIcons", *c.stored);
        SiteIcons icons(settings, nullptr);
        EXPECT_EQ(icons.enabled(), c.enabled) << c.name;
    }

    Settings settings(path, nullptr);
    // The last case left the number 0 in the file; removing it brings back the state of a user who
    // never touched the switch.
    settings.remove("siteIcons");
    SiteIcons icons(settings, nullptr);
    // One icon and one remembered request, so that switching off has something to clear in both
    // places.
    icons.setIcons({{"example.com", icon("example.com")}});
    icons.request("other.example");
    QSignalSpy enabled(&icons, &SiteIcons::enabledChanged);
    QSignalSpy table(&icons, &SiteIcons::iconsChanged);
    // The icons are on already, by default. The choice is still written down, so it becomes
    // explicit, but no signal goes out as the state is the same.
    icons.setEnabled(true);
    EXPECT_EQ(settings.value("siteIcons"), QJsonValue(true)) << "written even when unchanged";
    EXPECT_EQ(enabled.count(), 0);
    icons.setEnabled(false);
    EXPECT_EQ(settings.value("siteIcons"), QJsonValue(false));
    // A second Settings object on the same path reads the value back, which shows that it was
    // stored and not just kept in the first object.
    EXPECT_EQ(Settings(path, nullptr).value("siteIcons"), QJsonValue(false));
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_TRUE(icons.icons().isEmpty());
    EXPECT_TRUE(icons.tried().isEmpty());
    EXPECT_EQ(table.count(), 1);
    // Off, nothing is asked for; on again, nothing comes back by itself.
    icons.request("example.com");
    EXPECT_TRUE(icons.tried().isEmpty());
    // Switching on does not restore what switching off dropped: icons and remembered hosts both
    // stay empty until something asks again.
    icons.setEnabled(true);
    EXPECT_TRUE(icons.icons().isEmpty());
    EXPECT_TRUE(icons.tried().isEmpty());
}

TEST(SiteIconsStore, RequestsAreRememberedOnceForHostsThatMayBeFetched) {
    tb::testing::TempDir dir;
    Settings settings(QString::fromStdString((dir.path() / "settings.json").string()), nullptr);
    SiteIcons icons(settings, nullptr);
    icons.setIcons({{"have.example", icon("have.example")}});
    // Of these seven requests one host is remembered: the repeated one counts once, have.example
    // has its icon already, and the local names, the address and the empty host may not be
    // fetched.
    for (const char* host : {"a.example", "a.example", "have.example", "localhost", "nas.local", "10.0.0.1", ""})
        icons.request(host);
    EXPECT_EQ(icons.tried(), QSet<QString>{"a.example"});
    // An equal table (icons equal by host) signals nothing.
    QSignalSpy table(&icons, &SiteIcons::iconsChanged);
    // The size went from 32 to 128 pixels, but the id is the same, so the table counts as equal
    // and no signal is sent. A new picture under an old id does not by itself repaint a badge.
    icons.setIcons({{"have.example", icon("have.example", 128)}});
    EXPECT_EQ(table.count(), 0);
    // Now the key stays and the icon's id differs. That makes the table unequal, so tables are
    // compared by the icons in them and not by their keys alone.
    icons.setIcons({{"have.example", icon("other.example")}});
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(icons.icon("have.example")->id, "other.example");
    // The lookup does not fold case; callers must pass a host in the form that SiteIcons::host
    // gives.
    EXPECT_EQ(icons.icon("HAVE.example"), std::nullopt) << "exactly that host";
    // clear() forgets the remembered hosts as well as the icons. Without that a host once asked
    // for would stay in the set and not be asked for again.
    icons.clear();
    icons.request("a.example");
    EXPECT_EQ(icons.tried(), QSet<QString>{"a.example"}) << "cleared, it may be asked again";
}

TEST(ItemFilterValue, EqualityAndHashFollowNormalisedIds) {
    // The same word as one accented letter and as a plain letter with a combining accent:
    // different code units, the same text once normalised.
    const QString composed = QString::fromUtf8("caf\xC3\xA9"), decomposed = QString::fromUtf8("cafe\xCC\x81");
    EXPECT_EQ(ItemFilter::category(composed), ItemFilter::category(decomposed));
    // Filters that compare equal must hash equal, or the QSet lookup below would search the wrong
    // bucket and miss. Normalisation therefore has to be in both equality and hash.
    EXPECT_EQ(qHash(ItemFilter::category(composed)), qHash(ItemFilter::category(decomposed)));
    // Normalising goes no further than Unicode form: capitals and a trailing space still make a
    // different category.
    EXPECT_NE(ItemFilter::category("cards"), ItemFilter::category("Cards"));
    EXPECT_NE(ItemFilter::category("cards"), ItemFilter::category("cards "));
    EXPECT_NE(ItemFilter::all(), ItemFilter::favorites());
    // A category with an empty id is a filter of its own and does not fall back to "all".
    EXPECT_NE(ItemFilter::all(), ItemFilter::category(""));
    EXPECT_EQ(ItemFilter::favorites(), ItemFilter::favorites());
    EXPECT_EQ(ItemFilter(), ItemFilter::all());
    QSet<ItemFilter> keys{ItemFilter::category(composed), ItemFilter::all()};
    EXPECT_TRUE(keys.contains(ItemFilter::category(decomposed)));
    EXPECT_FALSE(keys.contains(ItemFilter::favorites()));
}

TEST(ItemFilterValue, ApplyKeepsTheOrderGiven) {
    ItemPrefs prefs;
    // The id m occurs twice on purpose, to show that filtering neither merges duplicates nor
    // sorts.
    const QList<Entry> entries{entry_item("m", "password"), entry_item("c", "card"), entry_item("m", "password"), entry_item("k", "api_key"),
                               entry_item("g", "gizmo")};
    // With no favourites the result is empty, not the whole list.
    EXPECT_EQ(entry_ids(ItemFilter::favorites().apply(entries, prefs)), QStringList{});
    EXPECT_EQ(entry_ids(ItemFilter::all().apply(entries, prefs)), (QStringList{"m", "c", "m", "k", "g"}));
    // An id that names no category filters nothing out, so the user sees the whole list. Compare
    // "passkeys" below: that is a known category, but none of these entries belongs to it, so its
    // result is empty.
    EXPECT_EQ(entry_ids(ItemFilter::category("nothing").apply(entries, prefs)), (QStringList{"m", "c", "m", "k", "g"}));
    EXPECT_EQ(entry_ids(ItemFilter::category("cards").apply(entries, prefs)), QStringList{"c"});
    // The entry of unknown kind comes along because it counts as a text, and texts are shown under
    // "dev" with the API keys.
    EXPECT_EQ(entry_ids(ItemFilter::category("dev").apply(entries, prefs)), (QStringList{"k", "g"}));
    EXPECT_EQ(entry_ids(ItemFilter::category("passkeys").apply(entries, prefs)), QStringList{});
    // Favourites are kept by id, so marking m once keeps both entries with that id. The result
    // follows the list, not the order of marking.
    prefs.toggleFavorite("m");
    prefs.toggleFavorite("k");
    EXPECT_EQ(entry_ids(ItemFilter::favorites().apply(entries, prefs)), (QStringList{"m", "m", "k"}));

    // The QML form reads the favourites it is given.
    QVariantList list;
    for (const Entry& e : entries) list << QVariant::fromValue(e);
    // The ids passed in decide here: c is kept although prefs has m and k as favourites. With
    // "all", the empty list of ids below is not looked at.
    const QVariantList kept = ItemFilter::favorites().apply(list, QStringList{"c"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].value<Entry>().id(), "c");
    EXPECT_EQ(ItemFilter::all().apply(list, {}).size(), 5);
}

TEST(ItemFilterValue, KindOfTheCategory) {
    // "dev" also takes in texts, yet it answers with one kind, the API key; do not use kind() to
    // tell which entries a category holds.
    EXPECT_EQ(ItemFilter::category("dev").kind(), ItemKind(ItemKind::apiKey));
    EXPECT_EQ(ItemFilter::category("cards").kind(), ItemKind(ItemKind::card));
    EXPECT_EQ(ItemFilter::category("nothing").kind(), std::nullopt);
    // Passkeys are a category without an item kind behind it, so this known id answers like an
    // unknown one.
    EXPECT_EQ(ItemFilter::category("passkeys").kind(), std::nullopt);
    EXPECT_EQ(ItemFilter::all().kind(), std::nullopt);
    EXPECT_EQ(ItemFilter::favorites().kind(), std::nullopt);
    // The form for QML stands for "no kind" with an invalid QVariant.
    EXPECT_FALSE(ItemFilter::all().kindValue().isValid());
}

TEST(FilterChipsCategories, FromTheEntriesOrTheModelAndTheSelectedOneStays) {
    Harness h;
    VaultsByID byID;
    // The model has three kinds of item and a passkey, so cases that read the model differ from
    // those that bring their own entries.
    h.model->setEntries({entry_item("c", "card"), entry_item("w", "wifi"), entry_item("k", "api_key")});
    h.model->setPasskeys({Passkey{.id = "p", .site = "example.com"}});
    using L = QList<Entry>;
    struct Case {
        const char* name;
        ItemFilter filter;
        // No value means that items and passkeys are taken from the model. An empty list is
        // something else: it says that there are no entries and keeps the model out of it.
        std::optional<L> entries;
        QStringList ids;
    };
    // Chips follow the fixed order of the categories, not that of the entries: an SSH key, a login
    // and an unknown kind give logins, dev, ssh. A selected category without items is put in at
    // its own place, as bank between wifi and dev, so a chip does not vanish while it is the
    // filter in use.
    const Case cases[] = {
        {"no entries", ItemFilter::all(), L{}, {}},
        {"no entries, favourites", ItemFilter::favorites(), L{}, {}},
        {"cards selected, none left", ItemFilter::category("cards"), L{}, {"cards"}},
        {"cards selected, other entries", ItemFilter::category("cards"), L{entry_item("n", "note")}, {"cards", "notes"}},
        {"entries in category order", ItemFilter::all(), L{entry_item("s", "ssh_key"), entry_item("l", "password"), entry_item("g", "gizmo")},
         {"logins", "dev", "ssh"}},
        {"entries never give passkeys", ItemFilter::all(), L{entry_item("p", "passkey")}, {}},
        {"unless selected", ItemFilter::category("passkeys"), L{}, {"passkeys"}},
        {"an unknown id gets no chip", ItemFilter::category("nothing"), L{}, {}},
        {"the model's items and passkeys", ItemFilter::all(), std::nullopt, {"cards", "wifi", "dev", "passkeys"}},
        {"the model and a selection", ItemFilter::category("bank"), std::nullopt,
         {"cards", "wifi", "bank", "dev", "passkeys"}},
    };
    for (const auto& c : cases) EXPECT_EQ(category_ids(FilterChips::categories(*h.model, c.filter, c.entries)), c.ids) << c.name;
    h.model->setPasskeys({});
    EXPECT_EQ(category_ids(FilterChips::categories(*h.model, ItemFilter::all(), std::nullopt)), (QStringList{"cards", "wifi", "dev"}));

    // The chip row's object follows the model and the filter.
    ChipCategories chips;
    chips.setModel(h.model.get());
    // The spy starts after the model is set, so only the four changes that follow are counted.
    QSignalSpy changed(&chips, &ChipCategories::categoriesChanged);
    EXPECT_EQ(chips.categoryList().size(), 3);
    h.model->setEntries({entry_item("c", "card")});
    EXPECT_EQ(chips.categoryList().size(), 1);
    // No entry belongs to "ids"; its chip is there just because it is selected, beside the one for
    // cards.
    chips.setFilter(ItemFilter::category("ids"));
    EXPECT_EQ(chips.categoryList().size(), 2);
    // Setting a list on the object, even an empty one, takes the place of the model's entries, so
    // the chip for cards goes.
    chips.setEntries(QVariantList{});
    EXPECT_EQ(chips.categoryList().size(), 1) << "only the selected one";
    chips.setFilter(ItemFilter::all());
    EXPECT_EQ(chips.categoryList().size(), 0);
    // One signal for each of the four steps above: the model's entries, the filter, the own
    // entries and the filter again.
    EXPECT_EQ(changed.count(), 4);
}

TEST(VaultIconLock, SticksOutOfTheFolderAndIsCutOutWithAMargin) {
    const LockPlacement place = place_lock(QRectF(2, 4, 20, 16));
    // The lock is 0.62 of the folder's height and 0.8 as wide as high, and the margin is 0.14 of
    // its height. For a folder 16 high that is 9.92, 7.936 and 1.3888, so the lock ends at 23.5872
    // on the right and 21.3888 at the bottom.
    const qreal h = 16 * 0.62, w = h * 0.8, s = h * 0.14;
    EXPECT_DOUBLE_EQ(place.lock.height(), h);
    EXPECT_DOUBLE_EQ(place.lock.width(), w);
    EXPECT_NEAR(place.lock.right(), 22 + w / 5, 1e-9) << "a fifth of its width out to the right";
    EXPECT_NEAR(place.lock.bottom(), 20 + h * 0.14, 1e-9) << "14 % of its height out at the bottom";
    EXPECT_EQ(place.cut, place.lock.adjusted(-s, -s, s, s));
    // A small folder still gets a margin of a point.
    const LockPlacement small = place_lock(QRectF(0, 0, 8, 6));
    EXPECT_EQ(small.cut, small.lock.adjusted(-1, -1, 1, 1));

    // Painted: the margin around the lock is cut out of the folder; the
    // folder and the lock keep their colour.
    LockedFolder folder;
    QFont font;
    font.setPixelSize(96);
    folder.setFont(font);
    folder.setProperty("color", QColor(Qt::red));
    // The item is in no window or layout here, so it has to be given its size by hand; the image
    // below takes the same size.
    folder.setSize(QSizeF(folder.implicitWidth(), folder.implicitHeight()));
    QImage image(folder.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // The image starts out transparent, so an alpha of 0 at the gap means that nothing is left of
    // the folder there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    folder.paint(&painter);
    painter.end();
    // Where the lock sits, from the folder glyph's own bounds.
    QFont symbols(QString::fromLatin1(symbol_font));
    symbols.setPixelSize(96);
    QPainterPath glyph;
    // The glyph is laid out with the same font size as the item and its baseline one ascent down,
    // so its bounds can stand for those of the painted folder. If the item places its glyph in
    // another way, the three points below move off their targets.
    glyph.addText(QPointF(0, QFontMetricsF(symbols).ascent()), symbols, symbol_glyph("folder"));
    const QRectF bounds = glyph.boundingRect();
    const LockPlacement at = place_lock(bounds);
    const qreal margin = at.lock.left() - at.cut.left();
    // Half a margin to the left of the lock and a quarter of its height up: inside the cut, yet
    // over the folder, so this pixel would be red if nothing were cut out.
    const QPoint gap(qRound(at.lock.left() - margin / 2), qRound(at.lock.bottom() - at.lock.height() / 4));
    // Left of and above the lock in the lower right corner, well clear of the cut.
    const QPoint body(qRound(bounds.left() + bounds.width() / 4), qRound(bounds.center().y() + bounds.height() / 8));
    // Low in the middle of the lock, where its body is solid.
    const QPoint lock(qRound(at.lock.center().x()), qRound(at.lock.bottom() - at.lock.height() / 8));
    EXPECT_EQ(image.pixelColor(body), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(gap).alpha(), 0) << "cut out of the folder";
    EXPECT_EQ(image.pixelColor(lock), QColor(Qt::red));
}

}  // namespace kit_items_test
