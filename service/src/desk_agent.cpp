/*
 * Answers SSH agent requests on a socket from two sources of keys, the open vault and the hardware
 * keys. serve_agent reads a length-prefixed body, looks the calling program up again and passes
 * both to answer, which lists the identities or signs, trying hardware keys before the vault.
 * Signing needs a remembered grant or the user's yes through ask, except with a hardware key
 * marked `presence`. The vault key count last seen stays in VAULT_SSH_KEYS, so a listing can tell
 * whether a locked vault is worth waiting for.
 */
#include "desk_agent.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "hwkey_api.hpp"
#include "book.hpp"
#include "service.hpp"

namespace tb::service::desktop_api {

namespace ssh = devtools::ssh;
using hwkey_api::HwKey;

// The largest value means the count is not known yet. The last real count outlasts a lock, which
// is when identities needs it.
std::atomic<std::size_t> VAULT_SSH_KEYS{std::numeric_limits<std::size_t>::max()};

namespace {

// Agent bodies grow by this much as their bytes arrive.
constexpr std::size_t read_step = 64 * 1024;

// The program's file name as its label, and the full path it is known by.
json::Value approval(std::string key, std::string fingerprint, const PeerProgram& program) {
    json::Value e = json::Value::object();
    e["type"] = "approve";
    e["kind"] = "ssh_sign";
    e["key"] = std::move(key);
    e["fingerprint"] = std::move(fingerprint);
    e["program"] = program.label;
    // Left out when unknown, the same case in which grant_for offers nothing to remember.
    if (!program.path.empty()) e["path"] = program.path;
    return e;
}

// An answer may grant only a program known by its path, and a grant until
// the lock only to its terminal session.
std::optional<GrantKey> grant_for(const std::string& fingerprint, const PeerProgram& program) {
    if (program.path.empty() || program.session.empty()) return std::nullopt;
    return GrantKey{fingerprint, program.path, program.session};
}

// With the vault locked, one hardware key and a known count of 0, the answer comes at once; with
// the count unknown, or no hardware key, it waits for an unlock first. The wait's result is
// dropped on purpose: hardware keys are listed even if the vault stays locked.
Task<crypto::Bytes> identities(Service& s, const std::vector<HwKey>& hardware) {
    const auto known = VAULT_SSH_KEYS.load();
    // While locked the vault's keys can only be listed after an unlock; a
    // vault known to hold none need not hold back the chip's.
    if (!unlocked(s) && !(!hardware.empty() && known == 0)) (void)co_await wait_unlocked(s, "ssh");
    std::vector<ssh::Identity> ids;
    for (const auto& key : vault_ssh_keys(s))
        if (auto id = ssh::identity_of(key)) ids.push_back(std::move(*id));
    for (const auto& key : hardware)
        if (auto id = ssh::hardware_identity(key.name, key.blob())) ids.push_back(std::move(*id));
    co_return ssh::identities_answer(ids);
}

Task<crypto::Bytes> sign_hardware(Service& s, const HwKey& key, crypto::Bytes data, const PeerProgram& peer) {
    const std::string& program = peer.shown();
    // A `presence` key skips both the grant lookup and the question; for other keys the user is
    // asked only when no live grant is found.
    bool allowed = key.presence || granted(key.fingerprint, peer.path, peer.session);
    if (!allowed) {
        auto event = approval(key.name, key.fingerprint, peer);
        event["hardware"] = true;
        allowed = co_await ask(s, std::move(event), grant_for(key.fingerprint, peer));
    }
    if (!allowed) {
        log_activity(s, "ssh_refused", fmt::format("{} (hardware): declined ({})", key.name, program));
        co_return ssh::failure();
    }
    std::string reason = fmt::format("use the SSH key \u201c{}\u201d for {}", key.name, program);
    auto sig = co_await hwkey_api::hw_sign(key, std::move(reason), std::move(data));
    if (!sig) {
        log_activity(s, "ssh_refused", fmt::format("{} (hardware): {} ({})", key.name, sig.error().chained(), program));
        co_return ssh::failure();
    }
    log_activity(s, "ssh_sign", fmt::format("{} (hardware) for {}", key.name, program));
    co_return ssh::sign_response(*sig);
}

// The first consent: a remembered grant, else the key waits as `pending`
// for the user's answer.
Task<bool> grant_or_hold(std::optional<ssh::KeyInfo>& pending, const PeerProgram& peer, const ssh::VaultKey& key) {
    if (granted(key.info.fingerprint, peer.path, peer.session)) co_return true;
    // Saying no here ends the first pass without waiting for the user inside agent_handle;
    // `pending` tells sign_vault that consent was all that was lacking.
    pending = key.info;
    co_return false;
}

Task<bool> allow_all(const std::string&, const ssh::VaultKey&) { co_return true; }

void log_outcome(Service& s, const ssh::AgentEvent& event, const std::string& program) {
    if (auto* done = std::get_if<ssh::AgentEvent::Signed>(&event.value))
        log_activity(s, "ssh_sign", fmt::format("{} for {}", done->label, program));
    else if (auto* refused = std::get_if<ssh::AgentEvent::Refused>(&event.value))
        log_activity(s, "ssh_refused", fmt::format("{} ({})", refused->reason, program));
}

// Runs the request up to twice. The first pass signs only under a remembered grant; if it leaves a
// key in `pending`, the user is asked, and a yes runs the same body again with allow_all. After a
// no, the first pass's refusal stands as the answer.
Task<crypto::Bytes> sign_vault(Service& s, const crypto::Bytes& body, const PeerProgram& peer) {
    (void)co_await wait_unlocked(s, "ssh");
    const auto keys = vault_ssh_keys(s);
    const std::string& program = peer.shown();
    std::optional<ssh::KeyInfo> pending;
    // `pending` is captured by reference, so it must stay in this frame until the first
    // agent_handle has finished.
    ssh::Approve first = [&pending, &peer](const std::string&, const ssh::VaultKey& k) {
        return grant_or_hold(pending, peer, k);
    };
    auto answer = co_await ssh::agent_handle(keys, body, program, std::move(first));
    if (pending) {
        auto event = approval(pending->label, pending->fingerprint, peer);
        if (co_await ask(s, std::move(event), grant_for(pending->fingerprint, peer))) {
            ssh::Approve all = allow_all;
            answer = co_await ssh::agent_handle(keys, body, program, std::move(all));
        }
    }
    // Logged once, after the question, so a request that was held and then allowed does not also
    // show up as refused.
    log_outcome(s, answer.event, program);
    co_return std::move(answer.body);
}

Task<crypto::Bytes> answer(Service& s, const crypto::Bytes& body, const PeerProgram& program) {
    const auto hardware = hwkey_api::hw_keys(s);
    auto request = ssh::parse_request(body);
    if (std::holds_alternative<ssh::SshRequest::Identities>(request.value)) co_return co_await identities(s, hardware);
    if (auto* sign = std::get_if<ssh::SshRequest::Sign>(&request.value)) {
        // The blob decides who signs: a key found among the hardware keys never reaches the vault,
        // and such a request does not wait for an unlock.
        for (const auto& key : hardware)
            if (key.blob() == sign->blob) co_return co_await sign_hardware(s, key, std::move(sign->data), program);
        co_return co_await sign_vault(s, body, program);
    }
    // Other types and malformed sign requests: the failure answer, and only
    // the latter logged.
    const auto keys = vault_ssh_keys(s);
    ssh::Approve never_asked = allow_all;
    auto refused = co_await ssh::agent_handle(keys, body, program.shown(), std::move(never_asked));
    log_outcome(s, refused.event, program.shown());
    co_return std::move(refused.body);
}

}  // namespace

Task<std::optional<crypto::Bytes>> read_agent_body(Socket& peer) {
    std::array<std::uint8_t, 4> header{};
    auto [ec, n] = co_await asio::async_read(peer, asio::buffer(header), as_tuple);
    if (ec) co_return std::nullopt;
    // The length is big-endian: the bytes 0, 0, 1, 2 give 258.
    const std::uint32_t len = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                              std::uint32_t(header[2]) << 8 | std::uint32_t(header[3]);
    // Checked before any body memory is taken; an empty message has no type byte to answer.
    if (len == 0 || len > max_agent_message) co_return std::nullopt;
    crypto::Bytes body;
    while (body.size() < len) {
        const std::size_t have = body.size();
        // Memory follows the bytes that arrived, not the length claimed: a body of 150000 bytes is
        // read as 65536, 65536 and 18928.
        body.resize(have + std::min<std::size_t>(len - have, read_step));
        auto [body_ec, m] = co_await asio::async_read(peer, asio::buffer(body.data() + have, body.size() - have), as_tuple);
        if (body_ec) co_return std::nullopt;
    }
    co_return body;
}

Task<std::optional<crypto::Bytes>> read_agent_message(Service& s, Socket& peer) {
    auto body = co_await read_in_time(s, peer, read_agent_body(peer));
    if (!body) co_return std::nullopt;
    co_return std::move(*body);
}

// Handles one request at a time, writing each reply in full before reading the next. The coroutine
// owns the socket, so returning on a failed read or write closes the connection.
Task<void> serve_agent(Service& s, Socket peer, PeerProgram program) {
    if (!svc()) co_return;
    for (;;) {
        auto body = co_await read_agent_message(s, peer);
        if (!body) co_return;
        // Looked up for each request, so grants and prompts go by the current result, not by what
        // was found when the connection opened.
        const PeerProgram now = co_await program_now(s, program, peer.native_handle());
        auto reply = co_await answer(s, *body, now);
        crypto::Bytes framed;
        // Adds the four-byte length in front, the same framing read_agent_body expects of
        // requests.
        ssh::put_string(framed, reply);
        auto [ec, n] = co_await asio::async_write(peer, asio::buffer(framed), as_tuple);
        if (ec) co_return;
    }
}

// A grant without an expiry lives until it is removed; one with an expiry is dead from that very
// instant and is erased by the lookup that finds it so. An unknown program is never granted.
bool granted(const std::string& fingerprint, const std::string& program, const std::string& session) {
    if (program.empty()) return false;
    auto s = svc();
    const Instant now = s ? (*s)->mono->now() : MonoClock::system().now();
    return desk().ssh_grants.with([&](auto& grants) {
        auto live = [&](const GrantKey& key) {
            auto it = grants.find(key);
            if (it == grants.end()) return false;
            if (!it->second || *it->second > now) return true;
            grants.erase(it);
            return false;
        };
        // The grant of this session is tried first, then the one stored with an empty session,
        // which covers the program in any session. With no session both keys would be equal, so
        // the first lookup is skipped.
        return (!session.empty() && live(GrantKey{fingerprint, program, session})) ||
               live(GrantKey{fingerprint, program, ""});
    });
}

// Without an open book the list is empty and the stored count stays as it was, so a lock is not
// mistaken for a vault without keys.
std::vector<ssh::VaultKey> vault_ssh_keys(Service& s) {
    auto book = s.book();
    if (!book) return {};
    auto keys = ssh::vault_keys(*book);
    VAULT_SSH_KEYS.store(keys.size());
    return keys;
}

json::Value agent_status(Service& s) {
    auto out = running(desk().agent);
    // A locked vault counts as 0 here, so `keys` may be lower than after an unlock.
    const auto vault = unlocked(s) ? vault_ssh_keys(s).size() : 0;
    const auto hardware = hwkey_api::hw_keys(s).size();
    out["vault_keys"] = vault;
    out["hardware_keys"] = hardware;
    out["keys"] = vault + hardware;
    return out;
}

}  // namespace tb::service::desktop_api
