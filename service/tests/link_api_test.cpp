/*
 * Exercises the receiving side of linking a device, from raw frames up to the vault that a grant
 * leaves behind. A Joiner plays the new device: its public request goes into pairing::approve, and
 * its ephemeral secret opens the sealed result. The frame tests run over a loopback Pair, while
 * the race tests serve a Listener from the test thread as clients connect from another one. The
 * install tests hand an opened grant to link::install_grant and then check the reply, the open
 * config and the vault file. Threads write their results into locals that are read only after the
 * join.
 */
#include "link_api.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "block_on.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "host.hpp"
#include "raw_peer.hpp"
#include "runtime.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service::link_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using asio::ip::tcp;
using pairing::LinkRequest;

// The new device's half of a link. The secret here belongs to the public key in `request`, so a
// grant sealed to that request can be opened with this object and not with another Joiner.
struct Joiner {
    Key32 secret;
    keys::DeviceKey device = keys::DeviceKey::generate();
    LinkRequest request;
    // Secret and public key must come from the same pair. The device id and public key in the
    // request come from `device`, whose seed the install tests pass on later.
    Joiner() {
        auto [s, pub] = seal::ephemeral_keypair();
        secret = s;
        request = LinkRequest{pub, device.id(), device.pub(), "phone", std::nullopt};
    }
    // Unwraps the result unchecked, so pass it only grants that were approved for this very
    // request.
    pairing::LinkGrant take(const crypto::Bytes& sealed) const {
        return pairing::accept(request, secret, sealed).value();
    }
};

// ---- frames ----

crypto::Bytes header(std::uint32_t n) {
    // Most significant byte first, whatever the byte order of the machine: 4'194'305 is 0x00400001
    // and becomes 00 40 00 01.
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

TEST(LinkFrame, LengthIsBigEndianAndBounded) {
    struct Case {
        std::uint32_t n;
        bool ok;
    };
    // The limit itself is allowed: 4'194'304 passes and one more is refused. 0xffffffff would be
    // -1 in a signed 32-bit number, so it also catches a bound checked on a signed value. Zero is
    // a valid length at this level.
    const Case cases[] = {{0, true}, {1, true}, {4'194'304, true}, {4'194'305, false}, {0xffffffff, false}};
    for (const auto& c : cases) {
        auto h = header(c.n);
        auto r = link::frame_len(std::span<const std::uint8_t, 4>(h.data(), 4));
        if (c.ok) EXPECT_EQ(r.value(), c.n);
        else EXPECT_EQ(error_in(r).text(), "invalid format: frame too large") << c.n;
    }
    const std::uint8_t payload[] = {'n', 'o'};
    // The prefix counts the payload only, not its own four bytes, so two bytes of payload give a
    // length of 2 and six bytes in all.
    EXPECT_EQ(link::frame(payload), (crypto::Bytes{0, 0, 0, 2, 'n', 'o'}));
}

// A connected pair of loopback sockets on the runtime.
struct Pair {
    runtime::Runtime& rt;
    tcp::socket a{rt.executor()}, b{rt.executor()};
    // One thread can do both ends in order, because the kernel completes the connection while it
    // waits in the acceptor's queue. Port 0 lets the system choose a free one. The acceptor closes
    // when the constructor returns, and the two connected sockets live on.
    explicit Pair(runtime::Runtime& r) : rt(r) {
        tcp::acceptor acc(rt.executor(), {asio::ip::address_v4::loopback(), 0});
        a.connect(acc.local_endpoint());
        b = acc.accept();
    }
};

TEST(LinkFrame, ReaderTakesTheLargestFrameAndRefusesOneMoreWithoutReadingIt) {
    runtime::Runtime rt(2);
    Pair p(rt);
    crypto::Bytes big(link::max_frame, 0x5a);
    // Writing needs a thread of its own: a frame of this size can exceed what the socket buffers
    // hold, and a blocking write would then wait for a reader that had not started.
    std::thread writer([&] { asio::write(p.a, asio::buffer(link::frame(big))); });
    auto got = testing::block_on(rt, link::read_frame(p.b));
    tb::testing::within("the writer thread to end", [&] { writer.join(); });
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->size(), big.size());
    EXPECT_EQ(*got, big);

    // One byte over: refused, and the first payload byte is still unread.
    auto h = header(link::max_frame + 1);
    // A marker right behind the header. Reading it back below shows that read_frame took exactly
    // four bytes before it refused, so no payload was read or buffered for a length it rejects.
    h.push_back('P');
    asio::write(p.a, asio::buffer(h));
    auto refused = testing::block_on(rt, link::read_frame(p.b));
    EXPECT_EQ(error_in(refused).text(), "invalid format: frame too large");
    std::uint8_t next = 0;
    asio::read(p.b, asio::buffer(&next, 1));
    EXPECT_EQ(next, 'P');

    // The end of the stream inside a frame is an error.
    const std::uint8_t part[] = {0, 0, 0, 9, 'x'};
    // The header promises nine bytes and only one follows before the sending side shuts down. The
    // reader must report an Io error and not hand out the short payload. The 'P' was consumed
    // above, so this header starts at a frame boundary.
    asio::write(p.a, asio::buffer(part));
    p.a.shutdown(tcp::socket::shutdown_send);
    EXPECT_EQ(error_in(testing::block_on(rt, link::read_frame(p.b))).kind(), Error::Kind::Io);
}

// ---- the listener race ----

using testing::exchange;
using testing::Seen;

// The runtime is declared first because the acceptor and the signal are built on its executor, and
// members are destroyed in reverse order, so it also outlives them.
struct Listener {
    runtime::Runtime rt{2};
    tcp::acceptor acceptor{rt.executor(), {asio::ip::address_v4::loopback(), 0}};
    runtime::Signal cancel{rt.executor()};
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    // Blocks until the race ends. Index 0 of the result is the grant, index 1 the reason it ended
    // without one. The short default frame_wait keeps a silent client from using up much of the
    // total `wait`.
    std::variant<pairing::LinkGrant, link::Ended> race(const Joiner& j, std::chrono::milliseconds wait,
                                                        link::Timings t = {.frame_wait = 500ms}) {
        return testing::block_on(rt, link::race_for_grant(acceptor, j.request, j.secret, cancel, wait, t));
    }
};

// All the bad clients and the right one connect one after another within a single race, so a
// listener that gave up at a bad connection would never answer the last.
TEST(LinkListener, SkipsEveryBadConnectionAndAnswersTheRightGrant) {
    Listener l;
    Joiner j;
    auto master = keys::MasterKey::generate();
    auto right = pairing::approve(j.request, master, {}, std::nullopt).value();
    LinkRequest elsewhere = j.request;  // sealed to this computer, certified for another
    // Only the device id differs; the ephemeral key is still j's. The grant therefore opens with
    // j's secret, and what must stop it is the mismatch of the device, not a failure to decrypt.
    elsewhere.device_id = DeviceId::random();
    auto foreign = pairing::approve(elsewhere, master, {}, std::nullopt).value();
    const std::string http = "GET / HTTP/1.1\r\n\r\n";

    struct Step {
        const char* what;
        crypto::Bytes bytes;
    };
    // These fail at different stages. The text "GET " read as a length is 0x47455420, or
    // 1'195'725'856, far above the limit. The two silent cases end only through frame_wait. The
    // last two are well-formed frames whose content is not a grant.
    const Step bad[] = {
        {"garbage", crypto::Bytes(http.begin(), http.end())},
        {"short header then silence", {0, 0}},
        {"length one over", [] { auto h = header(link::max_frame + 1); h.resize(h.size() + 64, 'x'); return h; }()},
        {"silence", {}},
        {"grant for another device", link::frame(foreign)},
        {"largest frame, not a grant", link::frame(crypto::Bytes(link::max_frame, 7))},
        {"empty frame", link::frame({})},
    };
    std::vector<Seen> seen;
    Seen last;
    std::thread client([&] {
        for (const auto& s : bad) seen.push_back(exchange(l.port(), s.bytes));
        last = exchange(l.port(), link::frame(right));
    });
    auto won = l.race(j, 60s);
    tb::testing::within("the client thread to end", [&] { client.join(); });
    // An empty reply alone would also fit a client that gave up waiting, so timed_out tells a
    // connection closed by the listener from one left hanging.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].got, "") << bad[i].what;
        EXPECT_FALSE(seen[i].timed_out) << bad[i].what;
    }
    EXPECT_EQ(last.got, "ok");
    ASSERT_EQ(won.index(), 0u);
    // Comparing with the grant opened directly shows that the race returned this one and not, say,
    // the foreign grant sealed to the same key.
    EXPECT_EQ(std::get<0>(won), j.take(right));
}

TEST(LinkListener, CancelAndTimerEndTheRace) {
    Listener l;
    Joiner j;
    // Kept from before the race.
    l.cancel.notify();
    // This second notify must merge with the first. If both were counted, the 100 ms race below
    // would end as cancelled instead of running into its timer.
    l.cancel.notify();
    auto early = l.race(j, 60s);
    ASSERT_EQ(early.index(), 1u);
    EXPECT_EQ(std::get<1>(early), link::Ended::cancelled);

    // Only one wake-up was kept: this race waits for its timer.
    auto timed = l.race(j, 100ms);
    ASSERT_EQ(timed.index(), 1u);
    EXPECT_EQ(std::get<1>(timed), link::Ended::timed_out);

    // The order of threads doesn't matter here: a notify that comes before the race has started is
    // kept, as shown above, and one that comes during it must wake it. Either way the result is
    // `cancelled`, well before the 60 seconds are over.
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        l.cancel.notify();
    });
    auto during = l.race(j, 60s);
    tb::testing::within("the later thread to end", [&] { later.join(); });
    EXPECT_EQ(std::get<1>(during), link::Ended::cancelled);

    // The listener still serves a race after those.
    auto sealed = pairing::approve(j.request, keys::MasterKey::generate(), {}, std::nullopt).value();
    // Ending a race must leave the acceptor open and without a leftover accept that would swallow
    // the next client, since the same acceptor is raced again.
    Seen answer;
    std::thread client([&] { answer = exchange(l.port(), link::frame(sealed)); });
    auto won = l.race(j, 60s);
    tb::testing::within("the client thread to end", [&] { client.join(); });
    EXPECT_EQ(answer.got, "ok");
    EXPECT_EQ(won.index(), 0u);
}

// ---- lan_ip and code_name ----

void expect_address(const std::optional<std::string>& ip) {
    // No address is a valid outcome, as the machine running the tests may have no network.
    if (!ip) return;
    in_addr parsed{};
    EXPECT_EQ(::inet_pton(AF_INET, ip->c_str(), &parsed), 1) << *ip;
    EXPECT_NE(*ip, "0.0.0.0");
}

TEST(LanIp, GivesADottedAddressOrNothing) {
    expect_address(link::lan_ip());
}

TEST(LanIp, NothingWithoutInterfaces) {
    // Network namespaces belong to threads: only this one moves.
    std::optional<std::string> ip;
    int failed = 0;
    std::thread alone([&] {
        // A fresh network namespace has just a loopback interface, and that one is down. Creating
        // it needs privileges the test may not have, in which case the test is skipped and does
        // not fail.
        if (::unshare(CLONE_NEWNET) != 0) {
            // errno is separate for each thread, so it has to be copied here for the main thread
            // to report.
            failed = errno;
            return;
        }
        ip = link::lan_ip();
    });
    tb::testing::within("the alone thread to end", [&] { alone.join(); });
    if (failed) GTEST_SKIP() << "no network namespace here: " << std::strerror(failed);
    EXPECT_EQ(ip, std::nullopt);
}

TEST(LinkCodes, CodeName) {
    Joiner j;
    j.request.name = "Anna's laptop";
    // Whitespace around a pasted code is ignored.
    EXPECT_EQ(link::code_name("  " + j.request.to_code() + "\n"), "Anna's laptop");
    // A setup offer is a well-formed code of another kind. It gives the same empty name as a
    // damaged or empty code, so callers get no error to handle.
    EXPECT_EQ(link::code_name(pairing::SetupOffer::create(j.request.ephemeral, std::nullopt, std::nullopt).to_code()), "");
    EXPECT_EQ(link::code_name("tblink1:!!"), "");
    EXPECT_EQ(link::code_name(""), "");
}

TEST(HexTag, SameAsTheOfferTag) {
    // The two fixed inputs pin the exact output, so a change in how the tag is derived shows up
    // here. The random keys then check the form: 16 lowercase digits, leading zeros included.
    std::array<std::uint8_t, 32> k;
    k.fill(0x11);
    EXPECT_EQ(hex_tag(k), "02d449a31fbb267c");
    k.fill(0);
    EXPECT_EQ(hex_tag(k), "66687aadf862bd77");
    for (int i = 0; i < 50; ++i) {
        auto r = Key32::random();
        auto tag = hex_tag(r.bytes());
        EXPECT_EQ(tag.size(), 16u);
        EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
    }
}

// ---- install_grant ----

vault::BucketRecord bucket(const keys::IdentityPublic& owner, std::string name, vault::Backend::Type type) {
    vault::BucketRecord b;
    b.id = BucketId::random();
    b.name = std::move(name);
    b.owner = owner;
    b.backend.type = type;
    // Built from b.name because `name` has been moved from by now. Only local buckets have a path,
    // and it belongs to the granting computer.
    if (type == vault::Backend::Type::local) b.backend.path = "/home/other/" + b.name;
    b.added_at = Time::from_unix(1'700'000'000);
    return b;
}

crypto::Bytes stored_bytes(const fs::path& p) { return host::imp::read(p).value(); }

TEST(InstallGrant, FullGrantLeavesLocalBucketsBehindAndUnlocks) {
    test::Computer c;
    Joiner j;
    auto master = keys::MasterKey::generate();
    auto owner = master.identity().pub();
    secrets::SecretsBook book;
    ASSERT_TRUE(book.create_vault("work"));
    auto gone = book.create_vault("old").value();
    // Deleted projects still travel in the book, which is compared whole further down, but they
    // don't count in the reply: three were created, and "projects" is 2.
    book.projects.at(gone).manifest.deleted = true;
    ASSERT_TRUE(book.create_vault("home"));
    auto kept = bucket(owner, "service", vault::Backend::Type::platform);
    auto sealed = pairing::approve_with_secrets(
                      j.request, master,
                      {bucket(owner, "zeta", vault::Backend::Type::local), kept,
                       bucket(owner, "alpha", vault::Backend::Type::local)},
                      std::nullopt, book)
                      .value();
    auto grant = j.take(sealed);
    auto reply = link::install_grant(c.service(), c.vault_key(), j.request, j.device.seed(), grant);
    ASSERT_TRUE(reply) << reply.error().message();
    // left_behind keeps the order of the grant, zeta before alpha, and is not sorted. Only the
    // platform bucket counts as taken over.
    EXPECT_EQ(json::dump(*reply), R"({"buckets":1,"full_access":true,"left_behind":["zeta","alpha"],"projects":2,)"
                                  R"("safety_number":")" + owner.safety_number() + R"("})");

    auto cfg = *c.service().cfg().value();
    EXPECT_EQ(cfg.secret.type, vault::Secret::Type::master);
    EXPECT_EQ(cfg.secret.mk, std::string(std::get<pairing::FullGrant>(grant.v).mk.view()));
    EXPECT_EQ(cfg.owner, owner);
    EXPECT_EQ(cfg.device_id, j.request.device_id);
    // The key was handed over as a seed, so this checks that the key rebuilt from it matches the
    // certified public key.
    EXPECT_EQ(cfg.device_key().value().pub(), j.device.pub());
    EXPECT_EQ(cfg.device_cert, grant.cert());
    EXPECT_EQ(cfg.buckets, std::vector{kept});
    EXPECT_EQ(cfg.secrets, book);
    EXPECT_FALSE(cfg.account);
    EXPECT_EQ(cfg.version, 1u);

    // The sealed file opens with the key, and the vault shows the same owner.
    c.must("lock");
    // Locking first makes the unlock read vault.bin again, which proves that the saved file is
    // complete and not just the config in memory.
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(c.must("identity").at("safety_number"), reply->at("safety_number"));
}

TEST(InstallGrant, AllLocalBuckets) {
    test::Computer c;
    Joiner j;
    auto master = keys::MasterKey::generate();
    auto owner = master.identity().pub();
    auto sealed = pairing::approve(j.request, master,
                                   {bucket(owner, "b", vault::Backend::Type::local),
                                    bucket(owner, "a", vault::Backend::Type::local)},
                                   std::nullopt)
                      .value();
    // A grant with nothing but local buckets is still a success; it leaves an empty list and names
    // both in left_behind.
    auto reply = link::install_grant(c.service(), c.vault_key(), j.request, j.device.seed(), j.take(sealed)).value();
    EXPECT_EQ(reply.at("buckets"), 0);
    EXPECT_EQ(reply.at("left_behind"), json::Value({"b", "a"}));
    EXPECT_EQ(reply.at("projects"), 0);
}

TEST(InstallGrant, ScopedGrant) {
    test::Computer c;
    Joiner j;
    auto master = keys::MasterKey::generate();
    auto owner = master.identity().pub();
    auto granted = bucket(owner, "shared", vault::Backend::Type::s3);
    // The book is passed in on purpose: approving for chosen buckets must drop it, so the project
    // in it appears neither in the reply's count nor in the stored config.
    auto sealed = pairing::approve_with_secrets(j.request, master, {granted}, std::vector{granted.id}, [] {
                      secrets::SecretsBook b;
                      (void)b.create_vault("not for you");
                      return b;
                  }()).value();
    auto reply = link::install_grant(c.service(), c.vault_key(), j.request, j.device.seed(), j.take(sealed)).value();
    EXPECT_EQ(json::dump(reply), R"({"buckets":1,"full_access":false,"left_behind":[],"projects":0,)"
                                 R"("safety_number":")" + owner.safety_number() + R"("})");
    auto cfg = *c.service().cfg().value();
    EXPECT_EQ(cfg.secret.type, vault::Secret::Type::scoped);
    EXPECT_FALSE(cfg.master_key());
    EXPECT_EQ(cfg.owner, owner);
    EXPECT_EQ(cfg.secrets, secrets::SecretsBook{});
    EXPECT_EQ(cfg.device_cert.scope, std::vector{granted.id});
    EXPECT_EQ(cfg.buckets, std::vector{granted});
}

TEST(InstallGrant, RefusalsWriteNothing) {
    Joiner j;
    auto master = keys::MasterKey::generate();
    auto grant = j.take(pairing::approve(j.request, master, {}, std::nullopt).value());

    {  // A vault made meanwhile stays as it is.
        test::Computer c;
        c.create_vault();
        auto before = stored_bytes(c.service().vault_file());
        auto held = c.service().cfg().value();
        // The grant and the key are both good, so the existing vault is the only reason to refuse.
        // File bytes and open config must both stay as they were.
        auto r = link::install_grant(c.service(), c.vault_key(), j.request, j.device.seed(), grant);
        EXPECT_EQ(error_in(r).message(), "this phone already has a vault");
        EXPECT_EQ(stored_bytes(c.service().vault_file()), before);
        EXPECT_EQ(c.service().cfg().value(), held);
    }
    struct Case {
        std::string key;
        std::string mk;  // empty: the grant's own
        const char* error;
    };
    // One value is wrong in each row. Keys of 31 and 33 bytes sit on either side of the required
    // 32, and an empty key means the computer's own. The last two rows put a damaged master key
    // into an otherwise good grant: one too short, one not valid base64.
    const Case cases[] = {
        {b64::enc(crypto::random_bytes(31)), "", "vault key must be 32 bytes"},
        {b64::enc(crypto::random_bytes(33)), "", "vault key must be 32 bytes"},
        {"", b64::enc(crypto::random_bytes(31)), "bad key"},
        {"", b64::enc(master.key().bytes()) + "=", "invalid format: base64: "},
    };
    for (const auto& k : cases) {
        test::Computer c;
        auto g = grant;
        // Changes the copy only, so the next row starts again from the intact grant.
        if (!k.mk.empty()) std::get<pairing::FullGrant>(g.v).mk = SecretString(k.mk);
        auto r = link::install_grant(c.service(), k.key.empty() ? c.vault_key() : k.key, j.request, j.device.seed(), g);
        ASSERT_FALSE(r) << k.error;
        EXPECT_TRUE(r.error().message().starts_with(k.error)) << r.error().message();
        // Refusal has to come before the write: a file left here would make the computer report a
        // vault that nobody can use.
        EXPECT_FALSE(fs::exists(c.service().vault_file()));
        EXPECT_EQ(c.call("status").value(), json::Value({{"has_vault", false}, {"unlocked", false}}));
    }
}

}  // namespace
}  // namespace tb::service::link_tests
