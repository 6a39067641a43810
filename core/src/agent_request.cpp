/*
 * Derives one key on two sides from a text that a person carries across, and uses it to seal and
 * open a grant package. The asking side makes an Asking, whose share and one-time public key reach
 * the other side in a RequestInfo. The approving side passes the typed text to answer, seals with
 * the resulting key in seal_grant and sends its own share back, from which open_grant derives the
 * same key with the kept scalar. Both sides must hash identical bytes, so a typed code has to be
 * in normalize_code's form. The last part puts the same requests on ApiClient calls.
 */
#include "agent_request.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "api.hpp"
#include "b64.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::agent_request {
namespace {

// The view borrows the characters of `s` and must not outlive them.
crypto::BytesView bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Independent of the locale and defined for negative chars, which std::isdigit is not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `n` symbols drawn evenly from `alphabet` (of at most 256).
std::string random_symbols(std::string_view alphabet, std::size_t n) {
    // Bytes at or past the last whole multiple of the alphabet are drawn again.
    const unsigned limit = 256 - 256 % alphabet.size();
    // With the 31 symbols of code_alphabet the limit is 256 - 8 = 248, so each symbol answers to
    // exactly 8 byte values; with the ten digits it is 250, or 25 values each. Without the cut the
    // first 8 letters of the alphabet would have 9 chances in 256 and the others 8.
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        std::array<std::uint8_t, 32> raw;
        crypto::random_fill(raw);
        for (auto b : raw)
            if (b < limit && out.size() < n) out += alphabet[b % alphabet.size()];
    }
    return out;
}

// One error for an absent, misshapen or useless share, so the text does not depend on the cause.
Error bad_share() { return Error(Error::Kind::Format, "bad exchange share"); }

// The exchange's generator: what the agent shows, bound to its one-time key.
Share generator(std::string_view shown, seal::PublicKeyView ephemeral) {
    // The input is the label, one length byte, the shown text and the one-time key. The length
    // byte (13 for a code, 6 for a number) marks where the text ends and the key begins.
    crypto_hash_sha512_state h;
    crypto_hash_sha512_init(&h);
    crypto_hash_sha512_update(&h, reinterpret_cast<const unsigned char*>(pake_label.data()), pake_label.size());
    const unsigned char len = static_cast<unsigned char>(shown.size());
    crypto_hash_sha512_update(&h, &len, 1);
    crypto_hash_sha512_update(&h, reinterpret_cast<const unsigned char*>(shown.data()), shown.size());
    crypto_hash_sha512_update(&h, ephemeral.data(), ephemeral.size());
    crypto::SecretBytes digest(crypto_hash_sha512_BYTES);
    crypto_hash_sha512_final(&h, digest.data());
    Share g;
    // The map uses all 64 digest bytes and gives an element whose discrete logarithm is unknown. A
    // generator computed as a known multiple of the base point would let a share be tested against
    // guesses of the shown text.
    crypto_core_ristretto255_from_hash(g.data(), digest.data());
    return g;
}

// A fresh scalar and its share for what was shown.
std::pair<crypto::Key32, Share> new_share(std::string_view shown, seal::PublicKeyView ephemeral) {
    // libsodium has to be initialised before its random generator is used. Repeated calls are
    // harmless: they return 1, and only a negative value is a failure.
    if (sodium_init() < 0) crypto::fatal("libsodium cannot start");
    // Both sides get the same generator only if `shown` and `ephemeral` match byte for byte. One
    // mistyped symbol leads to unequal keys later on.
    const Share g = generator(shown, ephemeral);
    crypto::Key32 scalar;
    Share share;
    // A zero scalar (or a product at the identity) is drawn again.
    do crypto_core_ristretto255_scalar_random(scalar.data());
    while (crypto_scalarmult_ristretto255(share.data(), scalar.data(), g.data()) != 0);
    return {std::move(scalar), share};
}

// The key of one request: the shared element and everything either side
// saw, so that no share, key or request can be moved to another.
Result<crypto::Key32> session_key(const crypto::Key32& scalar, crypto::BytesView theirs, const Share& agent,
                                  crypto::BytesView approver, seal::PublicKeyView ephemeral,
                                  std::string_view request_id) {
    // Length comes first, because libsodium reads 32 bytes from the bare pointer. `approver` is
    // checked too, since it is hashed below as a field of fixed width.
    if (theirs.size() != Share{}.size() || approver.size() != Share{}.size() ||
        crypto_core_ristretto255_is_valid_point(theirs.data()) != 1)
        return std::unexpected(bad_share());
    // Each side multiplies the other's share by its own scalar: a(bG) and b(aG) are the same
    // element when both started from the same G. libsodium reports failure when the product is the
    // identity, which would not depend on the scalars.
    crypto::Key32 shared;
    if (crypto_scalarmult_ristretto255(shared.data(), scalar.data(), theirs.data()) != 0)
        return std::unexpected(bad_share());
    constexpr std::string_view key_label = "key";
    crypto_hash_sha512_state h;
    crypto_hash_sha512_init(&h);
    crypto_hash_sha512_update(&h, reinterpret_cast<const unsigned char*>(pake_label.data()), pake_label.size());
    crypto_hash_sha512_update(&h, reinterpret_cast<const unsigned char*>(key_label.data()), key_label.size());
    crypto_hash_sha512_update(&h, shared.data(), shared.bytes().size());
    // The agent's share goes first on both sides. Hashing "own share, then theirs" would give the
    // two sides different keys.
    crypto_hash_sha512_update(&h, agent.data(), agent.size());
    crypto_hash_sha512_update(&h, approver.data(), approver.size());
    crypto_hash_sha512_update(&h, ephemeral.data(), ephemeral.size());
    // The one input whose length varies; standing last, it needs no length byte.
    crypto_hash_sha512_update(&h, reinterpret_cast<const unsigned char*>(request_id.data()), request_id.size());
    crypto::SecretBytes digest(crypto_hash_sha512_BYTES);
    crypto_hash_sha512_final(&h, digest.data());
    // The first 32 of the 64 digest bytes become the key. The slice has exactly that length, so
    // the result is dereferenced without a test.
    return *crypto::Key32::from_slice(crypto::BytesView(digest.data(), 32));
}

}  // namespace

Asking ask_showing(std::string shown, std::optional<crypto::Key32> secret) {
    Asking a;
    // A given secret brings back the same one-time key pair, but the scalar and share are still
    // drawn anew.
    a.secret = secret ? std::move(*secret) : crypto::Key32::random();
    a.ephemeral = seal::public_key(a.secret);
    // The generator hashes the public key, so the key pair must exist before this call; `shown`
    // may be moved away only after it.
    auto [scalar, share] = new_share(shown, a.ephemeral);
    a.scalar = std::move(scalar);
    a.share = share;
    a.shown = std::move(shown);
    return a;
}

std::string new_address() {
    // 128 random bits take 26 base32 symbols (25 carry 125 bits, the last one 3), which with the 4
    // characters of the prefix make address_len, 30.
    ids::Raw raw;
    crypto::random_fill(raw);
    std::string out(address_prefix);
    ids::append(out, raw);
    return out;
}

bool is_address(std::string_view text) {
    // Tests the form alone, not whether the address exists. Upper case is refused, not folded.
    if (text.size() != address_len || !text.starts_with(address_prefix)) return false;
    for (char c : text.substr(address_prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
    return true;
}

// Already canonical, so the agent's side can hash it without normalize_code.
std::string new_code() { return random_symbols(code_alphabet, code_len); }

std::string normalize_code(std::string_view text) {
    std::string out;
    // Dashes, spaces and non-ASCII bytes are dropped: "kx4f-9qpt m7r2x" becomes "KX4F9QPTM7R2X".
    // Letters and digits outside code_alphabet stay as they are and are not mapped to look-alikes.
    for (char c : text) {
        if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || is_digit(c)) out += c;
    }
    return out;
}

std::string format_code(std::string_view text) {
    auto code = normalize_code(text);
    if (code.size() != code_len && code.size() != lookup_len) return code;
    // The later dash goes in first, so that it does not shift the earlier position: KX4F9QPTM7R2X
    // becomes KX4F9QPT-M7R2X, then KX4F-9QPT-M7R2X.
    if (code.size() == code_len) code.insert(lookup_len, 1, '-');
    code.insert(lookup_len / 2, 1, '-');
    return code;
}

std::optional<std::string> code_lookup(std::string_view text) {
    auto code = normalize_code(text);
    // Counted on the canonical form, so typed dashes do not matter. A half-typed code gives none
    // instead of a lookup part.
    if (code.size() != code_len) return std::nullopt;
    return format_code(std::string_view(code).substr(0, lookup_len));
}

std::string new_number() { return random_symbols("0123456789", number_len); }

std::optional<std::string> read_number(std::string_view typed) {
    auto t = text::trim(typed);
    // Inner separators are not skipped, unlike in normalize_code: "123 456" is refused. The result
    // stays text, so leading zeros survive.
    if (t.size() != number_len || !std::ranges::all_of(t, is_digit)) return std::nullopt;
    return std::string(t);
}

Asking ask_by_code() { return ask_showing(new_code()); }
Asking ask_by_address() { return ask_showing(new_number()); }

Result<Answer> answer(std::string_view shown, seal::PublicKeyView ephemeral, const Share& theirs,
                      std::string_view request_id) {
    Answer a;
    // A wrong but well-formed `shown` goes unnoticed here. It gives a share and key that do not
    // match the agent's, and open_grant then fails.
    auto [scalar, share] = new_share(shown, ephemeral);
    a.share = share;
    // `theirs` is passed twice: as the element to multiply and as the agent's field in the hash.
    a.key = TRY(session_key(scalar, theirs, theirs, a.share, ephemeral, request_id));
    return a;
}

std::string client_name(std::string_view client) {
    struct Row {
        std::string_view client, name;
    };
    static constexpr Row rows[] = {
        {"claude-code", "Claude Code"}, {"codex", "Codex"},           {"cursor", "Cursor"},
        {"gemini-cli", "Gemini CLI"},   {"aider", "Aider"},           {"opencode", "OpenCode"},
        {"", "AI agent"},               {"mcp", "AI agent"},          {"agent", "AI agent"},
        {"terminal", "AI agent"},
    };
    // An unlisted client, or a listed one in other letter case, is shown as it came.
    for (const auto& r : rows)
        if (r.client == client) return std::string(r.name);
    return std::string(client);
}

std::string wait_auth(std::string_view wait_token) { return fmt::format("Wait {}", wait_token); }

Result<seal::PublicKey> RequestInfo::ephemeral_key() const {
    auto raw = TRY(b64::dec(ephemeral));
    // The copy below writes into a fixed-size array, so the length has to be settled first.
    if (raw.size() != seal::PublicKey{}.size()) return fail(Error::Kind::Format, "bad one-time key");
    seal::PublicKey key;
    std::copy(raw.begin(), raw.end(), key.begin());
    return key;
}

Result<Share> RequestInfo::pake_share() const {
    // Presence and length are settled here; whether the bytes are a group element is tested in
    // session_key.
    if (!pake) return std::unexpected(bad_share());
    auto raw = TRY(b64::dec(*pake));
    if (raw.size() != Share{}.size()) return std::unexpected(bad_share());
    Share share;
    std::copy(raw.begin(), raw.end(), share.begin());
    return share;
}

bool RequestInfo::active(Time now) const {
    // Without an end time a grant counts as inactive, and at the very instant of its end it is
    // already over.
    return (status == "approved" || status == "picked_up") && grant_expires_at && now < *grant_expires_at;
}

Result<crypto::Bytes> seal_grant(seal::PublicKeyView recipient, const crypto::Key32& key,
                                 const GrantPackage& package) {
    // The package carries item values: it is written into wiping memory only.
    json::Out plain;
    json::write_text(plain, package);
    // The info label, the request id as additional data and pake_label as the pre-shared key's id
    // must equal what open_grant passes. One differing byte makes opening fail.
    return seal::seal_to_psk(recipient, bytes_of(info_label), bytes_of(package.request_id),
                             {key, bytes_of(pake_label)}, bytes_of(plain.view()));
}

Result<crypto::Key32> grant_key(const Asking& asking, std::string_view request_id, crypto::BytesView answer) {
    // The approver's share fills two places, mirroring the call in answer.
    return session_key(asking.scalar, answer, asking.share, answer, asking.ephemeral, request_id);
}

Result<GrantPackage> open_grant(const Asking& asking, std::string_view request_id, crypto::BytesView answer,
                                crypto::BytesView sealed) {
    auto key = TRY(grant_key(asking, request_id, answer));
    auto plain = TRY(seal::open_with_psk(asking.secret, bytes_of(info_label), bytes_of(request_id),
                                         {key, bytes_of(pake_label)}, sealed));
    auto package =
        TRY(json::from_text<GrantPackage>(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    // The additional data already ties the ciphertext to the id. seal_grant takes both ids from
    // one field, so they differ only in a package sealed some other way.
    if (package.request_id != request_id) return fail(Error::Kind::Signature, "the package is for another request");
    return package;
}

Result<void> check_sealed_size(crypto::BytesView sealed) {
    // The limit itself passes: 184,320 bytes are accepted, 184,321 refused.
    if (sealed.size() <= max_sealed) return {};
    return fail(Error(Error::Kind::Other, "that is too much to send at once: choose fewer items").with_code("too_large"));
}

}  // namespace tb::agent_request

// ---- the service's agent-request endpoints ----

namespace tb::api {

// Names, not the namespace: a using-directive would reach the files after
// this one in a unity batch.
using agent_request::AddressResp;
using agent_request::ApproveReq;
using agent_request::ClaimReq;
using agent_request::DenyReq;
using agent_request::ListResp;
using agent_request::RequestInfo;
using agent_request::WaitListResp;

namespace {
Result<std::string> request_path(std::string_view id, std::string_view action) {
    // An empty id or a dot segment ends here, before a path exists. Id 7f with "deny" gives
    // /v1/agent-requests/7f/deny.
    auto part = TRY(segment(id, "request id"));
    return fmt::format("/v1/agent-requests/{}/{}", part, action);
}
}  // namespace

Task<Result<ListResp>> ApiClient::agent_requests() const { return get<ListResp>("/v1/agent-requests"); }

Task<Result<WaitListResp>> ApiClient::agent_requests_wait(std::int64_t since) const {
    return get<WaitListResp>(fmt::format("/v1/agent-requests/wait?since={}", since));
}

Task<Result<RequestInfo>> ApiClient::agent_request_claim(std::string code) const {
    return post<RequestInfo>("/v1/agent-requests/claim", ClaimReq{std::move(code)});
}

Task<Result<RequestInfo>> ApiClient::agent_request_approve(std::string_view id, const ApproveReq& body) const {
    // This is an ordinary function, not a coroutine: `id` is read before the task is returned, so
    // the view need not outlive the call. A bad id gives a failed task and no request is sent.
    auto path = request_path(id, "approve");
    if (!path) return failed<RequestInfo>(std::move(path).error());
    return post<RequestInfo>(std::move(*path), body);
}

Task<Result<void>> ApiClient::agent_request_deny(std::string_view id, std::optional<std::string> reason) const {
    auto path = request_path(id, "deny");
    if (!path) return failed<void>(std::move(path).error());
    return drop(post(std::move(*path), DenyReq{std::move(reason)}));
}

Task<Result<void>> ApiClient::agent_request_revoke(std::string_view id) const {
    auto path = request_path(id, "revoke");
    if (!path) return failed<void>(std::move(path).error());
    return drop(post(std::move(*path), Empty{}));
}

Task<Result<AddressResp>> ApiClient::agent_address() const { return get<AddressResp>("/v1/account/agent-address"); }

Task<Result<AddressResp>> ApiClient::agent_address_rotate() const {
    return post<AddressResp>("/v1/account/agent-address", Empty{});
}

}  // namespace tb::api

namespace tb::json {

// Explicit instantiations: the codecs' members for these records are generated in this unit.
template struct Codec<agent_request::RequestInfo>;
template struct Codec<agent_request::ListResp>;
template struct Codec<agent_request::WaitListResp>;
template struct Codec<agent_request::AddressResp>;
template struct Codec<agent_request::DenyReq>;
template struct Codec<agent_request::ClaimReq>;
template struct Codec<agent_request::ApproveReq>;
template struct Codec<agent_request::GrantPackage>;

}  // namespace tb::json
