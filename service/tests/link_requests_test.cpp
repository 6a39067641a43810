// Link requests through the account: a new computer N posts its code to the
// account's mailbox, and A, holding the whole vault, lists and answers it.
#include <limits>
#include <thread>

#include "api.hpp"
#include "b64.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "fake_sharing.hpp"
#include "link_api.hpp"
#include "test_server.hpp"
#include "vault.hpp"

namespace tb::service::link_request_tests {
namespace {

using namespace std::chrono_literals;
using pairing::LinkRequest;
using test::Answer;
using test::Computer;

// The tests compare this id with `from_user_id`, so it must equal the id the test server gives the
// account of this address.
constexpr const char* email = "me@example.com";
std::string uid() { return std::string("u-") + email; }
// A's fixed clock starts here. Planted messages are dated relative to it, so their age is exact
// and doesn't depend on how long a test runs.
const Time now = Time::from_unix(1'800'000'000);

// Both computers are signed in to one account, but only A creates a vault. The server and the
// clock are declared before the computers and so destroyed after them: A's service keeps a plain
// pointer to the clock.
struct LinkRequests : ::testing::Test {
    testing::TestServer server;
    FixedClock clock{now};
    Computer a, n;
    void SetUp() override {
        // With no LAN address to find, a code has one only when a test passes `host`. That decides
        // whether an approval reports "lan" or "account".
        for (auto* c : {&a, &n}) c->service().lan_ip = [] { return std::optional<std::string>(); };
        a.service().clock = &clock;
        a.create_vault();
        a.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        n.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "new"}});
    }
    // Reads the server's store directly rather than through a request, so looking here doesn't
    // disturb scripted answers. Messages keep the mailbox order.
    std::vector<nlohmann::json> mail(std::string_view kind) {
        std::vector<nlohmann::json> out;
        for (auto& m : server.sharing().mailbox(uid()))
            if (m["kind"] == kind) out.push_back(m);
        return out;
    }
    bool in_mailbox(const std::string& id) {
        for (auto& m : server.sharing().mailbox(uid()))
            if (m["id"] == id) return true;
        return false;
    }
    // A message as the server would hold it, with its own id.
    std::string plant(std::string kind, std::string payload, Time created, std::string from = uid()) {
        // The counter gives each planted message its own id within a test, so the same code can be
        // posted several times and still be told apart.
        std::string id = "m-" + std::to_string(++planted_);
        server.sharing().post(uid(), {{"id", id}, {"from_user_id", from}, {"kind", kind}, {"payload", payload},
                                      {"created_at", created.rfc3339()}});
        return id;
    }
    std::string code(Computer& c, json::Value params = json::Value::object()) {
        return c.must("link_start", std::move(params)).at("code");
    }
    // Counts since the last `clear_requests`, by prefix: "/v1/mailbox/" with the final slash
    // matches only calls on a single message, while "/v1/mailbox" also matches a post to the
    // mailbox itself.
    std::size_t sent(std::string_view method, std::string_view target_start) {
        std::size_t count = 0;
        for (const auto& r : server.requests())
            if (r.method == method && r.target.starts_with(target_start)) ++count;
        return count;
    }
    int planted_ = 0;
};

TEST_F(LinkRequests, AskLeavesOneRequestPerComputerName) {
    EXPECT_EQ(n.call("link_ask").error(), "start linking first");
    // Asks twice under one name with two different codes. The second request has to replace the
    // first, since the first code is no longer the one N waits on.
    code(n, {{"device_name", "Laptop"}});
    EXPECT_TRUE(n.must("link_ask").is_null());
    auto started = n.must("link_start", {{"device_name", "Laptop"}});
    n.must("link_ask");
    Computer other;
    other.must("login_dev", {{"server", server.base()}, {"email", email}});
    other.service().lan_ip = [] { return std::optional<std::string>(); };
    code(other, {{"device_name", "Tablet"}});
    other.must("link_ask");
    // Not a link code, and a request of another account's computer: both stay.
    plant("link_request", "hello", now);
    // Carries Laptop's own valid code, so nothing but the sender can keep it out of A's list.
    plant("link_request", started.at("code"), now, "u-eve@example.com");

    auto requests = mail("link_request");
    // Four are one Laptop, one Tablet and the two planted ones; without the replacement there
    // would be five.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["payload"], started.at("code"));
    EXPECT_EQ(requests[0]["from_user_id"], uid());
    EXPECT_EQ(LinkRequest::from_code(requests[1]["payload"].get<std::string>())->name, "Tablet");

    // A sees both computers of its own account, with the confirmation N shows.
    clock.set(Time::parse(requests[0]["created_at"].get<std::string>()).value());
    auto listed = a.must("link_requests");
    ASSERT_EQ(listed.size(), 2u) << listed;
    // Compares the whole entry, so an extra field fails too. The confirmation equals the one
    // `link_start` gave N, which lets a person match the two screens.
    EXPECT_EQ(listed[0], json::Value({{"id", requests[0]["id"]},
                                      {"name", "Laptop"},
                                      {"confirmation", started.at("confirmation")},
                                      {"created_at", requests[0]["created_at"]}}));
    EXPECT_EQ(listed[1].at("name"), "Tablet");
    // The unreadable one and the other account's are gone.
    EXPECT_EQ(mail("link_request").size(), 2u);

    // Starting a link needs no account; only posting the code to a mailbox does.
    Computer signed_out;
    code(signed_out);
    EXPECT_EQ(signed_out.call("link_ask").error(), "sign in first");
}

TEST_F(LinkRequests, ARequestWaitsFor900Seconds) {
    auto c = code(n);
    struct Case {
        Time created;
        bool listed;
    };
    // The limit is inclusive and counts fractions: an age of exactly 900 s is still listed, while
    // 901 s less 0.999 s, or 900.001 s, is not. A creation time ahead of A's clock is no reason to
    // drop a request.
    const Case cases[] = {
        {now, true},
        {now.plus_secs(-900), true},
        {Time::from_unix(now.secs - 901, 999'000'000), false},  // 900.001 s
        {now.plus_secs(-901), false},
        {now.plus_secs(60), true},  // the server's clock runs ahead
    };
    std::vector<std::string> ids;
    for (const auto& k : cases) ids.push_back(plant("link_request", c, k.created));
    auto listed = a.must("link_requests");
    std::vector<std::string> shown;
    for (const auto& e : listed) shown.push_back(e.at("id"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Looks entries up by id, as all five share one code. A request too old to list is also
        // deleted from the mailbox by the listing.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), ids[i]), cases[i].listed ? 1 : 0) << i;
        EXPECT_EQ(in_mailbox(ids[i]), cases[i].listed) << i;
    }
    // Fractions show in the entry's time.
    auto id = plant("link_request", c, Time::from_unix(now.secs - 10, 500'000'000));
    for (const auto& e : a.must("link_requests"))
        if (e.at("id") == id) EXPECT_EQ(e.at("created_at"), Time::from_unix(now.secs - 10, 500'000'000).rfc3339());
}

TEST_F(LinkRequests, OnlyDevicesThatCanApproveAsk) {
    // No account: nothing is asked of the server.
    Computer alone;
    alone.create_vault();
    server.clear_requests();
    EXPECT_EQ(alone.must("link_requests"), json::Value::array());
    // With nothing to wait for, the call returns at once with the caller's cursor unchanged.
    // `idle` tells this apart from a wait that reached the server, whose result has no such field.
    EXPECT_EQ(alone.must("link_requests_wait", {{"since", 42}}),
              json::Value({{"requests", json::Value::array()}, {"since", 42}, {"idle", true}}));
    // A device holding some buckets only, signed in.
    auto started = n.must("link_start", {{"host", "127.0.0.1"}});
    // Receiving and approving over the LAN need each other, so N receives on its own thread. The
    // main thread leaves N alone until the join.
    std::thread waiting([&] { n.must("link_receive", {{"vault_key", n.vault_key()}}); });
    // An empty bucket list makes this a partial share: N gets a vault without the master key.
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}, {"buckets", json::Value::array()}}).at("via"), "lan");
    tb::testing::within("the waiting thread to end", [&] { waiting.join(); });
    n.must("login_dev", {{"server", server.base()}, {"email", email}});
    // The two preconditions of what follows: N has an account but no master key, so the empty
    // results below come from the missing key and not from being signed out.
    ASSERT_TRUE(n.service().cfg().value()->account);
    ASSERT_FALSE(n.service().cfg().value()->master_key());
    Computer other;
    // A request that A could list is waiting, so N's empty list can't be put down to an empty
    // mailbox.
    plant("link_request", code(other), now);
    server.clear_requests();
    EXPECT_EQ(n.must("link_requests"), json::Value::array());
    EXPECT_EQ(n.must("link_requests_wait"), json::Value({{"requests", json::Value::array()}, {"since", 0}, {"idle", true}}));
    EXPECT_EQ(server.request_count(), 0u);

    // The lock is checked before anything else: even an id that no message has gives "locked".
    a.must("lock");
    for (const char* m : {"link_requests", "link_requests_wait", "link_request_answer"})
        EXPECT_EQ(a.call(m, {{"id", "1"}}).code(), "locked") << m;
}

TEST_F(LinkRequests, WaitMovesTheCursorPastEveryMessage) {
    struct Case {
        json::Value since;
        std::string sent;
    };
    // Only an integer that fits in a signed 64-bit value is passed on, negative ones included.
    // Text, a fraction, null and the largest unsigned value all start from 0.
    const Case cases[] = {{-5, "-5"}, {"abc", "0"}, {1.5, "0"}, {nullptr, "0"}, {12, "12"},
                          {std::numeric_limits<std::uint64_t>::max(), "0"}};
    for (const auto& c : cases) {
        server.clear_requests();
        auto r = a.must("link_requests_wait", {{"since", c.since}});
        EXPECT_EQ(server.last().target, "/v1/mailbox/wait?kind=link_request&since=" + c.sent) << c.since;
        EXPECT_EQ(r.at("requests"), json::Value::array());
        // An empty mailbox leaves the cursor where the request put it.
        EXPECT_EQ(r.at("since").get<std::int64_t>(), std::stoll(c.sent));
        EXPECT_FALSE(r.contains("idle"));
    }

    // Every one expired and deleted, yet the cursor moves to the newest.
    auto c = code(n);
    auto old1 = plant("link_request", c, now.plus_secs(-2000));
    auto old2 = plant("link_request", c, Time::from_unix(now.secs - 1000, 123'456'789));
    auto r = a.must("link_requests_wait", {{"since", 0}});
    EXPECT_EQ(r.at("requests"), json::Value::array());
    // The cursor is the newest creation time in milliseconds, with the rest cut off: 1,799,999,000
    // s and 123,456,789 ns give 1,799,999,000,123. Were it left at 0, the next wait would start
    // from the beginning again.
    EXPECT_EQ(r.at("since"), (now.secs - 1000) * 1000 + 123);
    EXPECT_FALSE(in_mailbox(old1));
    EXPECT_FALSE(in_mailbox(old2));

    // A waiting one comes back; the cursor never goes below the one sent.
    auto fresh = plant("link_request", c, now.plus_secs(-1));
    r = a.must("link_requests_wait", {{"since", (now.secs - 5) * 1000}});
    ASSERT_EQ(r.at("requests").size(), 1u);
    EXPECT_EQ(r.at("requests")[0].at("id"), fresh);
    EXPECT_EQ(r.at("since"), (now.secs - 1) * 1000);
    // The newest message is now 6 s older than the cursor sent. The result is the larger of the
    // two, so a cursor can't step back.
    r = a.must("link_requests_wait", {{"since", (now.secs + 5) * 1000}});
    EXPECT_EQ(r.at("since"), (now.secs + 5) * 1000);
}

TEST_F(LinkRequests, WaitLeavesMessagesOfOtherKinds) {
    auto c = code(n);
    auto grant = plant("grant", "sealed bytes", now);
    auto pairing = plant("pairing", "0011223344556677.bm8", now);
    auto request = plant("link_request", c, now.plus_secs(-3));
    auto msg = [&](const std::string& id) {
        for (auto& m : server.sharing().mailbox(uid()))
            if (m["id"] == id) return m;
        return nlohmann::json();
    };
    // The scripted answer holds all three kinds although only `link_request` was asked for, so the
    // sorting has to happen on A's side.
    auto body = nlohmann::json::array({msg(grant), msg(pairing), msg(request)});
    // Makes the grant the newest, in the answer only; the stored message keeps its time. The
    // cursor must follow it to `now` + 2 s even though it isn't listed, while the request itself
    // is 3 s old.
    body[0]["created_at"] = now.plus_secs(2).rfc3339();
    server.script_once("GET", "/v1/mailbox/wait?kind=link_request&since=0", {200, body.dump()});
    auto r = a.must("link_requests_wait");
    ASSERT_EQ(r.at("requests").size(), 1u);
    EXPECT_EQ(r.at("since"), (now.secs + 2) * 1000);
    EXPECT_TRUE(in_mailbox(grant));
    EXPECT_TRUE(in_mailbox(pairing));
    EXPECT_EQ(sent("DELETE", "/v1/mailbox/"), 0u);
}

TEST_F(LinkRequests, DenyingSendsNoToTheRequestTag) {
    auto started = n.must("link_start");
    n.must("link_ask");
    auto req = mail("link_request").at(0);
    std::string id = req["id"];
    clock.set(Time::parse(req["created_at"].get<std::string>()).value());
    // N recognizes its answer by this tag, derived from the ephemeral key in its code. The payload
    // is the tag, a dot and the base64 of the answer.
    auto tag = hex_tag(LinkRequest::from_code(started.at("code").get<std::string>())->ephemeral);
    // Only a boolean true allows. A missing value (the null case), false, "yes" and 1 all deny.
    // Denying also works without a listing first, as this test never makes one.
    for (json::Value allow : {json::Value(), json::Value(false), json::Value("yes"), json::Value(1)}) {
        json::Value params{{"id", id}};
        if (!allow.is_null()) params["allow"] = allow;
        ASSERT_TRUE(a.must("link_request_answer", params).is_null()) << allow;
        EXPECT_FALSE(in_mailbox(id));
        auto answers = mail("pairing");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]["payload"], tag + "." + b64::enc(crypto::BytesView(reinterpret_cast<const std::uint8_t*>("no"), 2)));
        // The tag is 16 characters and the dot one, so the answer starts at 17; the base64 has no
        // padding.
        EXPECT_EQ(answers[0]["payload"].get<std::string>().substr(17), "bm8");
        // Again for the next form.
        auto api = a.service().api().value();
        // Clears the answer so that the next round again finds exactly one, then plants the same
        // code under a new id; the tag stays the same.
        ASSERT_TRUE(block_here(api.delete_mail(answers[0]["id"].get<std::string>())));
        id = plant("link_request", started.at("code"), now);
    }
    EXPECT_EQ(a.call("link_request_answer", {{"id", 5}}).error(), "id");
    EXPECT_EQ(a.call("link_request_answer").error(), "id");
    // Even a denial needs the tag from the code, so an unreadable code ends in an error and the
    // message stays.
    auto unreadable = plant("link_request", "tblink1:!!", now);
    EXPECT_TRUE(a.call("link_request_answer", {{"id", unreadable}}).error().starts_with("invalid format: base64"));
    EXPECT_TRUE(in_mailbox(unreadable));
}

TEST_F(LinkRequests, AllowingSendsTheVaultToTheShownRequest) {
    auto started = n.must("link_start", {{"host", "127.0.0.1"}});
    n.must("link_ask");
    auto req = mail("link_request").at(0);
    std::string id = req["id"];
    clock.set(Time::parse(req["created_at"].get<std::string>()).value());

    // Not shown by a listing of this run yet.
    EXPECT_EQ(a.call("link_request_answer", {{"id", id}, {"allow", true}}).error(), "the request is no longer waiting");
    EXPECT_TRUE(in_mailbox(id));
    // The listing is what makes the request allowable: A remembers the code it showed under this
    // id.
    ASSERT_EQ(a.must("link_requests").size(), 1u);

    Answer got;
    // `got` is written by this thread and read only after the join.
    std::thread waiting([&] { got = n.call("link_receive", {{"vault_key", n.vault_key()}}); });
    EXPECT_EQ(a.must("link_request_answer", {{"id", id}, {"allow", true}}), json::Value({{"via", "lan"}}));
    tb::testing::within("the waiting thread to end", [&] { waiting.join(); });
    ASSERT_TRUE(got.ok()) << got;
    EXPECT_EQ(got.value().at("full_access"), true);
    // A delivered answer removes the request, so a second one finds nothing to allow.
    EXPECT_FALSE(in_mailbox(id));
    EXPECT_EQ(a.call("link_request_answer", {{"id", id}, {"allow", true}}).error(), "the request is no longer waiting");
}

TEST_F(LinkRequests, AllowingThroughTheMailboxAndFailures) {
    auto started = n.must("link_start");
    auto c = started.at("code").get<std::string>();
    auto id = plant("link_request", c, now);
    a.must("link_requests");
    // This code has no LAN address, so the vault travels as a `pairing` message in the mailbox.
    EXPECT_EQ(a.must("link_request_answer", {{"id", id}, {"allow", true}}), json::Value({{"via", "account"}}));
    EXPECT_FALSE(in_mailbox(id));
    EXPECT_EQ(mail("pairing").size(), 1u);

    // A message of another kind is left alone.
    auto grant = plant("grant", c, now);
    EXPECT_EQ(a.call("link_request_answer", {{"id", grant}, {"allow", true}}).error(), "the request is no longer waiting");
    EXPECT_TRUE(in_mailbox(grant));

    // Expired between the listing and the answer.
    auto late = plant("link_request", c, now);
    a.must("link_requests");
    // Listed at age 0, answered at 901 s. The age is checked again on answering, with an error of
    // its own, and the message is deleted.
    clock.set(now.plus_secs(901));
    EXPECT_EQ(a.call("link_request_answer", {{"id", late}, {"allow", true}}).error(),
              "the request expired; start again on the new device");
    EXPECT_FALSE(in_mailbox(late));
    clock.set(now);
}

// Another account can write to this mailbox: its request is never listed
// nor answerable, even with a code of this account's new computer.
TEST_F(LinkRequests, ARequestFromAnotherAccountIsDropped) {
    auto c = code(n);
    // Denying is tried too, because it would otherwise post an answer; here neither choice posts
    // anything, yet both delete the message.
    for (bool allow : {true, false}) {
        auto id = plant("link_request", c, now, "u-eve@example.com");
        server.clear_requests();
        EXPECT_EQ(a.call("link_request_answer", {{"id", id}, {"allow", allow}}).error(), "the request is no longer waiting");
        EXPECT_FALSE(in_mailbox(id));
        EXPECT_EQ(sent("POST", "/v1/mailbox"), 0u);
    }
    // This sender's id begins with the account's own id, so only a comparison of the whole id
    // rejects it.
    auto id = plant("link_request", c, now, "u-" + std::string(email) + "x");
    EXPECT_EQ(a.must("link_requests"), json::Value::array());
    EXPECT_FALSE(in_mailbox(id));
    EXPECT_TRUE(mail("pairing").empty());
}

// Allowing seals the vault to the code whose confirmation was shown, not to
// one that took its place under the same message id.
TEST_F(LinkRequests, ACodeChangedAfterTheListingIsNotApproved) {
    auto shown = code(n);
    auto id = plant("link_request", shown, now);
    ASSERT_EQ(a.must("link_requests").size(), 1u);
    Computer intruder;
    auto swapped = code(intruder);
    // Copies the mailbox and changes just the payload; id, kind, sender and time still match what
    // was listed.
    auto listed = server.sharing().mailbox(uid());
    auto body = nlohmann::json::array();
    for (auto m : listed) {
        if (m["id"] == id) m["payload"] = swapped;
        body.push_back(m);
    }
    // Replaces one answer only. The store keeps the shown code, so the second attempt reads the
    // real message.
    server.script_once("GET", "/v1/mailbox", {200, body.dump()});
    server.clear_requests();
    EXPECT_EQ(a.call("link_request_answer", {{"id", id}, {"allow", true}}).error(), "the request is no longer waiting");
    EXPECT_EQ(sent("POST", "/v1/mailbox"), 0u);
    EXPECT_TRUE(in_mailbox(id));
    // The shown one still goes.
    EXPECT_EQ(a.must("link_request_answer", {{"id", id}, {"allow", true}}).at("via"), "account");
}

TEST_F(LinkRequests, ServerFailuresEndTheCommand) {
    // These answers stay until removed, unlike `script_once`. The wait has a target of its own and
    // needs its own script.
    server.script("GET", "/v1/mailbox", {500, R"({"error":"down","code":"internal"})"});
    server.script("GET", "/v1/mailbox/wait?kind=link_request&since=0", {500, R"({"error":"down","code":"internal"})"});
    EXPECT_EQ(a.call("link_requests").error(), "api error (500): down");
    EXPECT_EQ(a.call("link_requests_wait").error(), "api error (500): down");
    EXPECT_EQ(a.call("link_request_answer", {{"id", "1"}}).error(), "api error (500): down");
    // The new computer's ask goes on without the list.
    code(n);
    EXPECT_TRUE(n.must("link_ask").is_null());
    // The list failed during the ask, so an earlier request could not be looked for, but the new
    // one was still posted.
    server.unscript("GET", "/v1/mailbox");
    EXPECT_EQ(mail("link_request").size(), 1u);
}

}  // namespace
}  // namespace tb::service::link_request_tests
