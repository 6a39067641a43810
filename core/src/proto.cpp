#include "proto.hpp"

namespace tb::json {

Result<proto::CreateWebhookResp> Codec<proto::CreateWebhookResp>::read(const Value& v) {
    if (!v.is_object()) return std::unexpected(type_error(v, "struct CreateWebhookResp"));
    if (detail::has_dup(v, "secret")) return std::unexpected(duplicate_field("secret"));
    auto it = v.find("secret");
    if (it == v.end()) return std::unexpected(missing_field("secret"));
    auto secret = Codec<crypto::SecretString>::read(*it);
    if (!secret) return std::unexpected(std::move(secret).error());
    // The webhook's reader skips "secret" like any member it does not know.
    auto webhook = Codec<proto::WebhookInfo>::read(v);
    if (!webhook) return std::unexpected(std::move(webhook).error());
    return proto::CreateWebhookResp{std::move(*secret), std::move(*webhook)};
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
