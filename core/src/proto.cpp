#include "proto.hpp"

namespace tb::json {

namespace {
// The "secret" member alone, the others skipped.
struct SecretOnly {
    crypto::SecretString secret;
    static constexpr std::string_view json_name = "CreateWebhookResp";
    static constexpr auto json_fields() { return std::tuple{req("secret", &SecretOnly::secret)}; }
};
}  // namespace

Result<proto::CreateWebhookResp> Codec<proto::CreateWebhookResp>::read(Cursor& c) {
    Cursor at = c;
    auto secret = Codec<SecretOnly>::read(c);
    if (!secret) return std::unexpected(std::move(secret).error());
    // The webhook's reader skips "secret" like any member it does not know.
    auto webhook = Codec<proto::WebhookInfo>::read(at);
    if (!webhook) return std::unexpected(std::move(webhook).error());
    return proto::CreateWebhookResp{std::move(secret->secret), std::move(*webhook)};
}

void Codec<proto::CreateWebhookResp>::write(std::string& out, const proto::CreateWebhookResp& r) {
    std::string inner = to_text(r.webhook);
    out += "{\"secret\":";
    write_string(out, r.secret.view());
    if (inner.size() > 2) out += ',';
    out.append(inner, 1, std::string::npos);
}

Value Codec<proto::CreateWebhookResp>::value(const proto::CreateWebhookResp& r) {
    Value o = to_value(r.webhook);
    o["secret"] = std::string(r.secret.view());
    return o;
}

}  // namespace tb::json
