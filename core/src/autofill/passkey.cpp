/*
 * Turns a stored private scalar into public keys, ES256 signatures and the binary and JSON
 * messages of WebAuthn. A record's base64url key is decoded and range-checked into a SigningKey,
 * which derives the public point or signs; the message builders then wrap those bytes as COSE,
 * CBOR, authenticator data and JSON. Registration and assertion use one authenticator data
 * builder, and an assertion's signature covers the same bytes that it returns. Calls share no
 * state: an operation builds its own curve, scratch context and nonce generator, and OpenSSL
 * failures come back as one general error.
 */
#include "autofill/passkey.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <memory>
#include <ostream>

#include "autofill/site.hpp"
#include "b64.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::json {
// The header declares this instantiation extern, so the codec's members are emitted here and users
// of the header link to them.
template struct Codec<autofill::Passkey>;
}  // namespace tb::json

namespace tb::autofill {
namespace {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;

// ---- OpenSSL handles ----

struct BnFree {
    // Zeroes the number before releasing it. One deleter serves public and secret values alike, so
    // a secret can't go unwiped because the wrong handle type was picked.
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
    // The point kG in sign comes from the secret nonce, so points are wiped as well as freed.
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// Only an allocation inside OpenSSL fails here.
Error openssl_failed() { return Error(Error::Kind::Other, "P-256 operation failed"); }

// A BIGNUM of secret bytes: constant-time arithmetic, wiped when freed.
Bn secret_bn(BytesView bytes) {
    // Null means OpenSSL could not allocate, and callers test for it. BN_bin2bn fills the number
    // made here instead of making its own, which would be an ordinary one.
    Bn bn(BN_secure_new());
    if (!bn || !BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), bn.get())) return nullptr;
    BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
    return bn;
}

// The curve with its order, for one operation.
struct Curve {
    // Members are initialised in the order they are declared: order is read from group and has to
    // stay below it. It is borrowed, so it is valid only as long as the Curve.
    Group group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
    BnCtx ctx{BN_CTX_secure_new()};
    const BIGNUM* order = group ? EC_GROUP_get0_order(group.get()) : nullptr;

    // To be checked before any other use, as OpenSSL reports a failed construction as null.
    bool ok() const { return group && ctx && order; }
};

// The group order n, big-endian.
constexpr Coord order_bytes = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
                               0xff, 0xff, 0xff, 0xff, 0xff, 0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17,
                               0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

// Comparing byte by byte equals comparing the numbers only because both sides are big-endian and
// of equal length. in_range tests the length first, and reduce passes a 32-byte digest.
bool below_order(BytesView v) {
    return std::lexicographical_compare(v.begin(), v.end(), order_bytes.begin(), order_bytes.end());
}

// 32 bytes read as 1 <= k < n. Plain byte arithmetic: no allocation that
// could fail and leave a caller drawing candidates forever.
bool in_range(BytesView scalar) {
    // Thirty-one zero bytes and a 1 pass; 32 zero bytes fail the last test, and n itself fails
    // below_order because equal is not less.
    return scalar.size() == 32 && below_order(scalar) &&
           std::any_of(scalar.begin(), scalar.end(), [](std::uint8_t b) { return b != 0; });
}

// h mod n for a 256-bit h: one subtraction at most, as 2^256 < 2n.
Coord reduce(const crypto::Digest& h) {
    Coord out = h;
    if (below_order(h)) return out;
    // Schoolbook subtraction from the last byte up. A last byte of 0x10 against 0x51 gives d = 16
    // - 81 = -65, so 191 is stored and 1 is borrowed from the next byte. No borrow is left at the
    // end, since h >= n here.
    int borrow = 0;
    for (std::size_t i = out.size(); i-- > 0;) {
        int d = h[i] - order_bytes[i] - borrow;
        borrow = d < 0;
        out[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return out;
}

// RFC 6979 section 3.2 for a 256-bit order and HMAC-SHA256: the nonce
// candidates for one private key and message digest, in order.
class Rfc6979 {
public:
    // The state depends on the key and the digest alone, with no random source, so signing one
    // message twice with one key gives the same nonces and the same signature.
    Rfc6979(const Key32& scalar, const crypto::Digest& digest) {
        // bits2octets(h1): the digest reduced below the order.
        const Coord h = reduce(digest);
        v_.fill(0x01);
        for (std::uint8_t round : {0x00, 0x01}) {
            SecretBytes seed;
            // Room for all 97 bytes at once, so that growing the buffer doesn't move key bytes
            // through several allocations.
            seed.reserve(32 + 1 + 32 + 32);
            seed.insert(seed.end(), v_.begin(), v_.end());
            seed.push_back(round);
            seed.insert(seed.end(), scalar.data(), scalar.data() + 32);
            seed.insert(seed.end(), h.begin(), h.end());
            // K is replaced first and V is then computed under the new K. Swapping the two lines
            // would change every nonce.
            mac(k_, seed);
            mac(v_, v_);
        }
    }
    ~Rfc6979() {
        // K and V determine the nonces, and a single known nonce with its signature gives away the
        // private key, so neither may stay in memory.
        crypto::wipe(k_.data(), k_.size());
        crypto::wipe(v_.data(), v_.size());
    }
    // A copy would go on from the same K and V and hand out the same candidates again.
    Rfc6979(const Rfc6979&) = delete;
    Rfc6979& operator=(const Rfc6979&) = delete;

    Key32 next() {
        while (true) {
            // The first candidate skips this step. It runs before each later one, whether in_range
            // refused the last candidate here or sign asked for another.
            if (started_) {
                SecretBytes seed(v_.begin(), v_.end());
                seed.push_back(0x00);
                mac(k_, seed);
                mac(v_, v_);
            }
            started_ = true;
            mac(v_, v_);
            // qlen equals the hash length: T is one block and bits2int(T) is T.
            if (in_range(v_)) return Key32(v_);
        }
    }

private:
    void mac(crypto::Digest& into, BytesView message) {
        // The result goes to a local first because `into` can be the HMAC key itself, or the
        // message as in mac(v_, v_); neither is overwritten while it is still being read.
        crypto::Digest out = crypto::hmac_sha256_raw(k_, message);
        into = out;
        crypto::wipe(out.data(), out.size());
    }

    crypto::Digest k_{};
    crypto::Digest v_{};
    bool started_ = false;
};

// For public values only: ordinary memory and no constant-time flag. Null when the allocation
// fails.
Bn public_bn(BytesView bytes) { return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)); }

// High byte first: 300 becomes 0x01 0x2c.
void put_u16(Bytes& out, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
}

// A CBOR head of major type `major` (its top three bits) with the shortest
// length encoding.
void cbor_head(Bytes& out, std::uint8_t major, std::size_t n) {
    // Lengths below 24 sit in the low five bits; 24, 25 and 26 there announce a length of one, two
    // or four bytes. The 8 letters of "authData" with 0x60 give 0x68, and 148 bytes with 0x40 give
    // 0x58 0x94.
    if (n < 24) {
        out.push_back(static_cast<std::uint8_t>(major | n));
    } else if (n < 0x100) {
        out.push_back(major | 24);
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x10000) {
        out.push_back(major | 25);
        put_u16(out, n);
    } else {
        out.push_back(major | 26);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    }
}

void cbor_text(Bytes& out, std::string_view s) {
    cbor_head(out, 0x60, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

// ---- P-256 ----

Result<SigningKey> SigningKey::from_scalar(BytesView scalar) {
    // The constructor is private, so a key begins here and the other methods can rely on 1 <=
    // scalar < n. The check also proves the 32 bytes that the fixed-size span below takes for
    // granted.
    if (!in_range(scalar)) return fail(Error::Kind::Format, "bad passkey private key");
    return SigningKey(Key32(std::span<const std::uint8_t, 32>(scalar.data(), 32)));
}

Result<PublicXY> SigningKey::public_xy() const {
    Curve curve;
    if (!curve.ok()) return fail(openssl_failed());
    Bn d = secret_bn(scalar_.bytes());
    Point q(EC_POINT_new(curve.group.get()));
    // Computes d times the generator; the two null arguments leave out the optional second point
    // and its factor.
    if (!d || !q || !EC_POINT_mul(curve.group.get(), q.get(), d.get(), nullptr, nullptr, curve.ctx.get()))
        return fail(openssl_failed());
    // One format byte, then x in bytes 1 to 32 and y in 33 to 64. This encoding has a fixed width,
    // so a coordinate with leading zeros still fills its 32 bytes.
    std::array<std::uint8_t, 65> point{};
    if (EC_POINT_point2oct(curve.group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(),
                           curve.ctx.get()) != point.size())
        return fail(openssl_failed());
    PublicXY out;
    std::copy(point.begin() + 1, point.begin() + 33, out.x.begin());
    std::copy(point.begin() + 33, point.end(), out.y.begin());
    return out;
}

// Starts a new generator on each call; sign starts its own from the same inputs, so this is the
// nonce it tries first.
Key32 SigningKey::nonce(const crypto::Digest& digest) const { return Rfc6979(scalar_, digest).next(); }

Result<Bytes> SigningKey::sign(BytesView message) const {
    const crypto::Digest digest = crypto::sha256(message);
    Curve curve;
    if (!curve.ok()) return fail(openssl_failed());
    BN_CTX* ctx = curve.ctx.get();
    const BIGNUM* n = curve.order;
    Bn d = secret_bn(scalar_.bytes());
    Bn e = public_bn(digest);
    Bn n_minus_2(BN_dup(n));
    Point kg(EC_POINT_new(curve.group.get()));
    // kinv and rd would reveal the nonce or the private key, so they are made with BN_secure_new,
    // while x and r are ordinary numbers.
    Bn x(BN_new()), r(BN_new()), s(BN_secure_new()), kinv(BN_secure_new()), rd(BN_secure_new());
    if (!d || !e || !n_minus_2 || !kg || !x || !r || !s || !kinv || !rd || !BN_sub_word(n_minus_2.get(), 2) ||
        !BN_nnmod(e.get(), e.get(), n, ctx))
        return fail(openssl_failed());
    // BN_secure_new chooses the memory but not the arithmetic, so the constant-time flag is set
    // separately.
    BN_set_flags(kinv.get(), BN_FLG_CONSTTIME);
    BN_set_flags(rd.get(), BN_FLG_CONSTTIME);
    BN_set_flags(s.get(), BN_FLG_CONSTTIME);

    // Lives outside the loop so that a retry draws the next candidate. A new generator in each
    // turn would repeat the same k and never get past a rejected one.
    Rfc6979 nonces(scalar_, digest);
    while (true) {
        Bn k = secret_bn(nonces.next().bytes());
        if (!k) return fail(openssl_failed());
        // r = x(kG) mod n; s = k⁻¹ (e + r d) mod n, with k⁻¹ = k^(n-2) as n is prime.
        if (!EC_POINT_mul(curve.group.get(), kg.get(), k.get(), nullptr, nullptr, ctx) ||
            !EC_POINT_get_affine_coordinates(curve.group.get(), kg.get(), x.get(), nullptr, ctx) ||
            !BN_nnmod(r.get(), x.get(), n, ctx))
            return fail(openssl_failed());
        // With r = 0 the private key would drop out of s, so the next nonce is tried.
        if (BN_is_zero(r.get())) continue;
        // Inverting by a power lets the constant-time routine work on the secret k. With n = 7 and
        // k = 3: 3^5 = 243, which is 5 mod 7, and 3 · 5 = 15 is 1 mod 7.
        if (!BN_mod_exp_mont_consttime(kinv.get(), k.get(), n_minus_2.get(), n, ctx, nullptr) ||
            !BN_mod_mul(rd.get(), r.get(), d.get(), n, ctx) || !BN_mod_add(rd.get(), rd.get(), e.get(), n, ctx) ||
            !BN_mod_mul(s.get(), kinv.get(), rd.get(), n, ctx))
            return fail(openssl_failed());
        // A verifier has to invert s, which zero doesn't allow.
        if (!BN_is_zero(s.get())) break;
    }

    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
    // ECDSA_SIG_set0 takes over the numbers it is given, but only when it succeeds. It therefore
    // gets copies, r and s stay with their own handles, and the failure branch frees the copies
    // itself; BN_free accepts null.
    BIGNUM* rr = BN_dup(r.get());
    BIGNUM* ss = BN_dup(s.get());
    if (!sig || !rr || !ss || !ECDSA_SIG_set0(sig.get(), rr, ss)) {
        BN_free(rr);
        BN_free(ss);
        return fail(openssl_failed());
    }
    // The first call only measures, as DER integers vary in length. The second writes and moves p
    // past the end, which is why p is separate from the buffer.
    int len = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (len <= 0) return fail(openssl_failed());
    Bytes der(static_cast<std::size_t>(len));
    unsigned char* p = der.data();
    if (i2d_ECDSA_SIG(sig.get(), &p) != len) return fail(openssl_failed());
    return der;
}

// ---- the record ----

Result<SigningKey> Passkey::signing_key() const {
    // The record keeps its key as text, so decoding and the range check happen at each use, and a
    // malformed key shows up as the error of the operation that needed it.
    auto scalar = TRY(b64::dec_secret(private_key.view()));
    return SigningKey::from_scalar(scalar);
}

// Derived from the private key each time; the record stores no public key that could disagree with
// it.
Result<PublicXY> Passkey::public_xy() const {
    auto key = TRY(signing_key());
    return key.public_xy();
}

Result<Bytes> Passkey::public_key_spki() const {
    // Constant because key type, curve and point form never vary here. Its 27 bytes and the 64 of
    // x and y make the 91 of spki_len.
    static constexpr std::uint8_t prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                              0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01,
                                              0x07, 0x03, 0x42, 0x00, 0x04};
    auto xy = TRY(public_xy());
    Bytes out(std::begin(prefix), std::end(prefix));
    out.insert(out.end(), xy.x.begin(), xy.x.end());
    out.insert(out.end(), xy.y.begin(), xy.y.end());
    return out;
}

Result<Bytes> Passkey::cose_key() const {
    auto xy = TRY(public_xy());
    return cose_es256(xy.x, xy.y);
}

// Two credentials of one site may share these ten characters, so the name isn't unique by itself;
// save_passkey adds a number when it is taken.
std::string Passkey::item_name() const {
    return fmt::format("passkey {} {}", rp_id, text::first_chars(credential_id, 10));
}

std::string Passkey::debug() const {
    return fmt::format("Passkey {{ credential_id: {}, rp_id: {}, user_name: {} }}", debug_quote(credential_id),
                       debug_quote(rp_id), debug_quote(user_name));
}

std::ostream& operator<<(std::ostream& os, const Passkey& p) { return os << p.debug(); }
// GoogleTest finds this function by its name; going through debug keeps the private key out of
// test failure messages.
void PrintTo(const Passkey& p, std::ostream* os) { *os << p.debug(); }

Passkey new_passkey(std::string_view rp_id, std::string_view rp_name, BytesView user_handle,
                    std::string_view user_name, std::string_view user_display_name, const Clock& clock) {
    Key32 scalar;
    // Draws again instead of reducing modulo n, which would make small scalars slightly more
    // likely. n is so close to 2^256 that about one draw in 2^32 is refused.
    do crypto::random_fill(scalar.bytes());
    while (!in_range(scalar.bytes()));
    // Drawn independently of the key, so the id, which is public, tells nothing about it.
    std::array<std::uint8_t, 16> id;
    crypto::random_fill(id);

    Passkey p;
    p.credential_id = b64::enc(id);
    p.rp_id = rp_id;
    p.rp_name = rp_name;
    p.user_handle = b64::enc(user_handle);
    p.user_name = user_name;
    p.user_display_name = user_display_name;
    p.private_key = b64::enc_secret(scalar.bytes());
    p.alg = cose_alg_es256;
    p.created_at = clock.now();
    return p;
}

// ---- WebAuthn messages ----

Bytes cose_es256(const Coord& x, const Coord& y) {
    // {1: 2 (EC2), 3: -7 (ES256), -1: 1 (P-256), -2: x, -3: y}
    Bytes out = {0xa5, 0x01, 0x02, 0x03, 0x26, 0x20, 0x01, 0x21, 0x58, 0x20};
    // 10 head bytes, 32 of x, 3 between and 32 of y make 77.
    out.reserve(cose_key_len);
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), {0x22, 0x58, 0x20});
    out.insert(out.end(), y.begin(), y.end());
    return out;
}

Bytes authenticator_data(std::string_view rp_id, bool user_verified, const std::optional<AttestedCredential>& attested) {
    constexpr std::uint8_t user_present = 0x01, verified = 0x04, backup_eligible = 0x08, backed_up = 0x10,
                           attested_data = 0x40;
    // The hash stands in the signed bytes, so a signature made for one relying party doesn't
    // verify for another. With one byte of flags and four of counter the fixed part is 37 bytes.
    const crypto::Digest rp_hash = crypto::sha256(rp_id);
    Bytes out(rp_hash.begin(), rp_hash.end());
    // Presence and both backup bits are set in every message, 0x19 together. assertion_json adds
    // verification for 0x1d, and registration_json also the attested data for 0x5d.
    std::uint8_t flags = user_present | backup_eligible | backed_up;
    if (user_verified) flags |= verified;
    if (attested) flags |= attested_data;
    out.push_back(flags);
    out.insert(out.end(), 4, 0);  // the signature counter stays 0
    if (attested) {
        out.insert(out.end(), aaguid.begin(), aaguid.end());
        // The id has no end mark, so a reader finds the key after it only through this length. For
        // a 16-byte id the block adds 16 + 2 + 16 + 77 = 111 bytes, 148 in all.
        put_u16(out, attested->credential_id.size());
        out.insert(out.end(), attested->credential_id.begin(), attested->credential_id.end());
        out.insert(out.end(), attested->cose_key.begin(), attested->cose_key.end());
    }
    return out;
}

Bytes attestation_object_none(BytesView auth_data) {
    // A map of three entries, keys in order of length (3, 7, 8) as canonical CBOR wants. The
    // statement is an empty map because the "none" format proves nothing about the device.
    Bytes out = {0xa3};
    cbor_text(out, "fmt");
    cbor_text(out, "none");
    cbor_text(out, "attStmt");
    out.push_back(0xa0);
    cbor_text(out, "authData");
    cbor_head(out, 0x40, auth_data.size());
    out.insert(out.end(), auth_data.begin(), auth_data.end());
    return out;
}

std::string client_data_json(std::string_view type, std::string_view challenge, std::string_view origin,
                             bool cross_origin) {
    // Built piece by piece so that key order and spacing are fixed. The relying party hashes the
    // bytes it receives, so this text must be sent on and signed unchanged.
    json::Out out;
    out += "{\"type\":";
    json::write_string(out, type);
    out += ",\"challenge\":";
    json::write_string(out, challenge);
    out += ",\"origin\":";
    json::write_string(out, origin);
    out += cross_origin ? ",\"crossOrigin\":true}" : ",\"crossOrigin\":false}";
    return std::string(out.view());
}

Result<Bytes> sign_assertion(const Passkey& passkey, BytesView auth_data, BytesView client_data) {
    auto key = TRY(passkey.signing_key());
    const crypto::Digest client_hash = crypto::sha256(client_data);
    // The client data enters as its hash only, and sign hashes the whole again: the signature
    // covers SHA-256(auth_data, SHA-256(client_data)).
    Bytes message(auth_data.begin(), auth_data.end());
    message.insert(message.end(), client_hash.begin(), client_hash.end());
    return key.sign(message);
}

Result<json::Value> registration_json(const Passkey& passkey, BytesView client_data) {
    auto credential = TRY(b64::dec(passkey.credential_id));
    auto xy = TRY(passkey.public_xy());
    const Bytes cose = cose_es256(xy.x, xy.y);
    // AttestedCredential holds views, so credential and cose must stay alive during the call. The
    // true states that the user was verified, which has to have happened before.
    const Bytes auth_data = authenticator_data(passkey.rp_id, true, AttestedCredential{credential, cose});
    auto spki = TRY(passkey.public_key_spki());
    json::Value response = {
        {"clientDataJSON", b64::enc(client_data)},
        {"attestationObject", b64::enc(attestation_object_none(auth_data))},
        {"authenticatorData", b64::enc(auth_data)},
        {"publicKey", b64::enc(spki)},
        {"publicKeyAlgorithm", passkey.alg},
        {"transports", json::Value::array({"hybrid", "internal"})},
    };
    // Both id and rawId carry the base64url text, since JSON has no type for bytes.
    return json::Value{
        {"id", passkey.credential_id},
        {"rawId", passkey.credential_id},
        {"type", "public-key"},
        {"authenticatorAttachment", "platform"},
        {"clientExtensionResults", {{"credProps", {{"rk", true}}}}},
        {"response", std::move(response)},
    };
}

Result<json::Value> assertion_json(const Passkey& passkey, BytesView client_data) {
    // Without attested data this is the 37-byte form. The same buffer is signed and returned;
    // building it a second time with other flags would make the signature fail.
    const Bytes auth_data = authenticator_data(passkey.rp_id, true, std::nullopt);
    auto signature = TRY(sign_assertion(passkey, auth_data, client_data));
    json::Value response = {
        {"clientDataJSON", b64::enc(client_data)},
        {"authenticatorData", b64::enc(auth_data)},
        {"signature", b64::enc(signature)},
        {"userHandle", passkey.user_handle},
    };
    return json::Value{
        {"id", passkey.credential_id},
        {"rawId", passkey.credential_id},
        {"type", "public-key"},
        {"authenticatorAttachment", "platform"},
        {"clientExtensionResults", json::Value::object()},
        {"response", std::move(response)},
    };
}

bool rp_id_allowed(std::string_view rp_id, std::string_view origin) {
    // The scheme must be written out: a bare "example.com" is refused, whatever the parser would
    // make of it.
    if (origin.find("://") == std::string_view::npos) return false;
    auto site = Site::parse(origin);
    // An app's site has no web origin, so web() is tested before the host is read through it.
    if (!site || !site->web() || !site->is_secure()) return false;
    // The id must come trimmed and in lower case already.
    if (rp_id.empty() || text::ascii_lower(text::trim(rp_id)) != rp_id) return false;
    const std::string& host = site->web()->host;
    if (rp_id == host) return true;
    if (is_ip(host)) return false;
    // For login.example.com and example.com, host[17 - 11 - 1] is the dot, so it passes;
    // notexample.com has a "t" there and fails. The size test comes first to keep that index from
    // wrapping. "com" passes the dot test and is left to the registrable_domain test.
    return host.size() > rp_id.size() && host.ends_with(rp_id) && host[host.size() - rp_id.size() - 1] == '.' &&
           registrable_domain(rp_id).has_value();
}

}  // namespace tb::autofill
