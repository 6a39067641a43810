#include "seal.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tb::seal {
namespace {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;

constexpr std::uint8_t kem_suite[] = {'K', 'E', 'M', 0x00, 0x20};
constexpr std::uint8_t hpke_suite[] = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x03};
constexpr std::string_view version = "HPKE-v1";

void append(SecretBytes& out, BytesView b) { out.insert(out.end(), b.begin(), b.end()); }

// LabeledExtract(salt, label, ikm) = Extract(salt, "HPKE-v1" ‖ suite ‖ label ‖ ikm)
Key32 labeled_extract(BytesView suite, BytesView salt, std::string_view label, BytesView ikm) {
    SecretBytes in;
    in.reserve(version.size() + suite.size() + label.size() + ikm.size());
    append(in, version);
    append(in, suite);
    append(in, label);
    append(in, ikm);
    return crypto::hkdf_extract(salt, in);
}

// LabeledExpand(prk, label, info, L) = Expand(prk, I2OSP(L, 2) ‖ "HPKE-v1" ‖ suite ‖ label ‖ info, L)
void labeled_expand(BytesView suite, const Key32& prk, std::string_view label, BytesView info,
                    std::span<std::uint8_t> out) {
    SecretBytes in;
    in.reserve(2 + version.size() + suite.size() + label.size() + info.size());
    in.push_back(static_cast<std::uint8_t>(out.size() >> 8));
    in.push_back(static_cast<std::uint8_t>(out.size()));
    append(in, version);
    append(in, suite);
    append(in, label);
    append(in, info);
    crypto::hkdf_expand(prk, in, out);
}

// DH with the all-zero result refused (low-order points); libsodium checks it.
bool x25519(Key32& out, const Key32& secret, PublicKeyView point) {
    return crypto_scalarmult(out.data(), secret.data(), point.data()) == 0;
}

// DHKEM ExtractAndExpand with kem_context = enc ‖ pkR.
Key32 shared_secret(const Key32& dh, PublicKeyView enc, PublicKeyView recipient) {
    Key32 prk = labeled_extract(kem_suite, {}, "eae_prk", dh.bytes());
    std::array<std::uint8_t, 64> context;
    std::copy(enc.begin(), enc.end(), context.begin());
    std::copy(recipient.begin(), recipient.end(), context.begin() + 32);
    Key32 out;
    labeled_expand(kem_suite, prk, "shared_secret", context, out.bytes());
    return out;
}

struct Context {
    Key32 key;
    crypto::Nonce12 nonce;  // base nonce; the one message uses sequence number 0
    ~Context() { crypto::wipe(nonce.data(), nonce.size()); }
};

// Key schedule of the base mode (no PSK, empty PSK id) or of the PSK mode.
Context key_schedule(const Key32& shared, BytesView info, const Psk* psk = nullptr) {
    Key32 psk_id_hash = labeled_extract(hpke_suite, {}, "psk_id_hash", psk ? psk->id : BytesView{});
    Key32 info_hash = labeled_extract(hpke_suite, {}, "info_hash", info);
    std::array<std::uint8_t, 65> context;
    context[0] = psk ? 0x01 : 0x00;  // mode_psk, mode_base
    std::copy(psk_id_hash.bytes().begin(), psk_id_hash.bytes().end(), context.begin() + 1);
    std::copy(info_hash.bytes().begin(), info_hash.bytes().end(), context.begin() + 33);
    Key32 secret = labeled_extract(hpke_suite, shared.bytes(), "secret", psk ? psk->key.bytes() : BytesView{});
    Context c;
    labeled_expand(hpke_suite, secret, "key", context, c.key.bytes());
    labeled_expand(hpke_suite, secret, "base_nonce", context, c.nonce);
    return c;
}

}  // namespace

PublicKey public_key(const Key32& secret) {
    PublicKey pk;
    crypto_scalarmult_base(pk.data(), secret.data());
    return pk;
}

std::pair<Key32, PublicKey> ephemeral_keypair() {
    Key32 sk = Key32::random();
    PublicKey pk = public_key(sk);
    return {sk, pk};
}

namespace detail {
Result<Bytes> seal_with_ephemeral(const Key32& ephemeral, PublicKeyView recipient, BytesView info, BytesView aad,
                                  BytesView message, const Psk* psk) {
    if (sodium_init() < 0) crypto::fatal("libsodium cannot start");
    PublicKey enc = public_key(ephemeral);
    Key32 dh;
    if (!x25519(dh, ephemeral, recipient)) return fail(Error::Kind::Other, "hpke seal: EncapError");
    Context c = key_schedule(shared_secret(dh, enc, recipient), info, psk);
    Bytes ct = crypto::chacha20poly1305_seal(c.key, c.nonce, message, aad);
    Bytes out;
    out.reserve(enc.size() + ct.size());
    out.insert(out.end(), enc.begin(), enc.end());
    out.insert(out.end(), ct.begin(), ct.end());
    return out;
}
}  // namespace detail

Result<Bytes> seal_to_aad(PublicKeyView recipient, BytesView info, BytesView aad, BytesView message) {
    auto [sk, pk] = ephemeral_keypair();
    (void)pk;
    return detail::seal_with_ephemeral(sk, recipient, info, aad, message);
}

Result<Bytes> seal_to_psk(PublicKeyView recipient, BytesView info, BytesView aad, const Psk& psk,
                          BytesView message) {
    auto [sk, pk] = ephemeral_keypair();
    (void)pk;
    return detail::seal_with_ephemeral(sk, recipient, info, aad, message, &psk);
}

Result<Bytes> seal_to(PublicKeyView recipient, BytesView info, BytesView message) {
    return seal_to_aad(recipient, info, BytesView(recipient), message);
}

namespace {
Result<SecretBytes> open(const Key32& secret, BytesView info, BytesView aad, BytesView sealed, const Psk* psk) {
    if (sodium_init() < 0) crypto::fatal("libsodium cannot start");
    if (sealed.size() < enc_len) return fail(Error::crypto());
    PublicKeyView enc(sealed.data(), enc_len);
    Key32 dh;
    if (!x25519(dh, secret, enc)) return fail(Error::crypto());
    PublicKey recipient = public_key(secret);
    Context c = key_schedule(shared_secret(dh, enc, recipient), info, psk);
    return crypto::chacha20poly1305_open(c.key, c.nonce, sealed.subspan(enc_len), aad);
}
}  // namespace

Result<SecretBytes> open_with_aad(const Key32& secret, BytesView info, BytesView aad, BytesView sealed) {
    return open(secret, info, aad, sealed, nullptr);
}

Result<SecretBytes> open_with_psk(const Key32& secret, BytesView info, BytesView aad, const Psk& psk,
                                  BytesView sealed) {
    return open(secret, info, aad, sealed, &psk);
}

Result<SecretBytes> open_with(const Key32& secret, PublicKeyView public_key, BytesView info, BytesView sealed) {
    return open_with_aad(secret, info, BytesView(public_key), sealed);
}

}  // namespace tb::seal
