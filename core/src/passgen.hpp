// New passwords, passphrases and PINs from a recipe, their strength, and the
// leaked-password range lookup (only a 5-character SHA-1 prefix is sent).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "json.hpp"
#include "task.hpp"

namespace tb::passgen {

// One draw of 4 random bytes, read as a big-endian number.
using Draw = std::function<Result<std::uint32_t>()>;
// The operating system's random source.
Result<std::uint32_t> os_draw();

// Uniform in 0..n-1 by rejection sampling; n > 0.
Result<std::uint32_t> uniform(std::uint32_t n, const Draw& draw = os_draw);
// The draws at or above it are rejected: n × ⌊(2^32 − 1) / n⌋.
constexpr std::uint64_t rejection_bound(std::uint32_t n) { return std::uint64_t{n} * (0xFFFFFFFFull / n); }

template <class T>
Result<T> pick(std::span<const T> list, const Draw& draw = os_draw) {
    auto i = TRY(uniform(static_cast<std::uint32_t>(list.size()), draw));
    return list[i];
}

// The BIP-39 English word list, 2,048 words in published order.
std::span<const std::string_view> word_list();
std::string_view d_sep();

struct Recipe {
    // Each kind's tag text under "mode".
    struct Chars {
        static constexpr std::string_view op = "chars";
        std::uint64_t length = 20;
        bool lower = true;
        bool upper = true;
        bool digits = true;
        bool symbols = true;
        bool avoid_ambiguous = false;

        static constexpr std::string_view json_name = "Chars";
        static constexpr auto json_fields() {
            using namespace json;
            return std::tuple{def("length", &Chars::length),   def("lower", &Chars::lower),
                              def("upper", &Chars::upper),     def("digits", &Chars::digits),
                              def("symbols", &Chars::symbols), def("avoid_ambiguous", &Chars::avoid_ambiguous)};
        }
    };
    struct Words {
        static constexpr std::string_view op = "words";
        std::uint64_t words = 5;
        std::string separator = std::string(d_sep());
        bool capitalize = false;
        bool number = false;

        static constexpr std::string_view json_name = "Words";
        static constexpr auto json_fields() {
            using namespace json;
            return std::tuple{def("words", &Words::words), def("separator", &Words::separator),
                              def("capitalize", &Words::capitalize), def("number", &Words::number)};
        }
    };
    struct Pin {
        static constexpr std::string_view op = "pin";
        std::uint64_t length = 6;

        static constexpr std::string_view json_name = "Pin";
        static constexpr auto json_fields() { return std::tuple{json::def("length", &Pin::length)}; }
    };
    using Variant = std::variant<Chars, Words, Pin>;
    Variant v;

    // The selected character classes in table order; none for words and PINs.
    std::vector<std::string> classes() const;
    std::string alphabet() const;
    Result<crypto::SecretString> generate(const Draw& draw = os_draw) const;
    double entropy_bits() const;
};

// ---- strength ----

struct Strength {
    std::uint8_t score = 0;  // 0..4
    std::string label;
    double guesses_log10 = 0;
    std::string crack_time;
    std::optional<std::string> warning;
    std::vector<std::string> suggestions;

    static constexpr std::string_view json_name = "Strength";
    static constexpr auto json_fields() {
        using namespace json;
        using S = Strength;
        return std::tuple{req("score", &S::score),
                          req("label", &S::label),
                          req("guesses_log10", &S::guesses_log10),
                          req("crack_time", &S::crack_time),
                          opt("warning", &S::warning),
                          req("suggestions", &S::suggestions)};
    }
};

// The estimator sees at most the first 100 characters; `inputs` are words
// it treats as easy to guess.
Strength strength(std::string_view password, std::span<const std::string> inputs = {});
// The duration text for a number of seconds.
std::string duration_text(double seconds);

// ---- leaked-password lookup ----

// SHA-1 of the password in upper-case hex, split after 5 characters.
std::pair<std::string, std::string> pwned_hash(std::string_view password);
// Upper-case suffix → count, counts of 0 and malformed lines left out.
std::unordered_map<std::string, std::uint64_t> parse_range(std::string_view answer);
// Per password the times it was seen in leaks, one request per distinct
// prefix, sent one after another to `base` followed by the prefix.
Task<Result<std::vector<std::uint64_t>>> pwned_counts(std::span<const std::string_view> passwords,
                                                       std::string base);

}  // namespace tb::passgen

namespace tb::json {
template <>
struct Codec<passgen::Recipe> {
    static Result<passgen::Recipe> read(Cursor& c);
    static void write(Out& out, const passgen::Recipe& r);
    static Value value(const passgen::Recipe& r);
};
extern template struct Codec<passgen::Recipe::Chars>;
extern template struct Codec<passgen::Recipe::Words>;
extern template struct Codec<passgen::Recipe::Pin>;
extern template struct Codec<passgen::Strength>;
}  // namespace tb::json
