// The vault's SSH keys (items of kind ssh_key holding OpenSSH private-key
// text) and the message logic of the SSH agent over them. Errors about keys
// read "ssh key: …".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "crypto.hpp"
#include "devtools/openssh_key.hpp"
#include "error.hpp"
#include "task.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::devtools::ssh {

// One vault key as the key list shows it; every member is text.
struct KeyInfo {
    std::string label;  // "{vault}/{item}"
    std::string vault;
    std::string name;
    std::string algorithm;
    std::string fingerprint;
    std::string public_line;  // "public" in JSON

    friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

// {"label", "vault", "name", "algorithm", "fingerprint", "public"}.
void to_json(nlohmann::json& j, const KeyInfo& info);

struct VaultKey {
    KeyInfo info;
    PrivateKey key;
};

// An SSH signature: the algorithm name and the signature bytes.
struct Signature {
    std::string algorithm;
    crypto::Bytes bytes;

    // string algorithm, string bytes.
    crypto::Bytes blob() const;
};

// Every usable key of the live vaults and slots, in vault, slot and item
// name order; items that do not parse are left out.
std::vector<VaultKey> vault_keys(const secrets::SecretsBook& book);
Result<KeyInfo> info(std::string_view vault, std::string_view item, std::string_view text);
// A stored key: unencrypted OpenSSH private-key text.
Result<PrivateKey> parse_private(std::string_view text);
bool is_encrypted(std::string_view text);
// The key as it is stored: decrypted with the passphrase where needed,
// written as unencrypted OpenSSH text with LF line endings. An empty
// passphrase counts as none.
Result<crypto::SecretString> normalize_private(std::string_view text, std::optional<std::string_view> passphrase);
Result<crypto::SecretString> generate_ed25519(std::string_view comment);
// An armoured SSH signature (SSHSIG) of `message` with SHA-512.
Result<std::string> sign_sshsig(const PrivateKey& key, std::string_view ns, crypto::BytesView message);
// `rsa_sha512` picks SHA-512 over SHA-256 for RSA keys; other keys use
// their own hash.
Result<Signature> raw_sign(const PrivateKey& key, crypto::BytesView data, bool rsa_sha512);

// Security-chip keys: an uncompressed P-256 point (65 bytes) and a raw
// signature r ‖ s (64 bytes).
Result<PublicKey> p256_public(crypto::BytesView point, std::string_view comment);
Result<Signature> p256_signature(crypto::BytesView raw);
// An unsigned big-endian value as an SSH mpint.
void put_mpint(crypto::Bytes& out, crypto::BytesView value);

// Agent messages, each a body starting with its type byte (the length in
// front is the socket server's).
struct SshRequest {
    struct Identities {};
    struct Sign {
        crypto::Bytes blob;
        crypto::Bytes data;
        std::uint32_t flags = 0;
    };
    struct Other {
        std::uint8_t type = 0;  // 0 for an empty body, 13 for a sign request that does not parse
    };
    std::variant<Identities, Sign, Other> value;
};

inline constexpr std::uint32_t flag_rsa_sha256 = 2;
inline constexpr std::uint32_t flag_rsa_sha512 = 4;

SshRequest parse_request(crypto::BytesView body);

struct Identity {
    crypto::Bytes blob;
    std::string comment;
};
// "tambrel:{label}"; none when the key has no blob.
std::optional<Identity> identity_of(const VaultKey& key);
// "tambrel:hardware/{name}" with the hardware key's blob, if it has one.
std::optional<Identity> hardware_identity(std::string_view name, std::optional<crypto::Bytes> blob);

crypto::Bytes identities_answer(std::span<const Identity> identities);
crypto::Bytes sign_response(const Signature& signature);
crypto::Bytes failure();

// The key whose public material equals the public line's ("key::" in front
// allowed, comment ignored).
const VaultKey* find_by_public(std::span<const VaultKey> keys, std::string_view text);

struct AgentEvent {
    // No member initialisers: they would keep the variant from being
    // default-constructible while AgentEvent is incomplete.
    struct Listed {
        std::size_t count;
    };
    struct Signed {
        std::string label;
    };
    struct Refused {
        std::string reason;
    };
    struct Unsupported {
        std::uint8_t type;
    };
    std::variant<Listed, Signed, Refused, Unsupported> value;
};

struct AgentAnswer {
    crypto::Bytes body;
    AgentEvent event;
};

// Asked before each signature with the peer program and the chosen key.
using Approve = std::function<Task<bool>(const std::string& program, const VaultKey& key)>;

// Never fails: every problem is the failure answer, with the reason in the
// event. `keys` and `body` must outlive the task.
Task<AgentAnswer> agent_handle(std::span<const VaultKey> keys, crypto::BytesView body, std::string program,
                               Approve approve);

}  // namespace tb::devtools::ssh
