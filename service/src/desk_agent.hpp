// The SSH agent socket's connection handler: framed agent messages, the
// identities of the vault's and the security chip's keys, and signing with
// them once the user, a remembered grant or the chip itself agreed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "desk_sockets.hpp"
#include "devtools/ssh.hpp"

namespace tb::service::desktop_api {

// Request bodies of 1 to this many bytes are read; any other length closes
// the connection.
inline constexpr std::uint32_t max_agent_message = 262'144;

// The vault SSH keys found by the last successful read; the largest value
// until then (unknown).
extern std::atomic<std::size_t> VAULT_SSH_KEYS;

// One message body, its buffer grown as its bytes arrive; none at the end
// of the stream, on a read error or for a length out of range.
Task<std::optional<crypto::Bytes>> read_agent_body(Socket& peer);
// The same, and none when it is not whole in time (read_in_time).
Task<std::optional<crypto::Bytes>> read_agent_message(Service& s, Socket& peer);

// Whether a remembered grant covers the key (by fingerprint) for the
// program (its executable's full path) in the terminal session; an expired
// one is dropped. Never for an empty path, which every peer whose
// executable cannot be read has. A grant until the lock covers only the
// session it was given in.
bool granted(const std::string& fingerprint, const std::string& program, const std::string& session = {});

// The keys of the unlocked vault; none while locked.
std::vector<devtools::ssh::VaultKey> vault_ssh_keys(Service& s);

// "desktop_agent_status": the agent server's status record with "keys",
// "vault_keys" and "hardware_keys".
json::Value agent_status(Service& s);

}  // namespace tb::service::desktop_api
