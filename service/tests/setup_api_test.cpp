// Setting up a new computer N from a computer A that holds the whole vault:
// over loopback sockets and through the test server's mailbox, with the
// exchange's waits shortened.
#include <thread>

#include "b64.hpp"
#include "calls.hpp"
#include "host.hpp"
#include "link_api.hpp"
#include "raw_peer.hpp"
#include "runtime.hpp"
#include "secrets.hpp"
#include "fake_sharing.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"


namespace tb::service::setup_tests {
namespace {

using namespace std::chrono_literals;
using pairing::LinkRequest;
using pairing::SetupOffer;
using test::Answer;
using test::Computer;

constexpr const char* email = "me@example.com";
std::string uid() { return std::string("u-") + email; }
const std::string didnt_answer = "the new device didn't answer";

link::Timings quick() {
    return {.frame_wait = 1s,
            .accept_retry = 10ms,
            .offer_life = 600s,
            .connect_attempt = 300ms,
            .connect_gap = 10ms,
            .connect_within = 100ms,
            .mail_poll = 20ms,
            .ack_wait = 5s,
            .refusal_wait = 1s};
}

// A command on a thread of its own, as the front end runs a wait.
class Running {
public:
    Running(Computer& c, std::string method, json::Value params = nullptr)
        : t_([this, &c, method, params] { got_ = c.call(method, params); }) {}
    ~Running() {
        if (t_.joinable()) t_.join();
    }
    Answer done() {
        t_.join();
        return got_;
    }

private:
    Answer got_;
    std::thread t_;
};

template <class F>
void until(F ready, const char* what) {
    for (int i = 0; i < 2000; ++i) {
        if (ready()) return;
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "never: " << what;
}
void until_offer_waits(Computer& c) {
    until([&] { return c.service().offer.with([](auto& o) { return o && !o->listener; }); }, "setup_offer_wait");
}
void until_join_waits(Computer& c) {
    until([&] { return c.service().joining.with([](auto& j) { return j && !j->via; }); }, "setup_join_wait");
}

std::uint16_t offer_port(Computer& c) { return c.service().offer.get()->listener->acceptor.local_endpoint().port(); }
SetupOffer offer_of(const json::Value& started) { return SetupOffer::from_code(started.at("code").get<std::string>()).value(); }

// A request of some other device, with the secret that opens its answers.
struct Other {
    keys::DeviceKey device = keys::DeviceKey::generate();
    Key32 secret;
    LinkRequest request;
    explicit Other(std::string name) {
        auto [s, pub] = seal::ephemeral_keypair();
        secret = s;
        request = LinkRequest{pub, device.id(), device.pub(), std::move(name), std::nullopt};
    }
};

std::string text(crypto::BytesView b) { return b64::enc(b); }

// A holds the whole vault and is signed in; N has no vault and only the
// service's sign-in to the same account. Neither finds a local address.
struct SetupExchange : ::testing::Test {
    testing::TestServer server;
    Computer a, n;
    // The new device the helpers below drive.
    Computer* joiner = &n;
    void SetUp() override {
        for (auto* c : {&a, &n}) {
            c->service().lan_ip = [] { return std::optional<std::string>(); };
            c->service().link_timings = quick();
        }
        a.create_vault();
        a.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        n.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "new"}});
    }

    struct Asked {
        json::Value started, joined, seen;
    };
    // A shows a code, N joins it, and A's wait sees N.
    Asked ask(json::Value start = json::Value::object(), json::Value join = json::Value::object()) {
        Asked out;
        out.started = a.must("setup_offer_start", start);
        Running wait(a, "setup_offer_wait");
        join["code"] = out.started.at("code");
        out.joined = joiner->must("setup_join", join);
        auto seen = wait.done();
        EXPECT_TRUE(seen.ok()) << seen;
        if (seen.ok()) out.seen = seen.value();
        return out;
    }
    // A answers while N waits: what each replied.
    std::pair<Answer, Answer> answer(bool allow, json::Value wait = json::Value::object()) {
        wait["vault_key"] = joiner->vault_key();
        Running waiting(*joiner, "setup_join_wait", wait);
        until_join_waits(*joiner);
        auto answered = a.call("setup_offer_answer", {{"allow", allow}});
        return {answered, waiting.done()};
    }
    std::vector<nlohmann::json> mail() { return server.sharing().mailbox(uid()); }
    void post(std::string from, std::string kind, std::string payload) {
        server.sharing().post(uid(), {{"from_user_id", std::move(from)}, {"kind", std::move(kind)}, {"payload", std::move(payload)}});
    }
    std::string tag_of_n() { return hex_tag(n.service().joining.get()->request->ephemeral); }
    std::string safety(Computer& c) { return c.service().cfg().value()->owner.safety_number(); }
    std::size_t live_vaults(Computer& c) {
        std::size_t live = 0;
        for (const auto& [id, p] : c.service().cfg().value()->secrets.projects) live += p.manifest.deleted ? 0 : 1;
        return live;
    }
    // N now holds A's vault, sealed with N's own key; A's vault is as it was.
    void expect_handed_over(const Answer& got, const crypto::Bytes& a_before) {
        ASSERT_TRUE(got.ok()) << got;
        auto& j = *joiner;
        EXPECT_EQ(got.value().at("full_access"), true);
        EXPECT_EQ(got.value().at("safety_number"), safety(a));
        EXPECT_EQ(got.value().at("left_behind"), json::Value::array());
        j.must("lock");
        j.must("unlock", {{"vault_key", j.vault_key()}});
        EXPECT_EQ(b64::enc(j.service().cfg().value()->master_key()->bytes()),
                  b64::enc(a.service().cfg().value()->master_key()->bytes()));
        EXPECT_NE(j.service().cfg().value()->device_id, a.service().cfg().value()->device_id);
        EXPECT_EQ(host::imp::read(a.service().vault_file()).value(), a_before);
        EXPECT_FALSE(a.service().offer.get());
        EXPECT_FALSE(j.service().joining.get());
    }
};

TEST_F(SetupExchange, WholeVaultOverTheLocalNetwork) {
    auto before = host::imp::read(a.service().vault_file()).value();
    auto started = a.must("setup_offer_start", {{"host", "127.0.0.1"}});
    EXPECT_EQ(started.at("on_network"), true);
    EXPECT_EQ(started.at("via_account"), true);
    EXPECT_EQ(started.at("expires_in"), 600);
    auto offer = offer_of(started);
    EXPECT_EQ(offer.addr, "127.0.0.1:" + std::to_string(offer_port(a)));
    EXPECT_EQ(offer.user, uid());
    EXPECT_EQ(a.service().offer.get()->listener->acceptor.local_endpoint().address(), asio::ip::address_v4::any());

    Running wait(a, "setup_offer_wait");
    auto joined = n.must("setup_join", {{"code", started.at("code")}, {"device_name", "Laptop"}});
    EXPECT_EQ(joined.at("via"), "lan");
    auto request = *n.service().joining.get()->request;
    EXPECT_EQ(joined.at("confirmation"), request.confirmation());
    EXPECT_EQ(request.name, "Laptop");
    EXPECT_EQ(request.addr, std::nullopt);
    EXPECT_EQ(wait.done().value(), json::Value({{"name", "Laptop"}, {"confirmation", request.confirmation()}}));

    auto [answered, got] = answer(true);
    EXPECT_EQ(answered.value(), json::Value({{"allowed", true}, {"via", "lan"}, {"name", "Laptop"}}));
    expect_handed_over(got, before);
    EXPECT_EQ(got.value().at("projects"), live_vaults(a));
    EXPECT_EQ(n.service().cfg().value()->secrets, a.service().cfg().value()->secrets);
    EXPECT_TRUE(mail().empty());
}

TEST_F(SetupExchange, WholeVaultThroughTheMailbox) {
    auto before = host::imp::read(a.service().vault_file()).value();
    auto started = a.must("setup_offer_start");
    EXPECT_EQ(started.at("on_network"), false);
    EXPECT_EQ(started.at("via_account"), true);
    auto offer = offer_of(started);
    EXPECT_EQ(offer.addr, std::nullopt);

    // Mail the offering device must leave alone, or take and throw away.
    Other stranger("stranger");
    auto sealed_join = text(pairing::join(offer, stranger.request).value());
    const std::string tag = offer.tag();
    post(uid(), "setup", "0123456789abcdef." + sealed_join);       // another tag
    post("u-other@example.com", "setup", tag + "." + sealed_join);  // another account
    post(uid(), "pairing", tag + "." + sealed_join);                // another kind
    post(uid(), "setup", tag + sealed_join);                        // no full stop
    post(uid(), "setup", tag + ".!!!");                             // not base64url
    post(uid(), "setup", tag + "." + text(crypto::random_bytes(80)));  // does not open
    const std::size_t stays = 4;

    Running wait(a, "setup_offer_wait");
    auto joined = n.must("setup_join", {{"code", started.at("code")}, {"device_name", ""}});
    EXPECT_EQ(joined.at("via"), "account");
    auto seen = wait.done();
    EXPECT_EQ(seen.value(), json::Value({{"name", "phone"}, {"confirmation", joined.at("confirmation")}}));
    EXPECT_EQ(mail().size(), stays);

    // And the mail the new device must leave alone or throw away.
    const std::string tag_n = tag_of_n();
    post("u-other@example.com", "pairing", tag_n + ".bm8");  // "no" from another account
    post(uid(), "pairing", "0123456789abcdef.bm8");          // "no" for another device
    post(uid(), "setup", tag_n + ".bm8");                    // another kind
    post(uid(), "pairing", tag_n + ".!!!");
    post(uid(), "pairing", tag_n + "." + text(crypto::random_bytes(80)));
    auto [answered, got] = answer(true);
    EXPECT_EQ(answered.value(), json::Value({{"allowed", true}, {"via", "account"}, {"name", "phone"}}));
    expect_handed_over(got, before);
    EXPECT_EQ(got.value().at("projects"), live_vaults(a));
    auto left = mail();
    EXPECT_EQ(left.size(), stays + 3);
    for (const auto& m : left) EXPECT_TRUE(m["from_user_id"] != uid() || m["payload"] != tag_n + ".!!!") << m;
}

TEST_F(SetupExchange, ARefusalEndsTheWaitDeclined) {
    struct Case {
        bool network;
        const char* how;
    };
    const Case cases[] = {{true, "setup_offer_answer"}, {false, "setup_offer_answer"},
                          {true, "setup_offer_cancel"}, {false, "setup_offer_cancel"}};
    for (const auto& c : cases) {
        auto asked = ask(c.network ? json::Value{{"host", "127.0.0.1"}} : json::Value::object());
        EXPECT_EQ(asked.joined.at("via"), c.network ? "lan" : "account");
        Running waiting(n, "setup_join_wait", {{"vault_key", n.vault_key()}});
        until_join_waits(n);
        if (std::string_view(c.how) == "setup_offer_answer")
            EXPECT_EQ(a.must(c.how, {{"allow", false}}), json::Value({{"allowed", false}}));
        else
            EXPECT_TRUE(a.must(c.how).is_null());
        EXPECT_EQ(waiting.done().value(), json::Value({{"declined", true}})) << c.how << " " << c.network;
        EXPECT_FALSE(a.service().offer.get());
        EXPECT_FALSE(n.service().joining.get());
        EXPECT_FALSE(n.service().cfg());
    }
    // Without an offer there is nothing to cancel.
    EXPECT_TRUE(a.must("setup_offer_cancel").is_null());
    EXPECT_TRUE(n.must("setup_join_cancel").is_null());
}

TEST_F(SetupExchange, AfterTheNewDeviceCancelled) {
    // Through the mailbox the answer still goes out: the new device said nothing.
    ask();
    EXPECT_TRUE(n.must("setup_join_cancel").is_null());
    EXPECT_EQ(n.call("setup_join_wait", {{"vault_key", n.vault_key()}}).error(), "scan a setup code first");
    EXPECT_EQ(a.must("setup_offer_answer", {{"allow", true}}).at("via"), "account");
    ASSERT_EQ(mail().size(), 1u);
    EXPECT_EQ(mail().at(0)["kind"], "pairing");

    // On the local network its connection is gone.
    a.service().link_timings.ack_wait = 300ms;
    ask({{"host", "127.0.0.1"}});
    EXPECT_TRUE(n.must("setup_join_cancel").is_null());
    auto r = a.call("setup_offer_answer", {{"allow", true}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error() == didnt_answer || r.error().find("(os error") != std::string::npos) << r;
    EXPECT_FALSE(a.service().offer.get());
}

TEST_F(SetupExchange, TheOfferSlotThroughItsStates) {
    EXPECT_EQ(a.call("setup_offer_wait").error(), "show a setup code first");
    EXPECT_EQ(a.call("setup_offer_answer", {{"allow", true}}).error(), "no device is waiting");

    // An answer before any device asked uses the code up.
    a.must("setup_offer_start");
    EXPECT_EQ(a.call("setup_offer_answer", {{"allow", true}}).error(), "no device is waiting");
    EXPECT_EQ(a.call("setup_offer_wait").error(), "show a setup code first");

    // One wait per code, while it runs and after it ended.
    auto started = a.must("setup_offer_start", {{"host", "127.0.0.1"}});
    {
        Running wait(a, "setup_offer_wait");
        until_offer_waits(a);
        EXPECT_EQ(a.call("setup_offer_wait").error(), "already waiting");
        n.must("setup_join", {{"code", started.at("code")}});
        EXPECT_TRUE(wait.done().ok());
    }
    EXPECT_EQ(a.call("setup_offer_wait").error(), "already waiting");
    // A bad parameter leaves the device waiting.
    for (json::Value params : {json::Value::object(), json::Value{{"allow", "yes"}}, json::Value{{"allow", 1}},
                               json::Value(nullptr), json::Value{{"allow", nullptr}}})
        EXPECT_EQ(a.call("setup_offer_answer", params).error(), "allow") << params;
    EXPECT_TRUE(a.service().offer.get()->pending);
    EXPECT_EQ(a.must("setup_offer_answer", {{"allow", false}}), json::Value({{"allowed", false}}));
    EXPECT_FALSE(a.service().offer.get());

    // A wait on a locked vault fails and still uses the code's one wait.
    a.must("setup_offer_start");
    a.must("lock");
    EXPECT_EQ(a.call("setup_offer_wait").error(), "locked");
    EXPECT_EQ(a.call("setup_offer_wait").error(), "already waiting");
    EXPECT_EQ(a.call("setup_offer_start").error(), "locked");

    EXPECT_EQ(a.call("setup_offer_nope").error(), "unknown method setup_offer_nope");
    EXPECT_EQ(a.call("setup_").error(), "unknown method setup_");
}

TEST_F(SetupExchange, AnAnswerNeedsTheUnlockedWholeVault) {
    ask();
    a.must("lock");
    EXPECT_EQ(a.call("setup_offer_answer", {{"allow", true}}).error(), "locked");
    // The code is gone with the answer.
    EXPECT_FALSE(a.service().offer.get());
    EXPECT_TRUE(mail().empty());
}

TEST_F(SetupExchange, ACodePastItsLifetime) {
    auto gone = [&] { a.service().offer.with([](std::optional<Offer>& o) { o->created -= 600s; }); };
    a.must("setup_offer_start", {{"host", "127.0.0.1"}});
    gone();
    EXPECT_EQ(a.must("setup_offer_wait"), json::Value({{"expired", true}}));
    EXPECT_FALSE(a.service().offer.get());

    // Unless the device has already asked.
    auto started = a.must("setup_offer_start");
    auto joined = n.must("setup_join", {{"code", started.at("code")}});
    gone();
    EXPECT_EQ(a.must("setup_offer_wait").at("confirmation"), joined.at("confirmation"));

    // A code nobody waits on stays, whatever its age, and can be answered.
    ask();
    gone();
    EXPECT_EQ(a.must("setup_offer_answer", {{"allow", false}}), json::Value({{"allowed", false}}));
}

TEST_F(SetupExchange, ANewCodeWhileADeviceWaits) {
    // On the local network its connection closes.
    ask({{"host", "127.0.0.1"}});
    {
        Running waiting(n, "setup_join_wait", {{"vault_key", n.vault_key()}});
        until_join_waits(n);
        a.must("setup_offer_start");
        auto r = waiting.done();
        EXPECT_TRUE(r.error().starts_with("the other device stopped setting up: ")) << r;
        EXPECT_FALSE(n.service().joining.get());
    }
    // Through the mailbox it hears nothing.
    ask();
    a.must("setup_offer_start");
    EXPECT_EQ(n.must("setup_join_wait", {{"vault_key", n.vault_key()}, {"timeout_secs", 0}}),
              json::Value({{"timed_out", true}}));
    EXPECT_TRUE(mail().empty());
    EXPECT_FALSE(n.service().joining.get());

    // A wait whose code was replaced ends "cancelled".
    a.must("setup_offer_start");
    Running wait(a, "setup_offer_wait");
    until_offer_waits(a);
    a.must("setup_offer_start");
    EXPECT_EQ(wait.done().error(), "cancelled");
    EXPECT_TRUE(a.service().offer.get()->listener);
    Running again(a, "setup_offer_wait");
    until_offer_waits(a);
    EXPECT_TRUE(a.must("setup_offer_cancel").is_null());
    EXPECT_EQ(again.done().error(), "cancelled");
}

TEST_F(SetupExchange, BadConnectionsAreClosedAndTheOfferKeepsAccepting) {
    auto started = a.must("setup_offer_start", {{"host", "127.0.0.1"}});
    auto port = offer_port(a);
    Running wait(a, "setup_offer_wait");
    until_offer_waits(a);
    Other stranger("stranger");
    auto foreign = pairing::SetupOffer::create(seal::ephemeral_keypair().second, std::nullopt, std::nullopt);
    const std::string http = "GET / HTTP/1.1\r\n\r\n";
    struct Step {
        const char* what;
        crypto::Bytes bytes;
    };
    const Step bad[] = {
        {"garbage", crypto::Bytes(http.begin(), http.end())},
        {"length one over", [] {
             crypto::Bytes h{0x00, 0x40, 0x00, 0x01};
             h.resize(h.size() + 64, 'x');
             return h;
         }()},
        {"silence", {}},
        {"a join for another code", link::frame(pairing::join(foreign, stranger.request).value())},
        {"a frame that is no join", link::frame(crypto::random_bytes(100))},
    };
    for (const auto& s : bad) {
        auto seen = testing::exchange(port, s.bytes);
        EXPECT_EQ(seen.got, "") << s.what;
        EXPECT_FALSE(seen.timed_out) << s.what;
    }
    auto joined = n.must("setup_join", {{"code", started.at("code")}});
    EXPECT_EQ(joined.at("via"), "lan");
    EXPECT_EQ(wait.done().value().at("confirmation"), joined.at("confirmation"));
}

TEST_F(SetupExchange, TheJoiningSlotThroughItsStates) {
    EXPECT_EQ(n.call("setup_join_wait", {{"vault_key", n.vault_key()}}).error(), "scan a setup code first");
    ask();
    for (json::Value params : {json::Value::object(), json::Value{{"vault_key", 5}}, json::Value(nullptr)})
        EXPECT_EQ(n.call("setup_join_wait", params).error(), "vault_key") << params;
    for (json::Value params : {json::Value::object(), json::Value{{"code", 5}}, json::Value(nullptr)})
        EXPECT_EQ(n.call("setup_join", params).error(), "code") << params;
    EXPECT_TRUE(n.service().joining.get()->via);

    // "timeout_secs" that is no whole number of seconds from 0 waits the
    // default, so these waits end only by a cancel.
    for (json::Value secs : {json::Value(-5), json::Value(2.5), json::Value("abc")}) {
        ask();
        Running waiting(n, "setup_join_wait", {{"vault_key", n.vault_key()}, {"timeout_secs", secs}});
        until_join_waits(n);
        EXPECT_EQ(n.call("setup_join_wait", {{"vault_key", n.vault_key()}}).error(), "already waiting");
        EXPECT_TRUE(n.must("setup_join_cancel").is_null());
        EXPECT_EQ(waiting.done().error(), "cancelled") << secs;
        EXPECT_FALSE(n.service().joining.get());
    }
    for (json::Value secs : {json::Value(-5), json::Value(2.5), json::Value("abc"), json::Value(nullptr)})
        EXPECT_EQ(link::receive_wait({{"timeout_secs", secs}}, 300s), 300s) << secs;

    // A new set-up ends the waiting one.
    ask();
    {
        Running waiting(n, "setup_join_wait", {{"vault_key", n.vault_key()}});
        until_join_waits(n);
        ask();
        EXPECT_EQ(waiting.done().error(), "cancelled");
        EXPECT_TRUE(n.service().joining.get());
    }

    // 0 s: timed out, unless the answer is already there.
    for (bool network : {false, true}) {
        ask(network ? json::Value{{"host", "127.0.0.1"}} : json::Value::object());
        EXPECT_EQ(n.must("setup_join_wait", {{"vault_key", n.vault_key()}, {"timeout_secs", 0}}),
                  json::Value({{"timed_out", true}}));
        EXPECT_FALSE(n.service().joining.get());
    }
    ask();
    EXPECT_EQ(a.must("setup_offer_answer", {{"allow", true}}).at("via"), "account");
    auto got = n.call("setup_join_wait", {{"vault_key", n.vault_key()}, {"timeout_secs", 0}});
    EXPECT_EQ(got.value().at("full_access"), true) << got;
}

TEST_F(SetupExchange, JoinRefusalsAndRoutes) {
    auto started = a.must("setup_offer_start");
    EXPECT_EQ(a.call("setup_join", {{"code", started.at("code")}}).error(), "this device already has a vault");
    struct Case {
        std::string code;
        const char* error;
    };
    const Case codes[] = {
        {Other("x").request.to_code(), "invalid format: not a tambrel setup code"},
        {"TBJOIN1:" + started.at("code").get<std::string>().substr(8), "invalid format: not a tambrel setup code"},
        {"tbjoin1:!!", "invalid format: base64: "},
    };
    for (const auto& c : codes) {
        auto r = n.call("setup_join", {{"code", c.code}});
        EXPECT_TRUE(r.error().starts_with(c.error)) << r;
    }
    EXPECT_FALSE(n.service().joining.get());

    // No address, no account: the code still shows, and nobody can use it.
    Computer alone;
    alone.service().lan_ip = [] { return std::optional<std::string>(); };
    alone.create_vault();
    auto nowhere = alone.must("setup_offer_start");
    EXPECT_EQ(nowhere.at("on_network"), false);
    EXPECT_EQ(nowhere.at("via_account"), false);
    const std::string unreachable = "couldn't reach the other device; make sure both are on the same Wi-Fi network";
    EXPECT_EQ(n.call("setup_join", {{"code", nowhere.at("code")}}).error(), unreachable);
    Computer unsigned_in;
    EXPECT_EQ(unsigned_in.call("setup_join", {{"code", started.at("code")}}).error(), unreachable);

    // The local address, found when no host is given.
    alone.service().lan_ip = [] { return std::optional<std::string>("127.0.0.1"); };
    auto found = alone.must("setup_offer_start", {{"host", 7}});
    EXPECT_EQ(offer_of(found).addr, "127.0.0.1:" + std::to_string(offer_port(alone)));

    // An address nobody answers at: the mailbox after the attempts.
    asio::ip::tcp::acceptor closed(testing::shared_runtime().executor(), {asio::ip::address_v4::loopback(), 0});
    auto port = closed.local_endpoint().port();
    closed.close();
    auto offer = offer_of(started);
    offer.addr = "127.0.0.1:" + std::to_string(port);
    Running wait(a, "setup_offer_wait");
    auto t0 = std::chrono::steady_clock::now();
    auto joined = n.must("setup_join", {{"code", offer.to_code()}});
    EXPECT_GE(std::chrono::steady_clock::now() - t0, quick().connect_within);
    EXPECT_EQ(joined.at("via"), "account");
    EXPECT_EQ(wait.done().value().at("confirmation"), joined.at("confirmation"));
}

TEST_F(SetupExchange, ALargeBookStaysBehindOnlyInTheMailbox) {
    test::fill_book(a);
    auto before = host::imp::read(a.service().vault_file()).value();
    Computer second;
    second.service().link_timings = quick();
    second.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "new"}});
    for (Computer* j : {&n, &second}) {
        joiner = j;
        const bool network = j == &n;
        ask(network ? json::Value{{"host", "127.0.0.1"}} : json::Value::object());
        auto [answered, got] = answer(true);
        EXPECT_EQ(answered.value().at("via"), network ? "lan" : "account");
        expect_handed_over(got, before);
        if (network) {
            EXPECT_EQ(got.value().at("projects"), live_vaults(a));
            EXPECT_EQ(j->service().cfg().value()->secrets, a.service().cfg().value()->secrets);
        } else {
            EXPECT_EQ(got.value().at("projects"), 0);
            EXPECT_EQ(j->service().cfg().value()->secrets, secrets::SecretsBook{});
        }
    }
}

TEST(SetupOffer, AScopedDeviceSetsUpNobody) {
    Computer c;
    Other self("phone");
    auto sealed = pairing::approve(self.request, keys::MasterKey::generate(), {}, std::vector<BucketId>{}).value();
    auto grant = pairing::accept(self.request, self.secret, sealed).value();
    ASSERT_TRUE(link::install_grant(c.service(), c.vault_key(), self.request, self.device.seed(), grant));
    EXPECT_EQ(c.call("setup_offer_start").error(), "this device can't set up others");
    EXPECT_FALSE(c.service().offer.get());
}

}  // namespace
}  // namespace tb::service::setup_tests
