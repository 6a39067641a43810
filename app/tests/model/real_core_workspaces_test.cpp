// The model's workspaces and invitations on the real libtambrel and the
// loopback service. The core starts once per process, so the case runs in
// a process of its own.
#include <QCoroTask>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "fake_teams.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "range_server.hpp"
#include "real_core_calls.hpp"
#include "settings.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"

namespace real_core_workspaces_test {

using tb::app::AppModel;
using tb::app::Core;
using Phase = AppModel::Phase;

using tb::testing::text;

namespace {

// A POST as another account straight to the loopback service; the status
// line's code, 0 when nothing came back.
int post_as(int port, const std::string& token, const std::string& path, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (::send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

// A team list as the service keeps it; the fake does not check signatures.
nlohmann::json roster(const std::string& name, const std::string& owner, std::uint64_t version,
                      const nlohmann::json& members) {
    const nlohmann::json body = {{"name", name}, {"owner", owner}, {"version", version}, {"members", members}};
    return {{"body", body.dump()}, {"sig", ""}};
}

QStringList names(const AppModel& model) {
    QStringList out;
    for (const auto& e : model.entries()) out << e.raw().value("name").toString();
    return out;
}

bool listed(const AppModel& model, const QString& id) {
    for (const auto& w : model.workspaces())
        if (w.id == id) return true;
    return false;
}

}  // namespace

TEST(RealCoreWorkspaces, CreateSwitchAnswerAndLeave) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    auto& teams = server.teams();
    const std::string a_user = "u-a@example.com", b_user = "u-b@example.com";
    const QString own = text(teams.own_workspace(a_user));
    teams.describe_workspace(own.toStdString(), {{"state", "active"}, {"plan", "personal"}});

    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto login =
        tb::testing::waitFor(Core::call("login_dev", {{"server", text(server.base())}, {"email", "a@example.com"}}));
    ASSERT_TRUE(login.has_value()) << login.error().message.toStdString();

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vault_key(store, presence);
    tb::testing::Desk desk;
    AppModel model(desk.platform(vault_key), nullptr);
    // A signed-in refresh runs the breach watch; its leak checks stay on
    // loopback.
    tb::testing::RangeServer range;
    model.setLeakService(text(range.base()));
    const tb::app::Settings& settings = desk.settings;

    // The first load finds the own workspace current.
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), Phase::Unlocked);
    ASSERT_EQ(model.account(), "a@example.com");
    EXPECT_EQ(model.ownWorkspace(), own);
    EXPECT_EQ(model.currentWorkspace(), own);
    EXPECT_FALSE(model.showsMembers());

    // An item and a deleted one in the own workspace.
    for (const char* name : {"mail", "old mail"}) {
        const auto saved =
            tb::testing::waitFor(model.save({{"name", name}, {"kind", "password"}, {"value", "Tq7-mail-x91"}}));
        ASSERT_TRUE(saved.has_value()) << saved.error().message.toStdString();
    }
    for (const auto& e : model.entries())
        if (e.raw().value("name") == "old mail") tb::testing::waitFor(model.deleteItem(e, std::nullopt));
    ASSERT_EQ(names(model), (QStringList{"mail"}));
    ASSERT_EQ(model.trash().size(), 1);

    // A new team becomes current; its list entry then shows members. The
    // reset re-reads the items and the trash: the team has none yet.
    const auto created = tb::testing::waitFor(model.createWorkspace("Acme", "team"));
    ASSERT_TRUE(created.has_value()) << created.error().message.toStdString();
    EXPECT_EQ(names(model), QStringList());
    EXPECT_TRUE(model.trash().isEmpty());
    const QString acme = model.currentWorkspace();
    EXPECT_NE(acme, own);
    EXPECT_FALSE(acme.isEmpty());
    EXPECT_EQ(settings.text("currentWorkspace"), acme);
    ASSERT_TRUE(listed(model, acme));
    EXPECT_EQ(model.workspace()->title(), "Acme");
    teams.describe_workspace(acme.toStdString(), {{"state", "active"}, {"plan", "team"}});
    EXPECT_FALSE(tb::testing::waitFor(model.loadWorkspaces()));
    EXPECT_TRUE(model.showsMembers());
    EXPECT_EQ(model.membersShownFor(), "a@example.com|" + acme);

    // Back to the own workspace and to the team again.
    auto switched = tb::testing::waitFor(model.switchWorkspace(own));
    ASSERT_TRUE(switched.has_value()) << switched.error().message.toStdString();
    EXPECT_EQ(model.currentWorkspace(), own);
    EXPECT_EQ(model.workspace()->id, own);
    EXPECT_EQ(names(model), (QStringList{"mail"}));
    EXPECT_EQ(model.trash().size(), 1);
    switched = tb::testing::waitFor(model.switchWorkspace(acme));
    ASSERT_TRUE(switched.has_value()) << switched.error().message.toStdString();
    EXPECT_EQ(model.workspace()->id, acme);

    // A second account's team invites this one.
    const std::string b_token = server.add_account("b@example.com");
    const std::string bteam = std::string(25, 'b') + "a";  // a team id in its base32 text
    teams.add_roster(bteam, roster("Bteam", b_user, 1, {{b_user, {{"role", "admin"}}}}));
    ASSERT_EQ(post_as(server.port(), b_token, "/v1/teams/" + bteam + "/invites",
                      R"({"email":"a@example.com","role":"write"})"),
              200);
    tb::testing::waitFor(model.loadWorkspaces());
    ASSERT_EQ(model.invitations().size(), 1);
    EXPECT_EQ(model.invitations()[0].team, "Bteam");
    EXPECT_FALSE(model.invitations()[0].accepted);
    const auto answered = tb::testing::waitFor(model.answerInvitation(model.invitations()[0], true));
    ASSERT_TRUE(answered.has_value()) << answered.error().message.toStdString();
    ASSERT_TRUE(answered->has_value());
    EXPECT_FALSE((*answered)->isEmpty());
    ASSERT_EQ(model.invitations().size(), 1);
    EXPECT_TRUE(model.invitations()[0].accepted);

    // Deleting the current team leaves the own workspace current.
    const auto deleted = tb::testing::waitFor(model.leaveWorkspace(acme, true));
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message.toStdString();
    EXPECT_EQ(model.currentWorkspace(), own);
    EXPECT_FALSE(listed(model, acme));

    // Confirmed into Bteam, the account can switch to it and leave it.
    teams.add_roster(bteam, roster("Bteam", b_user, 2, {{b_user, {{"role", "admin"}}}, {a_user, {{"role", "write"}}}}));
    tb::testing::waitFor(model.loadWorkspaces());
    const QString b = text(bteam);
    ASSERT_TRUE(listed(model, b));
    switched = tb::testing::waitFor(model.switchWorkspace(b));
    ASSERT_TRUE(switched.has_value()) << switched.error().message.toStdString();
    EXPECT_EQ(model.currentWorkspace(), b);
    const auto left = tb::testing::waitFor(model.leaveWorkspace(b, false));
    ASSERT_TRUE(left.has_value()) << left.error().message.toStdString();
    EXPECT_EQ(model.currentWorkspace(), own);
    EXPECT_EQ(settings.text("currentWorkspace"), own);
    EXPECT_FALSE(listed(model, b));
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_workspaces_test
