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
#include "team_records.hpp"
#include "time.hpp"

namespace tb::proto {

using json::def;
using json::opt;
using json::opt_omit;
using json::req;

// ---- account, sign-in and workspaces ----

struct MeResp {
    std::string user_id;
    std::optional<std::string> email;
    std::optional<keys::IdentityPublic> identity;
    bool travel_mode = false;
    std::string current_workspace_id;
    static constexpr std::string_view json_name = "MeResp";
    static constexpr auto json_fields() {
        return std::tuple{req("user_id", &MeResp::user_id), opt("email", &MeResp::email),
                          opt("identity", &MeResp::identity), def("travel_mode", &MeResp::travel_mode),
                          def("current_workspace_id", &MeResp::current_workspace_id)};
    }
};

struct AuthResp {
    crypto::SecretString token;
    std::string user_id;
    std::optional<std::string> email;
    static constexpr std::string_view json_name = "AuthResp";
    static constexpr auto json_fields() {
        return std::tuple{req("token", &AuthResp::token), req("user_id", &AuthResp::user_id),
                          opt("email", &AuthResp::email)};
    }
};

struct DeviceStartReq {
    std::string device_name;
    static constexpr std::string_view json_name = "DeviceStartReq";
    static constexpr auto json_fields() { return std::tuple{req("device_name", &DeviceStartReq::device_name)}; }
};

struct DeviceStartResp {
    std::string device_code;
    std::string user_code;
    std::string verify_url;
    std::uint64_t interval_secs = 0;
    static constexpr std::string_view json_name = "DeviceStartResp";
    static constexpr auto json_fields() {
        return std::tuple{
            req("device_code", &DeviceStartResp::device_code), req("user_code", &DeviceStartResp::user_code),
            req("verify_url", &DeviceStartResp::verify_url), req("interval_secs", &DeviceStartResp::interval_secs)};
    }
};

struct DevicePollReq {
    std::string device_code;
    static constexpr std::string_view json_name = "DevicePollReq";
    static constexpr auto json_fields() { return std::tuple{req("device_code", &DevicePollReq::device_code)}; }
};

struct DeviceApproveReq {
    std::string user_code;
    static constexpr std::string_view json_name = "DeviceApproveReq";
    static constexpr auto json_fields() { return std::tuple{req("user_code", &DeviceApproveReq::user_code)}; }
};

struct DevLoginReq {
    std::string email;
    std::string device_name;
    static constexpr std::string_view json_name = "DevLoginReq";
    static constexpr auto json_fields() {
        return std::tuple{req("email", &DevLoginReq::email), req("device_name", &DevLoginReq::device_name)};
    }
};

struct WebInfoResp {
    std::string web_url;
    std::string sign_in_url;
    std::string activate_url;
    static constexpr std::string_view json_name = "WebInfoResp";
    static constexpr auto json_fields() {
        return std::tuple{req("web_url", &WebInfoResp::web_url), req("sign_in_url", &WebInfoResp::sign_in_url),
                          req("activate_url", &WebInfoResp::activate_url)};
    }
};

struct HandoffCompleteReq {
    crypto::SecretString token;
    std::string state;
    crypto::SecretString verifier;
    std::string device_name;
    static constexpr std::string_view json_name = "HandoffCompleteReq";
    static constexpr auto json_fields() {
        return std::tuple{req("token", &HandoffCompleteReq::token), req("state", &HandoffCompleteReq::state),
                          req("verifier", &HandoffCompleteReq::verifier),
                          req("device_name", &HandoffCompleteReq::device_name)};
    }
};

struct PatchMeReq {
    std::optional<std::string> current_workspace_id;
    static constexpr std::string_view json_name = "PatchMeReq";
    static constexpr auto json_fields() {
        return std::tuple{opt("current_workspace_id", &PatchMeReq::current_workspace_id)};
    }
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
    // The workspace's subscription and its standing, as the server words them.
    std::optional<std::string> plan;
    std::optional<std::string> state;
    static constexpr std::string_view json_name = "WorkspaceInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("id", &WorkspaceInfo::id),
                          def("default", &WorkspaceInfo::is_default),
                          def("current", &WorkspaceInfo::current),
                          req("name", &WorkspaceInfo::name),
                          req("role", &WorkspaceInfo::role),
                          req("members", &WorkspaceInfo::members),
                          def("pending_invites", &WorkspaceInfo::pending_invites),
                          opt("owner_email", &WorkspaceInfo::owner_email),
                          opt_omit("plan", &WorkspaceInfo::plan),
                          opt_omit("state", &WorkspaceInfo::state)};
    }
};

struct CreateWorkspaceReq {
    team::SignedRoster roster;               // the first list, signed by its owner
    std::vector<team::KeyEnvelope> envelopes;  // in list order
    // The workspace's kind, "team" or "family"; the server lists it back.
    std::optional<std::string> plan;
    static constexpr std::string_view json_name = "CreateWorkspaceReq";
    static constexpr auto json_fields() {
        return std::tuple{req("roster", &CreateWorkspaceReq::roster), req("envelopes", &CreateWorkspaceReq::envelopes),
                          opt_omit("plan", &CreateWorkspaceReq::plan)};
    }
};

struct LookupResp {
    std::string user_id;
    std::optional<std::string> email;
    keys::IdentityPublic identity;
    static constexpr std::string_view json_name = "LookupResp";
    static constexpr auto json_fields() {
        return std::tuple{req("user_id", &LookupResp::user_id), opt("email", &LookupResp::email),
                          req("identity", &LookupResp::identity)};
    }
};

struct VersionResp {
    std::int64_t version = 0;
    static constexpr std::string_view json_name = "VersionResp";
    static constexpr auto json_fields() { return std::tuple{req("version", &VersionResp::version)}; }
};

struct PutIdentityReq {
    keys::IdentityPublic identity;
    static constexpr std::string_view json_name = "PutIdentityReq";
    static constexpr auto json_fields() { return std::tuple{req("identity", &PutIdentityReq::identity)}; }
};

// ---- vault, key wraps, buckets, grants and mailbox ----

struct VaultResp {
    std::int64_t version = 0;
    std::optional<std::string> blob;
    static constexpr std::string_view json_name = "VaultResp";
    static constexpr auto json_fields() {
        return std::tuple{req("version", &VaultResp::version), opt("blob", &VaultResp::blob)};
    }
};

struct PutVaultReq {
    std::int64_t expected_version = 0;
    std::string blob;
    static constexpr std::string_view json_name = "PutVaultReq";
    static constexpr auto json_fields() {
        return std::tuple{req("expected_version", &PutVaultReq::expected_version), req("blob", &PutVaultReq::blob)};
    }
};

struct KeyWrapInfo {
    std::string kind;
    std::string credential_id;
    std::optional<std::string> wrapped;
    Time created_at;
    static constexpr std::string_view json_name = "KeyWrapInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("kind", &KeyWrapInfo::kind), def("credential_id", &KeyWrapInfo::credential_id),
                          opt("wrapped", &KeyWrapInfo::wrapped), req("created_at", &KeyWrapInfo::created_at)};
    }
};

struct PutKeyWrapReq {
    std::string wrapped;
    std::string sig;
    static constexpr std::string_view json_name = "PutKeyWrapReq";
    static constexpr auto json_fields() {
        return std::tuple{req("wrapped", &PutKeyWrapReq::wrapped), req("sig", &PutKeyWrapReq::sig)};
    }
};

struct BucketInfo {
    BucketId bucket_id;
    std::string owner_user_id;
    std::string role;
    std::uint64_t bytes_used = 0;
    Time created_at;
    static constexpr std::string_view json_name = "BucketInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("bucket_id", &BucketInfo::bucket_id), req("owner_user_id", &BucketInfo::owner_user_id),
                          req("role", &BucketInfo::role), req("bytes_used", &BucketInfo::bytes_used),
                          req("created_at", &BucketInfo::created_at)};
    }
};

struct CreateBucketReq {
    BucketId bucket_id;
    static constexpr std::string_view json_name = "CreateBucketReq";
    static constexpr auto json_fields() { return std::tuple{req("bucket_id", &CreateBucketReq::bucket_id)}; }
};

struct PresignReq {
    std::vector<store::S3Op> ops;
    static constexpr std::string_view json_name = "PresignReq";
    static constexpr auto json_fields() { return std::tuple{req("ops", &PresignReq::ops)}; }
};

struct PresignResp {
    std::vector<store::SignedRequest> requests;
    static constexpr std::string_view json_name = "PresignResp";
    static constexpr auto json_fields() { return std::tuple{req("requests", &PresignResp::requests)}; }
};

struct GrantInfo {
    std::string grantee_user_id;
    std::optional<std::string> grantee_email;
    Time created_at;
    static constexpr std::string_view json_name = "GrantInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("grantee_user_id", &GrantInfo::grantee_user_id),
                          opt("grantee_email", &GrantInfo::grantee_email), req("created_at", &GrantInfo::created_at)};
    }
};

struct CreateGrantReq {
    std::string grantee_user_id;
    std::string sealed_grant;
    static constexpr std::string_view json_name = "CreateGrantReq";
    static constexpr auto json_fields() {
        return std::tuple{req("grantee_user_id", &CreateGrantReq::grantee_user_id),
                          req("sealed_grant", &CreateGrantReq::sealed_grant)};
    }
};

struct MailboxItem {
    std::string id;
    std::string from_user_id;
    std::string kind;
    std::optional<BucketId> bucket_id;
    std::string payload;
    Time created_at;
    static constexpr std::string_view json_name = "MailboxItem";
    static constexpr auto json_fields() {
        return std::tuple{req("id", &MailboxItem::id),           req("from_user_id", &MailboxItem::from_user_id),
                          req("kind", &MailboxItem::kind),       opt("bucket_id", &MailboxItem::bucket_id),
                          req("payload", &MailboxItem::payload), req("created_at", &MailboxItem::created_at)};
    }
};

struct SendMailReq {
    std::string to_user_id;
    std::string kind;
    std::optional<BucketId> bucket_id;
    std::string payload;
    static constexpr std::string_view json_name = "SendMailReq";
    static constexpr auto json_fields() {
        return std::tuple{req("to_user_id", &SendMailReq::to_user_id), req("kind", &SendMailReq::kind),
                          opt("bucket_id", &SendMailReq::bucket_id), req("payload", &SendMailReq::payload)};
    }
};

// ---- secrets projects, tokens and webhooks ----

struct SecretProjectInfo {
    ProjectId project_id;
    std::int64_t version = 0;
    std::string manifest;
    Time updated_at;
    bool travel_safe = false;
    static constexpr std::string_view json_name = "SecretProjectInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("project_id", &SecretProjectInfo::project_id),
                          req("version", &SecretProjectInfo::version), req("manifest", &SecretProjectInfo::manifest),
                          req("updated_at", &SecretProjectInfo::updated_at),
                          def("travel_safe", &SecretProjectInfo::travel_safe)};
    }
};

struct PutSecretProjectReq {
    std::int64_t expected_version = 0;
    std::string manifest;
    static constexpr std::string_view json_name = "PutSecretProjectReq";
    static constexpr auto json_fields() {
        return std::tuple{req("expected_version", &PutSecretProjectReq::expected_version),
                          req("manifest", &PutSecretProjectReq::manifest)};
    }
};

struct SecretEnvInfo {
    EnvId env_id;
    std::int64_t version = 0;
    std::string key_id;
    std::string blob;
    Time updated_at;
    static constexpr std::string_view json_name = "SecretEnvInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("env_id", &SecretEnvInfo::env_id), req("version", &SecretEnvInfo::version),
                          req("key_id", &SecretEnvInfo::key_id), req("blob", &SecretEnvInfo::blob),
                          req("updated_at", &SecretEnvInfo::updated_at)};
    }
};

struct TokenKeyUpdate {
    TokenId token_id;
    std::string key_id;
    std::string wrapped_key;
    static constexpr std::string_view json_name = "TokenKeyUpdate";
    static constexpr auto json_fields() {
        return std::tuple{req("token_id", &TokenKeyUpdate::token_id), req("key_id", &TokenKeyUpdate::key_id),
                          req("wrapped_key", &TokenKeyUpdate::wrapped_key)};
    }
};

struct PutSecretEnvReq {
    std::int64_t expected_version = 0;
    std::string key_id;
    std::string blob;
    std::vector<TokenKeyUpdate> token_keys;
    static constexpr std::string_view json_name = "PutSecretEnvReq";
    static constexpr auto json_fields() {
        return std::tuple{req("expected_version", &PutSecretEnvReq::expected_version),
                          req("key_id", &PutSecretEnvReq::key_id), req("blob", &PutSecretEnvReq::blob),
                          req("token_keys", &PutSecretEnvReq::token_keys)};
    }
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
    static constexpr std::string_view json_name = "TokenInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("token_id", &TokenInfo::token_id),
                          req("project_id", &TokenInfo::project_id),
                          req("env_id", &TokenInfo::env_id),
                          req("key_id", &TokenInfo::key_id),
                          req("created_at", &TokenInfo::created_at),
                          opt("expires_at", &TokenInfo::expires_at),
                          opt("last_used_at", &TokenInfo::last_used_at),
                          opt("revoked_at", &TokenInfo::revoked_at)};
    }
};

struct CreateTokenReq {
    TokenId token_id;
    ProjectId project_id;
    EnvId env_id;
    std::string auth_hash;
    std::string key_id;
    std::string wrapped_key;
    std::optional<Time> expires_at;
    static constexpr std::string_view json_name = "CreateTokenReq";
    static constexpr auto json_fields() {
        return std::tuple{
            req("token_id", &CreateTokenReq::token_id),    req("project_id", &CreateTokenReq::project_id),
            req("env_id", &CreateTokenReq::env_id),        req("auth_hash", &CreateTokenReq::auth_hash),
            req("key_id", &CreateTokenReq::key_id),        req("wrapped_key", &CreateTokenReq::wrapped_key),
            opt("expires_at", &CreateTokenReq::expires_at)};
    }
};

struct SecretLogEntry {
    Time at;
    std::string action;
    std::optional<std::string> project_id;  // plain text, not read as an id
    std::optional<std::string> env_id;
    std::optional<std::string> token_id;
    std::optional<std::string> ip;
    std::optional<std::string> user_agent;
    static constexpr std::string_view json_name = "SecretLogEntry";
    static constexpr auto json_fields() {
        return std::tuple{req("at", &SecretLogEntry::at),
                          req("action", &SecretLogEntry::action),
                          opt("project_id", &SecretLogEntry::project_id),
                          opt("env_id", &SecretLogEntry::env_id),
                          opt("token_id", &SecretLogEntry::token_id),
                          opt("ip", &SecretLogEntry::ip),
                          opt("user_agent", &SecretLogEntry::user_agent)};
    }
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
    static constexpr std::string_view json_name = "WebhookInfo";
    static constexpr auto json_fields() {
        return std::tuple{req("id", &WebhookInfo::id),
                          req("project_id", &WebhookInfo::project_id),
                          req("url", &WebhookInfo::url),
                          req("label", &WebhookInfo::label),
                          req("created_at", &WebhookInfo::created_at),
                          opt("last_delivery_at", &WebhookInfo::last_delivery_at),
                          opt("last_status", &WebhookInfo::last_status),
                          opt("last_error", &WebhookInfo::last_error)};
    }
};

struct CreateWebhookReq {
    std::string url;
    std::string label;
    static constexpr std::string_view json_name = "CreateWebhookReq";
    static constexpr auto json_fields() {
        return std::tuple{req("url", &CreateWebhookReq::url), req("label", &CreateWebhookReq::label)};
    }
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
    static constexpr std::string_view json_name = "WebhookTestResp";
    static constexpr auto json_fields() {
        return std::tuple{opt("status", &WebhookTestResp::status), req("ok", &WebhookTestResp::ok),
                          opt("error", &WebhookTestResp::error)};
    }
};

struct AdoptReq {
    ProjectId from_project_id;
    EnvId from_env_id;
    EnvId env_id;
    std::vector<TokenKeyUpdate> tokens;
    static constexpr std::string_view json_name = "AdoptReq";
    static constexpr auto json_fields() {
        return std::tuple{req("from_project_id", &AdoptReq::from_project_id),
                          req("from_env_id", &AdoptReq::from_env_id), req("env_id", &AdoptReq::env_id),
                          req("tokens", &AdoptReq::tokens)};
    }
};

}  // namespace tb::proto

namespace tb::json {
template <>
struct Codec<proto::CreateWebhookResp> {
    static Result<proto::CreateWebhookResp> read(Cursor& c);
    static void write(Out& out, const proto::CreateWebhookResp& r);
    static Value value(const proto::CreateWebhookResp& r);
};
}  // namespace tb::json

// Record codecs, instantiated once in proto.cpp.
namespace tb::json {
extern template struct Codec<proto::MeResp>;
extern template struct Codec<proto::AuthResp>;
extern template struct Codec<proto::DeviceStartReq>;
extern template struct Codec<proto::DeviceStartResp>;
extern template struct Codec<proto::DevicePollReq>;
extern template struct Codec<proto::DeviceApproveReq>;
extern template struct Codec<proto::DevLoginReq>;
extern template struct Codec<proto::WebInfoResp>;
extern template struct Codec<proto::HandoffCompleteReq>;
extern template struct Codec<proto::PatchMeReq>;
extern template struct Codec<proto::WorkspaceInfo>;
extern template struct Codec<proto::CreateWorkspaceReq>;
extern template struct Codec<proto::LookupResp>;
extern template struct Codec<proto::VersionResp>;
extern template struct Codec<proto::PutIdentityReq>;
extern template struct Codec<proto::VaultResp>;
extern template struct Codec<proto::PutVaultReq>;
extern template struct Codec<proto::KeyWrapInfo>;
extern template struct Codec<proto::PutKeyWrapReq>;
extern template struct Codec<proto::BucketInfo>;
extern template struct Codec<proto::CreateBucketReq>;
extern template struct Codec<proto::PresignReq>;
extern template struct Codec<proto::PresignResp>;
extern template struct Codec<proto::GrantInfo>;
extern template struct Codec<proto::CreateGrantReq>;
extern template struct Codec<proto::MailboxItem>;
extern template struct Codec<proto::SendMailReq>;
extern template struct Codec<proto::SecretProjectInfo>;
extern template struct Codec<proto::PutSecretProjectReq>;
extern template struct Codec<proto::SecretEnvInfo>;
extern template struct Codec<proto::TokenKeyUpdate>;
extern template struct Codec<proto::PutSecretEnvReq>;
extern template struct Codec<proto::TokenInfo>;
extern template struct Codec<proto::CreateTokenReq>;
extern template struct Codec<proto::SecretLogEntry>;
extern template struct Codec<proto::WebhookInfo>;
extern template struct Codec<proto::CreateWebhookReq>;
extern template struct Codec<proto::WebhookTestResp>;
extern template struct Codec<proto::AdoptReq>;
}  // namespace tb::json
