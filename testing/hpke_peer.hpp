// The @hpke modules from npm (installed by scripts/test into the build tree)
// as an outside peer that opens what seal::seal_to_aad sealed.
#pragma once

#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"

namespace tb::testing {

// A pre-shared key and its id, for the PSK mode.
struct HpkePsk {
    crypto::Key32 key;
    crypto::BytesView id;
};

// The plaintext that node opened, or Other with node's refusal. Throws when
// the modules are not installed.
Result<std::string> hpke_open(const crypto::Key32& secret, crypto::BytesView info, crypto::BytesView aad,
                              crypto::BytesView sealed, const HpkePsk* psk = nullptr);

// A one-time X25519 key pair that node made, as an agent's machine would.
struct HpkeKeyPair {
    crypto::Key32 secret;
    std::string public_key;  // base64url
};
HpkeKeyPair hpke_keygen();

}  // namespace tb::testing
