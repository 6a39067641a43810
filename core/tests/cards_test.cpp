#include "cards.hpp"

#include <gtest/gtest.h>

namespace tb::cards_test {
namespace {

using namespace tb::item_fields;
using namespace tb::secrets;
using autofill::ItemRef;

const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

ProjectId pid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return ProjectId::from_bytes(raw);
}

EnvId eid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return EnvId::from_bytes(raw);
}

SecretItem item(ItemKind kind, std::string value, Time at) {
    SecretItem it = SecretItem::make(std::move(value), FixedClock(at));
    it.kind = kind;
    return it;
}

// Two vaults: Personal (the default) and Work with a second slot.
struct Cards {
    SecretsBook book;
    const ProjectId personal = pid(1), work = pid(2);
    const EnvId home = eid(0x81), office = eid(0x82), archive = eid(0x83);

    Cards() {
        book.insert_vault(personal, home, "Personal", true, FixedClock(t0));
        book.insert_vault(work, office, "Work", false, FixedClock(t0));
        auto& m = book.projects.at(work).manifest;
        m.envs.emplace(archive, m.envs.at(office));
    }
    // Straight into the slot, past every rule.
    void put(const ProjectId& v, const EnvId& e, const std::string& name, SecretItem it) {
        book.projects.at(v).env_data_mut(e).items.insert_or_assign(name, std::move(it));
    }
    std::vector<std::string> names(ItemKind kind) const {
        std::vector<std::string> out;
        for (const auto& e : all_of_kind(book, kind)) out.push_back(e.vault + "/" + e.place.name);
        return out;
    }
};

TEST(AllOfKind, LiveItemsNewestFirstInWalkOrderOnTies) {
    Cards c;
    c.put(c.work, c.archive, "b", item(ItemKind::card, "1", t0));
    c.put(c.work, c.office, "z", item(ItemKind::card, "1", t0));
    c.put(c.work, c.office, "a", item(ItemKind::card, "1", t0));
    c.put(c.personal, c.home, "m", item(ItemKind::card, "1", t0));
    c.put(c.personal, c.home, "newest", item(ItemKind::card, "1", t0.plus_secs(5)));
    c.put(c.personal, c.home, "id", item(ItemKind::identity, "", t0.plus_secs(9)));
    auto gone = item(ItemKind::card, "1", t0.plus_secs(9));
    gone.deleted = true;
    c.put(c.personal, c.home, "gone", gone);
    // Ties keep vault id, then slot id, then name order.
    const std::vector<std::string> all{"Personal/newest", "Personal/m", "Work/a", "Work/z", "Work/b"};
    EXPECT_EQ(c.names(ItemKind::card), all);
    EXPECT_EQ(c.names(ItemKind::identity), std::vector<std::string>{"Personal/id"});

    auto entries = all_of_kind(c.book, ItemKind::card);
    EXPECT_EQ(entries[4].place, (ItemRef{"b", c.work, c.archive}));
    EXPECT_EQ(entries[4].item, &c.book.projects.at(c.work).envs.at(c.archive).items.at("b"));

    c.book.projects.at(c.work).manifest.envs.at(c.archive).deleted = true;
    EXPECT_EQ(c.names(ItemKind::card), (std::vector<std::string>{"Personal/newest", "Personal/m", "Work/a", "Work/z"}));
    c.book.projects.at(c.work).manifest.deleted = true;
    EXPECT_EQ(c.names(ItemKind::card), (std::vector<std::string>{"Personal/newest", "Personal/m"}));
}

TEST(FindCard, MatchesTheCleanedNumberNewestFirst) {
    Cards c;
    c.put(c.personal, c.home, "old", item(ItemKind::card, "4242424242424242", t0));
    c.put(c.work, c.office, "new", item(ItemKind::card, "4242 4242-4242 4242", t0.plus_secs(1)));
    c.put(c.work, c.office, "not a card", item(ItemKind::text, "5555555555554444", t0.plus_secs(2)));
    EXPECT_EQ(find_card(c.book, " 4242-4242 4242\t4242 "), (ItemRef{"new", c.work, c.office}));
    EXPECT_EQ(find_card(c.book, "5555555555554444"), std::nullopt);
    EXPECT_EQ(find_card(c.book, "424242424242424"), std::nullopt);
}

TEST(SaveCard, KeepsASavedNumberAsItIs) {
    Cards c;
    auto first = save_card(c.book, "4242424242424242", "Ada Lovelace", 12, 2030, t0).value();
    EXPECT_TRUE(first.second);
    auto before = c.book;
    auto again = save_card(c.book, "4242 4242 4242-4242", "Someone Else", 1, 2031, t0.plus_secs(60)).value();
    EXPECT_EQ(again, std::pair(first.first, false));
    EXPECT_EQ(c.book, before);
}

TEST(SaveCard, NamesNewCardsByBrandAndLastFour) {
    Cards c;
    auto first = save_card(c.book, "4242-4242-4242-4242", " Ada Lovelace ", 3, 29, t0).value();
    EXPECT_EQ(first, std::pair(ItemRef{"Visa •••• 4242", c.personal, c.home}, true));
    const SecretItem& saved = c.book.projects.at(c.personal).envs.at(c.home).items.at("Visa •••• 4242");
    EXPECT_EQ(saved.kind, ItemKind::card);
    EXPECT_EQ(saved.value.view(), "4242424242424242");
    ASSERT_TRUE(saved.card);
    EXPECT_EQ(saved.card->holder, "Ada Lovelace");
    EXPECT_EQ(saved.card->exp_month, 3);
    EXPECT_EQ(saved.card->exp_year, 2029);
    EXPECT_TRUE(saved.card->cvv.empty());
    EXPECT_TRUE(saved.card->pin.empty());
    EXPECT_TRUE(saved.id);
    EXPECT_EQ(saved.updated_at, t0);

    auto second = save_card(c.book, "4000000000024242", "", std::nullopt, std::nullopt, t0).value();
    EXPECT_EQ(second.first.name, "Visa •••• 4242 2");
    auto other = save_card(c.book, "5555555555554444", "", std::nullopt, std::nullopt, t0).value();
    EXPECT_EQ(other.first.name, "Mastercard •••• 4444");
}

TEST(SaveCard, ADeletedItemDoesNotHoldTheName) {
    Cards c;
    ASSERT_TRUE(save_card(c.book, "4242424242424242", "", std::nullopt, std::nullopt, t0));
    ASSERT_TRUE(c.book.delete_item(c.personal, c.home, "Visa •••• 4242", FixedClock(t0.plus_secs(1))));
    auto again = save_card(c.book, "4000000000024242", "", std::nullopt, std::nullopt, t0.plus_secs(2)).value();
    EXPECT_EQ(again, std::pair(ItemRef{"Visa •••• 4242", c.personal, c.home}, true));
}

TEST(SaveCard, MakesTheDefaultVaultWhenThereIsNone) {
    SecretsBook book;
    auto saved = save_card(book, "4242424242424242", "", std::nullopt, std::nullopt, t0).value();
    ASSERT_EQ(book.projects.size(), 1u);
    const Project& p = book.projects.begin()->second;
    EXPECT_EQ(p.manifest.name, "Personal");
    EXPECT_EQ(saved.first.project, p.manifest.id);
    EXPECT_EQ(saved.first.env, p.store().value());
}

TEST(SaveCard, RefusalsLeaveTheBookUnchanged) {
    Cards c;
    const std::pair<std::string, const char*> cases[] = {
        {"4242424242424241", "invalid format: that isn't a card number"},   // fails the Luhn check
        {"79927398713", "invalid format: that isn't a card number"},        // 11 digits that pass it
        {"42424242424242424242", "invalid format: that isn't a card number"},  // 20 digits
        {"4242 4242 4242 424x", "invalid format: that isn't a card number"},
        {"", "invalid format: that isn't a card number"},
    };
    const auto before = c.book;
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(err(save_card(c.book, number, "", std::nullopt, std::nullopt, t0)), text) << number;
        EXPECT_EQ(c.book, before);
    }
    // 12 and 19 digits are card numbers.
    EXPECT_EQ(err(save_card(c.book, "000000000000", "", std::nullopt, std::nullopt, t0)), "ok");
    EXPECT_EQ(err(save_card(c.book, "0000000000000000000", "", std::nullopt, std::nullopt, t0)), "ok");
}

TEST(SaveCard, ValidationOfTheWritePassesThrough) {
    Cards c;
    auto before = c.book;
    auto r = save_card(c.book, "4242424242424242", "", 13, 2030, t0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Format);
    EXPECT_EQ(c.book, before);
}

}  // namespace
}  // namespace tb::cards_test
