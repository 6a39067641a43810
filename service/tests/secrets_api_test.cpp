#include <gtest/gtest.h>

#include "calls.hpp"
#include "secrets_api.hpp"

namespace tb::service {
namespace {

using test::Computer;

struct Workspaces : ::testing::Test {
    Computer c;
    TeamId own = TeamId::random(), team = TeamId::random();
    void SetUp() override { c.create_vault(); }

    void set(std::optional<std::string> o, std::optional<std::string> cur, bool with_team = true) {
        ASSERT_TRUE(c.service().update_cfg([&](vault::VaultConfig& cfg) {
            cfg.own_workspace = o;
            cfg.current_workspace = cur;
            cfg.teams.clear();
            if (with_team) cfg.teams[team] = team::TeamState{};
        }));
    }
    vault::VaultConfig cfg() { return *c.service().cfg().value(); }
};

TEST_F(Workspaces, Shown) {
    struct Case {
        std::optional<std::string> own, current;
        bool known_team;
        std::optional<TeamId> want_own, want_team;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, std::nullopt, std::nullopt},
        {own.to_string(), std::nullopt, true, own, std::nullopt},
        {own.to_string(), team.to_string(), true, own, team},
        {std::nullopt, team.to_string(), true, std::nullopt, team},
        {own.to_string(), own.to_string(), true, own, std::nullopt},
        {own.to_string(), team.to_string(), false, own, std::nullopt},  // not a known team
        {"not an id", "nor this", true, std::nullopt, std::nullopt},
    };
    for (const auto& k : cases) {
        set(k.own, k.current, k.known_team);
        auto s = secrets_api::shown(c.service()).value();
        EXPECT_EQ(s.own, k.want_own) << k.own.value_or("-") << " " << k.current.value_or("-");
        EXPECT_EQ(s.team, k.want_team) << k.own.value_or("-") << " " << k.current.value_or("-");
    }
    c.must("lock");
    EXPECT_EQ(secrets_api::shown(c.service()).error().message(), "locked");
}

TEST_F(Workspaces, Shows) {
    auto other = TeamId::random();
    secrets_api::ShownWorkspace personal{own, std::nullopt}, teamed{own, team}, unknown{};
    EXPECT_TRUE(personal.shows(std::nullopt));
    EXPECT_TRUE(personal.shows(own));
    EXPECT_FALSE(personal.shows(team));
    EXPECT_TRUE(teamed.shows(team));
    EXPECT_FALSE(teamed.shows(std::nullopt));
    EXPECT_FALSE(teamed.shows(own));
    EXPECT_TRUE(unknown.shows(other));
    EXPECT_TRUE(unknown.shows(std::nullopt));
}

TEST_F(Workspaces, Remember) {
    const std::string o = own.to_string(), t = team.to_string();
    struct Case {
        std::optional<std::string> stored_own, stored_current, own_in, current_in, want_own, want_current;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, o, t, o, t},
        {std::nullopt, std::nullopt, o, o, o, std::nullopt},     // equal: the personal one
        {o, t, std::nullopt, o, o, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, t, std::nullopt, std::nullopt},  // no own: ignored
        {o, t, "", "", o, t},                                     // empty texts change nothing
        {o, std::nullopt, std::nullopt, std::nullopt, o, std::nullopt},
    };
    for (const auto& k : cases) {
        set(k.stored_own, k.stored_current);
        secrets_api::remember_workspaces(c.service(), k.own_in, k.current_in);
        auto got = cfg();
        EXPECT_EQ(got.own_workspace, k.want_own);
        EXPECT_EQ(got.current_workspace, k.want_current);
    }
    // Saved to the file, and silent without a vault.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(cfg().own_workspace, o);
    c.must("lock");
    secrets_api::remember_workspaces(c.service(), o, t);
}

}  // namespace
}  // namespace tb::service
