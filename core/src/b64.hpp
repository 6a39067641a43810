// base64url without padding (RFC 4648 §5), strict both ways. The JSON field
// forms for byte strings (b64::bytes, b64::arr32) are in record_codec.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"

namespace tb::b64 {

std::string enc(crypto::BytesView bytes);
// Length of the text of n bytes.
constexpr std::size_t enc_len(std::size_t n) { return (n * 4 + 2) / 3; }
// Writes the text of `bytes` to p[0, enc_len(bytes.size())).
void put(char* p, crypto::BytesView bytes);
// Appends the same text to any string, straight into its buffer.
template <class S>
void append(S& out, crypto::BytesView bytes) {
    std::size_t at = out.size();
    out.resize(at + enc_len(bytes.size()));
    put(out.data() + at, bytes);
}
// The text of secret bytes, in wiping memory.
inline crypto::SecretString enc_secret(crypto::BytesView bytes) {
    crypto::SecretString out;
    append(out, bytes);
    return out;
}
// Refuses anything outside the alphabet, padding, a length of 1 mod 4 and
// non-zero leftover bits: every byte string has exactly one accepted text.
// Format error "base64: …".
Result<crypto::Bytes> dec(std::string_view text);
// The same into a wiping buffer, for texts that hold secrets.
Result<crypto::SecretBytes> dec_secret(std::string_view text);

}  // namespace tb::b64
