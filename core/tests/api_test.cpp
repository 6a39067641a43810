#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include "api.hpp"
#include "test_server.hpp"

using namespace tb;
using api::ApiClient;
using api::Method;
using tb::testing::Reply;
using tb::testing::TestServer;

namespace {

struct Named {
    std::string name;
    std::optional<std::string> note;
    static constexpr std::string_view json_name = "Named";
    static constexpr auto json_fields() {
        return std::tuple{json::req("name", &Named::name), json::opt("note", &Named::note)};
    }
};

class Api : public ::testing::Test {
protected:
    TestServer srv;
    runtime::Runtime rt;
    std::shared_ptr<api::HttpClient> http = api::HttpClient::make(api::api_settings()).value();

    ApiClient client(std::optional<std::string> token = {}) const { return ApiClient::with_http(srv.base(), token, http); }

    template <class T>
    T run(Task<T> t) {
        return rt.block_on(std::move(t));
    }
};

}  // namespace

TEST_F(Api, BaseLosesEveryTrailingSlashAndPathIsAppendedAsIs) {
    srv.script("GET", "/v1/me", {200, "{}"});
    for (std::string suffix : {"", "/", "//"}) {
        auto c = ApiClient::with_http(srv.base() + suffix, {}, http);
        EXPECT_EQ(c.base, srv.base());
        ASSERT_TRUE(run(c.get("/v1/me")));
        EXPECT_EQ(srv.last().target, "/v1/me");
    }
    EXPECT_EQ(ApiClient::with_http("///", {}, http).base, "");
    srv.script("GET", "/v1/a%2Fb?x=1+2", {200, "{}"});
    ASSERT_TRUE(run(client().get("/v1/a%2Fb?x=1+2")));
    EXPECT_EQ(srv.last().target, "/v1/a%2Fb?x=1+2");
}

TEST_F(Api, AddressesThatCannotCarryATokenFailAsHttpBeforeSending) {
    for (std::string base : {"", "/", "example.com", "ftp://127.0.0.1", "http://example.com", "http://10.0.0.1:8080"}) {
        auto r = run(ApiClient::with_http(base, std::string("tok"), http).get("/v1/me"));
        ASSERT_FALSE(r) << base;
        EXPECT_EQ(r.error().kind(), Error::Http) << base;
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
            EXPECT_EQ(r.error().kind(), Error::Http) << c.base;
        }
    }
}

TEST_F(Api, AuthorizationHeader) {
    srv.script("GET", "/x", {204, ""});
    ASSERT_TRUE(run(client().get("/x")));
    EXPECT_FALSE(srv.last().header("authorization"));

    ASSERT_TRUE(run(client("t0k.en/+=").get("/x")));
    EXPECT_EQ(srv.last().header("authorization"), "Bearer t0k.en/+=");

    ASSERT_TRUE(run(client("tok").call_as(Method::Get, "/x", std::string("Basic abc"))));
    auto seen = srv.last();
    EXPECT_EQ(seen.header("authorization"), "Basic abc");
    int count = 0;
    for (const auto& [k, v] : seen.headers) count += (k == "authorization" || k == "Authorization");
    EXPECT_EQ(count, 1);
}

TEST_F(Api, TokenWithLineBreakOrNulIsRefusedWithNothingSent) {
    for (std::string bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        auto r = run(client(bad).get("/v1/me"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Error::Http);
        EXPECT_EQ(r.error().text().find("X-Evil"), std::string::npos);
    }
    EXPECT_EQ(srv.request_count(), 0u);
    EXPECT_EQ(srv.accepts(), 0u);
}

TEST_F(Api, BodiesAreCompactJsonAndTheEmptyRecordIsNull) {
    srv.script("POST", "/p", {200, "{}"});
    ASSERT_TRUE(run(client().post("/p", Named{"a\"b", std::nullopt})));
    auto r = srv.last();
    EXPECT_EQ(r.body, R"({"name":"a\"b","note":null})");
    EXPECT_EQ(r.header("content-type"), "application/json");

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
    EXPECT_EQ(run(client().get("/204")).value(), json::Value(nullptr));
    ASSERT_TRUE(run(client().del("/204")));
    for (auto r : {run(client().get<Named>("/204")).error(), run(client().get<std::vector<Named>>("/204")).error()})
        EXPECT_EQ(r.kind(), Error::Json);
    EXPECT_EQ(run(client().get<Named>("/204")).error().text(), "json error: invalid type: null, expected struct Named");

    srv.script("GET", "/extra", {200, R"({"zz":{"deep":[1,{"a":null}]},"name":"n","more":1})"});
    auto n = run(client().get<Named>("/extra")).value();
    EXPECT_EQ(n.name, "n");
    EXPECT_FALSE(n.note);

    srv.script("GET", "/bad", {200, "<html>"});
    EXPECT_EQ(run(client().get("/bad")).error().kind(), Error::Json);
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
        srv.script("GET", "/e", {c.status, c.body, "text/html"});
        auto r = run(client().get("/e"));
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), Error::api(static_cast<std::uint16_t>(c.status), c.message, c.code)) << r.error().debug();
    }
    srv.script("GET", "/e", {409, R"({"error":"M","code":"C"})"});
    EXPECT_EQ(run(client().get("/e")).error().text(), "api error (409): M");
}

TEST_F(Api, RedirectsAreNotFollowed) {
    Reply moved{302, ""};
    srv.script("GET", "/from", moved);
    srv.script("GET", "/to", {200, "{}"});
    // The scripted reply has no Location of its own; the status alone decides.
    auto r = run(client("tok").get("/from"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status(), 302);
    EXPECT_EQ(srv.request_count(), 1u);
}

TEST_F(Api, SequentialCallsReuseOneConnection) {
    srv.script("GET", "/v1/ping", {200, "{}"});
    auto c = client("tok");
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(run(c.get("/v1/ping"))) << i;
    EXPECT_EQ(srv.request_count(), 100u);
    EXPECT_EQ(srv.accepts(), 1u);
}

TEST_F(Api, ConcurrentCallsAllComplete) {
    srv.script("GET", "/c", {200, R"({"name":"x"})"});
    auto c = client();
    auto all = run([](ApiClient c) -> Task<int> {
        auto ex = co_await asio::this_coro::executor;
        std::vector<std::future<Result<Named>>> fs;
        for (int i = 0; i < 16; ++i) fs.push_back(asio::co_spawn(ex, c.get<Named>("/c"), asio::use_future));
        int ok = 0;
        for (auto& f : fs) {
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
    auto quick = api::HttpClient::make({.connect_timeout = 1s, .timeout = 300ms}).value();
    auto c = ApiClient::with_http(srv.base(), {}, quick);
    srv.script("GET", "/head", {200, "{}", "application/json", Reply::Stall::Head});
    srv.script("GET", "/body", {200, R"({"name":"slow"})", "application/json", Reply::Stall::Body});
    for (const char* path : {"/head", "/body"}) {
        auto r = run(c.get(path));
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().kind(), Error::Http) << path;
    }
    srv.release();
}

TEST(ApiTls, SelfSignedServerIsRefused) {
    TestServer tls({.tls = true});
    runtime::Runtime rt;
    auto http = api::HttpClient::make(api::api_settings()).value();
    EXPECT_TRUE(tls.base().starts_with("https://127.0.0.1:"));
    auto r = rt.block_on(ApiClient::with_http(tls.base(), std::string("tok"), http).get("/v1/me"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Http);
    EXPECT_EQ(tls.request_count(), 0u);
}

TEST(ApiSettings, TheSharedClientCarriesTheApiLimits) {
    using namespace std::chrono_literals;
    auto s = api::http_client()->settings();
    EXPECT_EQ(s.connect_timeout, 10s);
    EXPECT_EQ(s.timeout, 60s);
    EXPECT_EQ(s.idle_keep, 90s);
    EXPECT_EQ(s.tcp_keepalive, 30s);
}

TEST(PathChecks, PasskeyCredentialIds) {
    EXPECT_EQ(api::path_part("AZaz09-_").value(), "AZaz09-_");
    for (std::string bad : {"", "a/b", "a.b", "a=", "a%2F", "a+b", "\xC3\xA9", "a b"}) {
        auto r = api::path_part(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "invalid format: a passkey credential id is base64url");
    }
}

TEST(PathChecks, WebhookIds) {
    EXPECT_EQ(api::webhook_id_path("abcXYZ019").value(), "abcXYZ019");
    EXPECT_EQ(api::webhook_id_path("a/b").error().text(), "bad webhook id \"a/b\"");
    EXPECT_EQ(api::webhook_id_path("a-b").error().kind(), Error::Other);
    EXPECT_EQ(api::webhook_id_path("").error().text(), "bad webhook id \"\"");
    EXPECT_EQ(api::webhook_id_path("a\"\n").error().text(), "bad webhook id \"a\\\"\\n\"");
}

TEST(PathChecks, OutsideTextBecomesOneEscapedSegment) {
    EXPECT_EQ(api::segment("u-42", "user id").value(), "u-42");
    EXPECT_EQ(api::segment("../me?x#y", "user id").value(), "..%2Fme%3Fx%23y");
    for (std::string bad : {"", ".", ".."}) {
        auto r = api::segment(bad, "user id");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), Error::Format);
        EXPECT_NE(r.error().text().find("user id"), std::string::npos);
    }
}
