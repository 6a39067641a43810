// The browser window's rows: what a section, chip and search keep, the two
// orders, the passkey rows, and the headings, in a fixed zone on a fixed
// day.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "browser_fixtures.hpp"
#include "browser_rows.hpp"
#include "model_harness.hpp"
#include "scoped_zone.hpp"

namespace browser_rows_test {

using tb::app::Entry;
using tb::app::Passkey;
using tb::app::SidebarItem;
using tb::app::SortOrder;
using tb::app::kit::ItemFilter;
using tb::testing::browser_item;
using tb::testing::browser_vault;
using tb::testing::group_lines;
using tb::testing::Harness;
using tb::testing::row_ids;
using tb::testing::ScopedZone;
namespace rows = tb::app::rows;
using Section = SidebarItem::Case;

namespace {

// An undefined value stands for an entry without a name key, which lets a case tell a missing name
// from an empty one. Other values go into the JSON as they are, numbers included.
Entry named(const QJsonValue& name) {
    QJsonObject o{{"id", "x"}, {"kind", "password"}, {"vault_id", "P"}};
    if (!name.isUndefined()) o.insert("name", name);
    return Entry(o, {});
}

// The id serves as the name too, so one word identifies an entry in the grouped output. An empty
// time leaves updated_at out and makes an undated entry.
Entry changed(const QString& id, const QString& at) {
    QJsonObject o{{"id", id}, {"name", id}, {"kind", "password"}, {"vault_id", "P"}};
    if (!at.isEmpty()) o.insert("updated_at", at);
    return Entry(o, {});
}

// New York, where 03:00 UTC is the evening before.
const QDate today(2024, 9, 15);

}  // namespace

// The name is trimmed, its first grapheme is taken, and a letter becomes the heading in upper
// case; digits, symbols, emoji and blank names share "#". Traced: "  zed" loses its two blanks,
// gives "z" and then "Z".
TEST(BrowserTitleHeadings, TakeTheFirstCharacterUpperCasedOrHash) {
    struct Case {
        QJsonValue name;
        const char16_t* heading;
    };
    // A heading can be longer than one code unit, as with "SS" or an E with its combining accent,
    // so whole strings are compared. The digraph expects its full capital, not the title-case
    // form.
    const Case cases[] = {
        {"apple", u"A"},
        {"Apple", u"A"},
        {"ßx", u"SS"},                // the full mapping: two letters
        {"Éclair", u"É"},              // its own group, not E
        {"e\u0301t\u00e9", u"E\u0301"},  // a whole grapheme, combining mark kept
        {"ǆemal", u"Ǆ"},
        {"ωmega", u"Ω"},
        {"あさ", u"あ"},                 // a letter without case
        {"  zed", u"Z"},
        {"\u00a0\u2003\tquay", u"Q"},    // space separators and tab trimmed
        {"9lives", u"#"},
        {"$x", u"#"},
        {"😀 smile", u"#"},
        {"   ", u"#"},
        {"", u"#"},
        {"\nline", u"#"},  // line breaks are not trimmed
        {QJsonValue(), u"#"},  // no name at all
        {42, u"#"},            // a name that is no text
    };
    for (const Case& c : cases) {
        // A default QJsonValue is null, not undefined. The null row is turned into an undefined
        // value so that named() leaves the key out; without this the case would test a JSON null.
        const QJsonValue name = c.name.isNull() ? QJsonValue(QJsonValue::Undefined) : c.name;
        EXPECT_EQ(rows::groupTitle(named(name), SortOrder::title, today), QString::fromUtf16(c.heading))
            << c.name.toString().toStdString();
    }
}

// The zone is fixed and the day is passed in, so the outcome doesn't hang on the clock or zone of
// the machine.
TEST(BrowserEditedHeadings, TodayYesterdayMonthOrEarlierInTheCurrentZone) {
    ScopedZone zone("America/New_York");
    struct Case {
        const char* at;
        const char* heading;
    };
    // New York is four hours behind UTC in September. 04:30 UTC on the 1st is 00:30 there and
    // still September, while 03:30 UTC is 23:30 on August 31: those two rows sit on either side of
    // the month's edge.
    const Case cases[] = {
        {"2024-09-15T14:00:00Z", "Today"},
        {"2024-09-16T03:30:00Z", "Today"},      // 23:30 the same evening in New York
        {"2024-09-15T03:00:00Z", "Yesterday"},  // 23:00 the evening before
        {"2024-09-14T12:00:00Z", "Yesterday"},
        {"2024-09-13T12:00:00Z", "September 2024"},
        {"2024-09-20T12:00:00Z", "September 2024"},  // a clock ahead: not Today
        {"2024-09-01T04:30:00Z", "September 2024"},
        {"2024-09-01T03:30:00Z", "August 2024"},     // still August 31 there
        {"2023-12-31T12:00:00Z", "December 2023"},
        {"", "Earlier"},
        {"yesterday", "Earlier"},  // unreadable counts as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows::groupTitle(changed("x", c.at), SortOrder::edited, today), c.heading) << c.at;
    // Another zone, another day.
    ScopedZone tokyo("Asia/Tokyo");
    // The instant that was Yesterday in New York is noon on September 15 in Tokyo, nine hours
    // ahead of UTC, so a zone remembered from an earlier call would give the wrong heading.
    EXPECT_EQ(rows::groupTitle(changed("x", "2024-09-15T03:00:00Z"), SortOrder::edited, today), "Today");
}

// groups() neither sorts nor merges: a new group starts where the heading differs from that of the
// entry before. The caller's order survives, and a heading can't serve as a unique key.
TEST(BrowserGroups, AreRunsOfNeighboursSoAHeadingCanReturn) {
    ScopedZone zone("America/New_York");
    // In edited order: newest first, a time later this month leads, undated
    // last, equal times in list order.
    const QList<Entry> edited{
        changed("ahead", "2024-09-20T12:00:00Z"), changed("today", "2024-09-15T14:00:00Z"),
        changed("same1", "2024-09-14T12:00:00Z"), changed("same2", "2024-09-14T12:00:00Z"),
        changed("early", "2024-09-02T12:00:00Z"), changed("august", "2024-08-30T12:00:00Z"),
        changed("never", ""),
    };
    // "September 2024" comes twice because Today and Yesterday lie between the entry of the 20th
    // and that of the 2nd. Joining them would move one of the two out of edited order.
    EXPECT_EQ(group_lines(rows::groups(edited, SortOrder::edited, today)),
              (QStringList{"September 2024: ahead", "Today: today", "Yesterday: same1 same2", "September 2024: early",
                           "August 2024: august", "Earlier: never"}));

    QList<Entry> titled;
    for (const char* name : {"apple", "Avocado", "banana", "Äpfel", "anchor", "9", "$"}) {
        QJsonObject o{{"id", name}, {"name", name}, {"kind", "password"}, {"vault_id", "P"}};
        titled.append(Entry(o, {}));
    }
    EXPECT_EQ(group_lines(rows::groups(titled, SortOrder::title, today)),
              (QStringList{"A: apple Avocado", "B: banana", "Ä: Äpfel", "A: anchor", "#: 9 $"}));
    EXPECT_TRUE(rows::groups({}, SortOrder::title, today).isEmpty());
}

// Against the first row, each later row changes just one of section, chip, search or order, so a
// failure points at one stage.
TEST(BrowserShown, SectionThenChipThenSearchThenOrder) {
    Harness h;
    tb::testing::fill(*h.model, {browser_vault("P", "Personal", true), browser_vault("W", "Work")},
                      {browser_item("a", "Alpha", {{"updated_at", "2024-09-10T10:00:00Z"}, {"username", "ann"}}),
                       browser_item("b", "Beta card", {{"kind", "card"}, {"updated_at", "2024-09-12T10:00:00Z"}}),
                       browser_item("c", "Gamma", {{"vault_id", "W"}}),
                       browser_item("d", "Delta", {{"updated_at", "2024-09-12T10:00:00Z"}, {"vault_id", "W"}})});
    // Favourites are kept in the preferences and not in the item's JSON, so b is marked through
    // the model. The favourites section and the favourites chip both read this mark.
    h.model->prefs()->toggleFavorite("b");
    struct Case {
        SidebarItem section;
        ItemFilter filter;
        QString search;
        SortOrder order;
        QStringList ids;
    };
    const SidebarItem all = SidebarItem::section(Section::all);
    // In edited order b and d share September 12, a follows with September 10, and c has no time
    // and comes last. One blank finds "Beta card", the sole name here that contains one.
    const Case cases[] = {
        {all, ItemFilter::all(), "", SortOrder::title, {"a", "b", "c", "d"}},
        {all, ItemFilter::all(), "", SortOrder::edited, {"b", "d", "a", "c"}},  // equal times keep list order
        {SidebarItem::vault("W"), ItemFilter::all(), "", SortOrder::title, {"c", "d"}},
        {SidebarItem::section(Section::favorites), ItemFilter::all(), "", SortOrder::title, {"b"}},
        {all, ItemFilter::favorites(), "", SortOrder::title, {"b"}},
        {all, ItemFilter::category("cards"), "", SortOrder::title, {"b"}},
        {all, ItemFilter::all(), "ANN", SortOrder::title, {"a"}},     // username, any case
        {all, ItemFilter::all(), "work", SortOrder::title, {"c", "d"}},  // the vault's title
        {all, ItemFilter::all(), " ", SortOrder::title, {"b"}},       // one blank is a search for a blank
        {all, ItemFilter::all(), "zzz", SortOrder::title, {}},
        {SidebarItem::section(Section::trash), ItemFilter::all(), "", SortOrder::title, {}},
        {SidebarItem::section(Section::files), ItemFilter::all(), "", SortOrder::title, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(row_ids(rows::shown(*h.model, c.section, c.filter, c.search, c.order)), c.ids)
            << int(c.section.kind) << " " << c.search.toStdString();
}

TEST(BrowserShown, SpecialPagesShowNoItems) {
    struct Case {
        SidebarItem section;
        bool items;
    };
    const Case cases[] = {
        {SidebarItem::section(Section::all), true},       {SidebarItem::section(Section::favorites), true},
        {SidebarItem::section(Section::recent), true},    {SidebarItem::category("logins"), true},
        {SidebarItem::vault("V"), true},                  {SidebarItem::section(Section::trash), false},
        {SidebarItem::section(Section::passwordHealth), false}, {SidebarItem::section(Section::files), false},
        {SidebarItem::bucket("B"), false},
    };
    // The kind of section alone decides: no model is passed, so the vault V and the bucket B need
    // not exist.
    for (const Case& c : cases) EXPECT_EQ(rows::showsItems(c.section), c.items) << int(c.section.kind);
}

TEST(BrowserPasskeys, OnlyUnderThePasskeysChipBySiteOrUserName) {
    // The texts let a hit be traced to one field: "github" occurs just in the first key's site,
    // "BOB" just in the second key's user name, "Robert" just in its display name.
    auto key = [](const char* id, const char* site, const char* user, const char* display) {
        Passkey p;
        p.id = id;
        p.site = site;
        p.userName = user;
        p.displayName = display;
        return p;
    };
    const QList<Passkey> all{key("1", "GitHub.com", "ann", "Ann Work"), key("2", "example.org", "Bob", "Robert")};
    auto ids = [](const QList<Passkey>& keys) {
        QStringList out;
        for (const Passkey& p : keys) out << p.id;
        return out;
    };
    const ItemFilter chip = ItemFilter::category("passkeys");
    EXPECT_TRUE(rows::passkeys(all, ItemFilter::all(), "").isEmpty());
    EXPECT_TRUE(rows::passkeys(all, ItemFilter::category("logins"), "").isEmpty());
    EXPECT_EQ(ids(rows::passkeys(all, chip, "")), (QStringList{"1", "2"}));
    EXPECT_EQ(ids(rows::passkeys(all, chip, "github")), (QStringList{"1"}));
    EXPECT_EQ(ids(rows::passkeys(all, chip, "BOB")), (QStringList{"2"}));
    EXPECT_TRUE(rows::passkeys(all, chip, "Robert").isEmpty());  // the display name is not searched
}

TEST(BrowserSortOrder, ReadsTitleForAnythingButEdited) {
    EXPECT_EQ(tb::app::sort_order(QString("edited")), SortOrder::edited);
    // A missing setting, an unknown text, an empty one and a wrongly cased "Edited" fall back to
    // title order, so a bad stored value still gives a usable list.
    for (auto stored : {std::optional<QString>(), std::optional<QString>("title"), std::optional<QString>("bogus"),
                        std::optional<QString>("Edited"), std::optional<QString>("")})
        EXPECT_EQ(tb::app::sort_order(stored), SortOrder::title);
    EXPECT_EQ(tb::app::sort_order_text(SortOrder::edited), "edited");
    EXPECT_EQ(tb::app::sort_order_text(SortOrder::title), "title");
}

}  // namespace browser_rows_test
