// The wire records of the service's HTTP API. Request records are written
// with every member, in declared order, none as null; reply records are read
// strictly (missing and repeated members refused, unknown ones skipped).
// Records that later subsystems own (S3 operations, signed requests, rosters,
// key envelopes) travel as raw JSON here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "b64.hpp"
#include "crypto.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "presign_records.hpp"
#include "time.hpp"

namespace tb::proto {

using json::def;
using json::opt;
using json::req;

#define TB_RECORD(NAME, ...)                                  \
    static constexpr std::string_view json_name = #NAME;      \
    static constexpr auto json_fields() { return std::tuple{__VA_ARGS__}; }

// ---- account, sign-in and workspaces ----

struct MeResp {
    std::string user_id;
    std::optional<std::string> email;
    std::optional<keys::IdentityPublic> identity;
    bool travel_mode = false;
    std::string current_workspace_id;
    TB_RECORD(MeResp, req("user_id", &MeResp::user_id), opt("email", &MeResp::email),
              opt("identity", &MeResp::identity), def("travel_mode", &MeResp::travel_mode),
              def("current_workspace_id", &MeResp::current_workspace_id))
};

struct AuthResp {
    crypto::SecretString token;
    std::string user_id;
    std::optional<std::string> email;
    TB_RECORD(AuthResp, req("token", &AuthResp::token), req("user_id", &AuthResp::user_id),
              opt("email", &AuthResp::email))
};

struct DeviceStartReq {
    std::string device_name;
    TB_RECORD(DeviceStartReq, req("device_name", &DeviceStartReq::device_name))
};

struct DeviceStartResp {
    std::string device_code;
    std::string user_code;
    std::string verify_url;
    std::uint64_t interval_secs = 0;
    TB_RECORD(DeviceStartResp, req("device_code", &DeviceStartResp::device_code),
              req("user_code", &DeviceStartResp::user_code), req("verify_url", &DeviceStartResp::verify_url),
              req("interval_secs", &DeviceStartResp::interval_secs))
};

struct DevicePollReq {
    std::string device_code;
    TB_RECORD(DevicePollReq, req("device_code", &DevicePollReq::device_code))
};

struct DeviceApproveReq {
    std::string user_code;
    TB_RECORD(DeviceApproveReq, req("user_code", &DeviceApproveReq::user_code))
};

struct DevLoginReq {
    std::string email;
    std::string device_name;
    TB_RECORD(DevLoginReq, req("email", &DevLoginReq::email), req("device_name", &DevLoginReq::device_name))
};

struct WebInfoResp {
    std::string web_url;
    std::string sign_in_url;
    std::string activate_url;
    TB_RECORD(WebInfoResp, req("web_url", &WebInfoResp::web_url), req("sign_in_url", &WebInfoResp::sign_in_url),
              req("activate_url", &WebInfoResp::activate_url))
};

struct HandoffCompleteReq {
    crypto::SecretString token;
    std::string state;
    crypto::SecretString verifier;
    std::string device_name;
    TB_RECORD(HandoffCompleteReq, req("token", &HandoffCompleteReq::token), req("state", &HandoffCompleteReq::state),
              req("verifier", &HandoffCompleteReq::verifier), req("device_name", &HandoffCompleteReq::device_name))
};

struct PatchMeReq {
    std::optional<std::string> current_workspace_id;
    TB_RECORD(PatchMeReq, opt("current_workspace_id", &PatchMeReq::current_workspace_id))
};

struct WorkspaceInfo {
    std::string id;
    bool is_default = false;
    bool current = false;
    std::string name;
    std::string role;
    std::uint32_t members = 0;
    std::uint32_t pending_invites = 0;
    std::optional<std::string> owner_email;
    TB_RECORD(WorkspaceInfo, req("id", &WorkspaceInfo::id), def("default", &WorkspaceInfo::is_default),
              def("current", &WorkspaceInfo::current), req("name", &WorkspaceInfo::name),
              req("role", &WorkspaceInfo::role), req("members", &WorkspaceInfo::members),
              def("pending_invites", &WorkspaceInfo::pending_invites), opt("owner_email", &WorkspaceInfo::owner_email))
};

struct CreateWorkspaceReq {
    json::Value roster;                  // SignedRoster, written by its owner
    std::vector<json::Value> envelopes;  // KeyEnvelope, in list order
    TB_RECORD(CreateWorkspaceReq, req("roster", &CreateWorkspaceReq::roster),
              req("envelopes", &CreateWorkspaceReq::envelopes))
};

struct LookupResp {
    std::string user_id;
    std::optional<std::string> email;
    keys::IdentityPublic identity;
    TB_RECORD(LookupResp, req("user_id", &LookupResp::user_id), opt("email", &LookupResp::email),
              req("identity", &LookupResp::identity))
};

struct VersionResp {
    std::int64_t version = 0;
    TB_RECORD(VersionResp, req("version", &VersionResp::version))
};

struct PutIdentityReq {
    keys::IdentityPublic identity;
    TB_RECORD(PutIdentityReq, req("identity", &PutIdentityReq::identity))
};

// ---- vault, key wraps, buckets, grants and mailbox ----

struct VaultResp {
    std::int64_t version = 0;
    std::optional<std::string> blob;
    TB_RECORD(VaultResp, req("version", &VaultResp::version), opt("blob", &VaultResp::blob))
};

struct PutVaultReq {
    std::int64_t expected_version = 0;
    std::string blob;
    TB_RECORD(PutVaultReq, req("expected_version", &PutVaultReq::expected_version), req("blob", &PutVaultReq::blob))
};

struct KeyWrapInfo {
    std::string kind;
    std::string credential_id;
    std::optional<std::string> wrapped;
    Time created_at;
    TB_RECORD(KeyWrapInfo, req("kind", &KeyWrapInfo::kind), def("credential_id", &KeyWrapInfo::credential_id),
              opt("wrapped", &KeyWrapInfo::wrapped), req("created_at", &KeyWrapInfo::created_at))
};

struct PutKeyWrapReq {
    std::string wrapped;
    std::string sig;
    TB_RECORD(PutKeyWrapReq, req("wrapped", &PutKeyWrapReq::wrapped), req("sig", &PutKeyWrapReq::sig))
};

struct BucketInfo {
    BucketId bucket_id;
    std::string owner_user_id;
    std::string role;
    std::uint64_t bytes_used = 0;
    Time created_at;
    TB_RECORD(BucketInfo, req("bucket_id", &BucketInfo::bucket_id), req("owner_user_id", &BucketInfo::owner_user_id),
              req("role", &BucketInfo::role), req("bytes_used", &BucketInfo::bytes_used),
              req("created_at", &BucketInfo::created_at))
};

struct CreateBucketReq {
    BucketId bucket_id;
    TB_RECORD(CreateBucketReq, req("bucket_id", &CreateBucketReq::bucket_id))
};

struct PresignReq {
    std::vector<store::S3Op> ops;
    TB_RECORD(PresignReq, req("ops", &PresignReq::ops))
};

struct PresignResp {
    std::vector<store::SignedRequest> requests;
    TB_RECORD(PresignResp, req("requests", &PresignResp::requests))
};

struct GrantInfo {
    std::string grantee_user_id;
    std::optional<std::string> grantee_email;
    Time created_at;
    TB_RECORD(GrantInfo, req("grantee_user_id", &GrantInfo::grantee_user_id),
              opt("grantee_email", &GrantInfo::grantee_email), req("created_at", &GrantInfo::created_at))
};

struct CreateGrantReq {
    std::string grantee_user_id;
    std::string sealed_grant;
    TB_RECORD(CreateGrantReq, req("grantee_user_id", &CreateGrantReq::grantee_user_id),
              req("sealed_grant", &CreateGrantReq::sealed_grant))
};

struct MailboxItem {
    std::string id;
    std::string from_user_id;
    std::string kind;
    std::optional<BucketId> bucket_id;
    std::string payload;
    Time created_at;
    TB_RECORD(MailboxItem, req("id", &MailboxItem::id), req("from_user_id", &MailboxItem::from_user_id),
              req("kind", &MailboxItem::kind), opt("bucket_id", &MailboxItem::bucket_id),
              req("payload", &MailboxItem::payload), req("created_at", &MailboxItem::created_at))
};

struct SendMailReq {
    std::string to_user_id;
    std::string kind;
    std::optional<BucketId> bucket_id;
    std::string payload;
    TB_RECORD(SendMailReq, req("to_user_id", &SendMailReq::to_user_id), req("kind", &SendMailReq::kind),
              opt("bucket_id", &SendMailReq::bucket_id), req("payload", &SendMailReq::payload))
};

// ---- secrets projects, tokens and webhooks ----

struct SecretProjectInfo {
    ProjectId project_id;
    std::int64_t version = 0;
    std::string manifest;
    Time updated_at;
    bool travel_safe = false;
    TB_RECORD(SecretProjectInfo, req("project_id", &SecretProjectInfo::project_id),
              req("version", &SecretProjectInfo::version), req("manifest", &SecretProjectInfo::manifest),
              req("updated_at", &SecretProjectInfo::updated_at), def("travel_safe", &SecretProjectInfo::travel_safe))
};

struct PutSecretProjectReq {
    std::int64_t expected_version = 0;
    std::string manifest;
    TB_RECORD(PutSecretProjectReq, req("expected_version", &PutSecretProjectReq::expected_version),
              req("manifest", &PutSecretProjectReq::manifest))
};

struct SecretEnvInfo {
    EnvId env_id;
    std::int64_t version = 0;
    std::string key_id;
    std::string blob;
    Time updated_at;
    TB_RECORD(SecretEnvInfo, req("env_id", &SecretEnvInfo::env_id), req("version", &SecretEnvInfo::version),
              req("key_id", &SecretEnvInfo::key_id), req("blob", &SecretEnvInfo::blob),
              req("updated_at", &SecretEnvInfo::updated_at))
};

struct TokenKeyUpdate {
    TokenId token_id;
    std::string key_id;
    std::string wrapped_key;
    TB_RECORD(TokenKeyUpdate, req("token_id", &TokenKeyUpdate::token_id), req("key_id", &TokenKeyUpdate::key_id),
              req("wrapped_key", &TokenKeyUpdate::wrapped_key))
};

struct PutSecretEnvReq {
    std::int64_t expected_version = 0;
    std::string key_id;
    std::string blob;
    std::vector<TokenKeyUpdate> token_keys;
    TB_RECORD(PutSecretEnvReq, req("expected_version", &PutSecretEnvReq::expected_version),
              req("key_id", &PutSecretEnvReq::key_id), req("blob", &PutSecretEnvReq::blob),
              req("token_keys", &PutSecretEnvReq::token_keys))
};

struct TokenInfo {
    TokenId token_id;
    ProjectId project_id;
    EnvId env_id;
    std::string key_id;
    Time created_at;
    std::optional<Time> expires_at;
    std::optional<Time> last_used_at;
    std::optional<Time> revoked_at;
    TB_RECORD(TokenInfo, req("token_id", &TokenInfo::token_id), req("project_id", &TokenInfo::project_id),
              req("env_id", &TokenInfo::env_id), req("key_id", &TokenInfo::key_id),
              req("created_at", &TokenInfo::created_at), opt("expires_at", &TokenInfo::expires_at),
              opt("last_used_at", &TokenInfo::last_used_at), opt("revoked_at", &TokenInfo::revoked_at))
};

struct CreateTokenReq {
    TokenId token_id;
    ProjectId project_id;
    EnvId env_id;
    std::string auth_hash;
    std::string key_id;
    std::string wrapped_key;
    std::optional<Time> expires_at;
    TB_RECORD(CreateTokenReq, req("token_id", &CreateTokenReq::token_id), req("project_id", &CreateTokenReq::project_id),
              req("env_id", &CreateTokenReq::env_id), req("auth_hash", &CreateTokenReq::auth_hash),
              req("key_id", &CreateTokenReq::key_id), req("wrapped_key", &CreateTokenReq::wrapped_key),
              opt("expires_at", &CreateTokenReq::expires_at))
};

struct SecretLogEntry {
    Time at;
    std::string action;
    std::optional<std::string> project_id;  // plain text, not read as an id
    std::optional<std::string> env_id;
    std::optional<std::string> token_id;
    std::optional<std::string> ip;
    std::optional<std::string> user_agent;
    TB_RECORD(SecretLogEntry, req("at", &SecretLogEntry::at), req("action", &SecretLogEntry::action),
              opt("project_id", &SecretLogEntry::project_id), opt("env_id", &SecretLogEntry::env_id),
              opt("token_id", &SecretLogEntry::token_id), opt("ip", &SecretLogEntry::ip),
              opt("user_agent", &SecretLogEntry::user_agent))
};

struct WebhookInfo {
    std::string id;
    ProjectId project_id;
    std::string url;
    std::string label;
    Time created_at;
    std::optional<Time> last_delivery_at;
    std::optional<std::uint16_t> last_status;
    std::optional<std::string> last_error;
    TB_RECORD(WebhookInfo, req("id", &WebhookInfo::id), req("project_id", &WebhookInfo::project_id),
              req("url", &WebhookInfo::url), req("label", &WebhookInfo::label),
              req("created_at", &WebhookInfo::created_at), opt("last_delivery_at", &WebhookInfo::last_delivery_at),
              opt("last_status", &WebhookInfo::last_status), opt("last_error", &WebhookInfo::last_error))
};

struct CreateWebhookReq {
    std::string url;
    std::string label;
    TB_RECORD(CreateWebhookReq, req("url", &CreateWebhookReq::url), req("label", &CreateWebhookReq::label))
};

// The webhook's secret beside the webhook's own members, in one flat object.
struct CreateWebhookResp {
    crypto::SecretString secret;
    WebhookInfo webhook;
};

struct WebhookTestResp {
    std::optional<std::uint16_t> status;
    bool ok = false;
    std::optional<std::string> error;
    TB_RECORD(WebhookTestResp, opt("status", &WebhookTestResp::status), req("ok", &WebhookTestResp::ok),
              opt("error", &WebhookTestResp::error))
};

struct AdoptReq {
    ProjectId from_project_id;
    EnvId from_env_id;
    EnvId env_id;
    std::vector<TokenKeyUpdate> tokens;
    TB_RECORD(AdoptReq, req("from_project_id", &AdoptReq::from_project_id), req("from_env_id", &AdoptReq::from_env_id),
              req("env_id", &AdoptReq::env_id), req("tokens", &AdoptReq::tokens))
};

#undef TB_RECORD

}  // namespace tb::proto

namespace tb::json {
template <>
struct Codec<proto::CreateWebhookResp> {
    static Result<proto::CreateWebhookResp> read(const Value& v);
    static void write(std::string& out, const proto::CreateWebhookResp& r);
    static Value value(const proto::CreateWebhookResp& r);
};
}  // namespace tb::json
