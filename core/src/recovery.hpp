// Recovery codes "TBR1-…": the printable form of a 32-byte secret, read back
// forgivingly (case, separators, look-alike letters) and checked group by
// group while it is typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"

namespace tb::recovery {

// Crockford's base32: no I, L, O or U.
inline constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t code_chars = 66;  // after "TBR1": 11 groups of 5 + 1 check

// What is wrong with a typed code.
struct Problem {
    enum class Kind : std::uint8_t { Length, Char, Group, Checksum };
    Kind kind = Kind::Checksum;
    std::size_t got = 0;           // Length
    std::size_t want = code_chars;  // Length
    std::string ch;                // Char: the character, UTF-8
    std::size_t group = 0;         // Char, Group: counted from 1
    std::string text;              // Group: its six characters as normalised

    static Problem length(std::size_t got);
    static Problem bad_char(std::string ch, std::size_t group);
    static Problem typo(std::size_t group, std::string text);
    static Problem checksum();

    std::string message() const;
    std::string debug() const;
    // Format error carrying the sentence.
    Error error() const;
    friend bool operator==(const Problem&, const Problem&) = default;
};

class RecoveryCode {
public:
    explicit RecoveryCode(std::span<const std::uint8_t, 32> bytes) noexcept;
    RecoveryCode(const RecoveryCode&) noexcept = default;
    RecoveryCode& operator=(const RecoveryCode&) noexcept = default;
    ~RecoveryCode() { crypto::wipe(bytes_.data(), bytes_.size()); }

    static RecoveryCode generate();
    static std::expected<RecoveryCode, Problem> parse(std::string_view typed);

    // The 81-character printed form.
    crypto::SecretString encode() const;
    // The key that wraps the master key.
    Key32 kek() const;
    std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
    std::string debug() const { return "RecoveryCode(<redacted>)"; }

private:
    std::array<std::uint8_t, 32> bytes_;
};

std::ostream& operator<<(std::ostream& os, const RecoveryCode& c);

// The code characters a person typed, with the prefix removed.
crypto::SecretString normalize(std::string_view typed);
// Complete (true) or not yet (false), or the first problem in reading order.
std::expected<bool, Problem> check_partial(std::string_view typed);
// What was typed so far in the printed grouping.
crypto::SecretString format_partial(std::string_view typed);
bool is_recovery_code(std::string_view text);
// 66 normalised characters → the code, or Checksum.
std::expected<RecoveryCode, Problem> decode_checked(std::string_view normalized);

// The check character of group k (from 0) over its five characters.
char group_check(std::size_t k, std::string_view five);
// The three checksum characters of a key.
std::array<char, 3> key_sum(std::span<const std::uint8_t, 32> key);

}  // namespace tb::recovery
