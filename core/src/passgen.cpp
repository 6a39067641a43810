/*
 * Generates passwords, passphrases and PINs from a recipe, estimates how strong a password is, and
 * looks up how often passwords occur in leaks. Recipe::generate takes its randomness through a
 * Draw, which uniform reduces to an index or a digit, so the source of random numbers can be
 * exchanged. strength hands the text to the zxcvbn estimator and turns its result into a score, a
 * crack time and advice. For leaks, pwned_hash splits a SHA-1 hash, counts_of fetches the list for
 * each distinct prefix, and parse_range reads the answer in which the suffix is sought.
 */
#include "passgen.hpp"

#include <openssl/evp.h>
#include <zxcvbn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "api.hpp"
#include "record_codec.hpp"
#include "tagged.hpp"
#include "text.hpp"

namespace tb::embedded {
// A const at namespace scope is private to its file by default; extern makes this name refer to
// the definition elsewhere.
extern const std::string_view bip39_english;
}

namespace tb::passgen {
namespace {

constexpr std::string_view lower_chars = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view upper_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view digit_chars = "0123456789";
constexpr std::string_view symbol_chars = "!@#$%^&*-_=+?.,:;~";
// None of symbol_chars appears here, so avoiding ambiguous characters shrinks the letters and
// digits but leaves the symbols whole.
constexpr std::string_view ambiguous = "Il1O0o|`'\"";

Error bad(std::string text) { return Error(Error::Kind::Format, std::move(text)); }

// The views point into text, which must outlive them. Empty lines are dropped, and a last line
// without a newline is still kept.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> out;
    out.reserve(2048);
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty()) out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace

Result<std::uint32_t> os_draw() {
    std::uint8_t b[4];
    crypto::random_fill(b);
    std::uint32_t v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    crypto::wipe(b, sizeof b);
    return v;
}

// Draws at or above the bound are thrown away and repeated, since a plain remainder would favour
// small results. That evens things out when the bound is a multiple of n: for n = 10 the largest
// one within 32 bits is 4294967290, leaving the top six values to be redrawn. n must not be zero.
// An error from draw ends the loop and is returned.
Result<std::uint32_t> uniform(std::uint32_t n, const Draw& draw) {
    // Held in 64 bits because a bound of 2^32, which accepts every draw, doesn't fit in 32.
    const std::uint64_t bound = rejection_bound(n);
    for (;;) {
        const std::uint32_t v = TRY(draw());
        if (v < bound) return v % n;
    }
}

std::span<const std::string_view> word_list() {
    // Split once, on first use, and then shared by later calls; the language makes this
    // initialisation safe across threads.
    static const std::vector<std::string_view> words = split_words(embedded::bip39_english);
    return words;
}

std::string_view d_sep() { return "-"; }

// ---- recipes ----

std::vector<std::string> Recipe::classes() const {
    // One string for each kind of character switched on, in a fixed order. Recipes for words or
    // PINs have none. With everything on and ambiguous characters avoided, the sets hold 24, 24, 8
    // and 18 characters.
    const auto* c = std::get_if<Chars>(&v);
    if (!c) return {};
    std::vector<std::string> out;
    auto add = [&](bool on, std::string_view chars) {
        if (!on) return;
        std::string kept;
        for (char ch : chars)
            if (!c->avoid_ambiguous || ambiguous.find(ch) == std::string_view::npos) kept += ch;
        out.push_back(std::move(kept));
    };
    add(c->lower, lower_chars);
    add(c->upper, upper_chars);
    add(c->digits, digit_chars);
    add(c->symbols, symbol_chars);
    return out;
}

std::string Recipe::alphabet() const {
    std::string out;
    for (const auto& c : classes()) out += c;
    return out;
}

// The recipe's limits are checked before anything is drawn, and a failing draw ends generation
// with its error.
Result<crypto::SecretString> Recipe::generate(const Draw& draw) const {
    if (const auto* c = std::get_if<Chars>(&v)) {
        const auto sets = classes();
        if (sets.empty()) return fail(bad("choose at least one kind of character"));
        // The minimum of 4 matches the four possible kinds of character, so a password holding one
        // of each always exists and the loop below can finish.
        if (c->length < 4 || c->length > 128) return fail(bad("length must be between 4 and 128"));
        const std::string all = alphabet();
        const auto n = static_cast<std::uint32_t>(all.size());
        crypto::SecretString out;
        // If a kind is missing, the whole password is drawn again. Putting the missing character
        // in afterwards would make some passwords likelier than others; starting over keeps all
        // the accepted ones equally likely.
        for (;;) {
            out.clear();
            for (std::uint64_t i = 0; i < c->length; ++i) out += all[TRY(uniform(n, draw))];
            bool every = std::ranges::all_of(
                sets, [&](const std::string& set) { return out.find_first_of(set) != std::string::npos; });
            if (every) return out;
        }
    }
    if (const auto* w = std::get_if<Words>(&v)) {
        if (w->words < 3 || w->words > 20) return fail(bad("use 3 to 20 words"));
        if (text::char_count(w->separator) > 3) return fail(bad("separator is at most 3 characters"));
        const auto list = word_list();
        std::vector<crypto::SecretString> chosen;
        for (std::uint64_t i = 0; i < w->words; ++i) {
            // Each pick is made from the full list, so a word can occur twice.
            crypto::SecretString word(TRY(pick(list, draw)));
            if (w->capitalize && !word.empty()) {
                // The first character is taken as text, not as one byte, and the rest is cut by
                // its byte length, so a multi-byte first letter isn't split.
                auto first = text::first_chars(word.view(), 1);
                crypto::SecretString up(text::upper(first));
                up += word.view().substr(first.size());
                word = std::move(up);
            }
            chosen.push_back(std::move(word));
        }
        // One digit is attached to the end of a randomly chosen word, which is why entropy_bits
        // counts both the digit and its position.
        if (w->number) {
            auto at = TRY(uniform(static_cast<std::uint32_t>(chosen.size()), draw));
            chosen[at] += static_cast<char>('0' + TRY(uniform(10, draw)));
        }
        crypto::SecretString out;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (i) out += w->separator;
            out += chosen[i];
        }
        return out;
    }
    const auto& p = std::get<Pin>(v);
    if (p.length < 4 || p.length > 32) return fail(bad("PIN length must be between 4 and 32"));
    crypto::SecretString out;
    for (std::uint64_t i = 0; i < p.length; ++i) out += static_cast<char>('0' + TRY(uniform(10, draw)));
    return out;
}

double Recipe::entropy_bits() const {
    // Counts every string of this length over the alphabet: 20 characters from all 80 give 20 *
    // log2(80), about 126.4 bits.
    if (const auto* c = std::get_if<Chars>(&v))
        return static_cast<double>(c->length) * std::log2(static_cast<double>(alphabet().size()));
    if (const auto* w = std::get_if<Words>(&v)) {
        // 11 bits a word stands for a list of 2048 words, as 2^11 = 2048, so another list size
        // would need another figure. Four words with a number give 44 + log2(40), about 49.3 bits.
        // Separator and capitals add nothing, being fixed by the recipe.
        double bits = 11.0 * static_cast<double>(w->words);
        if (w->number) bits += std::log2(10.0 * static_cast<double>(w->words));
        return bits;
    }
    return static_cast<double>(std::get<Pin>(v).length) * std::log2(10.0);
}

// ---- strength ----

namespace {

// Indexed by the result of score_of, so there must be one label for each score from 0 to 4.
constexpr const char* labels[] = {"very weak", "weak", "fair", "strong", "very strong"};

// The estimator's guess thresholds, with its margin of 5.
std::uint8_t score_of(double guesses) {
    // With the margin, 1004 guesses still score 0 and 1005 score 1.
    if (guesses < 1e3 + 5) return 0;
    if (guesses < 1e6 + 5) return 1;
    if (guesses < 1e8 + 5) return 2;
    if (guesses < 1e10 + 5) return 3;
    return 4;
}

struct Advice {
    std::optional<std::string> warning;
    std::vector<std::string> suggestions;
};

// Advice for the longest part the estimator recognised.
Advice advice_for(const ZxcMatch_t* longest, bool whole, std::string_view part) {
    Advice a;
    a.suggestions.push_back("Add another word or two; uncommon words are better.");
    // With no recognised part, only the general suggestion is given.
    if (!longest) return a;
    // The estimator sets MULTIPLE_MATCH as a flag on top of the type, so it is masked out before
    // comparing.
    switch (longest->Type & ~MULTIPLE_MATCH) {
        case DICTIONARY_MATCH:
        case DICT_LEET_MATCH:
            a.warning = whole ? "This is a commonly used password." : "A common word is easy to guess.";
            if (longest->Type == DICT_LEET_MATCH)
                a.suggestions.push_back("Swapping letters for look-alike symbols (like @ for a) barely helps.");
            // The second comparison rules out parts without letters: "1234" equals its own upper
            // case but isn't in capitals.
            if (!part.empty() && text::upper(part) == part && text::lower(part) != part)
                a.suggestions.push_back("All capitals are about as easy to guess as all lower case.");
            else if (!part.empty() && std::isupper(static_cast<unsigned char>(part.front())))
                a.suggestions.push_back("A capital first letter barely helps.");
            break;
        case USER_MATCH:
        case USER_LEET_MATCH:
            a.warning = "Names and details tied to this account are easy to guess.";
            a.suggestions.push_back("Leave out names, user names and the site's name.");
            break;
        case REPEATS_MATCH:
            a.warning = "Repeated characters or words are easy to guess.";
            a.suggestions.push_back("Avoid repeating words and characters.");
            break;
        case SEQUENCE_MATCH:
            a.warning = "Runs like abc or 6543 are easy to guess.";
            a.suggestions.push_back("Avoid runs of letters or digits.");
            break;
        case SPATIAL_MATCH:
            a.warning = "Rows and patterns of neighbouring keys are easy to guess.";
            a.suggestions.push_back("Use a longer keyboard pattern with more turns.");
            break;
        case DATE_MATCH:
            a.warning = "Dates are easy to guess.";
            a.suggestions.push_back("Avoid dates and years that are tied to you.");
            break;
        case YEAR_MATCH:
            a.warning = "Recent years are easy to guess.";
            a.suggestions.push_back("Avoid dates and years that are tied to you.");
            break;
        default: break;
    }
    return a;
}

}  // namespace

// Picks the largest unit that fits and rounds to the nearest whole number, so 90 seconds become "2
// minutes". Months count 31 days and years twelve of those, or 372 days.
std::string duration_text(double seconds) {
    struct Unit {
        double secs;
        const char* name;
    };
    constexpr double minute = 60, hour = 60 * minute, day = 24 * hour, month = 31 * day, year = 12 * month;
    constexpr Unit units[] = {{year, "year"}, {month, "month"}, {day, "day"}, {hour, "hour"}, {minute, "minute"}};
    // Written as a negation so that NaN ends here too, as every comparison with NaN is false.
    if (!(seconds >= 1)) return "less than a second";
    // Also catches infinity, so the rounding below only sees values that fit its integer type.
    if (seconds >= 100 * year) return "centuries";
    for (const auto& u : units) {
        if (seconds >= u.secs) {
            auto n = static_cast<long long>(std::llround(seconds / u.secs));
            return fmt::format("{} {}{}", n, u.name, n == 1 ? "" : "s");
        }
    }
    auto n = static_cast<long long>(std::llround(seconds));
    return fmt::format("{} second{}", n, n == 1 ? "" : "s");
}

// Only the first 100 characters are judged. The inputs are words tied to the account, which the
// estimator treats as easy to guess.
Strength strength(std::string_view password, std::span<const std::string> inputs) {
    if (password.empty()) return Strength{0, "empty", 0, "instant", std::nullopt, {}};
    // The estimator reads a C string: it sees up to the first NUL.
    const crypto::SecretString kept(text::first_chars(password, 100));
    std::vector<const char*> words;
    std::vector<std::string> lowered;
    lowered.reserve(inputs.size());
    for (const auto& in : inputs)
        if (!in.empty()) lowered.push_back(text::lower(in));
    // The pointers are taken only after lowered is complete, since a string moved by a growing
    // vector could leave its pointer dangling. The null pointer added next marks the end of the
    // list for the C interface.
    for (const auto& w : lowered) words.push_back(w.c_str());
    words.push_back(nullptr);

    ZxcMatch_t* info = nullptr;
    // The result is entropy in bits, so the number of guesses is 2 to that power. The list
    // returned through info belongs to this function until it is freed below.
    const double bits = ZxcvbnMatch(kept.c_str(), words.data(), &info);
    const double log10_guesses = bits * std::log10(2.0);
    const double guesses = std::pow(10.0, log10_guesses);

    Strength s;
    s.score = score_of(guesses);
    s.label = labels[s.score];
    s.guesses_log10 = log10_guesses;
    // Assumes 10,000 guesses a second. For 30 bits, about 1.07e9 guesses, that is some 107,000
    // seconds: "1 day", with a score of 3.
    s.crack_time = duration_text(guesses / 1e4);
    if (s.score <= 2) {
        const ZxcMatch_t* longest = nullptr;
        // Brute-force stretches are skipped because they match no pattern worth naming. Between
        // parts of equal length the earlier one wins.
        for (const ZxcMatch_t* m = info; m; m = m->Next)
            if ((m->Type & ~MULTIPLE_MATCH) != BRUTE_MATCH && (!longest || m->Length > longest->Length)) longest = m;
        std::string_view part;
        // The match's position is checked against the text before it is used; if it doesn't fit,
        // part stays empty and the advice does without it.
        if (longest && longest->Begin >= 0 && static_cast<std::size_t>(longest->Begin + longest->Length) <= kept.size())
            part = kept.view().substr(static_cast<std::size_t>(longest->Begin), static_cast<std::size_t>(longest->Length));
        bool whole = longest && part.size() == kept.size();
        auto advice = advice_for(longest, whole, part);
        s.warning = std::move(advice.warning);
        s.suggestions = std::move(advice.suggestions);
    }
    // Freed only now because longest points into this list and advice_for still reads it.
    ZxcvbnFreeInfo(info);
    return s;
}

// ---- leaked-password lookup ----

std::pair<std::string, std::string> pwned_hash(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(password.data(), password.size(), digest, &len, EVP_sha1(), nullptr);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < len; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return {text.substr(0, 5), text.substr(5)};
}

// Reads lines of the form suffix:count into a map. A line without a colon or with a malformed or
// too large count is skipped instead of failing the whole answer, and a repeated suffix keeps its
// last count.
std::unordered_map<std::string, std::uint64_t> parse_range(std::string_view answer) {
    std::unordered_map<std::string, std::uint64_t> out;
    while (!answer.empty()) {
        auto nl = answer.find('\n');
        std::string_view line = answer.substr(0, nl);
        // Moved on before the line is examined, so that the continue statements below can't read
        // the same line again.
        answer = nl == std::string_view::npos ? std::string_view() : answer.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view count = text::trim(line.substr(colon + 1));
        // from_chars doesn't accept a leading plus sign.
        if (count.starts_with('+')) count.remove_prefix(1);
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
        // The number must use up the whole text, so "12x" is refused. Zero counts are dropped,
        // which also removes the padding entries asked for by the Add-Padding header.
        if (count.empty() || ec != std::errc{} || end != count.data() + count.size() || n == 0) continue;
        std::string key(text::trim(line.substr(0, colon)));
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.insert_or_assign(std::move(key), n);
    }
    return out;
}

namespace {

// Both parameters are taken by value so that the coroutine owns them while it is suspended.
Task<Result<std::vector<std::uint64_t>>> counts_of(std::vector<std::pair<std::string, std::string>> hashes,
                                                   std::string base) {
    api::HttpSettings settings;
    settings.timeout = std::chrono::seconds(15);
    auto client = api::HttpClient::make(settings);
    if (!client) co_return std::unexpected(std::move(client).error());
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> ranges;
    for (const auto& [prefix, suffix] : hashes) {
        // Passwords sharing a prefix share one request.
        if (ranges.contains(prefix)) continue;
        api::HttpRequest req{"GET", base + prefix, {{"User-Agent", "tambrel-vault"}, {"Add-Padding", "true"}}, {}};
        auto got = co_await (*client)->send(std::move(req));
        if (!got) co_return std::unexpected(std::move(got).error());
        // Any status outside 200 to 299 ends the lookup; no partial counts are returned.
        if (got->status < 200 || got->status > 299)
            co_return std::unexpected(Error::api(got->status, "leaked-password service"));
        ranges.emplace(prefix, parse_range(text::utf8_lossy(got->body)));
    }
    std::vector<std::uint64_t> out;
    out.reserve(hashes.size());
    // The counts come out in the order of the hashes, with 0 for a suffix that isn't listed. Every
    // prefix was stored by the loop above, so at() finds it.
    for (const auto& [prefix, suffix] : hashes) {
        const auto& range = ranges.at(prefix);
        auto it = range.find(suffix);
        out.push_back(it == range.end() ? 0 : it->second);
    }
    co_return out;
}

}  // namespace

Task<Result<std::vector<std::uint64_t>>> pwned_counts(std::span<const std::string_view> passwords, std::string base) {
    // Hashed before the first suspension, so the caller's texts need not
    // outlive the call.
    std::vector<std::pair<std::string, std::string>> hashes;
    hashes.reserve(passwords.size());
    for (auto p : passwords) hashes.push_back(pwned_hash(p));
    // This function isn't a coroutine itself, so the hashing above runs during the call, whenever
    // the returned task is started.
    return counts_of(std::move(hashes), std::move(base));
}

}  // namespace tb::passgen

namespace tb::json {

template struct Codec<passgen::Recipe::Chars>;
template struct Codec<passgen::Recipe::Words>;
template struct Codec<passgen::Recipe::Pin>;
template struct Codec<passgen::Strength>;

// All three functions must use the same "mode" member, which tells the kinds of recipe apart in
// JSON.
Result<passgen::Recipe> Codec<passgen::Recipe>::read(Cursor& c) {
    return tagged::read<passgen::Recipe>(c, "internally tagged enum Recipe", "mode");
}
void Codec<passgen::Recipe>::write(Out& out, const passgen::Recipe& r) { tagged::write(out, r, "mode"); }
Value Codec<passgen::Recipe>::value(const passgen::Recipe& r) { return tagged::value(r, "mode"); }

}  // namespace tb::json
