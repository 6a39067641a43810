/*
 * Checks the core calls a desktop front end makes: polling for events, answering approvals,
 * refusing an unlock, reading the activity log and starting the local servers. A question travels
 * as an event: the asking coroutine queues it and sleeps on the fixture's fake clock,
 * desktop_next_event hands it out, and desktop_answer wakes the asker by the event's id. The tests
 * therefore wait until the expected number of sleeps is registered on that clock before they emit,
 * answer or advance. Grants, pending approvals, timings and the queue sit in the shared desk()
 * state, which the helpers below read directly.
 */
#include <atomic>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <set>
#include <thread>

#include "block_on.hpp"
#include "browser/reply.hpp"
#include "clock_wait.hpp"
#include "deadline.hpp"
#include "desk_agent.hpp"
#include "desk_fixture.hpp"

namespace tb::service::desk_test {
namespace {

using desktop_api::Answer;

json::Value event(std::string type, int n) {
    json::Value e = json::Value::object();
    e["type"] = std::move(type);
    e["n"] = n;
    return e;
}

// Counts the events nobody has taken yet. Unlike a desktop_next_event call it removes nothing, so
// a test can check the queue and still poll it afterwards.
std::size_t queued() {
    return desk().events.with([](auto& q) { return q.size(); });
}
bool is_pending(std::uint64_t id) {
    return desk().pending.with([&](auto& p) { return p.contains(id); });
}
// Two layers of optional keep three results apart: an empty outer value means no grant for the
// pair, an empty inner value a grant without a deadline, and a full inner value the instant the
// grant ends. The key is built from two fields, so its session stays at the default.
std::optional<std::optional<Instant>> grant(const std::string& fingerprint, const std::string& program) {
    return desk().ssh_grants.with([&](auto& g) -> std::optional<std::optional<Instant>> {
        auto it = g.find({fingerprint, program});
        if (it == g.end()) return std::nullopt;
        return it->second;
    });
}

// ---- events ----

TEST_F(Desk, QueuedEventsComeBackInOrderOnePerPoll) {
    desktop_api::emit(event("unlock_request", 1));
    desktop_api::emit(event("lock_request", 2));
    EXPECT_EQ(c.must("desktop_next_event"), event("unlock_request", 1));
    EXPECT_EQ(c.must("desktop_next_event"), event("lock_request", 2));
    EXPECT_EQ(c.must("desktop_next_event", {{"timeout_ms", 0}}), nullptr);
    EXPECT_TRUE(mono.watched().empty());
}

TEST_F(Desk, ConcurrentPollsEachGetADifferentEvent) {
    std::vector<Later<test::Answer>> polls;
    for (int i = 0; i < 3; ++i) polls.push_back(later("desktop_next_event"));
    // All three polls must be asleep before the first event goes out; otherwise a poll could find
    // its event already queued and leave the wake-up untested.
    testing::wait_watched(mono, 3);
    for (int i = 0; i < 3; ++i) desktop_api::emit(event("approve", i));
    // Which poll gets which event is not fixed, so the numbers are gathered in a set. An event
    // delivered twice would leave it with fewer than three members.
    std::set<int> got;
    for (auto& p : polls) {
        auto a = p.get();
        ASSERT_TRUE(a.ok()) << a;
        got.insert(a.value().at("n").get<int>());
    }
    EXPECT_EQ(got, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Desk, TheEventWaitIsCappedAndHasADefault) {
    struct Case {
        json::Value params;
        std::chrono::milliseconds wait;
    };
    // A timeout above 60'000 ms is cut to that cap, so 60'001 waits 60 s while 59'999 passes
    // unchanged, and the largest 64-bit number must not wrap into a short wait. A value that is
    // not a whole number of at least 0, such as text, -1 or 1.5, counts as absent and gives 25 s.
    const Case cases[] = {
        {{{"timeout_ms", 90'000}}, 60'000ms},
        {{{"timeout_ms", 60'001}}, 60'000ms},
        {{{"timeout_ms", 59'999}}, 59'999ms},
        {{{"timeout_ms", std::uint64_t{18446744073709551615u}}}, 60'000ms},
        {nullptr, 25'000ms},
        {json::Value::object(), 25'000ms},
        {{{"timeout_ms", "90000"}}, 25'000ms},
        {{{"timeout_ms", -1}}, 25'000ms},
        {{{"timeout_ms", 1.5}}, 25'000ms},
    };
    for (const auto& c : cases) {
        // The fake clock stands still until advance(), so the deadline is exactly this instant
        // plus the wait, however long the poll takes to start. Each case begins where the case
        // before it left the clock.
        const Instant start = mono.now();
        auto poll = later("desktop_next_event", c.params);
        testing::wait_watched(mono, 1);
        // A wake-up an earlier case's events left in the process ends the
        // first sleep at once, and the poll looks again and sleeps anew.
        const std::vector<Instant> want{start + c.wait};
        // This loop runs on real time, since the fake clock will not move by itself. After 2 s it
        // gives up, so a wrong deadline shows in the EXPECT below instead of hanging the test.
        for (auto until = std::chrono::steady_clock::now() + 2s;
             mono.watched() != want && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(mono.watched(), want) << c.params;
        mono.advance(c.wait);
        auto a = poll.get();
        EXPECT_TRUE(a.ok() && a.value().is_null()) << c.params << " " << a;
    }
}

TEST_F(Desk, AnEventQueuedWhileAPollWaitsEndsItsWait) {
    auto poll = later("desktop_next_event", {{"timeout_ms", 50'000}});
    testing::wait_watched(mono, 1);
    // The clock is not advanced in this test, so only the event can have ended the 50 s wait; the
    // sleep must be gone from the clock as well.
    desktop_api::emit(event("cli_approve", 9));
    EXPECT_EQ(poll.get().value(), event("cli_approve", 9));
    EXPECT_TRUE(mono.watched().empty());
}

// What other callers change reaches a poller that follows changes as one
// "changed" event for all of them, after the queued events and never for a
// poller that did not ask; reading changes nothing.
TEST_F(Desk, ChangesReachAPollerThatFollowsThemAsOneEvent) {
    const json::Value follows{{"timeout_ms", 0}, {"changes", true}};
    const json::Value changed{{"type", "changed"}};
    c.create_vault();
    (void)c.must("desktop_next_event", follows);
    // The poll above took the change that making the vault left behind, so the checks below start
    // from nothing new.
    EXPECT_EQ(c.must("desktop_next_event", follows), nullptr);

    // Two writes must fold into one "changed" event. The two polls that follow, one without the
    // member and one with the text "yes" in place of true, get null and must not use the change
    // up, as the follower still receives it later.
    c.must("secrets_set", {{"name", "one"}, {"value", "1"}});
    c.must("secrets_set", {{"name", "two"}, {"value", "2"}});
    // Not asked for: the queue only, as before.
    for (const json::Value& asks : {json::Value{{"timeout_ms", 0}}, json::Value{{"timeout_ms", 0}, {"changes", "yes"}}})
        EXPECT_EQ(c.must("desktop_next_event", asks), nullptr) << asks;
    // Queued events first.
    desktop_api::emit(event("unlock_request", 2));
    EXPECT_EQ(c.must("desktop_next_event", follows), event("unlock_request", 2));
    EXPECT_EQ(c.must("desktop_next_event", follows), changed);
    EXPECT_EQ(c.must("desktop_next_event", follows), nullptr);

    // Reads publish nothing.
    (void)c.must("secrets_items");
    (void)c.must("secrets_vaults");
    EXPECT_EQ(c.must("desktop_next_event", follows), nullptr);

    // A change while a follower waits ends its wait.
    auto poll = later("desktop_next_event", {{"timeout_ms", 50'000}, {"changes", true}});
    testing::wait_watched(mono, 1);
    c.must("secrets_set", {{"name", "three"}, {"value", "3"}});
    EXPECT_EQ(poll.get().value(), changed);
}

// ---- approvals and answers ----

TEST_F(Desk, AnUnansweredApprovalIsRefusedAfterItsWaitAndForgotten) {
    desk().timings.with([](auto& t) { t.approval_wait = 2s; });
    const Instant start = mono.now();
    auto asking = on_runtime(desktop_api::ask_full(c.service(), event("approve", 1)));
    testing::wait_watched(mono, 1);
    EXPECT_EQ(mono.watched(), std::vector<Instant>{start + 2s});
    auto e = c.must("desktop_next_event");
    ASSERT_TRUE(e.contains("id") && e["id"].is_number_unsigned()) << e;
    const auto id = e["id"].get<std::uint64_t>();
    EXPECT_TRUE(is_pending(id));
    mono.advance(2s);
    EXPECT_EQ(asking.get(), (Answer{false, ""}));
    EXPECT_FALSE(is_pending(id));

    // A late allowing answer is answering nothing, and grants nothing.
    EXPECT_EQ(c.call("desktop_answer", {{"id", id},
                                        {"allow", true},
                                        {"remember", "until_lock"},
                                        {"fingerprint", "SHA256:late"},
                                        {"program", "/usr/bin/ssh"}})
                  .error(),
              "no such approval");
    EXPECT_TRUE(desk().ssh_grants.get().empty());
}

TEST_F(Desk, AnswersReachTheWaitingApprovalAndLeaveGrants) {
    mono.advance(1000s);  // deadlines are counted from the moved clock, not its start
    const auto now = mono.now();
    const std::optional<Instant> forever;
    using Grant = std::optional<std::optional<Instant>>;
    const Grant none;
    struct Case {
        const char* what;
        json::Value answer;  // without its id
        Answer got;
        Grant grant;
    };
    // Starts from an allowing answer and lets a case replace or add members. Its program is "ssh"
    // while the approval asks about "/usr/bin/ssh", so a grant found under the asked path shows
    // that the program in the answer is not used.
    auto with = [](json::Value extra) {
        json::Value a = {{"allow", true}, {"fingerprint", "SHA256:k"}, {"program", "ssh"}};
        for (auto& [k, v] : extra.items()) a[k] = v;
        return a;
    };
    // With "minutes" the grant ends that many minutes from now: 5 gives now + 300 s, 0 gives now
    // itself, and a missing, textual or negative count falls back to 10 minutes, or 600 s. A count
    // too large for the clock becomes a grant without a deadline. An unknown "remember" is passed
    // to the asker as sent but grants nothing, and only a true boolean counts as allowing.
    const Case cases[] = {
        {"5 minutes", with({{"remember", "minutes"}, {"minutes", 5}}), {true, "minutes"}, Grant(now + 300s)},
        {"minutes absent", with({{"remember", "minutes"}}), {true, "minutes"}, Grant(now + 600s)},
        {"minutes as text", with({{"remember", "minutes"}, {"minutes", "5"}}), {true, "minutes"}, Grant(now + 600s)},
        {"minutes below 0", with({{"remember", "minutes"}, {"minutes", -5}}), {true, "minutes"}, Grant(now + 600s)},
        {"0 minutes", with({{"remember", "minutes"}, {"minutes", 0}}), {true, "minutes"}, Grant(now)},
        {"minutes past the clock's range",
         with({{"remember", "minutes"}, {"minutes", std::uint64_t{18446744073709551615u}}}),
         {true, "minutes"},
         Grant(forever)},
        {"until the lock", with({{"remember", "until_lock"}}), {true, "until_lock"}, Grant(forever)},
        {"once by default", with({}), {true, "once"}, none},
        {"remember not a text", with({{"remember", 7}}), {true, "once"}, none},
        {"an unknown remember", with({{"remember", "forever"}}), {true, "forever"}, none},
        {"allow as text", with({{"allow", "true"}, {"remember", "until_lock"}}), {false, "until_lock"}, none},
        {"allow as 1", with({{"allow", 1}, {"remember", "until_lock"}}), {false, "until_lock"}, none},
        {"allow false", with({{"allow", false}, {"remember", "until_lock"}}), {false, "until_lock"}, none},
        // What is granted is what was asked: the answer names no program.
        {"no program", json::Value{{"allow", true}, {"remember", "until_lock"}, {"fingerprint", "SHA256:k"}},
         {true, "until_lock"}, Grant(forever)},
        {"no fingerprint", json::Value{{"allow", true}, {"remember", "until_lock"}}, {true, "until_lock"},
         Grant(forever)},
        {"another program named", with({{"remember", "until_lock"}, {"program", "/tmp/python3"}}),
         {true, "until_lock"}, Grant(forever)},
        // An answer about another key decides its approval, grants nothing.
        {"another fingerprint", with({{"remember", "until_lock"}, {"fingerprint", "SHA256:other"}}),
         {true, "until_lock"}, none},
        {"fingerprint one letter off", with({{"remember", "until_lock"}, {"fingerprint", "SHA256:K"}}),
         {true, "until_lock"}, none},
        {"fingerprint not a text", with({{"remember", "until_lock"}, {"fingerprint", 5}}), {true, "until_lock"}, none},
    };
    const desktop_api::GrantKey asked{"SHA256:k", "/usr/bin/ssh"};
    for (const auto& c : cases) {
        desk().ssh_grants.with([](auto& g) { g.clear(); });
        auto asking = on_runtime(desktop_api::ask_full(this->c.service(), event("approve", 1), asked));
        testing::wait_watched(mono, 1);
        auto e = this->c.must("desktop_next_event");
        auto params = c.answer;
        // The id taken from the event ties the answer to its question; the rows leave it out
        // because it is not known until the approval has been asked.
        params["id"] = e.at("id");
        EXPECT_EQ(this->c.must("desktop_answer", params), nullptr) << c.what;
        EXPECT_EQ(asking.get(), c.got) << c.what;
        EXPECT_EQ(grant("SHA256:k", "/usr/bin/ssh"), c.grant) << c.what;
        // The size check catches a grant stored under some other key, which the lookup above would
        // miss.
        EXPECT_EQ(desk().ssh_grants.get().size(), c.grant ? 1u : 0u) << c.what;
    }
    // An approval that asked about no key (a command-line read) grants none.
    auto asking = on_runtime(desktop_api::ask_full(c.service(), event("cli_approve", 1)));
    testing::wait_watched(mono, 1);
    auto e = c.must("desktop_next_event");
    c.must("desktop_answer", with({{"id", e.at("id")}, {"remember", "until_lock"}}));
    EXPECT_EQ(asking.get(), (Answer{true, "until_lock"}));
    EXPECT_TRUE(desk().ssh_grants.get().empty());
}

// A grant until the lock keeps to the terminal session it was given in; a
// grant for some minutes does not.
TEST_F(Desk, OnlyAGrantUntilTheLockKeepsItsSession) {
    const desktop_api::GrantKey asked{"SHA256:k", "/usr/bin/ssh", "sid:7"};
    struct Case {
        const char* remember;
        desktop_api::GrantKey kept;
    };
    // A grant until the lock is stored with "sid:7"; one for minutes is stored with an empty
    // session, which matches every session.
    const Case cases[] = {
        {"until_lock", {"SHA256:k", "/usr/bin/ssh", "sid:7"}},
        {"minutes", {"SHA256:k", "/usr/bin/ssh", ""}},
    };
    for (const auto& row : cases) {
        desk().ssh_grants.with([](auto& g) { g.clear(); });
        auto asking = on_runtime(desktop_api::ask_full(c.service(), event("approve", 1), asked));
        testing::wait_watched(mono, 1);
        auto e = c.must("desktop_next_event");
        c.must("desktop_answer", {{"id", e.at("id")}, {"allow", true}, {"remember", row.remember}});
        EXPECT_EQ(asking.get().allow, true) << row.remember;
        auto grants = desk().ssh_grants.get();
        ASSERT_EQ(grants.size(), 1u) << row.remember;
        EXPECT_TRUE(grants.begin()->first == row.kept) << row.remember << ": " << grants.begin()->first.session;
        EXPECT_TRUE(desktop_api::granted("SHA256:k", "/usr/bin/ssh", "sid:7")) << row.remember;
        // Another session is covered exactly when the stored session is empty: "sid:8" is refused
        // after "until_lock" and accepted after "minutes".
        EXPECT_EQ(desktop_api::granted("SHA256:k", "/usr/bin/ssh", "sid:8"), row.kept.session.empty()) << row.remember;
    }
}

TEST_F(Desk, AnAnswerWithoutAnUnsignedIdFailsAndChangesNothing) {
    auto asking = on_runtime(desktop_api::ask(c.service(), event("approve", 1)));
    testing::wait_watched(mono, 1);
    const auto id = c.must("desktop_next_event").at("id").get<std::uint64_t>();
    const json::Value rest = {{"allow", true}, {"remember", "until_lock"}, {"fingerprint", "SHA256:k"}, {"program", "ssh"}};
    auto with_id = [&](json::Value v) {
        auto a = rest;
        a["id"] = std::move(v);
        return a;
    };
    // The id has to be an unsigned number inside an object. A missing, negative, floating-point,
    // textual or null id, an id in an array, and parameters that are themselves an array fail the
    // same way, and the approval stays pending so that a proper answer can still reach it.
    for (const auto& params : {rest, with_id(-1), with_id(1.0), with_id(std::to_string(id)), with_id(nullptr),
                               with_id(json::Value::array({id})), json::Value::array({id, true})}) {
        auto a = c.call("desktop_answer", params);
        EXPECT_EQ(a.error(), "id") << params;
        EXPECT_TRUE(is_pending(id)) << params;
        EXPECT_FALSE(grant("SHA256:k", "ssh")) << params;
    }
    // An id that names no pending approval fails, grants nothing and
    // reaches nobody.
    for (std::uint64_t other : {id + 1, id - 1, id + 1000, std::uint64_t{0}}) {
        EXPECT_EQ(c.call("desktop_answer", with_id(other)).error(), "no such approval") << other;
        EXPECT_FALSE(grant("SHA256:k", "ssh")) << other;
        EXPECT_TRUE(desk().ssh_grants.get().empty()) << other;
        EXPECT_TRUE(is_pending(id)) << other;
        EXPECT_FALSE(asking.done()) << other;
    }
    auto params = rest;
    params["id"] = id;
    params["allow"] = false;
    c.must("desktop_answer", params);
    EXPECT_FALSE(asking.get());
    // Answered once, it is no longer there to answer.
    EXPECT_EQ(c.call("desktop_answer", params).error(), "no such approval");
}

TEST_F(Desk, ManyWaitingApprovalsHoldUpNeitherPollsNorAccepts) {
    constexpr int asks = 200;
    std::atomic<int> answered{0};
    // The lambda captures nothing and takes its state as parameters. The closure is a temporary
    // that is gone after the statement, while a coroutine's parameters are kept in its own frame
    // for as long as it runs.
    for (int i = 0; i < asks; ++i)
        c.service().runtime().spawn([](Service& s, std::atomic<int>& answered, int i) -> Task<void> {
            co_await desktop_api::ask_full(s, event("approve", i));
            answered.fetch_add(1);
            answered.notify_all();
        }(c.service(), answered, i));
    testing::wait_watched(mono, asks);
    auto first = c.must("desktop_next_event", {{"timeout_ms", 0}});
    EXPECT_EQ(first.at("type"), "approve");

    // A server on the same runtime still accepts and serves at once.
    ASSERT_TRUE(desktop_api::run_dir(c.service()));
    auto server = desktop_api::start(c.service(), desktop_api::Kind::bridge, run_path("bridge.sock"),
                                     [](desktop_api::Socket peer) -> Task<void> {
                                         // One byte is enough to prove service; the socket closes
                                         // when this coroutine returns and its parameter is
                                         // destroyed, which lets read_to_end finish.
                                         co_await asio::async_write(peer, asio::buffer("!", 1), asio::use_awaitable);
                                     });
    ASSERT_TRUE(server) << server.error().chained();
    desk().bridge.set(std::move(*server));
    int fd = connect_to(run_path("bridge.sock"));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_to_end(fd), "!");
    ::close(fd);

    mono.advance(120s);
    tb::testing::within("every ask answered", [&] {
        // The count is read again before each wait, and wait(n) returns at once if the value has
        // already changed, so a notify that comes between the two is not lost.
        for (int n = answered.load(); n < asks; n = answered.load()) answered.wait(n);
    });
    // An approval that runs out leaves its event in the queue: 200 were queued and the poll above
    // took one, so 199 are left.
    EXPECT_EQ(queued(), asks - 1u);
}

// ---- the unlock request ----

TEST_F(Desk, WaitUnlockedQueuesNothingWhileUnlocked) {
    c.create_vault();
    EXPECT_TRUE(testing::block_on(c.service().runtime(), desktop_api::wait_unlocked(c.service(), "cli")));
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(mono.watched().empty());
}

TEST_F(Desk, WaitUnlockedAsksOnceThenLooksEveryPoll) {
    c.create_vault();
    c.must("lock");
    // Three looks, 250 ms apart. The first one below still finds the service locked, the unlock
    // comes during the second sleep, and the next look succeeds with one poll to spare.
    desk().timings.with([](auto& t) { t.unlock_polls = 3; });
    auto waiting = on_runtime(desktop_api::wait_unlocked(c.service(), "ssh"));
    testing::wait_watched(mono, 1);
    EXPECT_EQ(mono.watched(), std::vector<Instant>{mono.now() + 250ms});
    mono.advance(250ms);
    testing::wait_watched(mono, 1);
    c.must("unlock", {{"vault_key", c.vault_key()}});
    mono.advance(250ms);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(c.must("desktop_next_event", {{"timeout_ms", 0}}),
              (json::Value{{"type", "unlock_request"}, {"source", "ssh"}}));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Desk, WaitUnlockedGivesUpAfterItsLastPoll) {
    desk().timings.with([](auto& t) { t.unlock_polls = 3; });
    auto waiting = on_runtime(desktop_api::wait_unlocked(c.service(), "cli"));
    // No vault is opened in this test, so each look fails. The wait must still be running before
    // each of the three steps and over after the last, 750 ms in all.
    for (int i = 0; i < 3; ++i) {
        testing::wait_watched(mono, 1);
        EXPECT_FALSE(waiting.done()) << i;
        mono.advance(250ms);
    }
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(queued(), 1u);
}

// A refused unlock answers the waits running then, at once and without
// the clock moving, and drops their queued requests; the browser's request
// and a wait begun afterwards are left to run.
TEST_F(Desk, ARefusedUnlockAnswersEveryWaitAtOnce) {
    c.create_vault();
    c.must("lock");
    desktop_api::emit(json::Value{{"type", "unlock_request"}, {"source", "browser"}});
    auto ssh = on_runtime(desktop_api::wait_unlocked(c.service(), "ssh"));
    auto cli = on_runtime(desktop_api::wait_unlocked(c.service(), "cli"));
    testing::wait_watched(mono, 2);
    ASSERT_EQ(queued(), 3u);
    EXPECT_EQ(c.must("desktop_unlock_refused"), nullptr);
    EXPECT_FALSE(ssh.get());
    EXPECT_FALSE(cli.get());
    EXPECT_EQ(c.must("desktop_next_event", {{"timeout_ms", 0}}),
              (json::Value{{"type", "unlock_request"}, {"source", "browser"}}));
    EXPECT_EQ(queued(), 0u);

    auto later_wait = on_runtime(desktop_api::wait_unlocked(c.service(), "ssh"));
    testing::wait_watched(mono, 1);
    EXPECT_FALSE(later_wait.done());
    c.must("unlock", {{"vault_key", c.vault_key()}});
    mono.advance(250ms);
    EXPECT_TRUE(later_wait.get());
    // With no wait running a refusal changes nothing.
    EXPECT_EQ(c.must("desktop_unlock_refused"), nullptr);
}

// ---- the activity log ----

TEST_F(Desk, TheActivityLogKeepsTheNewestFifty) {
    // The 51 entries "0" to "50" go into a log that holds 50. The newest comes first, so the front
    // is "50", "0" has dropped out and "1" is last.
    for (int i = 0; i < 51; ++i) desktop_api::log_activity(c.service(), "cli_read", std::to_string(i));
    auto log = c.must("desktop_activity");
    ASSERT_EQ(log.size(), 50u);
    EXPECT_EQ(log.front(), (json::Value{{"at", "2025-03-01T10:00:00Z"}, {"detail", "50"}, {"kind", "cli_read"}}));
    EXPECT_EQ(log.back().at("detail"), "1");

    const FixedClock later_clock(Time::from_unix(1'750'000'000, 250'000'000));
    // The service keeps a plain pointer to this local clock, so the last line must put the shared
    // one back before later_clock goes out of scope.
    c.service().clock = &later_clock;
    desktop_api::log_activity(c.service(), "ssh_sign", "SHA256:k");
    log = c.must("desktop_activity");
    // The fraction is printed when there is one: 250'000'000 ns shows as .250, while the whole
    // second above had no decimals.
    EXPECT_EQ(log.front().at("at"), "2025-06-15T15:06:40.250Z");
    EXPECT_EQ(log.back().at("detail"), "2");
    c.service().clock = &test_time::clock0;
}

// ---- browser errors ----

TEST(HostErr, LockedExactlyIsTheLockedError) {
    using browser::HostCode;
    struct Case {
        Failure f;
        HostCode code;
        const char* message;
    };
    // A failure maps to `locked` only when its whole text is exactly "locked": other letter case,
    // a trailing space or added context turns it into a general error. The codes bad_url and
    // not_found carry over with their message, but context hides them too, and a code such as
    // role_needed becomes a general error. The general message joins context and cause, as in
    // "opening: locked".
    const Case cases[] = {
        {Failure::plain("locked"), HostCode::locked, "tambrel is locked"},
        {Failure::plain("the vault").context("locked"), HostCode::error, "locked: the vault"},
        {Failure::plain("locked").context("opening"), HostCode::error, "opening: locked"},
        {Failure::plain("Locked"), HostCode::error, "Locked"},
        {Failure::plain("locked "), HostCode::error, "locked "},
        {coded("bad_url", "this page can't use saved logins"), HostCode::bad_url, "this page can't use saved logins"},
        {coded("not_found", "no such login"), HostCode::not_found, "no such login"},
        {coded("bad_url", "m").context("reading"), HostCode::error, "reading: m"},
        {coded("role_needed", "admins only"), HostCode::error, "admins only"},
        {Failure(Error(Error::Kind::NotFound, "login")), HostCode::error, "not found: login"},
        {Failure(Error::io(std::make_error_code(std::errc::broken_pipe))), HostCode::error,
         "io error: Broken pipe (os error 32): Broken pipe (os error 32)"},
    };
    for (const auto& c : cases) {
        auto e = desktop_api::host_err(c.f);
        EXPECT_EQ(e, browser::HostError::make(c.code, c.message)) << c.f.chained();
    }
}

// ---- the family ----

TEST_F(Desk, NamesNotServedYetAreUnknownMethods) {
    for (std::string name : {"desktop_nope", "desktop_", "desktop_searchx", "login_device_", "login_device_starts"}) {
        auto a = c.call(name);
        EXPECT_EQ(a.error(), "unknown method " + name);
    }
}

TEST_F(Desk, ServersNeedTheStartedCore) {
    // With no service registered, the calls that start a server have to fail before they touch the
    // disk, hence the check for the run directory at the end. Asking for the status still works.
    cabi::SERVICE.store(nullptr);
    for (const char* name : {"desktop_bridge_start", "desktop_agent_start", "desktop_cli_start"}) {
        auto a = c.call(name);
        EXPECT_EQ(a.error(), "not initialized") << name;
    }
    EXPECT_EQ(c.must("desktop_bridge_status"), (json::Value{{"running", false}, {"registered", false}}));
    EXPECT_FALSE(std::filesystem::exists(c.dir() / "run"));
}

}  // namespace
}  // namespace tb::service::desk_test
