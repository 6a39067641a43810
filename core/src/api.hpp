// The client of the service's HTTP API: one shared HTTP client over libcurl,
// the generic request with its error mapping, and the path-segment checks.
#pragma once

#include <boost/asio/execution_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "presign.hpp"
#include "proto.hpp"
#include "task.hpp"

namespace tb::emergency {
struct AccessResp;
struct ContactInfo;
struct ContactsResp;
}  // namespace tb::emergency
namespace tb::agent_request {
struct AddressResp;
struct ApproveReq;
struct ListResp;
struct RequestInfo;
struct WaitListResp;
}  // namespace tb::agent_request
namespace tb::sharelink {
struct CreateLinkReq;
struct LinkInfo;
}  // namespace tb::sharelink

namespace tb::api {

// ---- HTTP transport ----

// Limits of one HTTP client; an unset one keeps libcurl's default.
struct HttpSettings {
    std::optional<std::chrono::milliseconds> connect_timeout;
    // The whole exchange: connect, send, the answer's head and all its body.
    std::optional<std::chrono::milliseconds> timeout;
    // How long an idle pooled connection may wait for reuse.
    std::optional<std::chrono::seconds> idle_keep;
    std::optional<std::chrono::seconds> tcp_keepalive;
    // Aborts a transfer that stays below `bytes_per_second` for `time`, so a
    // stalled peer cannot hold a request open for ever.
    struct Stall {
        std::uint32_t bytes_per_second = 1;
        std::chrono::seconds time{60};
    };
    std::optional<Stall> stall;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;
    std::vector<HttpHeader> headers;
    // Pushed secret values travel here: wiped when freed.
    std::optional<crypto::SecretString> body;
    // The whole exchange, in place of the client's limit.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::vector<HttpHeader> headers;  // names in lower case
    std::string body;
};

// One connection pool, with its own thread driving libcurl; requests from any
// task run concurrently and complete on the awaiting task's executor.
// Certificates are verified, redirects are not followed, and only http and
// https addresses are used.
class HttpClient {
public:
    static Result<std::shared_ptr<HttpClient>> make(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The answer, whatever its status, or Http when nothing usable came back.
    // A header holding CR, LF or NUL, or an address that is not http or
    // https, fails before anything is sent.
    Task<Result<HttpResponse>> send(HttpRequest request);

    const HttpSettings& settings() const;

    // Fails every request whose awaiting task runs on `owner`, and returns
    // once the client has let go of them (at most a few seconds). For a
    // runtime going away: stop it first, so none of its tasks sends again.
    void abandon(const asio::execution_context& owner);

    struct Impl;

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The settings of the process's API client: connect 10 s, whole request
// 60 s, idle connections kept 90 s, TCP keep-alive 30 s.
HttpSettings api_settings();

// A client with api_settings(), else one with libcurl's defaults.
std::shared_ptr<HttpClient> http_client();

// ---- the service's API ----

enum class Method : std::uint8_t { Get, Post, Put, Delete, Patch };
std::string_view method_name(Method m);

// The service's error body: {"error": text, "code": text or null}, or the
// array form [text, code].
struct ErrorResp {
    std::string error;
    std::optional<std::string> code;
    static constexpr std::string_view json_name = "ErrorResp";
    static constexpr auto json_fields() {
        return std::tuple{json::req("error", &ErrorResp::error), json::opt("code", &ErrorResp::code)};
    }
    static Result<ErrorResp> read(std::string_view body);
};

// A body with no members; it is sent as the four bytes "null".
struct Empty {
    static constexpr std::string_view json_name = "Empty";
    static constexpr auto json_fields() { return std::tuple{}; }
};

// Refuses a server address whose scheme is not https, unless it is http on a
// loopback host, so that a bearer token never travels in clear text.
Result<void> check_server(std::string_view base);

class ApiClient {
public:
    std::string base;  // without trailing "/"
    std::optional<crypto::SecretString> token;
    std::shared_ptr<HttpClient> http;

    static ApiClient with_http(std::string base, std::optional<crypto::SecretString> token,
                               std::shared_ptr<HttpClient> http);
    // with_http on the process's shared client.
    static ApiClient make(std::string base, std::optional<crypto::SecretString> token = {});

    // The request: base ‖ path, the authorization header (the explicit value,
    // else "Bearer <token>", else none), the body as JSON. Yields the body of
    // a 2xx answer, or Http, or Api built from the error body.
    Task<Result<std::string>> send(Method method, std::string path, std::optional<std::string> authorization,
                                   std::optional<std::string> body_json) const {
        return send_on(*this, method, std::move(path), std::move(authorization), std::move(body_json));
    }

    template <class T = json::Value>
    Task<Result<T>> call_as(Method m, std::string path, std::optional<std::string> authorization) const {
        return read<T>(send(m, std::move(path), std::move(authorization), std::nullopt));
    }
    template <class T = json::Value, class B>
    Task<Result<T>> call_as(Method m, std::string path, std::optional<std::string> authorization, const B& body) const {
        return read<T>(send(m, std::move(path), std::move(authorization), body_text(body)));
    }
    template <class T = json::Value>
    Task<Result<T>> call(Method m, std::string path) const {
        return call_as<T>(m, std::move(path), std::nullopt);
    }
    template <class T = json::Value, class B>
    Task<Result<T>> call(Method m, std::string path, const B& body) const {
        return call_as<T>(m, std::move(path), std::nullopt, body);
    }
    template <class T = json::Value>
    Task<Result<T>> get(std::string path) const {
        return call<T>(Method::Get, std::move(path));
    }
    template <class T = json::Value>
    Task<Result<T>> post(std::string path) const {
        return call<T>(Method::Post, std::move(path));
    }
    template <class T = json::Value, class B>
    Task<Result<T>> post(std::string path, const B& body) const {
        return call<T>(Method::Post, std::move(path), body);
    }
    // DELETE without a body; whatever the 2xx answer holds is dropped.
    Task<Result<void>> del(std::string path) const { return drop(call(Method::Delete, std::move(path))); }

    // ---- the named operations ----

    Task<Result<proto::MeResp>> me() const;
    Task<Result<void>> switch_workspace(std::string workspace_id) const;
    Task<Result<void>> delete_account() const;
    Task<Result<void>> put_identity(const keys::IdentityPublic& identity) const;
    // The user id is escaped into one path segment; "", "." and ".." fail.
    Task<Result<proto::LookupResp>> user_identity(std::string_view user_id) const;
    // GET "/v1/users/lookup?email=…", the address form-encoded.
    Task<Result<proto::LookupResp>> lookup_user(std::string_view email) const;
    Task<Result<void>> delete_grant(BucketId bucket, std::string_view grantee_user_id) const;
    Task<Result<std::vector<proto::WorkspaceInfo>>> workspaces() const;

    Task<Result<proto::DeviceStartResp>> device_start(std::string device_name) const;
    // None while the service answers 428 (the code waits for approval).
    Task<Result<std::optional<proto::AuthResp>>> device_poll(std::string device_code) const;
    Task<Result<void>> device_approve(std::string user_code) const;
    Task<Result<proto::WebInfoResp>> web_info() const;
    Task<Result<proto::AuthResp>> handoff_complete(crypto::SecretString token, std::string state,
                                                   crypto::SecretString verifier, std::string device_name) const;
    Task<Result<proto::AuthResp>> dev_login(std::string email, std::string device_name) const;
    Task<Result<void>> logout() const;

    Task<Result<proto::VaultResp>> get_vault() const;
    Task<Result<proto::VaultResp>> put_vault(std::string blob, std::int64_t expected_version) const;
    // Stores a wrap of the master key, signed by the account identity over
    // the key-wrap signing text: kind "recovery" goes to the recovery wrap
    // (the credential id is signed as given but not put in the path), any
    // other kind to the passkey wrap of that credential id.
    Task<Result<void>> put_key_wrap(std::string_view kind, std::string_view credential_id, crypto::BytesView wrap,
                                    const keys::MasterKey& master) const;
    Task<Result<void>> delete_passkey_wrap(std::string_view credential_id) const;

    Task<Result<proto::BucketInfo>> create_bucket(BucketId bucket) const;
    Task<Result<void>> delete_bucket(BucketId bucket) const;
    Task<Result<std::vector<proto::GrantInfo>>> grants(BucketId bucket) const;
    Task<Result<void>> create_grant(BucketId bucket, std::string grantee_user_id, std::string sealed_grant) const;

    Task<Result<std::vector<proto::MailboxItem>>> mailbox() const;
    Task<Result<void>> send_mail(proto::SendMailReq message) const;
    // The item id is escaped into one path segment; "", "." and ".." fail.
    Task<Result<void>> delete_mail(std::string_view item_id) const;

    Task<Result<std::vector<proto::TokenInfo>>> secret_tokens() const;
    Task<Result<void>> revoke_secret_token(TokenId token) const;
    // The new version the service stored.
    Task<Result<std::int64_t>> put_secret_project(ProjectId project, std::string manifest,
                                                  std::int64_t expected_version) const;
    Task<Result<void>> delete_secret_project(ProjectId project) const;
    Task<Result<std::vector<proto::SecretEnvInfo>>> secret_envs(ProjectId project) const;
    Task<Result<std::vector<proto::SecretLogEntry>>> secret_logs(std::uint32_t limit,
                                                                 std::optional<ProjectId> project) const;
    Task<Result<proto::CreateWebhookResp>> create_secret_webhook(ProjectId project,
                                                                 proto::CreateWebhookReq webhook) const;
    Task<Result<void>> delete_secret_webhook(ProjectId project, std::string_view webhook_id) const;

    // Teams: a new signed member list with its key envelopes, what waits for
    // the team's admins, and a team vault's sealed manifest.
    Task<Result<team::TeamInfo>> post_roster(TeamId team, const team::PostRosterReq& body) const;
    Task<Result<team::PendingResp>> team_pending(TeamId team) const;
    Task<Result<proto::VersionResp>> put_team_project(TeamId team, ProjectId project,
                                                      const team::PutTeamProjectReq& body) const;

    // Emergency access (emergency.cpp). The relationship id is escaped into
    // one path segment; "", "." and ".." fail.
    Task<Result<emergency::ContactsResp>> emergency_contacts() const;
    Task<Result<emergency::AccessResp>> emergency_access(std::string_view relationship) const;
    // The reply must be the updated contact record.
    Task<Result<emergency::ContactInfo>> emergency_put_kit(std::string_view relationship, std::string sealed_kit) const;
    Task<Result<std::vector<store::SignedRequest>>> emergency_presign(std::string_view relationship, BucketId bucket,
                                                                      std::vector<store::S3Op> ops) const;

    // Agent requests (agent_request.cpp). The request id is escaped into one
    // path segment; "", "." and ".." fail. Revoke and rotation send the body
    // null; the deny and revoke replies are dropped.
    Task<Result<agent_request::ListResp>> agent_requests() const;
    Task<Result<agent_request::WaitListResp>> agent_requests_wait(std::int64_t since) const;
    Task<Result<agent_request::RequestInfo>> agent_request_claim(std::string code) const;
    Task<Result<agent_request::RequestInfo>> agent_request_approve(std::string_view id,
                                                                   const agent_request::ApproveReq& body) const;
    Task<Result<void>> agent_request_deny(std::string_view id, std::optional<std::string> reason) const;
    Task<Result<void>> agent_request_revoke(std::string_view id) const;
    Task<Result<agent_request::AddressResp>> agent_address() const;
    Task<Result<agent_request::AddressResp>> agent_address_rotate() const;

    // Share links: the reply of making one is returned as it came; the
    // ready and revoke replies are dropped.
    Task<Result<json::Value>> create_link(const sharelink::CreateLinkReq& body) const;
    Task<Result<void>> link_file_ready(LinkId link) const;
    Task<Result<void>> revoke_link(LinkId link) const;
    Task<Result<std::vector<store::SignedRequest>>> link_presign(LinkId link, std::vector<store::S3Op> ops) const;
    Task<Result<std::vector<sharelink::LinkInfo>>> links() const;

    // Compact JSON of a body; a record without members is "null".
    template <class B>
    static std::string body_text(const B& body) {
        if constexpr (json::Record<B>) {
            if constexpr (std::tuple_size_v<decltype(B::json_fields())> == 0) return "null";
        }
        return json::to_text(body);
    }

    // Reads a 2xx body as T; an empty body reads as null.
    template <class T>
    static Result<T> decode(std::string_view body) {
        // An empty body has no place to point at.
        if (body.empty()) return json::from_text<T>("null");
        return json::from_body<T>(body);
    }

private:
    static Task<Result<std::string>> send_on(ApiClient self, Method method, std::string path,
                                             std::optional<std::string> authorization,
                                             std::optional<std::string> body_json);

    template <class T>
    static Task<Result<T>> read(Task<Result<std::string>> sent) {
        auto body = co_await std::move(sent);
        if (!body) co_return std::unexpected(std::move(body).error());
        co_return decode<T>(*body);
    }
    static Task<Result<void>> drop(Task<Result<json::Value>> sent);
    static Task<Result<std::optional<proto::AuthResp>>> pending_as_none(Task<Result<proto::AuthResp>> sent);
    static Task<Result<std::int64_t>> version_of(Task<Result<proto::VersionResp>> sent);
    template <class T>
    static Task<Result<T>> failed(Error e) {
        co_return std::unexpected(std::move(e));
    }
};

// The presigner of a bucket kept in the service's own storage: every object
// request is signed by the service.
struct PlatformPresigner final : store::Presigner {
    ApiClient api;
    BucketId bucket;

    PlatformPresigner(ApiClient api, BucketId bucket) : api(std::move(api)), bucket(bucket) {}
    // POST "/v1/buckets/{bucket}/presign"; the signed requests in the order
    // of `ops`.
    Task<Result<std::vector<store::SignedRequest>>> presign(std::vector<store::S3Op> ops) const override;

    // The signed requests of a presign answer.
    static Task<Result<std::vector<store::SignedRequest>>> requests_of(Task<Result<proto::PresignResp>> sent);
};

// One browser sign-in attempt (PKCE, S256).
struct WebSignIn {
    std::string url;                // the address the browser opens
    std::string state;              // 22 characters, names this attempt
    crypto::SecretString verifier;  // 43 characters, sent with the hand-off

    static WebSignIn make(std::string_view sign_in_url);
    // The hand-off token carried by the "tambrel:" link the browser hands
    // back, after checking that the link belongs to this attempt.
    Result<crypto::SecretString> token_from_callback(std::string_view link) const;
};

// The error of a non-2xx answer: the service's ErrorResp, else the body as
// text (invalid UTF-8 replaced) without a code.
Error error_from(std::uint16_t status, std::string_view body);

// A passkey credential id as a path segment: base64url letters only.
Result<std::string> path_part(std::string_view text);
// A webhook id as a path segment: ASCII letters and digits only.
Result<std::string> webhook_id_path(std::string_view text);
// Outside text as one path segment: percent-escaped; "", "." and ".." are
// refused with Format naming `what`.
Result<std::string> segment(std::string_view text, std::string_view what);

}  // namespace tb::api
