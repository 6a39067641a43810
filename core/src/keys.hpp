// The key hierarchy: the master key and what is derived from it, the account
// identity, this computer's device key, the certificates by which an identity
// authorises devices, revocations, and the one Ed25519 check of the core.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "b64.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::keys {

using crypto::Bytes;
using crypto::Key32;
using PublicKey = std::array<std::uint8_t, 32>;

struct DeviceCert;

// Signature error "signature error" for a key that is not a curve point or a
// signature that is not 64 bytes, else "bad signature" when it does not
// verify. Stricter than plain RFC 8032: small-order keys, non-canonical
// encodings and small-order R are refused too.
Result<void> verify_ed25519(const PublicKey& pub, std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t> sig);

struct IdentityPublic {
    PublicKey x25519{};
    PublicKey ed25519{};

    Result<void> verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> sig) const;
    // Twelve groups of five digits for people to compare.
    std::string safety_number() const;

    friend bool operator==(const IdentityPublic&, const IdentityPublic&) = default;

    static constexpr std::string_view json_name = "IdentityPublic";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req<b64::arr32>("x25519", &IdentityPublic::x25519),
                          req<b64::arr32>("ed25519", &IdentityPublic::ed25519)};
    }
};

// The account identity: an X25519 key pair to seal to the account and an
// Ed25519 key pair to sign with. Never stored; derived when needed.
class Identity {
public:
    Identity(const Key32& x25519_secret, const Key32& ed25519_seed);

    IdentityPublic pub() const;
    const PublicKey& ed25519_pub() const { return ed_pub_; }
    const Key32& x25519_secret() const { return x_secret_; }
    Bytes sign(std::span<const std::uint8_t> message) const;
    DeviceCert issue_device_cert(const DeviceId& device, const PublicKey& device_pub, std::string name,
                                 std::optional<std::vector<BucketId>> scope,
                                 const Clock& clock = Clock::system()) const;

private:
    Key32 x_secret_;
    Key32 ed_seed_;
    PublicKey x_pub_{};
    PublicKey ed_pub_{};
};

class MasterKey {
public:
    explicit MasterKey(Key32 key) : key_(std::move(key)) {}
    static MasterKey generate();

    const Key32& key() const { return key_; }
    Key32 secrets_key() const;
    Key32 bucket_wrap_key() const;
    Key32 vault_key() const;
    Identity identity() const;

private:
    Key32 key_;
};

// This computer's signing key.
class DeviceKey {
public:
    static DeviceKey generate();
    static DeviceKey from_parts(const DeviceId& id, const Key32& seed);

    const DeviceId& id() const { return id_; }
    const PublicKey& pub() const { return pub_; }
    const Key32& seed() const { return seed_; }
    Bytes sign(std::span<const std::uint8_t> message) const;

private:
    DeviceKey(const DeviceId& id, const Key32& seed);

    DeviceId id_;
    Key32 seed_;
    PublicKey pub_{};
};

struct DeviceCert {
    DeviceId device_id;
    PublicKey device_pub{};
    std::string name;
    std::optional<std::vector<BucketId>> scope;  // none: the whole vault
    Time issued_at;
    PublicKey owner{};
    Bytes sig;

    // What the owner signs: the label, then the compact JSON with "sig" empty.
    Bytes signing_bytes() const;
    Result<void> verify_for(const PublicKey& owner_key, const BucketId& bucket) const;

    friend bool operator==(const DeviceCert&, const DeviceCert&) = default;

    static constexpr std::string_view json_name = "DeviceCert";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("device_id", &DeviceCert::device_id),
                          req<b64::arr32>("device_pub", &DeviceCert::device_pub),
                          req("name", &DeviceCert::name),
                          opt("scope", &DeviceCert::scope),
                          req("issued_at", &DeviceCert::issued_at),
                          req<b64::arr32>("owner", &DeviceCert::owner),
                          req<b64::bytes>("sig", &DeviceCert::sig)};
    }
};

struct DeviceRevocation {
    DeviceId device_id;
    Time revoked_at;
    PublicKey owner{};
    Bytes sig;

    // Revoked now by `identity`.
    static DeviceRevocation create(const Identity& identity, const DeviceId& device,
                                   const Clock& clock = Clock::system());
    // "tambrel/revoke/v1|{device}|{time with +00:00}".
    Bytes signing_bytes() const;
    Result<void> verify(const PublicKey& owner_key) const;

    friend bool operator==(const DeviceRevocation&, const DeviceRevocation&) = default;

    static constexpr std::string_view json_name = "DeviceRevocation";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("device_id", &DeviceRevocation::device_id),
                          req("revoked_at", &DeviceRevocation::revoked_at),
                          req<b64::arr32>("owner", &DeviceRevocation::owner),
                          req<b64::bytes>("sig", &DeviceRevocation::sig)};
    }
};

}  // namespace tb::keys

// Record codecs, instantiated once in keys.cpp.
namespace tb::json {
extern template struct Codec<keys::IdentityPublic>;
extern template struct Codec<keys::DeviceCert>;
extern template struct Codec<keys::DeviceRevocation>;
}  // namespace tb::json
