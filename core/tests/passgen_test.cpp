#include "passgen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>

#include "block_on.hpp"
#include "range_server.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "testing.hpp"
#include "text.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::passgen {
namespace {

// Hands out the given draws in order, then fails.
struct Script {
    std::deque<std::uint32_t> draws;
    std::size_t used = 0;
    Draw draw() {
        return [this]() -> Result<std::uint32_t> {
            if (draws.empty()) return fail(Error::Kind::Other, "script ran out");
            ++used;
            auto v = draws.front();
            draws.pop_front();
            return v;
        };
    }
};

// A deterministic stream that still covers the whole 32-bit range.
Draw counter_draw() {
    auto state = std::make_shared<std::uint64_t>(0x9E3779B97F4A7C15ull);
    return [state]() -> Result<std::uint32_t> {
        *state = *state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(*state >> 32);
    };
}

Recipe read(std::string_view text) { return json::from_text<Recipe>(text).value(); }

TEST(PassgenUniform, RejectsAtTheBoundAndReducesTheRest) {
    EXPECT_EQ(rejection_bound(10), 4'294'967'290u);
    EXPECT_EQ(rejection_bound(2048), 4'294'965'248u);
    struct Case {
        std::uint32_t n;
        std::vector<std::uint32_t> draws;
        std::uint32_t want;
        std::size_t used;
    };
    const Case cases[] = {
        {10, {0xFFFFFFFA, 0xFFFFFFFF, 0xFFFFFFF9}, 0xFFFFFFF9u % 10, 3},  // at and above the bound: drawn again
        {10, {0xFFFFFFF9}, 9, 1},                                        // just below: kept
        {2048, {0xFFFFF800, 0xFFFFF7FF}, 2047, 2},
        {2048, {4097}, 1, 1},
        {1, {0xFFFFFFFE}, 0, 1},
        {1, {0xFFFFFFFF, 7}, 0, 2},
    };
    for (const auto& c : cases) {
        Script s{{c.draws.begin(), c.draws.end()}};
        EXPECT_EQ(uniform(c.n, s.draw()).value(), c.want) << c.n;
        EXPECT_EQ(s.used, c.used) << c.n;
    }
    Script empty;
    EXPECT_EQ(error_in(uniform(10, empty.draw())).message(), "script ran out");
}

TEST(PassgenWords, TheListIsBip39English) {
    auto list = word_list();
    ASSERT_EQ(list.size(), 2048u);
    EXPECT_EQ(list.front(), "abandon");
    EXPECT_EQ(list[1], "ability");
    EXPECT_EQ(list.back(), "zoo");
    EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), 2048u);
}

TEST(PassgenRecipe, ReadsEveryModeWithItsDefaults) {
    auto chars = std::get<Recipe::Chars>(read(R"({"mode":"chars"})").v);
    EXPECT_EQ(chars.length, 20u);
    EXPECT_TRUE(chars.lower && chars.upper && chars.digits && chars.symbols);
    EXPECT_FALSE(chars.avoid_ambiguous);
    auto words = std::get<Recipe::Words>(read(R"({"mode":"words"})").v);
    EXPECT_EQ(words.words, 5u);
    EXPECT_EQ(words.separator, "-");
    auto pin = std::get<Recipe::Pin>(read(R"({"mode":"pin","length":9,"words":3,"x":null})").v);
    EXPECT_EQ(pin.length, 9u);

    const std::pair<const char*, const char*> refused[] = {
        {R"({"length":20})", "missing field `mode`"},
        {R"({"mode":"words2"})", "unknown variant `words2`"},
        {R"({"mode":"Chars"})", "unknown variant `Chars`"},
        {R"({"mode":"pin","mode":"pin"})", "duplicate field `mode`"},
        {R"({"mode":"pin","length":-1})", "invalid value"},
        {R"({"mode":"chars","lower":"yes"})", "invalid type"},
        {R"({"mode":"pin","length":2,"length":3})", "duplicate field `length`"},
    };
    for (auto [text, err] : refused) {
        auto r = json::from_text<Recipe>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message().find(err), std::string::npos) << text << ": " << r.error().message();
    }
}

TEST(PassgenRecipe, CharacterClassesAndAlphabets) {
    Recipe all{Recipe::Chars{}};
    EXPECT_EQ(all.alphabet().size(), 80u);
    Recipe plain{Recipe::Chars{.avoid_ambiguous = true}};
    auto classes = plain.classes();
    ASSERT_EQ(classes.size(), 4u);
    EXPECT_EQ(classes[0].size(), 24u);
    EXPECT_EQ(classes[1].size(), 24u);
    EXPECT_EQ(classes[2], "23456789");
    EXPECT_EQ(classes[3], "!@#$%^&*-_=+?.,:;~");
    EXPECT_EQ(plain.alphabet().size(), 74u);
    EXPECT_NEAR(all.entropy_bits(), 20 * std::log2(80.0), 1e-9);
    EXPECT_NEAR(all.entropy_bits(), 126.44, 0.01);
    EXPECT_NEAR(plain.entropy_bits(), 20 * std::log2(74.0), 1e-9);
    EXPECT_TRUE(Recipe{Recipe::Pin{}}.classes().empty());
    EXPECT_NEAR(Recipe{Recipe::Words{.number = true}}.entropy_bits(), 60.64, 0.01);
    EXPECT_NEAR(Recipe{Recipe::Words{.words = 5}}.entropy_bits(), 55.0, 1e-9);
    EXPECT_NEAR(Recipe{Recipe::Pin{}}.entropy_bits(), 19.93, 0.01);
}

TEST(PassgenGenerate, EveryDrawHoldsEachSelectedClass) {
    const Recipe::Chars cases[] = {
        {},
        {.length = 4},
        {.length = 128},
        {.avoid_ambiguous = true},
        {.length = 6, .lower = false, .upper = false, .digits = false},
        {.length = 5, .upper = false, .symbols = false},
    };
    auto draw = counter_draw();
    for (const auto& c : cases) {
        Recipe r{c};
        const auto classes = r.classes();
        const auto alphabet = r.alphabet();
        for (int round = 0; round < 200; ++round) {
            auto pw = r.generate(draw).value();
            ASSERT_EQ(pw.size(), c.length);
            for (const auto& cls : classes) ASSERT_NE(pw.find_first_of(cls), std::string::npos) << pw.view();
            ASSERT_EQ(pw.find_first_not_of(alphabet), std::string::npos) << pw.view();
            if (c.avoid_ambiguous) ASSERT_EQ(pw.find_first_of("Il1O0o|`'\""), std::string::npos) << pw.view();
        }
    }
}

TEST(PassgenGenerate, RedrawsUntilEveryClassIsPresent) {
    // Four draws that land only in lower case, then one of each class.
    Recipe r{Recipe::Chars{.length = 4}};
    Script s{{0, 1, 2, 3, 0, 26, 52, 62}};
    EXPECT_EQ(r.generate(s.draw()).value().view(), "aA0!");
    EXPECT_EQ(s.used, 8u);
}

TEST(PassgenGenerate, WordsAndPins) {
    // Words 0, 2047, 5; capitalised; the digit 7 goes to the second word.
    Recipe r{Recipe::Words{.words = 3, .separator = "·•", .capitalize = true, .number = true}};
    Script s{{0, 2047, 5, 1, 7}};
    EXPECT_EQ(r.generate(s.draw()).value().view(), "Abandon·•Zoo7·•Absent");

    Recipe joined{Recipe::Words{.words = 3, .separator = ""}};
    Script t{{2, 3, 4}};
    EXPECT_EQ(joined.generate(t.draw()).value().view(), "ableaboutabove");

    Recipe pin{Recipe::Pin{.length = 4}};
    Script p{{0, 0xFFFFFFFA, 19, 3, 10}};
    EXPECT_EQ(pin.generate(p.draw()).value().view(), "0930");

    auto draw = counter_draw();
    for (int round = 0; round < 100; ++round) {
        auto words = Recipe{Recipe::Words{.number = true}}.generate(draw).value();
        std::string_view w = words.view();
        EXPECT_EQ(std::ranges::count_if(w, [](char c) { return c >= '0' && c <= '9'; }), 1) << w;
        // The digit ends a word: it sits before a separator or at the end.
        auto at = w.find_first_of("0123456789");
        EXPECT_TRUE(at + 1 == w.size() || w[at + 1] == '-') << w;
    }
}

TEST(PassgenGenerate, RefusesOutOfRangeRecipes) {
    struct Case {
        Recipe recipe;
        const char* err;  // null: accepted
    };
    const Case cases[] = {
        {Recipe{Recipe::Chars{.lower = false, .upper = false, .digits = false, .symbols = false}},
         "choose at least one kind of character"},
        {Recipe{Recipe::Chars{.length = 3, .upper = false, .digits = false, .symbols = false}},
         "length must be between 4 and 128"},
        {Recipe{Recipe::Chars{.length = 129}}, "length must be between 4 and 128"},
        {Recipe{Recipe::Chars{.length = 4}}, nullptr},
        {Recipe{Recipe::Words{.words = 2}}, "use 3 to 20 words"},
        {Recipe{Recipe::Words{.words = 21}}, "use 3 to 20 words"},
        {Recipe{Recipe::Words{.words = 3}}, nullptr},
        {Recipe{Recipe::Words{.words = 20}}, nullptr},
        {Recipe{Recipe::Words{.separator = "----"}}, "separator is at most 3 characters"},
        {Recipe{Recipe::Words{.separator = "\u00e9\u00e9\u00e9"}}, nullptr},
        {Recipe{Recipe::Pin{.length = 3}}, "PIN length must be between 4 and 32"},
        {Recipe{Recipe::Pin{.length = 33}}, "PIN length must be between 4 and 32"},
        {Recipe{Recipe::Pin{.length = 32}}, nullptr},
    };
    auto draw = counter_draw();
    for (const auto& c : cases) {
        auto got = c.recipe.generate(draw);
        if (!c.err) {
            EXPECT_TRUE(got) << got.error().text();
            continue;
        }
        ASSERT_FALSE(got) << c.err;
        EXPECT_EQ(got.error().kind(), Error::Kind::Format);
        EXPECT_EQ(got.error().message(), c.err);
    }
    // The system source works too.
    EXPECT_EQ(Recipe{Recipe::Chars{}}.generate().value().size(), 20u);
}

TEST(PassgenStrength, FollowsTheScoreAndItsFixedRecords) {
    auto empty = strength("");
    EXPECT_EQ(json::to_value(empty), json::parse(R"({"score":0,"label":"empty","guesses_log10":0,
        "crack_time":"instant","warning":null,"suggestions":[]})").value());

    auto blank = strength(" ");
    EXPECT_NE(blank.label, "empty");
    EXPECT_EQ(blank.score, 0);

    auto common = strength("password");
    EXPECT_EQ(common.score, 0);
    EXPECT_EQ(common.label, "very weak");
    ASSERT_TRUE(common.warning);
    EXPECT_FALSE(common.suggestions.empty());

    auto strong = strength("correct-horse-battery-staple-Quux17");
    EXPECT_EQ(strong.score, 4);
    EXPECT_EQ(strong.label, "very strong");
    EXPECT_EQ(strong.warning, std::nullopt);
    EXPECT_TRUE(strong.suggestions.empty());
    EXPECT_GT(strong.guesses_log10, 10);
    EXPECT_EQ(strong.crack_time, "centuries");

    // Every score has its label.
    const char* labels[] = {"very weak", "weak", "fair", "strong", "very strong"};
    for (auto pw : {"a", "qwerty12", "Tr0ub4dor", "kQ9#vL2m", "xT7!pQ2#mZ9@"}) {
        auto s = strength(pw);
        EXPECT_EQ(s.label, labels[s.score]) << pw;
    }
}

TEST(PassgenStrength, CapsTheInputAndHonoursUserInputs) {
    // Only the first 100 characters count: the rest changes nothing.
    std::string base;
    for (int i = 0; i < 100; ++i) base += static_cast<char>('a' + (i * 7) % 26);
    auto capped = strength(base);
    EXPECT_EQ(strength(base + std::string(50, 'Z')).guesses_log10, capped.guesses_log10);
    std::string huge(10'000, 'x');
    huge[5000] = 'Q';
    auto h = strength(huge);
    EXPECT_EQ(h.guesses_log10, strength(std::string(100, 'x')).guesses_log10);
    // Multi-byte characters count as one each.
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += "\u00e9";
    EXPECT_EQ(strength(wide).guesses_log10, strength(std::string(text::first_chars(wide, 100))).guesses_log10);

    std::vector<std::string> inputs{"Gwendolyn", "quuxcorp"};
    auto plain = strength("gwendolynquuxcorp");
    auto personal = strength("gwendolynquuxcorp", inputs);
    EXPECT_LT(personal.guesses_log10, plain.guesses_log10);
}

TEST(PassgenStrength, DurationTexts) {
    struct Case {
        double secs;
        const char* text;
    };
    const Case cases[] = {
        {0, "less than a second"}, {0.5, "less than a second"}, {1, "1 second"},
        {59, "59 seconds"},        {60, "1 minute"},            {3600 * 5, "5 hours"},
        {86400, "1 day"},          {86400 * 31 * 2, "2 months"}, {86400.0 * 31 * 12 * 3, "3 years"},
        {1e12, "centuries"},       {NAN, "less than a second"},
    };
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.secs), c.text) << c.secs;
}

TEST(PassgenPwned, HashesAndReadsRanges) {
    // SHA-1("password") = 5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8
    const auto known = pwned_hash("password");
    EXPECT_EQ(known.first, "5BAA6");
    EXPECT_EQ(known.second, "1E4C9B93F3F0682250B6CF8331B7EE68FD8");
    for (auto pw : {"", "x", "\u00e9t\u00e9", "a much longer passphrase than usual"}) {
        auto [prefix, suffix] = pwned_hash(pw);
        EXPECT_EQ(prefix.size(), 5u);
        EXPECT_EQ(suffix.size(), 35u);
        EXPECT_EQ((prefix + suffix).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }

    const std::string s = "1E4C9B93F3F0682250B6CF8331B7EE68FD8";
    struct Case {
        std::string answer;
        std::optional<std::uint64_t> count;  // under s
        std::size_t size;
    };
    const Case cases[] = {
        {s + ":1", 1, 1},
        {s + ":1\r\n", 1, 1},
        {"  1e4c9b93f3f0682250b6cf8331b7ee68fd8 : +42 \r\nX:3", 42, 2},
        {s + ":0", std::nullopt, 0},
        {s + ":many", std::nullopt, 0},
        {s + ":-1", std::nullopt, 0},
        {s + ":1:2", std::nullopt, 0},
        {s + ":99999999999999999999", std::nullopt, 0},
        {s + "\n", std::nullopt, 0},
        {s + ":5\n" + s + ":7", 7, 1},
        {"", std::nullopt, 0},
        {"A:1\nB:2\n\nC:3", std::nullopt, 3},
    };
    for (const auto& c : cases) {
        auto table = parse_range(c.answer);
        EXPECT_EQ(table.size(), c.size) << c.answer;
        auto it = table.find(s);
        if (c.count) {
            ASSERT_NE(it, table.end()) << c.answer;
            EXPECT_EQ(it->second, *c.count) << c.answer;
        } else {
            EXPECT_EQ(it, table.end()) << c.answer;
        }
    }
}

Result<std::vector<std::uint64_t>> counts(std::vector<std::string_view> passwords, const std::string& base) {
    return testing::block_on(testing::shared_runtime(), pwned_counts(passwords, base));
}

TEST(PassgenPwned, AsksOncePerPrefixWithOnlyThePrefix) {
    testing::RangeServer range;
    range.add("password", 3'861'493);
    range.add("hunter2", 17);
    auto got = counts({"password", "hunter2", "password", "never-leaked-7f3a"}, range.base());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, (std::vector<std::uint64_t>{3'861'493, 17, 3'861'493, 0}));

    auto seen = range.requests();
    std::set<std::string> prefixes;
    for (auto pw : {"password", "hunter2", "never-leaked-7f3a"}) prefixes.insert(pwned_hash(pw).first);
    ASSERT_EQ(seen.size(), prefixes.size());
    for (const auto& r : seen) {
        std::string prefix = r.target.substr(std::string("/range/").size());
        EXPECT_EQ(prefix.size(), 5u) << r.target;
        EXPECT_TRUE(prefixes.contains(prefix)) << r.target;
        EXPECT_EQ(r.user_agent, "tambrel-vault");
        EXPECT_EQ(r.add_padding, "true");
    }
    // In order of first appearance.
    EXPECT_EQ(seen[0].target, "/range/" + pwned_hash("password").first);
    EXPECT_EQ(seen[1].target, "/range/" + pwned_hash("hunter2").first);
}

TEST(PassgenPwned, RefusalsAndBadAnswers) {
    testing::RangeServer range;
    range.add("password", 9);
    range.set_status(503);
    auto refused = counts({"password", "hunter2"}, range.base());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "api error (503): leaked-password service");
    EXPECT_EQ(range.requests().size(), 1u) << "the first failure ends the query";

    range.set_status(200);
    const std::string suffix = pwned_hash("password").second;
    struct Case {
        std::string body;
        std::uint64_t want;
    };
    const Case cases[] = {
        {"", 0},
        {"not a range at all", 0},
        {suffix + ":0\r\n", 0},
        {"\xff\xfe" + suffix + ":5", 0},  // broken bytes glued to the suffix
        {"\xff\n" + suffix + ":5", 5},
        {std::string(2 << 20, 'A') + "\n" + suffix + ":6", 6},
    };
    for (const auto& c : cases) {
        range.set_body(c.body);
        auto got = counts({"password"}, range.base());
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->at(0), c.want) << c.body.substr(0, 40);
    }

    auto dead = counts({"password"}, "http://127.0.0.1:1/range/");
    ASSERT_FALSE(dead);
    EXPECT_EQ(dead.error().kind(), Error::Kind::Http);
    EXPECT_TRUE(counts({}, "http://127.0.0.1:1/range/").value().empty()) << "nothing to ask, nothing sent";
}

}  // namespace
}  // namespace tb::passgen
