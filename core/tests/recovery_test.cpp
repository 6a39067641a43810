/*
 * Builds recovery codes, rewrites their printed text and checks what parsing, partial checking and
 * formatting make of it. The offsets used here follow one layout: TBR1, then eleven groups of a
 * dash and six characters, 4 + 11 * 7 = 81 in all. Five characters of a group are data and the
 * sixth is their check; the 55 data characters are 52 of key and three of checksum. The helpers
 * count groups from 1, as the reported problems do, while group_check counts from 0.
 */
#include <gtest/gtest.h>

#include "recovery.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

using namespace tb;
using namespace tb::recovery;

namespace {

// A fixed key makes the damaged texts below the same on each run. The cast keeps the low byte: i =
// 7 gives 270, stored as 14.
RecoveryCode fixed_code() {
    std::array<std::uint8_t, 32> b;
    for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return RecoveryCode(b);
}

std::string printed(const RecoveryCode& c) { return std::string(c.encode().view()); }

// The printed form with group g (from 1) holding `six` instead.
std::string with_group(std::string code, std::size_t g, std::string_view six) {
    // Group 3 starts at 4 + 2 * 7 + 1 = 19. The replacement has to be six characters long, or the
    // groups after it would shift.
    code.replace(4 + (g - 1) * 7 + 1, 6, six);
    return code;
}

std::string group_of(const std::string& code, std::size_t g) { return code.substr(4 + (g - 1) * 7 + 1, 6); }

// Five characters plus their right check character.
std::string checked(std::size_t g, std::string five) { return five + group_check(g - 1, five); }

}  // namespace

TEST(Recovery, GroupCheckAndPrintedForm) {
    EXPECT_EQ(group_check(0, "ABCDE"), 'K');
    for (int i = 0; i < 20; ++i) {
        auto code = RecoveryCode::generate();
        std::string text = printed(code);
        ASSERT_EQ(text.size(), 81u);
        EXPECT_EQ(text.substr(0, 4), "TBR1");
        for (std::size_t g = 0; g < 11; ++g) {
            EXPECT_EQ(text[4 + 7 * g], '-');
            for (char c : text.substr(5 + 7 * g, 6)) EXPECT_NE(alphabet.find(c), std::string_view::npos) << text;
            EXPECT_EQ(text[4 + 7 * g + 6], group_check(g, text.substr(5 + 7 * g, 5)));
        }
        auto sum = key_sum(code.bytes());
        // Group 11 starts at 75 with the last two key characters, so the checksum sits at 77 to 79
        // and the group's own check at 80.
        EXPECT_EQ(text.substr(4 + 7 * 10 + 3, 3), std::string(sum.begin(), sum.end()));
        EXPECT_EQ(element_at(RecoveryCode::parse(text).value().bytes(), 0), element_at(code.bytes(), 0));
        EXPECT_TRUE(std::ranges::equal(RecoveryCode::parse(text).value().bytes(), code.bytes()));
    }
}

TEST(Recovery, ForgivingForms) {
    // Find a code whose text shows both 0 and 1, so that look-alikes matter.
    std::optional<RecoveryCode> code;
    while (!code) {
        auto c = RecoveryCode::generate();
        // The prefix is cut off before the search, because its own 1 would count as a hit in any
        // code.
        auto t = printed(c).substr(4);
        if (t.find('0') != std::string::npos && t.find('1') != std::string::npos) code = c;
    }
    std::string text = printed(*code);
    auto replaced = [&](char from, char to) {
        std::string s = text;
        // Starting at 4 leaves the prefix as printed, so look-alikes are tried in the groups
        // alone; the last form below covers one in the prefix.
        for (std::size_t i = 4; i < s.size(); ++i)
            if (s[i] == from) s[i] = to;
        return s;
    };
    std::string lower = text, no_dashes, spaces = replaced('-', ' ');
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char c : text)
        if (c != '-') no_dashes += c;
    std::string em_dash = text;
    em_dash.replace(em_dash.find('-'), 1, "\u2014");
    const std::string forms[] = {
        text,
        lower,
        no_dashes,
        spaces,
        replaced('0', 'O'),
        replaced('1', 'I'),
        replaced('1', 'l'),
        text.substr(4),
        no_dashes.substr(4),
        "  \t" + text + "\n",
        em_dash,
        "tbr1." + text.substr(5),
        "TBRI" + text.substr(4),
    };
    for (const auto& f : forms) {
        auto r = RecoveryCode::parse(f);
        ASSERT_TRUE(r) << f << ": " << r.error().message();
        EXPECT_TRUE(std::ranges::equal(r->bytes(), code->bytes())) << f;
        // True means complete as well as free of problems; an unfinished code gives false instead
        // of an error.
        EXPECT_EQ(check_partial(f), true) << f;
    }
}

TEST(Recovery, CodeWithoutPrefixThatBeginsLikeOne) {
    // The first four characters of this code are "TBR1".
    std::array<std::uint8_t, 32> b;
    for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(i * 101 + 7);
    // Four characters take 20 bits: 0xD2, 0xF0 and a high half of 1 read as 11010 01011 11000
    // 00001, which is 26, 11, 24 and 1, or T, B, R and 1. The low half of b[2] belongs to the
    // fifth character and stays as it was.
    b[0] = 0xD2;
    b[1] = 0xF0;
    b[2] = static_cast<std::uint8_t>(0x10 | (b[2] & 0x0f));
    RecoveryCode code(b);
    std::string text = printed(code);
    ASSERT_EQ(text.substr(0, 9), "TBR1-TBR1");
    std::string bare = text.substr(5);
    EXPECT_EQ(normalize(bare).size(), 66u);
    EXPECT_EQ(normalize(bare).view().substr(0, 4), "TBR1");
    EXPECT_TRUE(std::ranges::equal(RecoveryCode::parse(bare).value().bytes(), b));
    EXPECT_TRUE(std::ranges::equal(RecoveryCode::parse(text).value().bytes(), b));
    // The prefix with the first 62 characters is a prefix and an unfinished code.
    std::string cut = "TBR1" + bare.substr(0, 62 + 10);  // 62 code characters, dashes included
    // Without dashes both texts have 66 characters, 66 of code in `bare` and 4 + 62 here, so the
    // length alone can't tell whether a leading TBR1 is the prefix.
    EXPECT_EQ(normalize(cut).size(), 62u);
}

TEST(Recovery, ProblemsInReadingOrder) {
    auto code = fixed_code();
    std::string text = printed(code);
    std::string g3 = group_of(text, 3);

    // One changed data character in group 3: a typo unless the check still fits.
    std::size_t typos = 0, hidden = 0;
    for (char c : alphabet) {
        if (c == g3[2]) continue;
        std::string six = g3;
        six[2] = c;
        std::string bad = with_group(text, 3, six);
        // Groups 4-11 are not looked at once group 3 is wrong.
        std::string worse = with_group(bad, 5, "000000");
        // The group's sixth character is still the one for the old data. If it doesn't fit the new
        // data, the typo is reported at group 3 and the zeros in group 5 don't matter.
        if (group_check(2, six.substr(0, 5)) != six[5]) {
            ++typos;
            auto want = Problem::typo(3, six);
            EXPECT_EQ(error_in(RecoveryCode::parse(bad)), want);
            EXPECT_EQ(error_in(check_partial(worse)), want);
            EXPECT_EQ(want.message(), "group 3 of the recovery code (" + six + ") has a typo");
        } else {
            // The new data happens to have the same check character, so group 3 passes and only
            // the checksum over the whole key catches the change. In `worse` the walk then goes on
            // to group 5 and stops there.
            ++hidden;
            EXPECT_EQ(error_in(RecoveryCode::parse(bad)), Problem::checksum());
            EXPECT_EQ(error_in(check_partial(bad)), Problem::checksum());
            EXPECT_EQ(error_in(check_partial(worse)).kind, Problem::Kind::Group);
        }
    }
    EXPECT_GT(typos, 0u);

    std::string u = g3;
    u[1] = 'u';
    // Groups 3 and 4 both hold a bad character; the first in reading order is reported, in upper
    // case although it was typed as u.
    auto p = error_in(RecoveryCode::parse(with_group(with_group(text, 3, u), 4, "UUUUUU")));
    EXPECT_EQ(p, Problem::bad_char("U", 3));
    EXPECT_EQ(p.message(), "group 3 of the recovery code has \u201cU\u201d, which is never in a recovery code");
    EXPECT_EQ(p.debug(), "Char { ch: 'U', group: 3 }");
    // A bad character hides the group's check.
    u[5] = u[5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(error_in(check_partial(with_group(text, 3, u))), Problem::bad_char("U", 3));
    // Twelve characters are the prefix, group 1 and both dashes, so the accented letter opens
    // group 2. It is reported whole and in upper case, not as single bytes.
    EXPECT_EQ(error_in(check_partial(text.substr(0, 12) + "\u00e9")), Problem::bad_char("\u00c9", 2));
}

TEST(Recovery, LengthsAndCompleteness) {
    auto code = fixed_code();
    std::string text = printed(code);
    std::string bare = std::string(normalize(text).view());
    ASSERT_EQ(bare.size(), 66u);

    EXPECT_EQ(check_partial(""), false);
    EXPECT_EQ(check_partial(text.substr(0, 11)), false);  // the prefix and group 1
    EXPECT_EQ(check_partial(text), true);

    // Sixty characters are ten whole groups whose checks all fit, so the length is all that is
    // wrong. A full parse refuses that, while a partial check only calls it unfinished.
    auto sixty = RecoveryCode::parse(bare.substr(0, 60));
    EXPECT_EQ(error_in(sixty), Problem::length(60));
    EXPECT_EQ(error_in(sixty).message(), "a recovery code has 66 characters after TBR1, not 60");
    EXPECT_EQ(error_in(sixty).debug(), "Length { got: 60, want: 66 }");
    EXPECT_EQ(check_partial(bare.substr(0, 60)), false);

    EXPECT_EQ(error_in(RecoveryCode::parse(text + "7")), Problem::length(67));
    // Past 66 characters more typing can't complete the code, so the partial check reports an
    // error too.
    EXPECT_EQ(error_in(check_partial(text + "7")), Problem::length(67));
    // The 67th character would fall in a twelfth group, and a bad character is reported ahead of
    // the wrong length.
    EXPECT_EQ(error_in(RecoveryCode::parse(text + "U")), Problem::bad_char("U", 12));
    EXPECT_EQ(error_in(RecoveryCode::parse("")), Problem::length(0));
}

TEST(Recovery, ChecksumAndPaddingBits) {
    auto code = fixed_code();
    std::string text = printed(code);
    // The 52nd character (group 11, second place) carries one key bit and four zero bits.
    std::string g11 = group_of(text, 11);
    std::size_t v = alphabet.find(g11[1]);
    std::string five = g11.substr(0, 5);
    // The last key byte is 0x86, whose lowest bit is 0, so v is 0 and flipping its low bit gives
    // 1. The key bits stay the same; accepting this would let two texts stand for one key.
    five[1] = alphabet[v ^ 1];
    auto padded = with_group(text, 11, checked(11, five));
    EXPECT_EQ(error_in(check_partial(padded)), Problem::checksum());
    EXPECT_EQ(error_in(RecoveryCode::parse(padded)), Problem::checksum());

    // A changed checksum character with a right group check.
    five = g11.substr(0, 5);
    // The fifth character is the last of the checksum. checked() renews the group's check, so only
    // the comparison with the key's sum can fail.
    five[4] = five[4] == 'Z' ? 'Y' : 'Z';
    EXPECT_EQ(error_in(RecoveryCode::parse(with_group(text, 11, checked(11, five)))), Problem::checksum());

    std::string bare(normalize(text).view());
    EXPECT_TRUE(decode_checked(bare));
    std::string lower = bare;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, bare);
    // decode_checked expects text that normalize has already put in upper case, and answers a
    // wrong length with the same checksum problem.
    EXPECT_EQ(error_in(decode_checked(lower)), Problem::checksum());
    EXPECT_EQ(error_in(decode_checked(bare.substr(1))), Problem::checksum());

    auto e = Problem::checksum().error();  // the problem's core error, not a result
    EXPECT_EQ(e.kind(), Error::Kind::Format);
    EXPECT_EQ(e.text(),
              "invalid format: the recovery code doesn't check out; compare every group with your Emergency Kit");
}

TEST(Recovery, PartialFormatting) {
    auto code = fixed_code();
    std::string text = printed(code);
    // Three characters are not yet the prefix, so they count as code and the prefix is put before
    // them.
    EXPECT_EQ(format_partial("TBR").view(), "TBR1-TBR");
    EXPECT_EQ(format_partial("").view(), "TBR1");
    EXPECT_EQ(format_partial(text).view(), text);
    std::string bare(normalize(text).view());
    EXPECT_EQ(format_partial(bare.substr(0, 7)).view(), "TBR1-" + bare.substr(0, 6) + "-" + bare.substr(6, 1));
    // Characters beyond the 66th are dropped.
    EXPECT_EQ(format_partial(text + "XYZ").view(), text);
    // The prefix and all separators go, and the look-alikes o, i and l become 0, 1 and 1.
    EXPECT_EQ(normalize("tbr1 ab-c.d_e\u2010f\u2015oil").view(), "ABCDEF011");
    EXPECT_EQ(normalize("xyz").view(), "XYZ");
    EXPECT_EQ(normalize("tbrX").view(), "TBRX");
}

TEST(Recovery, LooksLikeACode) {
    EXPECT_TRUE(is_recovery_code("tbr1-anything"));
    EXPECT_TRUE(is_recovery_code("  TBR1-"));
    // Space is allowed before the prefix but not between it and its dash. The dash is required
    // here, though parse accepts a code without it.
    EXPECT_FALSE(is_recovery_code("TBR1 -ABC"));
    EXPECT_FALSE(is_recovery_code("TBR1ABC"));
    EXPECT_FALSE(is_recovery_code("TBR"));
}

TEST(Recovery, KeyAndTextForms) {
    auto code = fixed_code();
    EXPECT_EQ(code.kek(), Key32::derive(Key32(code.bytes()), "tambrel", "tb/wrap/recovery"));
    EXPECT_EQ(code.debug(), "RecoveryCode(<redacted>)");
    // A failed assertion prints its operands this way, so the key must not show. The leading
    // colons are needed because tb has a testing namespace of its own.
    EXPECT_EQ(::testing::PrintToString(code), "RecoveryCode(<redacted>)");
    EXPECT_EQ(Problem::typo(2, "ABCDEF").debug(), "Group { group: 2, text: \"ABCDEF\" }");
    EXPECT_EQ(Problem::checksum().debug(), "Checksum");
}
