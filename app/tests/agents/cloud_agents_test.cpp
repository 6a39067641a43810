// The cloud-agent model on the fake core: reading the core's records and
// dates, the place and error texts, the long poll scripted with queued and
// held replies on the manual clock, and the commands the views send.
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <optional>

#include "account.hpp"
#include "cloud_agents.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace cloud_agents_test {

using namespace std::chrono_literals;
using tb::app::AppError;
using tb::app::CancelToken;
using tb::app::CloudAgents;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using Request = CloudAgents::Request;

namespace {

// An internet date-time secs from the manual clock's now.
QString at(qint64 secs) { return test_clock().wall().addSecs(secs).toString(Qt::ISODate); }

// A request in the core's own form, created now on the manual clock. A zero or negative expiresIn
// gives one that has already run out.
QJsonObject request(const QString& id, qint64 expiresIn = 300, const QString& client = "Claude Code") {
    return {{"id", id},         {"client", "claude-code"}, {"client_name", client},
            {"machine", "ci"},  {"needs_number", false},  {"created_at", at(0)},
            {"expires_at", at(expiresIn)}};
}

// A reply of the long poll: since is the cursor the model should send with its next call.
QJsonObject pending(const QJsonArray& requests, qint64 since = 1) {
    return {{"pending", requests}, {"since", since}};
}

// A model on the harness's model and presence, unlocked unless told.
struct Agents {
    // The harness is declared first, so it is destroyed last: the model and the presence check
    // that agents is bound to outlive it.
    Harness h;
    CloudAgents agents{nullptr};
    explicit Agents(bool unlocked = true) {
        agents.bind(h.model.get(), &h.presence);
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", true}}));
        if (unlocked) h.reach(tb::testing::status(true, true, QString("ann@example.com")));
    }
};

// The poll running on it. Its replies end on a held one, where the loop
// parks; the loop is stopped before the fake core goes.
struct Poll : Agents {
    CancelToken stop;
    // Set when watch has returned, which is how a test and the destructor know the loop has ended.
    bool done = false;
    std::optional<QCoro::Task<>> loop;
    // The sleepers the shared clock had before the loop began. Others may be waiting on the same
    // clock, so the loop's own sleep is told by the difference.
    std::size_t asleep = 0;
    QList<Request> notified;

    // The model decides between presenting and notifying by inFront. Notifications are collected
    // in a list here, so tests can check which requests were announced and in what order.
    explicit Poll(bool unlocked = true) : Agents(unlocked) {
        agents.inFront = [this] { return h.activity.active(); };
        agents.notify = [this](const Request& r) { notified << r; };
    }
    // The loop may be waiting in either of two places, and both are woken: release ends a held
    // call, advancing the clock ends a pause. Cancelling comes first, so the loop finds the token
    // set when it wakes and does not start another round.
    ~Poll() {
        stop.cancel();
        h.fake.release();
        test_clock().advance(CloudAgents::pause);
        EXPECT_TRUE(Harness::settle([&] { return done; })) << "the poll did not stop";
    }
    // The count is taken before the loop is made, because a QCoro task runs at once up to its
    // first wait and could already be among the sleepers.
    void start() {
        asleep = test_clock().sleepers();
        loop.emplace(run());
    }
    QCoro::Task<> run() {
        co_await agents.watch(stop);
        done = true;
    }
    // Replies are used up in the order they were queued, one for each call of the loop.
    void queue(const Reply& reply) { h.fake.reply("agent_requests_wait", reply); }
    // Queue this last: the call it answers stays open, so the loop stops there instead of asking
    // again without end. When released it reads as an empty list.
    void park() { queue(Reply::ok(QJsonObject{{"pending", QJsonArray{}}}).hold()); }
    int polls() const { return h.sent("agent_requests_wait"); }
    // True when a call is being held and it is the given one in number. The held call counts too:
    // two queued replies and then park make parked(3).
    bool parked(int calls) { return h.fake.waitHeld(1) && polls() == calls; }
    // Exactly one sleeper more than before the start means the loop is in its pause and not in a
    // call.
    bool resting() {
        return Harness::settle([&] { return test_clock().sleepers() == asleep + 1; });
    }
};

}  // namespace

// The readers refuse a record only where it cannot be used, such as one without an id; other wrong
// or absent fields take a default, so one odd value does not lose a request.
TEST(CloudAgentRecords, ReadsRequestsAndAnswersByTheirRules) {
    // This is 2027-01-15 08:00:00 UTC. The reader is given its now as an argument, so the clock
    // plays no part in these cases.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    QJsonObject full = request("r1");
    full["created_at"] = "2027-01-15T08:00:00Z";
    full["expires_at"] = "2027-01-15T08:10:00.123456Z";
    const auto r = Request::read(full, now);
    ASSERT_TRUE(r);
    // The .123456 is dropped; a kept fraction would make the two times unequal.
    EXPECT_EQ(r->expiresAt, QDateTime(QDate(2027, 1, 15), QTime(8, 10), Qt::UTC));

    struct Case {
        const char* name;
        QJsonObject json;
        bool reads;
        std::optional<QString> machine;
    };
    // An id has to be a string with something in it. A machine counts as absent when it holds only
    // spaces and tabs, but a line break is enough to keep it, and a kept name is not trimmed: "m "
    // stays "m ".
    const Case cases[] = {
        {"no id", {{"client_name", "x"}}, false, {}},
        {"an empty id", {{"id", ""}}, false, {}},
        {"an id that is a number", {{"id", 7}}, false, {}},
        {"a machine of spaces", {{"id", "a"}, {"machine", "   \t"}}, true, std::nullopt},
        {"a machine with a trailing space", {{"id", "a"}, {"machine", "m "}}, true, QString("m ")},
        {"a machine of line breaks counts", {{"id", "a"}, {"machine", "\n"}}, true, QString("\n")},
        {"a machine that is a number", {{"id", "a"}, {"machine", 4}}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = Request::read(c.json, now);
        ASSERT_EQ(got.has_value(), c.reads) << c.name;
        if (got) EXPECT_EQ(got->machine, c.machine) << c.name;
    }
    // Without dates: created now, expiring ten minutes later; wrong types
    // take their defaults.
    const auto bare = Request::read({{"id", "b"}, {"needs_number", "yes"}, {"client_name", 3}, {"created_at", "soon"}}, now);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->createdAt, now);
    // The default lifetime is 600 seconds from the now passed in. "soon" does not read as a date,
    // so createdAt falls back to that same now.
    EXPECT_EQ(bare->expiresAt, now.addSecs(600));
    EXPECT_FALSE(bare->needsNumber);
    EXPECT_EQ(bare->clientName, "");

    struct Keys {
        const char* name;
        QJsonValue keys;
        QStringList read;
    };
    // The list is read whole or not at all: one number beside "A" leaves no keys, not just "A".
    const Keys keys[] = {
        {"names", QJsonArray{"A", "B"}, {"A", "B"}},
        {"a number among them", QJsonArray{"A", 1}, {}},
        {"a number", 5, {}},
        {"absent", QJsonValue::Undefined, {}},
    };
    for (const Keys& k : keys) {
        // 09:00 at an offset of +01:00 is 08:00 UTC, the time expected for until below.
        QJsonObject o{{"id", "x"}, {"status", "approved"}, {"grant_expires_at", "2027-01-15T09:00:00+01:00"}};
        // For the absent case the field is left out of the object altogether.
        if (!k.keys.isUndefined()) o["keys"] = k.keys;
        const auto a = CloudAgents::Answered::read(o);
        ASSERT_TRUE(a) << k.name;
        EXPECT_EQ(a->keys, k.read) << k.name;
        EXPECT_EQ(a->until, QDateTime(QDate(2027, 1, 15), QTime(8, 0), Qt::UTC)) << k.name;
        // A missing answer time stays empty; unlike a request's creation time, it is not filled
        // with a default.
        EXPECT_EQ(a->answeredAt, std::nullopt) << k.name;
    }
    EXPECT_FALSE(CloudAgents::Answered::read({{"status", "approved"}}));

    // The address may be empty but must be a string, and setup must be an object. Inside it, a
    // missing domain and an env that is a number both become empty text.
    EXPECT_EQ(CloudAgents::Setup::read({{"address", ""}, {"setup", QJsonObject{{"script", "s"}, {"env", 3}}}}),
              (CloudAgents::Setup{"", "s", "", ""}));
    EXPECT_FALSE(CloudAgents::Setup::read({{"address", "tba_x"}, {"setup", "text"}}));
    EXPECT_FALSE(CloudAgents::Setup::read({{"address", 1}, {"setup", QJsonObject{}}}));
}

// The fraction is taken out before the date is read, and a date without a zone is refused instead
// of being taken as local time.
TEST(CloudAgentRecords, DatesDropTheFractionAndNeedAZone) {
    const QDateTime second(QDate(2026, 3, 1), QTime(12, 30, 5), Qt::UTC);
    struct Case {
        const char* name;
        QJsonValue value;
        std::optional<QDateTime> read;
    };
    // The offset case gives 14:30:05 less two hours, so 12:30:05 UTC. The number is that same
    // instant in seconds since 1970 and is still refused: dates are read from strings only.
    const Case cases[] = {
        {"whole seconds", "2026-03-01T12:30:05Z", second},
        {"a fraction", "2026-03-01T12:30:05.999999Z", second},
        {"a fraction and an offset", "2026-03-01T14:30:05.5+02:00", second},
        {"a lone dot", "2026-03-01T12:30:05.Z", second},
        {"no zone", "2026-03-01T12:30:05", std::nullopt},
        {"a fraction without a zone", "2026-03-01T12:30:05.25", std::nullopt},
        {"a day alone", "2026-03-01", std::nullopt},
        {"a number", 1772368205, std::nullopt},
        {"null", QJsonValue::Null, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudAgents::date(c.value), c.read) << c.name;
}

// Each part may be missing, and the separator appears only when both are there.
TEST(CloudAgentTexts, PlaceJoinsTheCityAndTheRegionsName) {
    struct Case {
        const char* name;
        std::optional<QString> city, country;
        std::optional<QString> shown;
    };
    // An empty string counts as missing. The region code may be in either case, and one without a
    // known name is shown as it came; "de_DE@x" must not be taken apart as a locale and turned
    // into Germany.
    const Case cases[] = {
        {"city and code", QString("Berlin"), QString("DE"), QString("Berlin · Germany")},
        {"a lower-case code", QString("Oslo"), QString("no"), QString("Oslo · Norway")},
        {"a city alone", QString("Lyon"), std::nullopt, QString("Lyon")},
        {"a code alone", std::nullopt, QString("JP"), QString("Japan")},
        {"an empty city without a code", QString(""), std::nullopt, std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"an empty city and code", QString(""), QString(""), std::nullopt},
        {"a code ICU has no name for", QString("Paris"), QString("XQ"), QString("Paris · XQ")},
        {"a code that is no code", std::nullopt, QString("de_DE@x"), QString("de_DE@x")},
    };
    // The language is passed in, so the expected names do not hang on the machine's locale.
    for (const Case& c : cases) EXPECT_EQ(CloudAgents::place(c.city, c.country, "en"), c.shown) << c.name;
    // The program ships English only: the shown language is English.
    EXPECT_EQ(CloudAgents::place(QString("Berlin"), QString("DE")), "Berlin · Germany");
    // The same code in another language shows that the region's name follows the argument.
    EXPECT_EQ(CloudAgents::place(std::nullopt, QString("DE"), "ja"), "ドイツ");
}

// Only these codes have texts of their own here; any other error gets the account's explanation,
// so the two must agree for it.
TEST(CloudAgentTexts, ExplainKnowsFourCodesAndLeavesTheRestToTheAccount) {
    struct Case {
        QString code;
        QString text;
    };
    const Case cases[] = {
        {"not_pending", "This request is no longer waiting. Ask the agent to send a new one."},
        {"too_large", "That's too much to send at once. Choose fewer keys."},
        {"number_needed", "Enter the number shown in the chat first."},
        {"unknown_code", "No request with that code is waiting. Codes last 10 minutes: ask the agent to send a new one."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudAgents::explain(AppError{"core says", c.code}), c.text) << c.code.toStdString();
    // The code "error" is none of the four, so the result is the account's text word for word.
    const AppError other{"error sending request: connection refused", "error"};
    EXPECT_EQ(CloudAgents::explain(other), tb::app::Account::explain(other, nullptr));
    // The same code from outside the core is no core's answer.
    const AppError notCore{"unknown_code", "unknown_code", std::nullopt, AppError::Kind::Json};
    EXPECT_EQ(CloudAgents::explain(notCore), tb::app::Account::explain(notCore, nullptr));
    // Rules out that the account's text happens to be the same as the one for the core's code,
    // which would make the line above prove nothing.
    EXPECT_NE(CloudAgents::explain(notCore), cases[3].text);
}

// While locked the loop sleeps, looks again and sleeps again, without a call to the core. The held
// reply is queued from the start but is first used after the unlock.
TEST(CloudAgentPoll, OutsideTheUnlockedPhaseItOnlyPauses) {
    Poll p(false);
    p.park();
    p.start();
    ASSERT_TRUE(p.resting());
    EXPECT_EQ(p.polls(), 0);
    test_clock().advance(CloudAgents::pause);
    // The first sleeper has gone and a new one has come, so the count is again one above the
    // start.
    ASSERT_TRUE(p.resting());
    EXPECT_EQ(p.polls(), 0);
    // Once unlocked, the next round asks.
    p.h.reach(tb::testing::status(true, true, QString("ann@example.com")));
    // The loop notices the unlock when its pause is over; its first call then sends the cursor it
    // starts with, 0.
    test_clock().advance(CloudAgents::pause);
    ASSERT_TRUE(p.parked(1));
    EXPECT_EQ(sentParams(p.h.fake, "agent_requests_wait").first(), (QJsonObject{{"since", 0}}));
}

TEST(CloudAgentPoll, AFailurePausesFifteenSeconds) {
    Poll p;
    p.queue(Reply::fail("error sending request: connection refused"));
    p.park();
    p.start();
    ASSERT_TRUE(p.resting());
    EXPECT_EQ(p.polls(), 1);
    // One millisecond short of the pause. Running the event loop gives a loop that woke too early
    // the chance to ask, so the count would show it.
    test_clock().advance(CloudAgents::pause - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.polls(), 1);
    test_clock().advance(1ms);
    ASSERT_TRUE(p.parked(2));
}

// The cursor goes 0, 42, 42: the first reply moves it and is followed by a call at once, the idle
// one does not move it and is followed by a pause.
TEST(CloudAgentPoll, IdlePausesAndKeepsTheCursor) {
    Poll p;
    p.queue(Reply::ok(pending({}, 42)));
    // An idle reply is not read any further: neither its cursor 99 nor its request r9 may have an
    // effect.
    p.queue(Reply::ok(QJsonObject{{"idle", true}, {"since", 99}, {"pending", QJsonArray{request("r9")}}}));
    p.park();
    p.start();
    ASSERT_TRUE(p.resting());
    EXPECT_EQ(p.agents.since(), 42);
    EXPECT_TRUE(p.notified.isEmpty());
    test_clock().advance(CloudAgents::pause);
    ASSERT_TRUE(p.parked(3));
    EXPECT_EQ(sentParams(p.h.fake, "agent_requests_wait"),
              (QList<QJsonValue>{QJsonObject{{"since", 0}}, QJsonObject{{"since", 42}}, QJsonObject{{"since", 42}}}));
}

// An empty reply is the normal end of a long poll, so the next call follows without a pause.
TEST(CloudAgentPoll, AnEmptyReplyAsksAgainAtOnce) {
    Poll p;
    p.queue(Reply::ok(pending({}, 5)));
    // "since" that is not a number keeps the cursor.
    p.queue(Reply::ok(QJsonObject{{"pending", "none"}, {"since", "7"}}));
    p.park();
    p.start();
    ASSERT_TRUE(p.parked(3));
    // No sleeper was added: the loop went through both replies and is now in the held call.
    EXPECT_EQ(test_clock().sleepers(), p.asleep);
    EXPECT_EQ(sentParams(p.h.fake, "agent_requests_wait").last(), (QJsonObject{{"since", 5}}));
    // Nothing new: no refresh either.
    EXPECT_EQ(p.h.sent("agent_requests"), 0);
}

// The same two requests come three times. The first reply announces r1, the second finds r1 marked
// and announces r2, the third finds both marked and announces none.
TEST(CloudAgentPoll, AnnouncesTheFirstNewRequestOfAReplyOnly) {
    Poll p;
    const QJsonArray two{request("r1"), request("r2")};
    // A fallback and not a single reply, because the list is asked for after each of the three
    // replies.
    p.h.fake.fallback("agent_requests", Reply::ok(QJsonObject{{"pending", two}, {"recent", QJsonArray{}}}));
    p.queue(Reply::ok(pending(two, 10)));
    p.queue(Reply::ok(pending(two, 11)));
    p.queue(Reply::ok(pending(two, 12)));
    p.park();
    p.start();
    ASSERT_TRUE(p.parked(4));
    // One a reply, in reply order; the third reply has nothing new.
    ASSERT_EQ(p.notified.size(), 2);
    EXPECT_EQ(p.notified[0].id, "r1");
    EXPECT_EQ(p.notified[1].id, "r2");
    EXPECT_EQ(p.agents.shown(), (QSet<QString>{"r1", "r2"}));
    EXPECT_EQ(p.agents.since(), 12);
    // Each reply with requests refreshed the lists.
    EXPECT_EQ(p.h.sent("agent_requests"), 3);
    EXPECT_EQ(p.agents.pending().size(), 2);
    // The program is not in front here, so a new request is notified and not brought up as a
    // sheet.
    EXPECT_FALSE(p.agents.presenting());
    EXPECT_EQ(test_clock().sleepers(), p.asleep);
}

// Skipping an expired request does not use up the reply's one announcement: "new" stands behind
// "old" and is still announced.
TEST(CloudAgentPoll, AnExpiredRequestIsNeitherAnnouncedNorMarked) {
    Poll p;
    p.queue(Reply::ok(pending({request("old", -1)})));
    // The edge of the rule: with 0 seconds left "old" expires exactly now, and that already counts
    // as expired.
    p.queue(Reply::ok(pending({request("old", 0), request("new")})));
    p.park();
    p.start();
    ASSERT_TRUE(p.parked(3));
    ASSERT_EQ(p.notified.size(), 1);
    EXPECT_EQ(p.notified[0].id, "new");
    EXPECT_EQ(p.agents.shown(), (QSet<QString>{"new"}));
}

// In front, a new request is marked as shown even when an open sheet keeps it from coming up. It
// is then not announced by a later reply, and the open sheet keeps its request.
TEST(CloudAgentPoll, InFrontItPresentsUnlessASheetIsUp) {
    struct Case {
        const char* name;
        bool presenting, reviewing;
    };
    const Case cases[] = {{"no sheet", false, false}, {"the settings sheet", false, true}, {"the main sheet", true, false}};
    for (const Case& c : cases) {
        // A fresh poll for each case; the destructor ends its loop before the next case starts on
        // the same clock.
        Poll p;
        p.h.activity.setActive(true);
        const Request earlier = *Request::read(request("r0"), test_clock().wall());
        if (c.presenting) p.agents.setPresenting(earlier);
        if (c.reviewing) p.agents.setReviewing(earlier);
        p.queue(Reply::ok(pending({request("r1")})));
        p.park();
        p.start();
        ASSERT_TRUE(p.parked(2)) << c.name;
        EXPECT_TRUE(p.notified.isEmpty()) << c.name;
        EXPECT_EQ(p.agents.shown(), (QSet<QString>{"r1"})) << c.name;
        const QString shown = p.agents.presenting() ? p.agents.presenting()->id : QString();
        // r0 stays where it was presented, r1 comes up where nothing was open, and under a review
        // nothing is presented. A null QString equals an empty one, so the "" fits that last case.
        EXPECT_EQ(shown, c.presenting ? "r0" : c.reviewing ? "" : "r1") << c.name;
        EXPECT_EQ(p.agents.reviewing().has_value(), c.reviewing) << c.name;
    }
}

// The token is not cancelled here. The failure puts the loop into its pause, the model goes
// meanwhile, and on waking the loop must end instead of calling through it.
TEST(CloudAgentPoll, EndsWhenItsModelGoes) {
    Poll p;
    p.queue(Reply::fail("offline"));
    p.start();
    ASSERT_TRUE(p.resting());
    p.h.model.reset();
    test_clock().advance(CloudAgents::pause);
    EXPECT_TRUE(Harness::settle([&] { return p.done; }));
    EXPECT_EQ(p.polls(), 1);
    p.h.model = p.h.make();
}

// A click can come late, so open loads the list first. An id not in it and one listed but expired
// end the same way: the notice is set, and both sheets' members stay as they were.
TEST(CloudAgentOperations, OpenPresentsAWaitingRequestOrTellsItIsGone) {
    Agents a;
    const QJsonArray listed{request("live"), request("stale", -5)};
    a.h.fake.fallback("agent_requests", Reply::ok(QJsonObject{{"pending", listed}, {"recent", QJsonArray{}}}));
    const Request other = *Request::read(request("other"), test_clock().wall());
    a.agents.setReviewing(other);
    // The signal is watched too, so a request presented and at once withdrawn would not go unseen.
    QSignalSpy presenting(&a.agents, &CloudAgents::presentingChanged);

    for (const char* gone : {"missing", "stale"}) {
        tb::testing::waitFor(a.agents.open(gone));
        EXPECT_EQ(a.agents.notice(), "This request was already answered or has expired.") << gone;
        EXPECT_EQ(a.agents.reviewing(), other) << gone;
        EXPECT_EQ(presenting.count(), 0) << gone;
        EXPECT_TRUE(a.agents.shown().isEmpty()) << gone;
    }
    // Cleared so that the empty notice checked after opening "live" shows that a successful open
    // sets none.
    a.agents.setNotice(std::nullopt);
    tb::testing::waitFor(a.agents.open("live"));
    // The review gives way to the presented request, so the two sheets are not up together.
    EXPECT_EQ(a.agents.reviewing(), std::nullopt);
    ASSERT_TRUE(a.agents.presenting());
    EXPECT_EQ(a.agents.presenting()->id, "live");
    EXPECT_EQ(a.agents.shown(), (QSet<QString>{"live"}));
    EXPECT_EQ(a.agents.notice(), std::nullopt);
    // The banner's list leaves out the one that has run out.
    ASSERT_EQ(a.agents.waiting().size(), 1);
    EXPECT_EQ(a.agents.waiting()[0].id, "live");
}

// A wrong number is an answer and not an error: the caller gets false. The list is loaded again
// because the request may have changed, and here it is gone.
TEST(CloudAgentOperations, AWrongNumberGivesFalseAfterARefresh) {
    Agents a;
    a.h.fake.reply("agent_requests", Reply::ok(QJsonObject{{"pending", QJsonArray{request("r1")}}}));
    tb::testing::waitFor(a.agents.refresh());
    ASSERT_EQ(a.agents.pending().size(), 1);
    a.h.fake.reply("agent_request_check_number", Reply::ok(QJsonObject{{"ok", false}}));
    a.h.fake.reply("agent_requests", Reply::ok(QJsonObject{{"pending", QJsonArray{}}}));
    EXPECT_EQ(tb::testing::waitFor(a.agents.checkNumber("r1", "42")), false);
    EXPECT_TRUE(a.agents.pending().isEmpty());
    // The number goes to the core as text, just as it was given.
    EXPECT_EQ(sentParams(a.h.fake, "agent_request_check_number"), (QList<QJsonValue>{QJsonObject{{"id", "r1"}, {"number", "42"}}}));
    // A match refreshes nothing.
    a.h.fake.reply("agent_request_check_number", Reply::ok(QJsonObject{{"ok", true}}));
    EXPECT_EQ(tb::testing::waitFor(a.agents.checkNumber("r1", "17")), true);
    // The load at the top of the test and the one after the wrong number; the match added none.
    EXPECT_EQ(a.h.sent("agent_requests"), 2);
}

// A null result is a success for the core but holds no request, so claim turns it into an error
// with the core's kind and code. That way explain finds its text for unknown_code.
TEST(CloudAgentOperations, ClaimSendsTheTrimmedCodeAndNeedsARequestBack) {
    Agents a;
    a.h.fake.reply("agent_request_claim", Reply::ok(QJsonValue::Null));
    const auto none = tb::testing::waitFor(a.agents.claim(" KX4F-9QPT\n"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "No request with that code is waiting.");
    EXPECT_EQ(none.error().code, "unknown_code");
    EXPECT_EQ(none.error().kind, AppError::Kind::Core);
    EXPECT_EQ(a.h.sent("agent_requests"), 0);

    a.h.fake.reply("agent_request_claim", Reply::ok(request("c1")));
    const auto claimed = tb::testing::waitFor(a.agents.claim("\tKX4F-9QPT \r\n"));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->id, "c1");
    // Marked as shown, so the poll does not announce a request the user has just brought up by its
    // code.
    EXPECT_EQ(a.agents.shown(), (QSet<QString>{"c1"}));
    EXPECT_EQ(a.h.sent("agent_requests"), 1);
    // Spaces, tabs and line ends around the code are removed before sending; the dash inside it
    // stays.
    EXPECT_EQ(sentParams(a.h.fake, "agent_request_claim"),
              (QList<QJsonValue>{QJsonObject{{"code", "KX4F-9QPT"}}, QJsonObject{{"code", "KX4F-9QPT"}}}));
}

// No key list means the whole vault and is sent as an explicit null. A call with the field left
// out would not equal the object expected here.
TEST(CloudAgentOperations, ApproveSendsNullKeysForTheWholeVault) {
    Agents a;
    a.h.fake.fallback("agent_request_approve", Reply::ok(QJsonObject{{"expires_at", "2027-01-15T10:00:00.5Z"}}));
    const auto whole = tb::testing::waitFor(a.agents.approve("r1", "v1", std::nullopt, 4));
    ASSERT_TRUE(whole);
    // The reply's expiry goes through the same reading of dates, so the half second is dropped.
    EXPECT_EQ(*whole, QDateTime(QDate(2027, 1, 15), QTime(10, 0), Qt::UTC));
    ASSERT_TRUE(tb::testing::waitFor(a.agents.approve("r2", "v1", QStringList{"API_KEY"}, 1)));
    EXPECT_EQ(sentParams(a.h.fake, "agent_request_approve"),
              (QList<QJsonValue>{QJsonObject{{"id", "r1"}, {"vault", "v1"}, {"keys", QJsonValue::Null}, {"hours", 4}},
                                 QJsonObject{{"id", "r2"}, {"vault", "v1"}, {"keys", QJsonArray{"API_KEY"}}, {"hours", 1}}}));
    // Each approval is followed by one load of the lists.
    EXPECT_EQ(a.h.sent("agent_requests"), 2);
}

// The hook marks the first load only: neither a second load nor a new address runs it again.
TEST(CloudAgentOperations, TheSetUpHookRunsAfterTheFirstLoadOnly) {
    Agents a;
    int setUps = 0;
    a.agents.onSetUp = [&] { ++setUps; };
    const QJsonObject reply{{"address", "tba_1"},
                            {"setup", QJsonObject{{"script", "curl …"}, {"domain", "127.0.0.1"}, {"env", "TAMBREL_ACCOUNT=tba_1"}}}};
    a.h.fake.fallback("agent_address", Reply::ok(reply));
    // An empty setup object is valid and gives empty texts, so the new address is taken.
    a.h.fake.fallback("agent_address_rotate", Reply::ok(QJsonObject{{"address", "tba_2"}, {"setup", QJsonObject{}}}));
    ASSERT_TRUE(tb::testing::waitFor(a.agents.loadSetup()));
    ASSERT_TRUE(tb::testing::waitFor(a.agents.loadSetup()));
    EXPECT_EQ(setUps, 1);
    EXPECT_EQ(a.agents.setup(), (CloudAgents::Setup{"tba_1", "curl …", "127.0.0.1", "TAMBREL_ACCOUNT=tba_1"}));
    ASSERT_TRUE(tb::testing::waitFor(a.agents.rotateAddress()));
    EXPECT_EQ(setUps, 1);
    EXPECT_EQ(a.agents.setup()->address, "tba_2");
    EXPECT_EQ(sentParams(a.h.fake, "agent_address").first(), (QJsonObject{{"lang", "en"}}));
    EXPECT_EQ(sentParams(a.h.fake, "agent_address_rotate").first(), (QJsonObject{{"lang", "en"}}));
}

// The core answered, but the address is a number, so there is no setup to keep. The call still
// succeeds, and the hook hangs on that success and not on the record being readable.
TEST(CloudAgentOperations, AFirstLoadThatDoesNotReadStillRunsTheHook) {
    Agents b;
    int later = 0;
    b.agents.onSetUp = [&] { ++later; };
    b.h.fake.fallback("agent_address", Reply::ok(QJsonObject{{"address", 5}}));
    ASSERT_TRUE(tb::testing::waitFor(b.agents.loadSetup()));
    EXPECT_EQ(later, 1);
    EXPECT_EQ(b.agents.setup(), std::nullopt);
}

// A change is signalled only for a list whose content differs, and each list is compared on its
// own, so views are not rebuilt by a load that brings nothing new.
TEST(CloudAgentOperations, ARefreshWithEqualListsChangesNothing) {
    Agents a;
    const QJsonObject answered{{"id", "a1"}, {"client_name", "Codex"}, {"keys", QJsonArray{"K"}}, {"status", "denied"}};
    // The second pending entry has no id and is dropped in reading without spoiling the rest,
    // which leaves one.
    const QJsonObject listed{{"pending", QJsonArray{request("r1"), QJsonObject{{"client", "no id"}}}},
                             {"recent", QJsonArray{answered}}};
    a.h.fake.fallback("agent_requests", Reply::ok(listed));
    tb::testing::waitFor(a.agents.refresh());
    ASSERT_EQ(a.agents.pending().size(), 1);
    ASSERT_EQ(a.agents.recent().size(), 1);
    // The spies are made after the first load, so the signals that filled the lists are not
    // counted.
    QSignalSpy pendingSpy(&a.agents, &CloudAgents::pendingChanged), recentSpy(&a.agents, &CloudAgents::recentChanged);
    tb::testing::waitFor(a.agents.refresh());
    EXPECT_EQ(pendingSpy.count(), 0);
    EXPECT_EQ(recentSpy.count(), 0);
    // One field differs: that list alone.
    QJsonObject changed = listed;
    QJsonObject moved = answered;
    moved["active"] = true;
    changed["recent"] = QJsonArray{moved};
    // A queued reply goes before the fallback, so this one load sees the changed list.
    a.h.fake.reply("agent_requests", Reply::ok(changed));
    tb::testing::waitFor(a.agents.refresh());
    EXPECT_EQ(pendingSpy.count(), 0);
    EXPECT_EQ(recentSpy.count(), 1);
    // A failure, and a locked vault, keep the lists.
    a.h.fake.reply("agent_requests", Reply::fail("offline"));
    tb::testing::waitFor(a.agents.refresh());
    a.h.reach(tb::testing::status(true, false));
    // Counted after the vault is locked, so calls made on the way there do not matter; the refresh
    // itself must send nothing.
    const int sent = a.h.sent("agent_requests");
    tb::testing::waitFor(a.agents.refresh());
    EXPECT_EQ(a.h.sent("agent_requests"), sent);
    EXPECT_EQ(a.agents.pending().size(), 1);
    EXPECT_EQ(a.agents.recent().size(), 1);
}

// A refused command must leave no trace: the error goes back to the caller with its code and
// message, and none of the steps that follow a success are taken.
TEST(CloudAgentOperations, AFailedCommandReachesTheCallerAndRefreshesNothing) {
    Agents a;
    const Reply refused = Reply::fail("the request is no longer waiting for an answer", "not_pending");
    for (const char* method : {"agent_request_check_number", "agent_request_approve", "agent_request_deny",
                               "agent_request_claim", "agent_request_revoke", "agent_address", "agent_address_rotate"})
        a.h.fake.fallback(method, refused);
    int setUps = 0;
    a.agents.onSetUp = [&] { ++setUps; };
    const AppError expected{"the request is no longer waiting for an answer", "not_pending",
                            QString("the request is no longer waiting for an answer")};
    // Code and message are what callers act on; the other fields of the error are not compared.
    const auto same = [&](const AppError& e) { return e.code == expected.code && e.message == expected.message; };
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.checkNumber("r", "1")))));
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.approve("r", "v", std::nullopt, 1)))));
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.deny("r")))));
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.claim("c")))));
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.revoke("r")))));
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.loadSetup()))));
    EXPECT_TRUE(same(error_in(tb::testing::waitFor(a.agents.rotateAddress()))));
    // The steps kept for success: loading the lists, running the set-up hook, marking a claimed
    // request and storing the setup.
    EXPECT_EQ(a.h.sent("agent_requests"), 0);
    EXPECT_EQ(setUps, 0);
    EXPECT_TRUE(a.agents.shown().isEmpty());
    EXPECT_EQ(a.agents.setup(), std::nullopt);
}

// This works with the vault not unlocked as well. The answer is passed on as it is and not
// remembered: the same reason is asked a second time and gets the new answer.
TEST(CloudAgentOperations, ConfirmOwnerAsksTheBoundCheck) {
    Agents a(false);
    for (bool answer : {true, false}) {
        a.h.presence.answer = answer;
        EXPECT_EQ(tb::testing::waitFor(a.agents.confirmOwner("allow Claude Code")), answer);
    }
    EXPECT_EQ(a.h.presence.reasons, (QStringList{"allow Claude Code", "allow Claude Code"}));
}

}  // namespace cloud_agents_test
