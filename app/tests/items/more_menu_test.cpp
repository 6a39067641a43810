// The detail page's pure builders: the More menu's entries, the title of
// its value entry, the Vaults card's rows and the removal lists.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "browser_fixtures.hpp"
#include "more_menu.hpp"
#include "removal_vaults.hpp"
#include "vaults_card.hpp"

namespace more_menu_test {

using tb::app::Entry;
using tb::app::MoreEntry;
using tb::app::Vault;
using tb::app::VaultsByID;
using tb::app::VaultsCard;
using tb::testing::browser_vault;
namespace MoreMenu = tb::app::MoreMenu;

namespace {

// P "Personal", W "Work", R read-only, X writable, T a team's.
QList<Vault> vaults() {
    // The order matters: others() walks this list, so the expected submenus read [W X T]. The
    // roles cover both sides of the write check: R is "read", X is "write", and T is built
    // straight from JSON with no role at all and still has to count as writable.
    return {browser_vault("P", "Personal", true), browser_vault("W", "Work"),
            browser_vault("R", "Shared", false, "read"), browser_vault("X", "Extra", false, "write"),
            Vault::from(QJsonObject{{"id", "T"}, {"name", "Team"}, {"team", "Acme"}, {"team_id", "t1"}})};
}

Vault vault(const QString& id) {
    for (const Vault& v : vaults())
        if (v.id == id) return v;
    return {};
}

// An item "a" named "Alpha" filed in those vaults (its own the first).
Entry item(const QStringList& in, const QJsonObject& more = {}) {
    // The held vaults carry nothing but their id, so names and roles have to come from the byID
    // map handed to Entry. With {"R", "P"} the vault_id becomes R and both ids land in vaults.
    QJsonArray held;
    for (const QString& id : in) held.append(QJsonObject{{"id", id}});
    QJsonObject raw{{"id", "a"}, {"name", "Alpha"}, {"kind", "password"}, {"vault_id", in.value(0)}, {"vaults", held}};
    // Inserted last so that a test can replace a default as well as add to it: {"kind", "wifi"}
    // overwrites "password", while {"versions", 2} is a new key.
    for (auto it = more.begin(); it != more.end(); ++it) raw.insert(it.key(), it.value());
    VaultsByID byID;
    for (const Vault& v : vaults()) byID.insert(v.id, v);
    return Entry(raw, byID);
}

QStringList ids(const QList<Vault>& list) {
    QStringList out;
    for (const Vault& v : list) out << v.id;
    return out;
}

// "copyValue", "addTo[X T]", "history-" when disabled, "delete!" destructive.
QStringList shown(const QList<MoreEntry>& entries) {
    // The marks go on in a fixed order, vault ids, then "-", then "!", and the expected lists rely
    // on it. An entry with no vaults shows no brackets, so a bare "addTo" in a result would mean a
    // submenu offered with nothing in it.
    QStringList out;
    for (const MoreEntry& e : entries) {
        QString s = e.name();
        if (!e.vaults.isEmpty()) s += "[" + ids(e.vaults).join(' ') + "]";
        if (!e.enabled) s += "-";
        if (e.destructive) s += "!";
        out << s;
    }
    return out;
}

// Gives the vaults the item could still go to: not read-only, and not already holding it. An item
// in P and W leaves X and T, since R drops out by its role. A read-only page gets an empty list,
// whatever the item is in.
QList<Vault> others(const Entry& e, bool readOnly = false) {
    QList<Vault> out;
    if (readOnly) return out;
    for (const Vault& v : vaults())
        if (v.role != QStringLiteral("read") && !e.isIn(v.id)) out << v;
    return out;
}

// The vault looked at falls back to the item's own one when inVault is empty or names a vault the
// item is not filed in. For an item in P and W with inVault "W", here is W and not P. The result
// is filled by position, so the order of Page's fields counts.
MoreMenu::Page page(const Entry& e, const QString& inVault = {}, bool readOnly = false) {
    Vault here = e.vault();
    for (const Vault& v : e.vaults())
        if (v.id == inVault) here = v;
    return {e, here, others(e, readOnly), inVault, readOnly};
}

}  // namespace

TEST(MoreMenu, EntriesByTheirConditions) {
    const QJsonObject secret{{"value", "pw"}, {"username", "ann"}, {"versions", 2}};
    // The common end of the menu for an item that can be shared and has a history. Where sharing
    // is missing or history is disabled, the cases write their lists out in full instead.
    const QStringList tail{"share", "sharingHistory", "history", "divider", "delete!"};
    struct Case {
        const char* what;
        MoreMenu::Page page;
        QStringList entries;
    };
    // removeHere needs two things at once: the item is viewed inside a vault, and it has another
    // vault to stay in. P and W seen with no inVault lack the first, P alone seen in P lacks the
    // second, P and W seen in W meet both. Read-only pages lose the tail too, so with nothing to
    // copy the menu is empty, without a stray divider.
    const Case cases[] = {
        {"one vault, every copy", page(item({"P"}, secret)),
         QStringList{"copyValue", "copyUsername", "divider", "addTo[W X T]", "moveTo[W X T]", "duplicate"} + tail},
        {"an empty password: the username heads the menu", page(item({"P"}, {{"username", "ann"}, {"versions", 2}})),
         QStringList{"copyUsername", "divider", "addTo[W X T]", "moveTo[W X T]", "duplicate"} + tail},
        {"two vaults seen from a list of several: no removal", page(item({"P", "W"}, secret)),
         QStringList{"copyValue", "copyUsername", "divider", "addTo[X T]", "moveTo[X T]", "duplicate"} + tail},
        {"two vaults seen inside one", page(item({"P", "W"}, secret), "W"),
         QStringList{"copyValue", "copyUsername", "divider", "addTo[X T]", "moveTo[X T]", "removeHere", "duplicate"} +
             tail},
        {"inside the one vault it is in: no removal", page(item({"P"}, secret), "P"),
         QStringList{"copyValue", "copyUsername", "divider", "addTo[W X T]", "moveTo[W X T]", "duplicate"} + tail},
        {"viewed in a read-only vault: no writing to it", page(item({"R", "P"}, secret), "R"),
         QStringList{"copyValue", "copyUsername", "divider"} + tail},
        {"every other vault holds it or is read-only: no submenus", page(item({"P", "W", "X", "T"}, secret), "P"),
         QStringList{"copyValue", "copyUsername", "divider", "removeHere", "duplicate"} + tail},
        {"read-only page: the copies only", page(item({"P", "W"}, secret), "W", true),
         QStringList{"copyValue", "copyUsername"}},
        {"read-only page with nothing to copy: empty", page(item({"P"}), "", true), QStringList{}},
        {"read-only Wi-Fi with a network: its QR code",
         page(item({"P"}, {{"kind", "wifi"}, {"details", QJsonObject{{"ssid", "Home"}}}}), "", true),
         QStringList{"showQR"}},
        {"Wi-Fi without a network name: no QR code", page(item({"P"}, {{"kind", "wifi"}}), "", true), QStringList{}},
        {"no versions count: history disabled", page(item({"P"})),
         QStringList{"divider", "addTo[W X T]", "moveTo[W X T]", "duplicate", "share", "sharingHistory", "history-",
                     "divider", "delete!"}},
        {"a count of 0: disabled", page(item({"P"}, {{"versions", 0}})),
         QStringList{"divider", "addTo[W X T]", "moveTo[W X T]", "duplicate", "share", "sharingHistory", "history-",
                     "divider", "delete!"}},
        {"a count as text: disabled", page(item({"P"}, {{"versions", "3"}})),
         QStringList{"divider", "addTo[W X T]", "moveTo[W X T]", "duplicate", "share", "sharingHistory", "history-",
                     "divider", "delete!"}},
        {"identity: no sharing", page(item({"P"}, {{"kind", "identity"}, {"versions", 1}})),
         QStringList{"divider", "addTo[W X T]", "moveTo[W X T]", "duplicate", "history", "divider", "delete!"}},
        {"card: no sharing", page(item({"P"}, {{"kind", "card"}, {"versions", 1}})),
         QStringList{"divider", "addTo[W X T]", "moveTo[W X T]", "duplicate", "history", "divider", "delete!"}},
        {"an unknown kind shares", page(item({"P"}, {{"kind", "gizmo"}, {"versions", 1}})),
         QStringList{"divider", "addTo[W X T]", "moveTo[W X T]", "duplicate"} + tail},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(MoreMenu::entries(c.page)), c.entries) << c.what;
}

TEST(MoreMenu, TitlesAndActionNames) {
    const auto entries = MoreMenu::entries(page(item({"P", "W"}, {{"value", "pw"}, {"username", "u"}}), "W"));
    QStringList titles;
    for (const MoreEntry& e : entries) titles << e.title;
    // Dividers are entries as well and have an empty title, so they hold places 3 and 11 of the
    // twelve.
    EXPECT_EQ(titles, (QStringList{"Copy Password", "Copy Username", "", "Add to Vault", "Move to",
                                   "Remove from This Vault", "Duplicate", "Share…", "Sharing History",
                                   "Item History…", "", "Delete"}));
    // Each name has to lead back to the action it came from, the dividers' included. The lookup
    // takes names, not titles, and case counts: the last entry is named "delete", so "Delete"
    // finds nothing.
    for (const MoreEntry& e : entries) EXPECT_EQ(MoreMenu::action(e.name()), e.action) << e.name().toStdString();
    EXPECT_EQ(MoreMenu::action("Delete"), std::nullopt);
    EXPECT_EQ(MoreMenu::action(""), std::nullopt);
}

TEST(MoreMenu, CopyValueTitleByKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"password", "Copy Password"},      {"wifi", "Copy Password"},
        {"server", "Copy Password"},        {"card", "Copy Card Number"},
        {"note", "Copy Note"},              {"ssh_key", "Copy Private Key"},
        {"bank_account", "Copy Account Number"}, {"software_license", "Copy Licence Key"},
        {"api_key", "Copy Value"},          {"identity", "Copy Value"},
        {"text", "Copy Value"},             {"id_document", "Copy Value"},
        {"passkey", "Copy Value"},          {"gizmo", "Copy Value"},
        // Kinds compare exactly.
        {"Password", "Copy Value"},         {"", "Copy Value"},
    };
    // The item is built with no value at all, so the title rests on the kind and not on whether
    // there is something to copy.
    for (const auto& [kind, title] : cases)
        EXPECT_EQ(MoreMenu::copyValueTitle(item({"P"}, {{"kind", kind}})), title) << kind;
}

TEST(RemovalVaults, OnlyWritableVaultsAndWithInVaultOnlyThatOne) {
    struct Case {
        QStringList in;
        const char* inVault;
        QStringList offered;
    };
    // The offered vaults keep the order in which the item lists them, with the read-only ones left
    // out: P, R, W gives P, W. An inVault narrows that list and adds nothing to it: X comes up for
    // an item in P and X, not for one in P and W.
    const Case cases[] = {
        {{"P", "W"}, "", {"P", "W"}},
        {{"P", "R", "W"}, "", {"P", "W"}},
        {{"P", "W"}, "W", {"W"}},
        // Inside a read-only vault nothing is offered, with inVault too.
        {{"P", "R"}, "R", {}},
        {{"R"}, "", {}},
        // A vault the item is not filed in.
        {{"P", "W"}, "X", {}},
        {{"P", "X"}, "X", {"X"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(tb::app::removal_vaults(item(c.in), c.inVault)), c.offered) << c.in.join(',').toStdString()
                                                                                  << " in " << c.inVault;
}

TEST(VaultsCard, RowsAddRowAndFootnote) {
    // Rows as "id" + "~" shared + "x" removable + "_" divider.
    auto rows = [](const VaultsCard& card) {
        QStringList out;
        for (const auto& r : card.rows)
            out << r.vault.id + (r.shared ? "~" : "") + (r.removable ? "x" : "") + (r.divider ? "_" : "");
        return out;
    };
    struct Case {
        const char* what;
        QStringList in;
        bool readOnly;
        QStringList rows;
        bool addRow, addEnabled;
        QStringList adds;
        QString footnote;
    };
    const QString two = "One item in 2 vaults: a change here changes it in all of them.";
    // The last row has a divider only when the add row follows, hence "P_" on a writable page and
    // "P" on a read-only one. Removal takes a second vault and a role that can write: P beside R
    // gets its "x", R does not. With every writable vault taken, the add row stays but is
    // disabled. The footnote needs several vaults and a writable page, so the read-only page with
    // two has none.
    const Case cases[] = {
        {"one vault", {"P"}, false, {"P_"}, true, true, {"W", "X", "T"}, ""},
        {"two vaults, one read-only", {"P", "R"}, false, {"Px_", "R_"}, true, true, {"W", "X", "T"}, two},
        {"read-only page", {"P", "W"}, true, {"P_", "W"}, false, false, {}, ""},
        {"read-only page, one vault", {"P"}, true, {"P"}, false, false, {}, ""},
        {"no other writable vault", {"P", "W", "X", "T"}, false, {"Px_", "Wx_", "Xx_", "T~x_"}, true, false, {},
         "One item in 4 vaults: a change here changes it in all of them."},
    };
    for (const Case& c : cases) {
        const Entry e = item(c.in);
        // Both the list and the flag follow readOnly: others() already returns nothing for a
        // read-only page, and build() needs the flag to leave out the add row, which an empty list
        // alone only disables.
        const VaultsCard card = VaultsCard::build(e, others(e, c.readOnly), c.readOnly);
        EXPECT_EQ(rows(card), c.rows) << c.what;
        EXPECT_EQ(card.addRow, c.addRow) << c.what;
        EXPECT_EQ(card.addEnabled, c.addEnabled) << c.what;
        EXPECT_EQ(ids(card.addVaults), c.adds) << c.what;
        EXPECT_EQ(card.footnote, c.footnote) << c.what;
    }
    // The default personal vault shows its title.
    EXPECT_EQ(VaultsCard::build(item({"P"}), {}, false).rows.front().vault.title(), "Personal");
}

}  // namespace more_menu_test
