// The approval sheet's page model on the fake core: the vault picked for
// a request's hint, the production test, the number field, when Allow is
// possible, the key list and its footer, and the short date text.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

#include "cloud_agent_sections.hpp"
#include "scoped_zone.hpp"
#include "sheet_fixtures.hpp"

namespace cloud_agent_sheet_test {

using tb::app::CloudAgents;
using tb::app::CloudAgentSheetModel;
using tb::app::CloudAgentsSections;
using tb::app::Vault;
using tb::testing::fill;
using tb::testing::sheet_item;
using tb::testing::sheet_request;
using tb::testing::sheet_vault;
using tb::testing::SheetDesk;

namespace {

// Every case builds a Page of its own, so no choice carries over from one case to the next. The
// page works on the desk's model and agents, which live in the base struct; as a member of the
// derived struct it is destroyed before them, so it never outlives what it points at.
struct Page : SheetDesk {
    CloudAgentSheetModel page;
    Page() {
        page.setModel(h.model.get());
        page.setAgents(&agents);
    }
    // The vaults given, each holding one item.
    void vaults(const QList<Vault>& list) {
        // A vault declared with a count of 0 gets an item here too. The cases with empty vaults
        // therefore show that pickVault() goes by the vault's own count and not by the item list.
        QList<QJsonObject> items;
        for (const Vault& v : list) items << sheet_item("i-" + v.id, "KEY", v.id);
        fill(*h.model, list, items);
    }
    // The request has to be set first, because its hint is what pickVault() matches against the
    // vaults.
    void pick(std::optional<QString> hint) {
        page.setRequest(sheet_request("r1", false, hint));
        page.pickVault();
    }
};

}  // namespace

TEST(CloudAgentSheetVault, PickedByIdThenNameThenCaseThenPersonal) {
    // Both are default vaults, but this one belongs to a team and the next does not. They tell
    // "the default vault of no team" apart from "any default vault".
    const Vault teamDefault = sheet_vault("t", "Shared", true, 1, QString("Acme"));
    const Vault mine = sheet_vault("m", "Mine", true);
    struct Case {
        const char* name;
        QList<Vault> vaults;
        std::optional<QString> hint;
        QString picked;
        bool missed;
    };
    // The order of the vaults in a row matters. In the first row "Work" is the name of vault "a"
    // and the id of the second vault, and the id wins although "a" comes earlier. In the second
    // row "work" comes first, yet the exact "Work" is taken, so a looser match may only be tried
    // once the stricter one has failed for the whole list.
    const Case cases[] = {
        {"an id beats a name", {sheet_vault("a", "Work"), sheet_vault("Work", "Other")}, "Work", "Work", false},
        {"an exact name beats a case-only one", {sheet_vault("a", "work"), sheet_vault("b", "Work")}, "Work", "b", false},
        {"a name in another case", {sheet_vault("a", "Ops"), sheet_vault("b", "Work")}, "WORK", "b", false},
        {"the title in another case", {sheet_vault("a", "Ops"), sheet_vault("b", "personal", true)}, "PERSONAL", "b",
         false},
        {"a hint with blanks around it", {sheet_vault("a", "Ops"), sheet_vault("b", "Work")}, "  Work\t", "b", false},
        {"Personal takes the default vault of no team", {teamDefault, sheet_vault("o", "Ops"), mine}, "  personal ",
         "m", false},
        {"Personal with only a team's default vault", {teamDefault, sheet_vault("o", "Ops")}, "Personal", "t", true},
        {"blanks are no hint", {sheet_vault("o", "Ops"), mine}, " \t ", "m", false},
        {"an empty hint is none", {sheet_vault("o", "Ops"), mine}, "", "m", false},
        {"no hint: the default vault of no team", {teamDefault, sheet_vault("o", "Ops"), mine}, std::nullopt, "m",
         false},
        {"no hint: else any default vault", {sheet_vault("o", "Ops"), teamDefault}, std::nullopt, "t", false},
        {"no hint: else the first", {sheet_vault("o", "Ops"), sheet_vault("q", "Qa")}, std::nullopt, "o", false},
        {"a hint that matches nothing", {sheet_vault("o", "Ops"), mine}, "Staging", "m", true},
        {"an empty vault is never matched", {sheet_vault("s", "Staging", false, 0), mine}, "Staging", "m", true},
        {"a near-miss of a name", {sheet_vault("o", "Ops"), mine}, "Op s", "m", true},
        {"no vault holds an item", {sheet_vault("s", "Staging", true, 0)}, "Staging", "", true},
    };
    for (const Case& c : cases) {
        Page p;
        p.vaults(c.vaults);
        p.pick(c.hint);
        EXPECT_EQ(p.page.vaultID(), c.picked) << c.name;
        // The picked id alone can't tell a match from a fallback: "Staging" and a blank hint both
        // end at "m", but only the first counts as missed. Likewise "Personal" with only a team's
        // default vault picks "t" and is still a miss.
        EXPECT_EQ(p.page.hintMissed(), c.missed) << c.name;
    }
}

TEST(CloudAgentSheetVault, AnEarlierChoiceStandsAndAMissedHintStaysInTheFooter) {
    {
    Page p;
    p.standardVaults();
    // Blanks at the ends are ignored for matching, but the footer quotes the hint as it was sent,
    // blanks included.
    p.pick(QString(" Staging "));
    EXPECT_EQ(p.page.vaultID(), "p");
    const QString missed =
        QString::fromUtf8("The agent asked for “ Staging ”, which isn't one of your vaults, so your default vault is chosen.");
    EXPECT_EQ(p.page.keysFooter(), missed);
    // A second pickVault() must not put the default back over a vault that is already set. The
    // miss is still reported, since it describes the hint and not the present choice.
    p.page.setVaultID("live");
    p.page.pickVault();
    EXPECT_EQ(p.page.vaultID(), "live");
    EXPECT_TRUE(p.page.hintMissed());
    // The missed hint outranks the count: with no key chosen the footer would otherwise read as a
    // count, as it does for the second page below.
    p.page.setAllKeys(false);
    EXPECT_EQ(p.page.keysFooter(), missed);
    }
    // Without a missed hint: the whole vault, else the count chosen.
    Page q;
    q.standardVaults();
    // This hint is the id of "Live Payments", so nothing is missed and the footer is free to
    // describe the keys.
    q.pick(QString("live"));
    EXPECT_EQ(q.page.keysFooter(), QString::fromUtf8("Every key in “Live Payments”."));
    q.page.setAllKeys(false);
    EXPECT_EQ(q.page.keysFooter(), "Chosen: 0 of 3");
    EXPECT_FALSE(q.page.canAllow());
    q.page.toggle("db_url");
    EXPECT_EQ(q.page.keysFooter(), "Chosen: 1 of 3");
}

// A name counts as production when one of its words is a production word in any case. Blank,
// hyphen, underscore and dot end a word, so "eu.prod.2" counts, while "products" and "delivery"
// merely contain one. The apostrophe in the last name is a letter in Unicode, so that word runs on
// and does not match.
TEST(CloudAgentSheetVault, ProductionNamesByWhole) {
    const std::pair<const char*, bool> cases[] = {
        {"Prod-EU", true},      {"live_site", true},    {"PRD", true},        {"My Production", true},
        {"eu.prod.2", true},    {"products", false},    {"delivery", false},  {"prods", false},
        {"Livestock", false},   {"", false},            {"pr d", false},      {"Ü-LIVE", true},
        {"prodʼs", false},
    };
    for (const auto& [name, production] : cases)
        EXPECT_EQ(CloudAgents::isProduction(QString::fromUtf8(name)), production) << name;
}

// Characters that are no decimal digits are dropped before the cut to six. "04a2913" loses the "a"
// and keeps all six digits, while "0429137" loses its seventh. The mathematical digits take two
// UTF-16 units each, so reading the text one QChar at a time would miss them.
TEST(CloudAgentSheetNumber, KeepsSixDecimalDigitsAsAsciiDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"04a2913", "042913"},
        {"0429137", "042913"},
        {"٠٤٢٩١٣", "042913"},  // Arabic-Indic
        {"०४२९१३", "042913"},  // Devanagari
        {"𝟎𝟒𝟐𝟗𝟏𝟑", "042913"},  // mathematical bold, outside the first plane
        {"½3", "3"},         // a fraction is no digit
        {"Ⅻ7", "7"},         // nor a Roman numeral
        {"²4", "4"},         // nor a superscript
        {" 042 913 ", "042913"},
        {"42", "42"},
        {"", ""},
        {"abc", ""},
    };
    for (const auto& [typed, kept] : cases) {
        Page p;
        p.page.setNumber(QString::fromUtf8(typed));
        EXPECT_EQ(p.page.number(), QString::fromUtf8(kept)) << typed;
    }
}

TEST(CloudAgentSheetAllow, NeedsAVaultTheNumberTheNameAndAKey) {
    struct Case {
        const char* name;
        bool needsNumber;
        const char* vault;
        const char* number;
        const char* typed;
        bool allKeys;
        QStringList chosen;
        bool can;
    };
    // "Live Payments" is a production vault because of the word "Live", so its rows need the name
    // typed. Blanks at the ends are forgiven, but letter case is not. The number must have all six
    // digits, and it only counts when the request asks for one.
    const Case cases[] = {
        {"a plain vault, every key", false, "p", "", "", true, {}, true},
        {"no vault", false, "", "", "", true, {}, false},
        {"one digit", true, "p", "4", "", true, {}, false},
        {"two digits", true, "p", "42", "", true, {}, false},
        {"five digits", true, "p", "04291", "", true, {}, false},
        {"six digits", true, "p", "042913", "", true, {}, true},
        {"production, nothing typed", false, "live", "", "", true, {}, false},
        {"production in lower case", false, "live", "", "live payments", true, {}, false},
        {"production with blanks around", false, "live", "", "  Live Payments\t", true, {}, true},
        {"production, one letter short", false, "live", "", "Live Payment", true, {}, false},
        {"choose keys, none chosen", false, "p", "", "", false, {}, false},
        {"choose keys, one chosen", false, "p", "", "", false, {"NPM_TOKEN"}, true},
    };
    for (const Case& c : cases) {
        Page p;
        p.standardVaults();
        p.page.setRequest(sheet_request("r1", c.needsNumber));
        // The vault goes in before the typed name and the keys, because changing the vault clears
        // both.
        p.page.setVaultID(c.vault);
        p.page.setNumber(c.number);
        p.page.setTypedName(QString::fromUtf8(c.typed));
        p.page.setAllKeys(c.allKeys);
        for (const QString& k : c.chosen) p.page.toggle(k);
        EXPECT_EQ(p.page.canAllow(), c.can) << c.name;
    }
}

TEST(CloudAgentSheetKeys, ListedInTheFileBrowsersOrderAndForgottenWithTheVault) {
    Page p;
    fill(*p.h.model, {sheet_vault("p", "Personal", true, 5), sheet_vault("w", "Work", false, 1)},
         {sheet_item("1", "key10", "p"), sheet_item("2", "Key2", "p"), sheet_item("3", "alpha", "p"),
          sheet_item("4", "key2", "p"), sheet_item("5", "key2", "p"), sheet_item("6", "OTHER", "w")});
    p.pick(std::nullopt);
    // Digits are compared as numbers and letter case is ignored, so "key2" comes before "key10".
    // Items 4 and 5 share one name and give a single entry, but "Key2" and "key2" stay two keys.
    EXPECT_EQ(p.page.keyNames(), (QStringList{"alpha", "Key2", "key2", "key10"}));
    p.page.setAllKeys(false);
    p.page.toggle("alpha");
    p.page.toggle("key10");
    // The second toggle takes "alpha" out again, leaving "key10" alone.
    p.page.toggle("alpha");
    EXPECT_EQ(p.page.chosenList(), QStringList{"key10"});
    p.page.setTypedName("x");
    // A new vault drops the chosen keys and the typed name together, so a name typed for one vault
    // can't confirm another, and no key is sent for a vault it was not chosen in.
    p.page.setVaultID("w");
    EXPECT_TRUE(p.page.chosen().isEmpty());
    EXPECT_EQ(p.page.typedName(), "");
    EXPECT_EQ(p.page.keyNames(), QStringList{"OTHER"});
    // A new item list is read at once.
    fill(*p.h.model, {sheet_vault("w", "Work", false, 2)}, {sheet_item("6", "OTHER", "w"), sheet_item("7", "B", "w")});
    // The page stays on vault "w" while the list changes beneath it, so key names kept from the
    // earlier call would lack "B".
    EXPECT_EQ(p.page.keyNames(), (QStringList{"B", "OTHER"}));
    // Plain text order for sending: by code point, not the list's order.
    EXPECT_EQ(CloudAgentSheetModel::byCodePoint({"b", "B", "a", "é", "z"}),
              (QStringList{"B", "a", "b", "z", "é"}));
}

TEST(CloudAgentSheetTexts, WhenIsTheTimeTodayElseTheDateToo) {
    // Whether a time is today depends on the local zone, so it is fixed for the length of this
    // test.
    tb::testing::ScopedZone zone("America/New_York");
    // 14:05 in New York on 2024-09-03.
    const QDateTime at(QDate(2024, 9, 3), QTime(18, 5), Qt::UTC);
    struct Case {
        const char* name;
        QDateTime now;
        const char* shown;
    };
    // New York is four hours behind UTC on this date. 03:59 UTC on September 4 is still 23:59 on
    // September 3 there, so the time alone is enough; one minute later the local day changes and
    // the date joins it. An earlier day is also another day, so the date shows for a "now" before
    // the moment itself.
    const Case cases[] = {
        {"the same hour", at.addSecs(600), "2:05\u202FPM"},
        {"late that evening", QDateTime(QDate(2024, 9, 4), QTime(3, 59), Qt::UTC), "2:05\u202FPM"},
        {"just after midnight there", QDateTime(QDate(2024, 9, 4), QTime(4, 0), Qt::UTC), "Sep 3, 2024, 2:05\u202FPM"},
        {"the day before", at.addDays(-1), "Sep 3, 2024, 2:05\u202FPM"},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudAgentsSections::when(at, c.now), QString::fromUtf8(c.shown)) << c.name;
}

TEST(CloudAgentSheetTexts, TheSummaryOfARequest) {
    Page p;
    auto r = sheet_request();
    p.page.setRequest(r);
    EXPECT_EQ(p.page.title(), "Claude Code (cloud) wants to use your keys");
    EXPECT_EQ(p.page.whereFrom(), QString::fromUtf8("Berlin · Germany"));
    // City and country are both optional, and with neither of them the page still has a word to
    // show.
    r.city.reset();
    r.country.reset();
    p.page.setRequest(r);
    EXPECT_EQ(p.page.whereFrom(), "Unknown");
}

TEST(CloudAgentSheetAllow, AnAnswerAfterTheSheetIsGoneChangesNothing) {
    SheetDesk d;
    d.standardVaults();
    const auto r = sheet_request("r1", true);
    d.agents.setPresenting(r);
    // The page is on the heap so that it can be destroyed while its own allow() is still running.
    auto page = std::make_unique<CloudAgentSheetModel>();
    page->setModel(d.h.model.get());
    page->setAgents(&d.agents);
    page->setRequest(r);
    page->pickVault();
    // Six digits and the default vault are all this request needs, so allow() gets as far as
    // sending the number.
    page->setNumber("042913");
    // The reply is held back, which stops allow() between the number check and the owner's
    // confirmation.
    d.h.fake.reply("agent_request_check_number", tb::testing::FakeCore::Reply::ok(QJsonObject{{"ok", true}}).hold());
    auto allowing = page->allow();
    // The check must be on its way before the page goes; destroying it earlier would not test the
    // wait in between.
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    page.reset();
    d.h.fake.release();
    // The task has to finish even though its page is gone. Only then do the checks below mean
    // anything, since a confirmation or an approval could otherwise still follow.
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return allowing.isReady(); }));
    EXPECT_TRUE(d.h.presence.reasons.isEmpty()) << "nobody is asked for a sheet that is gone";
    EXPECT_EQ(d.h.sent("agent_request_approve"), 0);
    // The request stays presented, because an abandoned answer neither approves it nor closes it.
    ASSERT_TRUE(d.agents.presenting());
    EXPECT_EQ(d.agents.presenting()->id, "r1");
}

}  // namespace cloud_agent_sheet_test
