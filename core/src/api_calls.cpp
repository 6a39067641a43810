// The service's named operations: one short method per route, each a
// request record out and a reply record in through ApiClient's generic calls.
#include "api.hpp"

#include <fmt/format.h>

#include "b64.hpp"
#include "keywrap.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "sharelink.hpp"
#include "url.hpp"

namespace tb::api {

Task<Result<proto::MeResp>> ApiClient::me() const { return get<proto::MeResp>("/v1/me"); }

Task<Result<void>> ApiClient::switch_workspace(std::string workspace_id) const {
    return drop(call(Method::Patch, "/v1/me", proto::PatchMeReq{std::move(workspace_id)}));
}

Task<Result<void>> ApiClient::delete_account() const { return del("/v1/me"); }

Task<Result<void>> ApiClient::put_identity(const keys::IdentityPublic& identity) const {
    return drop(call(Method::Put, "/v1/me/identity", proto::PutIdentityReq{identity}));
}

Task<Result<proto::LookupResp>> ApiClient::user_identity(std::string_view user_id) const {
    auto part = segment(user_id, "user id");
    if (!part) return failed<proto::LookupResp>(std::move(part).error());
    return get<proto::LookupResp>("/v1/users/" + *part);
}

Task<Result<proto::LookupResp>> ApiClient::lookup_user(std::string_view email) const {
    return get<proto::LookupResp>("/v1/users/lookup?email=" + url::form_encode(email));
}

Task<Result<std::vector<proto::WorkspaceInfo>>> ApiClient::workspaces() const {
    return get<std::vector<proto::WorkspaceInfo>>("/v1/workspaces");
}

Task<Result<proto::DeviceStartResp>> ApiClient::device_start(std::string device_name) const {
    return post<proto::DeviceStartResp>("/v1/auth/device/start", proto::DeviceStartReq{std::move(device_name)});
}

Task<Result<std::optional<proto::AuthResp>>> ApiClient::device_poll(std::string device_code) const {
    return pending_as_none(post<proto::AuthResp>("/v1/auth/device/poll", proto::DevicePollReq{std::move(device_code)}));
}

Task<Result<std::optional<proto::AuthResp>>> ApiClient::pending_as_none(Task<Result<proto::AuthResp>> sent) {
    auto r = co_await std::move(sent);
    if (r) co_return std::optional<proto::AuthResp>(std::move(*r));
    if (r.error().kind() == Error::Kind::Api && r.error().status() == 428) co_return std::optional<proto::AuthResp>();
    co_return std::unexpected(std::move(r).error());
}

Task<Result<void>> ApiClient::device_approve(std::string user_code) const {
    return drop(post("/v1/auth/device/approve", proto::DeviceApproveReq{std::move(user_code)}));
}

Task<Result<proto::WebInfoResp>> ApiClient::web_info() const { return get<proto::WebInfoResp>("/v1/auth/web"); }

Task<Result<proto::AuthResp>> ApiClient::handoff_complete(crypto::SecretString token, std::string state,
                                                          crypto::SecretString verifier,
                                                          std::string device_name) const {
    return post<proto::AuthResp>("/v1/auth/handoff/complete",
                                 proto::HandoffCompleteReq{std::move(token), std::move(state), std::move(verifier),
                                                           std::move(device_name)});
}

Task<Result<proto::AuthResp>> ApiClient::dev_login(std::string email, std::string device_name) const {
    return post<proto::AuthResp>("/v1/dev/login", proto::DevLoginReq{std::move(email), std::move(device_name)});
}

Task<Result<void>> ApiClient::logout() const { return drop(post("/v1/auth/logout", Empty{})); }

Task<Result<proto::VaultResp>> ApiClient::get_vault() const { return get<proto::VaultResp>("/v1/vault"); }

Task<Result<proto::VaultResp>> ApiClient::put_vault(std::string blob, std::int64_t expected_version) const {
    return call<proto::VaultResp>(Method::Put, "/v1/vault", proto::PutVaultReq{expected_version, std::move(blob)});
}

Task<Result<void>> ApiClient::put_key_wrap(std::string_view kind, std::string_view credential_id,
                                           crypto::BytesView wrap, const keys::MasterKey& master) const {
    std::string path = "/v1/key-wraps/recovery";
    if (kind != "recovery") {
        auto id = path_part(credential_id);
        if (!id) return failed<void>(std::move(id).error());
        path = "/v1/key-wraps/passkey/" + *id;
    }
    proto::PutKeyWrapReq req;
    req.wrapped = b64::enc(wrap);
    auto signing = keywrap::key_wrap_signing_bytes(kind, credential_id, req.wrapped);
    req.sig = b64::enc(master.identity().sign(crypto::BytesView(signing)));
    return drop(call(Method::Put, std::move(path), req));
}

Task<Result<void>> ApiClient::delete_passkey_wrap(std::string_view credential_id) const {
    auto id = path_part(credential_id);
    if (!id) return failed<void>(std::move(id).error());
    return del("/v1/key-wraps/passkey/" + *id);
}

Task<Result<proto::BucketInfo>> ApiClient::create_bucket(BucketId bucket) const {
    return post<proto::BucketInfo>("/v1/buckets", proto::CreateBucketReq{bucket});
}

Task<Result<void>> ApiClient::delete_bucket(BucketId bucket) const { return del("/v1/buckets/" + bucket.to_string()); }

Task<Result<std::vector<proto::GrantInfo>>> ApiClient::grants(BucketId bucket) const {
    return get<std::vector<proto::GrantInfo>>("/v1/buckets/" + bucket.to_string() + "/grants");
}

Task<Result<void>> ApiClient::create_grant(BucketId bucket, std::string grantee_user_id,
                                           std::string sealed_grant) const {
    return drop(post("/v1/buckets/" + bucket.to_string() + "/grants",
                     proto::CreateGrantReq{std::move(grantee_user_id), std::move(sealed_grant)}));
}

Task<Result<void>> ApiClient::delete_grant(BucketId bucket, std::string_view grantee_user_id) const {
    auto part = segment(grantee_user_id, "user id");
    if (!part) return failed<void>(std::move(part).error());
    return del("/v1/buckets/" + bucket.to_string() + "/grants/" + *part);
}

Task<Result<std::vector<proto::MailboxItem>>> ApiClient::mailbox() const {
    return get<std::vector<proto::MailboxItem>>("/v1/mailbox");
}

Task<Result<void>> ApiClient::send_mail(proto::SendMailReq message) const {
    return drop(post("/v1/mailbox", message));
}

Task<Result<void>> ApiClient::delete_mail(std::string_view item_id) const {
    auto part = segment(item_id, "mailbox item id");
    if (!part) return failed<void>(std::move(part).error());
    return del("/v1/mailbox/" + *part);
}

Task<Result<std::vector<proto::TokenInfo>>> ApiClient::secret_tokens() const {
    return get<std::vector<proto::TokenInfo>>("/v1/secrets/tokens");
}

Task<Result<void>> ApiClient::revoke_secret_token(TokenId token) const {
    return del("/v1/secrets/tokens/" + token.to_string());
}

Task<Result<std::int64_t>> ApiClient::put_secret_project(ProjectId project, std::string manifest,
                                                         std::int64_t expected_version) const {
    return version_of(call<proto::VersionResp>(Method::Put, "/v1/secrets/projects/" + project.to_string(),
                                               proto::PutSecretProjectReq{expected_version, std::move(manifest)}));
}

Task<Result<std::int64_t>> ApiClient::version_of(Task<Result<proto::VersionResp>> sent) {
    auto r = co_await std::move(sent);
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return r->version;
}

Task<Result<void>> ApiClient::delete_secret_project(ProjectId project) const {
    return del("/v1/secrets/projects/" + project.to_string());
}

Task<Result<std::vector<proto::SecretEnvInfo>>> ApiClient::secret_envs(ProjectId project) const {
    return get<std::vector<proto::SecretEnvInfo>>("/v1/secrets/projects/" + project.to_string() + "/envs");
}

Task<Result<std::vector<proto::SecretLogEntry>>> ApiClient::secret_logs(std::uint32_t limit,
                                                                        std::optional<ProjectId> project) const {
    std::string filter = project ? "&project=" + project->to_string() : std::string();
    return get<std::vector<proto::SecretLogEntry>>(fmt::format("/v1/secrets/logs?limit={}{}", limit, filter));
}

Task<Result<proto::CreateWebhookResp>> ApiClient::create_secret_webhook(ProjectId project,
                                                                        proto::CreateWebhookReq webhook) const {
    return post<proto::CreateWebhookResp>("/v1/secrets/projects/" + project.to_string() + "/webhooks", webhook);
}

Task<Result<void>> ApiClient::delete_secret_webhook(ProjectId project, std::string_view webhook_id) const {
    auto id = webhook_id_path(webhook_id);
    if (!id) return failed<void>(std::move(id).error());
    return del("/v1/secrets/projects/" + project.to_string() + "/webhooks/" + *id);
}

Task<Result<team::TeamInfo>> ApiClient::post_roster(TeamId team, const team::PostRosterReq& body) const {
    return post<team::TeamInfo>("/v1/teams/" + team.to_string() + "/rosters", body);
}

Task<Result<team::PendingResp>> ApiClient::team_pending(TeamId team) const {
    return get<team::PendingResp>("/v1/teams/" + team.to_string() + "/pending");
}

Task<Result<proto::VersionResp>> ApiClient::put_team_project(TeamId team, ProjectId project,
                                                             const team::PutTeamProjectReq& body) const {
    return call<proto::VersionResp>(Method::Put,
                                    "/v1/teams/" + team.to_string() + "/projects/" + project.to_string(), body);
}

Task<Result<json::Value>> ApiClient::create_link(const sharelink::CreateLinkReq& body) const {
    return post("/v1/links", body);
}

Task<Result<void>> ApiClient::link_file_ready(LinkId link) const {
    return drop(post("/v1/links/" + link.to_string() + "/ready", json::Value::object()));
}

Task<Result<void>> ApiClient::revoke_link(LinkId link) const { return del("/v1/links/" + link.to_string()); }

Task<Result<std::vector<store::SignedRequest>>> ApiClient::link_presign(LinkId link,
                                                                        std::vector<store::S3Op> ops) const {
    return PlatformPresigner::requests_of(
        post<proto::PresignResp>("/v1/links/" + link.to_string() + "/presign", proto::PresignReq{std::move(ops)}));
}

Task<Result<std::vector<sharelink::LinkInfo>>> ApiClient::links() const {
    return get<std::vector<sharelink::LinkInfo>>("/v1/links");
}

}  // namespace tb::api
