/*
 * Plays the team side of the service from in-memory maps guarded by one mutex. route() takes the
 * lock and picks a handler by method and path, so the private handlers run with it held and must
 * not call the public methods that lock again. A team is mainly a growing series of signed lists:
 * the last one decides name, owner, members and roles, while leavers are noted beside it until
 * admins act. Vault data is not held here but in the secrets API, under an account named after the
 * team, so keep_vaults_in() has to come before a vault request.
 */
#include "fake_teams.hpp"

#include <algorithm>
#include <charconv>

#include "ids.hpp"
#include "secrets_server.hpp"
#include "time.hpp"
#include "url.hpp"

namespace tb::testing {

using nlohmann::json;

namespace {

// The last pair with the key wins, even when it is unusable: "after=3&after=x" gives none, not 3.
// The whole value has to be digits, so "12a" fails because parsing ends before the end of the
// text, and a number beyond 64 bits fails through the error code.
std::optional<std::uint64_t> number_in(const std::string& query, std::string_view key) {
    std::optional<std::uint64_t> out;
    for (auto& [k, v] : url::form_decode(query)) {
        if (k != key) continue;
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        out = ec == std::errc() && end == v.data() + v.size() && !v.empty() ? std::optional(n) : std::nullopt;
    }
    return out;
}

// The parsed body of a signed list; null when it is not JSON.
json body_of(const json& signed_roster) {
    if (!signed_roster.is_object() || !signed_roster.contains("body") || !signed_roster["body"].is_string())
        return nullptr;
    // With exceptions turned off, text that does not parse comes back as a discarded value rather
    // than null. It fails is_object() just as null does, so callers test for an object and not for
    // null.
    return json::parse(signed_roster["body"].get<std::string>(), nullptr, false);
}

// Anything but an unsigned number counts as version 0, and so does a missing list. That lets
// post_roster use one rule for new and existing teams: the first list must be 0 + 1 = 1.
std::uint64_t version_of(const json& body) {
    return body.is_object() && body.contains("version") && body["version"].is_number_unsigned()
               ? body["version"].get<std::uint64_t>()
               : 0;
}

// The latest body of a team's lists; null without one.
json latest(const std::vector<json>& rosters) { return rosters.empty() ? json(nullptr) : body_of(rosters.back()); }

// Reads the list alone and does not know who has left since it was posted; role_of() adds that
// check. None means the user is not listed, which differs from being listed as "read".
std::optional<std::string> role_in(const json& body, const std::string& user_id) {
    if (!body.is_object() || !body.contains("members") || !body["members"].is_object()) return std::nullopt;
    const auto& members = body["members"];
    auto it = members.find(user_id);
    if (it == members.end() || !it->is_object() || !it->contains("role")) return std::nullopt;
    return (*it)["role"].get<std::string>();
}

std::int64_t members_in(const json& body) {
    return body.is_object() && body.contains("members") && body["members"].is_object()
               ? static_cast<std::int64_t>(body["members"].size())
               : 0;
}

// The body has to be an object, because value() throws on any other type; callers check this
// first. A user the list does not hold is shown as "read".
json team_info(const std::string& id, const json& body, const std::string& user_id) {
    return {{"team_id", id},
            {"name", body.value("name", "")},
            {"role", role_in(body, user_id).value_or("read")},
            {"owner_user_id", body.value("owner", "")},
            {"roster_version", version_of(body)},
            {"members", members_in(body)}};
}

bool is_role(const json& v) { return v.is_string() && (v == "read" || v == "write" || v == "admin"); }

using Lookup = std::function<std::optional<json>(const std::string&)>;

// An invitation as the team's admins see it, with the identity the accepting
// account registered.
json invite_row(const auto& invite, const Lookup& identity_of) {
    json row = {{"invite_id", invite.id}, {"email", invite.email}, {"role", invite.role},
                {"created_at", invite.created_at}};
    // An accepted invitation stays on its team until a list holds the person, so these rows can
    // show who is waiting. Passing no lookup leaves the identity out; the test on identity_of
    // matters because calling an empty std::function throws.
    if (invite.accepted_by) {
        row["accepted_user_id"] = *invite.accepted_by;
        if (identity_of)
            if (auto identity = identity_of(*invite.accepted_by)) row["identity"] = *identity;
    }
    return row;
}

// Checks the outer shape alone. The text inside the signed list is parsed and judged by the
// handlers.
bool is_post_roster_req(const json& body) {
    return body.is_object() && body.contains("roster") && body["roster"].is_object() && body.contains("envelopes") &&
           body["envelopes"].is_array();
}

}  // namespace

std::optional<FakeTeams::Answer> FakeTeams::route(const Caller& me, const std::string& method, const std::string& path,
                                                  const std::string& query, const json& body) {
    // Held for the whole dispatch, so a handler's checks and its changes are one step to other
    // threads. The mutex is not recursive.
    std::lock_guard g(m_);
    if (path == "/v1/workspaces") {
        if (method == "GET") return workspaces(me);
        if (method == "POST") {
            if (!is_post_roster_req(body)) return route_error(400, "bad request", "bad_request");
            json first = body_of(body["roster"]);
            // first is not const, so a missing "team_id" is inserted as null and fails is_string()
            // instead of being an invalid read.
            if (!first.is_object() || !first["team_id"].is_string())
                return route_error(400, "bad member list", "bad_request");
            auto made = create(me, first["team_id"].get<std::string>(), body);
            if (made.status != 200) return made;
            // Here the answer is the signed list as it was sent, while the "/roster" route below
            // answers with the team summary that create() builds.
            return Answer{200, body["roster"]};
        }
        return std::nullopt;
    }
    // 15 is the length of "/v1/workspaces/". Requiring no further slash keeps "{id}/roster" out of
    // this branch.
    if (path.starts_with("/v1/workspaces/") && path.find('/', 15) == std::string::npos) {
        if (method == "PATCH") return rename(me, path.substr(15), body);
        if (method == "DELETE") return remove(me, path.substr(15));
        return std::nullopt;
    }
    if (path.starts_with("/v1/workspaces/") && path.ends_with("/roster") && method == "POST") {
        // Cuts the 15 leading characters and the 7 of "/roster": a path of 25 characters leaves an
        // id of 3. The branch above has already returned for "/v1/workspaces/roster", where the
        // two parts share a slash and the subtraction would wrap.
        std::string id = path.substr(15, path.size() - 15 - 7);
        if (id != own_locked(me.user_id)) return route_error(403, "not your workspace", "forbidden");
        return create(me, id, body);
    }
    if (path == "/v1/teams" && method == "GET") return list_teams(me);
    if (path == "/v1/team-invites" && method == "GET") return my_invites(me);
    if (path.starts_with("/v1/team-invites/")) return answer_invite(me, method, path.substr(17));
    if (path.starts_with("/v1/teams/")) {
        std::string rest = path.substr(10);
        // The tail keeps its slash, so "t1/invites/i5" becomes id "t1" and tail "/invites/i5". A
        // team path without a tail is not a route here.
        auto slash = rest.find('/');
        if (slash == std::string::npos) return std::nullopt;
        return team_route(me, method, rest.substr(0, slash), rest.substr(slash), query, body);
    }
    return std::nullopt;
}

FakeTeams::Answer FakeTeams::create(const Caller& me, const std::string& id, const json& body) {
    if (!is_post_roster_req(body)) return route_error(400, "bad request", "bad_request");
    // A team may have an entry but no list, since the seeding methods create entries as they go.
    // Such a team can still be created, and what was seeded on it is kept.
    if (auto t = teams_.find(id); t != teams_.end() && !t->second.rosters.empty())
        return route_error(409, "the team exists already", "conflict");
    json first = body_of(body["roster"]);
    // The version test comes first for a reason: a body that is not an object has version 0 and is
    // refused before value() could throw on it.
    if (version_of(first) != 1 || first.value("team_id", "") != id)
        return route_error(400, "not a first member list", "bad_request");
    Team& made = teams_[id];
    keep(made, body);
    if (body.contains("plan") && body["plan"].is_string()) made.plan = body["plan"].get<std::string>();
    return {200, team_info(id, first, me.user_id)};
}

// The body must have been checked as an object before this call. Envelopes are filed under the
// list's own key generation, so a new generation leaves older keys readable, while a second
// envelope for the same generation and member replaces the first.
void FakeTeams::keep(Team& team, const json& request) {
    const json& signed_roster = request["roster"];
    team.rosters.push_back(signed_roster);
    json body = body_of(signed_roster);
    auto generation = body.value("key_generation", std::uint32_t{0});
    for (const auto& e : request["envelopes"])
        if (e.is_object() && e["user_id"].is_string() && e["sealed"].is_string())
            team.envelopes[{generation, e["user_id"].get<std::string>()}] = e["sealed"].get<std::string>();
}

FakeTeams::Answer FakeTeams::post_roster(const Caller& me, Team& team, const std::string& id, const json& body) {
    if (!is_post_roster_req(body)) return route_error(400, "bad request", "bad_request");
    // A scripted conflict is spent before the list itself is read, so a request that would be
    // refused for another reason uses one up too. The answer equals the real version conflict
    // below, and clients cannot tell them apart.
    if (team.conflicts > 0) {
        --team.conflicts;
        return route_error(409, "the member list changed meanwhile", "conflict");
    }
    json next = body_of(body["roster"]);
    if (!next.is_object() || next.value("team_id", "") != id) return route_error(400, "bad member list", "bad_request");
    json now = latest(team.rosters);
    // The role comes from the stored list, not from the posted one, so a list cannot grant its
    // sender the right to post it. A team without lists has no admins yet, and the check is
    // skipped.
    if (!team.rosters.empty() && role_in(now, me.user_id) != "admin")
        return route_error(403, "only admins change the member list", "forbidden");
    // Versions have no gaps or repeats here: with version 4 stored, 5 is taken, while 4 and 6 are
    // answered 409.
    if (version_of(next) != version_of(now) + 1) return route_error(409, "the member list changed meanwhile", "conflict");
    keep(team, body);
    // A list that holds an accepted person ends that invitation.
    const json& members = next["members"];
    std::erase_if(team.invites, [&](const Team::Invite& i) {
        return i.accepted_by && members.is_object() && members.contains(*i.accepted_by);
    });
    return {200, team_info(id, next, me.user_id)};
}

FakeTeams::Answer FakeTeams::invite(const Caller& me, Team& team, const json& body) {
    if (role_in(latest(team.rosters), me.user_id) != "admin") return route_error(403, "only admins invite", "forbidden");
    if (!body.is_object() || !body["email"].is_string() || !is_role(body["role"]))
        return route_error(400, "bad request", "bad_request");
    // The counter is shared by all teams, so ids do not repeat between them: "inv-1" in one team
    // is followed by "inv-2" in the next. Inviting the same address twice makes two invitations.
    Team::Invite made{"inv-" + std::to_string(++invites_made_), body["email"].get<std::string>(),
                      body["role"].get<std::string>(), Clock::system().now().rfc3339(), me.email, std::nullopt};
    team.invites.push_back(made);
    return {200, invite_row(made, nullptr)};
}

// Invitations are matched by the caller's e-mail, as no user id is known until someone accepts.
// Accepted ones stay listed, marked as such, until a new member list ends them.
FakeTeams::Answer FakeTeams::my_invites(const Caller& me) {
    json out = json::array();
    for (const auto& [id, team] : teams_)
        for (const auto& i : team.invites)
            if (i.email == me.email)
                out.push_back({{"invite_id", i.id},
                               {"team_id", id},
                               {"team_name", latest(team.rosters).value("name", "")},
                               {"role", i.role},
                               {"invited_by", i.invited_by},
                               {"created_at", i.created_at},
                               {"accepted", i.accepted_by.has_value()}});
    return {200, out};
}

// "{invite}/accept" or "{invite}", the id one escaped segment.
FakeTeams::Answer FakeTeams::answer_invite(const Caller& me, const std::string& method, const std::string& rest) {
    const bool accepting = method == "POST" && rest.ends_with("/accept");
    const std::string segment = accepting ? rest.substr(0, rest.size() - 7) : rest;
    // Accepting needs POST and the "/accept" ending, withdrawing needs DELETE and the bare id. A
    // DELETE of "inv-3/accept" keeps its slash in the segment and gets 404. The slash test runs
    // before decoding, so an escaped slash may be part of an id.
    if ((!accepting && method != "DELETE") || segment.empty() || segment.find('/') != std::string::npos)
        return route_error(404, "no route for " + method + " /v1/team-invites/" + rest, "not_found");
    const std::string id = url::percent_decode(segment);
    for (auto& [team_id, team] : teams_) {
        // Id and e-mail have to match together; an invitation meant for someone else gets the same
        // 404 as one that does not exist.
        auto it = std::find_if(team.invites.begin(), team.invites.end(),
                               [&](const Team::Invite& i) { return i.id == id && i.email == me.email; });
        if (it == team.invites.end()) continue;
        // Deleting works after acceptance as well. Accepting twice from the same account succeeds
        // again, while another account gets 409. Acceptance records the user id but gives no
        // access: that takes a list holding the person.
        if (!accepting) team.invites.erase(it);
        else if (it->accepted_by && *it->accepted_by != me.user_id)
            return route_error(409, "the invitation was accepted already", "conflict");
        else it->accepted_by = me.user_id;
        return {200, nullptr};
    }
    return route_error(404, "no such invitation", "not_found");
}

json FakeTeams::pending(const Caller& me, const Team& team) const {
    // A scripted report replaces the built one completely, including its invitations and leavers.
    if (team.pending) return *team.pending;
    json out = {{"invites", json::array()}, {"left", json::array()}, {"changed", json::array()}};
    for (const auto& i : team.invites) out["invites"].push_back(invite_row(i, me.identity_of));
    for (const auto& id : team.left) out["left"].push_back(id);
    const json body = latest(team.rosters);
    if (me.identity_of && body.is_object() && body["members"].is_object())
        for (const auto& [id, member] : body["members"].items()) {
            auto now = me.identity_of(id);
            // Reports members whose registered identity differs from the one in the list. A listed
            // member without an identity compares as null, so having registered one counts as a
            // change; a member with none registered is skipped.
            if (!now || !member.is_object() || member.value("identity", json()) == *now) continue;
            json row = {{"user_id", id}, {"identity", *now}};
            if (member.contains("email")) row["email"] = member["email"];
            out["changed"].push_back(std::move(row));
        }
    return out;
}

FakeTeams::Answer FakeTeams::team_route(const Caller& me, const std::string& method, const std::string& id,
                                        const std::string& tail, const std::string& query, const json& body) {
    // Comes before the lookup because a first list may be for a team not known yet, and teams_[id]
    // then makes its entry. The routes below need a team with at least one list.
    if (method == "POST" && tail == "/rosters") return post_roster(me, teams_[id], id, body);
    auto it = teams_.find(id);
    if (it == teams_.end() || it->second.rosters.empty()) return route_error(404, "no such team", "not_found");
    Team& team = it->second;
    // This gate covers the routes below, so they test just for the further rights they need.
    // Leavers are refused although the latest list still names them.
    if (!role_in(latest(team.rosters), me.user_id) || team.left.contains(me.user_id))
        return route_error(403, "not a member of this team", "forbidden");
    if (method == "GET" && tail == "/rosters") {
        // Without a usable "after" the whole history is returned. With versions 1 to 4 stored,
        // after=2 gives 3 and 4.
        auto after = number_in(query, "after").value_or(0);
        json out = json::array();
        for (const auto& r : team.rosters)
            if (version_of(body_of(r)) > after) out.push_back(r);
        return {200, out};
    }
    if (method == "GET" && tail == "/key") {
        auto generation = number_in(query, "generation");
        if (!generation) return route_error(400, "generation needed", "bad_request");
        // The lookup uses the caller's own id, so members cannot ask for each other's envelopes.
        auto e = team.envelopes.find({static_cast<std::uint32_t>(*generation), me.user_id});
        if (e == team.envelopes.end()) return route_error(404, "no key for you in that generation", "not_found");
        return {200, {{"sealed", e->second}}};
    }
    if (method == "GET" && tail == "/pending") return {200, pending(me, team)};
    if (method == "POST" && tail == "/invites") return invite(me, team, body);
    if (method == "DELETE" && tail.starts_with("/invites/")) {
        if (role_in(latest(team.rosters), me.user_id) != "admin")
            return route_error(403, "only admins withdraw invitations", "forbidden");
        const std::string segment = tail.substr(9);
        if (segment.find('/') != std::string::npos) return route_error(404, "no such invitation", "not_found");
        auto gone = std::erase_if(team.invites,
                                  [id = url::percent_decode(segment)](const Team::Invite& i) { return i.id == id; });
        if (gone == 0) return route_error(404, "no such invitation", "not_found");
        return {200, nullptr};
    }
    if (method == "POST" && tail == "/leave") {
        if (latest(team.rosters).value("owner", "") == me.user_id)
            return route_error(403, "the owner cannot leave the team", "forbidden");
        // Leaving does not change the signed list, which admins alone can replace. The mark shuts
        // the member out at once and shows up in the pending report.
        team.left.insert(me.user_id);
        return {200, nullptr};
    }
    if (method == "GET" && tail == "/log") {
        auto limit = number_in(query, "limit");
        if (!limit) return route_error(400, "limit needed", "bad_request");
        json out = json::array();
        // Takes entries from the front in their stored order; a limit of 0 gives an empty array.
        for (const auto& e : team.log)
            if (out.size() < *limit) out.push_back(e);
        return {200, out};
    }
    if (method == "PUT" && tail.starts_with("/projects/")) return put_project(me, team, id, tail.substr(10), body);
    if (method == "GET" && tail == "/projects") {
        json out = json::array();
        for (const auto& [project, p] : vaults_->projects(vault_account(id)))
            out.push_back(SecretsApi::project_info(project, p));
        return {200, out};
    }
    if (method == "GET" && tail == "/tokens") {
        // Reads the tokens of the team's account, not those of the caller. The result is used
        // without a test, so the secrets API has to know this route.
        auto listed = vaults_->route(vault_account(id), "GET", "/v1/secrets/tokens", nullptr);
        return {listed->status, listed->body};
    }
    return route_error(404, "no route for " + method + " /v1/teams/" + id + tail, "not_found");
}

// Leaving outranks the list: a leaver has no role even while the latest list still holds one.
std::optional<std::string> FakeTeams::role_of(const Team& team, const std::string& user_id) const {
    if (team.left.contains(user_id)) return std::nullopt;
    return role_in(latest(team.rosters), user_id);
}

FakeTeams::Answer FakeTeams::list_teams(const Caller& me) {
    json out = json::array();
    for (const auto& [id, team] : teams_)
        if (!team.rosters.empty() && role_of(team, me.user_id))
            out.push_back(team_info(id, latest(team.rosters), me.user_id));
    return {200, out};
}

FakeTeams::Answer FakeTeams::put_project(const Caller& me, Team& team, const std::string& id,
                                         const std::string& project, const json& body) {
    auto role = role_of(team, me.user_id);
    // An empty role differs from both strings, so someone without a role is refused here too.
    if (role != "write" && role != "admin")
        return route_error(403, "read-only members cannot write team vaults", "forbidden");
    if (!body.is_object() || !body["expected_version"].is_number_integer() || !body["manifest"].is_string())
        return route_error(400, "bad request", "bad_request");
    if (team.project_conflicts > 0) {
        --team.project_conflicts;
        // The number in the message runs on for the life of the team: after two scripted
        // conflicts, a third set up later says "(3)".
        return route_error(409, "the vault changed meanwhile (" + std::to_string(++team.project_conflicts_given) + ")",
                     "version_conflict");
    }
    const std::string account = vault_account(id);
    const auto expected = body["expected_version"].get<std::int64_t>();
    // A vault handed over by its owner leaves the owner's account with its
    // slots and its version.
    if (!vaults_->project(account, project))
        if (auto own = vaults_->project(me.user_id, project); own && own->version == expected)
            vaults_->move_project(me.user_id, account, project);
    // Runs after the possible move, so the expected version meets the vault that was just handed
    // over. If the owner's vault is at 3 and 3 is expected, it moves and is then written; if 2 is
    // expected, it stays with the owner and the request goes to the team's account as it is.
    auto put = vaults_->route(account, "PUT", "/v1/secrets/projects/" + project,
                              {{"expected_version", expected}, {"manifest", body["manifest"]}});
    return {put->status, put->body};
}

std::optional<FakeTeams::Answer> FakeTeams::vault_route(const std::string& user_id, const std::string& method,
                                                        const std::string& path, const json& body) {
    static const std::string prefix = "/v1/secrets/projects/";
    if (!path.starts_with(prefix)) return std::nullopt;
    // Takes the segment after the prefix, so "p1/..." gives "p1". Without a further slash find()
    // returns npos, and the still huge count is cut by substr() to the rest of the path.
    const std::string project = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
    std::lock_guard g(m_);
    for (const auto& [id, team] : teams_) {
        // The vault's place decides, not the caller's membership: once a team's account holds the
        // project, someone outside that team gets 403 rather than none.
        if (!vaults_->project(vault_account(id), project)) continue;
        auto role = role_of(team, user_id);
        if (!role) return route_error(403, "not a member of this team", "forbidden");
        if (method != "GET" && role == "read")
            return route_error(403, "read-only members cannot write team vaults", "forbidden");
        auto a = vaults_->route(vault_account(id), method, path, body);
        return Answer{a->status, a->body};
    }
    return std::nullopt;
}

void FakeTeams::conflict_projects(const std::string& team, std::size_t count) {
    std::lock_guard g(m_);
    // Sets the count instead of adding to it, so 0 cancels conflicts still due. An unknown team
    // gets an entry without lists.
    teams_[team].project_conflicts = count;
}

FakeTeams::Answer FakeTeams::workspaces(const Caller& me) {
    const std::string own = own_locked(me.user_id);
    auto entry = [&](const std::string& id, const json& body, bool is_default) {
        json w = {{"id", id},
                  {"default", is_default},
                  {"current", me.current_workspace == id || (is_default && me.current_workspace.empty())},
                  {"name", body.is_object() ? body.value("name", "") : ""},
                  {"role", "owner"},
                  {"members", body.is_object() ? members_in(body) : 1},
                  {"pending_invites", 0},
                  {"plan", is_default ? "personal" : "team"},
                  {"state", "active"}};
        // The role starts as "owner" and is replaced when the list names another owner. An own
        // workspace without a list keeps it, with one member counted.
        if (body.is_object() && body.value("owner", "") != me.user_id)
            w["role"] = role_in(body, me.user_id).value_or("read");
        if (auto t = teams_.find(id); t != teams_.end() && !is_default) w["plan"] = t->second.plan;
        if (auto t = teams_.find(id); t != teams_.end())
            w["pending_invites"] = t->second.pending ? t->second.pending->value("invites", json::array()).size()
                                                     : t->second.invites.size();
        // Applied last so that described keys, including a new name from rename(), override the
        // built ones.
        if (auto d = described_.find(id); d != described_.end()) w.update(d->second);
        return w;
    };
    // The own workspace leads the list and is present even before it has a member list. The loop
    // below skips its id so that it does not appear twice.
    auto own_team = teams_.find(own);
    json list =
        json::array({entry(own, own_team == teams_.end() ? json(nullptr) : latest(own_team->second.rosters), true)});
    for (const auto& [id, team] : teams_) {
        json body = latest(team.rosters);
        if (id == own || !role_in(body, me.user_id) || team.left.contains(me.user_id)) continue;
        list.push_back(entry(id, body, false));
    }
    return {200, list};
}

FakeTeams::Answer FakeTeams::rename(const Caller& me, const std::string& id, const json& body) {
    if (!body.is_object() || !body["name"].is_string()) return route_error(400, "bad request", "bad_request");
    // The caller's own workspace needs no admin check and may not have a list yet.
    if (id != own_locked(me.user_id)) {
        auto it = teams_.find(id);
        if (it == teams_.end() || it->second.rosters.empty()) return route_error(404, "no such workspace", "not_found");
        if (role_in(latest(it->second.rosters), me.user_id) != "admin")
            return route_error(403, "only admins rename the workspace", "forbidden");
    }
    // Renaming touches the workspace list alone. The name inside the signed list stays, and the
    // "/v1/teams" answer goes on showing that one.
    described_[id]["name"] = body["name"];
    return {200, nullptr};
}

FakeTeams::Answer FakeTeams::remove(const Caller& me, const std::string& id) {
    if (id == own_locked(me.user_id)) return route_error(403, "the own workspace stays", "forbidden");
    auto it = teams_.find(id);
    if (it == teams_.end() || it->second.rosters.empty()) return route_error(404, "no such workspace", "not_found");
    if (latest(it->second.rosters).value("owner", "") != me.user_id)
        return route_error(403, "only the owner deletes the workspace", "forbidden");
    // Lists, envelopes and invitations go with the entry, and the described keys are dropped
    // separately. The team's vaults in the secrets API are not touched.
    teams_.erase(it);
    described_.erase(id);
    return {200, nullptr};
}

// The caller must hold m_. The id is drawn once, when the user is first seen, and stays the same
// afterwards; no team entry is made for it here.
std::string FakeTeams::own_locked(const std::string& user_id) {
    auto [it, made] = own_.try_emplace(user_id);
    if (made) it->second = TeamId::random().to_string();
    return it->second;
}

std::string FakeTeams::own_workspace(const std::string& user_id) {
    std::lock_guard g(m_);
    return own_locked(user_id);
}

void FakeTeams::add_roster(const std::string& team, json signed_roster) {
    std::lock_guard g(m_);
    // The list added last becomes the current one even if its version is lower, so seed lists in
    // ascending order.
    teams_[team].rosters.push_back(std::move(signed_roster));
}

std::vector<json> FakeTeams::rosters(const std::string& team) const {
    std::lock_guard g(m_);
    auto it = teams_.find(team);
    return it == teams_.end() ? std::vector<json>{} : it->second.rosters;
}

// May be called before the team has a list. An envelope already there for the same generation and
// user is replaced.
void FakeTeams::add_envelope(const std::string& team, std::uint32_t generation, const std::string& user_id,
                             std::string sealed) {
    std::lock_guard g(m_);
    teams_[team].envelopes[{generation, user_id}] = std::move(sealed);
}

// Looks up any user's envelope with no membership check, unlike the "/key" route.
std::optional<std::string> FakeTeams::envelope(const std::string& team, std::uint32_t generation,
                                               const std::string& user_id) const {
    std::lock_guard g(m_);
    auto it = teams_.find(team);
    if (it == teams_.end()) return std::nullopt;
    auto e = it->second.envelopes.find({generation, user_id});
    if (e == it->second.envelopes.end()) return std::nullopt;
    return e->second;
}

void FakeTeams::conflict_rosters(const std::string& team, std::size_t count) {
    std::lock_guard g(m_);
    // With a count of 2, the next two well-formed posts get 409 and the third is judged normally.
    // A new call replaces what is left of the count.
    teams_[team].conflicts = count;
}

void FakeTeams::set_pending(const std::string& team, json report) {
    std::lock_guard g(m_);
    // Stays in force until it is set again, and also supplies the pending invitation count in the
    // workspace list.
    teams_[team].pending = std::move(report);
}

std::optional<std::pair<std::int64_t, std::string>> FakeTeams::project(const std::string& team,
                                                                       const std::string& project) const {
    // Takes no lock, as it reads none of the maps that m_ guards.
    auto p = vaults_->project(vault_account(team), project);
    if (!p) return std::nullopt;
    return std::pair{p->version, p->manifest};
}

void FakeTeams::rewrite_invite(const std::string& team, const std::string& email, const std::string& role) {
    std::lock_guard g(m_);
    // Changes all of the team's invitations for that address, accepted ones included.
    for (auto& i : teams_[team].invites)
        if (i.email == email) i.role = role;
}

// Rows carry the accepting user's id but no identity, because no lookup is given here.
json FakeTeams::invites(const std::string& team) const {
    std::lock_guard g(m_);
    json out = json::array();
    if (auto it = teams_.find(team); it != teams_.end())
        for (const auto& i : it->second.invites) out.push_back(invite_row(i, nullptr));
    return out;
}

void FakeTeams::describe_workspace(const std::string& id, const json& keys) {
    std::lock_guard g(m_);
    // Merges key by key: setting "plan" and later "state" keeps both, while a repeated key takes
    // the newer value. A name set by rename() lives in the same object and can be replaced this
    // way.
    described_[id].update(keys);
}

void FakeTeams::set_log(const std::string& team, json entries) {
    std::lock_guard g(m_);
    // Replaces the earlier log as a whole instead of adding to it.
    teams_[team].log = std::move(entries);
}

}  // namespace tb::testing
