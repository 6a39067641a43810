// Linking a new computer N to the vault of a computer A, over loopback
// sockets and through the test server's mailbox.
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <limits>
#include <thread>

#include "api.hpp"
#include "b64.hpp"
#include "block_on.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "fake_sharing.hpp"
#include "link_api.hpp"
#include "runtime.hpp"
#include "s3rver.hpp"
#include "secrets.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"


namespace tb::service::link_command_tests {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using pairing::LinkRequest;
using test::Answer;
using test::Computer;

// Both computers sign in with this address, so they share one account and one mailbox.
constexpr const char* email = "me@example.com";
// The test server's user id for that account, used to find its mailbox and to check who sent a
// message.
std::string uid() { return std::string("u-") + email; }

// Decodes the code from a link_start reply, as the approving computer would.
LinkRequest request_of(const json::Value& started) {
    return LinkRequest::from_code(started.at("code").get<std::string>()).value();
}

// A runs `approve` while N waits in "link_receive".
struct Waiting {
    // Runs link_receive on a thread of its own, because that call blocks until a grant, a cancel
    // or the time-out. The thread holds `this`, so the object must stay where it is, and done()
    // must be called before it goes: destroying a std::thread that is still joinable ends the
    // program.
    Computer& n;
    Answer got;
    std::thread t;
    explicit Waiting(Computer& c, json::Value extra = json::Value::object()) : n(c) {
        // The key is added before the lambda copies `extra`, so the thread works on its own
        // complete parameters.
        extra["vault_key"] = n.vault_key();
        t = std::thread([this, extra] { got = n.call("link_receive", extra); });
    }
    // Until the waiter holds the listener.
    void until_waiting() {
        // Gives up after 500 tries of 5 ms, about 2.5 seconds. A pending link without its listener
        // means that link_receive has taken the listener out of the slot and is waiting on it.
        // Tests that cancel need this first, or the cancel could empty the slot before the wait
        // began.
        for (int i = 0; i < 500; ++i) {
            bool waiting = n.service().pending_link.with([](auto& p) { return p && !p->listener; });
            if (waiting) return;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "link_receive never waited";
    }
    Answer done() {
        // The join makes `got` complete and readable from this thread. Call this once: a second
        // join would throw.
        t.join();
        return got;
    }
};

// A holds the whole vault and is signed in; N has no vault and only the
// service's sign-in. Neither finds a local address of its own.
struct LinkCommands : ::testing::Test {
    // Declared before the computers, so it is still running when they are destroyed.
    testing::TestServer server;
    Computer a, n;
    void SetUp() override {
        // With no local address found, a code carries one only if the test passes "host". That
        // decides whether a grant goes over the network or through the mailbox, whatever the
        // machine's own interfaces.
        for (auto* c : {&a, &n}) c->service().lan_ip = [] { return std::optional<std::string>(); };
        a.create_vault();
        a.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        n.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "new"}});
    }
    std::string safety(Computer& c) { return c.service().cfg().value()->owner.safety_number(); }
    std::vector<nlohmann::json> pairing_mail() {
        std::vector<nlohmann::json> out;
        // Other kinds of mail may lie in the same mailbox and must not disturb the counts.
        for (auto& m : server.sharing().mailbox(uid()))
            if (m["kind"] == "pairing") out.push_back(m);
        return out;
    }
    // The grant of the one "pairing" message, opened as N would.
    pairing::LinkGrant mailed_grant(const PendingLink& p) {
        // Exactly one message is expected, so a test that approves several times has to delete the
        // mail in between.
        auto mail = pairing_mail();
        EXPECT_EQ(mail.size(), 1u);
        std::string payload = mail.at(0)["payload"];
        // The payload is a tag, a dot and the sealed grant in base64. The tag is hex, so the first
        // dot ends it. It is derived from the ephemeral key of the request, which ties the message
        // to this one link.
        auto dot = payload.find('.');
        EXPECT_EQ(payload.substr(0, dot), hex_tag(p.request->ephemeral));
        auto sealed = b64::dec(payload.substr(dot + 1)).value();
        return pairing::accept(*p.request, p.ephemeral_secret, sealed).value();
    }
};

using test::fill_book;

TEST_F(LinkCommands, StartRepliesACodeForTheAddressItAnnounces) {
    struct Case {
        json::Value params;
        std::optional<std::string> lan;
        const char* name;
        std::optional<std::string> host;  // of the address; none without one
    };
    // Values that aren't text count as absent, so a host of 7 falls back to the local address, and
    // a device name of 7 to "phone". An empty device name also becomes "phone", but an empty host
    // is kept as given and yields an address such as ":40000". With neither a host nor a local
    // address the code has none.
    const Case cases[] = {
        {{{"host", "127.0.0.1"}}, std::nullopt, "phone", "127.0.0.1"},
        {{{"host", ""}}, std::nullopt, "phone", ""},
        {{{"device_name", "Anna's laptop"}, {"host", "127.0.0.1"}}, std::nullopt, "Anna's laptop", "127.0.0.1"},
        {{{"device_name", ""}}, std::nullopt, "phone", std::nullopt},
        {{{"device_name", 7}, {"host", 7}}, "127.0.0.1", "phone", "127.0.0.1"},
        {nullptr, "127.0.0.1", "phone", "127.0.0.1"},
        {nullptr, std::nullopt, "phone", std::nullopt},
    };
    for (const auto& c : cases) {
        n.service().lan_ip = [&] { return c.lan; };
        auto r = n.must("link_start", c.params);
        std::string code = r.at("code");
        EXPECT_TRUE(code.starts_with("tblink1:")) << code;
        auto request = request_of(r);
        EXPECT_EQ(r.at("confirmation"), request.confirmation());
        EXPECT_EQ(r.at("confirmation").get<std::string>().size(), pairing::confirmation_digits);
        EXPECT_EQ(request.name, c.name);
        EXPECT_EQ(r.at("on_network"), c.host.has_value()) << c.params;
        // Each start replaces the pending link of the round before, so this is the listener that
        // belongs to the code just returned.
        auto held = n.service().pending_link.get().value();
        auto port = held.listener->acceptor.local_endpoint().port();
        EXPECT_EQ(held.listener->acceptor.local_endpoint().address(), asio::ip::address_v4::any());
        if (c.host) EXPECT_EQ(request.addr, *c.host + ":" + std::to_string(port)) << c.params;
        else EXPECT_EQ(request.addr, std::nullopt);
        EXPECT_EQ(*held.request, request);
    }
}

TEST_F(LinkCommands, WholeVaultOverTheLocalNetwork) {
    auto started = n.must("link_start", {{"host", "127.0.0.1"}});
    EXPECT_EQ(started.at("on_network"), true);
    // Both commands must run at once: approve_link answers "lan" only after N has taken the grant
    // and replied on the same connection.
    Waiting w(n);
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}}), json::Value({{"via", "lan"}}));
    auto got = w.done();
    ASSERT_TRUE(got.ok()) << got;
    EXPECT_EQ(got.value().at("full_access"), true);
    EXPECT_EQ(got.value().at("safety_number"), safety(a));
    EXPECT_EQ(got.value().at("left_behind"), json::Value::array());
    EXPECT_EQ(n.must("status").at("unlocked"), true);
    // The safety number covers only the public identity, so the master keys are compared as well.
    EXPECT_EQ(b64::enc(n.service().cfg().value()->master_key()->bytes()),
              b64::enc(a.service().cfg().value()->master_key()->bytes()));
    // The link is used up; nothing went to the mailbox.
    EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}}).error(), "start linking first");
    // A grant delivered directly must not be mailed too.
    EXPECT_TRUE(pairing_mail().empty());
    // Now N has a vault of its own.
    EXPECT_EQ(n.call("link_start").error(), "this phone already has a vault");
}

TEST_F(LinkCommands, PreviewAndRefusalsOfTheApprovingComputer) {
    auto started = n.must("link_start", {{"host", "127.0.0.1"}, {"device_name", "Laptop"}});
    // A preview needs only what the code itself contains, so it has to work while the vault is
    // locked.
    a.must("lock");
    const json::Value preview{{"name", "Laptop"}, {"confirmation", started.at("confirmation")}};
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}, {"confirm_only", true}}), preview);
    struct Case {
        json::Value params;
        const char* error;
    };
    // Only a JSON true asks for the preview. The text "true" and the number 1 don't, so those
    // calls go on to a real approval and fail as "locked". The other rows show that a bad code is
    // reported before the lock is.
    const Case locked[] = {
        {{{"code", started.at("code")}, {"confirm_only", "true"}}, "locked"},
        {{{"code", started.at("code")}, {"confirm_only", 1}}, "locked"},
        {{{"code", 5}}, "code"},
        {json::Value::object(), "code"},
        {{{"code", "tbjoin1:abc"}}, "invalid format: not a tambrel link code"},
        {{{"code", "tblink1:!!"}}, "invalid format: base64: "},
    };
    for (const auto& c : locked) {
        auto r = a.call("approve_link", c.params);
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.params << " " << r;
    }
    // Neither the preview nor the refusals used up N's link; its listener is still in the slot.
    EXPECT_EQ(n.service().pending_link.get()->listener != nullptr, true);
}

TEST_F(LinkCommands, WithoutAnAddressTheGrantGoesToTheMailbox) {
    auto started = n.must("link_start");
    EXPECT_EQ(started.at("on_network"), false);
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}}), json::Value({{"via", "account"}}));
    // N never waits in this test, so the grant is opened by hand with the secret that N still
    // holds in its slot.
    auto grant = mailed_grant(*n.service().pending_link.get());
    EXPECT_TRUE(grant.full());
    EXPECT_EQ(pairing_mail().at(0)["from_user_id"], uid());

    // Without an account there is no other way.
    Computer alone;
    // Has a vault but no account, and the code carries no address, so neither way of delivery is
    // left.
    alone.create_vault();
    EXPECT_EQ(alone.call("approve_link", {{"code", started.at("code")}}).error(),
              "couldn't reach the computer on this network; sign in on both to link through your account");
}

TEST_F(LinkCommands, AGrantTooLargeForTheMailboxGoesWithoutTheBook) {
    fill_book(a);
    auto started = n.must("link_start");
    // Taken before the approval, as it holds the secret needed to open the mail afterwards.
    auto pending = *n.service().pending_link.get();
    auto cfg = a.service().cfg().value();
    // Builds the same grant with its book to prove that it really is over the size; with a smaller
    // book the test would say nothing about dropping it.
    auto whole = pairing::approve_with_secrets(*pending.request, keys::MasterKey(*cfg->master_key()), cfg->buckets,
                                               std::nullopt, cfg->secrets)
                     .value();
    ASSERT_GT(whole.size(), 184'320u);
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}}), json::Value({{"via", "account"}}));
    auto grant = mailed_grant(pending);
    ASSERT_TRUE(grant.full());
    // Only the book is dropped. The grant is still a full one and carries the master key.
    EXPECT_EQ(std::get<pairing::FullGrant>(grant.v).secrets, secrets::SecretsBook{});
    EXPECT_EQ(std::get<pairing::FullGrant>(grant.v).mk.view(), b64::enc(cfg->master_key()->bytes()));
}

TEST_F(LinkCommands, OverTheNetworkTheWholeBookGoesWhateverItsSize) {
    fill_book(a);
    auto started = n.must("link_start", {{"host", "127.0.0.1"}});
    Waiting w(n);
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}}), json::Value({{"via", "lan"}}));
    auto got = w.done();
    ASSERT_TRUE(got.ok()) << got;
    // The same filled book that is left out of a mailed grant arrives complete here.
    EXPECT_EQ(n.service().cfg().value()->secrets, a.service().cfg().value()->secrets);
    EXPECT_GE(got.value().at("projects"), 1);
}

// Another program at the code's address: whatever it answers but "ok", the
// grant also goes through the account.
TEST_F(LinkCommands, OnlyOkCountsAsDeliveredOnTheNetwork) {
    auto started = n.must("link_start");
    auto request = request_of(started);
    struct Case {
        const char* what;
        std::string answer;
        bool read_frame;
    };
    const Case cases[] = {
        {"answers no", "no", true},
        {"answers OK", "OK", true},
        {"answers one byte and closes", "o", true},
        {"closes at once", "", false},
    };
    for (const auto& c : cases) {
        runtime::Runtime rt(1);
        tcp::acceptor other(rt.executor(), {asio::ip::address_v4::loopback(), 0});
        // Plays the program at the address. It reads the whole frame before it answers, so that
        // the close that follows doesn't reset the connection over unread data and lose the
        // answer.
        std::thread peer([&] {
            auto conn = other.accept();
            if (c.read_frame) {
                std::array<std::uint8_t, 4> h{};
                asio::read(conn, asio::buffer(h));
                crypto::Bytes body(link::frame_len(h).value());
                asio::read(conn, asio::buffer(body));
                asio::write(conn, asio::buffer(c.answer));
            }
            conn.close();
        });
        // Just the address changes. The grant is still sealed to N's key, so the other program
        // can't open what it receives, and the mailed copy remains usable for N.
        auto at = request;
        at.addr = "127.0.0.1:" + std::to_string(other.local_endpoint().port());
        // Mail piles up over the rounds, so the check is for one more message and not for a fixed
        // number.
        auto before = pairing_mail().size();
        EXPECT_EQ(a.must("approve_link", {{"code", at.to_code()}}), json::Value({{"via", "account"}})) << c.what;
        tb::testing::within("the peer thread to end", [&] { peer.join(); });
        EXPECT_EQ(pairing_mail().size(), before + 1) << c.what;
    }
}

TEST_F(LinkCommands, DeliveryOnTheNetworkEndsInTime) {
    runtime::Runtime rt(2);
    const link::Delivery quick{.connect_wait = 500ms, .answer_wait = 300ms};
    crypto::Bytes sealed(100, 1);
    {  // A peer that takes the frame and never answers.
        // Never accepts, yet the connection succeeds because the kernel completes it in the queue.
        // Delivery therefore gets past connect_wait, sends its small frame and has to end through
        // answer_wait.
        tcp::acceptor silent(rt.executor(), {asio::ip::address_v4::loopback(), 0});
        std::string addr = "127.0.0.1:" + std::to_string(silent.local_endpoint().port());
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(testing::block_on(rt, link::deliver_on_network(addr, sealed, quick)).value(), false);
        // Far above the 300 ms limit, so a slow machine doesn't fail the test, while a delivery
        // without a limit would.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    }
    // A closed port and addresses that name no peer.
    tcp::acceptor closed(rt.executor(), {asio::ip::address_v4::loopback(), 0});
    // Read before the close, since a closed acceptor has no endpoint to ask. Connecting to that
    // port is then refused.
    auto port = std::to_string(closed.local_endpoint().port());
    closed.close();
    // These have no listener, no host, no port, a port that is no number, one above 65535, and
    // nothing at all. The result is a plain false and not an error, which is what lets
    // approve_link go on to the account.
    for (std::string addr : {"127.0.0.1:" + port, std::string(":") + port, std::string("127.0.0.1"),
                             std::string("127.0.0.1:x"), std::string("127.0.0.1:99999"), std::string("")})
        EXPECT_EQ(testing::block_on(rt, link::deliver_on_network(addr, sealed, quick)).value(), false) << addr;
}

TEST_F(LinkCommands, ChosenBucketsGiveAScopedGrant) {
    // A random prefix keeps the objects of this run apart from others in the shared storage.
    server.presign_with(testing::S3rver::shared().config("link-" + BucketId::random().to_string() + "/"));
    std::string local = a.must("create_bucket", {{"name", "photos"}, {"kind", "local"}}).at("id");
    std::string hosted = a.must("create_bucket", {{"name", "papers"}, {"kind", "platform"}}).at("id");

    auto started = n.must("link_start", {{"host", "127.0.0.1"}});
    Waiting w(n);
    // One bucket is chosen by name and the other by id; both forms are accepted in the same list.
    EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}, {"buckets", json::Value::array({"photos", hosted})}}),
              json::Value({{"via", "lan"}}));
    auto got = w.done();
    ASSERT_TRUE(got.ok()) << got;
    EXPECT_EQ(got.value().at("full_access"), false);
    EXPECT_EQ(got.value().at("left_behind"), json::Value({"photos"}));
    EXPECT_EQ(got.value().at("buckets"), 1);
    EXPECT_EQ(got.value().at("safety_number"), safety(a));
    auto cfg = n.service().cfg().value();
    EXPECT_FALSE(cfg->master_key());
    // The certificate covers both chosen buckets, although the local one stays behind and only the
    // hosted one is stored on N.
    EXPECT_EQ(cfg->device_cert.scope, (std::vector{BucketId::parse(local).value(), BucketId::parse(hosted).value()}));
    ASSERT_EQ(cfg->buckets.size(), 1u);
    // N has no master key, so the bucket's own keys have to come with the record.
    EXPECT_FALSE(cfg->buckets[0].keys.empty());
    // A scoped device approves nobody.
    auto other = Computer().must("link_start");
    EXPECT_EQ(n.call("approve_link", {{"code", other.at("code")}}).error(), "this device can't approve others");
}

TEST_F(LinkCommands, BucketsParameterForms) {
    struct Case {
        json::Value buckets;
        bool full;
    };
    // An empty list is a real choice and grants access to no bucket. Null, a number, a text or a
    // list with anything but text in it count as no choice at all and give the whole vault.
    const Case cases[] = {
        {json::Value::array(), false},
        {nullptr, true},
        {5, true},
        {json::Value({"a", 5}), true},
        {"photos", true},
    };
    for (const auto& c : cases) {
        auto started = n.must("link_start");
        EXPECT_EQ(a.must("approve_link", {{"code", started.at("code")}, {"buckets", c.buckets}}).at("via"), "account");
        auto pending = *n.service().pending_link.get();
        auto grant = mailed_grant(pending);
        EXPECT_EQ(grant.full(), c.full) << c.buckets;
        if (!c.full) {
            EXPECT_TRUE(grant.buckets().empty());
            // An empty scope and an absent one mean opposite things, so both its presence and its
            // emptiness are checked.
            EXPECT_TRUE(grant.cert().scope.has_value() && grant.cert().scope->empty());
        }
        // One message at a time for mailed_grant.
        auto api = a.service().api().value();
        for (auto& m : pairing_mail()) EXPECT_TRUE(block_here(api.delete_mail(m["id"].get<std::string>())));
    }
    // A well-formed list that names an unknown bucket is refused outright, unlike the malformed
    // ones above.
    EXPECT_EQ(a.call("approve_link", {{"code", n.must("link_start").at("code")}, {"buckets", json::Value::array({"nope"})}}).error(),
              "not found: bucket nope");
}

TEST_F(LinkCommands, TheSlotThroughItsStates) {
    // Nothing is pending yet, so receiving is an error, but cancelling is not.
    EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}}).error(), "start linking first");
    EXPECT_TRUE(n.must("link_cancel").is_null());
    auto first = n.must("link_start", {{"host", "127.0.0.1"}});
    // A missing or unusable key is refused before the listener is taken, so the link is still
    // there for the calls that follow.
    EXPECT_EQ(n.call("link_receive").error(), "vault_key");
    EXPECT_EQ(n.call("link_receive", {{"vault_key", 5}}).error(), "vault_key");

    // 0 seconds: timed out at once, and the listener is back.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}, {"timeout_secs", 0}}).error(), "timed out");

    // A second start ends the waiting one; the first code is gone with it.
    {
        Waiting w(n);
        w.until_waiting();
        // The slot still holds the link but not its listener, which tells "already waiting" from
        // "start linking first".
        EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}}).error(), "already waiting");
        auto second = n.must("link_start", {{"host", "127.0.0.1"}});
        EXPECT_EQ(w.done().error(), "cancelled");
        EXPECT_NE(second.at("code"), first.at("code"));
        // The listener behind the first code is gone, so the approval can't reach N and falls back
        // to the account.
        EXPECT_EQ(a.must("approve_link", {{"code", first.at("code")}}).at("via"), "account");
    }
    // link_cancel ends a wait that would last as long as the timer can.
    {
        // The largest number of seconds would overflow if it were simply converted; the wait must
        // be capped and not wrap round to one that ends at once.
        Waiting w(n, {{"timeout_secs", std::numeric_limits<std::uint64_t>::max()}});
        w.until_waiting();
        EXPECT_TRUE(n.must("link_cancel").is_null());
        EXPECT_EQ(w.done().error(), "cancelled");
        // Cancelling clears the slot, whereas a time-out puts the listener back into it.
        EXPECT_FALSE(n.service().pending_link.get());
    }
    // A cancelled link leaves nothing to wait on.
    EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}}).error(), "start linking first");

    // After a time-out the same code still links.
    auto again = n.must("link_start", {{"host", "127.0.0.1"}});
    // Timing out keeps the listener and the secret, so the code already shown to the user remains
    // good for the wait below.
    EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}, {"timeout_secs", 0}}).error(), "timed out");
    Waiting w(n);
    EXPECT_EQ(a.must("approve_link", {{"code", again.at("code")}}).at("via"), "lan");
    EXPECT_TRUE(w.done().ok());
}

TEST_F(LinkCommands, StartBesideAVaultIsRefused) {
    EXPECT_EQ(a.call("link_start").error(), "this phone already has a vault");
    a.must("lock");
    // A locked vault blocks the start just as an open one does.
    EXPECT_EQ(a.call("link_start").error(), "this phone already has a vault");
    // The refusal comes before a listener is opened or a link stored.
    EXPECT_FALSE(a.service().pending_link.get());
}

// A wait that timed out must not leave the next one deaf to a new start.
TEST(LinkSlot, EveryWaitAfterATimeOutCanBeCancelled) {
    Computer n;
    // Twenty rounds, since a fault in handing the listener and its cancel signal from one wait to
    // the next may depend on timing and not show the first time.
    for (int i = 0; i < 20; ++i) {
        n.must("link_start", {{"host", "127.0.0.1"}});
        EXPECT_EQ(n.call("link_receive", {{"vault_key", n.vault_key()}, {"timeout_secs", 0}}).error(), "timed out");
        Waiting w(n);
        w.until_waiting();
        // This start must reach the second wait. If its wake-up were lost to the wait that timed
        // out, done() would block until the default wait ran out.
        n.must("link_start", {{"host", "127.0.0.1"}});
        EXPECT_EQ(w.done().error(), "cancelled") << i;
    }
}

TEST(LinkReceiveWait, WholeSecondsElse600) {
    using D = std::chrono::steady_clock::duration;
    struct Case {
        json::Value secs;
        D wait;
    };
    // Only whole, non-negative JSON integers count: 7.0 is a floating-point value and gives 600 s
    // like any other unusable one. A 64-bit count of nanoseconds ends at about 9'223'372'036.85 s,
    // so 9'223'372'035 is still converted exactly, and from 9'223'372'036 on the wait is the
    // longest duration there is.
    const Case cases[] = {
        {0, 0s},
        {7, 7s},
        {600, 600s},
        {-5, 600s},
        {2.5, 600s},
        {7.0, 600s},
        {"7", 600s},
        {nullptr, 600s},
        {1e30, 600s},
        {9'223'372'035, 9'223'372'035s},
        {9'223'372'036, D::max()},
        {std::numeric_limits<std::int64_t>::max(), D::max()},
        {std::numeric_limits<std::uint64_t>::max(), D::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(link::receive_wait({{"timeout_secs", c.secs}}), c.wait) << c.secs;
    // Parameters without the field, or no parameters at all, also give the default.
    EXPECT_EQ(link::receive_wait(json::Value::object()), 600s);
    EXPECT_EQ(link::receive_wait(nullptr), 600s);
}

}  // namespace
}  // namespace tb::service::link_command_tests
