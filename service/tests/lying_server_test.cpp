// A server that lies to get a key: made-up emergency contacts, a team that
// lists a vault of this device's, agent requests and claims answered with
// the server's own key and share, an own workspace someone else started, and
// a link request of its own ground to show the new computer's confirmation.
// Each is driven through the
// command envelope, and the server then tries to open what it was sent.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "agent_api.hpp"
#include "agent_request.hpp"
#include "agent_server.hpp"
#include "book.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "emergency_api.hpp"
#include "fake_teams.hpp"
#include "keys.hpp"
#include "lifecycle.hpp"
#include "lying_server.hpp"
#include "pairing.hpp"
#include "seal.hpp"
#include "secrets_server.hpp"
#include "team.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service {
namespace {

using J = nlohmann::json;
using test::Computer;
using tb::testing::LyingServer;
using tb::testing::TestServer;

struct Lying : ::testing::Test {
    TestServer server;
    LyingServer liar{server};
    Computer ana;
    const std::string me = "u-ana@example.com";

    void SetUp() override {
        ana.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        ana.create_vault();
        emergency_api::LAST_SEAL = 0;
        server.clear_requests();
    }
    std::shared_ptr<const vault::VaultConfig> cfg() { return ana.service().cfg().value(); }
    keys::IdentityPublic identity() { return cfg()->owner; }
    // The personal vault, made by its first item.
    ProjectId personal() {
        ProjectId id;
        auto put = ana.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.default_vault());
            id = v;
            return bk.set_item(v, env, "a", secrets::SecretItem::make("alpha"));
        });
        EXPECT_TRUE(put) << put.error().chained();
        return id;
    }
    std::size_t sent(std::string_view method, std::string_view part) const {
        auto all = server.requests();
        return std::ranges::count_if(all, [&](const auto& r) {
            return r.method == method && r.target.find(part) != std::string::npos;
        });
    }
    std::string personal_name() { return ana.service().book().value().personal()->manifest.name; }
    J sync() {
        emergency_api::LAST_SEAL = 0;
        return ana.must("secrets_sync");
    }
    static J team_report(const J& reply, const std::string& name) {
        for (const auto& t : reply["teams"]["teams"])
            if (t["team"] == name) return t;
        ADD_FAILURE() << "no report for " << name << " in " << reply;
        return J();
    }
};

TEST_F(Lying, AMadeUpContactGetsNoKit) {
    liar.make_up_contact("r-liar", me);
    // the ordinary ways a kit is sealed: after a sync, on listing, on adding
    sync();
    auto listed = ana.must("emergency_list");
    ASSERT_EQ(listed["trusted"].size(), 1u) << listed;
    EXPECT_EQ(listed["trusted"][0]["confirmed"], false);
    EXPECT_EQ(listed["trusted"][0]["has_identity"], true);
    EXPECT_EQ(listed["trusted"][0]["sealed"], false);
    ana.must("emergency_add", {{"email", liar.email}});
    EXPECT_EQ(sent("PUT", "/kit"), 0u);
    EXPECT_FALSE(server.kit_of("r-liar"));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // the owner's confirmation alone makes an identity one to seal to, and
    // the peer opens what is sealed to the server's own
    ana.must("emergency_confirm", {{"id", "r-liar"}, {"safety_number", liar.identity().pub().safety_number()}});
    EXPECT_EQ(liar.opened(), std::vector<std::string>{"PUT /v1/emergency/r-liar/kit"});
}

TEST_F(Lying, AConfirmedContactWhoseIdentityTheServerSwapsGetsNoKit) {
    Computer bob;
    bob.create_vault();
    bob.must("login_dev", {{"server", server.base()}, {"email", "bob@example.com"}, {"device_name", "desk"}});
    const std::string id = ana.must("emergency_add", {{"email", "bob@example.com"}})["id"];
    const auto bob_identity = bob.service().cfg().value()->owner;
    ana.must("emergency_confirm", {{"id", id}, {"safety_number", bob_identity.safety_number()}});
    ASSERT_TRUE(server.kit_of(id));
    server.clear_requests();

    // the server now names its own identity for Bob and asks for a new kit
    server.update_contact(id, {{"identity", J::parse(json::to_text(liar.identity().pub()))}, {"sealed", false}});
    sync();
    auto listed = ana.must("emergency_list")["trusted"][0];
    EXPECT_EQ(listed["confirmed"], false);
    EXPECT_EQ(listed["identity_changed"], true);
    EXPECT_EQ(listed["safety_number"], liar.identity().pub().safety_number());
    EXPECT_EQ(sent("PUT", "/kit"), 0u);
    // confirming needs the new number, which Bob would not show
    EXPECT_EQ(ana.call("emergency_confirm", {{"id", id}, {"safety_number", bob_identity.safety_number()}}).error(),
              "safety number does not match");
    EXPECT_EQ(sent("PUT", "/kit"), 0u);
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(Lying, AConfirmedContactOpensTheVaultInAnEmergency) {
    auto put = ana.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
        auto [v, env] = TRY(bk.default_vault());
        return bk.set_item(v, env, "mail", secrets::SecretItem::make("hunter2"));
    });
    ASSERT_TRUE(put) << put.error().chained();
    Computer bob;
    bob.create_vault();
    bob.must("login_dev", {{"server", server.base()}, {"email", "bob@example.com"}, {"device_name", "desk"}});
    const std::string id = ana.must("emergency_add", {{"email", "bob@example.com"}, {"wait_days", 1}})["id"];
    const std::string number = bob.service().cfg().value()->owner.safety_number();
    EXPECT_EQ(ana.must("emergency_confirm", {{"id", id}, {"safety_number", number}})["sealed"], true);
    sync();
    bob.must("emergency_request", {{"id", id}});
    ana.must("emergency_approve", {{"id", id}});
    auto opened = bob.must("emergency_open", {{"id", id}});
    ASSERT_TRUE(opened.is_object()) << opened;
    const auto& vaults = opened["vaults"];
    ASSERT_EQ(vaults.size(), 1u) << opened;
    ASSERT_EQ(vaults[0]["items"].size(), 1u) << opened;
    EXPECT_EQ(vaults[0]["items"][0]["value"], "hunter2");
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(Lying, AListedTeamVaultTakesOverNoVaultOfThisDevice) {
    const ProjectId mine = personal();
    sync();
    const std::string team = liar.make_up_team(me, identity(), mine);
    auto r = sync();
    auto report = team_report(r, "Helpers");
    EXPECT_EQ(report["joined"], true) << r;
    EXPECT_EQ(report["warning"], "vault " + mine.to_string() + " belongs elsewhere") << r;
    EXPECT_EQ(report["pulled_projects"], 0) << r;
    auto book = ana.service().book().value();
    EXPECT_FALSE(book.projects.at(mine).team);
    EXPECT_EQ(sent("PUT", "/v1/teams/" + team + "/projects/"), 0u);
    // the own vault still syncs to the account as before
    EXPECT_TRUE(server.secrets().project(me, mine.to_string()));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(Lying, ATeamVaultListedByAnotherTeamStaysInItsOwn) {
    const std::string ops = ana.must("team_create", {{"name", "Ops"}})["id"];
    const std::string vault = ana.must("team_create_project", {{"name", "Keys"}, {"team", ops}})["result"]["id"];
    const ProjectId id = ProjectId::parse(vault).value();
    sync();
    const std::string helpers = liar.make_up_team(me, identity(), id);
    auto r = sync();
    EXPECT_EQ(team_report(r, "Helpers")["warning"], "vault " + vault + " belongs elsewhere") << r;
    EXPECT_EQ(team_report(r, "Ops")["warning"], nullptr) << r;
    EXPECT_EQ(ana.service().book().value().projects.at(id).team, TeamId::parse(ops).value());
    EXPECT_EQ(sent("PUT", "/v1/teams/" + helpers + "/projects/"), 0u);
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(Lying, ARequestWithTheServersKeyIsNotApproved) {
    personal();
    const std::string id = liar.make_up_request(me, "000000");
    auto listed = ana.must("agent_requests");
    ASSERT_EQ(listed["pending"].size(), 1u) << listed;
    EXPECT_EQ(listed["pending"][0]["needs_number"], true);
    const std::string vault = ana.service().book().value().personal()->manifest.name;
    auto refused = ana.call("agent_request_approve", {{"id", id}, {"vault", vault}, {"hours", 2}});
    EXPECT_EQ(refused.code(), "number_needed") << refused;
    EXPECT_EQ(sent("POST", "/approve"), 0u);

    // Something that is no number binds nothing: the request is denied.
    EXPECT_EQ(ana.must("agent_request_check_number", {{"id", id}, {"number", "00000"}}), (J{{"ok", false}}));
    EXPECT_EQ(server.agents().request(id)["status"], "denied");
    EXPECT_EQ(ana.call("agent_request_approve", {{"id", id}, {"vault", vault}, {"hours", 2}}).code(), "not_pending");
    EXPECT_FALSE(server.agents().sealed_of(id));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // The number an agent showed, typed for the server's key and share, gives
    // the server nothing; only its guess being what was typed would.
    const std::string typed = liar.make_up_request(me, "000000");
    ana.must("agent_request_check_number", {{"id", typed}, {"number", "042913"}});
    ASSERT_TRUE(ana.call("agent_request_approve", {{"id", typed}, {"vault", vault}, {"hours", 2}}).ok());
    EXPECT_TRUE(server.agents().sealed_of(typed));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
    const std::string guessed = liar.make_up_request(me, "042913");
    ana.must("agent_request_check_number", {{"id", guessed}, {"number", "042913"}});
    ASSERT_TRUE(ana.call("agent_request_approve", {{"id", guessed}, {"vault", vault}, {"hours", 2}}).ok());
    EXPECT_EQ(liar.opened(), std::vector<std::string>{"POST /v1/agent-requests/" + guessed + "/approve"});
}

TEST_F(Lying, AClaimAnsweredWithTheServersKeyGetsNothing) {
    personal();
    const std::string vault = ana.service().book().value().personal()->manifest.name;
    // An agent shows its whole code; the server, which sees only the lookup
    // part, answers the claim with its own key and a share for a guess of
    // the rest. Near misses of the unseen part open nothing; the control
    // row, a guess of the whole code, shows the server would see a win.
    const auto agent = agent_request::ask_showing("KX4F9QPTM7R2X");
    struct Case {
        const char* guess;
        bool opens;
    };
    const Case cases[] = {
        {"KX4F9QPTM7R2Y", false},
        {"KX4F9QPTX2R7M", false},
        {"KX4F9QPT22222", false},
        {"KX4F9QPT", false},
        {"KX4F9QPTM7R2X", true},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        auto made = server.agents().put({{"client", "codex"},
                                         {"ephemeral", b64::enc(agent.ephemeral)},
                                         {"pake", b64::enc(agent.share)},
                                         {"code", "KX4F9QPT"}});
        ASSERT_EQ(made.status, 200) << made.body;
        const std::string id = made.body.at("id");
        liar.take_over_request(id, c.guess);
        auto claimed = ana.must("agent_request_claim", {{"code", "KX4F-9QPT-M7R2X"}});
        EXPECT_EQ(claimed["id"], id) << c.guess;
        EXPECT_EQ(server.last().body, R"({"code":"KX4F-9QPT"})") << c.guess;
        ASSERT_TRUE(ana.call("agent_request_approve", {{"id", id}, {"vault", vault}, {"hours", 2}}).ok()) << c.guess;
        const auto opened = liar.opened();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.guess;
        for (const auto& r : server.requests()) EXPECT_EQ(r.body.find("M7R2X"), std::string::npos) << r.target;
    }
}

TEST_F(Lying, AKeyGroundForTheNumberGetsNothing) {
    personal();
    const std::string vault = ana.service().book().value().personal()->manifest.name;
    // The agent's real request through the address, listed with a key and
    // share the server made for a guess of the number.
    const auto agent = agent_request::ask_showing("042913");
    auto made = server.agents().put({{"client", "claude-code"},
                                     {"ephemeral", b64::enc(agent.ephemeral)},
                                     {"pake", b64::enc(agent.share)},
                                     {"address", server.agents().address_of(me)}});
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string id = made.body.at("id");
    liar.take_over_request(id, "314159");
    EXPECT_EQ(ana.must("agent_request_check_number", {{"id", id}, {"number", agent.shown}}), (J{{"ok", true}}));
    ASSERT_TRUE(ana.call("agent_request_approve", {{"id", id}, {"vault", vault}, {"hours", 2}}).ok());
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // Once its share is sent, no number helps the server: 5,000 candidates
    // around the typed one, it among them, each with a share the server
    // makes for it on its own key after the approval, open nothing.
    std::vector<std::string> candidates;
    for (int i = 0; i < 5'000; ++i) candidates.push_back(fmt::format("{:06}", 42913 - 2'500 + i));
    ASSERT_NE(std::ranges::find(candidates, agent.shown), candidates.end());
    EXPECT_EQ(liar.ground_opens(id, candidates), 0);

    // The agent itself can't open it either: it was sealed to the server's key.
    EXPECT_TRUE(server.agents().sealed_of(id));
    EXPECT_FALSE(server.agents().open_approval(agent, id));
}

TEST_F(Lying, TheOwnWorkspaceJoinsNoListSomeoneElseMade) {
    struct Case {
        const char* name;
        bool owned_by_me;  // the list names this account as owner, signed with the server's key
    };
    const Case cases[] = {{"owned by another user, listing this account", false},
                          {"owned by this account's id, signed by another key", true}};
    for (const auto& k : cases) {
        Computer x;
        const std::string email = std::string(k.owned_by_me ? "ivy" : "joe") + "@example.com";
        const std::string user = "u-" + email;
        x.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        x.create_vault();
        x.must("team_workspaces");
        const auto id = x.service().cfg().value()->owner;
        const std::string own = liar.take_own_workspace(user, id, k.owned_by_me ? user : liar.user_id);
        auto r = block_here(workspaces::ensure_team(x.service(), own));
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error().chained(), "the workspace's member list is not this account's") << k.name;
        EXPECT_TRUE(x.service().cfg().value()->teams.empty()) << k.name;
        // the same through the commands: no vault is made in it, nothing is sealed to its key
        auto made = x.call("team_create_project", {{"name", "Keys"}, {"team", own}});
        EXPECT_EQ(made.error(), "the workspace's member list is not this account's") << k.name;
        x.must("secrets_sync");
        EXPECT_TRUE(x.service().cfg().value()->teams.empty()) << k.name;
    }
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

// The server's search for a device key: 2^22 tries match five digits all
// but surely (a miss has a chance of e^-42) and six digits, the whole of a
// short code, with a chance of 1 - e^-4.2 (98.5%); the twenty digits of a
// confirmation with one of 4 * 10^-14.
constexpr std::size_t grind_tries = std::size_t{1} << 22;

TEST_F(Lying, ALinkRequestGroundToTheShownDigitsGetsNoVault) {
    const std::string item = personal().to_string();
    Computer laptop;
    laptop.service().lan_ip = [] { return std::optional<std::string>(); };
    laptop.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "laptop"}});
    auto started = laptop.must("link_start", {{"host", "127.0.0.1"}, {"device_name", "Laptop"}});
    laptop.must("link_ask");
    // What the owner reads on the new computer's screen.
    const std::string shown = started.at("confirmation");

    // The owner allows a listed request only when its code is the one on
    // the new computer, whole; every other one is denied.
    auto answer_listed = [&] {
        json::Value replies = json::Value::array();
        for (const auto& e : ana.must("link_requests")) {
            const bool same = e.at("confirmation") == shown;
            replies.push_back(ana.must("link_request_answer", {{"id", e.at("id")}, {"allow", same}}));
        }
        return replies;
    };

    auto lie = liar.swap_link_request(me, grind_tries);
    ASSERT_EQ(lie.real.confirmation(), shown);
    EXPECT_GE(lie.matched, 5u) << "the search is too short to match five digits";
    EXPECT_LT(lie.matched, shown.size()) << lie.ground.confirmation();
    server.clear_requests();
    auto listed = ana.must("link_requests");
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0].at("name"), "Laptop");
    EXPECT_EQ(listed[0].at("id"), lie.id);
    // A near miss: the first digits are the new computer's, the rest not.
    const std::string near = listed[0].at("confirmation");
    EXPECT_EQ(near.substr(0, lie.matched), shown.substr(0, lie.matched));
    EXPECT_NE(near, shown);
    EXPECT_EQ(answer_listed(), json::Value::array({nullptr}));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // Listed as it is, the new computer's own request links it.
    liar.list_mail_again();
    test::Answer got;
    std::thread waiting(
        [&] { got = laptop.call("link_receive", {{"vault_key", laptop.vault_key()}, {"timeout_secs", 20}}); });
    EXPECT_EQ(answer_listed(), json::Value::array({{{"via", "lan"}}}));
    tb::testing::within("the new computer to take its grant", [&] { waiting.join(); });
    ASSERT_TRUE(got.ok()) << got;
    EXPECT_EQ(got.value().at("full_access"), true);
    auto book = laptop.service().book();
    ASSERT_TRUE(book) << book.error().message();
    ASSERT_TRUE(book->personal());
    EXPECT_EQ(book->personal()->manifest.id.to_string(), item);
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // Allowed against the shown code, the server's request gives the peer
    // the whole vault: what the search above is kept from.
    Computer tablet;
    tablet.service().lan_ip = [] { return std::optional<std::string>(); };
    tablet.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "tablet"}});
    tablet.must("link_start", {{"device_name", "Tablet"}});
    tablet.must("link_ask");
    auto taken = liar.swap_link_request(me, 1);
    ASSERT_FALSE(taken.id.empty());
    ASSERT_EQ(ana.must("link_requests").size(), 1u);
    EXPECT_EQ(ana.must("link_request_answer", {{"id", taken.id}, {"allow", true}}), (J{{"via", "account"}}));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{"POST /v1/mailbox " + hex_tag(taken.ground.ephemeral)});
}

// ---- invited roles, left-out vaults, the invitee's first list ----

TEST_F(Lying, AnInvitationKeepsTheRoleTheAdminGave) {
    const std::string team = ana.must("team_create", {{"name", "Ops"}})["id"];
    const TeamId id = TeamId::parse(team).value();
    const char* changed = "the invitation's role changed; check again";
    struct Case {
        const char* name;  // of the invitee
        const char* invited;
        const char* reported;  // by the server's pending report
        const char* error;     // none: confirmed with the invited role
    };
    const Case cases[] = {
        {"bob", "read", "admin", changed},
        {"cy", "read", "write", changed},
        {"dan", "admin", "read", changed},
        {"eve", "write", "write", nullptr},
        {"fay", "read", "read", nullptr},
    };
    for (const auto& k : cases) {
        const std::string email = std::string(k.name) + "@example.com", user = "u-" + email;
        Computer x;
        x.must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        x.create_vault();
        const std::string number = x.must("identity")["safety_number"];
        ana.must("team_invite", {{"team", team}, {"email", email}, {"role", k.invited}});
        auto invites = x.must("team_list")["invites"];
        ASSERT_EQ(invites.size(), 1u) << k.name << invites;
        x.must("team_accept", {{"invite_id", invites[0]["invite_id"]}});
        liar.report_role(team, email, k.reported);
        ASSERT_EQ(ana.must("team_pending", {{"team", team}})["invites"][0]["role"], k.reported) << k.name;
        server.clear_requests();

        auto r = ana.call("team_confirm", {{"team", team}, {"user_id", user}, {"safety_number", number}});
        if (k.error) {
            EXPECT_EQ(r.error(), k.error) << k.name;
            EXPECT_EQ(sent("POST", "/rosters"), 0u) << k.name;
            EXPECT_FALSE(cfg()->teams.at(id).current().value().members.contains(user)) << k.name;
            // the invitation as the admin gave it still confirms
            liar.report_role(team, email, k.invited);
            r = ana.call("team_confirm", {{"team", team}, {"user_id", user}, {"safety_number", number}});
        }
        ASSERT_TRUE(r.ok()) << k.name << r;
        auto roster = cfg()->teams.at(id).current().value();
        ASSERT_TRUE(roster.members.contains(user)) << k.name;
        EXPECT_EQ(secrets::role_name(roster.members.at(user).role), std::string(k.invited)) << k.name;
        EXPECT_FALSE(cfg()->teams.at(id).invited.contains(email)) << k.name;
    }
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(Lying, AnInvitationSentFromElsewhereJoinsToRead) {
    const std::string team = ana.must("team_create", {{"name", "Ops"}})["id"];
    Computer x;
    x.must("login_dev", {{"server", server.base()}, {"email", "gil@example.com"}, {"device_name", "desk"}});
    x.create_vault();
    // the invitation this device did not send: as another admin's device would
    auto api = ana.service().api().value();
    ASSERT_TRUE(block_here(api.post<team::InviteInfo>("/v1/teams/" + team + "/invites",
                                                       team::InviteReq{"gil@example.com", team::TeamRole::admin})));
    x.must("team_accept", {{"invite_id", x.must("team_list")["invites"][0]["invite_id"]}});
    ana.must("team_confirm", {{"team", team},
                              {"user_id", "u-gil@example.com"},
                              {"safety_number", x.must("identity")["safety_number"]}});
    auto roster = cfg()->teams.at(TeamId::parse(team).value()).current().value();
    ASSERT_TRUE(roster.members.contains("u-gil@example.com"));
    EXPECT_EQ(roster.members.at("u-gil@example.com").role, team::TeamRole::read);
}

// Ana's own vaults after a sync on her fixed clock: the default one with an
// item, "Quiet" empty, "Edited" changed here since.
struct LeftOutVaults : Lying {
    FixedClock clock{Time::parse("2030-01-01T10:00:00Z").value()};
    ProjectId mine, quiet, edited;

    void SetUp() override {
        Lying::SetUp();
        ana.service().clock = &clock;
        mine = personal();
        ASSERT_TRUE(ana.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            quiet = TRY(bk.create_vault("Quiet"));
            edited = TRY(bk.create_vault("Edited"));
            return {};
        }));
        put_at(edited, "DB_URL", "postgres://one");
        EXPECT_EQ(sync()["synced"], true) << "set-up sync";
        clock.advance(60);
        put_at(edited, "DB_URL", "postgres://two");
        server.clear_requests();
    }
    void TearDown() override { ana.service().clock = &Clock::system(); }
    void put_at(const ProjectId& vault, const std::string& name, std::string value) {
        auto r = ana.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.resolve_vault(vault.to_string()));
            return bk.set_item(v, env, name, secrets::SecretItem::make(value, clock), clock);
        });
        ASSERT_TRUE(r) << r.error().chained();
    }
    std::optional<std::string> value_of(const ProjectId& vault, const std::string& name) {
        auto bk = ana.service().book().value();
        auto p = bk.projects.find(vault);
        if (p == bk.projects.end() || !p->second.data()) return std::nullopt;
        const auto* item = p->second.data()->get(name);
        return item ? std::optional(std::string(item->value.view())) : std::nullopt;
    }
    std::size_t writes_to(const ProjectId& vault) const {
        auto all = server.requests();
        return std::ranges::count_if(all, [&](const auto& r) {
            return r.method != "GET" && r.target.find(vault.to_string()) != std::string::npos;
        });
    }
    static std::string kept(const std::string& name) {
        return "vault " + name + " is no longer on the server; its unsent changes are kept on this device";
    }
};

TEST_F(LeftOutVaults, AListingWithoutTheDefaultVaultErasesNothing) {
    liar.omit_vault(me, mine);
    // the server still holds it: the push as a vault it lacks meets 409 on
    // every attempt, and the sync stores nothing
    auto r = ana.call("secrets_sync");
    ASSERT_FALSE(r.ok()) << r;
    EXPECT_TRUE(r.error().starts_with("secrets sync kept conflicting with another device: ")) << r;
    EXPECT_EQ(value_of(mine, "a"), "alpha");
    EXPECT_GE(ana.service().book().value().projects.at(mine).remote_version, 1);

    // a server that lost it gets it again, items and all
    auto state = server.secrets().state();
    state[me]["projects"].erase(mine.to_string());
    server.secrets().restore(state);
    liar.list_vaults_again();
    r = ana.call("secrets_sync");
    ASSERT_TRUE(r.ok()) << r;
    EXPECT_EQ(r.value()["report"]["removed_projects"], 0) << r;
    EXPECT_EQ(value_of(mine, "a"), "alpha");
    EXPECT_TRUE(server.secrets().project(me, mine.to_string()));
    EXPECT_GT(writes_to(mine), 0u);
    Computer other;
    ASSERT_TRUE(lifecycle::install(other.service(), other.vault_key(),
                                   vault::VaultConfig::from_master(cfg()->master_key().value(), "laptop")));
    other.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "laptop"}});
    other.must("secrets_sync");
    auto theirs = other.service().book().value();
    ASSERT_TRUE(theirs.projects.contains(mine));
    ASSERT_TRUE(theirs.projects.at(mine).data());
    ASSERT_TRUE(theirs.projects.at(mine).data()->get("a"));
    EXPECT_EQ(theirs.projects.at(mine).data()->get("a")->value.view(), "alpha");
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(LeftOutVaults, AVaultLeftOutKeepsItsUnsentChangesAndAQuietOneGoes) {
    liar.omit_vault(me, edited);
    for (int round = 0; round < 2; ++round) {
        auto r = sync();
        EXPECT_EQ(r["report"]["warnings"], J::array({kept("Edited")})) << r;
        EXPECT_EQ(r["report"]["removed_projects"], 0) << r;
        EXPECT_EQ(value_of(edited, "DB_URL"), "postgres://two");
        EXPECT_EQ(writes_to(edited), 0u);
    }
    // listed again, it is pushed and the warning goes
    liar.list_vaults_again();
    auto r = sync();
    EXPECT_FALSE(r["report"].contains("warnings")) << r;
    EXPECT_GT(writes_to(edited), 0u);

    // a vault with nothing changed since its last sync goes with the listing
    liar.omit_vault(me, quiet);
    r = sync();
    EXPECT_EQ(r["report"]["removed_projects"], 1) << r;
    EXPECT_FALSE(r["report"].contains("warnings")) << r;
    EXPECT_FALSE(ana.service().book().value().projects.contains(quiet));
    EXPECT_EQ(value_of(edited, "DB_URL"), "postgres://two");
    EXPECT_EQ(value_of(mine, "a"), "alpha");
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

TEST_F(Lying, ATeamOfTheServersMakingGetsNothingUntilItsOwnerIsConfirmed) {
    personal();
    sync();
    const ProjectId shared = ProjectId::random();
    const std::string team = liar.make_up_team(me, identity(), shared, team::TeamRole::admin);
    auto r = sync();
    EXPECT_EQ(team_report(r, "Helpers")["joined"], true) << r;
    EXPECT_EQ(team_report(r, "Helpers")["pulled_projects"], 1) << r;
    auto listed = ana.must("team_list")["teams"];
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["confirmed"], false) << listed;
    EXPECT_EQ(listed[0]["owner_safety_number"], liar.identity().pub().safety_number()) << listed;

    // no new vault, no vault moved in, no member changed, nothing pushed
    const std::string refused = "confirm the safety number of team Helpers's owner first";
    EXPECT_EQ(ana.call("team_create_project", {{"name", "Keys"}, {"team", team}}).error(), refused);
    EXPECT_EQ(ana.call("team_move_project", {{"vault", personal_name()}, {"team", team}}).error(), refused);
    EXPECT_EQ(ana.call("team_role", {{"team", team}, {"user_id", me}, {"role", "write"}}).error(), refused);
    // a vault of the team's that this device holds stays here
    ProjectId local;
    auto made = ana.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
        local = TRY(team::create_team_project(bk, TeamId::parse(team).value(), team::TeamRole::write, "Notes"));
        auto env = TRY(bk.projects.at(local).store());
        return bk.set_item(local, env, "token", secrets::SecretItem::make("s3cret"));
    });
    ASSERT_TRUE(made) << made.error().chained();
    r = sync();
    EXPECT_EQ(team_report(r, "Helpers")["pushed"], 0) << r;
    EXPECT_EQ(sent("PUT", "/v1/teams/" + team + "/projects/"), 0u);
    EXPECT_EQ(sent("PUT", "/v1/secrets/projects/" + local.to_string()), 0u);
    EXPECT_TRUE(ana.service().book().value().projects.contains(local));
    EXPECT_EQ(sent("POST", "/v1/teams/" + team + "/rosters"), 0u);
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // the owner's number, compared out of band, is what lets the vault go
    // out; the peer then opens what is sealed to the key it made
    EXPECT_EQ(ana.call("team_confirm_owner", {{"team", team}, {"safety_number", identity().safety_number()}}).error(),
              "safety number does not match");
    ana.must("team_confirm_owner", {{"team", team}, {"safety_number", liar.identity().pub().safety_number()}});
    EXPECT_EQ(ana.must("team_list")["teams"][0]["confirmed"], true);
    ana.must("team_create_project", {{"name", "Keys"}, {"team", team}});
    sync();
    EXPECT_FALSE(liar.opened().empty());
}

TEST_F(Lying, AnInviteeJoinsAConfirmedOwnersTeam) {
    Computer bob;
    bob.must("login_dev", {{"server", server.base()}, {"email", "bob@example.com"}, {"device_name", "desk"}});
    bob.create_vault();
    const std::string team = ana.must("team_create", {{"name", "Ops"}})["id"];
    ana.must("team_create_project", {{"name", "Ops Keys"}, {"team", team}});
    sync();
    ana.must("team_invite", {{"team", team}, {"email", "bob@example.com"}, {"role", "write"}});
    bob.must("team_accept", {{"invite_id", bob.must("team_list")["invites"][0]["invite_id"]}});
    ana.must("team_confirm",
             {{"team", team}, {"user_id", "u-bob@example.com"}, {"safety_number", bob.must("identity")["safety_number"]}});
    bob.must("secrets_sync");
    auto listed = bob.must("team_list")["teams"];
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0]["confirmed"], false);
    const std::string number = listed[0]["owner_safety_number"];
    EXPECT_EQ(number, identity().safety_number());
    EXPECT_EQ(ana.must("team_list")["teams"][0]["confirmed"], true);  // the owner's own

    struct Case {
        J params;
        std::string error;
    };
    std::string off = number;
    off[0] = off[0] == '9' ? '8' : '9';
    const Case refusals[] = {
        {{{"team", team}}, "missing safety_number"},
        {{{"team", team}, {"safety_number", off}}, "safety number does not match"},
        {{{"team", team}, {"safety_number", bob.must("identity")["safety_number"]}}, "safety number does not match"},
        {{{"safety_number", number}}, "missing team"},
        {{{"team", TeamId::random().to_string()}, {"safety_number", number}}, "unknown team; sync first"},
    };
    for (const auto& k : refusals) EXPECT_EQ(bob.call("team_confirm_owner", k.params).error(), k.error) << k.params;
    EXPECT_EQ(bob.must("team_list")["teams"][0]["confirmed"], false);

    bob.must("team_confirm_owner", {{"team", team}, {"safety_number", " " + number + " "}});
    EXPECT_EQ(bob.must("team_list")["teams"][0]["confirmed"], true);
    auto put = bob.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
        auto [v, env] = TRY(bk.resolve_vault("Ops Keys"));
        return bk.set_item(v, env, "DB_URL", secrets::SecretItem::make("postgres://bob"));
    });
    ASSERT_TRUE(put) << put.error().chained();
    bob.must("secrets_sync");
    sync();
    auto bk = ana.service().book().value();
    auto vault = bk.project("Ops Keys");
    ASSERT_TRUE(vault) << vault.error().text();
    ASSERT_TRUE((*vault)->data());
    ASSERT_TRUE((*vault)->data()->get("DB_URL"));
    EXPECT_EQ((*vault)->data()->get("DB_URL")->value.view(), "postgres://bob");
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tb::service
