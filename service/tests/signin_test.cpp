/*
 * Exercises the service's account commands, from signing in to syncing the bucket list, by calling
 * them by name and checking both the replies and what was left behind. Each Computer has its own
 * directory and vault key, so two of them in one test act as two machines that share nothing but
 * the account on the test server. A typical test signs in, creates or opens a vault, then looks at
 * three places: the command's reply, the server's request log and the saved vault.bin. Order
 * matters throughout, because a session, an open vault and a scripted server answer each change
 * what the next command does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "block_on.hpp"
#include "bucket.hpp"
#include "bucket_fixture.hpp"
#include "calls.hpp"
#include "host.hpp"
#include "recovery.hpp"
#include "runtime.hpp"
#include "signin.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::Computer;
using tb::testing::TestServer;

// Matches method and target exactly, so "/v1/me" does not count a request to "/v1/me/identity".
// The count covers the log since the last clear_requests, which is why tests clear it just before
// the step they measure.
std::size_t count_requests(const TestServer& server, std::string_view method, std::string_view target) {
    auto all = server.requests();
    return std::ranges::count_if(all, [&](const auto& r) { return r.method == method && r.target == target; });
}

// Needs an open vault. The result is a copy, so a test that changes the vault calls this again to
// see the new state.
vault::VaultConfig config_of(Computer& c) { return *c.service().cfg().value(); }

// Adds two slashes to the address on purpose: replies are compared with the bare server.base(), so
// sign-in has to strip more than one trailing slash.
json::Value sign_in(Computer& c, const TestServer& server, const std::string& email) {
    return c.must("login_dev", {{"server", server.base() + "//"}, {"email", email}, {"device_name", "desk"}});
}

// Makes a record with no storage behind it, enough for tests that only move records around. A
// local bucket named "here" gets the path "/somewhere/here"; other backend types get no path.
vault::BucketRecord bucket(const vault::VaultConfig& cfg, vault::Role role, vault::Backend::Type type,
                           std::string name) {
    vault::BucketRecord rec;
    rec.id = BucketId::random();
    rec.name = std::move(name);
    rec.role = role;
    rec.owner = cfg.owner;
    rec.backend.type = type;
    if (type == vault::Backend::Type::local) rec.backend.path = "/somewhere/" + rec.name;
    // The time is fixed, so a record differs between runs only in its random id. Tests compare
    // whole records after a round trip through the server.
    rec.added_at = Time::from_unix(1'700'000'000);
    return rec;
}

std::shared_ptr<store::LocalFs> folder_store(const fs::path& p) { return std::make_shared<store::LocalFs>(p); }

// GoogleTest builds a new fixture for each test, so accounts, scripted answers and the request log
// never carry over. The server is a member, so it outlives the Computers declared in a test body.
struct SignIn : ::testing::Test {
    TestServer server;
};

TEST_F(SignIn, WithoutVaultKeepsTheSessionInMemory) {
    Computer c;
    auto reply = sign_in(c, server, "ana@example.com");
    EXPECT_EQ(reply, json::Value({{"user_id", "u-ana@example.com"},
                                  {"email", "ana@example.com"},
                                  {"has_vault", false},
                                  {"server", server.base()}}));
    EXPECT_EQ(c.service().default_server.get(), server.base());
    EXPECT_TRUE(c.service().default_token.get().has_value());
    // Each of these calls leaves out one parameter, and the error text is just the name of the
    // missing one.
    EXPECT_EQ(c.call("login_dev", {{"server", server.base()}}).error(), "email");
    EXPECT_EQ(c.call("login_dev", {{"email", "x"}}).error(), "server");
}

// The session kept before a vault exists goes to the front end, and a
// later start of the core takes it back: it is signed in again, and the
// vault it then creates is bound to that account.
TEST_F(SignIn, AKeptSessionResumesInALaterStart) {
    json::Value kept;
    {
        Computer before;
        // Before a sign-in there is nothing to keep, and the reply is null, not an error.
        EXPECT_EQ(before.must("login_kept"), nullptr);
        sign_in(before, server, "ana@example.com");
        kept = before.must("login_kept");
        ASSERT_TRUE(kept.is_object()) << kept;
        EXPECT_EQ(kept.at("server"), server.base());
        ASSERT_TRUE(kept.at("token").is_string()) << kept;
        EXPECT_FALSE(kept.at("token").get<std::string>().empty());
    }
    // The first Computer is destroyed by now. The kept value is all that passes to this one, so
    // the refusal below shows that the session really comes from login_resume.
    Computer after;
    EXPECT_EQ(after.call("account_keys").error(), "sign in first");
    auto resumed = after.must("login_resume", kept);
    EXPECT_EQ(resumed.at("email"), "ana@example.com");
    EXPECT_EQ(resumed.at("has_vault"), false);
    EXPECT_TRUE(after.call("account_keys").ok());
    // Creating the vault moves the resumed session into it: the account is then read from the
    // vault's own config.
    after.create_vault();
    auto cfg = config_of(after);
    ASSERT_TRUE(cfg.account);
    EXPECT_EQ(cfg.account->user_id, "u-ana@example.com");
    // Bound to the open vault now: nothing is kept apart any more.
    EXPECT_EQ(after.must("login_kept"), nullptr);
}

TEST_F(SignIn, AResumeNeedsASessionTheServerKnowsAndNoOpenVault) {
    Computer c;
    sign_in(c, server, "ana@example.com");
    const json::Value kept = c.must("login_kept");
    ASSERT_TRUE(kept.is_object()) << kept;
    struct Case {
        const char* name;
        json::Value params;
        const char* error;
    };
    const Case cases[] = {
        {"no server", {{"token", kept.at("token")}}, "server"},
        {"no token", {{"server", server.base()}}, "token"},
        {"an empty token", {{"server", server.base()}, {"token", ""}}, "token"},
    };
    for (const auto& k : cases) {
        // A new Computer for each case keeps one attempt from affecting the next. An empty token
        // is reported like a missing one, without asking whether the server knows it.
        Computer fresh;
        EXPECT_EQ(fresh.call("login_resume", k.params).error(), k.error) << k.name;
    }
    {
        // A token the server never gave signs nobody in.
        Computer fresh;
        auto refused = fresh.call("login_resume", {{"server", server.base()}, {"token", "not-a-token"}});
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(fresh.call("account_keys").error(), "sign in first");
    }
    // The same kept value would be acceptable to a Computer without a vault, so the open vault is
    // the reason for this refusal.
    c.create_vault();
    EXPECT_EQ(c.call("login_resume", kept).error(), "a vault is open");
}

// Sign in, create, open the same vault on a second computer with the code.
TEST_F(SignIn, CreateBindsAndTheRecoveryCodeOpensElsewhere) {
    Computer first;
    sign_in(first, server, "ana@example.com");
    auto made = first.create_vault();
    std::string code = made.at("recovery_code");
    // The prefix "TBR1-" takes 5 of the 81 characters. The other 76 are the 66 characters of the
    // code plus 10 separators, which split it into 11 groups.
    ASSERT_EQ(code.size(), 81u);
    EXPECT_TRUE(code.starts_with("TBR1-"));
    auto cfg = config_of(first);
    ASSERT_TRUE(cfg.account);
    EXPECT_EQ(cfg.account->user_id, "u-ana@example.com");
    // Creating a vault while signed in also records its owner identity on the server. Later
    // sign-ins are checked against that identity.
    EXPECT_EQ(server.identity_of("u-ana@example.com"), json::to_value(cfg.owner));
    auto st = first.must("status");
    EXPECT_EQ(st.at("account"), json::Value({{"email", "ana@example.com"},
                                             {"server", server.base()},
                                             {"user_id", "u-ana@example.com"}}));

    Computer second;
    EXPECT_EQ(sign_in(second, server, "ana@example.com").at("has_vault"), true);
    // The code as a person types it: lower case, spaces for dashes.
    std::string typed = code;
    std::ranges::replace(typed, '-', ' ');
    std::ranges::transform(typed, typed.begin(), [](char ch) { return std::tolower(ch); });
    auto opened = second.must("open_with_recovery_code", {{"recovery_code", typed}, {"vault_key", second.vault_key()}});
    // Both counts are 0 because the first computer published no buckets and this one has no bucket
    // folders on disk.
    EXPECT_EQ(opened, json::Value({{"user_id", "u-ana@example.com"},
                                   {"email", "ana@example.com"},
                                   {"restored_buckets", 0},
                                   {"recovered_local_buckets", 0}}));
    EXPECT_EQ(second.must("identity"), first.must("identity"));
    // Opening elsewhere shares the identity but not the device: every computer here gets a device
    // id of its own.
    EXPECT_NE(config_of(second).device_id, cfg.device_id);

    // An account that already has a vault does not get a second one.
    Computer third;
    sign_in(third, server, "ana@example.com");
    EXPECT_EQ(third.call("create_vault", {{"vault_key", third.vault_key()}}).error(),
              "this account already has a vault; open it with a passkey, another device or the recovery code");
    // The refusal must leave no vault file, since this computer goes on to open the account's real
    // vault below.
    EXPECT_FALSE(fs::exists(third.dir() / "vault.bin"));

    // A new code replaces the old one, which then no longer opens the vault.
    std::string newer = first.must("recovery_code_new").at("recovery_code");
    EXPECT_NE(newer, code);
    // The third computer is still signed in and still without a vault, so it can try both codes.
    // The stale one must fail without creating a vault, or the attempt with the newer one could
    // not follow.
    auto stale = third.call("open_with_recovery_code", {{"recovery_code", code}, {"vault_key", third.vault_key()}});
    EXPECT_TRUE(stale.error().starts_with(
        "that recovery code has been replaced by a newer one; use the newest Emergency Kit: "))
        << stale;
    EXPECT_TRUE(third.must("open_with_recovery_code", {{"recovery_code", newer}, {"vault_key", third.vault_key()}})
                    .is_object());
}

// Walks through the checks in the order the command makes them: parameter present, code well
// formed, session present, and last whether the account has a recovery code. Each step satisfies
// the checks before it.
TEST_F(SignIn, RecoveryCodeRefusals) {
    Computer c;
    EXPECT_EQ(c.call("open_with_recovery_code", json::Value::object()).error(), "recovery_code");
    // The problem's own sentence, without "invalid format: ".
    EXPECT_EQ(c.call("open_with_recovery_code", {{"recovery_code", "TBR1-00000"}}).error(),
              "a recovery code has 66 characters after TBR1, not 5");
    // A freshly generated code passes the format check although it belongs to no account, which
    // lets the session check answer first and the server's lack of a code second.
    std::string code(recovery::RecoveryCode::generate().encode().view());
    EXPECT_EQ(c.call("open_with_recovery_code", {{"recovery_code", code}}).error(), "sign in first");
    sign_in(c, server, "bo@example.com");
    auto none = c.call("open_with_recovery_code", {{"recovery_code", code}, {"vault_key", c.vault_key()}});
    EXPECT_EQ(none.error(), "this account has no recovery code yet; open the vault on a device that has it to make one");
}

TEST_F(SignIn, PasskeysOpenTheVault) {
    Computer first;
    sign_in(first, server, "ana@example.com");
    first.create_vault();
    auto prf = b64::enc(Key32::random().bytes());
    EXPECT_TRUE(first.must("passkey_add", {{"credential_id", "cred-A"}, {"prf", prf}}).is_null());
    // The second passkey gets a different secret, so that a credential id paired with the other
    // passkey's secret can be told from a correct pair.
    first.must("passkey_add", {{"credential_id", "cred-B"}, {"prf", b64::enc(Key32::random().bytes())}});
    EXPECT_EQ(first.must("account_keys"),
              json::Value({{"has_vault", true}, {"recovery_code", true}, {"passkeys", {"cred-A", "cred-B"}}}));

    // A slash is not in the base64url alphabet. The id also becomes the last part of a request
    // path, as in the DELETE checked below, where a slash would start another segment.
    EXPECT_EQ(first.call("passkey_add", {{"credential_id", "a/b"}, {"prf", prf}}).error(),
              "invalid format: a passkey credential id is base64url");
    EXPECT_EQ(first.call("passkey_add", {{"credential_id", "x"}}).error(), "prf");
    // The text is valid base64 but decodes to 16 bytes, so it gets past decoding and is refused
    // for its length.
    EXPECT_EQ(first.call("passkey_add", {{"credential_id", "x"}, {"prf", b64::enc(crypto::random_bytes(16))}}).error(),
              "a passkey's PRF output is 32 bytes");

    Computer second;
    sign_in(second, server, "ana@example.com");
    auto open = [&](const char* cred, const std::string& p) {
        return second.call("open_with_passkey", {{"credential_id", cred}, {"prf", p}, {"vault_key", second.vault_key()}});
    };
    // The failing attempts come first because a success leaves a vault open on this computer. The
    // server holds nothing for cred-C, whereas cred-B is known but was set up with another secret,
    // so the two errors differ.
    EXPECT_EQ(open("cred-C", prf).error(), "this passkey isn't set up to open your vault; use another way to open it");
    auto wrong = open("cred-B", prf);
    EXPECT_TRUE(wrong.error().starts_with("this passkey doesn't open the vault: ")) << wrong;
    EXPECT_FALSE(fs::exists(second.dir() / "vault.bin"));
    ASSERT_TRUE(open("cred-A", prf).ok());
    EXPECT_EQ(second.must("identity"), first.must("identity"));

    EXPECT_TRUE(first.must("passkey_remove", {{"credential_id", "cred-B"}}).is_null());
    EXPECT_EQ(count_requests(server, "DELETE", "/v1/key-wraps/passkey/cred-B"), 1u);
    EXPECT_EQ(first.must("account_keys").at("passkeys"), json::Value({"cred-A"}));
}

TEST_F(SignIn, AccountKeysWithoutVault) {
    Computer c;
    EXPECT_EQ(c.call("account_keys").error(), "sign in first");
    sign_in(c, server, "cy@example.com");
    // Drops the sign-in's own requests from the log, so the zero below speaks for account_keys
    // alone. With no vault on the account the answer is given without fetching the key wraps.
    server.clear_requests();
    EXPECT_EQ(c.must("account_keys"),
              json::Value({{"has_vault", false}, {"recovery_code", false}, {"passkeys", json::Value::array()}}));
    EXPECT_EQ(count_requests(server, "GET", "/v1/key-wraps"), 0u);
}

// A sign-in while a vault is open binds the account to it; the same account
// on a different vault is refused after ending the new session.
TEST_F(SignIn, BindingChecksTheIdentity) {
    Computer local;
    local.create_vault();
    // With a vault already open the reply has a different shape: it counts restored buckets and
    // leaves out has_vault and server.
    auto bound = sign_in(local, server, "di@example.com");
    EXPECT_EQ(bound, json::Value({{"user_id", "u-di@example.com"}, {"email", "di@example.com"}, {"restored_buckets", 0}}));
    EXPECT_EQ(server.identity_of("u-di@example.com"), json::to_value(config_of(local).owner));
    server.clear_requests();
    // The server already holds this vault's identity, so signing in again finds a match and does
    // not upload it a second time.
    sign_in(local, server, "di@example.com");
    EXPECT_EQ(count_requests(server, "PUT", "/v1/me/identity"), 0u);

    Computer other;
    other.create_vault();
    // The raw bytes are kept so that the comparison below catches any rewrite of the file, not
    // just a changed account field.
    auto before = host::imp::read(other.dir() / "vault.bin").value();
    server.clear_requests();
    auto refused = other.call("login_dev", {{"server", server.base()}, {"email", "di@example.com"}});
    EXPECT_EQ(refused.error(),
              "this account belongs to a different vault; sign in with the account this vault was made with");
    // The login itself succeeded and opened a session on the server before the identities were
    // compared. That session has to be ended, or it would stay alive with no client holding it.
    EXPECT_EQ(count_requests(server, "POST", "/v1/auth/logout"), 1u);
    EXPECT_EQ(host::imp::read(other.dir() / "vault.bin").value(), before);
    EXPECT_FALSE(config_of(other).account);
}

// After logout the default server stays without a token: a new vault is
// then made locally instead of failing with "unauthorized".
TEST_F(SignIn, CreateAfterLogoutIsLocal) {
    Computer c;
    sign_in(c, server, "ed@example.com");
    EXPECT_TRUE(c.must("logout").is_null());
    EXPECT_EQ(c.service().default_server.get(), server.base());
    // The server address survives a logout and the token does not. Code that decides whether an
    // account is in use must therefore go by the token.
    EXPECT_FALSE(c.service().default_token.get());
    // A vault made without a session has no recovery code, and the reply says so with null.
    EXPECT_EQ(c.create_vault(), json::Value({{"recovery_code", nullptr}}));
    EXPECT_EQ(c.must("status").at("account"), nullptr);
}

TEST_F(SignIn, FailedBindingUndoesTheCreation) {
    Computer c;
    sign_in(c, server, "fa@example.com");
    // The vault has to exist before its identity can be uploaded, so this answer makes creation
    // fail halfway. The status and the body's error field together give "api error (500): down".
    server.script("PUT", "/v1/me/identity", {500, R"({"error":"down"})"});
    auto a = c.call("create_vault", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(a.error(), "api error (500): down");
    EXPECT_EQ(a.code(), "api");
    // Creation is undone as a whole. A leftover file would be a local vault that the account knows
    // nothing about.
    EXPECT_FALSE(fs::exists(c.dir() / "vault.bin"));
    EXPECT_EQ(c.must("status").at("has_vault"), false);
}

TEST_F(SignIn, WebSignIn) {
    Computer c;
    // The pending attempt is checked before the link, so a malformed callback gets this answer
    // too.
    EXPECT_EQ(c.call("login_web_complete", {{"callback_url", "tambrel://x"}}).error(), "start sign-in first");
    auto started = c.must("login_web_start", {{"server", server.base() + "/"}});
    EXPECT_EQ(started.at("callback_scheme"), "tambrel");
    auto link = server.web_sign_in(started.at("url"), "gu@example.com");
    ASSERT_TRUE(link);
    auto done = c.must("login_web_complete", {{"callback_url", *link}});
    EXPECT_EQ(done.at("user_id"), "u-gu@example.com");
    EXPECT_EQ(done.at("server"), server.base());
    // The attempt is used up.
    EXPECT_EQ(c.call("login_web_complete", {{"callback_url", *link}}).error(), "start sign-in first");

    // A second start replaces the first; the first attempt's link then fails
    // the state check and uses up the second attempt.
    auto one = c.must("login_web_start", {{"server", server.base()}});
    auto two = c.must("login_web_start", {{"server", server.base()}});
    auto stale = server.web_sign_in(one.at("url"), "gu@example.com");
    // The stale link is refused by its state and the attempt is consumed along with it, so the
    // same call repeated right after finds no attempt at all.
    EXPECT_EQ(c.call("login_web_complete", {{"callback_url", *stale}}).error(),
              "invalid format: this sign-in link belongs to another sign-in attempt; try again");
    EXPECT_EQ(c.call("login_web_complete", {{"callback_url", *stale}}).error(), "start sign-in first");

    c.must("login_web_start", {{"server", server.base()}});
    // Even a call without callback_url uses up the attempt: the stale link sent next gets "start
    // sign-in first", not the message about another attempt.
    EXPECT_EQ(c.call("login_web_complete", json::Value::object()).error(), "callback_url");
    EXPECT_EQ(c.call("login_web_complete", {{"callback_url", *stale}}).error(), "start sign-in first");
}

// The vault is open here, so the missing session alone causes the refusal.
TEST_F(SignIn, LoginProxyNeedsASession) {
    Computer c;
    c.create_vault();
    EXPECT_EQ(c.call("login_proxy").error(), "sign in first");
}

TEST_F(SignIn, AccountCommands) {
    Computer c;
    // Nothing to end: succeeds and keeps the default server as it was.
    EXPECT_TRUE(c.must("logout").is_null());
    EXPECT_EQ(c.call("me").error(), "sign in first");
    sign_in(c, server, "ha@example.com");
    server.clear_requests();
    // A session but no open vault: the account is asked, then "locked".
    auto locked = c.call("me");
    // The request count below shows that the account was fetched before the vault was found to be
    // missing.
    EXPECT_EQ(locked.code(), "locked");
    EXPECT_EQ(count_requests(server, "GET", "/v1/me"), 1u);
    EXPECT_EQ(c.call("approve_sign_in", {{"user_code", "X"}}).code(), "locked");

    c.create_vault();
    auto me = c.must("me");
    EXPECT_EQ(me.at("user_id"), "u-ha@example.com");
    for (const char* key : {"current_workspace_id", "email", "identity", "travel_mode"}) EXPECT_TRUE(me.contains(key)) << key;
    // With session and vault both present, the check for the parameter is finally reached; the
    // same command answered "locked" above.
    EXPECT_EQ(c.call("approve_sign_in").error(), "user_code");

    // delete_account drops the account and the buckets kept on the service.
    auto cfg = config_of(c);
    auto plat = bucket(cfg, vault::Role::owner, vault::Backend::Type::platform, "cloud");
    auto local = bucket(cfg, vault::Role::owner, vault::Backend::Type::local, "here");
    // One bucket of each backend type is stored so that the deletion has to choose: the platform
    // record goes with the account, the local one stays because its data is on this computer.
    ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& v) { v.buckets = {plat, local}; }));
    EXPECT_TRUE(c.must("delete_account").is_null());
    EXPECT_EQ(count_requests(server, "DELETE", "/v1/me"), 1u);
    auto after = config_of(c);
    EXPECT_FALSE(after.account);
    ASSERT_EQ(after.buckets.size(), 1u);
    EXPECT_EQ(after.buckets[0].id, local.id);
    EXPECT_FALSE(c.service().default_token.get());
}

// The server must agree before local state is touched. After a 403 the account binding and the
// token are both still there, so the user stays signed in.
TEST_F(SignIn, RefusedAccountDeletionChangesNothing) {
    Computer c;
    sign_in(c, server, "io@example.com");
    c.create_vault();
    server.script("DELETE", "/v1/me", {403, R"({"error":"no"})"});
    auto a = c.call("delete_account");
    EXPECT_EQ(a.code(), "forbidden");
    EXPECT_TRUE(config_of(c).account);
    EXPECT_TRUE(c.service().default_token.get());
}

// ---- the synced bucket list ----

struct Sync : SignIn {
    Computer first;
    void SetUp() override {
        sign_in(first, server, "jo@example.com");
        code = first.create_vault().at("recovery_code");
    }
    std::string code;
};

TEST_F(Sync, PushPublishesAndPullAddsOnlyNewIds) {
    auto cfg = config_of(first);
    auto plat = bucket(cfg, vault::Role::owner, vault::Backend::Type::platform, "cloud");
    auto mine_here = bucket(cfg, vault::Role::owner, vault::Backend::Type::local, "here");
    auto shared_here = bucket(cfg, vault::Role::reader, vault::Backend::Type::local, "snapshot");
    // Three records go in and two are published: the owner's own local bucket is left out, while
    // the local one held as reader is sent without its path.
    ASSERT_TRUE(first.service().update_cfg([&](vault::VaultConfig& v) { v.buckets = {plat, mine_here, shared_here}; }));
    // The result counts buckets added here from the server, not those sent, so publishing two
    // still gives 0.
    EXPECT_EQ(first.must("sync"), 0);

    auto held = server.vault_of("u-jo@example.com");
    ASSERT_TRUE(held.blob);
    auto master = cfg.master_key().value();
    // The server holds the list as base64 of a sealed blob. The vault's master key opens it, which
    // is how a second computer with the same vault can read it.
    auto synced = vault::SyncedVault::open(master, b64::dec(*held.blob).value()).value();
    ASSERT_EQ(synced.buckets.size(), 2u);
    EXPECT_EQ(synced.buckets[0], plat);
    // A folder of this computer means nothing elsewhere: no path is published.
    EXPECT_EQ(synced.buckets[1].id, shared_here.id);
    EXPECT_EQ(synced.buckets[1].backend.type, vault::Backend::Type::local);
    EXPECT_EQ(synced.buckets[1].backend.path, "");

    Computer second;
    sign_in(second, server, "jo@example.com");
    auto opened = second.must("open_with_recovery_code", {{"recovery_code", code}, {"vault_key", second.vault_key()}});
    EXPECT_EQ(opened.at("restored_buckets"), 2);
    // Known ids are not counted again, and the local record stays as it is.
    ASSERT_TRUE(second.service().update_cfg([](vault::VaultConfig& v) { v.buckets[0].name = "renamed"; }));
    EXPECT_EQ(second.must("sync"), 0);
    EXPECT_EQ(config_of(second).buckets[0].name, "renamed");

    auto extra = bucket(cfg, vault::Role::owner, vault::Backend::Type::platform, "more");
    ASSERT_TRUE(first.service().update_cfg([&](vault::VaultConfig& v) { v.buckets.push_back(extra); }));
    // The first computer must sync before the second, or there is nothing new to fetch. The new
    // record is added at the end of the list, where back() finds it.
    first.must("sync");
    EXPECT_EQ(second.must("sync"), 1);
    EXPECT_EQ(config_of(second).buckets.back(), extra);
}

TEST_F(Sync, PushReadsAgainAfterAConflict) {
    auto before = server.vault_of("u-jo@example.com").version;
    // The conflict is answered once. Each attempt reads the vault before writing, so the retry
    // works from the server's current version instead of the refused one.
    server.script_once("PUT", "/v1/vault", {409, R"({"error":"version mismatch","code":"conflict"})"});
    server.clear_requests();
    EXPECT_EQ(first.must("sync"), 0);
    EXPECT_EQ(count_requests(server, "GET", "/v1/vault"), 3u);  // the pull, then two attempts
    EXPECT_EQ(count_requests(server, "PUT", "/v1/vault"), 2u);
    // The version rises although no bucket was added, which shows that the second write was really
    // stored.
    EXPECT_GT(server.vault_of("u-jo@example.com").version, before);
}

TEST_F(Sync, PushGivesUpOnEndlessConflicts) {
    // Unlike script_once, this answer stays in place for every PUT. The push stops after six
    // attempts and reports the conflict rather than looping on.
    server.script("PUT", "/v1/vault", {409, R"({"error":"version mismatch"})"});
    server.clear_requests();
    auto a = first.call("sync");
    EXPECT_EQ(a.error(), "the server's bucket list kept changing while it was being saved; sync again later");
    EXPECT_EQ(count_requests(server, "PUT", "/v1/vault"), 6u);
}

TEST_F(Sync, ABlobOfAnotherVaultIsRefused) {
    auto [other, other_master] = vault::VaultConfig::create("x");
    // The blob is properly sealed, but under the master key of an unrelated vault, so it decodes
    // as base64 and fails at decryption.
    auto blob = b64::enc(vault::SyncedVault{}.seal(other_master).value());
    server.script("GET", "/v1/vault", {200, json::Value({{"version", 3}, {"blob", blob}}).dump()});
    auto before = host::imp::read(first.dir() / "vault.bin").value();
    auto a = first.call("sync");
    EXPECT_EQ(a.error(), "decryption failed or data was tampered with");
    // The failure comes during the pull, before anything is merged, so the saved vault keeps the
    // same bytes.
    EXPECT_EQ(host::imp::read(first.dir() / "vault.bin").value(), before);
}

TEST_F(Sync, WithoutAccountNothingIsSent) {
    Computer c;
    c.create_vault();
    server.clear_requests();
    // Having no account is not an error for sync: it succeeds with 0 and sends nothing. Adding a
    // passkey does need the server, so it is refused instead.
    EXPECT_EQ(c.must("sync"), 0);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(c.call("passkey_add", {{"credential_id", "x"}, {"prf", b64::enc(Key32::random().bytes())}}).error(),
              "sign in first");
}

// Commands on one bucket finish in any order: an older table saved last
// must not lower what a newer one kept.
TEST(Remember, RaisesTheTableAndNeverLowersIt) {
    Computer c;
    auto id = BucketId::random();
    // The table is kept in the vault's config, so without an open vault there is nowhere to save
    // it.
    EXPECT_EQ(error_in(signin::remember(c.service(), id, {})).message(), "locked");
    c.create_vault();
    auto dev = DeviceId::random();
    auto other = DeviceId::random();
    ASSERT_TRUE(signin::remember(c.service(), id, {{dev, 4}, {other, 9}}));
    // Entries are merged one by one, keeping the larger number. For dev 5 replaces 4, while for
    // other the 3 is dropped and 9 stays, even though both came in the same call.
    ASSERT_TRUE(signin::remember(c.service(), id, {{dev, 5}, {other, 3}}));
    // The file is opened again with the vault key, so the check covers what was saved and not just
    // what the service holds in memory.
    auto on_disk = vault::VaultConfig::open(Key32::from_slice(b64::dec(c.vault_key()).value()).value(),
                                            host::imp::read(c.dir() / "vault.bin").value())
                       .value();
    EXPECT_EQ(on_disk.seen.at(id), (std::map<DeviceId, std::uint64_t>{{dev, 5}, {other, 9}}));
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

// Opening from the master key takes back the local buckets of this account
// (and no others), with no keys of their own in the record.
TEST_F(SignIn, OpeningTakesBackTheAccountsLocalBuckets) {
    Computer first;
    sign_in(first, server, "ana@example.com");
    std::string code = first.create_vault().at("recovery_code");
    // The fixtures below are laid out under this key, so the second computer looks as if it
    // already held buckets of the account from before.
    auto master = config_of(first).master_key().value();

    Computer second;
    sign_in(second, server, "ana@example.com");
    const fs::path buckets = second.dir() / "buckets";
    tb::testing::BucketFixture mine[2], theirs;
    for (auto& fx : mine) {
        // The account's master key has to be in place before lay_out writes the bucket. The theirs
        // fixture keeps its own key, which marks it as a bucket of someone else.
        fx.master = keys::MasterKey(master);
        fx.lay_out(*folder_store(buckets / fx.id.to_string()));
    }
    theirs.lay_out(*folder_store(buckets / theirs.id.to_string()));
    fs::create_directories(buckets / "not-a-bucket");
    // The folder above has a name that is not a bucket id; this entry has a valid id but is a
    // plain file. Of the five entries in the directory the scan must take two and pass over the
    // rest without failing.
    ASSERT_TRUE(store::atomic_write(buckets / BucketId::random().to_string(), crypto::Bytes{1}));

    auto opened = second.must("open_with_recovery_code", {{"recovery_code", code}, {"vault_key", second.vault_key()}});
    EXPECT_EQ(opened.at("recovered_local_buckets"), 2);
    auto cfg = config_of(second);
    ASSERT_EQ(cfg.buckets.size(), 2u);
    for (auto& fx : mine) {
        // Looked up by id because the order in which a directory scan finds buckets is not fixed.
        auto rec = std::ranges::find(cfg.buckets, fx.id, &vault::BucketRecord::id);
        ASSERT_NE(rec, cfg.buckets.end());
        EXPECT_EQ(rec->name, "Recovered " + fx.id.to_string().substr(0, 6));
        EXPECT_EQ(rec->role, vault::Role::owner);
        EXPECT_EQ(rec->owner, cfg.owner);
        EXPECT_EQ(rec->backend.type, vault::Backend::Type::local);
        EXPECT_EQ(fs::path(rec->backend.path), buckets / fx.id.to_string());
        EXPECT_TRUE(rec->keys.empty());
        // The bucket opens from its record: keys from its store, and a file added.
        std::shared_ptr<store::ObjectStore> store = folder_store(rec->backend.path);
        auto& rt = tb::testing::shared_runtime();
        // The record carries no keys, so the owner's keyring is read from the bucket's own store
        // with the master key. Entry 0 must be the key the fixture was laid out with.
        auto ring = testing::block_on(rt, bucket::Bucket::load_owner_keyring(store, rec->id, keys::MasterKey(master))).value();
        EXPECT_EQ(ring.at(0), fx.key0);
        auto b = std::make_shared<bucket::Bucket>(store, rec->id, rec->owner, ring, fx.writer());
        // Reading the keyring alone would not prove the bucket usable, so a file is written too.
        // The 10 bytes of content match the size given in its metadata.
        EXPECT_TRUE(testing::block_on(rt, b->add_bytes(crypto::SecretBytes(10), index::FileMeta::create("a", 10), std::nullopt)));
    }
}

}  // namespace
}  // namespace tb::service
