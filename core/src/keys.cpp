#include "keys.hpp"
#include "record_codec.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace tb::keys {
namespace {

constexpr std::string_view salt = "tambrel";

// Ed25519 secret key in libsodium's 64-byte form (seed, then public key),
// wiped when dropped.
struct EdSecret {
    std::uint8_t bytes[crypto_sign_SECRETKEYBYTES];
    explicit EdSecret(const Key32& seed, PublicKey* pub = nullptr) {
        PublicKey pk{};
        if (crypto_sign_seed_keypair(pk.data(), bytes, seed.data()) != 0)
            crypto::fatal("signature operation failed");
        if (pub) *pub = pk;
    }
    ~EdSecret() { crypto::wipe(bytes, sizeof bytes); }
    EdSecret(const EdSecret&) = delete;
    EdSecret& operator=(const EdSecret&) = delete;
};

PublicKey ed25519_public(const Key32& seed) {
    PublicKey pub{};
    EdSecret sk(seed, &pub);
    return pub;
}

Bytes ed25519_sign(const Key32& seed, std::span<const std::uint8_t> message) {
    EdSecret sk(seed);
    Bytes sig(crypto_sign_BYTES);
    if (crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.bytes) != 0)
        crypto::fatal("signature operation failed");
    return sig;
}

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

Result<void> verify_ed25519(const PublicKey& pub, std::span<const std::uint8_t> message,
                            std::span<const std::uint8_t> sig) {
    static const std::uint8_t base[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                          0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                          0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
    // Point addition decodes both operands and refuses bytes that are not a
    // point on the curve; libsodium has no bare decoding call.
    std::uint8_t sum[32];
    if (crypto_core_ed25519_add(sum, pub.data(), base) != 0) return fail(Error::Kind::Signature, "signature error");
    if (sig.size() != crypto_sign_BYTES) return fail(Error::Kind::Signature, "signature error");
    if (crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pub.data()) != 0)
        return fail(Error::Kind::Signature, "bad signature");
    return {};
}

// ---- identity ----

Result<void> IdentityPublic::verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> sig) const {
    return verify_ed25519(ed25519, message, sig);
}

std::string IdentityPublic::safety_number() const {
    std::uint8_t input[17 + 64];
    std::memcpy(input, "tambrel/safety/v1", 17);
    std::memcpy(input + 17, x25519.data(), 32);
    std::memcpy(input + 49, ed25519.data(), 32);
    auto d = crypto::sha256(crypto::BytesView(input, sizeof input));
    std::string out;
    out.reserve(71);
    for (int i = 0; i < 12; ++i) {
        std::uint32_t v = std::uint32_t{d[2 * i]} << 16 | std::uint32_t{d[2 * i + 1]} << 8 | d[2 * i + 2];
        if (i) out += ' ';
        out += fmt::format("{:05}", v % 100000);
    }
    return out;
}

Identity::Identity(const Key32& x25519_secret, const Key32& ed25519_seed)
    : x_secret_(x25519_secret), ed_seed_(ed25519_seed), ed_pub_(ed25519_public(ed25519_seed)) {
    // The scalar multiplication clamps the secret itself.
    if (crypto_scalarmult_base(x_pub_.data(), x_secret_.data()) != 0) crypto::fatal("x25519 operation failed");
}

IdentityPublic Identity::pub() const { return {x_pub_, ed_pub_}; }

Bytes Identity::sign(std::span<const std::uint8_t> message) const { return ed25519_sign(ed_seed_, message); }

DeviceCert Identity::issue_device_cert(const DeviceId& device, const PublicKey& device_pub, std::string name,
                                       std::optional<std::vector<BucketId>> scope, const Clock& clock) const {
    DeviceCert cert{device, device_pub, std::move(name), std::move(scope), clock.now(), ed_pub_, {}};
    cert.sig = sign(cert.signing_bytes());
    return cert;
}

// ---- master key ----

MasterKey MasterKey::generate() { return MasterKey(Key32::random()); }
Key32 MasterKey::secrets_key() const { return Key32::derive(key_, salt, "tb/secrets"); }
Key32 MasterKey::bucket_wrap_key() const { return Key32::derive(key_, salt, "tb/bucket-wrap"); }
Key32 MasterKey::vault_key() const { return Key32::derive(key_, salt, "tb/vault"); }

Identity MasterKey::identity() const {
    return Identity(Key32::derive(key_, salt, "tb/identity/x25519"), Key32::derive(key_, salt, "tb/identity/ed25519"));
}

// ---- device key ----

DeviceKey::DeviceKey(const DeviceId& id, const Key32& seed) : id_(id), seed_(seed), pub_(ed25519_public(seed)) {}

DeviceKey DeviceKey::generate() { return DeviceKey(DeviceId::random(), Key32::random()); }
DeviceKey DeviceKey::from_parts(const DeviceId& id, const Key32& seed) { return DeviceKey(id, seed); }
Bytes DeviceKey::sign(std::span<const std::uint8_t> message) const { return ed25519_sign(seed_, message); }

// ---- certificates ----

Bytes DeviceCert::signing_bytes() const {
    // The record writer gives exactly the canonical form: declared order, no
    // white space, the fixed escape set and the shortest exact time fraction.
    json::Out text("tambrel/device-cert/v1");
    DeviceCert blank = *this;
    blank.sig.clear();
    json::Codec<DeviceCert>::write(text, blank);
    return Bytes(text.begin(), text.end());
}

Result<void> DeviceCert::verify_for(const PublicKey& owner_key, const BucketId& bucket) const {
    if (owner != owner_key) return fail(Error::Kind::Signature, "device certificate issued by a different owner");
    TRY_VOID(verify_ed25519(owner_key, signing_bytes(), sig));
    if (!scope || std::find(scope->begin(), scope->end(), bucket) != scope->end()) return {};
    return fail(Error::Kind::Permission,
                fmt::format("device {} not authorized for bucket {}", device_id.to_string(), bucket.to_string()));
}

DeviceRevocation DeviceRevocation::create(const Identity& identity, const DeviceId& device, const Clock& clock) {
    DeviceRevocation r{device, clock.now(), identity.ed25519_pub(), {}};
    r.sig = identity.sign(r.signing_bytes());
    return r;
}

Bytes DeviceRevocation::signing_bytes() const {
    Bytes out;
    append(out, "tambrel/revoke/v1|");
    append(out, device_id.to_string());
    append(out, "|");
    append(out, revoked_at.rfc3339_offset());
    return out;
}

Result<void> DeviceRevocation::verify(const PublicKey& owner_key) const {
    if (owner != owner_key) return fail(Error::Kind::Signature, "revocation from a different owner");
    return verify_ed25519(owner_key, signing_bytes(), sig);
}

}  // namespace tb::keys

namespace tb::json {
template struct Codec<keys::IdentityPublic>;
template struct Codec<keys::DeviceCert>;
template struct Codec<keys::DeviceRevocation>;
}  // namespace tb::json
