// The developer model of a vault on the fake core: how its records read
// replies, the order of its lists, the exact parameters of each command,
// what clears and sets problem, the webhook test's texts, and operations
// whose model went away while the core answered.
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

#include "model_harness.hpp"
#include "task_wait.hpp"
#include "vault_developer.hpp"
#include "checked.hpp"

using tb::testing::last_of;

namespace vault_developer_test {

using tb::app::AccessEvent;
using tb::app::ServiceToken;
using tb::app::VaultDeveloper;
using tb::app::Webhook;
using tb::app::WebhookTest;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;

namespace {

// Each Dev gives this id to its model, and the parameter checks compare the sent requests with it.
const QString vault = "v-1";

// One token entry as the core would list it. The name follows from the id, so token("a") is named
// "n-a". With the default argument the created_at key is left out altogether.
QJsonObject token(const QString& id, const QJsonValue& created = QJsonValue::Undefined) {
    QJsonObject o{{"id", id}, {"name", "n-" + id}};
    // A JSON null is not undefined, so token("null", QJsonValue::Null) does carry a created_at
    // key. That keeps a missing date and a null date apart as two inputs for the sorting test.
    if (!created.isUndefined()) o.insert("created_at", created);
    return o;
}

// Keeps the list's order, so comparing the result with a QStringList checks the order as well as
// the contents.
QStringList ids(const QList<ServiceToken>& tokens) {
    QStringList out;
    for (const auto& t : tokens) out << t.id;
    return out;
}

// A model over its own fake core. The order of the members matters: dev is built from h.model, so
// h must come first, and on destruction dev goes before the harness it points into. The unique_ptr
// lets a test destroy the model early, while an answer is still held.
struct Dev {
    Harness h;
    std::unique_ptr<VaultDeveloper> dev = std::make_unique<VaultDeveloper>(vault, h.model.get());

    QList<QJsonValue> sent(const char* method) const { return tb::testing::sentParams(h.fake, method); }
    // Leaves a problem from a failed load.
    void failLoad() {
        h.fake.reply("secrets_tokens", Reply::fail("boom"));
        tb::testing::waitFor(dev->loadTokens());
        // A fatal assertion returns from this helper alone; the test that called it runs on.
        ASSERT_TRUE(dev->hasProblem());
    }
};

}  // namespace

TEST(VaultDeveloper, ReadsRecordsWithTheirDefaults) {
    const auto t = ServiceToken::read(QJsonObject{{"id", 7},
                                                  {"name", "deploy"},
                                                  {"created_at", "2026-01-05T10:00:00.250Z"},
                                                  {"expires_at", "2027-03-01T10:00:00Z"},
                                                  {"last_used_at", "2026-01-05"}});
    // The id came as the number 7. It is not turned into "7" but read as the empty default.
    EXPECT_EQ(t.id, "");
    EXPECT_EQ(t.name, "deploy");
    ASSERT_TRUE(t.createdAt);
    // The fraction of a second survives the parsing: .250 leaves 250 milliseconds.
    EXPECT_EQ(t.createdAt->toMSecsSinceEpoch() % 1000, 250);
    EXPECT_TRUE(t.expiresAt);
    EXPECT_FALSE(t.lastUsedAt) << "a day alone is no date-time";
    // An explicit null reads like a missing date.
    EXPECT_EQ(ServiceToken::read(QJsonObject{{"expires_at", QJsonValue::Null}}).expiresAt, std::nullopt);

    struct Case {
        QJsonObject hook;
        std::optional<qint64> status;
        std::optional<QString> error;
    };
    // Numbers are cut, not rounded: 204.9 gives 204. A status of the wrong type, such as "500" or
    // true, gives none. An empty error text counts as no error, while a single space is kept as it
    // stands.
    const Case cases[] = {
        {{{"last_status", 500}, {"last_error", "timeout"}}, 500, "timeout"},
        {{{"last_status", "500"}, {"last_error", ""}}, std::nullopt, std::nullopt},
        {{{"last_status", 204.9}, {"last_error", 3}}, 204, std::nullopt},
        {{{"last_status", QJsonValue::Null}}, std::nullopt, std::nullopt},
        {{{"last_status", true}, {"last_error", " "}}, std::nullopt, " "},
    };
    for (const auto& c : cases) {
        const auto w = Webhook::read(c.hook);
        // The row's JSON, added to each failure message to tell which row broke.
        const auto shown = QJsonDocument(c.hook).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(w.lastStatus, c.status) << shown;
        EXPECT_EQ(w.lastError, c.error) << shown;
        // No row has a url, so this checks the default for a missing one.
        EXPECT_EQ(w.url, "") << shown;
    }

    const QJsonObject entry{{"at", "2026-01-05T10:00:00Z"}, {"action", "read"}, {"token", "ci"}, {"ip", 5}};
    const auto a = AccessEvent::read(entry), b = AccessEvent::read(entry);
    EXPECT_EQ(a.action, "read");
    EXPECT_EQ(a.token, "ci");
    EXPECT_EQ(a.ip, std::nullopt);
    EXPECT_NE(a, b) << "two readings of one entry are different records";
    // A copy stays equal to its source, so what tells two readings apart is set when the entry is
    // read and travels with the copy.
    EXPECT_EQ(a, AccessEvent(a));
}

TEST(VaultDeveloper, SortsTokensAndEventsNewestFirstUndatedLastStably) {
    Dev d;
    // "old" and "old2" are the same instant written in two ways, so they must keep the reply's
    // order. "mid" is 23:00 UTC on 31 January once its offset is applied, still between "old" and
    // "new". The missing, unreadable and null dates all count as undated and follow in the reply's
    // order.
    d.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{
        token("old", "2026-01-01T00:00:00Z"), token("none"), token("new", "2026-03-01T00:00:00Z"),
        token("old2", "2026-01-01T00:00:00.000Z"), token("bad", "yesterday"), token("null", QJsonValue::Null),
        token("mid", "2026-02-01T00:00:00+01:00")}));
    tb::testing::waitFor(d.dev->loadTokens());
    EXPECT_EQ(ids(d.dev->tokens()), QStringList({"new", "mid", "old", "old2", "none", "bad", "null"}));
    EXPECT_TRUE(d.dev->tokensLoaded());

    d.h.fake.reply("secrets_log", Reply::ok(QJsonArray{
        QJsonObject{{"action", "a"}}, QJsonObject{{"action", "b"}, {"at", "2026-01-01T00:00:00Z"}},
        QJsonObject{{"action", "c"}, {"at", "2026-01-02T00:00:00Z"}}, QJsonObject{{"action", "d"}}}));
    tb::testing::waitFor(d.dev->loadEvents());
    QStringList actions;
    for (const auto& e : d.dev->events()) actions << e.action;
    // "c" is a day newer than "b"; the undated "a" and "d" go last, in the order they came,
    // although "a" led the reply.
    EXPECT_EQ(actions, QStringList({"c", "b", "a", "d"}));

    // Webhooks keep the reply's order.
    d.h.fake.reply("secrets_webhooks", Reply::ok(QJsonArray{
        QJsonObject{{"id", "w2"}, {"last_delivery_at", "2026-01-01T00:00:00Z"}},
        QJsonObject{{"id", "w1"}, {"last_delivery_at", "2026-05-01T00:00:00Z"}}}));
    tb::testing::waitFor(d.dev->loadWebhooks(false));
    ASSERT_EQ(d.dev->webhooks().size(), 2);
    // w1 has the later delivery and the lower id, so a sort by either, newest or lowest first,
    // would have put it here.
    EXPECT_EQ(d.dev->webhooks()[0].id, "w2");
}

TEST(VaultDeveloper, AReplyThatIsNoListOfObjectsIsAnEmptyLoadedList) {
    // The array with one good object and "x" shows that a single wrong element empties the whole
    // list instead of being skipped. The string "[]" is a JSON string and is not parsed a second
    // time.
    const QJsonValue replies[] = {QJsonValue::Null, QJsonObject{{"id", "t"}}, QJsonArray{1, 2},
                                  QJsonArray{QJsonObject{{"id", "t"}}, "x"}, QString("[]")};
    for (const auto& reply : replies) {
        // A new model for each reply, so no list or flag left by the row before can satisfy the
        // checks.
        Dev d;
        for (const char* method : {"secrets_tokens", "secrets_webhooks", "secrets_log"})
            d.h.fake.reply(method, Reply::ok(reply));
        tb::testing::waitFor(d.dev->loadTokens());
        tb::testing::waitFor(d.dev->loadWebhooks(false));
        tb::testing::waitFor(d.dev->loadEvents());
        EXPECT_TRUE(d.dev->tokens().isEmpty());
        EXPECT_TRUE(d.dev->webhooks().isEmpty());
        EXPECT_TRUE(d.dev->events().isEmpty());
        EXPECT_TRUE(d.dev->tokensLoaded() && d.dev->webhooksLoaded() && d.dev->eventsLoaded());
        // A reply of the wrong shape is not treated as a failure.
        EXPECT_FALSE(d.dev->hasProblem());
    }
}

TEST(VaultDeveloper, AnnouncesAListOnlyWhenItChanged) {
    Dev d;
    QSignalSpy tokens(d.dev.get(), &VaultDeveloper::tokensChanged);
    QSignalSpy loaded(d.dev.get(), &VaultDeveloper::tokensLoadedChanged);
    QSignalSpy events(d.dev.get(), &VaultDeveloper::eventsChanged);
    const QJsonArray list{token("a", "2026-01-01T00:00:00Z")};
    // A fallback answers both of the loads that follow, so the second load gets an identical list.
    d.h.fake.fallback("secrets_tokens", Reply::ok(list));
    tb::testing::waitFor(d.dev->loadTokens());
    tb::testing::waitFor(d.dev->loadTokens());
    EXPECT_EQ(tokens.count(), 1);
    // The flag turned true at the first load and stayed so; the second load had nothing to
    // announce.
    EXPECT_EQ(loaded.count(), 1);
    // The id and name stay the same and the date moves by one second, which is enough to count as
    // a change.
    d.h.fake.fallback("secrets_tokens", Reply::ok(QJsonArray{token("a", "2026-01-01T00:00:01Z")}));
    tb::testing::waitFor(d.dev->loadTokens());
    EXPECT_EQ(tokens.count(), 2);

    // Every reading of a log is new: the same entries announce again.
    const QJsonArray log{QJsonObject{{"action", "read"}, {"at", "2026-01-01T00:00:00Z"}}};
    d.h.fake.fallback("secrets_log", Reply::ok(log));
    tb::testing::waitFor(d.dev->loadEvents());
    // A copy of the list, kept so that the first reading's record can be compared after the second
    // load has replaced it.
    const auto first = d.dev->events();
    tb::testing::waitFor(d.dev->loadEvents());
    EXPECT_EQ(events.count(), 2);
    ASSERT_EQ(d.dev->events().size(), 1);
    EXPECT_NE(d.dev->events()[0], first[0]);
}

TEST(VaultDeveloper, SendsEachCommandsParametersExactly) {
    Dev d;
    for (const char* list : {"secrets_tokens", "secrets_webhooks", "secrets_log"})
        d.h.fake.fallback(list, Reply::ok(QJsonArray{}));
    d.h.fake.fallback("secrets_token_create", Reply::ok(QJsonObject{{"id", "t1"}, {"token", "tbst_x"}}));
    d.h.fake.fallback("secrets_token_revoke", Reply::ok());
    d.h.fake.fallback("secrets_webhook_create", Reply::ok(QJsonObject{{"secret", "s"}}));
    d.h.fake.fallback("secrets_webhook_delete", Reply::ok());
    d.h.fake.fallback("secrets_webhook_test", Reply::ok(QJsonObject{{"ok", true}}));
    ServiceToken t;
    t.id = "t1";
    Webhook w;
    w.id = "w1";

    // The vault is set once.
    d.dev->setVaultID("v-2");
    // The model was built with an id, so the second one is ignored, and the parameters checked
    // below still carry the first.
    EXPECT_EQ(d.dev->vaultID(), vault);
    tb::testing::waitFor(d.dev->loadEvents());
    // Without an expiry the expires_days key must be absent from the request, not null or zero;
    // the next call, with 30, sends it.
    tb::testing::waitFor(d.dev->createToken("deploy", std::nullopt));
    tb::testing::waitFor(d.dev->createToken("ci", 30));
    tb::testing::waitFor(d.dev->revoke(t));
    tb::testing::waitFor(d.dev->createWebhook("https://a.example/in", "ci"));
    tb::testing::waitFor(d.dev->deleteWebhook(w));
    tb::testing::waitFor(d.dev->test(w));

    EXPECT_EQ(d.sent("secrets_log"), QList<QJsonValue>{QJsonObject({{"vault", vault}, {"limit", 100}})});
    // Searches the raw request text, because 100 and 100.0 are the same number once parsed. The
    // character after the digits is part of the search, so 1000 or 100.0 does not match, and
    // either a comma or a brace will do, wherever the key falls in the object.
    bool integer = false;
    for (const auto& c : d.h.fake.calls())
        if (c.method == "secrets_log") integer = c.request.contains("\"limit\":100}") || c.request.contains("\"limit\":100,");
    EXPECT_TRUE(integer) << "the limit goes as the integer 100";
    EXPECT_EQ(d.sent("secrets_token_create"),
              QList<QJsonValue>({QJsonObject{{"vault", vault}, {"name", "deploy"}},
                                 QJsonObject{{"vault", vault}, {"name", "ci"}, {"expires_days", 30}}}));
    // A revocation names the token alone, while the webhook commands below send the vault too.
    EXPECT_EQ(d.sent("secrets_token_revoke"), (QList<QJsonValue>{QJsonObject{{"token", "t1"}}}));
    EXPECT_EQ(d.sent("secrets_webhook_create"),
              QList<QJsonValue>{QJsonObject({{"vault", vault}, {"url", "https://a.example/in"}, {"label", "ci"}})});
    EXPECT_EQ(d.sent("secrets_webhook_delete"), QList<QJsonValue>{QJsonObject({{"vault", vault}, {"webhook", "w1"}})});
    EXPECT_EQ(d.sent("secrets_webhook_test"), QList<QJsonValue>{QJsonObject({{"vault", vault}, {"webhook", "w1"}})});
    // Each change is followed by the reload of its list.
    QStringList order = tb::testing::methods(d.h.fake);
    // The status calls are taken out so that their number and place do not affect the comparison.
    order.removeAll("status");
    // The log load is followed by six commands, each with its reload. The webhook test is one of
    // them although it edits nothing: its list is loaded again too.
    EXPECT_EQ(order, QStringList({"secrets_log", "secrets_token_create", "secrets_tokens", "secrets_token_create",
                                  "secrets_tokens", "secrets_token_revoke", "secrets_tokens", "secrets_webhook_create",
                                  "secrets_webhooks", "secrets_webhook_delete", "secrets_webhooks",
                                  "secrets_webhook_test", "secrets_webhooks"}));
    // This loop would pass on an empty list; the order checked above proves that there were three
    // token loads.
    for (const QJsonValue& p : d.sent("secrets_tokens")) EXPECT_EQ(p, QJsonObject({{"vault", vault}}));
}

TEST(VaultDeveloper, CreationsReturnTheirSecretAfterTheReload) {
    Dev d;
    d.h.fake.reply("secrets_token_create", Reply::ok(QJsonObject{{"id", "t1"}, {"token", "tbst_abc"}}));
    d.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{token("t1", "2026-01-01T00:00:00Z")}));
    EXPECT_EQ(tb::testing::waitFor(d.dev->createToken("ci", std::nullopt)), "tbst_abc");
    // The reload has finished by the time the task yields its result, so the new token is already
    // in the list.
    EXPECT_EQ(ids(d.dev->tokens()), QStringList{"t1"}) << "listed before the text is handed out";

    struct Case {
        const char* method;
        QJsonValue reply;
        std::optional<QString> result;
    };
    // The two creations differ when their text is missing. A token creation without a string in
    // "token" returns nullopt, whereas a webhook creation without a secret returns an empty
    // string, since nullopt there would not be told from a failed command.
    const Case cases[] = {
        {"secrets_token_create", QJsonObject{{"id", "t2"}}, std::nullopt},
        {"secrets_token_create", QJsonObject{{"token", 5}}, std::nullopt},
        {"secrets_token_create", QJsonValue("tbst_abc"), std::nullopt},
        {"secrets_webhook_create", QJsonObject{{"id", "w"}}, QString("")},
        {"secrets_webhook_create", QJsonValue::Null, QString("")},
        {"secrets_webhook_create", QJsonObject{{"secret", "whsec"}}, QString("whsec")},
    };
    d.h.fake.fallback("secrets_tokens", Reply::ok(QJsonArray{}));
    d.h.fake.fallback("secrets_webhooks", Reply::ok(QJsonArray{}));
    for (const auto& c : cases) {
        d.h.fake.reply(c.method, Reply::ok(c.reply));
        const auto got = QString(c.method) == "secrets_token_create" ? tb::testing::waitFor(d.dev->createToken("ci", std::nullopt))
                                                                      : tb::testing::waitFor(d.dev->createWebhook("u", "l"));
        // The reply is wrapped in an array because a QJsonDocument holds an object or an array,
        // and some of these replies are a plain string or null.
        EXPECT_EQ(got, c.result) << c.method << " " << QJsonDocument(QJsonArray{c.reply}).toJson().toStdString();
    }
    // A failed reload does not change the result, but is the problem.
    d.h.fake.reply("secrets_token_create", Reply::ok(QJsonObject{{"token", "tbst_def"}}));
    d.h.fake.reply("secrets_tokens", Reply::fail("can't reach the server right now; try again when online"));
    // The reply set for this one load comes ahead of the fallback, so the reload fails after the
    // token was made. Its text must still come back.
    EXPECT_EQ(tb::testing::waitFor(d.dev->createToken("ci", std::nullopt)), "tbst_def");
    EXPECT_EQ(d.dev->problem(), "Couldn't reach Tambrel. Check your internet connection and try again.");
}

TEST(VaultDeveloper, ChangesClearTheProblemFirstAndLoadsNever) {
    Dev d;
    // Both loads below succeed, and even so the older problem has to stay.
    d.failLoad();
    d.h.fake.reply("secrets_webhooks", Reply::ok(QJsonArray{}));
    tb::testing::waitFor(d.dev->loadWebhooks(false));
    d.h.fake.reply("secrets_log", Reply::ok(QJsonArray{}));
    tb::testing::waitFor(d.dev->loadEvents());
    EXPECT_EQ(d.dev->problem(), "That didn't work. Try again in a moment.") << "loads leave it";

    // Cleared before the command is answered.
    d.h.fake.reply("secrets_token_revoke", Reply::fail("not found").hold());
    // The operation starts at the call, before anything waits for its task, so the request can be
    // held while the test looks at the model.
    auto revoking = d.dev->revoke(ServiceToken{});
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    // The answer is still held here, so the problem can only have been cleared by the start of the
    // command.
    EXPECT_FALSE(d.dev->hasProblem());
    d.h.fake.release();
    tb::testing::waitFor(revoking);
    EXPECT_TRUE(d.dev->hasProblem());

    // A quiet load drops its failure.
    d.dev->clearProblem();
    d.h.fake.reply("secrets_webhooks", Reply::fail("boom"));
    // The argument true makes the load quiet; the same failure in a load that is not quiet would
    // set the problem.
    tb::testing::waitFor(d.dev->loadWebhooks(true));
    EXPECT_FALSE(d.dev->hasProblem());
}

TEST(VaultDeveloper, WordsFailuresAsVaultErrors) {
    struct Case {
        const char* error;
        const char* code;
        const char* shown;
    };
    // Rows with an empty code show that the error's text alone can choose the wording; text that
    // matches nothing gets the general message.
    const Case cases[] = {
        {"sign in to create service tokens: sign in first", "", "Sign in under Account first."},
        {"at most 50 active tokens per vault", "", "This vault has reached its limit."},
        {"no such vault", "not_found", "It's no longer there. It may have been changed on another device."},
        {"something odd", "", "That didn't work. Try again in a moment."},
    };
    for (const auto& c : cases) {
        Dev d;
        d.h.fake.reply("secrets_token_create", Reply::fail(c.error, c.code));
        EXPECT_EQ(tb::testing::waitFor(d.dev->createToken("ci", std::nullopt)), std::nullopt) << c.error;
        EXPECT_EQ(d.dev->problem(), QString(c.shown)) << c.error;
        EXPECT_EQ(d.h.sent("secrets_tokens"), 0) << "no reload after a failure";
    }
}

TEST(VaultDeveloper, AFailedReloadKeepsTheListAndItsFlag) {
    {
        // A first load that fails leaves the flag false.
        Dev e;
        // Uses a model of its own, since the one below has a successful load behind it and its
        // flag is already true.
        e.failLoad();
        EXPECT_FALSE(e.dev->tokensLoaded());
    }
    Dev d;
    d.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{token("a")}));
    tb::testing::waitFor(d.dev->loadTokens());
    d.h.fake.reply("secrets_tokens", Reply::fail("can't reach the server right now; try again when online"));
    tb::testing::waitFor(d.dev->loadTokens());
    // The failed reload reports its problem but neither empties the list nor takes back the flag.
    EXPECT_EQ(ids(d.dev->tokens()), QStringList{"a"});
    EXPECT_TRUE(d.dev->tokensLoaded());
    EXPECT_EQ(d.dev->problem(), "Couldn't reach Tambrel. Check your internet connection and try again.");

}

TEST(VaultDeveloper, HostAsWritten) {
    struct Case {
        const char* url;
        const char* host;
    };
    const Case cases[] = {
        {"https://Ex.COM:8443/x", "Ex.COM"},
        {"https://a.example", "a.example"},
        {"https://a.example?q=1", "a.example"},
        {"https://a.example#top", "a.example"},
        {"https://user:pw@H%41st.example:1/p", "H%41st.example"},
        {"http://[::1]:8080/in", "[::1]"},
        {"not-a-url", "not-a-url"},
        {"mailto:ann@a.example", "mailto:ann@a.example"},
        {"https://", "https://"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tb::app::host_as_written(c.url), QString(c.host)) << c.url;
}

TEST(VaultDeveloper, TestResultTexts) {
    struct Case {
        const char* url;
        QJsonValue reply;
        const char* text;
        bool ok;
    };
    // Only a JSON true counts as delivered; "true" and 1 do not. Otherwise a positive numeric
    // status gives the error text, as with 500 or 404, and zero, -3, the string "500" or no status
    // at all reads as not reached. Success needs no status, as the last row shows.
    const Case cases[] = {
        {"https://a.example/in", QJsonObject{{"ok", true}, {"status", 200}}, "Test delivered to a.example.", true},
        {"https://a.example/in", QJsonObject{{"ok", false}, {"status", 0}}, "Couldn't reach a.example.", false},
        {"https://a.example/in", QJsonObject{{"ok", false}, {"status", 500}}, "a.example answered with error 500.", false},
        {"https://a.example/in", QJsonObject{{"ok", "true"}, {"status", "500"}}, "Couldn't reach a.example.", false},
        {"https://a.example/in", QJsonObject{{"ok", 1}, {"status", -3}}, "Couldn't reach a.example.", false},
        {"https://a.example/in", QJsonValue::Null, "Couldn't reach a.example.", false},
        {"not-a-url", QJsonObject{{"status", 404}}, "not-a-url answered with error 404.", false},
        {"https://Ex.COM:8443/x", QJsonObject{{"ok", true}}, "Test delivered to Ex.COM.", true},
    };
    for (const auto& c : cases) {
        Dev d;
        d.h.fake.reply("secrets_webhook_test", Reply::ok(c.reply));
        d.h.fake.reply("secrets_webhooks", Reply::ok(QJsonArray{}));
        Webhook w;
        w.id = "w1";
        w.url = c.url;
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        EXPECT_EQ(tb::testing::waitFor(d.dev->test(w)), (WebhookTest{c.text, c.ok})) << c.url << " " << c.text;
    }
}

TEST(VaultDeveloper, AFailedTestIsItsResultAndLeavesTheProblemCleared) {
    Dev d;
    // Starts with a problem in place, so the check below shows that the test cleared it and not
    // merely that none was set.
    d.failLoad();
    d.h.fake.reply("secrets_webhook_test", Reply::fail("can't reach the server right now; try again when online"));
    const auto result = tb::testing::waitFor(d.dev->test(Webhook{}));
    EXPECT_EQ(result, (WebhookTest{"Couldn't reach Tambrel. Check your internet connection and try again.", false}));
    EXPECT_FALSE(d.dev->hasProblem());
    // A test that failed at the core skips the reload that follows an answered one.
    EXPECT_EQ(d.h.sent("secrets_webhooks"), 0);
}

TEST(VaultDeveloper, AnOperationWhoseModelWentAwayChangesNothing) {
    // Each operation, held at its command or at its reload.
    struct Case {
        const char* held;
        std::function<QCoro::Task<>(VaultDeveloper&)> run;
    };
    // Gives operations with different result types the one type that Case::run returns. The task
    // is taken by value so that it lives in the coroutine's own frame while it is awaited; the
    // lambda captures nothing, so the coroutine does not depend on it.
    const auto drop = [](auto task) -> QCoro::Task<> { co_await task; };
    const Case cases[] = {
        {"secrets_tokens", [&](VaultDeveloper& v) { return drop(v.loadTokens()); }},
        {"secrets_webhooks", [&](VaultDeveloper& v) { return drop(v.loadWebhooks(false)); }},
        {"secrets_log", [&](VaultDeveloper& v) { return drop(v.loadEvents()); }},
        {"secrets_token_create", [&](VaultDeveloper& v) { return drop(v.createToken("ci", 30)); }},
        {"secrets_token_revoke", [&](VaultDeveloper& v) { return drop(v.revoke(ServiceToken{})); }},
        {"secrets_webhook_create", [&](VaultDeveloper& v) { return drop(v.createWebhook("u", "l")); }},
        {"secrets_webhook_delete", [&](VaultDeveloper& v) { return drop(v.deleteWebhook(Webhook{})); }},
        {"secrets_webhook_test", [&](VaultDeveloper& v) { return drop(v.test(Webhook{})); }},
    };
    for (const auto& c : cases) {
        // Both outcomes are tried, because the code after a success and after a failure must each
        // notice that the model is gone.
        for (bool failing : {false, true}) {
            Dev d;
            for (const char* m : {"secrets_tokens", "secrets_webhooks", "secrets_log", "secrets_token_create",
                                  "secrets_token_revoke", "secrets_webhook_create", "secrets_webhook_delete",
                                  "secrets_webhook_test"})
                d.h.fake.fallback(m, Reply::ok(QJsonArray{QJsonObject{{"id", "x"}}}));
            // This held reply goes ahead of the fallback for the same method. The fallbacks stay
            // ready to answer a reload, so that a wrong one would run and show up in the calls.
            d.h.fake.reply(c.held, failing ? Reply::fail("boom").hold() : Reply::ok(QJsonArray{token("x")}).hold());
            auto running = c.run(*d.dev);
            // The request must be out before the model is destroyed, and the model destroyed
            // before the release; in another order the answer would not meet a missing model.
            ASSERT_TRUE(d.h.fake.waitHeld(1)) << c.held;
            d.dev.reset();
            d.h.fake.release();
            // The task must still finish after its model is gone, not hang.
            tb::testing::waitFor(running);
            // Only the held command went out: nothing reloaded for a model
            // that is gone.
            EXPECT_EQ(d.h.sent(c.held), 1) << c.held;
            // The count catches a second call of the same method; the last method catches a reload
            // under another name, such as secrets_tokens after secrets_token_create.
            EXPECT_EQ(last_of(d.h.fake.calls()).method, c.held) << c.held;
        }
    }

    // Gone during the reload that follows a creation: no text comes back.
    Dev d;
    d.h.fake.reply("secrets_token_create", Reply::ok(QJsonObject{{"token", "tbst_abc"}}));
    // The creation is answered at once and its reload held, so the model disappears when the
    // token's text has already arrived.
    d.h.fake.reply("secrets_tokens", Reply::ok(QJsonArray{}).hold());
    auto creating = d.dev->createToken("ci", std::nullopt);
    ASSERT_TRUE(d.h.fake.waitHeld(1));
    d.dev.reset();
    d.h.fake.release();
    // Unlike a reload that fails, which leaves the result alone, a model that is gone turns the
    // result into nullopt.
    EXPECT_EQ(tb::testing::waitFor(creating), std::nullopt);
}

}  // namespace vault_developer_test
