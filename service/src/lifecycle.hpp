// The vault on this computer: its state, unlocking, locking and forgetting
// it, making a new one, opening the account's vault from a passkey or the
// recovery code, and the codes shown around them.
#pragma once

#include <string>
#include <string_view>

#include "crypto.hpp"
#include "dispatch.hpp"

namespace tb::keys {
struct IdentityPublic;
}
namespace tb::vault {
struct VaultConfig;
}

namespace tb::service::lifecycle {

using crypto::Key32;
using crypto::SecretString;

Reply status(Service& s);
Reply unlock(Service& s, const json::Value& params);
// "unlock" with the device vault key itself.
Reply unlock_key(Service& s, Key32 key);
Reply lock(Service& s);
Reply reset(Service& s);
// Seals `cfg` under the device vault key into "vault.bin" and opens it.
Outcome<void> install(Service& s, std::string_view vault_key, vault::VaultConfig cfg);
Task<Reply> create_vault(Service& s, const json::Value& params);
Task<Reply> open_with_passkey(Service& s, const json::Value& params);
Task<Reply> open_with_recovery_code(Service& s, const json::Value& params);
Task<Reply> open_with_master(Service& s, const Key32& master, const json::Value& params);
// Stores a new recovery wrap of the master key; the code to print.
Task<Outcome<SecretString>> put_recovery_code(Service& s, const Key32& master);
Task<Reply> recovery_code_new(Service& s);
Reply recovery_code_check(Service& s, const json::Value& params);
Reply identity(Service& s);

// "tbid1:" and the base64url of the identity's JSON.
std::string identity_code(const keys::IdentityPublic& identity);
// The "prf" parameter: a passkey's 32-byte PRF output.
Outcome<Key32> prf_bytes(const json::Value& params);
// The live check of a recovery code being typed.
json::Value recovery_check(std::string_view text);

}  // namespace tb::service::lifecycle
