/*
 * Runs the API client against a local test server and checks its address, path and sign-in link
 * helpers directly. A typical test scripts a reply for one method and target, runs a client
 * coroutine to its end on a runtime, then looks at both the returned Result and the request the
 * server recorded. Within a fixture test the server, runtime and HTTP client are shared, so
 * scripts, request counts and open connections carry over from call to call until cleared. Where a
 * call must be refused early, the proof is a request count of zero. The stateful tests script no
 * replies and depend on the server's own sign-in, vault and key-wrap state, so their calls must
 * stay in order.
 */
#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "api.hpp"
#include "b64.hpp"
#include "block_on.hpp"
#include "hostile.hpp"
#include "keys.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
using api::ApiClient;
using api::Method;
using tb::testing::Reply;
using tb::testing::TestServer;

namespace {

// A small record with one required and one optional field, enough to tell apart missing, null,
// unknown and duplicate keys when reading. An empty note is written as null, not left out.
struct Named {
    std::string name;
    std::optional<std::string> note;
    static constexpr std::string_view json_name = "Named";
    // The order here is the order of the keys in the written JSON, which the body tests compare as
    // exact text.
    static constexpr auto json_fields() {
        return std::tuple{json::req("name", &Named::name), json::opt("note", &Named::note)};
    }
};

// GoogleTest builds a new fixture for each test, so request and connection counts start at zero.
// Members are destroyed in reverse order: the HTTP client goes first, then the runtime, and the
// server last, so neither outlives the address it talks to.
class Api : public ::testing::Test {
protected:
    TestServer srv;
    runtime::Runtime rt;
    // A client of the fixture's own, not the process-wide api::http_client(), so connections left
    // open by another test can't change the accept counts.
    std::shared_ptr<api::HttpClient> http = api::HttpClient::make(api::api_settings()).value();

    // Each call builds a new ApiClient, but all of them share the fixture's HTTP client and so its
    // connections. With no token the result is a client that sends no authorization header.
    ApiClient client(std::optional<std::string> token = {}) const {
        std::optional<crypto::SecretString> t;
        if (token) t.emplace(*token);
        return ApiClient::with_http(srv.base(), std::move(t), http);
    }

    // Blocks the test thread until the task ends, with wait_limit as the bound. The default
    // argument is evaluated at the call site, so the location passed on is the test's own line and
    // not this helper.
    template <class T>
    T run(Task<T> t, std::source_location at = std::source_location::current()) {
        return tb::testing::block_on(rt, std::move(t), tb::testing::wait_limit, at);
    }
};

}  // namespace

TEST_F(Api, BaseLosesEveryTrailingSlashAndPathIsAppendedAsIs) {
    srv.script("GET", "/v1/me", {200, "{}"});
    // With zero, one or two slashes added the base must come out the same. A slash left over would
    // show in the recorded target as "//v1/me".
    for (std::string suffix : {"", "/", "//"}) {
        auto c = ApiClient::with_http(srv.base() + suffix, {}, http);
        EXPECT_EQ(c.base, srv.base());
        ASSERT_TRUE(run(c.get("/v1/me")));
        EXPECT_EQ(srv.last().target, "/v1/me");
    }
    // A base made of slashes alone trims down to the empty string; the trimming doesn't stop at
    // the last slash.
    EXPECT_EQ(ApiClient::with_http("///", {}, http).base, "");
    // The path already holds an escape and a plus sign. Encoding it again would send "%252F", and
    // decoding it would split the segment, so the target must arrive byte for byte.
    srv.script("GET", "/v1/a%2Fb?x=1+2", {200, "{}"});
    ASSERT_TRUE(run(client().get("/v1/a%2Fb?x=1+2")));
    EXPECT_EQ(srv.last().target, "/v1/a%2Fb?x=1+2");
}

TEST_F(Api, AddressesThatCannotCarryATokenFailAsHttpBeforeSending) {
    for (std::string base : {"", "/", "example.com", "ftp://127.0.0.1", "http://example.com", "http://10.0.0.1:8080"}) {
        auto r = run(ApiClient::with_http(base, crypto::SecretString("tok"), http).get("/v1/me"));
        ASSERT_FALSE(r) << base;
        EXPECT_EQ(r.error().kind(), Error::Kind::Http) << base;
    }
    EXPECT_EQ(srv.request_count(), 0u);

    struct Case {
        const char* base;
        bool ok;
    };
    const Case cases[] = {{"https://tambrel.example", true}, {"HTTPS://Tambrel.Example/", true},
                          {"http://127.0.0.1:8080", true},   {"http://localhost", true},
                          {"http://[::1]:9", true},          {"http://tambrel.example", false},
                          {"http://127.0.0.1.nip.io", false}, {"ws://127.0.0.1", false},
                          {"tambrel.example", false},        {"", false}};
    for (const auto& c : cases) {
        auto r = api::check_server(c.base);
        EXPECT_EQ(r.has_value(), c.ok) << c.base;
        if (!r) {
            EXPECT_EQ(r.error().kind(), Error::Kind::Http) << c.base;
        }
    }
}

TEST_F(Api, AuthorizationHeader) {
    srv.script("GET", "/x", {204, ""});
    ASSERT_TRUE(run(client().get("/x")));
    EXPECT_FALSE(srv.last().header("authorization"));

    ASSERT_TRUE(run(client("t0k.en/+=").get("/x")));
    EXPECT_EQ(srv.last().header("authorization"), "Bearer t0k.en/+=");

    // The value given to call_as takes the place of the client's own "Bearer tok"; it isn't added
    // beside it.
    ASSERT_TRUE(run(client("tok").call_as(Method::Get, "/x", std::string("Basic abc"))));
    auto seen = srv.last();
    EXPECT_EQ(seen.header("authorization"), "Basic abc");
    int count = 0;
    // Counts over the raw header list, because a lookup by name yields one value and would hide a
    // second authorization header.
    for (const auto& [k, v] : seen.headers) count += (k == "authorization" || k == "Authorization");
    EXPECT_EQ(count, 1);
}

TEST_F(Api, TokenWithLineBreakOrNulIsRefusedWithNothingSent) {
    // The last value needs the explicit length 3. Built from the literal alone, the string would
    // end at the NUL and be just "a", a valid token.
    for (std::string bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        auto r = run(client(bad).get("/v1/me"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Kind::Http);
        // The error must not repeat the token's text, since error messages can end up in logs or
        // on screen.
        EXPECT_EQ(r.error().text().find("X-Evil"), std::string::npos);
    }
    EXPECT_EQ(srv.request_count(), 0u);
    // Zero accepts is stronger than zero requests: the token is refused before a connection is
    // even opened.
    EXPECT_EQ(srv.accepts(), 0u);
}

TEST_F(Api, BodiesAreCompactJsonAndTheEmptyRecordIsNull) {
    srv.script("POST", "/p", {200, "{}"});
    ASSERT_TRUE(run(client().post("/p", Named{"a\"b", std::nullopt})));
    auto r = srv.last();
    // The quote inside the name is escaped, the empty optional appears as null, and there is no
    // white space between tokens.
    EXPECT_EQ(r.body, R"({"name":"a\"b","note":null})");
    EXPECT_EQ(r.header("content-type"), "application/json");

    // An Empty record is still a body: four bytes of JSON with a content type. That differs from
    // post with no second argument, checked below.
    ASSERT_TRUE(run(client().post("/p", api::Empty{})));
    EXPECT_EQ(srv.last().body, "null");
    EXPECT_EQ(srv.last().header("content-type"), "application/json");

    // Without a body nothing is sent and no content type made up.
    ASSERT_TRUE(run(client().post("/p")));
    r = srv.last();
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.header("content-type"));
    srv.script("DELETE", "/d", {204, ""});
    ASSERT_TRUE(run(client().del("/d")));
    r = srv.last();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_FALSE(r.has_body);
    EXPECT_FALSE(r.header("content-type"));
}

TEST_F(Api, SuccessBodiesAreReadAsTheResultType) {
    srv.script("GET", "/204", {204, ""});
    srv.script("DELETE", "/204", {204, ""});
    // A 204 has no content and is read as JSON null. That suits a plain json::Value, but neither a
    // struct nor a list can be made from null, so the typed reads below fail with a Json error.
    EXPECT_EQ(run(client().get("/204")).value(), json::Value(nullptr));
    ASSERT_TRUE(run(client().del("/204")));
    for (auto r : {error_in(run(client().get<Named>("/204"))), error_in(run(client().get<std::vector<Named>>("/204")))})
        EXPECT_EQ(r.kind(), Error::Kind::Json);
    EXPECT_EQ(error_in(run(client().get<Named>("/204"))).text(), "json error: invalid type: null, expected struct Named");
    // A refused body says where the fault is.
    srv.script("GET", "/twice", {200, R"({"name":"a","name":"b"})"});
    // Columns count from 1. In {"name":"a","name":"b"} the second key opens at column 13 and its
    // closing quote is column 18, the point where the whole key is known and the repeat is
    // noticed.
    EXPECT_EQ(error_in(run(client().get<Named>("/twice"))).text(),
              "json error: duplicate field `name` at line 1 column 18");

    // Unknown keys are skipped along with whatever is nested in them, and the absent note reads as
    // empty. A newer server can therefore add fields without breaking this client.
    srv.script("GET", "/extra", {200, R"({"zz":{"deep":[1,{"a":null}]},"name":"n","more":1})"});
    auto n = run(client().get<Named>("/extra")).value();
    EXPECT_EQ(n.name, "n");
    EXPECT_FALSE(n.note);

    srv.script("GET", "/bad", {200, "<html>"});
    // The status was a success, so a body that doesn't parse is a Json error and not an Api one.
    EXPECT_EQ(error_in(run(client().get("/bad"))).kind(), Error::Kind::Json);
    // Also shows that 201 counts as success, not just 200 and 204.
    srv.script("GET", "/list", {201, R"([{"name":"a"},{"name":"b","note":"x"}])"});
    auto list = run(client().get<std::vector<Named>>("/list")).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].note, "x");
}

TEST_F(Api, ErrorBodiesBecomeApiErrors) {
    struct Case {
        int status;
        std::string body;
        std::string message;
        std::optional<std::string> code;
    };
    const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // The body supplies message and code when it is an object with a string "error", or an array
    // of message and code. Otherwise the whole body becomes the message and there is no code, as
    // with {"error":5}, a repeated key or "Error" in capitals. Invalid UTF-8 is replaced: \xFF and
    // \xFE give one U+FFFD each, and the cut-off pair \xE2\x82 gives a single one.
    const Case cases[] = {
        {409, R"({"error":"the vault changed","code":"version_conflict"})", "the vault changed", "version_conflict"},
        {400, R"({"error":"no code","code":null,"extra":[1]})", "no code", std::nullopt},
        {403, R"({"error":"no code key"})", "no code key", std::nullopt},
        {422, R"(["in an array","arr_code"])", "in an array", "arr_code"},
        {502, html, html, std::nullopt},
        {404, R"({"code":"missing_error"})", R"({"code":"missing_error"})", std::nullopt},
        {400, R"({"error":5})", R"({"error":5})", std::nullopt},
        {400, R"({"error":"a","error":"b"})", R"({"error":"a","error":"b"})", std::nullopt},
        {400, R"({"Error":"case matters"})", R"({"Error":"case matters"})", std::nullopt},
        {500, "", "", std::nullopt},
        {503, "bad \xFF\xFE utf8 \xE2\x82", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8 \xEF\xBF\xBD", std::nullopt},
        {301, "moved", "moved", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row is sent as text/html, so the JSON rows pass only if the client judges the body
        // by its content and not by its declared type.
        srv.script("GET", "/e", {c.status, c.body, "text/html"});
        auto r = run(client().get("/e"));
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), Error::api(static_cast<std::uint16_t>(c.status), c.message, c.code)) << r.error().debug();
    }
    srv.script("GET", "/e", {409, R"({"error":"M","code":"C"})"});
    // The readable text holds the status and message but leaves out the code "C"; callers that
    // need the code must ask the error for it.
    EXPECT_EQ(error_in(run(client().get("/e"))).text(), "api error (409): M");
}

TEST_F(Api, RedirectsAreNotFollowed) {
    Reply moved{302, ""};
    srv.script("GET", "/from", moved);
    srv.script("GET", "/to", {200, "{}"});
    // The scripted reply has no Location of its own; the status alone decides.
    auto r = run(client("tok").get("/from"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status(), 302);
    // One request means "/to" was never fetched: the 302 came back as an api error, and the bearer
    // token went to no second address.
    EXPECT_EQ(srv.request_count(), 1u);
}

TEST_F(Api, SequentialCallsReuseOneConnection) {
    srv.script("GET", "/v1/ping", {200, "{}"});
    auto c = client("tok");
    // Each call finishes before the next starts, so its connection is free to be used again. A
    // reply body left unread, or a new HTTP client per call, would raise the accept count above 1.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(run(c.get("/v1/ping"))) << i;
    EXPECT_EQ(srv.request_count(), 100u);
    EXPECT_EQ(srv.accepts(), 1u);
}

TEST_F(Api, ConcurrentCallsAllComplete) {
    srv.script("GET", "/c", {200, R"({"name":"x"})"});
    auto c = client();
    // The client is a parameter and not a capture, because parameters are kept in the coroutine
    // frame while captures stay in the lambda object.
    auto all = run([](ApiClient c) -> Task<int> {
        auto ex = co_await asio::this_coro::executor;
        std::vector<std::future<Result<Named>>> fs;
        // All 16 requests are started before the first is waited for, so they overlap instead of
        // running one after another.
        for (int i = 0; i < 16; ++i) fs.push_back(asio::co_spawn(ex, c.get<Named>("/c"), asio::use_future));
        int ok = 0;
        for (auto& f : fs) {
            // A plain get() here would block a runtime thread that the requests may need in order
            // to finish. Checking with a zero wait and posting back to the executor gives them a
            // turn between checks.
            while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                co_await asio::post(ex, asio::use_awaitable);
            ok += f.get().has_value();
        }
        co_return ok;
    }(c));
    EXPECT_EQ(all, 16);
}

TEST_F(Api, WholeRequestLimitCoversTheBody) {
    using namespace std::chrono_literals;
    // Uses a client of its own with a short limit. Both replies stall after the connection is
    // made, so the 300ms whole-request limit is the one that must end the calls, not the 1s
    // connect limit.
    auto quick = api::HttpClient::make({.connect_timeout = 1s, .timeout = 300ms}).value();
    auto c = ApiClient::with_http(srv.base(), {}, quick);
    srv.script("GET", "/head", {200, "{}", "application/json", Reply::Stall::Head});
    // A limit that stopped counting once the reply head had arrived would catch "/head" but hang
    // on this one.
    srv.script("GET", "/body", {200, R"({"name":"slow"})", "application/json", Reply::Stall::Body});
    for (const char* path : {"/head", "/body"}) {
        auto r = run(c.get(path));
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().kind(), Error::Kind::Http) << path;
    }
    srv.release();
}

TEST(ApiTls, SelfSignedServerIsRefused) {
    TestServer tls({.tls = true});
    runtime::Runtime rt;
    auto http = api::HttpClient::make(api::api_settings()).value();
    EXPECT_TRUE(tls.base().starts_with("https://127.0.0.1:"));
    auto r = tb::testing::block_on(rt, ApiClient::with_http(tls.base(), crypto::SecretString("tok"), http).get("/v1/me"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Http);
    // The address is https, so it passes the address check and the refusal comes from the
    // certificate. The handshake fails before a request is written, so the token never leaves the
    // client.
    EXPECT_EQ(tls.request_count(), 0u);
}

TEST(ApiSettings, TheSharedClientCarriesTheApiLimits) {
    using namespace std::chrono_literals;
    // Reads the settings back from the shared client itself, not from api_settings(), so the test
    // sees what that client was really made with.
    auto s = api::http_client()->settings();
    EXPECT_EQ(s.connect_timeout, 10s);
    EXPECT_EQ(s.timeout, 60s);
    EXPECT_EQ(s.idle_keep, 90s);
    EXPECT_EQ(s.tcp_keepalive, 30s);
}

TEST(PathChecks, PasskeyCredentialIds) {
    EXPECT_EQ(api::path_part("AZaz09-_").value(), "AZaz09-_");
    // An id must be non-empty and use just letters, digits, "-" and "_", and it is then returned
    // unchanged. The "+" and "=" of ordinary base64 are refused, and so is an escape such as
    // "%2F", because "%" is outside the alphabet.
    for (std::string bad : {"", "a/b", "a.b", "a=", "a%2F", "a+b", "\xC3\xA9", "a b"}) {
        auto r = api::path_part(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "invalid format: a passkey credential id is base64url");
    }
}

TEST(PathChecks, WebhookIds) {
    EXPECT_EQ(api::webhook_id_path("abcXYZ019").value(), "abcXYZ019");
    EXPECT_EQ(error_in(api::webhook_id_path("a/b")).text(), "bad webhook id \"a/b\"");
    // Webhook ids are stricter than passkey ids: the hyphen is refused here too. The error kind is
    // Other, where the passkey check gives a format error.
    EXPECT_EQ(error_in(api::webhook_id_path("a-b")).kind(), Error::Kind::Other);
    EXPECT_EQ(error_in(api::webhook_id_path("")).text(), "bad webhook id \"\"");
    // The refused id is quoted with its own quote and line break escaped, so the message stays on
    // one line.
    EXPECT_EQ(error_in(api::webhook_id_path("a\"\n")).text(), "bad webhook id \"a\\\"\\n\"");
}

TEST(PathChecks, OutsideTextBecomesOneEscapedSegment) {
    EXPECT_EQ(api::segment("u-42", "user id").value(), "u-42");
    // The slash, question mark and hash are escaped but dots are not, so "../me?x#y" stays one
    // segment and can't climb to a parent path or start a query.
    EXPECT_EQ(api::segment("../me?x#y", "user id").value(), "..%2Fme%3Fx%23y");
    // Since dots aren't escaped, "." and ".." would keep their special meaning in a path, and an
    // empty value would leave no segment. All three are refused, with the caller's label in the
    // message.
    for (std::string bad : {"", ".", ".."}) {
        auto r = api::segment(bad, "user id");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format);
        EXPECT_NE(r.error().text().find("user id"), std::string::npos);
    }
}

namespace {

class ApiOps : public Api {
protected:
    keys::MasterKey master = keys::MasterKey::generate();
    // Derived from master, and identity_json below from this. Members are initialised in order of
    // declaration, so these three must keep their order.
    keys::IdentityPublic identity = master.identity().pub();
    std::string identity_json = json::to_text(identity);
    BucketId bucket = BucketId::random();
    ProjectId project = ProjectId::random();
    TokenId token_id = TokenId::random();

    // Runs `op` against a scripted answer and checks what reached the server.
    template <class Op>
    void sent(const std::string& method, const std::string& target, std::optional<std::string> body,
              const std::string& answer, Op op) {
        // Forgets earlier traffic so that the count of 1 below refers to this operation alone.
        srv.clear_requests();
        srv.script(method, target, {200, answer});
        // The outcome is kept in a variable so the script is removed before any check runs; a
        // failed ASSERT returns from this helper at once and would otherwise leave the script in
        // place for later operations.
        bool ok = op();
        srv.unscript(method, target);
        EXPECT_TRUE(ok) << method << " " << target;
        ASSERT_EQ(srv.request_count(), 1u) << target;
        auto r = srv.last();
        EXPECT_EQ(r.method, method);
        EXPECT_EQ(r.target, target);
        // Fixed to "tok", so the client used inside op must have been made with that token.
        EXPECT_EQ(r.header("authorization"), "Bearer tok") << target;
        // No body here means none was sent at all, without a content type. An operation that posts
        // JSON null passes the text "null" instead.
        if (body) {
            EXPECT_EQ(r.body, *body) << target;
            EXPECT_EQ(r.header("content-type"), "application/json") << target;
        } else {
            EXPECT_FALSE(r.has_body) << target;
            EXPECT_FALSE(r.header("content-type")) << target;
        }
    }
};

}  // namespace

TEST_F(ApiOps, AccountAndSignInOperations) {
    auto c = client("tok");
    sent("GET", "/v1/me", {}, R"({"user_id":"u"})", [&] { return run(c.me()).value().user_id == "u"; });
    // The 200 answer is empty, which reads as null; operations whose result is a plain JSON value
    // accept that.
    sent("PATCH", "/v1/me", R"({"current_workspace_id":"w1"})", "", [&] { return run(c.switch_workspace("w1")).has_value(); });
    sent("DELETE", "/v1/me", {}, "", [&] { return run(c.delete_account()).has_value(); });
    sent("PUT", "/v1/me/identity", R"({"identity":)" + identity_json + "}", "{}",
         [&] { return run(c.put_identity(identity)).has_value(); });
    const std::string lookup = R"({"user_id":"u-1","identity":)" + identity_json + "}";
    sent("GET", "/v1/users/u-1", {}, lookup, [&] { return run(c.user_identity("u-1")).value().identity == identity; });
    sent("GET", "/v1/workspaces", {}, "[]", [&] { return run(c.workspaces()).value().empty(); });
    sent("POST", "/v1/auth/device/start", R"({"device_name":"laptop"})",
         R"({"device_code":"d","user_code":"U","verify_url":"v","interval_secs":5})",
         [&] { return run(c.device_start("laptop")).value().interval_secs == 5; });
    // The poll result is an optional inside a Result: value() unwraps the Result and the arrow
    // reaches into the optional, which is empty while approval is pending.
    sent("POST", "/v1/auth/device/poll", R"({"device_code":"d"})", R"({"token":"t","user_id":"u"})",
         [&] { return run(c.device_poll("d")).value()->token.view() == "t"; });
    sent("POST", "/v1/auth/device/approve", R"({"user_code":"U"})", "", [&] { return run(c.device_approve("U")).has_value(); });
    sent("GET", "/v1/auth/web", {}, R"({"web_url":"w","sign_in_url":"s","activate_url":"a"})",
         [&] { return run(c.web_info()).value().sign_in_url == "s"; });
    sent("POST", "/v1/auth/handoff/complete", R"({"token":"t","state":"s","verifier":"v","device_name":"d"})",
         R"({"token":"t2","user_id":"u"})", [&] {
             return run(c.handoff_complete(crypto::SecretString("t"), "s", crypto::SecretString("v"), "d")).has_value();
         });
    sent("POST", "/v1/dev/login", R"({"email":"a@b.c","device_name":"d"})", R"({"token":"t","user_id":"u"})",
         [&] { return run(c.dev_login("a@b.c", "d")).has_value(); });
    // Logout posts a JSON null with a content type, not an empty request.
    sent("POST", "/v1/auth/logout", "null", "", [&] { return run(c.logout()).has_value(); });
}

TEST_F(ApiOps, VaultBucketMailboxAndSecretsOperations) {
    auto c = client("tok");
    const std::string b = bucket.to_string(), p = project.to_string();
    sent("GET", "/v1/vault", {}, R"({"version":0})", [&] { return run(c.get_vault()).value().version == 0; });
    // The call takes the blob first and the version second, but the JSON puts expected_version
    // first.
    sent("PUT", "/v1/vault", R"({"expected_version":3,"blob":"b"})", R"({"version":4,"blob":"b"})",
         [&] { return run(c.put_vault("b", 3)).value().version == 4; });
    sent("DELETE", "/v1/key-wraps/passkey/cred_1-x", {}, "", [&] { return run(c.delete_passkey_wrap("cred_1-x")).has_value(); });
    sent("POST", "/v1/buckets", R"({"bucket_id":")" + b + R"("})",
         R"({"bucket_id":")" + b + R"(","owner_user_id":"u","role":"owner","bytes_used":0,"created_at":"2024-05-01T10:00:00Z"})",
         [&] { return run(c.create_bucket(bucket)).value().bucket_id == bucket; });
    sent("DELETE", "/v1/buckets/" + b, {}, "", [&] { return run(c.delete_bucket(bucket)).has_value(); });
    sent("GET", "/v1/buckets/" + b + "/grants", {}, "[]", [&] { return run(c.grants(bucket)).has_value(); });
    sent("POST", "/v1/buckets/" + b + "/grants", R"({"grantee_user_id":"u2","sealed_grant":"sg"})", "",
         [&] { return run(c.create_grant(bucket, "u2", "sg")).has_value(); });
    sent("POST", "/v1/buckets/" + b + "/presign", R"({"ops":[{"op":"get","key":"k"}]})",
         R"({"requests":[{"method":"GET","url":"x","strip_prefix":""},{"method":"PUT","url":"y","body":"z","strip_prefix":"p/"}]})", [&] {
        // The presigner is a temporary. It lives until the end of this full expression, and run
        // blocks within it, so the coroutine can use it until it is done.
        auto r = run(api::PlatformPresigner{c, bucket}.presign({store::S3Op::Get{"k"}}));
        // A request without a "body" key must give an empty optional, which is not the same as an
        // empty string.
        return r && *r == std::vector<store::SignedRequest>{{"GET", "x", std::nullopt, ""}, {"PUT", "y", "z", "p/"}};
    });
    sent("GET", "/v1/mailbox", {}, "[]", [&] { return run(c.mailbox()).has_value(); });
    // Mail without a bucket sends bucket_id as null; the key isn't dropped.
    sent("POST", "/v1/mailbox", R"({"to_user_id":"u2","kind":"pairing","bucket_id":null,"payload":"p"})", "",
         [&] { return run(c.send_mail({"u2", "pairing", std::nullopt, "p"})).has_value(); });
    sent("POST", "/v1/mailbox", R"({"to_user_id":"u2","kind":"grant","bucket_id":")" + b + R"(","payload":"g"})", "",
         [&] { return run(c.send_mail({"u2", "grant", bucket, "g"})).has_value(); });
    sent("DELETE", "/v1/mailbox/m-1", {}, "", [&] { return run(c.delete_mail("m-1")).has_value(); });
    sent("GET", "/v1/secrets/tokens", {}, "[]", [&] { return run(c.secret_tokens()).has_value(); });
    sent("DELETE", "/v1/secrets/tokens/" + token_id.to_string(), {}, "",
         [&] { return run(c.revoke_secret_token(token_id)).has_value(); });
    sent("PUT", "/v1/secrets/projects/" + p, R"({"expected_version":6,"manifest":"m"})", R"({"version":7})",
         [&] { return run(c.put_secret_project(project, "m", 6)).value() == 7; });
    sent("DELETE", "/v1/secrets/projects/" + p, {}, "", [&] { return run(c.delete_secret_project(project)).has_value(); });
    sent("GET", "/v1/secrets/projects/" + p + "/envs", {}, "[]", [&] { return run(c.secret_envs(project)).has_value(); });
    // With no project the query has no project parameter at all, not an empty one.
    sent("GET", "/v1/secrets/logs?limit=50", {}, "[]", [&] { return run(c.secret_logs(50, std::nullopt)).has_value(); });
    // 4294967295 is the largest 32-bit unsigned value; passing through a signed int would
    // typically turn it into -1 in the query.
    sent("GET", "/v1/secrets/logs?limit=4294967295&project=" + p, {}, "[]",
         [&] { return run(c.secret_logs(4294967295u, project)).has_value(); });
    sent("POST", "/v1/secrets/projects/" + p + "/webhooks", R"({"url":"https://h.example/x","label":"ci"})",
         R"({"secret":"whsec","id":"wh1","project_id":")" + p + R"(","url":"u","label":"ci","created_at":"2024-05-01T10:00:00Z"})",
         [&] {
             auto r = run(c.create_secret_webhook(project, {"https://h.example/x", "ci"}));
             // The reply is one flat object, yet the result is split: the secret stands apart from
             // the webhook fields it arrived with.
             return r && r->secret.view() == "whsec" && r->webhook.id == "wh1";
         });
    sent("DELETE", "/v1/secrets/projects/" + p + "/webhooks/wh1", {}, "",
         [&] { return run(c.delete_secret_webhook(project, "wh1")).has_value(); });
}

TEST_F(ApiOps, OutsideTextInAPathIsEscapedOrRefusedBeforeSending) {
    auto c = client("tok");
    sent("GET", "/v1/users/..%2Fme%3Fx", {}, R"({"user_id":"x","identity":)" + identity_json + "}",
         [&] { return run(c.user_identity("../me?x")).has_value(); });
    sent("DELETE", "/v1/mailbox/a%2Fb%23c", {}, "", [&] { return run(c.delete_mail("a/b#c")).has_value(); });
    // Drops the two requests sent above, so the zero at the end counts the refused calls alone.
    srv.clear_requests();
    for (std::string bad : {"", ".", ".."}) {
        EXPECT_EQ(error_in(run(c.user_identity(bad))).kind(), Error::Kind::Format);
        EXPECT_NE(error_in(run(c.delete_mail(bad))).text().find("mailbox item id"), std::string::npos);
    }
    EXPECT_EQ(error_in(run(c.delete_passkey_wrap("a/b"))).text(), "invalid format: a passkey credential id is base64url");
    // The passkey path checks the credential id before sending, although the same id is accepted
    // for a recovery wrap.
    EXPECT_EQ(error_in(run(c.put_key_wrap("passkey", "a/b", crypto::Bytes{1}, master))).text(),
              "invalid format: a passkey credential id is base64url");
    EXPECT_EQ(error_in(run(c.delete_secret_webhook(project, "a-b"))).text(), "bad webhook id \"a-b\"");
    EXPECT_EQ(srv.request_count(), 0u);
}

TEST_F(ApiOps, KeyWrapsGoToTheirKindsPathSignedByTheAccountIdentity) {
    auto c = client("tok");
    // The encoding has no padding: bytes 1, 2, 3 give "AQID", and 250 is binary 11111010, whose
    // groups 62 and 32 give "-" and "g".
    const crypto::Bytes wrap{1, 2, 3, 250};  // "AQID-g"
    struct Case {
        const char* kind;
        const char* credential;
        const char* target;
    };
    // The kind is compared exactly. "Recovery" with a capital is not "recovery", so like any other
    // kind it goes to the passkey path with its credential id.
    const Case cases[] = {
        {"recovery", "", "/v1/key-wraps/recovery"},
        // The recovery wrap neither checks the credential id nor puts it in
        // the path, but signs it as given.
        {"recovery", "a/b", "/v1/key-wraps/recovery"},
        {"passkey", "cred_1-x", "/v1/key-wraps/passkey/cred_1-x"},
        {"Recovery", "c2", "/v1/key-wraps/passkey/c2"},
        {"other", "c3", "/v1/key-wraps/passkey/c3"},
    };
    for (const auto& k : cases) {
        srv.clear_requests();
        srv.script("PUT", k.target, {204, ""});
        EXPECT_TRUE(run(c.put_key_wrap(k.kind, k.credential, wrap, master))) << k.target;
        srv.unscript("PUT", k.target);
        ASSERT_EQ(srv.request_count(), 1u);
        auto r = srv.last();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, k.target);
        EXPECT_EQ(r.header("content-type"), "application/json");
        auto body = json::parse(r.body).value();
        ASSERT_EQ(body.size(), 2u);
        // The 21 characters run up to the opening quote of the second key, which pins "wrapped" as
        // the first one. The signature's value is checked apart from this.
        EXPECT_EQ(r.body.substr(0, 21), R"({"wrapped":"AQID-g",")") << r.body;
        auto sig = b64::dec(body["sig"].get<std::string>()).value();
        // The signature covers the kind and credential as given and the wrap in its encoded form,
        // not the raw bytes. An empty credential leaves two bars together:
        // "tambrel/key-wrap/v1|recovery||AQID-g".
        std::string text = std::string("tambrel/key-wrap/v1|") + k.kind + "|" + k.credential + "|AQID-g";
        EXPECT_TRUE(identity.verify(crypto::BytesView(text), sig)) << k.kind;
        // One added character must break the signature, which shows that the check above really
        // depends on the text.
        EXPECT_FALSE(identity.verify(crypto::BytesView(text + "x"), sig));
    }
}

TEST_F(ApiOps, ReplyShapesTheOperationsRelyOn) {
    auto c = client("tok");
    srv.script("POST", "/v1/auth/device/poll", {428, R"({"error":"pending","code":"authorization_pending"})"});
    // A pending approval is an expected state while polling, so it comes back as a success holding
    // nothing. The expired code below stays an error, which tells a polling loop to stop.
    EXPECT_EQ(run(c.device_poll("d")).value(), std::nullopt);
    srv.script("POST", "/v1/auth/device/poll", {400, R"({"error":"expired","code":"expired_token"})"});
    EXPECT_EQ(error_in(run(c.device_poll("d"))), Error::api(400, "expired", std::string("expired_token")));
    // Answers read as a JSON value accept anything, an empty body included.
    srv.script("PATCH", "/v1/me", {200, "[1,{\"x\":null}]"});
    EXPECT_TRUE(run(c.switch_workspace("w")));
    srv.script("GET", "/v1/workspaces", {204, ""});
    // The empty 204 reads as null, and null is not an empty list.
    EXPECT_EQ(error_in(run(c.workspaces())).kind(), Error::Kind::Json);
}

TEST_F(Api, StatefulDeviceCodeSignIn) {
    auto c = client();
    auto start = run(c.device_start("laptop")).value();
    EXPECT_EQ(run(c.device_poll(start.device_code)).value(), std::nullopt);
    EXPECT_EQ(srv.last().body, R"({"device_code":")" + start.device_code + R"("})");
    // Approval goes by the user code while polling goes by the device code; the two name the same
    // attempt.
    ASSERT_TRUE(srv.approve_device(start.user_code, "a@b.c"));
    auto auth = run(c.device_poll(start.device_code)).value();
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->user_id, "u-a@b.c");
    EXPECT_EQ(srv.user_of(std::string(auth->token.view())), "u-a@b.c");
    // The device code works once: after the token has been handed out, another poll is refused.
    EXPECT_EQ(error_in(run(c.device_poll(start.device_code))).status(), 400);
}

TEST_F(Api, StatefulWebSignInHandOff) {
    auto c = client();
    auto info = run(c.web_info()).value();
    auto attempt = api::WebSignIn::make(info.sign_in_url);
    auto link = srv.web_sign_in(attempt.url, "w@b.c").value();
    auto token = attempt.token_from_callback(link).value();
    // A verifier that does not match the challenge is refused by the service.
    auto wrong = run(c.handoff_complete(token, attempt.state, crypto::SecretString("x"), "d"));
    EXPECT_EQ(error_in(wrong).status(), 400);
    // Repeats the exchange with the same token after the refusal above, so on this server a wrong
    // verifier doesn't use the token up.
    auto auth = run(c.handoff_complete(token, attempt.state, attempt.verifier, "laptop")).value();
    EXPECT_EQ(auth.user_id, "u-w@b.c");
    auto me = run(client(std::string(auth.token.view())).me()).value();
    EXPECT_EQ(me.email, "w@b.c");
}

TEST_F(Api, StatefulVaultVersionsAndIdentity) {
    auto auth = run(client().dev_login("v@b.c", "d")).value();
    auto c = client(std::string(auth.token.view()));
    EXPECT_EQ(run(c.get_vault()).value().blob, std::nullopt);
    EXPECT_EQ(run(c.put_vault("b1", 0)).value().version, 1);
    // The first write raised the version from 0 to 1, so expecting 0 again is stale and gives 409.
    // The read below confirms that "b1" was not overwritten.
    auto stale = run(c.put_vault("b2", 0));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().status(), 409);
    EXPECT_EQ(stale.error().code(), "version_conflict");
    auto now = run(c.get_vault()).value();
    EXPECT_EQ(now.version, 1);
    EXPECT_EQ(now.blob, "b1");

    EXPECT_FALSE(run(c.me()).value().identity);
    // The account exists but has published no identity yet, which looks the same to the caller as
    // an unknown user.
    EXPECT_EQ(error_in(run(c.user_identity(auth.user_id))).status(), 404);
    auto master = keys::MasterKey::generate();
    auto id = master.identity().pub();
    ASSERT_TRUE(run(c.put_identity(id)));
    EXPECT_EQ(run(c.me()).value().identity, id);
    EXPECT_EQ(run(c.user_identity(auth.user_id)).value().identity, id);
    EXPECT_EQ(error_in(run(client("nope").me())).status(), 401);

    // The service takes a wrap only with the account identity's signature.
    const crypto::Bytes wrap(72, 7);
    ASSERT_TRUE(run(c.put_key_wrap("passkey", "cred-1", wrap, master)));
    ASSERT_TRUE(run(c.put_key_wrap("recovery", "", wrap, master)));
    auto other = keys::MasterKey::generate();
    // Same account and token, but signed with another master key than the identity published
    // above. The count of 2 at the end shows that the refused wrap added nothing.
    EXPECT_EQ(error_in(run(c.put_key_wrap("recovery", "", wrap, other))).code(), "bad_signature");
    auto stored = run(c.get<proto::KeyWrapInfo>("/v1/key-wraps/passkey/cred-1")).value();
    EXPECT_EQ(stored.wrapped, b64::enc(wrap));
    EXPECT_EQ(run(c.get<std::vector<proto::KeyWrapInfo>>("/v1/key-wraps")).value().size(), 2u);
}

TEST(WebSignIn, AddressCarriesStateAndChallenge) {
    auto a = api::WebSignIn::make("https://t.example/sign-in");
    auto b = api::WebSignIn::make("https://t.example/sign-in?lang=en");
    EXPECT_EQ(a.state.size(), 22u);
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.verifier.view(), b.verifier.view());
    // The hash is taken over the verifier's text as it stands, not over decoded bytes; the side
    // that checks it must do the same.
    auto challenge = b64::enc(crypto::sha256(a.verifier.view()));
    EXPECT_EQ(a.url, "https://t.example/sign-in?state=" + a.state + "&challenge=" + challenge);
    // An address that already has a query is extended with "&" and keeps its own parameters; the
    // one above without a query gets "?".
    EXPECT_TRUE(b.url.starts_with("https://t.example/sign-in?lang=en&state=" + b.state + "&challenge="));
}

TEST(WebSignIn, CallbackLinkChecks) {
    auto w = api::WebSignIn::make("https://t.example/s");
    const std::string s = w.state;
    struct Case {
        std::string link;
        const char* token;  // or the error message
        bool ok;
    };
    // Scheme case, parameter order and the fragment make no difference, and values are
    // form-decoded: "a+b%2F" gives "a b/". The state is checked before the token, so a link with
    // neither reports another attempt. A second, differing state is refused even when the first
    // one matches.
    const Case cases[] = {
        {"tambrel://done?state=" + s + "&token=T1", "T1", true},
        {"TAMBREL://done?token=a+b%2F&state=" + s + "#frag", "a b/", true},
        {"tambrel:?state=" + s + "&token=T", "T", true},
        {"tambrel://done?state=" + s + "&token=", "the sign-in link has no token", false},
        {"tambrel://done?state=" + s, "the sign-in link has no token", false},
        {"tambrel://done?state=other&token=T", "this sign-in link belongs to another sign-in attempt; try again", false},
        {"tambrel://done?state=" + s + "&state=other&token=T",
         "this sign-in link belongs to another sign-in attempt; try again", false},
        {"tambrel://done", "this sign-in link belongs to another sign-in attempt; try again", false},
        {"https://done?state=" + s + "&token=T", "not a tambrel sign-in link", false},
        {"not a link", "not a sign-in link", false},
        {"", "not a sign-in link", false},
    };
    for (const auto& c : cases) {
        // All links are checked against the same attempt; reading one doesn't use it up, so a bad
        // link can be followed by the right one.
        auto r = w.token_from_callback(c.link);
        if (c.ok) {
            ASSERT_TRUE(r) << c.link << ": " << r.error().text();
            EXPECT_EQ(r->view(), c.token) << c.link;
        } else {
            ASSERT_FALSE(r) << c.link;
            EXPECT_EQ(r.error(), Error(Error::Kind::Format, c.token)) << c.link;
        }
    }
}

// Reply bodies that attack the reader give an error or the right record.
TEST_F(Api, HostileReplyBodies) {
    auto c = client();
    // Each entry carries its own verdict in reads: whether the text must decode to the expected
    // record or be refused.
    for (const auto& h : tb::testing::hostile_texts("tok-1")) {
        srv.script("POST", "/v1/dev/login", {200, h.text});
        auto r = run(c.dev_login("a@example.com", "desk"));
        if (h.reads) {
            ASSERT_TRUE(r) << h.name << ": " << r.error().text();
            EXPECT_EQ(r->token.view(), "tok-1") << h.name;
            EXPECT_EQ(r->user_id, "u") << h.name;
        } else {
            ASSERT_FALSE(r) << h.name;
            EXPECT_EQ(r.error().kind(), Error::Kind::Json) << h.name;
            // Each refusal must also name a position in the text, so that a reader giving up
            // without saying where fails the test.
            EXPECT_NE(r.error().text().find(" at line "), std::string::npos) << h.name << ": " << r.error().text();
        }
        // An error body of the same text is an api error, never a crash.
        srv.script("POST", "/v1/dev/login", {500, h.text});
        auto e = run(c.dev_login("a@example.com", "desk"));
        ASSERT_FALSE(e) << h.name;
        EXPECT_EQ(e.error().kind(), Error::Kind::Api) << h.name;
    }
}

namespace {

// Polls for at most wait_limit.
bool soon(const std::function<bool()>& ready) {
    // Uses the steady clock, so a change of the system time can't shorten or stretch the wait.
    const auto end = std::chrono::steady_clock::now() + tb::testing::wait_limit;
    while (!ready() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more after the loop, so a condition met during the last sleep still counts. It
    // also means ready is called again after it was true, and must bear that.
    return ready();
}

}  // namespace

TEST(HttpClientAbandon, DropsOnlyTheRequestsOfThatRuntime) {
    TestServer srv;
    srv.script("GET", "/held", {200, "{}", "application/json", Reply::Stall::Head});
    auto http = api::HttpClient::make(api::api_settings()).value();
    // Held by pointer so that it can be destroyed in the middle of the test, while the other
    // runtime and the shared client live on.
    auto going = std::make_unique<runtime::Runtime>(1, 1);
    runtime::Runtime staying(1, 1);
    api::HttpRequest held{.method = "GET", .url = srv.base() + "/held"};

    // The token lives in the abandoned task's frame: it goes when the frame does.
    auto token = std::make_shared<int>(0);
    // After the move below, the coroutine frame owns the one strong reference, so this weak
    // pointer expires when that frame is destroyed.
    std::weak_ptr<int> frame = token;
    std::atomic<bool> resumed = false;
    // Everything the task needs is passed as a parameter and so lives in its frame. The lambda
    // object is gone after this statement while the task is still waiting, so captures would
    // dangle.
    going->spawn([](std::shared_ptr<api::HttpClient> c, api::HttpRequest r, std::shared_ptr<int>,
                    std::atomic<bool>* resumed) -> Task<void> {
        (void)co_await c->send(std::move(r));
        *resumed = true;
    }(http, held, std::move(token), &resumed));
    auto kept = asio::co_spawn(staying.io(), http->send(held), asio::use_future);
    // Both requests must have reached the server before the stop; otherwise abandon could run
    // before there was a transfer to drop.
    ASSERT_TRUE(soon([&] { return srv.request_count() == 2; }));

    // The order matters. Stopping first keeps the runtime from resuming the task, abandon then
    // makes the client let go of its transfers for that io context, and the runtime is destroyed
    // last, when the client no longer refers to it.
    going->stop();
    http->abandon(going->io());
    going.reset();
    EXPECT_TRUE(frame.expired());
    // The frame was destroyed where it was suspended; the line after its co_await never ran.
    EXPECT_FALSE(resumed);

    srv.release();
    // The other runtime's request was held by the same client through the abandon and must still
    // be answered. The wait is named and goes through within, because a lost request would leave a
    // bare get() blocked.
    auto answer = tb::testing::within("the kept runtime's answer", [&] { return kept.get(); });
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->status, 200);
    // The answer can arrive while the client's thread still holds the ended
    // transfer, whose work guard names this runtime: it goes only after
    // the client lets go of what it holds for it.
    http->abandon(staying.io());
}
