// Linking a new computer to a vault: the set-up offer and the link request
// with their codes, the sealed join message and the sealed link grant. No
// state and no I/O: records and bytes in, records, text or bytes out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "seal.hpp"
#include "vault.hpp"

namespace tb::pairing {

using crypto::Key32;
using crypto::SecretString;
using seal::PublicKey;

inline constexpr std::string_view grant_label = "tambrel/pairing/v1";
inline constexpr std::string_view join_label = "tambrel/pairing/join/v1";
inline constexpr std::string_view confirm_label = "tambrel/pairing/confirm/v2";
inline constexpr std::string_view setup_prefix = "tbjoin1:";
inline constexpr std::string_view link_prefix = "tblink1:";
// Four groups of five digits.
inline constexpr std::size_t confirmation_digits = 20;

// The 16 lower-case hex digits of the first 8 bytes of SHA-256 of `key`.
std::string key_tag(seal::PublicKeyView key);

// Shown by the approving device.
struct SetupOffer {
    PublicKey ephemeral{};
    std::string session;  // 10 random bytes, lower-case base32
    std::optional<std::string> addr;
    std::optional<std::string> user;

    static SetupOffer create(const PublicKey& ephemeral, std::optional<std::string> addr,
                             std::optional<std::string> user);
    std::string to_code() const;
    static Result<SetupOffer> from_code(std::string_view text);
    static bool is_code(std::string_view text);
    // Marks the mailbox messages that answer this offer.
    std::string tag() const { return key_tag(ephemeral); }

    friend bool operator==(const SetupOffer&, const SetupOffer&) = default;

    static constexpr std::string_view json_name = "SetupOffer";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req<b64::arr32>("ephemeral", &SetupOffer::ephemeral),
                          req("session", &SetupOffer::session), opt("addr", &SetupOffer::addr),
                          opt("user", &SetupOffer::user)};
    }
};

// Made by the new computer.
struct LinkRequest {
    PublicKey ephemeral{};
    DeviceId device_id;
    PublicKey device_pub{};
    std::string name;
    std::optional<std::string> addr;

    std::string to_code() const;
    static Result<LinkRequest> from_code(std::string_view text);
    // The digits both screens show: every field a grant is issued for goes
    // in, and there are enough of them (about 2^66) that a request of
    // someone else's keys showing the same digits can't be searched for.
    std::string confirmation() const;

    friend bool operator==(const LinkRequest&, const LinkRequest&) = default;

    static constexpr std::string_view json_name = "LinkRequest";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req<b64::arr32>("ephemeral", &LinkRequest::ephemeral),
                          req("device_id", &LinkRequest::device_id),
                          req<b64::arr32>("device_pub", &LinkRequest::device_pub), req("name", &LinkRequest::name),
                          opt("addr", &LinkRequest::addr)};
    }
};

struct JoinMsg {
    std::string session;
    LinkRequest req;

    static constexpr std::string_view json_name = "JoinMsg";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{json::req("session", &JoinMsg::session), json::req("req", &JoinMsg::req)};
    }
};

// The whole vault.
struct FullGrant {
    SecretString mk;  // base64url of the master key
    keys::DeviceCert cert;
    std::vector<vault::BucketRecord> buckets;
    secrets::SecretsBook secrets;

    friend bool operator==(const FullGrant&, const FullGrant&) = default;

    static constexpr std::string_view json_name = "FullGrant";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("mk", &FullGrant::mk), req("cert", &FullGrant::cert),
                          req("buckets", &FullGrant::buckets), def("secrets", &FullGrant::secrets)};
    }
};

// Some buckets only: no master key, no secrets book.
struct ScopedGrant {
    keys::IdentityPublic owner;
    keys::DeviceCert cert;
    std::vector<vault::BucketRecord> buckets;

    friend bool operator==(const ScopedGrant&, const ScopedGrant&) = default;

    static constexpr std::string_view json_name = "ScopedGrant";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("owner", &ScopedGrant::owner), req("cert", &ScopedGrant::cert),
                          req("buckets", &ScopedGrant::buckets)};
    }
};

// {"full":{…}} or {"scoped":{…}}.
struct LinkGrant {
    std::variant<FullGrant, ScopedGrant> v;

    bool full() const { return std::holds_alternative<FullGrant>(v); }
    const keys::DeviceCert& cert() const;
    const std::vector<vault::BucketRecord>& buckets() const;

    friend bool operator==(const LinkGrant&, const LinkGrant&) = default;
};

// The request sealed for the offer's ephemeral key.
Result<crypto::Bytes> join(const SetupOffer& offer, const LinkRequest& request);
Result<LinkRequest> open_join(const SetupOffer& offer, const Key32& offer_secret, crypto::BytesView sealed);

// A grant for `request`, sealed to its ephemeral key: full without a scope,
// scoped (and the book dropped) with one.
Result<crypto::Bytes> approve_with_secrets(const LinkRequest& request, const keys::MasterKey& master,
                                           std::vector<vault::BucketRecord> buckets,
                                           std::optional<std::vector<BucketId>> scope, secrets::SecretsBook book,
                                           const Clock& clock = Clock::system());
Result<crypto::Bytes> approve(const LinkRequest& request, const keys::MasterKey& master,
                              std::vector<vault::BucketRecord> buckets, std::optional<std::vector<BucketId>> scope,
                              const Clock& clock = Clock::system());

// Opens a grant on the new computer and checks it names this device and was
// issued by the vault's owner.
Result<LinkGrant> accept(const LinkRequest& own, const Key32& ephemeral_secret, crypto::BytesView sealed);

}  // namespace tb::pairing

namespace tb::json {

template <>
struct Codec<pairing::LinkGrant> {
    static Result<pairing::LinkGrant> read(Cursor& c);
    static void write(Out& out, const pairing::LinkGrant& g);
    static Value value(const pairing::LinkGrant& g);
};

extern template struct Codec<pairing::SetupOffer>;
extern template struct Codec<pairing::LinkRequest>;
extern template struct Codec<pairing::JoinMsg>;
extern template struct Codec<pairing::FullGrant>;
extern template struct Codec<pairing::ScopedGrant>;

}  // namespace tb::json
