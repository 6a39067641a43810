// The desktop protector: the device's vault key wrapped under a passphrase
// or under a platform authenticator's signature over a fixed challenge, in
// "desktop-key.json" beside the vault. The caller makes the signature; the
// core only derives from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "crypto.hpp"
#include "dispatch.hpp"
#include "json.hpp"

namespace tb::service::desktop_api {

struct PassphraseProtector {
    static constexpr std::string_view op = "passphrase";
    // The texts as stored (base64url); decoded when used.
    std::string salt;
    std::uint32_t m_kib = 0;
    std::uint32_t t = 0;
    std::uint32_t p = 0;
    std::string wrapped;

    static constexpr std::string_view json_name = "PassphraseProtector";
    static constexpr auto json_fields() {
        using P = PassphraseProtector;
        return std::tuple{json::req("salt", &P::salt), json::req("m_kib", &P::m_kib), json::req("t", &P::t),
                          json::req("p", &P::p), json::req("wrapped", &P::wrapped)};
    }
};

struct HelloProtector {
    static constexpr std::string_view op = "hello";
    std::string challenge;
    std::string wrapped;

    static constexpr std::string_view json_name = "HelloProtector";
    static constexpr auto json_fields() {
        using H = HelloProtector;
        return std::tuple{json::req("challenge", &H::challenge), json::req("wrapped", &H::wrapped)};
    }
};

// Tagged by "kind".
struct Protector {
    using Variant = std::variant<HelloProtector, PassphraseProtector>;
    Variant v;

    static Result<Protector> parse(std::string_view text);
    // Two-space indentation, one member per line, no final line break.
    std::string text() const;
};

// The parameters every new passphrase protector is written with.
inline constexpr std::uint32_t protect_m_kib = 65536;
inline constexpr std::uint32_t protect_t = 3;
inline constexpr std::uint32_t protect_p = 1;

std::filesystem::path protector_path(const std::filesystem::path& data_dir);
// None when the file does not exist.
Outcome<std::optional<Protector>> read_protector(const std::filesystem::path& data_dir);

// Argon2id with the given parameters as they stand; out-of-range ones fail
// with libargon2's parameter error.
Result<Key32> passphrase_kek(std::string_view passphrase, crypto::BytesView salt, std::uint32_t m_kib,
                             std::uint32_t t, std::uint32_t p);
// From the authenticator's signature (base64url) over the challenge.
Result<Key32> hello_kek(std::string_view secret, crypto::BytesView challenge);

// Every failure of an unwrap becomes the one fixed text of its kind.
Error passphrase_unlock_error(const Error&);
Error hello_unlock_error(const Error&);

Reply protector_reply(Service& s);
Task<Reply> protect(Service& s, const json::Value& params);
Task<Reply> unlock_protected(Service& s, const json::Value& params);
Reply remove_protector(Service& s);

// A test's hook, run on the blocking pool just before each derivation.
void set_derive_seam(std::function<void()> seam);

}  // namespace tb::service::desktop_api
