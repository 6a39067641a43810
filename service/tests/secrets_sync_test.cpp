/*
 * Runs secrets sync between two computers that share an account and a master key, against a test
 * server in the same process. Tests edit a computer's book, sync it, and then check the returned
 * counts, the stored values and the requests the server recorded. Scripted answers stand in for
 * server errors and version conflicts. Two tests hold an answer back so that another thread can
 * edit the book in the middle of a pass, which decides whether the edit is folded in or the pass
 * runs again.
 */
#include <gtest/gtest.h>

#include <thread>

#include "book.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "keys.hpp"
#include "lifecycle.hpp"
#include "secrets_server.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

using J = nlohmann::json;
using secrets::SecretItem;
using secrets::SecretsBook;
using testing::TestServer;
using test::Computer;

const std::string email = "ana@example.com";
// The id under which the test server keeps this account's data, used to look into its store
// directly.
const std::string user = "u-ana@example.com";

// Two computers of one account, each with its own data folder, on one server.
struct SecretsSync : ::testing::Test {
    TestServer server;
    Computer a, b;

    void SetUp() override {
        a.create_vault();
        a.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        // Both computers must hold the same master key, or b could not read what a uploads. So b
        // gets a configuration built from a's key, under its own vault key and device name.
        auto master = a.service().cfg().value()->master_key().value();
        ASSERT_TRUE(lifecycle::install(b.service(), b.vault_key(), vault::VaultConfig::from_master(master, "laptop")));
        b.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "laptop"}});
        // Drops the sign-in requests, so request counts in the tests start from zero.
        server.clear_requests();
    }

    static Reply sync(Computer& c) { return block_here(c.service().secrets_sync()); }
    // A failed sync is recorded as a test failure but does not stop the test; the caller then gets
    // a null value and its own comparisons fail as well.
    static json::Value synced(Computer& c) {
        auto r = sync(c);
        EXPECT_TRUE(r) << r.error().chained();
        return r ? *r : json::Value();
    }
    static json::Value report(std::uint64_t pulled, std::uint64_t manifests, std::uint64_t envs, std::uint64_t removed) {
        return {{"pulled_projects", pulled}, {"pushed_manifests", manifests}, {"pushed_envs", envs},
                {"removed_projects", removed}};
    }
    static SecretsBook book(Computer& c) { return c.service().book().value(); }
    // The pointer leads into the book passed in. Since book() returns by value, a caller that uses
    // the project must first keep that book in a variable.
    static const secrets::Project* vault_named(const SecretsBook& b, std::string_view name) {
        auto p = b.project(name);
        return p ? *p : nullptr;
    }
    // Empty when the vault, its data or the item is missing. The value is copied into a string
    // because the item lives in the local book, which ends with this call.
    static std::optional<std::string> value_of(Computer& c, std::string_view vault, const std::string& name) {
        auto bk = book(c);
        const auto* p = vault_named(bk, vault);
        if (!p || !p->data()) return std::nullopt;
        const auto* item = p->data()->get(name);
        return item ? std::optional(std::string(item->value.view())) : std::nullopt;
    }
    static void put(Computer& c, std::string_view vault, const std::string& name, std::string value) {
        auto r = c.service().edit_book([&](SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.resolve_vault(vault));
            return bk.set_item(v, env, name, SecretItem::make(value));
        });
        // The assertion ends only this helper; the calling test carries on after the recorded
        // failure.
        ASSERT_TRUE(r) << r.error().chained();
    }
    ProjectId create(Computer& c, std::string_view name) {
        return c.service().edit_book([&](SecretsBook& bk) { return bk.create_vault(name); }).value();
    }
    // The writes the server saw.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.method != "GET") out.push_back(r.method + " " + r.target);
        return out;
    }
    // How often the token list was asked for: once a pass.
    std::size_t tokens_asked() const {
        std::size_t n = 0;
        // The comparison is evaluated first, and its result adds 0 or 1.
        for (const auto& r : server.requests()) n += r.target == "/v1/secrets/tokens";
        return n;
    }
    std::string vault_path(const ProjectId& id) const { return "/v1/secrets/projects/" + id.to_string(); }
};

TEST_F(SecretsSync, TwoComputersConverge) {
    // Asked for before the first put, which has to find a vault called Personal although no sync
    // has run yet.
    a.service().personal_id().value();
    put(a, "Personal", "API_KEY", "one");
    EXPECT_EQ(synced(a), (json::Value{{"report", report(0, 1, 1, 0)},
                                      {"synced", true},
                                      {"teams", {{"teams", J::array()}, {"left", J::array()}}}}));
    EXPECT_EQ(synced(b)["report"], report(1, 0, 0, 0));
    EXPECT_EQ(value_of(b, "Personal", "API_KEY"), "one");

    put(b, "Personal", "API_KEY", "two");
    put(b, "Personal", "OTHER", "x");
    EXPECT_EQ(synced(b)["report"], report(0, 1, 1, 0));
    // The counts stay at zero although two values arrive: pulled_projects counted the vault when
    // it was new to b, but not this update of a vault a already has.
    EXPECT_EQ(synced(a)["report"], report(0, 0, 0, 0));
    EXPECT_EQ(value_of(a, "Personal", "API_KEY"), "two");
    EXPECT_EQ(value_of(a, "Personal", "OTHER"), "x");
    // The value a lost is kept among its versions.
    auto bk = book(a);
    const auto* p = vault_named(bk, "Personal");
    // The single version is "one", which b's "two" replaced.
    EXPECT_EQ(bk.item_history(p->manifest.id, p->store().value(), "API_KEY").size(), 1u);

    // Nothing changed since: nothing is written and every count is zero.
    server.clear_requests();
    EXPECT_EQ(synced(a)["report"], report(0, 0, 0, 0));
    EXPECT_EQ(synced(b)["report"], report(0, 0, 0, 0));
    EXPECT_EQ(writes(), std::vector<std::string>{});
}

TEST_F(SecretsSync, SignedOutOrPartialVaultSendsNothing) {
    const json::Value signed_out = {{"reason", "signed_out"}, {"synced", false}};
    Computer alone;
    alone.create_vault();
    EXPECT_EQ(synced(alone), signed_out);
    // The account is still in the configuration; emptying the secret alone is enough to make sync
    // answer signed_out.
    a.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{}; }).value();
    EXPECT_EQ(synced(a), signed_out);
    EXPECT_EQ(server.request_count(), 0u);
    a.must("lock");
    // A locked vault is an error, unlike the signed-out cases, which succeed with synced set to
    // false.
    EXPECT_EQ(error_in(sync(a)).chained(), "locked");
}

TEST_F(SecretsSync, ServerTroubleIsOfflineAndStoresNothing) {
    a.service().personal_id().value();
    put(a, "Personal", "API_KEY", "one");
    // A copy of the configuration's value, so the comparisons below notice any change that was
    // stored.
    auto before = *a.service().cfg().value();
    // A 503 gives a successful reply with reason offline and the server's message, so the caller
    // sees no failed command.
    server.script("GET", "/v1/secrets/projects", {503, R"({"error":"down for maintenance"})"});
    EXPECT_EQ(synced(a), (json::Value{{"error", "api error (503): down for maintenance"},
                                      {"reason", "offline"},
                                      {"synced", false}}));
    EXPECT_EQ(*a.service().cfg().value(), before);
    // Another answer outside 500-599 fails the command.
    server.script("GET", "/v1/secrets/projects", {403, R"({"error":"no"})"});
    EXPECT_EQ(error_in(sync(a)).chained(), "api error (403): no");
    EXPECT_EQ(*a.service().cfg().value(), before);
}

TEST_F(SecretsSync, VaultsGoneFromTheServerGoHereToo) {
    auto dev = create(a, "Dev");
    synced(a);
    synced(b);
    ASSERT_TRUE(vault_named(book(b), "Dev"));

    a.service().edit_book([](SecretsBook& bk) { return bk.delete_project("Dev"); }).value();
    // The computer that deleted the vault does not count it as removed; b, which learns of it from
    // the server, counts 1.
    EXPECT_EQ(synced(a)["report"]["removed_projects"], 0);
    EXPECT_FALSE(server.secrets().project(user, dev.to_string()));
    EXPECT_EQ(synced(b)["report"], report(0, 0, 0, 1));
    EXPECT_FALSE(book(b).projects.contains(dev));
}

TEST_F(SecretsSync, AVaultMadeAndDeletedBeforeAnySyncSendsNothing) {
    // Sends the Personal vault first, so the later pass has nothing of its own to write and the
    // check for no writes is exact.
    synced(a);
    auto tmp = create(a, "Scratch");
    a.service().edit_book([](SecretsBook& bk) { return bk.delete_project("Scratch"); }).value();
    server.clear_requests();
    // The server never had this vault, so the pass just drops the local record, and here that does
    // count as removed.
    EXPECT_EQ(synced(a)["report"], report(0, 0, 0, 1));
    EXPECT_FALSE(book(a).projects.contains(tmp));
    EXPECT_EQ(writes(), std::vector<std::string>{});
}

TEST_F(SecretsSync, AnEmptyDefaultVaultWrittenFirstElsewhereIsDropped) {
    auto master = keys::MasterKey(a.service().cfg().value()->master_key().value());
    SecretsBook scratch;
    // The default vault's id follows from the secrets key. A scratch book therefore yields the id
    // a will use, and the conflict can be scripted before a has made the vault.
    auto personal = scratch.ensure_personal(master.secrets_key());
    server.script_once("PUT", vault_path(personal), {409, R"({"error":"version conflict","code":"version_conflict"})"});
    auto done = synced(a);
    EXPECT_EQ(done["synced"], true);
    EXPECT_EQ(done["report"], report(0, 0, 0, 0));
    EXPECT_FALSE(book(a).projects.contains(personal));
    // A later sync makes and sends it.
    EXPECT_EQ(synced(a)["report"], report(0, 1, 1, 0));
    EXPECT_TRUE(book(a).projects.contains(personal));
}

TEST_F(SecretsSync, ConflictsOnEveryAttemptEndAfterSix) {
    auto dev = create(a, "Dev");
    // Unlike script_once, this answer stays in place, so each retry meets the same conflict.
    server.script("PUT", vault_path(dev), {409, R"({"error":"version conflict","code":"version_conflict"})"});
    auto before = *a.service().cfg().value();
    auto r = sync(a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chained(), "secrets sync kept conflicting with another device: version conflict");
    std::size_t puts = 0;
    // Counts PUTs to Dev's path alone, so writes for any other vault do not disturb the number.
    for (const auto& w : writes()) puts += w == "PUT " + vault_path(dev);
    EXPECT_EQ(puts, 6u);
    EXPECT_EQ(*a.service().cfg().value(), before);
}

// An edit stored while a pass is on the network is folded into what the pass
// stores, as a merge with another computer's copy would fold it, so the pass
// is stored at once; the next sync takes the edit to the server. An item both
// sides changed keeps the newer value and the other one among its versions.
TEST_F(SecretsSync, AnEditMadeDuringAPassIsFoldedIntoIt) {
    synced(a);
    synced(b);
    // This reaches the server before a's next pass, so that pass brings in "from b" while a is
    // writing its own value for the same name.
    put(b, "Personal", "SHARED", "from b");
    synced(b);
    server.clear_requests();
    // The answer is held until release(), which keeps the pass on the network while the editor
    // thread works.
    server.script_once("GET", "/v1/secrets/tokens", {200, "[]", "application/json", testing::Reply::Stall::Head});
    std::thread editor([&] {
        // Waits for the pass to ask for the token list, at most 4000 times 5 ms, or about 20
        // seconds, so a pass that never asks cannot hang the thread.
        for (int i = 0; i < 4000 && tokens_asked() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        put(a, "Personal", "MID_PASS", "kept");
        put(a, "Personal", "SHARED", "from a");
        server.release();
    });
    auto done = synced(a);
    tb::testing::within("the editor thread to end", [&] { editor.join(); });
    EXPECT_EQ(done["synced"], true);
    // One request for the token list means one pass: the edits did not make it start over.
    EXPECT_EQ(tokens_asked(), 1u);
    EXPECT_EQ(value_of(a, "Personal", "MID_PASS"), "kept");
    EXPECT_EQ(value_of(a, "Personal", "SHARED"), "from a");
    {
        auto bk = book(a);
        const auto* p = vault_named(bk, "Personal");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> kept;
        for (const auto& v : p->manifest.archive.at(p->store().value()).at("SHARED").versions)
            kept.emplace_back(v.value.view());
        EXPECT_EQ(kept, std::vector<std::string>{"from b"});
    }
    // Order matters: a first sends the folded edits, then b fetches them.
    synced(a);
    synced(b);
    EXPECT_EQ(value_of(b, "Personal", "MID_PASS"), "kept");
    EXPECT_EQ(value_of(b, "Personal", "SHARED"), "from a");
}

// An edit a merge would undo (here an item taken out of the book) is not
// folded in: the pass runs again, and after four such passes the sync gives
// up without storing any.
TEST_F(SecretsSync, BusyAfterFourPassesThatCouldNotBeStored) {
    synced(a);
    // One item for each pass to come, synced beforehand so that the server holds copies a merge
    // would bring back.
    for (int pass = 1; pass <= 4; ++pass) put(a, "Personal", "K" + std::to_string(pass), "v");
    synced(a);
    server.clear_requests();
    server.script("GET", "/v1/secrets/tokens", {200, "[]", "application/json", testing::Reply::Stall::Head});
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int pass = 1; pass <= 4; ++pass) {
            // The request count tells which pass is running: the third erase waits for the third
            // token request.
            for (int i = 0; i < 4000 && tokens_asked() < std::size_t(pass); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            auto r = a.service().edit_book([&](SecretsBook& bk) -> Result<void> {
                auto [v, env] = TRY(bk.resolve_vault("Personal"));
                // Erased straight from the map, which leaves no deletion mark for a merge to go
                // by.
                bk.projects.at(v).envs.at(env).items.erase("K" + std::to_string(pass));
                return {};
            });
            EXPECT_TRUE(r) << r.error().chained();
            // Released only after the edit is stored, so the pass finds a changed book when it
            // tries to store its result.
            server.release();
        }
        done = true;
    });
    auto r = synced(a);
    tb::testing::within("the editor thread to end", [&] { editor.join(); });
    EXPECT_TRUE(done.load());
    EXPECT_EQ(r, (json::Value{{"reason", "busy"}, {"synced", false}}));
    // The erased items stay gone, which shows that none of the four passes was stored over the
    // edits.
    for (int pass = 1; pass <= 4; ++pass) EXPECT_EQ(value_of(a, "Personal", "K" + std::to_string(pass)), std::nullopt);
    // Without this the next sync would wait on a held answer with nobody left to release it.
    server.unscript("GET", "/v1/secrets/tokens");
    EXPECT_EQ(synced(a)["synced"], true);
}

TEST_F(SecretsSync, ReachesTheCommandEnvelope) {
    // Goes through the named command instead of the service method, to show that the command is
    // registered and its reply wrapped.
    auto reply = a.call("secrets_sync");
    ASSERT_TRUE(reply.ok()) << reply;
    EXPECT_EQ(reply.value()["synced"], true);
}

}  // namespace
}  // namespace tb::service
