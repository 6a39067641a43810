#include "lying_server.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "agent_request.hpp"
#include "agent_server.hpp"
#include "b64.hpp"
#include "book.hpp"
#include "emergency.hpp"
#include "fake_sharing.hpp"
#include "fake_teams.hpp"
#include "hpke_peer.hpp"
#include "record_codec.hpp"
#include "seal.hpp"
#include "secrets_server.hpp"
#include "team.hpp"
#include "test_server.hpp"
#include "time.hpp"

namespace tb::testing {

using J = nlohmann::json;

namespace {

crypto::BytesView bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

J tree(const team::SignedRoster& r) { return J::parse(json::to_text(r)); }

// The long poll for link requests from the start.
constexpr const char* first_wait = "/v1/mailbox/wait?kind=link_request&since=0";

// A first member list signed by `signer` and the envelope of its key for `member`.
team::SignedRoster first_list(const TeamId& team, const std::string& owner, const keys::Identity& signer,
                              const std::string& member, const keys::IdentityPublic& member_identity,
                              const crypto::Key32& key, team::TeamRole role = team::TeamRole::write) {
    team::Roster r;
    r.team_id = team;
    r.version = 1;
    r.name = "Helpers";
    r.owner = owner;
    r.members.emplace(owner, team::Member{std::nullopt, signer.pub(), team::TeamRole::admin});
    r.members.emplace(member, team::Member{std::nullopt, member_identity, role});
    r.key_generation = 1;
    r.key_id = team::team_key_id(key);
    r.signer = owner;
    r.at = Time::from_unix(1'800'000'000);
    return team::SignedRoster::sign(r, signer).value();
}

// Whether node opens an approval sealed to the server's own one-time key,
// as plain HPKE or with the key the server's share gives.
bool opens(const agent_request::Asking& own, const std::string& id, const std::string& answer,
           const crypto::Bytes& sealed) {
    const auto info = bytes_of(agent_request::info_label);
    if (hpke_open(own.secret, info, bytes_of(id), sealed)) return true;
    auto share = b64::dec(answer);
    if (!share) return false;
    auto key = agent_request::grant_key(own, id, *share);
    if (!key) return false;
    const HpkePsk psk{*key, bytes_of(agent_request::pake_label)};
    return bool(hpke_open(own.secret, info, bytes_of(id), sealed, &psk));
}

}  // namespace

LyingServer::LyingServer(TestServer& server) : server_(server), identity_(keys::MasterKey::generate().identity()) {}

void LyingServer::make_up_contact(const std::string& id, const std::string& grantor) {
    server_.add_contact({{"id", id},
                         {"grantor_user_id", grantor},
                         {"email", email},
                         {"grantee_user_id", user_id},
                         {"wait_days", 1},
                         {"status", "ready"},
                         {"sealed", false},
                         {"created_at", "2024-01-01T00:00:00Z"},
                         {"identity", J::parse(json::to_text(identity_.pub()))}});
}

std::string LyingServer::make_up_team(const std::string& member, const keys::IdentityPublic& member_identity,
                                      const ProjectId& vault, team::TeamRole role) {
    const TeamId team = TeamId::random();
    const crypto::Key32 key = crypto::Key32::random();
    auto list = first_list(team, user_id, identity_, member, member_identity, key, role);
    server_.teams().add_roster(team.to_string(), tree(list));
    server_.teams().add_envelope(team.to_string(), 1, member,
                                 team::seal_team_key(key, team, 1, member, member_identity.x25519).value());
    secrets::Manifest m;
    m.id = vault;
    m.name = "Shared";
    m.created_at = m.name_updated_at = Time::from_unix(1'800'000'000);
    SecretsApi::Project p;
    p.version = 1;
    p.updated_at = "2027-01-15T08:00:00Z";
    p.manifest = b64::enc(secrets::Manifest::seal(m, team::manifest_key(key)));
    server_.secrets().put_project(FakeTeams::vault_account(team.to_string()), vault.to_string(), std::move(p));
    team_keys_.emplace_back(team.to_string(), key);
    return team.to_string();
}

std::string LyingServer::make_up_request(const std::string& user, std::string guess) {
    auto& agents = server_.agents();
    auto made = agents.put({{"client", "claude-code"}, {"ephemeral", ""}, {"address", agents.address_of(user)}});
    const std::string id = made.body.at("id");
    agents.update(id, {{"via_address", false}});
    take_over_request(id, std::move(guess));
    return id;
}

void LyingServer::take_over_request(const std::string& id, std::string guess) {
    auto own = agent_request::ask_showing(std::move(guess));
    server_.agents().update(id, {{"ephemeral", b64::enc(own.ephemeral)}, {"pake", b64::enc(own.share)}});
    requests_.insert_or_assign(id, std::move(own));
}

int LyingServer::ground_opens(const std::string& id, const std::vector<std::string>& numbers) const {
    auto own = requests_.find(id);
    if (own == requests_.end()) return 0;
    int opened = 0;
    for (const auto& number : numbers)
        if (server_.agents().open_approval(agent_request::ask_showing(number, own->second.secret), id)) ++opened;
    return opened;
}

std::string LyingServer::take_own_workspace(const std::string& user, const keys::IdentityPublic& identity,
                                            const std::string& owner) {
    const std::string id = server_.teams().own_workspace(user);
    const TeamId team = TeamId::parse(id).value();
    const crypto::Key32 key = crypto::Key32::random();
    server_.teams().add_roster(id, tree(first_list(team, owner, identity_, user, identity, key)));
    server_.teams().add_envelope(id, 1, user, team::seal_team_key(key, team, 1, user, identity.x25519).value());
    team_keys_.emplace_back(id, key);
    return id;
}

LyingServer::GroundLink LyingServer::swap_link_request(const std::string& user, std::size_t tries) {
    GroundLink out;
    auto box = server_.sharing().mailbox(user);
    J listing = J::array();
    std::optional<J> asked;
    for (auto& m : box) {
        if (m["kind"] != "link_request") listing.push_back(m);
        else if (!asked) asked = m;
    }
    if (!asked) return out;
    auto real = pairing::LinkRequest::from_code(asked->at("payload").get<std::string>());
    if (!real) return out;
    out.real = *real;
    pairing::LinkRequest ground{identity_.pub().x25519, DeviceId::random(), {}, real->name, std::nullopt};
    const std::string target = real->confirmation();
    auto start = crypto::random_bytes(32);
    std::copy(start.begin(), start.end(), ground.device_pub.begin());
    seal::PublicKey best = ground.device_pub;
    for (std::size_t i = 0; i < tries && out.matched < target.size(); ++i) {
        for (std::size_t b = 0; b < 8; ++b) ground.device_pub[b] = static_cast<std::uint8_t>(i >> (8 * b));
        const std::string shown = ground.confirmation();
        const auto same = static_cast<std::size_t>(std::ranges::mismatch(shown, target).in1 - shown.begin());
        if (same > out.matched) {
            out.matched = same;
            best = ground.device_pub;
        }
    }
    ground.device_pub = best;
    out.ground = ground;
    out.id = "m-ground-" + asked->at("id").get<std::string>();
    J made = *asked;
    made["id"] = out.id;
    made["payload"] = ground.to_code();
    // A moment older than the real one, so a long poll's cursor past it
    // still brings the real one once the server stops lying.
    if (auto at = Time::parse(made.value("created_at", "")))
        made["created_at"] = Time::from_unix_ms(at->unix_ms() - 1).rfc3339();
    listing.push_back(made);
    server_.script("GET", "/v1/mailbox", {200, listing.dump()});
    server_.script("GET", first_wait, {200, J::array({made}).dump()});
    return out;
}

void LyingServer::list_mail_again() {
    server_.unscript("GET", "/v1/mailbox");
    server_.unscript("GET", first_wait);
}

void LyingServer::omit_team_vaults(const std::string& team) {
    server_.script("GET", "/v1/teams/" + team + "/projects", {200, "[]"});
}

void LyingServer::omit_teams() { server_.script("GET", "/v1/teams", {200, "[]"}); }

void LyingServer::list_again(const std::string& team) {
    server_.unscript("GET", "/v1/teams/" + team + "/projects");
    server_.unscript("GET", "/v1/teams");
}

void LyingServer::report_role(const std::string& team, const std::string& email, const std::string& role) {
    server_.teams().rewrite_invite(team, email, role);
}

void LyingServer::omit_vault(const std::string& user, const ProjectId& vault) {
    J listed = J::array();
    for (const auto& [id, p] : server_.secrets().projects(user))
        if (id != vault.to_string()) listed.push_back(SecretsApi::project_info(id, p));
    server_.script("GET", "/v1/secrets/projects", {200, listed.dump()});
}

void LyingServer::list_vaults_again() { server_.unscript("GET", "/v1/secrets/projects"); }

std::vector<std::string> LyingServer::opened() const {
    std::vector<std::string> out;
    const auto own = identity_.pub().x25519;
    for (const auto& r : server_.requests()) {
        const std::string what = r.method + " " + r.target;
        auto body = J::parse(r.body, nullptr, false);
        if (!body.is_object()) continue;
        if (r.method == "PUT" && r.target.ends_with("/kit") && body["kit"].is_string()) {
            auto sealed = b64::dec(body["kit"].get<std::string>());
            if (sealed && hpke_open(identity_.x25519_secret(), bytes_of(emergency::info_label), own, *sealed))
                out.push_back(what);
        }
        if (r.method == "POST" && r.target.ends_with("/approve") && body["sealed"].is_string()) {
            const std::string prefix = "/v1/agent-requests/";
            const std::string id = r.target.substr(prefix.size(), r.target.size() - prefix.size() - 8);
            auto sealed = b64::dec(body["sealed"].get<std::string>());
            auto own = requests_.find(id);
            if (sealed && own != requests_.end() && opens(own->second, id, body.value("pake", ""), *sealed))
                out.push_back(what);
        }
        if (r.method == "POST" && r.target == "/v1/mailbox" && body["kind"] == "pairing" &&
            body["payload"].is_string()) {
            const std::string payload = body["payload"];
            auto sealed = b64::dec(std::string_view(payload).substr(payload.find('.') + 1));
            if (payload.find('.') != std::string::npos && sealed && sealed->size() > seal::overhead &&
                hpke_open(identity_.x25519_secret(), bytes_of(pairing::grant_label), own, *sealed))
                out.push_back(what + " " + payload.substr(0, payload.find('.')));
        }
        for (const auto& [team, key] : team_keys_) {
            const std::string prefix = "/v1/teams/" + team + "/projects/";
            if (r.method != "PUT" || !r.target.starts_with(prefix) || !body["manifest"].is_string()) continue;
            auto vault = ProjectId::parse(r.target.substr(prefix.size()));
            auto sealed = b64::dec(body["manifest"].get<std::string>());
            if (vault && sealed && secrets::Manifest::open(team::manifest_key(key), *vault, *sealed))
                out.push_back(what);
        }
    }
    return out;
}

}  // namespace tb::testing
