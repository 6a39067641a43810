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

void Codec<proto::CreateWebhookResp>::write(Out& out, const proto::CreateWebhookResp& r) {
    out += "{\"secret\":";
    write_string(out, r.secret.view());
    append_members(out, r.webhook);
    out += '}';
}

Value Codec<proto::CreateWebhookResp>::value(const proto::CreateWebhookResp& r) {
    Value o = to_value(r.webhook);
    o["secret"] = std::string(r.secret.view());
    return o;
}

}  // namespace tb::json
