#include "upload.hpp"

#include <gtest/gtest.h>

#include <set>

#include "b64.hpp"
#include "block_on.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "secrets_server.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "tokens.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::upload_test {
namespace {

using namespace tb::secrets;
using J = nlohmann::json;

const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

template <class T>
T run(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

struct Sent {
    std::string method, target;
    friend bool operator==(const Sent&, const Sent&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Sent& s) { return os << s.method << " " << s.target; }
};

// An account on the loopback server with one vault "Dev" of one slot.
struct Upload {
    testing::TestServer server;
    std::string bearer = server.add_account("a@example.com");
    std::string user = "u-a@example.com";
    api::ApiClient api = api::ApiClient::make(server.base(), crypto::SecretString(bearer));
    Key32 vault_key = Key32::random();
    FixedClock clock{t0};
    SecretsBook book;
    ProjectId vault = ProjectId::random();
    EnvId env = EnvId::random();
    SyncReport report;

    Upload() {
        book.insert_vault(vault, env, "Dev", false, clock);
        put("API_KEY", "one");
    }
    Project& project() { return book.projects.at(vault); }
    Manifest& manifest() { return project().manifest; }
    std::string vault_path() const { return "/v1/secrets/projects/" + vault.to_string(); }
    std::string env_path(const EnvId& e) const { return vault_path() + "/envs/" + e.to_string(); }
    std::string env_path() const { return env_path(env); }
    // Straight into the slot, leaving the manifest as it is.
    void put(const std::string& name, std::string value) {
        project().env_data_mut(env).items.insert_or_assign(name, SecretItem::make(std::move(value), clock));
    }

    // What a sync pulls: the server's copy of the vault, opened.
    std::optional<PulledVault> pull() {
        auto stored = server.secrets().project(user, vault.to_string());
        if (!stored) return std::nullopt;
        PulledVault out;
        out.version = stored->version;
        out.manifest = Manifest::open(vault_key, vault, b64::dec(stored->manifest).value()).value();
        for (const auto& [id, slot] : stored->envs) {
            auto e = EnvId::parse(id).value();
            auto key = out.manifest.envs.at(e).key_by_id(slot.key_id).value();
            out.envs[e] = {slot.version, slot.key_id,
                           EnvData::open(key, vault, e, slot.version, b64::dec(slot.blob).value()).value()};
        }
        return out;
    }
    ServerTokens tokens() {
        ServerTokens out;
        auto listed = run(api.secret_tokens()).value();
        for (auto& t : listed) out.emplace(t.token_id, t);
        return out;
    }
    // A token made here and registered with the server as the creation
    // command would.
    ServiceToken token(const std::string& name) {
        auto [t, req] = new_token(book, vault, env, name, std::nullopt, clock).value();
        J info = J::parse(json::to_text(req));
        info.erase("expires_at");
        server.secrets().add_token(user, info);
        return t;
    }

    Result<void> push(const std::optional<PulledVault>& pulled) {
        auto tokens_now = tokens();
        server.clear_requests();
        return run(push_project(api, vault_key, project(), pulled ? &*pulled : nullptr, tokens_now, report, clock));
    }
    Result<void> push_pulled() { return push(pull()); }
    Result<void> run_revoke(const ServiceToken& t) { return run(api.revoke_secret_token(t.id)); }
    Result<void> adopt_now() {
        auto tokens_now = tokens();
        server.clear_requests();
        return run(secrets::adopt(api, vault_key, project(), tokens_now));
    }
    std::vector<Sent> sent() const {
        std::vector<Sent> out;
        for (const auto& r : server.requests()) out.push_back({r.method, r.target});
        return out;
    }
    J body(std::size_t i) const { return J::parse(server.requests().at(i).body); }
};

// ---- the request sequences ----

TEST(PushProject, NewVaultIsWrittenFromVersionZero) {
    Upload u;
    ASSERT_EQ(err(u.push(std::nullopt)), "ok");
    ASSERT_EQ(u.sent(), (std::vector<Sent>{{"PUT", u.vault_path()}, {"PUT", u.env_path()}}));
    EXPECT_EQ(u.body(0)["expected_version"], 0);
    auto slot = u.server.requests().at(1).body;
    // Every key, in order; no token keys is an empty list, never left out.
    EXPECT_TRUE(slot.starts_with(R"({"expected_version":0,"key_id":")")) << slot;
    EXPECT_TRUE(slot.ends_with(R"(","token_keys":[]})")) << slot;

    EXPECT_EQ(u.project().remote_version, 1);
    EXPECT_EQ(u.report, (SyncReport{0, 1, 1, 0}));
    EXPECT_EQ(json::to_text(u.report), R"({"pulled_projects":0,"pushed_manifests":1,"pushed_envs":1,"removed_projects":0})");
    // The slot was sealed as version 1, under the current key.
    auto pulled = u.pull().value();
    EXPECT_EQ(pulled.envs.at(u.env).version, 1);
    EXPECT_EQ(pulled.envs.at(u.env).data, u.book.env_data(u.vault, u.env));
    EXPECT_EQ(pulled.manifest, u.manifest());
}

TEST(PushProject, UnchangedVaultSendsNothing) {
    Upload u;
    ASSERT_TRUE(u.push(std::nullopt));
    u.report = {};
    ASSERT_EQ(err(u.push_pulled()), "ok");
    EXPECT_EQ(u.sent(), std::vector<Sent>{});
    EXPECT_EQ(u.project().remote_version, 1);
    EXPECT_EQ(u.report, SyncReport{});
}

TEST(PushProject, ChangedItemWritesOverThePulledVersions) {
    Upload u;
    ASSERT_TRUE(u.push(std::nullopt));
    // A second device's write, then this device's edit.
    ASSERT_TRUE(u.push_pulled());
    ASSERT_TRUE(u.book.set_item(u.vault, u.env, "API_KEY", SecretItem::make("two", u.clock), u.clock));
    ASSERT_EQ(err(u.push_pulled()), "ok");
    // The replaced value went to the history, so the manifest changed too.
    ASSERT_EQ(u.sent(), (std::vector<Sent>{{"PUT", u.vault_path()}, {"PUT", u.env_path()}}));
    EXPECT_EQ(u.body(0)["expected_version"], 1);
    EXPECT_EQ(u.body(1)["expected_version"], 1);
    auto pulled = u.pull().value();
    EXPECT_EQ(pulled.version, 2);
    EXPECT_EQ(pulled.envs.at(u.env).version, 2);
    EXPECT_EQ(pulled.envs.at(u.env).data.items.at("API_KEY").value.view(), "two");
    EXPECT_EQ(u.project().remote_version, 2);
}

TEST(PushProject, DeletedVaultIsDeletedOnlyWhereTheServerHasIt) {
    Upload never;
    never.manifest().deleted = true;
    ASSERT_EQ(err(never.push(std::nullopt)), "ok");
    EXPECT_EQ(never.sent(), std::vector<Sent>{});

    Upload had;
    ASSERT_TRUE(had.push(std::nullopt));
    had.manifest().deleted = true;
    had.put("NEW", "x");
    had.report = {};
    ASSERT_EQ(err(had.push_pulled()), "ok");
    EXPECT_EQ(had.sent(), (std::vector<Sent>{{"DELETE", had.vault_path()}}));
    EXPECT_FALSE(had.server.secrets().project(had.user, had.vault.to_string()));
    EXPECT_EQ(had.report, SyncReport{});
}

TEST(PushProject, DeletedSlotLosesItsDataAndIsDeletedWhereTheServerHasIt) {
    Upload u;
    auto second = EnvId::random();
    u.manifest().envs.emplace(second, u.manifest().envs.at(u.env));
    u.project().env_data_mut(second).items.emplace("B", SecretItem::make("b", u.clock));
    ASSERT_TRUE(u.push(std::nullopt));
    auto pulled = u.pull();

    u.manifest().envs.at(second).deleted = true;
    auto third = EnvId::random();  // made and deleted here, never sent
    u.manifest().envs.emplace(third, u.manifest().envs.at(second));
    u.project().env_data_mut(third);
    ASSERT_EQ(err(u.push(pulled)), "ok");
    EXPECT_EQ(u.sent(), (std::vector<Sent>{{"PUT", u.vault_path()}, {"DELETE", u.env_path(second)}}));
    EXPECT_FALSE(u.project().envs.contains(second));
    EXPECT_FALSE(u.project().envs.contains(third));
    EXPECT_EQ(u.server.secrets().project(u.user, u.vault.to_string())->envs.size(), 1u);
}

TEST(PushProject, RevokedTokensAreRevokedOnceOnTheServer) {
    Upload u;
    auto live = u.token("live");
    auto here = u.token("revoked here");
    auto both = u.token("revoked on both");
    ASSERT_TRUE(u.push(std::nullopt));
    ASSERT_TRUE(u.run_revoke(both));
    u.manifest().tokens.at(here.id).revoked = true;
    u.manifest().tokens.at(both.id).revoked = true;

    ASSERT_EQ(err(u.push_pulled()), "ok");
    ASSERT_EQ(u.sent(), (std::vector<Sent>{{"DELETE", "/v1/secrets/tokens/" + here.id.to_string()},
                                           {"PUT", u.vault_path()}}));
    EXPECT_FALSE(u.server.secrets().token(u.user, here.id.to_string()).value()["revoked_at"].is_null());
    EXPECT_TRUE(u.server.secrets().token(u.user, live.id.to_string()).value()["revoked_at"].is_null());
}

TEST(PushProject, KeyRotationSendsNewKeysToTheSlotsLiveTokens) {
    Upload u;
    auto a = u.token("a");
    auto b = u.token("b");
    auto revoked = u.token("revoked");
    auto elsewhere_env = EnvId::random();  // a token of another slot keeps its key
    u.manifest().envs.emplace(elsewhere_env, u.manifest().envs.at(u.env));
    auto [other, other_req] = new_token(u.book, u.vault, elsewhere_env, "other", std::nullopt, u.clock).value();
    J other_info = J::parse(json::to_text(other_req));
    u.server.secrets().add_token(u.user, other_info);
    ASSERT_TRUE(u.push(std::nullopt));
    ASSERT_TRUE(u.run_revoke(revoked));
    const std::string old_kid = u.manifest().envs.at(u.env).key_id().value();

    ASSERT_TRUE(u.manifest().envs.at(u.env).rotate(u.clock));
    const std::string kid = u.manifest().envs.at(u.env).key_id().value();
    ASSERT_EQ(err(u.push_pulled()), "ok");
    ASSERT_EQ(u.sent(), (std::vector<Sent>{{"PUT", u.vault_path()}, {"PUT", u.env_path()}}));
    auto keys = u.body(1)["token_keys"];
    ASSERT_EQ(keys.size(), 2u) << keys;
    std::set<std::string> ids{keys[0]["token_id"].get<std::string>(), keys[1]["token_id"].get<std::string>()};
    EXPECT_EQ(ids, (std::set<std::string>{a.id.to_string(), b.id.to_string()}));
    // Token-id order is the ids' own (byte) order, not the order of their texts.
    using TokenIdT = decltype(a.id);
    EXPECT_LT(TokenIdT::parse(keys[0]["token_id"].get<std::string>()).value(),
              TokenIdT::parse(keys[1]["token_id"].get<std::string>()).value());
    EXPECT_EQ(keys[0]["key_id"], kid);
    EXPECT_EQ(u.body(1)["key_id"], kid);

    // The holder of a opens the rotated slot with what the server now keeps.
    auto stored = u.server.secrets().project(u.user, u.vault.to_string())->envs.at(u.env.to_string());
    auto held = u.server.secrets().token(u.user, a.id.to_string()).value();
    RuntimeResp resp{held["key_id"].get<std::string>(), stored.blob, held["wrapped_key"].get<std::string>(), u.vault,
                     u.env, stored.version};
    EXPECT_EQ(open_runtime(a, resp).value().items.at("API_KEY").value.view(), "one");
    EXPECT_EQ(u.server.secrets().token(u.user, revoked.id.to_string()).value()["key_id"], old_kid);

    // Now every token carries the current key id: nothing more to send.
    ASSERT_EQ(err(u.push_pulled()), "ok");
    EXPECT_EQ(u.sent(), std::vector<Sent>{});
}

TEST(PushProject, AStaleTokenKeyAloneResendsAnUnchangedSlot) {
    Upload u;
    auto a = u.token("a");
    auto b = u.token("b");
    ASSERT_TRUE(u.push(std::nullopt));
    // The server still names an older key for b (a device rotated and lost the race).
    auto held = u.server.secrets().token(u.user, b.id.to_string()).value();
    held["key_id"] = "00000000000000aa";
    u.server.secrets().add_token(u.user, held);

    ASSERT_EQ(err(u.push_pulled()), "ok");
    ASSERT_EQ(u.sent(), (std::vector<Sent>{{"PUT", u.env_path()}}));
    auto keys = u.body(0)["token_keys"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["token_id"], b.id.to_string());
    EXPECT_EQ(u.body(0)["expected_version"], 1);
    EXPECT_EQ(u.pull()->envs.at(u.env).version, 2);
    (void)a;
}

TEST(PushProject, SealedSlotLimitIsInclusive) {
    Upload u;
    // The sealed slot is nonce, JSON text and tag: size the one value so the
    // whole lands exactly on the limit.
    u.put("BIG", "");
    auto text = json::to_text(u.project().env_data_mut(u.env));
    const std::size_t room = max_sealed_env - crypto::seal_overhead - text.size();
    u.put("BIG", std::string(room, 'a'));
    ASSERT_EQ(err(u.push(std::nullopt)), "ok");
    ASSERT_EQ(u.sent().size(), 2u);
    auto stored = u.server.secrets().project(u.user, u.vault.to_string())->envs.at(u.env.to_string());
    EXPECT_EQ(b64::dec(stored.blob).value().size(), max_sealed_env);

    u.put("BIG", std::string(room + 1, 'a'));
    u.report = {};
    auto r = u.push_pulled();
    EXPECT_EQ(err(r), "vault Dev is too large (max 512 KiB)");
    EXPECT_EQ(error_in(r).kind(), Error::Kind::Other);
    EXPECT_EQ(u.sent(), std::vector<Sent>{});
    EXPECT_EQ(u.report.pushed_envs, 0u);
}

TEST(PushProject, OversizedManifestSendsNothing) {
    Upload u;
    // Token records are never dropped to make room.
    for (int i = 0; i < 2'000; ++i)
        u.manifest().tokens.emplace(TokenId::random(),
                                    TokenMeta{std::string(64, 'n'), u.env, b64::enc_secret(Key32::random().bytes()), t0,
                                              std::nullopt, true});
    auto r = u.push(std::nullopt);
    EXPECT_EQ(err(r), "vault manifest is too large");
    EXPECT_EQ(u.sent(), std::vector<Sent>{});
}

TEST(PushProject, ServerRefusalsStopAtTheFailingRequest) {
    // A stale expected version: the server's 409 comes back unchanged.
    Upload stale;
    ASSERT_TRUE(stale.push(std::nullopt));
    stale.put("API_KEY", "changed");
    auto r = stale.push(std::nullopt);  // as if the server had not had it
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Api);
    EXPECT_EQ(r.error().status(), 409);
    EXPECT_EQ(r.error().code(), "version_conflict");
    EXPECT_EQ(stale.sent(), (std::vector<Sent>{{"PUT", stale.vault_path()}}));

    // An outage on the slot write: the manifest write stands, and so does
    // the version it gave.
    Upload down;
    down.server.script_once("PUT", down.env_path(), testing::Reply{503, R"({"error":"maintenance","code":null})"});
    r = down.push(std::nullopt);
    EXPECT_EQ(err(r), "api error (503): maintenance");
    EXPECT_EQ(down.project().remote_version, 1);
    EXPECT_EQ(down.report, (SyncReport{0, 1, 0, 0}));

    // A reply that is not the version record.
    Upload odd;
    odd.server.script_once("PUT", odd.vault_path(), testing::Reply{200, R"({"version":"1"})"});
    r = odd.push(std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Json);
    EXPECT_EQ(odd.sent().size(), 1u);
}

// ---- adoption of a split slot ----

TEST(Adopt, MovesTheOldSlotsTokensOnce) {
    Upload u;
    const auto old_vault = ProjectId::random();
    const auto old_env = EnvId::random();
    u.manifest().split_from = SplitFrom{old_vault, old_env, false};
    auto moved = u.token("moved");
    auto kept = u.token("already here");
    // On the server `moved` still belongs to the old project's slot.
    auto held = u.server.secrets().token(u.user, moved.id.to_string()).value();
    held["project_id"] = old_vault.to_string();
    held["env_id"] = old_env.to_string();
    u.server.secrets().add_token(u.user, held);
    ASSERT_TRUE(u.push(std::nullopt));
    ASSERT_EQ(u.project().remote_version, 1);

    ASSERT_EQ(err(u.adopt_now()), "ok");
    ASSERT_EQ(u.sent(), (std::vector<Sent>{{"POST", u.vault_path() + "/adopt"}, {"PUT", u.vault_path()}}));
    auto body = u.server.requests().at(0).body;
    EXPECT_TRUE(body.starts_with(R"({"from_project_id":")" + old_vault.to_string() + R"(","from_env_id":")" +
                                 old_env.to_string() + R"(","env_id":")" + u.env.to_string() + R"(","tokens":[)"))
        << body;
    auto tokens = u.body(0)["tokens"];
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0]["token_id"], moved.id.to_string());
    EXPECT_EQ(u.body(1)["expected_version"], 1);
    EXPECT_TRUE(u.manifest().split_from->adopted);
    EXPECT_EQ(u.project().remote_version, 2);
    EXPECT_TRUE(u.pull()->manifest.split_from->adopted);
    EXPECT_EQ(u.server.secrets().token(u.user, moved.id.to_string()).value()["project_id"], u.vault.to_string());
    (void)kept;

    ASSERT_EQ(err(u.adopt_now()), "ok");
    EXPECT_EQ(u.sent(), std::vector<Sent>{});
}

TEST(Adopt, SendsNothingUntilThereIsSomethingToAdopt) {
    Upload plain;  // not split
    plain.project().remote_version = 3;
    EXPECT_EQ(err(plain.adopt_now()), "ok");
    EXPECT_EQ(plain.sent(), std::vector<Sent>{});

    Upload unknown;  // split, but the server never took the manifest
    unknown.manifest().split_from = SplitFrom{ProjectId::random(), EnvId::random(), false};
    EXPECT_EQ(err(unknown.adopt_now()), "ok");
    EXPECT_EQ(unknown.sent(), std::vector<Sent>{});
    EXPECT_FALSE(unknown.manifest().split_from->adopted);

    Upload deleted;
    deleted.manifest().split_from = SplitFrom{ProjectId::random(), EnvId::random(), false};
    deleted.project().remote_version = 1;
    deleted.manifest().deleted = true;
    EXPECT_EQ(err(deleted.adopt_now()), "ok");
    EXPECT_EQ(deleted.sent(), std::vector<Sent>{});

    Upload empty;
    empty.manifest().split_from = SplitFrom{ProjectId::random(), EnvId::random(), false};
    empty.project().remote_version = 1;
    empty.manifest().envs.begin()->second.deleted = true;
    EXPECT_EQ(err(empty.adopt_now()), "not found: vault Dev has no storage");
    EXPECT_EQ(empty.sent(), std::vector<Sent>{});
}

}  // namespace
}  // namespace tb::upload_test
