// The application model's set-up and link-request operations on the fake
// core: what each sends, and its lenient reading of the replies.
#include <QCoroTask>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "model_harness.hpp"
#include "task_wait.hpp"

namespace app_linking_test {

using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using tb::testing::status;
using LinkAsk = tb::app::AppModel::LinkAsk;
using LinkRequests = tb::app::AppModel::LinkRequests;
using OfferEvent = tb::app::AppModel::OfferEvent;
using Reply = FakeCore::Reply;

// A reply of the wrong shape is not a failure here: both operations succeed and give empty texts
// for whatever is absent or of another type.
TEST(OfferOperations, ReadTheirRepliesLeniently) {
    struct Case {
        const char* name;
        Reply start, wait;
        QString code;
        OfferEvent event;
    };
    // Only a real true in "expired" ends the offer. The text "true" and an explicit false both
    // count as an arrival, with whatever name and confirmation came along.
    const Case cases[] = {
        {"a code and an arrival", Reply::ok(QJsonObject{{"code", "tbjoin1:abc"}, {"expires_in", 600}}),
         Reply::ok(QJsonObject{{"name", "Ann's laptop"}, {"confirmation", "123456"}}), "tbjoin1:abc",
         {false, "Ann's laptop", "123456"}},
        {"replies that are no object", Reply::ok(QJsonArray{1}), Reply::ok(), "", {false, "", ""}},
        {"a code that is no text", Reply::ok(QJsonObject{{"code", 7}}), Reply::ok(QJsonObject{{"expired", true}}),
         "", {true, "", ""}},
        {"expired false is an arrival", Reply::ok(QJsonObject{}),
         Reply::ok(QJsonObject{{"expired", false}, {"name", "pc"}}), "", {false, "pc", ""}},
        {"expired as text is an arrival", Reply::ok(QJsonObject{}),
         Reply::ok(QJsonObject{{"expired", "true"}, {"name", 3}, {"confirmation", "654321"}}), "",
         {false, "", "654321"}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.fake.reply("setup_offer_start", c.start);
        h.fake.reply("setup_offer_wait", c.wait);
        const auto code = tb::testing::waitFor(h.model->offerStart());
        // Stops the test before the result is read, since a failed operation holds no value. Even
        // the odd replies have to pass this point.
        ASSERT_TRUE(code) << c.name;
        EXPECT_EQ(*code, c.code) << c.name;
        const auto event = tb::testing::waitFor(h.model->offerWait());
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(*event, c.event) << c.name;
        // Neither call has anything to pass, but the core still gets an empty object as
        // parameters.
        EXPECT_EQ(sentParams(h.fake, "setup_offer_start"), QList<QJsonValue>{QJsonObject{}}) << c.name;
        EXPECT_EQ(sentParams(h.fake, "setup_offer_wait"), QList<QJsonValue>{QJsonObject{}}) << c.name;
    }
}

TEST(OfferOperations, PassOnTheCoresErrorsAndCancelSwallowsItsOwn) {
    Harness h;
    h.fake.reply("setup_offer_start", Reply::fail("this device can't set up others"));
    h.fake.reply("setup_offer_wait", Reply::fail("cancelled"));
    // Two replies for one method are used in order: the first answer is refused, the second
    // accepted.
    h.fake.reply("setup_offer_answer", Reply::fail("the new device didn't answer"));
    h.fake.reply("setup_offer_answer", Reply::ok(QJsonArray{}));
    h.fake.reply("setup_offer_cancel", Reply::fail("no core"));
    const auto start = tb::testing::waitFor(h.model->offerStart());
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().message, "this device can't set up others");
    const auto wait = tb::testing::waitFor(h.model->offerWait());
    ASSERT_FALSE(wait);
    // Looks at the core's own text in raw, where the other checks look at the message meant for
    // display.
    EXPECT_EQ(wait.error().raw, "cancelled");
    const auto refused = tb::testing::waitFor(h.model->offerAnswer(true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the new device didn't answer");
    // An empty list is as good as any other reply, because only success or failure counts for an
    // answer.
    EXPECT_TRUE(tb::testing::waitFor(h.model->offerAnswer(false)));
    EXPECT_EQ(sentParams(h.fake, "setup_offer_answer"),
              (QList<QJsonValue>{QJsonObject{{"allow", true}}, QJsonObject{{"allow", false}}}));
    // A failing cancel reports nothing, and the model is untouched.
    tb::testing::waitFor(h.model->offerCancel());
    EXPECT_EQ(h.sent("setup_offer_cancel"), 1);
    EXPECT_FALSE(h.model->error());
}

TEST(WaitForLinkRequests, ReadsTheRequestsAndTheCursor) {
    // created_at is not part of the result; a field the model does not know must not disturb the
    // reading.
    const QJsonObject ann{{"id", "m1"}, {"name", "Ann's PC"}, {"confirmation", "111222"}, {"created_at", "x"}};
    // No name and a confirmation that is a number: both become empty texts, and the request is
    // kept because its id is a text.
    const QJsonObject bob{{"id", "m3"}, {"confirmation", 5}};
    struct Case {
        const char* name;
        Reply reply;
        std::optional<LinkRequests> result;
    };
    // The call passes cursor 42, so 42 in a result means that the reply brought no usable number
    // of its own. The first row's cursor does not fit in 32 bits and has to come back unchanged.
    // Idle wins over everything else in the reply: its request and its since of 5 are dropped, and
    // the result is none, just as for a failed call. Without a text id a request is left out,
    // since it could not be answered.
    const Case cases[] = {
        {"two requests and a cursor",
         Reply::ok(QJsonObject{{"requests", QJsonArray{ann, bob}}, {"since", qint64(1'700'000'000'123)}}),
         LinkRequests{{{"m1", "Ann's PC", "111222"}, {"m3", "", ""}}, 1'700'000'000'123}},
        {"entries without a text id left out, order kept",
         Reply::ok(QJsonObject{
             {"requests", QJsonArray{QJsonObject{{"name", "no id"}}, bob, QJsonObject{{"id", 4}}, ann}},
             {"since", 9}}),
         LinkRequests{{{"m3", "", ""}, {"m1", "Ann's PC", "111222"}}, 9}},
        {"no since keeps the cursor", Reply::ok(QJsonObject{{"requests", QJsonArray{ann}}}),
         LinkRequests{{{"m1", "Ann's PC", "111222"}}, 42}},
        {"since as text keeps the cursor", Reply::ok(QJsonObject{{"requests", QJsonArray{}}, {"since", "77"}}),
         LinkRequests{{}, 42}},
        {"a reply that is no object", Reply::ok(QJsonArray{ann}), LinkRequests{{}, 42}},
        {"requests that are no list", Reply::ok(QJsonObject{{"requests", ann}, {"since", 50}}), LinkRequests{{}, 50}},
        {"idle with requests", Reply::ok(QJsonObject{{"requests", QJsonArray{ann}}, {"since", 5}, {"idle", true}}),
         std::nullopt},
        {"idle false", Reply::ok(QJsonObject{{"requests", QJsonArray{ann}}, {"idle", false}}),
         LinkRequests{{{"m1", "Ann's PC", "111222"}}, 42}},
        {"a failed call", Reply::fail("service unavailable"), std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        // Nothing is sent unless the model is unlocked, so it is brought there first.
        h.reach(status(true, true));
        h.fake.reply("link_requests_wait", c.reply);
        const auto result = tb::testing::waitFor(h.model->waitForLinkRequests(42));
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(sentParams(h.fake, "link_requests_wait"), (QList<QJsonValue>{QJsonObject{{"since", 42}}})) << c.name;
        // This wait is no action of the user's: even the failed call leaves the model's error
        // empty, and only the missing result tells of it.
        EXPECT_FALSE(h.model->error()) << c.name;
    }
}

TEST(WaitForLinkRequests, SendsNothingUnlessUnlocked) {
    for (const auto& [name, s] : {std::pair{"locked", status(true, false)}, {"onboarding", status(false, false)}}) {
        Harness h;
        h.reach(s);
        // The core would answer if asked. A missing result therefore comes from the model's phase,
        // and the count below confirms that no call went out.
        h.fake.fallback("link_requests_wait", Reply::ok(QJsonObject{{"requests", QJsonArray{}}}));
        EXPECT_EQ(tb::testing::waitFor(h.model->waitForLinkRequests(3)), std::nullopt) << name;
        EXPECT_EQ(h.sent("link_requests_wait"), 0) << name;
    }
}

TEST(AnswerLinkRequest, SendsTheIdAndTheFlagAndFailsWithTheCore) {
    Harness h;
    h.reach(status(true, true));
    // An empty reply counts as success; the second answer takes the failure queued after it.
    h.fake.reply("link_request_answer", Reply::ok());
    h.fake.reply("link_request_answer", Reply::fail("the request is no longer waiting"));
    EXPECT_TRUE(tb::testing::waitFor(h.model->answerLinkRequest("m1", true)));
    const auto failed = tb::testing::waitFor(h.model->answerLinkRequest("m2", false));
    ASSERT_FALSE(failed);
    // The failure comes back in the result of the call, with the core's text as its message.
    EXPECT_EQ(failed.error().message, "the request is no longer waiting");
    EXPECT_EQ(sentParams(h.fake, "link_request_answer"),
              (QList<QJsonValue>{QJsonObject{{"id", "m1"}, {"allow", true}}, QJsonObject{{"id", "m2"}, {"allow", false}}}));
}

}  // namespace app_linking_test
