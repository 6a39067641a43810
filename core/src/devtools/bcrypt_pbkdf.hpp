// bcrypt_pbkdf, the passphrase key derivation of OpenSSH private-key files,
// on a Blowfish core of its own: it needs Blowfish's salted key schedule,
// which no library here offers.
#pragma once

#include <cstdint>
#include <span>

#include "crypto.hpp"

namespace tb::devtools::ssh {

// Fills `out` (1 to 1024 bytes) from the passphrase and salt with `rounds`
// (at least 1) rounds; false when an argument is out of range.
bool bcrypt_pbkdf(crypto::BytesView pass, crypto::BytesView salt, std::uint32_t rounds, std::span<std::uint8_t> out);

}  // namespace tb::devtools::ssh
