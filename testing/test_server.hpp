// A loopback fake of the service's HTTP API (cpp-httplib on 127.0.0.1, a
// free port). It records every request, answers scripted replies first, and
// keeps the state of the flows the client relies on: accounts and /v1/me,
// device-code sign-in, web sign-in hand-off, the synced vault with its
// versions, signed key wraps, presigned bucket storage, and teams.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tb::store {
struct S3Config;
}

namespace tb::testing {

class AgentRequests;
class FakeLinks;
class FakeSharing;
class FakeTeams;
class SecretsApi;

struct Recorded {
    std::string method;
    std::string target;  // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool has_body = false;  // a Content-Length or chunked body was sent, even an empty one

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
    enum class Stall { None, Head, Body };
    // How the body's length is told: Content-Length, chunks without one, or
    // a Content-Length of `announced` bytes after which the connection
    // closes, whatever the body holds.
    enum class Length { Exact, Chunked, Announced };
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Head: nothing is answered until release(); Body: the head and the first
    // byte of the body go out, the rest waits for release().
    Stall stall = Stall::None;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as they stand
    Length length = Length::Exact;
    std::size_t announced = 0;
};

class TestServer {
public:
    struct Options {
        bool tls = false;  // a self-signed certificate for 127.0.0.1
        std::size_t keep_alive_requests = 1000;
        // DNS names the certificate holds beside 127.0.0.1.
        std::vector<std::string> dns_names;
        int port = 0;  // 0: a free one
    };

    TestServer();
    explicit TestServer(Options options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "http://127.0.0.1:<port>" (or https).
    std::string base() const;
    int port() const;
    // The TLS certificate in PEM (its own issuer); empty without TLS.
    std::string certificate_pem() const;

    std::vector<Recorded> requests() const;
    // The last request; fails the calling test when there was none.
    Recorded last() const;
    std::size_t request_count() const;
    // Connections accepted so far.
    std::size_t accepts() const;
    void clear_requests();

    // Answers every request with this method and exact target with `reply`,
    // before the built-in routes, until unscripted.
    void script(std::string method, std::string target, Reply reply);
    // The same for the next such request only.
    void script_once(std::string method, std::string target, Reply reply);
    void unscript(const std::string& method, const std::string& target);
    // Lets every stalled reply go.
    void release();

    // ---- built-in service state ----

    // The state that outlives a request, as JSON: accounts with their
    // sessions, vaults, identities and key wraps, buckets and grants,
    // emergency contacts and kits, and the secrets API. Not in it: scripted
    // replies, the request log, pending sign-ins, teams, sharing, links and
    // agent requests.
    nlohmann::json state() const;
    // Replaces that state; false (and nothing changed) when `saved` is not
    // one that state() gives.
    bool restore(const nlohmann::json& saved);
    // Called with state() after every request other than a GET, one call at
    // a time.
    void on_change(std::function<void(const nlohmann::json&)> changed);

    // A signed-in account; returns its bearer token. User ids are "u-" and
    // the e-mail address; signing in twice with one address gives one account.
    std::string add_account(const std::string& email);
    std::optional<std::string> user_of(const std::string& token) const;
    // The account's published identity ({"x25519": ..., "ed25519": ...}).
    std::optional<nlohmann::json> identity_of(const std::string& user_id) const;

    // Device-code sign-in: approves a pending user code for `email`, as the
    // page at GET "/device" (the verify_url) does with the code and address
    // it is given.
    bool approve_device(const std::string& user_code, const std::string& email);

    // Web sign-in: what the service's page does for `sign_in_url` (with its
    // state and challenge) when the person signs in as `email`: the callback
    // link "tambrel://signed-in?state=...&token=..." the browser hands back.
    std::optional<std::string> web_sign_in(const std::string& sign_in_url, const std::string& email);

    struct Vault {
        std::int64_t version = 0;
        std::optional<std::string> blob;
    };
    Vault vault_of(const std::string& user_id) const;

    // Emergency relationships, as the test seeds them (a ContactInfo JSON
    // with its "id") or POST "/v1/emergency" names them by e-mail; such a
    // contact gains the grantee's user id once that account exists and its
    // identity once registered. GET "/v1/emergency" lists them by grantor and grantee;
    // PUT ".../{id}/kit" keeps the kit and marks the contact sealed; the
    // grantee's POST ".../request" makes a ready contact wait, the grantor's
    // ".../approve" grants it and ".../reject" makes it ready again, and a
    // waiting one named by e-mail whose "approves_at" has passed is granted; either side's
    // DELETE ".../{id}" removes it. A granted grantee gets ".../access" (the
    // grantor's identity, the kit, the vaults set with set_synced and the
    // grantor's buckets) and ".../buckets/{bucket}/presign" for reading the
    // grantor's buckets only.
    void add_contact(const nlohmann::json& contact);
    void update_contact(const std::string& id, const nlohmann::json& changes);
    nlohmann::json contact(const std::string& id) const;
    std::optional<std::string> kit_of(const std::string& id) const;
    // The grantor's synced vaults: an array of {"project", "envs"}; without
    // it the access reply holds what the grantor synced to "/v1/secrets".
    void set_synced(const std::string& user_id, const nlohmann::json& projects);

    // Presigned storage: POST "/v1/buckets/{id}/presign" signs each operation
    // for this S3 service, under the config's prefix followed by "{id}/".
    void presign_with(const store::S3Config& config);
    // Buckets registered with POST "/v1/buckets": their owner's user id.
    // DELETE "/v1/buckets/{id}" forgets one; GET ".../grants" lists the
    // grants seeded here.
    std::optional<std::string> bucket_owner(const std::string& bucket_id) const;
    void add_grant(const std::string& bucket_id, const nlohmann::json& grant);

    // Teams (fake_teams.hpp): GET "/v1/workspaces", the own workspace's
    // first list, member lists, key envelopes, pending reports and team
    // vault manifests under "/v1/teams/{team}/...".
    FakeTeams& teams();
    // The secrets API's state (secrets_server.hpp), by user id.
    SecretsApi& secrets();
    // Agent requests and the agent address (agent_server.hpp).
    AgentRequests& agents();
    // Grants, user lookup by e-mail and mailboxes (fake_sharing.hpp). GET
    // "/v1/mailbox/wait?kind=&since=" holds a moment for messages of that
    // kind created after `since` (milliseconds); tests plant messages of any
    // sender, kind and "created_at" with sharing().post.
    FakeSharing& sharing();
    // Share links (fake_links.hpp); POST "/v1/links/{id}/presign" signs for
    // the link's owner as presign_with does, under "links/{id}/".
    FakeLinks& links();
    // GET "/v1/auth/web" requests so far.
    std::size_t web_info_calls() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tb::testing
