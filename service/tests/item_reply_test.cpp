/*
 * Checks the JSON that describes a stored item and the readers that take request parameters apart.
 * The Items tests build an item, pass it with a vault of an in-memory book to item_json, and
 * compare the members that come back; summaries are also asked for directly. Time is a fixed
 * clock, so dates and day counts can be written out as constants. The Params tests call the
 * readers on small JSON objects and pin down which inputs count as absent, which are errors, and
 * the error text.
 */
#include <gtest/gtest.h>

#include "fixed_time.hpp"

#include "book.hpp"
#include "item_fields.hpp"
#include "secrets_api.hpp"
// Before the alias "api" below, which would shadow the namespace that
// these headers name when a unity batch reads them later.
#include "emergency_api.hpp"
#include "service.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

using J = nlohmann::json;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

using test_time::t0;
using test_time::clock0;

// Each test gets a fresh book holding one vault, "Dev". item() only builds a value and stores
// nothing, and reply() describes the item it is handed, so a test can ask about one that was never
// put in the book.
struct Items : ::testing::Test {
    SecretsBook book;
    ProjectId dev = ProjectId::random();
    EnvId env = EnvId::random();
    void SetUp() override { book.insert_vault(dev, env, "Dev", false, clock0); }
    SecretItem item(ItemKind kind, std::string value = "v") {
        auto it = SecretItem::make(std::move(value), clock0);
        it.kind = kind;
        return it;
    }
    J reply(std::string_view name, const SecretItem& it) { return secrets_api::item_json(book, dev, env, name, it, clock0); }
};

TEST_F(Items, AnItemWithoutIdStillCountsItsVersions) {
    auto it = item(ItemKind::text, "one");
    // Placed straight into the map instead of through create_item, so the item has no id; the
    // reply then gives a null id and an empty vaults list.
    book.projects.at(dev).env_data_mut(env).items.emplace("API_KEY", it);
    auto older = it;
    older.value = crypto::SecretString("zero");
    older.updated_at = Time::from_unix(t0.secs - 60);
    // The history is filed under environment and name here, which is how the reply can count one
    // version for an item that has no id.
    item_history::remember(book.projects.at(dev).manifest, env, "API_KEY", older);

    auto r = reply("API_KEY", it);
    // The whole object is compared, so a member added to or dropped from the reply fails here too.
    EXPECT_EQ(r, (J{{"card", nullptr},
                    {"details", J::object()},
                    {"expired", false},
                    {"expires_in_days", nullptr},
                    {"fields", J::array()},
                    {"has_totp", false},
                    {"id", nullptr},
                    {"identity", nullptr},
                    {"injectable", true},
                    {"kind", "text"},
                    {"name", "API_KEY"},
                    {"note", nullptr},
                    {"reference", "tb://Dev/API_KEY"},
                    {"rotate_days", nullptr},
                    {"subtitle", nullptr},
                    {"summary", nullptr},
                    {"updated_at", "2025-03-01T10:00:00Z"},
                    {"url", nullptr},
                    {"username", nullptr},
                    {"value", "one"},
                    {"value_changed_at", "2025-03-01T10:00:00Z"},
                    {"vault", "Dev"},
                    {"vault_id", dev.to_string()},
                    {"vaults", J::array()},
                    {"versions", 1}}));
    // Keys in byte order, whatever the insertion order.
    auto text = json::dump(r);
    // The names part at their seventh letter, where 'd' sorts before 's'. The closing quote in
    // each search text keeps "vault" from matching inside "vault_id" below.
    EXPECT_LT(text.find("\"expired\""), text.find("\"expires_in_days\""));
    EXPECT_LT(text.find("\"vault\""), text.find("\"vault_id\""));
    // '_' is 0x5f and 's' is 0x73, so the underscore sorts first.
    EXPECT_LT(text.find("\"vault_id\""), text.find("\"vaults\""));
}

TEST_F(Items, CopiesAreListedWithTheirReferences) {
    auto other = book.create_vault("Ops", clock0).value();
    auto id = book.create_item(dev, env, "DB", item(ItemKind::password, "pw"), clock0).value();
    book.add_to_vault(id, other, clock0).value();
    // Read back from the book, since the stored item carries the id that the built one lacked.
    const auto& it = book.projects.at(dev).data()->items.at("DB");
    auto r = reply("DB", it);
    EXPECT_EQ(r["id"], id.to_string());
    // Both places are listed, the vault asked about included. An assertion, because the loop below
    // would pass on an empty list.
    ASSERT_EQ(r["vaults"].size(), 2u);
    for (const auto& v : r["vaults"]) {
        EXPECT_EQ(v["item_name"], "DB");
        EXPECT_EQ(v["reference"], "tb://" + v["name"].get<std::string>() + "/DB");
    }
}

TEST_F(Items, Injectable) {
    struct Case {
        ItemKind kind;
        const char* name;
        bool want;
    };
    // Both conditions count: a card or passkey is refused under a good name, and a text or API key
    // is refused once its name has a hyphen.
    const Case cases[] = {
        {ItemKind::text, "MY_KEY", true},     {ItemKind::passkey, "MY_KEY", false},
        {ItemKind::api_key, "MY_KEY", true},  {ItemKind::ssh_key, "MY_KEY", true},
        {ItemKind::note, "MY_KEY", true},     {ItemKind::password, "MY_KEY", true},
        {ItemKind::card, "MY_KEY", false},    {ItemKind::text, "MY-KEY", false},
        {ItemKind::api_key, "MY-KEY", false}, {ItemKind::passkey, "MY-KEY", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(reply(k.name, item(k.kind))["injectable"], k.want) << k.kind.name() << " " << k.name;
}

TEST_F(Items, Summaries) {
    // The brand as the card spells it.
    const std::pair<const char*, const char*> cards[] = {
        {"1234 5678 9012 3456", "Card \u2022\u2022\u2022\u2022 3456"},
        {"4242 4242 4242 4242", "Visa \u2022\u2022\u2022\u2022 4242"},
        {"5555 5555 5555 4444", "Mastercard \u2022\u2022\u2022\u2022 4444"},
        {"3782 822463 10005", "American Express \u2022\u2022\u2022\u2022 0005"},
    };
    // Spacing in the number doesn't matter: "3782 822463 10005" ends in a group of five, yet the
    // last four digits, 0005, are shown. A number of no known brand is called "Card".
    for (const auto& [number, summary] : cards) EXPECT_EQ(secrets_api::item_summary(item(ItemKind::card, number)), summary) << number;
    auto visa = item(ItemKind::card, "4242 4242 4242 4242");
    // The expiry joins the summary only once the item has card details; the plain numbers above
    // had none.
    visa.card = item_fields::CardInfo{"Ana", 3, 2031, {}, {}};
    EXPECT_EQ(secrets_api::item_summary(visa), "Visa \u2022\u2022\u2022\u2022 4242 \u00b7 " + visa.card->expiry());
    auto person = item(ItemKind::identity);
    person.identity = item_fields::IdentityInfo{};
    // An identity with no field filled in has no summary at all, which the reply shows as null and
    // not as an empty string.
    EXPECT_EQ(secrets_api::item_summary(person), std::nullopt);
    EXPECT_EQ(reply("P", person)["summary"], nullptr);
    person.identity->first_name = "Ana";
    EXPECT_EQ(secrets_api::item_summary(person), person.identity->summary());
}

TEST_F(Items, ExpiryAndChangeTimes) {
    auto card = item(ItemKind::card, "4242424242424242");
    card.card = item_fields::CardInfo{"", 1, 2024, {}, {}};
    // One day before the fixed time, plus 1,000,000 nanoseconds, which must appear as .001 in the
    // text.
    card.value_changed_at = Time::from_unix(t0.secs - 86'400, 1'000'000);
    auto r = reply("C", card);
    EXPECT_EQ(r["expired"], true);
    EXPECT_EQ(r["value_changed_at"], "2025-02-28T10:00:00.001Z");
    // The empty holder and the unset members are left out, not written as empty strings.
    EXPECT_EQ(r["card"], (J{{"exp_month", 1}, {"exp_year", 2024}}));

    auto doc = item(ItemKind::id_document);
    doc.details["expires"] = "2025-02-27";
    auto d = reply("D", doc);
    // From 1 March back to 27 February is two days, so a past date gives a negative count.
    EXPECT_EQ(d["expires_in_days"], -2);
    EXPECT_EQ(d["expired"], true);
    doc.details["expires"] = "2025-03-11";
    EXPECT_EQ(reply("D", doc)["expires_in_days"], 10);
    EXPECT_EQ(reply("D", doc)["expired"], false);
}

TEST(Params, Readers) {
    const J params = {{"blank", " "}, {"two", "  "}, {"word", " w "}, {"num", 5}, {"empty", ""}, {"nul", nullptr},
                      {"id", "xyz"}};
    EXPECT_EQ(secrets_api::s(params, "blank").value(), " ");
    EXPECT_EQ(secrets_api::s(params, "word").value(), " w ");
    // An empty string, a wrong type, a null and a missing member all give the same error, while
    // the single space above is a value.
    for (const char* k : {"empty", "num", "nul", "absent"})
        EXPECT_EQ(error_in(secrets_api::s(params, k)).chained(), std::string("missing ") + k);
    EXPECT_EQ(error_in(secrets_api::s(J("not an object"), "name")).chained(), "missing name");

    // Unlike s, opt trims, so text made only of spaces counts as absent.
    EXPECT_EQ(secrets_api::opt(params, "word"), "w");
    for (const char* k : {"blank", "two", "empty", "num", "nul", "absent"}) EXPECT_EQ(secrets_api::opt(params, k), std::nullopt) << k;

    // Three outcomes: blank or non-string input succeeds without an id, other text that is no id
    // is an error, and a valid id is accepted with spaces around it.
    EXPECT_EQ(secrets_api::item_id(params, "two").value(), std::nullopt);
    EXPECT_EQ(secrets_api::item_id(params, "num").value(), std::nullopt);
    EXPECT_EQ(error_in(secrets_api::item_id(params, "id")).chained(), "bad id");
    auto id = ItemId::random();
    EXPECT_EQ(secrets_api::item_id(J{{"x", " " + id.to_string() + " "}}, "x").value(), id);
}

TEST(Params, VaultIds) {
    SecretsBook book;
    auto dev = ProjectId::random();
    auto env = EnvId::random();
    book.insert_vault(dev, env, "Dev", false, clock0);
    // The same member takes a vault's name or its id as text.
    EXPECT_EQ(secrets_api::vault_ids(book, J{{"vault", "Dev"}}).value(), std::pair(dev, env));
    EXPECT_EQ(secrets_api::vault_ids(book, J{{"vault", dev.to_string()}}).value(), std::pair(dev, env));
    EXPECT_EQ(error_in(secrets_api::vault_ids(book, J{{"vault", ""}})).chained(), "missing vault");
    EXPECT_EQ(error_in(secrets_api::vault_ids(book, J::object())).chained(), "missing vault");
    // Not trimmed: " Dev" is another name, and the book's own error comes back.
    auto spaced = secrets_api::vault_ids(book, J{{"vault", " Dev"}});
    ASSERT_FALSE(spaced);
    EXPECT_EQ(spaced.error().chained(), error_in(book.resolve_vault(" Dev")).text());
}

TEST(Params, CardFromJson) {
    // The expiry text wins over exp_month: "07/29" gives month 7 and year 2029, and the 1 is
    // ignored. The number member is no error either.
    auto c = secrets_api::card_from_json(J{{"expiry", "07/29"}, {"exp_month", 1}, {"holder", "Ana"}, {"number", "4242"}});
    ASSERT_TRUE(c) << c.error().chained();
    EXPECT_EQ(c->exp_month, 7);
    EXPECT_EQ(c->exp_year, 2029);
    EXPECT_EQ(c->holder, "Ana");

    // An expiry of spaces counts as not given, so the separate month and year are used.
    auto blank = secrets_api::card_from_json(J{{"expiry", "   "}, {"exp_month", 4}, {"exp_year", 2030}, {"cvv", "123"}});
    ASSERT_TRUE(blank) << blank.error().chained();
    EXPECT_EQ(blank->exp_month, 4);
    EXPECT_EQ(blank->exp_year, 2030);
    EXPECT_EQ(blank->cvv.view(), "123");

    // Members given as null read as absent.
    auto nulls = secrets_api::card_from_json(J{{"holder", nullptr}, {"pin", nullptr}});
    ASSERT_TRUE(nulls) << nulls.error().chained();
    EXPECT_EQ(nulls->holder, "");

    auto bad = secrets_api::card_from_json(J{{"exp_month", "seven"}});
    ASSERT_FALSE(bad);
    // A member of the wrong type is reported with the "card: " prefix, whereas a bad expiry below
    // passes on the text of parse_expiry unchanged.
    EXPECT_TRUE(bad.error().chained().starts_with("card: ")) << bad.error().chained();
    auto bad_expiry = secrets_api::card_from_json(J{{"expiry", "13/99"}});
    ASSERT_FALSE(bad_expiry);
    EXPECT_EQ(bad_expiry.error().chained(), error_in(item_fields::parse_expiry("13/99")).text());
}

}  // namespace
}  // namespace tb::service
