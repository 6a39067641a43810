// Time-based one-time-code settings of an item (RFC 6238): the setup text an
// item stores, read from an "otpauth://totp/" link or a bare base32 secret.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"
#include "time.hpp"

namespace tb::totp {

enum class Algorithm : std::uint8_t { SHA1, SHA256, SHA512 };

// Base32 key text to key bytes: blanks and "-" dropped, any letter case,
// trailing "=" allowed; at least 10 bytes.
Result<crypto::SecretBytes> decode_secret(std::string_view text);

struct Totp {
    crypto::SecretBytes secret;
    std::optional<std::string> issuer;   // never empty
    std::optional<std::string> account;  // never empty
    std::uint64_t period = 30;           // 1..300 seconds
    std::uint32_t digits = 6;            // 6..10
    Algorithm algorithm = Algorithm::SHA1;

    // The code of one moment with the period it belongs to.
    struct Now {
        std::string code;
        std::uint64_t period = 30;
        std::uint64_t remaining = 30;  // whole seconds until the code changes, 1..period
    };

    static Result<Totp> parse(std::string_view text);
    // The canonical "otpauth://totp/" text; it holds the secret.
    crypto::SecretString to_uri() const;
    // The code for a Unix time in seconds.
    std::string code_at(std::uint64_t unix_secs) const;
    // A time before 1970 counts as 0.
    Now now(const Clock& clock = Clock::system()) const;
    // Same secret, algorithm, digits and period; names are not compared.
    bool same_key(const Totp& other) const;

    friend bool operator==(const Totp&, const Totp&) = default;
};

}  // namespace tb::totp
