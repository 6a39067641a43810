// The loopback service as the local trial server runs it: its state saved
// after each change and restored by a server on the same port, which the
// core's sessions and recovery codes still work against; the device-code
// page; the web sign-in pages with mailed codes and the provider page,
// ending in hand-off links the core completes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <optional>

#include "calls.hpp"
#include "test_server.hpp"
#include "web_signin_server.hpp"

namespace tb::service {
namespace {

using test::Computer;
using tb::testing::TestServer;
using tb::testing::WebSignInServer;

// The last state a server handed out.
struct Saved {
    // The callback and the reader share this lock, so a server may report a change on a thread
    // other than the test's.
    std::mutex m;
    nlohmann::json last;
    // The callback holds a pointer to this object, so a Saved has to be declared before the server
    // it listens to and outlive it. Each change overwrites the one before.
    void keep(TestServer& server) {
        server.on_change([this](const nlohmann::json& state) {
            std::lock_guard g(m);
            last = state;
        });
    }
    // Returns a copy made under the lock, which later changes don't touch. It is a null JSON value
    // until the first change is reported.
    nlohmann::json get() {
        std::lock_guard g(m);
        return last;
    }
};

TEST(TrialServer, AccountsSessionsAndVaultsOutliveARestart) {
    Saved saved;
    Computer first;
    std::string code;
    int port = 0;
    {
        // The inner block destroys the first server before the second one asks for the same port.
        // The port has to match because the first computer's session was made against this base
        // address.
        TestServer server;
        port = server.port();
        // Registered before the sign-in, so the changes made by the sign-in and the vault creation
        // both reach the saved state.
        saved.keep(server);
        first.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        code = first.create_vault().at("recovery_code");
    }
    TestServer again(TestServer::Options{.port = port});
    ASSERT_TRUE(again.restore(saved.get()));
    // A restored server has to give back the same document it was given, so a second restart would
    // start from equal state.
    EXPECT_EQ(again.state(), saved.get());
    // The session from before the restart still signs the first computer in.
    EXPECT_EQ(first.must("me").at("email"), "ana@example.com");
    // The account's vault and recovery wrap are still there for a new device.
    Computer second;
    // A sign-in with the same email would also work on an empty server; it is has_vault that shows
    // the account was carried over.
    EXPECT_EQ(second.must("login_dev", {{"server", again.base()}, {"email", "ana@example.com"}, {"device_name", "laptop"}})
                  .at("has_vault"),
              true);
    // The recovery code came from the first computer while the earlier server ran, but the vault
    // key is the second computer's own.
    EXPECT_TRUE(second.must("open_with_recovery_code", {{"recovery_code", code}, {"vault_key", second.vault_key()}})
                    .is_object());
    // Equal identities show that the recovery code opened the same vault rather than starting
    // another one.
    EXPECT_EQ(second.must("identity"), first.must("identity"));
}

// Apart from the first two entries, which have the wrong top-level type, each bad document is a
// good state with a single change, so a refusal can be put down to that change.
TEST(TrialServer, AStateItDidNotWriteChangesNothing) {
    TestServer server;
    server.add_account("ana@example.com");
    const nlohmann::json good = server.state();
    const auto without = [&](const char* key) {
        nlohmann::json s = good;
        s.erase(key);
        return s;
    };
    // Assigning through a JSON pointer replaces a value that is there and creates one that isn't:
    // the email path overwrites a field with 7, while the tok-stray path adds a token whose user
    // has no account.
    const auto with = [&](const nlohmann::json::json_pointer& at, nlohmann::json value) {
        nlohmann::json s = good;
        s[at] = std::move(value);
        return s;
    };
    const nlohmann::json bad[] = {
        nullptr,
        nlohmann::json::array(),
        without("accounts"),
        without("tokens"),
        without("secrets"),
        with("/accounts/u-ana@example.com/email"_json_pointer, 7),
        with("/accounts/u-ana@example.com/vault"_json_pointer, "v"),
        with("/tokens/tok-stray"_json_pointer, "u-nobody"),
        with("/secrets/u-ana@example.com"_json_pointer, {{"projects", 1}}),
        with("/named_by_email"_json_pointer, "x"),
    };
    // Added after the good copy was taken, so the running state differs from what the bad
    // documents were built on. A restore that applied part of one before refusing it would lose
    // this account and show up in the comparison.
    server.add_account("bo@example.com");
    const nlohmann::json before = server.state();
    for (const auto& doc : bad) {
        EXPECT_FALSE(server.restore(doc)) << doc.dump();
        EXPECT_EQ(server.state(), before) << doc.dump();
    }
}

// The sign-in stays pending through opening the page and through refused confirmations. Only the
// exact user code together with an address completes it, and the next poll then reports that
// address.
TEST(TrialServer, TheDeviceCodePageApprovesTheWaitingSignIn) {
    TestServer server;
    Computer c;
    const auto started = c.must("login_device_start", {{"server", server.base()}});
    const std::string page = started.at("verify_url");
    ASSERT_TRUE(page.starts_with(server.base() + "/"));
    httplib::Client client("127.0.0.1", server.port());
    // The client is already bound to the host and port, so the base address is cut off and the
    // path with its query remains. The prefix check above makes that cut valid.
    const auto form = client.Get(page.substr(server.base().size()));
    ASSERT_EQ(form->status, 200);
    EXPECT_NE(form->body.find("action=\"/device/confirm\""), std::string::npos);
    EXPECT_EQ(c.must("login_device_poll").at("pending"), true);
    const std::string code = started.at("user_code");
    // Builds the query with escaping, so the @ in an address arrives intact, and gives back just
    // the status.
    const auto confirm = [&](const std::string& user_code, const std::string& email) {
        return client.Get("/device/confirm?" +
                          httplib::detail::params_to_query_str({{"user_code", user_code}, {"email", email}}))
            ->status;
    };
    // Near misses change nothing.
    EXPECT_EQ(confirm(code + "x", "ana@example.com"), 404);
    EXPECT_EQ(confirm(code, ""), 404);
    EXPECT_EQ(confirm("", "ana@example.com"), 404);
    // Still pending after three refusals, so the same code can be used for the right confirmation
    // below.
    EXPECT_EQ(c.must("login_device_poll").at("pending"), true);
    EXPECT_EQ(confirm(code, "ana@example.com"), 200);
    EXPECT_EQ(c.must("login_device_poll").at("email"), "ana@example.com");
}

// Member order matters here: the pages take the service's address, their mail callback uses the
// mutex and the optional, and the client needs the pages' port. Destruction runs in reverse, so
// what the callback touches outlives the pages server.
struct Pages : ::testing::Test {
    TestServer service;
    std::mutex m;
    // Holds just the latest mail, since emplace replaces an earlier pair, and is empty until one
    // is sent.
    std::optional<std::pair<std::string, std::string>> mailed;
    WebSignInServer pages{&service, {.mail = [this](const std::string& email, const std::string& code) {
                                         std::lock_guard g(m);
                                         mailed.emplace(email, code);
                                     }}};
    httplib::Client client{"127.0.0.1", pages.port()};

    // Done in the constructor so that it comes before a test body starts a web sign-in with the
    // service's address.
    Pages() { pages.announce(service); }

    httplib::Result post(const std::string& path, const nlohmann::json& body, const httplib::Headers& headers = {}) {
        return client.Post(path, headers, body.dump(), "application/json");
    }
    // The attempt's state and challenge from the core's start address.
    static std::pair<std::string, std::string> attempt(const std::string& url) {
        httplib::Params params;
        // Parsing also undoes the percent-encoding, so the values can go straight into a JSON body
        // or be encoded again for a query. Both names are expected in the address.
        httplib::detail::parse_query_text(url.substr(url.find('?') + 1), params);
        return {params.find("state")->second, params.find("challenge")->second};
    }
};

// The wrong tries come before the right one to show that they don't use the code up; the repeat
// afterwards shows that a success does.
TEST_F(Pages, AMailedCodeSignsInOnceAndOnlyForItsAddress) {
    Computer c;
    const auto started = c.must("login_web_start", {{"server", service.base()}});
    const auto [state, challenge] = attempt(started.at("url"));
    ASSERT_EQ(post("/api/auth/email-otp/send-verification-otp", {{"email", "ana@example.com"}, {"type", "sign-in"}})->status,
              200);
    ASSERT_TRUE(mailed);
    const std::string code = mailed->second;
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(mailed->first, "ana@example.com");
    // Near misses: another address, another code, no code.
    EXPECT_EQ(post("/api/auth/sign-in/email-otp", {{"email", "bo@example.com"}, {"otp", code}})->status, 401);
    // Picks a code that is sure to be wrong: 000000, unless that is the mailed one, in which case
    // 111111.
    EXPECT_EQ(post("/api/auth/sign-in/email-otp", {{"email", "ana@example.com"}, {"otp", code == "000000" ? "111111" : "000000"}})
                  ->status,
              401);
    EXPECT_EQ(post("/api/auth/sign-in/email-otp", {{"email", "ana@example.com"}})->status, 401);
    const auto right = post("/api/auth/sign-in/email-otp", {{"email", "ana@example.com"}, {"otp", code}});
    ASSERT_EQ(right->status, 200);
    EXPECT_EQ(post("/api/auth/sign-in/email-otp", {{"email", "ana@example.com"}, {"otp", code}})->status, 401);
    // Keeps the name=value part before the first semicolon, because attributes such as the path
    // don't belong in a Cookie request header.
    const std::string cookie = right->get_header_value("Set-Cookie").substr(0, right->get_header_value("Set-Cookie").find(';'));
    // The cookie says who signed in, while state and challenge tie the link to the attempt this
    // computer started, which is why the same computer has to complete it.
    const auto handed = post("/device/session", {{"state", state}, {"challenge", challenge}}, {{"Cookie", cookie}});
    ASSERT_EQ(handed->status, 200);
    const std::string link = nlohmann::json::parse(handed->body).at("deepLink");
    EXPECT_EQ(c.must("login_web_complete", {{"callback_url", link}, {"device_name", "desk"}}).at("email"),
              "ana@example.com");
}

TEST_F(Pages, TheProviderPageSendsTheBrowserToAHandOffLink) {
    Computer c;
    const auto started = c.must("login_web_start", {{"server", service.base()}});
    const auto [state, challenge] = attempt(started.at("url"));
    const auto page = client.Get("/device/start?" + httplib::detail::params_to_query_str(
                                                         {{"state", state}, {"challenge", challenge}, {"provider", "google"}}));
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("action=\"/device/finish\""), std::string::npos);
    // The form has to carry the state along, or the finish request could not name the attempt.
    EXPECT_NE(page->body.find("value=\"" + state + "\""), std::string::npos);
    // What the page's form sends; without an address there is no link.
    EXPECT_EQ(client.Get("/device/finish?" + httplib::detail::params_to_query_str({{"state", state}, {"challenge", challenge}}))
                  ->status,
              400);
    const auto finished = client.Get("/device/finish?" + httplib::detail::params_to_query_str(
                                                             {{"state", state}, {"challenge", challenge}, {"email", "gu@example.com"}}));
    // The httplib client doesn't follow redirects unless told to, so the 302 itself is seen and
    // its Location can be handed to the core.
    ASSERT_EQ(finished->status, 302);
    EXPECT_EQ(c.must("login_web_complete", {{"callback_url", finished->get_header_value("Location")}, {"device_name", "desk"}})
                  .at("email"),
              "gu@example.com");
}

TEST_F(Pages, ThePageShowsTheAttemptAsText) {
    // The state decodes to a quote, a closing bracket and a script tag. Written raw into the value
    // attribute it would end the attribute and open a tag, so the page has to contain the escaped
    // form.
    const auto page = client.Get("/device/start?state=%22%3E%3Cscript%3E&challenge=c&provider=google");
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
    EXPECT_NE(page->body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
}

}  // namespace
}  // namespace tb::service
