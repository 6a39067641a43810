/*
 * Plays a secrets service in memory, with one Account per user holding vaults, tokens, webhooks
 * and log entries. route() takes m_, picks a handler by path and method, and the handler changes
 * the account and returns a status with JSON; handlers take no lock themselves and must be called
 * with m_ held. Vault and slot writes succeed only when the caller names the current version. The
 * remaining entry points let a test seed, inspect, move, save and restore the same state, and lock
 * m_ on their own.
 */
#include "secrets_server.hpp"

#include "crypto.hpp"
#include "ids.hpp"
#include "store.hpp"
#include "time.hpp"

namespace tb::testing {

using nlohmann::json;

namespace {

using Answer = SecretsApi::Answer;

Answer bad_request(const std::string& msg = "bad request") { return route_error(400, msg, "bad_request"); }
Answer not_found(const std::string& what) { return route_error(404, "no such " + what, "not_found"); }
Answer conflict(std::int64_t current) {
    return route_error(409, "version conflict: the server has version " + std::to_string(current), "version_conflict");
}
// The null body stands for no content.
Answer no_content() { return {204, nullptr}; }

std::string now() { return Clock::system().now().rfc3339(); }

bool is_id(const std::string& text) { return text.size() == ids::text_len && ids::decode(text).has_value(); }

// contains() is false for anything but an object, so this may be called on any JSON value. It also
// has to come first: reading a missing key of a const object is undefined.
bool is_string(const json& body, const char* key) { return body.contains(key) && body[key].is_string(); }

// Empty for a missing value and for one that is not an integer, such as "3" or 3.0. Zero is a real
// value here: it means the caller expects nothing to be stored yet.
std::optional<std::int64_t> expected_version(const json& body) {
    if (!body.is_object() || !body.contains("expected_version") || !body["expected_version"].is_number_integer())
        return std::nullopt;
    return body["expected_version"].get<std::int64_t>();
}

// A list of {"token_id", "key_id", "wrapped_key"} texts.
bool token_keys_ok(const json& list) {
    // An empty list passes, which is what a slot without tokens sends.
    if (!list.is_array()) return false;
    for (const auto& u : list)
        if (!u.is_object() || !is_string(u, "token_id") || !is_string(u, "key_id") || !is_string(u, "wrapped_key"))
            return false;
    return true;
}

// Works on a copy: the stored token keeps auth_hash and wrapped_key, while listings and the
// registration answer go out without them.
json token_info(const SecretsApi::Token& t) {
    json out = t;
    out.erase("auth_hash");
    out.erase("wrapped_key");
    return out;
}

}  // namespace

// Leaves out the slots, which have a route of their own under "envs".
json SecretsApi::project_info(const std::string& id, const Project& p) {
    return {{"project_id", id}, {"version", p.version}, {"manifest", p.manifest}, {"updated_at", p.updated_at},
            {"travel_safe", false}};
}

json SecretsApi::slot_info(const std::string& env, const Slot& s) {
    return {{"env_id", env}, {"version", s.version}, {"key_id", s.key_id}, {"blob", s.blob}, {"updated_at", s.updated_at}};
}

// An empty result means that the path is none of this service's; a known path with a wrong method
// or id still gets an answer.
std::optional<Answer> SecretsApi::route(const std::string& user, const std::string& method, const std::string& path,
                                        const json& body, const std::string& query) {
    static const std::string projects = "/v1/secrets/projects", tokens = "/v1/secrets/tokens";
    // Held for the whole request, so a version check and the write that follows it cannot be split
    // by another request.
    std::lock_guard g(m_);
    // Creates the account on a user's first request, even a plain GET; state() lists it from then
    // on.
    Account& a = accounts_[user];
    if (path == "/v1/secrets/logs") {
        if (method != "GET") return route_error(405, "method not allowed", "method_not_allowed");
        return logs(a, query);
    }
    if (path == projects) {
        if (method != "GET") return route_error(405, "method not allowed", "method_not_allowed");
        json list = json::array();
        for (const auto& [id, p] : a.projects) list.push_back(project_info(id, p));
        return Answer{200, list};
    }
    if (path == tokens) {
        if (method == "POST") return register_token(a, body);
        if (method != "GET") return route_error(405, "method not allowed", "method_not_allowed");
        json list = json::array();
        for (const auto& [id, t] : a.tokens) list.push_back(token_info(t));
        return Answer{200, list};
    }
    if (path.starts_with(projects + "/")) {
        // For ".../projects/ID/envs/E" the id is "ID" and the handler gets "envs/E".
        // ".../projects/ID" and ".../projects/ID/" both leave an empty rest, meaning the vault
        // itself.
        auto rest = path.substr(projects.size() + 1);
        auto slash = rest.find('/');
        auto id = rest.substr(0, slash);
        if (!is_id(id)) return bad_request("bad vault id");
        return project_route(a, method, id, slash == std::string::npos ? "" : rest.substr(slash + 1), body);
    }
    if (path.starts_with(tokens + "/")) {
        auto id = path.substr(tokens.size() + 1);
        if (!is_id(id)) return bad_request("bad token id");
        return token_route(a, method, id);
    }
    return std::nullopt;
}

Answer SecretsApi::project_route(Account& a, const std::string& method, const std::string& id,
                                 const std::string& rest, const json& body) {
    // May be the end iterator: a PUT on the vault itself creates it, so absence is judged
    // separately in each branch.
    auto it = a.projects.find(id);
    if (rest.empty()) {
        if (method == "PUT") {
            auto expected = expected_version(body);
            if (!expected || !is_string(body, "manifest")) return bad_request();
            // An absent vault counts as version 0. The first PUT expects 0 and makes version 1; a
            // second one still expecting 0 gets a 409 that names version 1.
            std::int64_t current = it == a.projects.end() ? 0 : it->second.version;
            if (*expected != current) return conflict(current);
            // Finds or creates the vault. Its slots are left as they are; a PUT replaces just the
            // manifest, the version and the time.
            Project& p = a.projects[id];
            p.version = current + 1;
            p.manifest = body["manifest"];
            p.updated_at = now();
            return Answer{200, {{"version", p.version}}};
        }
        if (method == "DELETE") {
            if (it == a.projects.end()) return not_found("vault");
            // The slots lie inside the vault and go with it. Tokens and webhooks belong to the
            // account and stay.
            a.projects.erase(it);
            return no_content();
        }
        return route_error(405, "method not allowed", "method_not_allowed");
    }
    // From here on the vault must exist, since the routes below use the iterator or its id.
    if (it == a.projects.end()) return not_found("vault");
    if (rest == "envs") {
        if (method != "GET") return route_error(405, "method not allowed", "method_not_allowed");
        json list = json::array();
        for (const auto& [env, s] : it->second.envs) list.push_back(slot_info(env, s));
        return Answer{200, list};
    }
    if (rest.starts_with("envs/")) {
        auto env = rest.substr(5);
        if (!is_id(env)) return bad_request("bad slot id");
        return slot_route(a, it->second, method, id, env, body);
    }
    // Another method on "adopt" falls through to the 404 at the end, not to a 405.
    if (rest == "adopt" && method == "POST") return adopt(a, id, body);
    // "webhooks" has 8 characters, so "webhooks/wh1/test" passes on "/wh1/test" and "webhooks"
    // alone passes on an empty text.
    if (rest == "webhooks" || rest.starts_with("webhooks/")) return hook_route(a, method, id, rest.substr(8), body);
    return not_found("route");
}

Answer SecretsApi::slot_route(Account& a, Project& p, const std::string& method, const std::string& id,
                              const std::string& env, const json& body) {
    auto it = p.envs.find(env);
    // Deleting needs no expected version; writing does.
    if (method == "DELETE") {
        if (it == p.envs.end()) return not_found("slot");
        p.envs.erase(it);
        return no_content();
    }
    if (method != "PUT") return route_error(405, "method not allowed", "method_not_allowed");
    auto expected = expected_version(body);
    // The shape of the body is checked before the version, so a malformed request gets a 400 even
    // when its version is stale too.
    if (!expected || !is_string(body, "key_id") || !is_string(body, "blob") || !body.contains("token_keys") ||
        !token_keys_ok(body["token_keys"]))
        return bad_request();
    // Counts as for a vault: an absent slot has version 0, and its first write makes it 1.
    std::int64_t current = it == p.envs.end() ? 0 : it->second.version;
    if (*expected != current) return conflict(current);
    // Every token key must be for a token of this slot; nothing changes otherwise.
    for (const auto& u : body["token_keys"]) {
        auto t = a.tokens.find(u["token_id"]);
        if (t == a.tokens.end() || t->second["project_id"] != id || t->second["env_id"] != env)
            return bad_request("token key for a token of another slot");
    }
    for (const auto& u : body["token_keys"]) {
        // at() cannot throw here, as the pass above found each of these tokens under the same
        // lock. Tokens that the list does not name keep their old key.
        auto& t = a.tokens.at(u["token_id"]);
        t["key_id"] = u["key_id"];
        t["wrapped_key"] = u["wrapped_key"];
    }
    // Slot and token keys change under one lock, so no other request sees the new blob with the
    // old wrapped keys.
    Slot& s = p.envs[env];
    s.version = current + 1;
    s.key_id = body["key_id"];
    s.blob = body["blob"];
    s.updated_at = now();
    return Answer{200, {{"version", s.version}}};
}

// Rebinds tokens from another vault's slot to a slot of this vault, and gives the listed ones new
// wrapped keys.
Answer SecretsApi::adopt(Account& a, const std::string& id, const json& body) {
    if (!body.is_object() || !is_string(body, "from_project_id") || !is_string(body, "from_env_id") ||
        !is_string(body, "env_id") || !body.contains("tokens") || !token_keys_ok(body["tokens"]))
        return bad_request();
    // All listed tokens are looked up before anything is changed, so a 404 leaves the account as
    // it was.
    for (const auto& u : body["tokens"])
        if (!a.tokens.contains(u["token_id"])) return not_found("token");
    std::size_t moved = 0;
    // Takes along each token of the old slot, listed or not, revoked ones included. With three
    // tokens there and two in the list, "moved" is 3 and two get new keys below.
    for (auto& [tid, t] : a.tokens) {
        if (t["project_id"] != body["from_project_id"] || t["env_id"] != body["from_env_id"]) continue;
        t["project_id"] = id;
        t["env_id"] = body["env_id"];
        ++moved;
    }
    // A listed token is bound to the new slot even if it came from somewhere else; such a token is
    // not counted in "moved".
    for (const auto& u : body["tokens"]) {
        auto& t = a.tokens.at(u["token_id"]);
        t["project_id"] = id;
        t["env_id"] = body["env_id"];
        t["key_id"] = u["key_id"];
        t["wrapped_key"] = u["wrapped_key"];
    }
    return Answer{200, {{"moved", moved}}};
}

Answer SecretsApi::token_route(Account& a, const std::string& method, const std::string& id) {
    if (method != "DELETE") return route_error(405, "method not allowed", "method_not_allowed");
    auto it = a.tokens.find(id);
    if (it == a.tokens.end()) return not_found("token");
    // Revoking marks the token and keeps it in the listing. A repeated DELETE also answers 204 but
    // leaves the first time in place.
    if (it->second["revoked_at"].is_null()) it->second["revoked_at"] = now();
    return no_content();
}

Answer SecretsApi::register_token(Account& a, const json& body) {
    if (!body.is_object()) return bad_request();
    // The string check comes first, because converting any other JSON type for is_id() would
    // throw.
    for (const char* key : {"token_id", "project_id", "env_id"})
        if (!is_string(body, key) || !is_id(body[key])) return bad_request(std::string("bad ") + key);
    for (const char* key : {"auth_hash", "key_id", "wrapped_key"})
        if (!is_string(body, key)) return bad_request(std::string("bad ") + key);
    // Missing and null both mean no expiry and are stored as null; the text of a date is not
    // checked.
    if (body.contains("expires_at") && !body["expires_at"].is_null() && !body["expires_at"].is_string())
        return bad_request("bad expires_at");
    const std::string id = body["token_id"];
    // Revoked tokens stay in the map, so their ids cannot be registered again. The code is
    // "conflict", unlike the "version_conflict" of a stale write.
    if (a.tokens.contains(id)) return route_error(409, "that token exists", "conflict");
    Token t = {{"token_id", id},
               {"project_id", body["project_id"]},
               {"env_id", body["env_id"]},
               {"key_id", body["key_id"]},
               {"auth_hash", body["auth_hash"]},
               {"wrapped_key", body["wrapped_key"]},
               {"created_at", now()},
               {"expires_at", body.value("expires_at", json(nullptr))},
               {"last_used_at", nullptr},
               {"revoked_at", nullptr}};
    a.tokens[id] = t;
    // Of the routes here, registration is the one that writes a log entry; tests add others
    // through add_log().
    a.logs.push_back({{"at", now()}, {"action", "token_create"}, {"project_id", body["project_id"]},
                      {"env_id", body["env_id"]}, {"token_id", id}, {"ip", "127.0.0.1"}, {"user_agent", nullptr}});
    return Answer{200, token_info(t)};
}

Answer SecretsApi::hook_route(Account& a, const std::string& method, const std::string& id, const std::string& rest,
                              const json& body) {
    // An empty rest is the vault's list of webhooks; "/ID" and "/ID/test" name one of them.
    if (rest.empty()) {
        if (method == "GET") {
            json list = json::array();
            // Webhooks are kept per account, so those of other vaults have to be filtered out.
            for (const auto& [hid, h] : a.hooks)
                if (h["project_id"] == id) list.push_back(h);
            return Answer{200, list};
        }
        if (method != "POST") return route_error(405, "method not allowed", "method_not_allowed");
        if (!body.is_object() || !is_string(body, "url") || !is_string(body, "label")) return bad_request();
        const std::string url = body["url"];
        if (!url.starts_with("https://") && !url.starts_with("http://")) return bad_request("the address must be http or https");
        // The counter does not go down when a webhook is deleted, so its id is not given out
        // again.
        const std::string hid = "wh" + std::to_string(++a.hooks_made);
        json hook = {{"id", hid},          {"project_id", id},          {"url", url},
                     {"label", body["label"]}, {"created_at", now()},    {"last_delivery_at", nullptr},
                     {"last_status", nullptr}, {"last_error", nullptr}};
        // Stored before the secret is added to the local copy, which keeps the secret out of later
        // listings and of state().
        a.hooks[hid] = hook;
        // Shown once and never again: random, as a real server's.
        hook["secret"] = "whsec_" + store::hex(crypto::random_bytes(24));
        return Answer{200, hook};
    }
    if (!rest.starts_with("/")) return not_found("route");
    std::string hid = rest.substr(1);
    const bool test = hid.ends_with("/test");
    // "/test" has 5 characters: "wh1/test" becomes "wh1".
    if (test) hid.resize(hid.size() - 5);
    auto it = a.hooks.find(hid);
    // A webhook of another vault gets the same 404 as one that does not exist.
    if (it == a.hooks.end() || it->second["project_id"] != id) return not_found("webhook");
    if (test) {
        if (method != "POST") return route_error(405, "method not allowed", "method_not_allowed");
        // No request is sent. An address containing "fail" anywhere plays an endpoint that answers
        // 500, and any other one succeeds.
        const bool fails = it->second["url"].get<std::string>().find("fail") != std::string::npos;
        json answer = fails ? json{{"status", 500}, {"ok", false}, {"error", "the endpoint answered 500"}}
                            : json{{"status", 200}, {"ok", true}, {"error", nullptr}};
        // The outcome is kept on the webhook, so the next listing shows it. The route itself
        // answers 200 in both cases; a failed delivery shows in "ok" and "status".
        it->second["last_delivery_at"] = now();
        it->second["last_status"] = answer["status"];
        it->second["last_error"] = answer["error"];
        return Answer{200, answer};
    }
    if (method != "DELETE") return route_error(405, "method not allowed", "method_not_allowed");
    a.hooks.erase(it);
    return no_content();
}

Answer SecretsApi::logs(const Account& a, const std::string& query) const {
    std::optional<std::size_t> limit;
    std::optional<std::string> project;
    // Splits the query at "&": "limit=2&project=X" gives "limit=2" and "project=X". An empty query
    // runs once with an empty pair. Unknown names are skipped, and of a repeated name the last one
    // counts.
    for (std::size_t at = 0; at <= query.size();) {
        auto amp = query.find('&', at);
        if (amp == std::string::npos) amp = query.size();
        const std::string pair = query.substr(at, amp - at);
        if (pair.starts_with("limit=")) {
            try {
                // Throws when the text does not start with a number. "-1" does not throw but wraps
                // to a huge value, which the range check below refuses.
                limit = std::stoul(pair.substr(6));
            } catch (...) {
                return bad_request("bad limit");
            }
        } else if (pair.starts_with("project=")) {
            // Taken as it stands, without percent-decoding.
            project = pair.substr(8);
        }
        at = amp + 1;
    }
    // The limit is required. 0 is allowed and gives an empty list.
    if (!limit || *limit > 1000) return bad_request("limit must be 0 to 1000");
    json list = json::array();
    for (const auto& e : a.logs) {
        // Entries go out in the order they were added, so a limit keeps the earliest. Those
        // skipped by the project filter do not count towards it.
        if (list.size() >= *limit) break;
        // An entry without a project_id compares as null, which equals no text, so a project
        // filter drops it.
        if (project && e.value("project_id", json(nullptr)) != *project) continue;
        list.push_back(e);
    }
    return Answer{200, list};
}

void SecretsApi::add_log(const std::string& user, json entry) {
    std::lock_guard g(m_);
    accounts_[user].logs.push_back(std::move(entry));
}

json SecretsApi::webhooks(const std::string& user, const std::string& vault) const {
    std::lock_guard g(m_);
    json list = json::array();
    // Looks the user up with find(), so asking about an unknown user does not create an account.
    auto a = accounts_.find(user);
    if (a == accounts_.end()) return list;
    for (const auto& [hid, h] : a->second.hooks)
        if (h["project_id"] == vault) list.push_back(h);
    return list;
}

// Stores the vault exactly as given, version and slots included, replacing one with the same id
// and skipping the version check of the PUT route.
void SecretsApi::put_project(const std::string& user, const std::string& id, Project project) {
    std::lock_guard g(m_);
    accounts_[user].projects[id] = std::move(project);
}

std::optional<SecretsApi::Project> SecretsApi::project(const std::string& user, const std::string& id) const {
    std::lock_guard g(m_);
    auto a = accounts_.find(user);
    if (a == accounts_.end()) return std::nullopt;
    auto p = a->second.projects.find(id);
    if (p == a->second.projects.end()) return std::nullopt;
    // A copy, so the caller can read it after the lock is released while requests go on changing
    // the stored vault.
    return p->second;
}

std::map<std::string, SecretsApi::Project> SecretsApi::projects(const std::string& user) const {
    std::lock_guard g(m_);
    auto a = accounts_.find(user);
    return a == accounts_.end() ? std::map<std::string, Project>{} : a->second.projects;
}

// Moves the vault with its slots, version unchanged, under one lock; a request sees it in one
// account or the other. Tokens and webhooks stay with the old account.
bool SecretsApi::move_project(const std::string& from, const std::string& to, const std::string& id) {
    std::lock_guard g(m_);
    auto a = accounts_.find(from);
    if (a == accounts_.end()) return false;
    auto p = a->second.projects.find(id);
    if (p == a->second.projects.end()) return false;
    // May insert a new account; std::map keeps its iterators valid then, so p can still be erased
    // below.
    accounts_[to].projects[id] = std::move(p->second);
    a->second.projects.erase(p);
    return true;
}

// Fills in the fields that registration would have set, so a seeded token lists like a registered
// one.
void SecretsApi::add_token(const std::string& user, Token token) {
    if (!token.contains("created_at")) token["created_at"] = now();
    for (const char* key : {"expires_at", "last_used_at", "revoked_at"})
        if (!token.contains(key)) token[key] = nullptr;
    // Read before the token is moved from. A token without an id throws here, with nothing stored.
    auto id = token.at("token_id").get<std::string>();
    std::lock_guard g(m_);
    accounts_[user].tokens[id] = std::move(token);
}

std::optional<SecretsApi::Token> SecretsApi::token(const std::string& user, const std::string& id) const {
    std::lock_guard g(m_);
    auto a = accounts_.find(user);
    if (a == accounts_.end()) return std::nullopt;
    auto t = a->second.tokens.find(id);
    if (t == a->second.tokens.end()) return std::nullopt;
    // The full record, including the auth_hash and wrapped_key that the routes leave out.
    return t->second;
}

// Writes out all accounts in the form that restore() reads, so a field added to one has to be
// added to the other. Tokens keep their hashes and wrapped keys here.
nlohmann::json SecretsApi::state() const {
    using nlohmann::json;
    std::lock_guard g(m_);
    json out = json::object();
    for (const auto& [user, a] : accounts_) {
        json projects = json::object();
        for (const auto& [id, p] : a.projects) {
            json envs = json::object();
            for (const auto& [env, slot] : p.envs)
                envs[env] = {{"version", slot.version}, {"key_id", slot.key_id}, {"blob", slot.blob},
                             {"updated_at", slot.updated_at}};
            projects[id] = {{"version", p.version}, {"manifest", p.manifest}, {"updated_at", p.updated_at},
                            {"envs", std::move(envs)}};
        }
        out[user] = {{"projects", std::move(projects)}, {"tokens", a.tokens}, {"hooks", a.hooks},
                     {"logs", a.logs}, {"hooks_made", a.hooks_made}};
    }
    return out;
}

void SecretsApi::restore(const nlohmann::json& saved) {
    // Built aside and without the lock. A missing key or a wrong type throws before accounts_ is
    // touched, so a bad document leaves the current state whole.
    std::map<std::string, Account> accounts;
    for (const auto& [user, a] : saved.items()) {
        Account& account = accounts[user];
        for (const auto& [id, p] : a.at("projects").items()) {
            Project& project = account.projects[id];
            project.version = p.at("version").get<std::int64_t>();
            project.manifest = p.at("manifest").get<std::string>();
            project.updated_at = p.at("updated_at").get<std::string>();
            for (const auto& [env, slot] : p.at("envs").items())
                project.envs[env] = {slot.at("version").get<std::int64_t>(), slot.at("key_id").get<std::string>(),
                                     slot.at("blob").get<std::string>(), slot.at("updated_at").get<std::string>()};
        }
        account.tokens = a.at("tokens").get<std::map<std::string, Token>>();
        account.hooks = a.at("hooks").get<std::map<std::string, nlohmann::json>>();
        account.logs = a.at("logs").get<std::vector<nlohmann::json>>();
        // Carried over so that webhooks made after a restore do not reuse the id of an earlier
        // one.
        account.hooks_made = a.at("hooks_made").get<std::uint64_t>();
    }
    std::lock_guard g(m_);
    // Replaces everything: accounts that the saved state does not name are gone afterwards.
    accounts_ = std::move(accounts);
}

}  // namespace tb::testing
