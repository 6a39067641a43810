#include "proto.hpp"
#include "push.hpp"
#include "record_codec.hpp"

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

namespace tb::json {
template struct Codec<proto::MeResp>;
template struct Codec<push::PushTokenReq>;
template struct Codec<proto::AuthResp>;
template struct Codec<proto::DeviceStartReq>;
template struct Codec<proto::DeviceStartResp>;
template struct Codec<proto::DevicePollReq>;
template struct Codec<proto::DeviceApproveReq>;
template struct Codec<proto::DevLoginReq>;
template struct Codec<proto::WebInfoResp>;
template struct Codec<proto::HandoffCompleteReq>;
template struct Codec<proto::PatchMeReq>;
template struct Codec<proto::WorkspaceInfo>;
template struct Codec<proto::CreateWorkspaceReq>;
template struct Codec<proto::LookupResp>;
template struct Codec<proto::VersionResp>;
template struct Codec<proto::PutIdentityReq>;
template struct Codec<proto::VaultResp>;
template struct Codec<proto::PutVaultReq>;
template struct Codec<proto::KeyWrapInfo>;
template struct Codec<proto::PutKeyWrapReq>;
template struct Codec<proto::BucketInfo>;
template struct Codec<proto::CreateBucketReq>;
template struct Codec<proto::PresignReq>;
template struct Codec<proto::PresignResp>;
template struct Codec<proto::GrantInfo>;
template struct Codec<proto::CreateGrantReq>;
template struct Codec<proto::MailboxItem>;
template struct Codec<proto::SendMailReq>;
template struct Codec<proto::SecretProjectInfo>;
template struct Codec<proto::PutSecretProjectReq>;
template struct Codec<proto::SecretEnvInfo>;
template struct Codec<proto::TokenKeyUpdate>;
template struct Codec<proto::PutSecretEnvReq>;
template struct Codec<proto::TokenInfo>;
template struct Codec<proto::CreateTokenReq>;
template struct Codec<proto::SecretLogEntry>;
template struct Codec<proto::WebhookInfo>;
template struct Codec<proto::CreateWebhookReq>;
template struct Codec<proto::WebhookTestResp>;
template struct Codec<proto::AdoptReq>;
}  // namespace tb::json
