// The stored passkey record and the WebAuthn messages of a platform
// authenticator built from it: ES256 keys (P-256 with deterministic
// nonces), authenticator data, the "none" attestation, client data, the
// registration and assertion JSON, and the relying-party check.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::autofill {

// This authenticator's identifier in every registration.
inline constexpr std::array<std::uint8_t, 16> aaguid = {0x7a, 0x1f, 0x3c, 0x9e, 0x5b, 0x24, 0x4d, 0x8a,
                                                        0x9e, 0x61, 0x0c, 0x3f, 0x8b, 0x2d, 0x4e, 0x17};
inline constexpr std::int32_t cose_alg_es256 = -7;
inline constexpr std::size_t cose_key_len = 77;
inline constexpr std::size_t spki_len = 91;

using Coord = std::array<std::uint8_t, 32>;

struct PublicXY {
    Coord x;
    Coord y;
};

// A P-256 private scalar held in wiped memory.
class SigningKey {
public:
    // 32 big-endian bytes, not zero, below the group order; else Format
    // "bad passkey private key".
    static Result<SigningKey> from_scalar(crypto::BytesView scalar);

    Result<PublicXY> public_xy() const;
    // The first RFC 6979 nonce for a SHA-256 digest (HMAC-SHA256).
    Key32 nonce(const crypto::Digest& digest) const;
    // ECDSA over SHA-256 of `message` with RFC 6979 nonces, DER-encoded.
    Result<crypto::Bytes> sign(crypto::BytesView message) const;

private:
    explicit SigningKey(const Key32& scalar) : scalar_(scalar) {}
    Key32 scalar_;
};

// One credential, the stored value of a passkey item.
struct Passkey {
    std::string credential_id;  // base64url
    std::string rp_id;
    std::string rp_name;
    std::string user_handle;  // base64url
    std::string user_name;
    std::string user_display_name;
    crypto::SecretString private_key;  // base64url of the 32-byte scalar
    std::int32_t alg = cose_alg_es256;
    Time created_at;

    Result<SigningKey> signing_key() const;
    Result<PublicXY> public_xy() const;
    Result<crypto::Bytes> public_key_spki() const;
    Result<crypto::Bytes> cose_key() const;
    // "passkey {rp_id} {first 10 characters of the credential id}".
    std::string item_name() const;
    // Never shows the key: only credential_id, rp_id and user_name.
    std::string debug() const;

    friend bool operator==(const Passkey&, const Passkey&) = default;

    static constexpr std::string_view json_name = "Passkey";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using P = Passkey;
        return std::tuple{req("credential_id", &P::credential_id),
                          req("rp_id", &P::rp_id),
                          def("rp_name", &P::rp_name),
                          req("user_handle", &P::user_handle),
                          def("user_name", &P::user_name),
                          def("user_display_name", &P::user_display_name),
                          req("private_key", &P::private_key),
                          def("alg", &P::alg),
                          req("created_at", &P::created_at)};
    }
};

std::ostream& operator<<(std::ostream& os, const Passkey& p);
void PrintTo(const Passkey& p, std::ostream* os);

// A fresh key and a 16-byte credential id, created now.
Passkey new_passkey(std::string_view rp_id, std::string_view rp_name, crypto::BytesView user_handle,
                    std::string_view user_name, std::string_view user_display_name,
                    const Clock& clock = Clock::system());

// The 77-byte COSE_Key map of an ES256 public key.
crypto::Bytes cose_es256(const Coord& x, const Coord& y);

struct AttestedCredential {
    crypto::BytesView credential_id;
    crypto::BytesView cose_key;
};

// 37 bytes, followed by the attested credential data when given.
crypto::Bytes authenticator_data(std::string_view rp_id, bool user_verified,
                                 const std::optional<AttestedCredential>& attested);
crypto::Bytes attestation_object_none(crypto::BytesView auth_data);
// {"type":…,"challenge":…,"origin":…,"crossOrigin":…}, compact, in that order.
std::string client_data_json(std::string_view type, std::string_view challenge, std::string_view origin,
                             bool cross_origin);
// Signature over the authenticator data followed by SHA-256 of the client data.
Result<crypto::Bytes> sign_assertion(const Passkey& passkey, crypto::BytesView auth_data,
                                     crypto::BytesView client_data);
// The credentials a page hands back from navigator.credentials.create and
// .get, in their JSON form.
Result<json::Value> registration_json(const Passkey& passkey, crypto::BytesView client_data);
Result<json::Value> assertion_json(const Passkey& passkey, crypto::BytesView client_data);

// Whether a page of `origin` (a secure web origin written with "://") may
// use the relying-party id: its host, or a registrable parent domain of it.
bool rp_id_allowed(std::string_view rp_id, std::string_view origin);

}  // namespace tb::autofill

namespace tb::json {
extern template struct Codec<autofill::Passkey>;
}  // namespace tb::json
