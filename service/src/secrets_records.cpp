/*
 * Maps book and server structs to JSON values, field by field; a lookup that misses becomes JSON
 * null instead of an error. A log row depends on two lookups in a row: the entry's project id text
 * is resolved to a vault in the book, and only that vault's manifest can then name the token. List
 * builders start from an explicit empty array, so a reply without rows is [] and not null.
 * References into the book and the configuration are used only during the call; the results hold
 * their own values.
 */
#include "secrets_records.hpp"

#include <nlohmann/json.hpp>

#include "book.hpp"
#include "devtools/push.hpp"
#include "devtools/ssh.hpp"
#include "proto.hpp"
#include "secrets_api.hpp"
#include "team.hpp"
#include "workspaces.hpp"

namespace tb::service::secrets_records {
namespace {

// Tests the optional and not the value in it, so a stored 0 or empty text stays as it is and only
// a missing value becomes null. Both branches are wrapped because the conditional operator needs
// one common type.
template <class T>
json::Value or_null(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
}

json::Value time_or_null(const std::optional<Time>& t) { return t ? json::Value(t->rfc3339()) : json::Value(nullptr); }

// Null has three causes: the vault has no team, the configuration doesn't hold that team, or the
// team has no current roster. vault_entry sends team_id separately, so a team vault whose name is
// unknown can still be told from a personal one.
json::Value team_name(const std::optional<TeamId>& team, const Teams& teams) {
    if (!team) return nullptr;
    auto it = teams.find(*team);
    if (it == teams.end()) return nullptr;
    auto roster = it->second.current();
    if (!roster) return nullptr;
    return roster->name;
}

// The vault an entry's id text names, when it parses and the book has it.
const secrets::Project* named(const std::optional<std::string>& id, const secrets::SecretsBook& book) {
    // The returned pointer refers into book.projects and is good only while that map keeps the
    // entry. A vault marked deleted is still found, so old log rows keep its name.
    if (!id) return nullptr;
    auto parsed = ProjectId::parse(*id);
    if (!parsed) return nullptr;
    auto it = book.projects.find(*parsed);
    return it == book.projects.end() ? nullptr : &it->second;
}

// Revoked tokens are matched too, so the log can still name the token behind an earlier access.
json::Value token_name(const secrets::Project* vault, const std::optional<std::string>& id) {
    if (!vault || !id) return nullptr;
    auto parsed = TokenId::parse(*id);
    if (!parsed) return nullptr;
    auto it = vault->manifest.tokens.find(*parsed);
    if (it == vault->manifest.tokens.end()) return nullptr;
    return it->second.name;
}

}  // namespace

json::Value vault_entry(const secrets::Project& vault, const Teams& teams) {
    // Of five items, one deleted and one a passkey, count is 3. A vault whose data() gives nothing
    // counts 0.
    std::size_t count = 0;
    if (const auto* data = vault.data())
        for (const auto& [name, item] : data->items)
            if (!item.deleted && item.kind != secrets::ItemKind::passkey) ++count;
    std::size_t tokens = 0;
    for (const auto& [id, t] : vault.manifest.tokens)
        if (!t.revoked) ++tokens;
    const auto& m = vault.manifest;
    // A team vault reports default as false even when its manifest carries the flag.
    return {{"id", m.id.to_string()},
            {"name", m.name},
            {"default", m.is_default && !vault.team},
            {"count", count},
            {"tokens", tokens},
            {"team", team_name(vault.team, teams)},
            {"team_id", vault.team ? json::Value(vault.team->to_string()) : json::Value(nullptr)},
            {"role", vault.team_role ? json::Value(std::string(secrets::role_name(*vault.team_role)))
                                     : json::Value(nullptr)}};
}

// The pointers are dereferenced unchecked, so they must not be null. The caller's order is kept.
json::Value vault_list(std::span<const secrets::Project* const> vaults, const Teams& teams) {
    json::Value out = json::Value::array();
    for (const auto* v : vaults) out.push_back(vault_entry(*v, teams));
    return out;
}

std::string log_action(std::string_view action) {
    constexpr std::string_view from = "env_", to = "vault_";
    std::string out;
    // The search resumes behind each hit in the source text, so inserted text is never scanned
    // again. With "env_create" the hit is at 0, "vault_" is appended, at becomes 4, and the next
    // search finds nothing and appends "create", giving "vault_create".
    for (std::size_t at = 0;;) {
        auto hit = action.find(from, at);
        if (hit == std::string_view::npos) {
            out.append(action.substr(at));
            return out;
        }
        out.append(action.substr(at, hit - at)).append(to);
        at = hit + from.size();
    }
}

json::Value log_entries(std::span<const proto::SecretLogEntry> entries, const secrets::SecretsBook& book,
                        const workspaces::ShownWorkspace& shown, bool named_vault) {
    json::Value out = json::Value::array();
    for (const auto& e : entries) {
        const secrets::Project* vault = named(e.project_id, book);
        // An entry whose vault the book doesn't know passes this filter, since its workspace can't
        // be told; it is listed with a null vault and token.
        if (!named_vault && vault && !shown.shows(vault->team)) continue;
        out.push_back({{"at", e.at.rfc3339()},
                       {"action", log_action(e.action)},
                       {"vault", vault ? json::Value(vault->manifest.name) : json::Value(nullptr)},
                       {"token", token_name(vault, e.token_id)},
                       {"ip", or_null(e.ip)},
                       {"user_agent", or_null(e.user_agent)}});
    }
    return out;
}

json::Value webhook_entries(std::span<const proto::WebhookInfo> hooks) {
    json::Value out = json::Value::array();
    for (const auto& h : hooks)
        out.push_back({{"id", h.id},
                       {"label", h.label},
                       {"url", h.url},
                       {"created_at", h.created_at.rfc3339()},
                       {"last_delivery_at", time_or_null(h.last_delivery_at)},
                       {"last_status", or_null(h.last_status)},
                       {"last_error", or_null(h.last_error)}});
    return out;
}

json::Value push_target_entries(const std::map<std::string, secrets::PushTarget, std::less<>>& targets) {
    json::Value out = json::Value::array();
    for (const auto& [name, t] : targets) {
        if (t.deleted) continue;
        json::Value credential = nullptr;
        if (t.credential)
            credential = t.credential->view().starts_with("tb://") ? std::string(t.credential->view()) : "saved";
        // The listing also names GH_TOKEN, which a push never reads.
        std::vector<std::string> vars;
        if (std::holds_alternative<secrets::Github>(t.provider.dest)) vars = {"GITHUB_TOKEN", "GH_TOKEN"};
        else
            for (auto v : devtools::push::token_vars(t.provider)) vars.emplace_back(v);
        // Only the number of pushed entries is sent, not the entries. The credential is moved from
        // here, so it can't be read after this call.
        out.push_back({{"name", name},
                       {"provider", std::string(devtools::push::display_name(t.provider))},
                       {"spec", devtools::push::spec(t.provider)},
                       {"credential", std::move(credential)},
                       {"credential_env", vars},
                       {"last_pushed_at", time_or_null(t.last_pushed_at)},
                       {"pushed", t.pushed.size()}});
    }
    return out;
}

// The implicit conversion of KeyInfo to json::Value does the mapping, so field names are decided
// there and not here.
json::Value ssh_key(const devtools::ssh::KeyInfo& key) { return key; }

json::Value teams_json(const std::optional<team::TeamsReport>& report) {
    if (!report) return nullptr;
    json::Value teams = json::Value::array();
    for (const auto& t : report->teams)
        teams.push_back({{"team", t.team},
                         {"role", t.role ? json::Value(std::string(secrets::role_name(*t.role))) : json::Value(nullptr)},
                         {"joined", t.joined},
                         {"pulled_projects", t.pulled_projects},
                         {"pushed", t.pushed},
                         {"rotated_projects", t.rotated_projects},
                         {"removed_members", t.removed_members},
                         {"to_confirm", t.to_confirm},
                         {"warning", or_null(t.warning)}});
    // A sync that ran without touching a team gives an object with an empty teams array, which
    // differs from the null returned when there is no report.
    json::Value out = {{"teams", std::move(teams)}, {"left", report->left}};
    // Only when a vault was kept for its unsent changes.
    if (!report->warnings.empty()) out["warnings"] = report->warnings;
    return out;
}

json::Value places_json(std::span<const secrets::ItemLoc> places) {
    json::Value out = json::Value::array();
    for (const auto& p : places) out.push_back(secrets_api::loc_json(p));
    return out;
}

std::vector<std::pair<ProjectId, EnvId>> shown_slots(const secrets::SecretsBook& book,
                                                     const workspaces::ShownWorkspace& shown) {
    std::vector<std::pair<ProjectId, EnvId>> out;
    for (const auto& [id, p] : book.projects) {
        if (p.manifest.deleted || !shown.shows(p.team)) continue;
        // The ids are copied into the pairs, so the result stays usable after the book changes or
        // goes away.
        if (auto env = p.store()) out.emplace_back(id, *env);
    }
    return out;
}

}  // namespace tb::service::secrets_records
