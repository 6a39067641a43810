// The browser command family through the command envelope: browser-extension
// requests against a copy of the book, and the device-code sign-in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "book.hpp"
#include "browser_calls.hpp"
#include "test_server.hpp"
#include "vault.hpp"

namespace tb::service {
namespace {

using test::Computer;
using test::file_bytes;
using test::browse;
using test::link_scoped;
using test::save_login;
using tb::testing::TestServer;

// Both refusals arrive inside a successful command as an error object next to changed:false, so
// the extension reads one reply shape whether or not the vault could be used.
TEST(BrowserHost, LockedAndScopedVaultsAnswerInTheReply) {
    // No vault is created on this Computer, and that state alone gives the "locked" code.
    Computer c;
    const json::Value save = save_login("https://a.example/", "ann", "pw");
    EXPECT_EQ(browse(c, save), json::Value::parse(
                                 R"({"changed":false,"error":{"code":"locked","message":"tambrel is locked"}})"));
    Computer scoped;
    link_scoped(scoped);
    const auto before = file_bytes(scoped);
    // The read is refused as well as the save: a scoped link can't even answer check_login.
    // Comparing the file bytes afterwards shows that neither request wrote anything.
    for (const json::Value& r : {save, json::Value{{"type", "check_login"}, {"url", "https://a.example/"}}}) {
        EXPECT_EQ(browse(scoped, r),
                  json::Value({{"changed", false},
                               {"error",
                                {{"code", "error"},
                                 {"message", "this browser is linked to some buckets only; logins need the full vault"}}}}));
    }
    EXPECT_EQ(file_bytes(scoped), before);
}

TEST(BrowserHost, ParametersAndUnknownTypes) {
    Computer c;
    c.create_vault();
    // An absent request parameter fails the command itself, and the error is the parameter's name.
    // Parameters given as an empty object and no parameters at all end the same way.
    auto missing = c.call("browser_host", json::Value::object());
    EXPECT_EQ(missing.error(), "request");
    EXPECT_EQ(c.call("browser_host").error(), "request");
    struct Case {
        json::Value request;
        const char* message;
    };
    // Type names are matched by case, so "Save_login" is unknown and is echoed in the message.
    // When the type isn't a string (7), or the request isn't an object (a bare string or null),
    // there is no name to echo and the message ends after "unknown request ".
    const Case cases[] = {
        {{{"type", "Save_login"}, {"id", 4}}, "unknown request Save_login"},
        {{{"type", 7}}, "unknown request "},
        {"save_login", "unknown request "},
        {nullptr, "unknown request "},
    };
    for (const auto& k : cases)
        EXPECT_EQ(browse(c, k.request),
                  json::Value({{"changed", false}, {"error", {{"code", "unknown"}, {"message", k.message}}}}))
            << k.request;
}

TEST(BrowserHost, ReadsLeaveTheFileAndSavesWriteBack) {
    Computer c;
    c.create_vault();
    // The baseline is taken after the vault is created, so a later difference can only come from
    // the browser requests.
    const auto empty = file_bytes(c);
    json::Value check{{"type", "check_login"}, {"url", "https://shop.example/"}, {"username", "ann"},
                      {"password", "pw1"}, {"id", "req-1"}};
    // The whole reply is compared, which also pins that the request's id "req-1" isn't echoed
    // back.
    EXPECT_EQ(browse(c, check), json::Value::parse(R"({"changed":false,"ok":{"login":null,"status":"new"}})"));
    EXPECT_EQ(file_bytes(c), empty);

    auto saved = browse(c, save_login("https://shop.example/", "ann", "pw1"));
    EXPECT_EQ(saved["changed"], true) << saved;
    EXPECT_EQ(saved["ok"]["status"], "new");
    EXPECT_FALSE(saved.contains("id"));
    const auto after_save = file_bytes(c);
    EXPECT_NE(after_save, empty);

    auto again = browse(c, save_login("https://shop.example/", "ann", "pw1"));
    // The second identical save must return the same ok body as the first, with only the status
    // going from "new" to "same". The expected value is therefore built from the first reply.
    json::Value same = saved["ok"];
    same["status"] = "same";
    EXPECT_EQ(again, json::Value({{"changed", false}, {"ok", same}}));
    EXPECT_EQ(file_bytes(c), after_save) << "a save that changes nothing writes nothing";

    // A failed change is a reply, not a command failure, and writes nothing.
    auto empty_pw = browse(c, save_login("https://shop.example/", "bob", ""));
    EXPECT_EQ(empty_pw, json::Value::parse(
                            R"({"changed":false,"error":{"code":"error","message":"invalid format: empty password"}})"));
    EXPECT_EQ(file_bytes(c), after_save);

    // The saved book is the vault's: it survives a lock.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    // The stored password is still pw1, so asking about pw2 gives "changed" together with the
    // login as it was saved. "new" here would mean the save was lost over the lock and unlock.
    check["password"] = "pw2";
    EXPECT_EQ(browse(c, check)["ok"], json::Value({{"login", saved["ok"]["login"]}, {"status", "changed"}}));
}

TEST(BrowserHost, ConcurrentEditsLoseNothingReportedDone) {
    Computer c;
    c.create_vault();
    c.must("secrets_set", {{"vault", "Personal"}, {"name", "seed"}, {"value", "x"}});
    browse(c, save_login("https://seed.example/", "ann", "pw"));
    // 8 threads with 6 rounds make 48 edits, 24 of each kind. In every round four threads save
    // logins while four set secrets, so the two write paths overlap.
    constexpr int threads = 8, rounds = 6;
    std::atomic<int> conflicts = 0;
    // Each thread appends only to its own slot, and the outer vectors are sized before the threads
    // start and never resized, so these need no lock. The odd list is shared by the threads and
    // has a mutex.
    std::vector<std::vector<std::string>> done_logins(threads), refused_logins(threads), done_items(threads);
    std::vector<std::string> odd;
    std::mutex odd_mutex;
    {
        // The jthreads join when the pool leaves this block. Everything they write is declared
        // outside it, so it outlives them and is complete before the checks below read it.
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int i = 0; i < rounds; ++i) {
                    // The tag is unique to a thread and round, so no two edits touch the same
                    // entry. Thread 2 in round 4 saves the login for s2-4.example, and thread 3 in
                    // round 4 sets item3-4.
                    const std::string tag = fmt::format("{}-{}", t, i);
                    if ((t + i) % 2 == 0) {
                        auto a = c.call("browser_host",
                                        {{"request", save_login("https://s" + tag + ".example/", "ann", "pw")}});
                        // Success needs both an ok command and changed:true. An ok reply that
                        // reports no change, such as an error object inside it, falls through to
                        // the odd list.
                        if (a.ok() && a.value().value("changed", false)) done_logins[t].push_back(tag);
                        else if (!a.ok() && a.error() == "the vault changed meanwhile; try again") {
                            // This one error is an accepted outcome of the race. The tag is kept
                            // so that the check below can prove the refused save left nothing
                            // behind.
                            ++conflicts;
                            refused_logins[t].push_back(tag);
                        }
                        else {
                            std::lock_guard l(odd_mutex);
                            odd.push_back(a.reply.dump());
                        }
                    } else {
                        auto a = c.call("secrets_set", {{"vault", "Personal"}, {"name", "item" + tag}, {"value", "v"}});
                        // Setting a secret has no accepted refusal: any failure here counts as odd
                        // and fails the test.
                        if (a.ok()) done_items[t].push_back(tag);
                        else {
                            std::lock_guard l(odd_mutex);
                            odd.push_back(a.reply.dump());
                        }
                    }
                }
            });
    }
    // The message is evaluated only when the expectation fails, that is when the list has an
    // entry, so front() is never called on an empty vector.
    EXPECT_TRUE(odd.empty()) << odd.front();
    // This is a copy of the book in memory once all the threads have ended. It is compared below
    // with the book read back after a lock and unlock, so the requests in between may only read.
    auto book = c.service().book().value();
    for (int t = 0; t < threads; ++t) {
        for (const auto& tag : done_logins[t]) {
            // "same" needs the login to be found with this password, so it proves the whole entry
            // was stored and not just its address.
            auto found = browse(c, {{"type", "check_login"}, {"url", "https://s" + tag + ".example/"}, {"username", "ann"},
                                  {"password", "pw"}});
            EXPECT_EQ(found["ok"]["status"], "same") << tag;
        }
        for (const auto& tag : refused_logins[t]) {
            auto found = browse(c, {{"type", "check_login"}, {"url", "https://s" + tag + ".example/"}, {"username", "ann"},
                                    {"password", "pw"}});
            EXPECT_EQ(found["ok"]["status"], "new") << tag << ": a refused write-back wrote nothing";
        }
        for (const auto& tag : done_items[t]) {
            const auto* vault = book.project("Personal").value();
            EXPECT_TRUE(vault->data() && vault->data()->get("item" + tag)) << tag;
        }
    }
    // After the races, from a file that opens: every change done is stored.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(c.service().book().value(), book);
    // The count is recorded and not asserted, because it depends on how the threads happen to be
    // scheduled; zero is a valid result.
    RecordProperty("conflicts", conflicts.load());
}

// A request's changes are folded into a book another command stored while
// the request ran (a sync's pass, say), and refused where a merge can't
// carry them.
TEST(BrowserHost, ChangesAreFoldedIntoABookStoredMeanwhile) {
    Computer c;
    c.create_vault();
    c.must("secrets_set", {{"vault", "Personal"}, {"name", "seed"}, {"value", "x"}});
    // The common starting point of both edits. It is held by value, so the commands below can't
    // alter it.
    const auto taken = c.service().book().value();
    const auto personal = taken.project("Personal").value()->manifest.id;
    // Puts the starting book back before each edit, so the two results branch from it. Without the
    // reset the second edit would already contain the first, and the fold would have nothing to
    // prove.
    auto edit_from_taken = [&](const char* name) {
        c.service().update_cfg([&](VaultConfig& cfg) { cfg.secrets = taken; }).value();
        c.must("secrets_set", {{"vault", "Personal"}, {"name", name}, {"value", "v"}});
        return c.service().book().value();
    };
    auto other = edit_from_taken("stored meanwhile");
    other.projects.at(personal).synced_at = tb::Time::from_unix(1'700'000'000);
    const auto edited = edit_from_taken("the request's");

    // The starting projects show what the request changed. Here that is one added item, which is
    // carried over to the other book.
    auto folded = tb::service::rebased(taken.projects, false, other, edited);
    ASSERT_TRUE(folded);
    const auto* vault = folded->project("Personal").value();
    for (const char* name : {"seed", "stored meanwhile", "the request's"})
        EXPECT_TRUE(vault->data() && vault->data()->get(name)) << name;
    EXPECT_EQ(vault->synced_at, other.projects.at(personal).synced_at) << "the other book's sync stamp stays";
    EXPECT_EQ(tb::service::rebased(taken.projects, false, other, taken), other) << "no change: the other book";

    // Near misses: nothing is folded.
    auto gone = other;
    // Each case below alters one input of the fold that succeeded above, so the refusal can have
    // only that cause.
    gone.projects.erase(personal);
    EXPECT_FALSE(tb::service::rebased(taken.projects, false, gone, edited)) << "the vault went meanwhile";
    auto dropped = edited;
    dropped.projects.erase(personal);
    EXPECT_FALSE(tb::service::rebased(taken.projects, false, other, dropped)) << "the request removed a vault";
    auto stamped = edited;
    // A sync stamp is treated differently by side: the one set on the other book was kept above,
    // while one changed by the request stops the fold.
    stamped.projects.at(personal).synced_at = tb::Time::from_unix(1);
    EXPECT_FALSE(tb::service::rebased(taken.projects, false, other, stamped)) << "the request touched sync state";
    // The books are those of the successful fold; only the flag differs, and it alone causes the
    // refusal.
    EXPECT_FALSE(tb::service::rebased(taken.projects, true, other, edited)) << "a repair splits a vault";
}

// ---- browser_status ----

TEST(BrowserStatus, CountsLoginsAndNamesTheAccount) {
    Computer c;
    // Unlike browser_host, this command fails outright when locked instead of putting the error in
    // its reply.
    EXPECT_EQ(c.call("browser_status").error(), "locked");
    c.create_vault();
    EXPECT_EQ(c.must("browser_status"), json::Value::parse(R"({"email":null,"logins":0,"server":null})"));
    browse(c, save_login("https://a.example/", "ann", "pw"));
    browse(c, save_login("https://b.example/", "ann", "pw"));
    // An item of kind password but without an address isn't a login, so the count below stays at
    // 2.
    c.must("secrets_set", {{"vault", "Personal"}, {"name", "no address"}, {"value", "pw"}, {"kind", "password"}});
    // An account may have no email yet. The status must then still name the server and give email
    // as null.
    c.service().update_cfg([](VaultConfig& cfg) {
        cfg.account = vault::Account{"https://api.example", "u-1", std::nullopt, SecretString("t")};
    }).value();
    EXPECT_EQ(c.must("browser_status"),
              json::Value::parse(R"({"email":null,"logins":2,"server":"https://api.example"})"));
    c.service().update_cfg([](VaultConfig& cfg) { cfg.account->email = "ann@example.com"; }).value();
    EXPECT_EQ(c.must("browser_status")["email"], "ann@example.com");
}

// ---- the device-code sign-in ----

struct DeviceSignIn : ::testing::Test {
    // Members are destroyed in reverse order, so the server is still there while the Computer and
    // its service shut down.
    TestServer srv;
    Computer c;
    Service& s() { return c.service(); }
    std::size_t count(std::string_view target) {
        std::size_t n = 0;
        for (const auto& r : srv.requests()) n += r.target == target;
        return n;
    }
};

TEST_F(DeviceSignIn, StartPollApprove) {
    // The trailing slashes must be stripped before paths are appended, and the empty device name
    // must be replaced by the default one. The next two checks read both from the request the
    // server received.
    auto started = c.must("account_device_start", {{"server", srv.base() + "///"}, {"device_name", ""}});
    EXPECT_EQ(srv.last().target, "/v1/auth/device/start");
    EXPECT_EQ(json::Value::parse(srv.last().body)["device_name"], "Browser extension");
    EXPECT_EQ(started.size(), 3u) << started;
    EXPECT_EQ(started["verify_url"], srv.base() + "/device");
    ASSERT_TRUE(started["interval_secs"].is_number_unsigned());
    // The pending sign-in is kept in the service, which is why the polls below take no parameters.
    // It holds the server address in its stripped form.
    auto pending = s().device_signin.get();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->first, srv.base());

    EXPECT_EQ(c.must("account_device_poll"), json::Value::parse(R"({"pending":true})"));
    EXPECT_EQ(c.must("account_device_poll"), json::Value::parse(R"({"pending":true})"));
    // A poll that is still pending must not store the server; that happens only once the sign-in
    // is approved and completes.
    EXPECT_FALSE(s().default_server.get());
    ASSERT_TRUE(srv.approve_device(started["user_code"], "ann@example.com"));
    auto signed_in = c.must("account_device_poll");
    EXPECT_EQ(signed_in, json::Value({{"email", "ann@example.com"},
                                      {"has_vault", false},
                                      {"server", srv.base()},
                                      {"user_id", "u-ann@example.com"}}));
    EXPECT_EQ(s().default_server.get(), srv.base());
    auto token = s().default_token.get();
    ASSERT_TRUE(token);
    // Asking the server whose token this is proves that the stored token is one it issued to the
    // approved account.
    EXPECT_EQ(srv.user_of(std::string(token->view())), "u-ann@example.com");
    // Completing the sign-in uses up the pending state, so another poll needs a new start.
    EXPECT_FALSE(s().device_signin.get());
    EXPECT_EQ(c.call("account_device_poll").error(), "start sign-in first");

    // Forgetting signs out with the token and keeps the server.
    EXPECT_EQ(c.must("account_forget"), nullptr);
    EXPECT_EQ(count("/v1/auth/logout"), 1u);
    EXPECT_FALSE(s().default_token.get());
    EXPECT_EQ(s().default_server.get(), srv.base());
    const auto sent = srv.request_count();
    EXPECT_EQ(c.must("account_forget"), nullptr);
    EXPECT_EQ(srv.request_count(), sent) << "no token, nothing sent";
}

TEST_F(DeviceSignIn, ServerIsCheckedBeforeAnyRequest) {
    s().set_default_server("https://kept.example");
    // Refused in turn are plain http to a remote host, another scheme even on loopback, a host
    // that merely begins with "localhost", a value that isn't a string, and no server at all. The
    // null value stands for the last and becomes empty parameters below.
    for (const json::Value& server : {json::Value("http://api.example.com"), json::Value("ftp://127.0.0.1"),
                                      json::Value("http://localhost.example.com"), json::Value(5), json::Value()}) {
        json::Value params{{"server", server}};
        if (server.is_null()) params = json::Value::object();
        auto r = c.call("account_device_start", params);
        EXPECT_FALSE(r.ok()) << server;
        // Only a missing or mistyped value is reported by the parameter's name; for refused
        // addresses the test asks just that the call fails.
        if (!server.is_string()) {
            EXPECT_EQ(r.error(), "server");
        }
    }
    EXPECT_EQ(srv.request_count(), 0u);
    EXPECT_EQ(s().default_server.get(), "https://kept.example");
    EXPECT_FALSE(s().device_signin.get());
}

TEST_F(DeviceSignIn, ForgetEndsAPendingSignIn) {
    c.must("account_device_start", {{"server", srv.base()}, {"device_name", "Firefox"}});
    EXPECT_EQ(json::Value::parse(srv.last().body)["device_name"], "Firefox");
    const auto sent = srv.request_count();
    // There is no token yet, so forgetting has nothing to log out and sends no request, but it
    // must still drop the pending sign-in.
    EXPECT_EQ(c.must("account_forget"), nullptr);
    EXPECT_EQ(srv.request_count(), sent);
    EXPECT_EQ(c.call("account_device_poll").error(), "start sign-in first");
}

TEST_F(DeviceSignIn, FailedAccountReadDropsTheToken) {
    auto started = c.must("account_device_start", {{"server", srv.base()}});
    ASSERT_TRUE(srv.approve_device(started["user_code"], "ann@example.com"));
    // Approval succeeds and only the account read that follows it fails. The sign-in is all or
    // nothing: neither token nor server is kept, and the pending state is gone too, so the user
    // starts over.
    srv.script("GET", "/v1/me", {500, R"({"error":"down","code":"internal"})"});
    EXPECT_FALSE(c.call("account_device_poll").ok());
    EXPECT_FALSE(s().default_token.get());
    EXPECT_FALSE(s().default_server.get());
    EXPECT_EQ(c.call("account_device_poll").error(), "start sign-in first");
}

}  // namespace
}  // namespace tb::service
