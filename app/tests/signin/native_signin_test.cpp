// The web sign-in server's client against the loopback web sign-in server:
// reading the start URL, the Google page, the refusal texts, no answer at
// all, and the headers, bodies and cookies the server sees.
#include "native_signin.hpp"
#include "task_wait.hpp"

#include <QCoroTask>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "refused_port.hpp"
#include "test_server.hpp"
#include "web_signin_server.hpp"
#include "real_core_calls.hpp"
#include "checked.hpp"

using tb::testing::last_of;

namespace native_signin_test {

using tb::app::NativeSignIn;
using tb::testing::Reply;
using tb::testing::WebSignInServer;
using Sent = NativeSignIn::Sent;

using tb::testing::text;

namespace {

// One text for both ways of getting no answer, a refused connection and a reply that does not come
// in time.
const QString no_answer = "Couldn't reach Tambrel. Check your internet connection and try again.";

// Builds the start URL on the test server's own address. The callers use the result without a null
// check, so the base, the state and the challenge must be ones that init accepts.
std::unique_ptr<NativeSignIn> attempt(const WebSignInServer& server, const QString& state = "st",
                                      const QString& challenge = "ch") {
    return NativeSignIn::init(text(server.base()) + "/sign-in?state=" + state + "&challenge=" + challenge);
}

}  // namespace

TEST(NativeSignIn, ReadsTheStartUrlStrictly) {
    // For a refused URL site is null and the other two are not compared; for an accepted one the
    // three values are what init must have read out of it.
    struct Case {
        const char* url;
        const char* site;  // nullptr: no object
        const char* state;
        const char* challenge;
    };
    const Case cases[] = {
        {"https://h.example/s?state=a&challenge=b", "https://h.example", "a", "b"},
        {"https://u@h.example:8443/s?state=a&challenge=b", "https://u@h.example:8443", "a", "b"},
        {"https://h.example/deep/path/?challenge=b&state=a#frag", "https://h.example", "a", "b"},
        {"https://h.example/s?state=a&state=z&challenge=b&challenge=y", "https://h.example", "a", "b"},
        {"https://h.example/s?state=a%20b&challenge=c%26d", "https://h.example", "a b", "c&d"},
        {"http://127.0.0.1:9/s?state=a&challenge=b", "http://127.0.0.1:9", "a", "b"},
        {"http://localhost:9/s?state=a&challenge=b", "http://localhost:9", "a", "b"},
        // Missing or empty values.
        {"https://h.example/s?challenge=b", nullptr, "", ""},
        {"https://h.example/s?state=a&challenge=", nullptr, "", ""},
        {"https://h.example/s?state&challenge=b", nullptr, "", ""},
        {"https://h.example/s?state=&state=a&challenge=b", nullptr, "", ""},
        {"https://h.example/s", nullptr, "", ""},
        // Clear text off this computer, other schemes, no host, no URL.
        {"http://h.example/s?state=a&challenge=b", nullptr, "", ""},
        {"http://127.0.0.1.example/s?state=a&challenge=b", nullptr, "", ""},
        {"ftp://h.example/s?state=a&challenge=b", nullptr, "", ""},
        {"file:///s?state=a&challenge=b", nullptr, "", ""},
        {"/s?state=a&challenge=b", nullptr, "", ""},
        {"h.example/s?state=a&challenge=b", nullptr, "", ""},
        {"https://h exa mple/s?state=a&challenge=b", nullptr, "", ""},
        {"", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        const auto made = NativeSignIn::init(c.url);
        // Refusal is a null pointer, with no partly filled object to look into.
        if (!c.site) {
            EXPECT_FALSE(made) << c.url;
            continue;
        }
        ASSERT_TRUE(made) << c.url;
        EXPECT_EQ(made->site().toString(), c.site) << c.url;
        EXPECT_EQ(made->state(), c.state) << c.url;
        EXPECT_EQ(made->challenge(), c.challenge) << c.url;
    }
}

// The address is built from the parsed values, not by editing the start URL: the path /s gives way
// to /device/start, while the user and the port stay.
TEST(NativeSignIn, TheGooglePage) {
    const auto made = NativeSignIn::init("https://u@h.example:8443/s?state=a%2Bb&challenge=c_d");
    ASSERT_TRUE(made);
    // The state is held decoded as a+b and must go out as a%2Bb again, since a bare plus in a
    // query is commonly read as a space. The fully encoded form shows what is really sent.
    EXPECT_EQ(made->googleURL().toString(QUrl::FullyEncoded),
              "https://u@h.example:8443/device/start?state=a%2Bb&challenge=c_d&provider=google");
}

TEST(NativeSignIn, TheRefusalTexts) {
    // An empty code stands for a reply that names none, in which case the status alone picks the
    // text.
    struct Case {
        int status;
        const char* code;
        const char* text;
    };
    // A known code goes before the status: NOT_INVITED is recognised even with 200, and
    // TOO_MANY_CODES with 400 does not give the text of a wrong code. Codes are matched with their
    // case, so account_disabled in small letters falls back to the text for 401. Statuses without
    // a text of their own, such as 302 and 0, get the general one.
    const Case cases[] = {
        {403, "ACCOUNT_DISABLED", "This account has been disabled."},
        {200, "NOT_INVITED", "This server is invite-only. Ask its owner to invite this address."},
        {429, "TOO_MANY_ATTEMPTS", "Too many tries. Ask for a new code."},
        {429, "TOO_SOON", "A code was just sent. Wait a minute before asking again."},
        {429, "", "Too many codes asked for. Try again later."},
        {400, "TOO_MANY_CODES", "Too many codes asked for. Try again later."},
        {400, "", "That code is wrong or has expired."},
        {401, "account_disabled", "That code is wrong or has expired."},
        {404, "", "Tambrel's sign-in isn't available right now. Try again later."},
        {500, "", "Tambrel is having trouble right now. Try again in a moment."},
        {503, "", "Tambrel is having trouble right now. Try again in a moment."},
        {403, "", "Couldn't sign in. Try again."},
        {302, "", "Couldn't sign in. Try again."},
        {0, "", "Couldn't sign in. Try again."},
    };
    for (const auto& c : cases) EXPECT_EQ(NativeSignIn::message(c.status, c.code), c.text) << c.status << c.code;
}

TEST(NativeSignIn, AskingForACodeTakesTooSoonAsAnAnswer) {
    // A row has either sent or error: an empty sent means that the call must fail with that text.
    struct Case {
        int status;
        const char* body;
        std::optional<Sent> sent;
        const char* error;
    };
    // TOO_SOON and TOO_MANY_CODES come back as values whatever the status, here 200 or 429, so the
    // caller can go on to the code entry. An unknown code such as SLOW_DOWN leaves the choice to
    // the status and is an error. With 200 the body need not even be JSON.
    const Case cases[] = {
        {200, R"({"success": true})", Sent::Sent, nullptr},
        {200, "not json", Sent::Sent, nullptr},
        {200, R"({"code": "TOO_SOON"})", Sent::TooSoon, nullptr},
        {429, R"({"code": "TOO_SOON"})", Sent::TooSoon, nullptr},
        {429, R"({"code": "TOO_MANY_CODES"})", Sent::TooManyCodes, nullptr},
        {429, R"({"code": "SLOW_DOWN"})", std::nullopt, "Too many codes asked for. Try again later."},
        {429, "", std::nullopt, "Too many codes asked for. Try again later."},
        {404, "<html>no</html>", std::nullopt, "Tambrel's sign-in isn't available right now. Try again later."},
        {403, R"({"code": "ACCOUNT_DISABLED"})", std::nullopt, "This account has been disabled."},
        {403, R"({"code": "NOT_INVITED"})", std::nullopt, "This server is invite-only. Ask its owner to invite this address."},
        {429, R"({"code": "TOO_MANY_ATTEMPTS"})", std::nullopt, "Too many tries. Ask for a new code."},
        {302, "", std::nullopt, "Couldn't sign in. Try again."},
    };
    for (const auto& c : cases) {
        // A new server for each row, so the request count below starts from zero. It has no
        // service behind it, as asking for a code stops short of the hand-off.
        WebSignInServer server(nullptr);
        server.script("/api/auth/email-otp/send-verification-otp", Reply{c.status, c.body});
        const auto sent = tb::testing::waitFor(attempt(server)->sendCode("ann@example.com"));
        if (c.sent) {
            // gtest evaluates the streamed text just when the check fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(sent.has_value()) << c.status << c.body << sent.error().message.toStdString();
            EXPECT_EQ(*sent, *c.sent) << c.status << c.body;
        } else {
            ASSERT_FALSE(sent.has_value()) << c.status << c.body;
            EXPECT_EQ(sent.error().message, c.error) << c.status << c.body;
            // This code marks a refusal by the server; no answer at all has the code network.
            EXPECT_EQ(sent.error().code, "error") << c.status << c.body;
        }
        // One request for one call: neither a redirect status nor a refusal makes the client send
        // again.
        EXPECT_EQ(server.requests().size(), 1u) << "no redirect followed: " << c.status;
    }
}

TEST(NativeSignIn, CheckingACodeRefuses) {
    // verify makes two requests, the sign-in with the code and then /device/session. The path says
    // which of them gets the scripted reply.
    struct Case {
        const char* path;
        int status;
        const char* body;
        const char* error;
    };
    // TOO_SOON is an error here, unlike when asking for a code. In the hand-off rows a link that
    // is not a string and a body that is not an object both end in the general text, and a 500 is
    // refused although its body carries a link, so the status is judged first.
    const Case cases[] = {
        {"/api/auth/sign-in/email-otp", 429, R"({"code": "TOO_MANY_CODES"})", "Too many codes asked for. Try again later."},
        {"/api/auth/sign-in/email-otp", 429, R"({"code": "TOO_SOON"})",
         "A code was just sent. Wait a minute before asking again."},
        {"/api/auth/sign-in/email-otp", 401, "", "That code is wrong or has expired."},
        {"/api/auth/sign-in/email-otp", 502, "<html><body>Bad gateway</body></html>",
         "Tambrel is having trouble right now. Try again in a moment."},
        {"/api/auth/sign-in/email-otp", 403, "{}", "Couldn't sign in. Try again."},
        {"/api/auth/sign-in/email-otp", 404, "{}", "Tambrel's sign-in isn't available right now. Try again later."},
        {"/device/session", 200, R"({"deepLink": 7})", "Couldn't sign in. Try again."},
        {"/device/session", 200, "[]", "Couldn't sign in. Try again."},
        {"/device/session", 500, R"({"deepLink": "tambrel://x"})",
         "Tambrel is having trouble right now. Try again in a moment."},
    };
    for (const auto& c : cases) {
        WebSignInServer server(nullptr);
        server.script(c.path, Reply{c.status, c.body});
        // In the /device/session rows the sign-in is not scripted, so the server has to take this
        // code for the second request to be made.
        const auto link = tb::testing::waitFor(attempt(server)->verify("ann@example.com", "123456"));
        ASSERT_FALSE(link.has_value()) << c.path << c.status;
        EXPECT_EQ(link.error().message, c.error) << c.path << c.status;
    }
}

TEST(NativeSignIn, NoAnswerIsANetworkFailure) {
    {
        // Nothing answers on this port, so the connection itself fails.
        const auto made = NativeSignIn::init(QString("http://127.0.0.1:%1/s?state=a&challenge=b").arg(tb::testing::refused_port()));
        ASSERT_TRUE(made);
        const auto sent = tb::testing::waitFor(made->sendCode("ann@example.com"));
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().message, no_answer);
        EXPECT_EQ(sent.error().code, "network");
    }
    {
        WebSignInServer server(nullptr);
        // The connection succeeds, but the server holds the reply back until release, so it is the
        // client's timeout that ends the wait.
        server.script("/api/auth/email-otp/send-verification-otp", Reply{200, "{}", "application/json", Reply::Stall::Head});
        auto made = attempt(server);
        // Shortened so that the test does not sit through the usual timeout.
        made->timeout = std::chrono::milliseconds(200);
        const auto sent = tb::testing::waitFor(made->sendCode("ann@example.com"));
        // Done before the checks, because a failing ASSERT leaves the test at once and the server
        // would still be holding its reply.
        server.release();
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().message, no_answer);
        EXPECT_EQ(sent.error().code, "network");
    }
}

TEST(NativeSignIn, HeadersBodiesAndCookiesAsTheServerSeesThem) {
    tb::testing::TestServer service;
    // Given a real service this time, as the hand-off has to produce a link and not a scripted
    // reply.
    WebSignInServer server(&service);
    server.set_code("424242");
    auto first = attempt(server, "s1", "c1");
    ASSERT_TRUE(tb::testing::waitFor(first->sendCode("ann@example.com")).has_value());
    // The wrong code stops verify after its first request, and the same attempt can still be used
    // with the right one.
    const auto wrong = tb::testing::waitFor(first->verify("ann@example.com", "000000"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "That code is wrong or has expired.");
    const auto link = tb::testing::waitFor(first->verify("ann@example.com", "424242"));
    ASSERT_TRUE(link.has_value()) << link.error().message.toStdString();
    EXPECT_TRUE(link->startsWith("tambrel://")) << link->toStdString();

    auto requests = server.requests();
    // One request for sending the code, one for the wrong code and two for the right one, the
    // sign-in and the hand-off.
    ASSERT_EQ(requests.size(), 4u);
    const char* paths[] = {"/api/auth/email-otp/send-verification-otp", "/api/auth/sign-in/email-otp",
                           "/api/auth/sign-in/email-otp", "/device/session"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& r = requests[i];
        EXPECT_EQ(r.method, "POST") << i;
        EXPECT_EQ(r.target, paths[i]) << i;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << i;
        EXPECT_EQ(r.header("Accept"), "application/json") << i;
        EXPECT_EQ(r.header("Origin"), server.base()) << i;
    }
    // Compared as parsed JSON, so the order of the keys and the spacing do not matter, while a
    // surplus or missing field does.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"email", "ann@example.com"}, {"type", "sign-in"}}));
    EXPECT_EQ(nlohmann::json::parse(requests[2].body), nlohmann::json({{"email", "ann@example.com"}, {"otp", "424242"}}));
    EXPECT_EQ(nlohmann::json::parse(requests[3].body), nlohmann::json({{"state", "s1"}, {"challenge", "c1"}}));
    // Only the hand-off after the right code carries the cookie it set.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].header("Cookie"), std::nullopt) << i;
    // The client has kept the cookie from the sign-in and returns it by itself, which ties the
    // hand-off to that sign-in.
    EXPECT_EQ(requests[3].header("Cookie"), "session=" + server.session_cookie());

    // A new attempt starts with no cookies: its hand-off is refused.
    auto second = attempt(server, "s2", "c2");
    // Calls the hand-off without a sign-in before it. The cookie belongs to the first attempt
    // object and is not shared, so the server sees no session although one was opened moments ago.
    const auto refused = tb::testing::waitFor(second->handoff());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "That code is wrong or has expired.");
    EXPECT_EQ(last_of(server.requests()).header("Cookie"), std::nullopt);
}

}  // namespace native_signin_test
