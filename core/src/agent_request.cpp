#include "agent_request.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "api.hpp"
#include "b64.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::agent_request {
namespace {

crypto::BytesView bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string new_address() {
    ids::Raw raw;
    crypto::random_fill(raw);
    std::string out(address_prefix);
    ids::append(out, raw);
    return out;
}

bool is_address(std::string_view text) {
    if (text.size() != address_len || !text.starts_with(address_prefix)) return false;
    for (char c : text.substr(address_prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
    return true;
}

std::string new_code() {
    std::array<std::uint8_t, code_len> raw;
    crypto::random_fill(raw);
    std::string out;
    out.reserve(code_len);
    for (auto b : raw) out += code_alphabet[b % code_alphabet.size()];
    return out;
}

std::string normalize_code(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || is_digit(c)) out += c;
    }
    return out;
}

std::string format_code(std::string_view text) {
    auto code = normalize_code(text);
    if (code.size() == code_len) code.insert(code_len / 2, 1, '-');
    return code;
}

std::string number(seal::PublicKeyView key) {
    crypto::Bytes input(number_label.begin(), number_label.end());
    input.insert(input.end(), key.begin(), key.end());
    auto d = crypto::sha256(input);
    unsigned n = ((unsigned{d[0]} << 8) | d[1]) % 100;
    return fmt::format("{:02}", n);
}

bool number_matches(seal::PublicKeyView key, std::string_view typed) {
    auto t = text::trim(typed);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return false;
    std::uint64_t value = 0;
    for (char c : t) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Past the 32-bit range the text names no number at all.
        if (value > 0xffff'ffffu) return false;
    }
    return value <= 99 && fmt::format("{:02}", value) == number(key);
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
    for (const auto& r : rows)
        if (r.client == client) return std::string(r.name);
    return std::string(client);
}

std::string wait_auth(std::string_view wait_token) { return fmt::format("Wait {}", wait_token); }

Result<seal::PublicKey> RequestInfo::ephemeral_key() const {
    auto raw = TRY(b64::dec(ephemeral));
    if (raw.size() != seal::PublicKey{}.size()) return fail(Error::Kind::Format, "bad one-time key");
    seal::PublicKey key;
    std::copy(raw.begin(), raw.end(), key.begin());
    return key;
}

bool RequestInfo::active(Time now) const {
    return (status == "approved" || status == "picked_up") && grant_expires_at && now < *grant_expires_at;
}

Result<crypto::Bytes> seal_grant(seal::PublicKeyView recipient, const GrantPackage& package) {
    // The package carries item values: it is written into wiping memory only.
    json::Out plain;
    json::write_text(plain, package);
    return seal::seal_to_aad(recipient, bytes_of(info_label), bytes_of(package.request_id), bytes_of(plain.view()));
}

Result<GrantPackage> open_grant(const crypto::Key32& secret, std::string_view request_id, crypto::BytesView sealed) {
    auto plain = TRY(seal::open_with_aad(secret, bytes_of(info_label), bytes_of(request_id), sealed));
    auto package =
        TRY(json::from_text<GrantPackage>(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    if (package.request_id != request_id) return fail(Error::Kind::Signature, "the package is for another request");
    return package;
}

Result<void> check_sealed_size(crypto::BytesView sealed) {
    if (sealed.size() <= max_sealed) return {};
    return fail(Error(Error::Kind::Other, "that is too much to send at once: choose fewer items").with_code("too_large"));
}

}  // namespace tb::agent_request

// ---- the service's agent-request endpoints ----

namespace tb::api {

using namespace agent_request;

namespace {
Result<std::string> request_path(std::string_view id, std::string_view action) {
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

template struct Codec<agent_request::RequestInfo>;
template struct Codec<agent_request::ListResp>;
template struct Codec<agent_request::WaitListResp>;
template struct Codec<agent_request::AddressResp>;
template struct Codec<agent_request::DenyReq>;
template struct Codec<agent_request::ClaimReq>;
template struct Codec<agent_request::ApproveReq>;
template struct Codec<agent_request::GrantPackage>;

}  // namespace tb::json
