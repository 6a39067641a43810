/*
 * Checks the JSON built from a secrets book, access-log entries, webhooks, a team sync report and
 * item places, along with the choice of shown vaults and the exact text of two request bodies.
 * Everything runs in memory on a fixed clock, so expected timestamps can be written out as
 * literals. The tests that need vaults fill a Book, pass it or its projects to a function in rec,
 * and compare the result with a whole JSON value or with single members. Vault and token ids are
 * random, so expected values are built from the ids the helpers return.
 */
#include "secrets_records.hpp"

#include <gtest/gtest.h>

#include "book.hpp"
#include "proto.hpp"
#include "record_codec.hpp"
#include "secrets_api.hpp"
#include "team.hpp"
#include "workspaces.hpp"

namespace tb::service {
namespace {

using J = nlohmann::json;
using secrets::SecretItem;
using secrets::SecretsBook;
using secrets::TeamRole;
namespace rec = secrets_records;

const Time records_t0 = Time::parse("2025-03-01T10:00:00Z").value();
const FixedClock records_clock{records_t0};

// Fills a SecretsBook directly instead of through its editing calls, so a test can set states such
// as a team role, a passkey or a revoked token in one step.
struct Book {
    SecretsBook book;
    ProjectId add(std::string name, bool is_default = false, std::optional<TeamId> team = std::nullopt,
                  std::optional<TeamRole> role = std::nullopt) {
        auto id = ProjectId::random();
        book.insert_vault(id, EnvId::random(), std::move(name), is_default, records_clock);
        // insert_vault takes no team, so team and role are written on the stored project
        // afterwards. Both stay empty for a personal vault.
        auto& p = book.projects.at(id);
        p.team = team;
        p.team_role = role;
        return id;
    }
    secrets::Project& at(const ProjectId& id) { return book.projects.at(id); }
    // Places an item straight in the vault's current slot, with the kind and deleted flag the test
    // asks for. The vault must still have a live slot, because store().value() has nothing to give
    // once its environment is marked deleted.
    void put(const ProjectId& id, std::string name, secrets::ItemKind kind = secrets::ItemKind::text,
             bool deleted = false) {
        auto& p = at(id);
        auto item = SecretItem::make("v", records_clock);
        item.kind = kind;
        item.deleted = deleted;
        p.env_data_mut(p.store().value()).items.emplace(std::move(name), std::move(item));
    }
    // Records a token for the vault's current slot and returns its random id, which a log entry
    // needs in order to name the token.
    TokenId token(const ProjectId& id, std::string name, bool revoked) {
        auto t = TokenId::random();
        auto& p = at(id);
        p.manifest.tokens[t] = secrets::TokenMeta{std::move(name), p.store().value(), crypto::SecretString("k"), records_t0,
                                                  std::nullopt, revoked};
        return t;
    }
};

// A team state whose member list names the team; its signature is not
// checked by the vault list.
team::TeamState named_team(const TeamId& id, const std::string& name) {
    // Only the roster text is filled in. The team name has to be read back out of that JSON, so a
    // body that does not parse yields no name.
    team::Roster r;
    r.team_id = id;
    r.version = 1;
    r.name = name;
    team::TeamState st;
    st.roster.body = json::to_text(r);
    return st;
}

// Personal holds four items and two tokens but reports count 2 and tokens 1: the passkey KEY, the
// deleted GONE and the revoked token old are left out.
TEST(VaultEntry, CountsTokensTeamAndRole) {
    Book b;
    auto personal = b.add("Personal", true);
    b.put(personal, "A");
    b.put(personal, "B");
    b.put(personal, "KEY", secrets::ItemKind::passkey);
    b.put(personal, "GONE", secrets::ItemKind::text, true);
    b.token(personal, "ci", false);
    b.token(personal, "old", true);
    auto known = TeamId::random(), unknown = TeamId::random(), unreadable = TeamId::random();
    // Added as a default vault, yet the expected entry says default false: the flag is not passed
    // on for this team vault.
    auto shared = b.add("Shared", true, known, TeamRole::write);
    // This team is missing from the teams map. The entry then has a null team name but still shows
    // the role, which comes from the project itself.
    auto orphan = b.add("Orphan", false, unknown, TeamRole::admin);
    auto garbled = b.add("Garbled", false, unreadable);
    b.at(garbled).manifest.envs.begin()->second.deleted = true;  // no live slot
    rec::Teams teams{{known, named_team(known, "Ops")}};
    // operator[] creates the entry, so the team is found but its roster cannot be read. That is a
    // different path to a null name than the orphan's missing team.
    teams[unreadable].roster.body = "not json";

    EXPECT_EQ(rec::vault_entry(b.at(personal), teams),
              (J{{"id", personal.to_string()}, {"name", "Personal"}, {"default", true}, {"count", 2}, {"tokens", 1},
                 {"team", nullptr}, {"team_id", nullptr}, {"role", nullptr}}));
    EXPECT_EQ(rec::vault_entry(b.at(shared), teams),
              (J{{"id", shared.to_string()}, {"name", "Shared"}, {"default", false}, {"count", 0}, {"tokens", 0},
                 {"team", "Ops"}, {"team_id", known.to_string()}, {"role", "write"}}));
    EXPECT_EQ(rec::vault_entry(b.at(orphan), teams)["team"], nullptr);
    EXPECT_EQ(rec::vault_entry(b.at(orphan), teams)["role"], "admin");
    auto g = rec::vault_entry(b.at(garbled), teams);
    EXPECT_EQ(g["team"], nullptr);
    EXPECT_EQ(g["role"], nullptr);
    EXPECT_EQ(g["count"], 0);

    // Orphan is passed first and must come out first: the list keeps the caller's order.
    const secrets::Project* order[] = {&b.at(orphan), &b.at(personal)};
    auto list = rec::vault_list(order, teams);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Orphan");
}

TEST(AccessLog, ActionRewrite) {
    // The prefix is replaced wherever it occurs, so env_env_x becomes vault_vault_x. The
    // underscore is part of the match and case counts, which leaves env, en_v_ and ENV_read as
    // they are.
    const std::pair<std::string, std::string> cases[] = {
        {"env_read", "vault_read"}, {"env_env_x", "vault_vault_x"}, {"token_env_", "token_vault_"},
        {"read", "read"},           {"en_v_", "en_v_"},             {"", ""},
        {"env", "env"},             {"ENV_read", "ENV_read"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(rec::log_action(in), want) << in;
}

TEST(AccessLog, NamesAndTheWorkspaceFilter) {
    Book b;
    auto own = TeamId::random(), other = TeamId::random();
    auto mine = b.add("Mine");
    auto theirs = b.add("Theirs", false, other, TeamRole::read);
    // The token is revoked, yet its name is still expected in the log: entries made before the
    // revocation stay readable.
    auto ci = b.token(mine, "ci", true);
    auto entry = [](std::optional<std::string> project, std::optional<std::string> token) {
        proto::SecretLogEntry e;
        e.at = records_t0;
        e.action = "env_read";
        e.project_id = std::move(project);
        e.token_id = std::move(token);
        return e;
    };
    // One entry for each way a lookup can end: found, another team's vault, no project, an id that
    // does not parse, an unknown vault, an unknown token and a malformed token id.
    std::vector<proto::SecretLogEntry> log = {
        entry(mine.to_string(), ci.to_string()),
        entry(theirs.to_string(), std::nullopt),
        entry(std::nullopt, ci.to_string()),
        entry("not an id", std::nullopt),
        entry(ProjectId::random().to_string(), std::nullopt),
        entry(mine.to_string(), TokenId::random().to_string()),
        entry(mine.to_string(), "bad"),
    };
    log[0].ip = "10.0.0.1";
    log[0].user_agent = "curl";
    workspaces::ShownWorkspace shown{own, std::nullopt};

    // With false, log[1] is dropped because its vault belongs to a team other than the shown one.
    // Later positions shift by one, so all[1] is log[2] and all[5] is log[6].
    auto all = rec::log_entries(log, b.book, shown, false);
    ASSERT_EQ(all.size(), 6u);  // the other workspace's entry is left out
    EXPECT_EQ(all[0], (J{{"at", "2025-03-01T10:00:00Z"}, {"action", "vault_read"}, {"vault", "Mine"},
                         {"token", "ci"}, {"ip", "10.0.0.1"}, {"user_agent", "curl"}}));
    EXPECT_EQ(all[1]["vault"], nullptr);  // no project id
    EXPECT_EQ(all[1]["token"], nullptr);  // no vault to look the token up in
    EXPECT_EQ(all[2]["vault"], nullptr);  // an id that does not parse stays
    EXPECT_EQ(all[3]["vault"], nullptr);  // a vault not in the book stays
    EXPECT_EQ(all[4]["token"], nullptr);  // no such token record
    EXPECT_EQ(all[5]["token"], nullptr);  // a token id that does not parse

    // With true nothing is filtered, so positions match the log again and the other team's vault
    // appears by name.
    auto named = rec::log_entries(log, b.book, shown, true);
    ASSERT_EQ(named.size(), 7u);
    EXPECT_EQ(named[1]["vault"], "Theirs");
}

TEST(Webhooks, NeverDeliveredIsNull) {
    proto::WebhookInfo fresh{"wh1", ProjectId::random(), "https://example.com/h", "ci", records_t0, {}, {}, {}};
    proto::WebhookInfo used = fresh;
    // One second and 500,000,000 nanoseconds after the base time, which must print as
    // 10:00:01.500Z with three decimals.
    used.last_delivery_at = Time::from_unix(records_t0.secs + 1, 500'000'000);
    used.last_status = 500;
    used.last_error = "boom";
    const proto::WebhookInfo hooks[] = {fresh, used};
    // Fields without a value must appear as null members; leaving them out would make the
    // comparison fail.
    auto out = rec::webhook_entries(hooks);
    EXPECT_EQ(out, (J{{{"id", "wh1"}, {"label", "ci"}, {"url", "https://example.com/h"},
                       {"created_at", "2025-03-01T10:00:00Z"}, {"last_delivery_at", nullptr},
                       {"last_status", nullptr}, {"last_error", nullptr}},
                      {{"id", "wh1"}, {"label", "ci"}, {"url", "https://example.com/h"},
                       {"created_at", "2025-03-01T10:00:00Z"}, {"last_delivery_at", "2025-03-01T10:00:01.500Z"},
                       {"last_status", 500}, {"last_error", "boom"}}}));
}

TEST(TeamsPart, NullWhenNoTeamSyncRan) {
    // No report at all gives null, while an empty report gives empty lists, so a reader can tell a
    // sync that skipped teams from one that found none.
    EXPECT_EQ(rec::teams_json(std::nullopt), nullptr);
    EXPECT_EQ(rec::teams_json(team::TeamsReport{}), (J{{"teams", J::array()}, {"left", J::array()}}));
    team::TeamsReport r;
    // The counters are all different, so two swapped fields would show up in the comparison.
    r.teams.push_back({"Ops", TeamRole::admin, true, 1, 2, 3, 4, 5, std::nullopt});
    r.teams.push_back({"Dev", TeamRole::read, false, 0, 0, 0, 0, 0, "vault manifest is too large"});
    r.left = {"Gone", ""};
    EXPECT_EQ(rec::teams_json(r),
              (J{{"teams",
                  {{{"team", "Ops"}, {"role", "admin"}, {"joined", true}, {"pulled_projects", 1}, {"pushed", 2},
                    {"rotated_projects", 3}, {"removed_members", 4}, {"to_confirm", 5}, {"warning", nullptr}},
                   {{"team", "Dev"}, {"role", "read"}, {"joined", false}, {"pulled_projects", 0}, {"pushed", 0},
                    {"rotated_projects", 0}, {"removed_members", 0}, {"to_confirm", 0},
                    {"warning", "vault manifest is too large"}}}},
                 {"left", {"Gone", ""}}}));
}

TEST(ShownSlots, LiveShownVaultsWithTheirSlots) {
    Book b;
    auto own = TeamId::random(), team = TeamId::random();
    auto mine = b.add("Mine");
    auto own_team = b.add("OwnTeam", false, own);
    // This vault and the next two are each left out for a different reason: another team owns it,
    // the vault is deleted, or it has no live slot.
    b.add("Shared", false, team, TeamRole::write);
    auto gone = b.add("Gone");
    b.at(gone).manifest.deleted = true;
    auto empty = b.add("NoSlot");
    b.at(empty).manifest.envs.begin()->second.deleted = true;
    auto got = rec::shown_slots(b.book, {own, std::nullopt});
    std::vector<std::pair<ProjectId, EnvId>> want = {{mine, b.at(mine).store().value()},
                                                     {own_team, b.at(own_team).store().value()}};
    // Ids are random, so the order of creation says nothing. shown_slots is expected to return its
    // pairs in ascending order, and the wanted list is sorted to match.
    std::ranges::sort(want);
    EXPECT_EQ(got, want);
}

TEST(ItemPlaces, LocJsonInOrder) {
    auto v = ProjectId::random();
    auto id = ItemId::random();
    // B stands before A on purpose: output sorted by name would fail.
    const secrets::ItemLoc places[] = {{v, "Dev", "B", id, records_t0}, {v, "Dev", "A", id, records_t0}};
    auto out = rec::places_json(places);
    EXPECT_EQ(out, (J{{{"id", id.to_string()}, {"name", "B"}, {"updated_at", "2025-03-01T10:00:00Z"}, {"vault", "Dev"},
                       {"vault_id", v.to_string()}},
                      {{"id", id.to_string()}, {"name", "A"}, {"updated_at", "2025-03-01T10:00:00Z"}, {"vault", "Dev"},
                       {"vault_id", v.to_string()}}}));
}

TEST(RequestBodies, MembersInOrderAndNullExpiry) {
    // The text itself is compared, so member order matters, and a missing expiry must be written
    // as null instead of being left out.
    proto::CreateTokenReq token{TokenId::random(), ProjectId::random(), EnvId::random(), "hash", "kid", "wrapped",
                                std::nullopt};
    EXPECT_EQ(json::to_text(token), R"({"token_id":")" + token.token_id.to_string() + R"(","project_id":")" +
                                        token.project_id.to_string() + R"(","env_id":")" + token.env_id.to_string() +
                                        R"(","auth_hash":"hash","key_id":"kid","wrapped_key":"wrapped","expires_at":null})");
    proto::CreateWebhookReq hook{"https://example.com/h", "ci"};
    EXPECT_EQ(json::to_text(hook), R"({"url":"https://example.com/h","label":"ci"})");
}

}  // namespace
}  // namespace tb::service
