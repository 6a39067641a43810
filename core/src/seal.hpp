// Sealing to an X25519 public key: single-shot HPKE (RFC 9180) in base or
// PSK mode with DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and ChaCha20-Poly1305.
// Output: enc (the 32-byte ephemeral public key) ‖ ciphertext ‖ tag.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "crypto.hpp"
#include "error.hpp"

namespace tb::seal {

using PublicKey = std::array<std::uint8_t, 32>;
using PublicKeyView = std::span<const std::uint8_t, 32>;

inline constexpr std::size_t enc_len = 32;
inline constexpr std::size_t overhead = enc_len + crypto::tag_len;  // 48

// The AAD is the recipient's public key.
Result<crypto::Bytes> seal_to(PublicKeyView recipient, crypto::BytesView info, crypto::BytesView message);
// Other error "hpke seal: …" when the recipient key is a low-order point.
Result<crypto::Bytes> seal_to_aad(PublicKeyView recipient, crypto::BytesView info, crypto::BytesView aad,
                                  crypto::BytesView message);
Result<crypto::SecretBytes> open_with(const Key32& secret, PublicKeyView public_key, crypto::BytesView info,
                                      crypto::BytesView sealed);
// Crypto error for anything that does not open.
Result<crypto::SecretBytes> open_with_aad(const Key32& secret, crypto::BytesView info, crypto::BytesView aad,
                                          crypto::BytesView sealed);

// A pre-shared key and its id, for the PSK mode.
struct Psk {
    const Key32& key;
    crypto::BytesView id;
};
Result<crypto::Bytes> seal_to_psk(PublicKeyView recipient, crypto::BytesView info, crypto::BytesView aad,
                                  const Psk& psk, crypto::BytesView message);
// Crypto error for anything that does not open with both keys.
Result<crypto::SecretBytes> open_with_psk(const Key32& secret, crypto::BytesView info, crypto::BytesView aad,
                                          const Psk& psk, crypto::BytesView sealed);

// 32 random bytes and their X25519 public key.
std::pair<Key32, PublicKey> ephemeral_keypair();
// The X25519 public key of a secret key (clamped as it is used).
PublicKey public_key(const Key32& secret);

namespace detail {
// `seal_to_aad` with a given ephemeral secret, for known-answer tests.
Result<crypto::Bytes> seal_with_ephemeral(const Key32& ephemeral, PublicKeyView recipient, crypto::BytesView info,
                                          crypto::BytesView aad, crypto::BytesView message,
                                          const Psk* psk = nullptr);
}  // namespace detail

}  // namespace tb::seal
