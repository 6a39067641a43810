// The master key sealed under a key-encryption key that only a passkey's PRF
// output or the recovery code reproduces: the stored "wrap" (72 bytes).
#pragma once

#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"
#include "recovery.hpp"

namespace tb::keywrap {

// `credential` is the passkey's credential identifier exactly as given; it
// is bound into the AAD, so a wrap opens only under the same identifier.
crypto::Bytes wrap_for_passkey(const Key32& master, const Key32& prf, std::string_view credential);
Result<Key32> unwrap_with_passkey(const Key32& prf, std::string_view credential, crypto::BytesView wrap);
crypto::Bytes wrap_for_recovery(const Key32& master, const recovery::RecoveryCode& code);
Result<Key32> unwrap_with_recovery(const recovery::RecoveryCode& code, crypto::BytesView wrap);

// A second key from the PRF output, independent of the wrap key.
Key32 local_key_from_prf(const Key32& prf);

// "tambrel/key-wrap/v1|{kind}|{credential}|{wrapped}", the text the account
// identity signs when a wrap is stored; kind is "passkey" or "recovery", the
// credential is empty for the recovery wrap, wrapped is the base64url text.
std::string key_wrap_signing_bytes(std::string_view kind, std::string_view credential, std::string_view wrapped);

}  // namespace tb::keywrap
