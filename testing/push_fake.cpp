/*
 * A real HTTP server on its own thread passes requests of five methods to one handler. That logs
 * the request, looks for a scripted reply, asks for a bearer token, then routes by the leading
 * path segments to one of the in-memory stores. One mutex guards the log, the scripts and the
 * stores; the accessors take it and return copies. One condition variable announces new log
 * entries, releases and shutdown, and the destructor needs it to wake held requests before joining
 * the thread.
 */
#include "push_fake.hpp"

#include <httplib.h>
#include <sodium.h>
#include <strings.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "deadline.hpp"
#include "url.hpp"

namespace tb::testing {

using nlohmann::json;

std::vector<std::string> PushFake::Seen::all(std::string_view name) const {
    std::vector<std::string> out;
    // The lengths are compared first, since strncasecmp over the shorter length would take a
    // shared prefix for a match.
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) out.push_back(v);
    return out;
}

std::optional<std::string> PushFake::Seen::header(std::string_view name) const {
    auto found = all(name);
    if (found.empty()) return std::nullopt;
    return found.front();
}

namespace {

// Splits before decoding, so an encoded slash stays inside its segment: "/gh/repos/a/b%2Fc" gives
// gh, repos, a and "b/c". A trailing slash adds an empty last segment, which the routers' size
// checks count.
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> out;
    while (!path.empty()) {
        if (path.front() == '/') path.remove_prefix(1);
        auto at = path.find('/');
        out.push_back(url::percent_decode(path.substr(0, at)));
        if (at == std::string_view::npos) break;
        path.remove_prefix(at);
    }
    return out;
}

std::string b64_std(const std::uint8_t* p, std::size_t n) {
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_encoded_len counts the terminating null, which must not end up in the JSON
    // text.
    out.pop_back();
    return out;
}

std::optional<std::vector<std::uint8_t>> unb64_std(const std::string& text) {
    // Decoded bytes never outnumber the base64 characters, so the text's length is room enough;
    // the resize below cuts it to what was written.
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // A 204 has no body, so callers may pass nullptr for it. With another status the same nullptr
    // is sent as the JSON text "null".
    if (status == 204) return;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

// State shared by the server's handler threads and the test. The port and the key pair are set
// before the listening thread starts.
struct PushFake::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex m;
    mutable std::condition_variable changed;
    // A counter rather than a flag: a held request waits for it to move on from the value it saw,
    // so a release frees those already waiting and one held later needs another release.
    std::uint64_t release_epoch = 0;
    bool stopping = false;
    std::vector<Seen> log;
    struct Scripted {
        Answer answer;
        bool every = false;
    };
    // Keyed by method and path, the path without its query and still percent-encoded.
    std::map<std::pair<std::string, std::string>, Scripted> scripted;

    std::map<std::string, json> vercel;  // project → array of variables
    std::uint64_t next_id = 1;
    // The outer key is account and script, the inner one the secret's name.
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> workers;
    std::map<std::string, json> pages;  // "account/project/env" → variables
    std::array<std::uint8_t, crypto_box_PUBLICKEYBYTES> pk{};
    std::array<std::uint8_t, crypto_box_SECRETKEYBYTES> sk{};
    std::string key_id = "568250167242549743";
    std::map<std::string, std::map<std::string, std::string>> github;  // scope → name → value

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    void handle(const httplib::Request& req, httplib::Response& res) {
        Seen seen{req.method, req.target, {}, req.body};
        for (const auto& [k, v] : req.headers) seen.headers.emplace_back(k, v);
        // Without a '?' find gives npos, and substr then keeps the whole target.
        const std::string path = req.target.substr(0, req.target.find('?'));
        std::unique_lock lk(m);
        // Logged before any answer is chosen, so wait_for counts a request that is still held, and
        // refused ones appear in the log too.
        log.push_back(std::move(seen));
        changed.notify_all();
        // Scripts are looked up before the token check, so a scripted reply also goes to a request
        // without an Authorization header.
        if (auto it = scripted.find({req.method, path}); it != scripted.end()) {
            // Copied, because a one-time script is erased next and the wait below gives up the
            // lock, during which the test may replace the entry.
            Answer a = it->second.answer;
            if (!it->second.every) scripted.erase(it);
            if (a.hold) {
                auto epoch = release_epoch;
                // Waiting gives up the mutex, so other requests and the accessors go on meanwhile.
                // A shutdown ends the wait too, and the scripted answer is then still filled in.
                changed.wait(lk, [&] { return stopping || release_epoch != epoch; });
            }
            res.status = a.status;
            if (!a.body.empty()) res.set_content(a.body, a.content_type);
            return;
        }
        if (!req.get_header_value("Authorization").starts_with("Bearer "))
            return reply(res, 401, {{"message", "Requires authentication"}});
        auto s = segments(path);
        // Sizes are tested before segments are read, and the routers rely on these minimums:
        // route_vercel reads s[3] and route_github s[2] and s[3] without checking again. The lock
        // taken above stays held while they run, so they must not lock the mutex themselves.
        if (s.size() >= 5 && s[0] == "vercel" && s[2] == "projects" && s[4] == "env") return route_vercel(req, res, s);
        if (s.size() >= 7 && s[0] == "cf" && s[3] == "accounts") return route_cloudflare(req, res, s);
        if (s.size() >= 5 && s[0] == "gh" && s[1] == "repos") return route_github(req, res, s);
        reply(res, 404, {{"message", "Not Found"}});
    }

    void route_vercel(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& s) {
        // Even a listing creates the project's entry; it starts as JSON null and is made an array,
        // so an unknown project lists as empty and not as an error.
        json& vars = vercel[s[3]];
        if (!vars.is_array()) vars = json::array();
        if (req.method == "POST" && s[1] == "v10" && s.size() == 5) {
            auto body = json::parse(req.body, nullptr, false);
            // Parsing with exceptions off turns broken JSON into a discarded value, which is no
            // array and so gets the 400 as well.
            if (!body.is_array()) return reply(res, 400, {{"error", {{"code", "bad_request"}, {"message", "body"}}}});
            json created = json::array();
            for (const auto& v : body) {
                // Upsert: a variable of that key and exactly those targets is replaced.
                bool done = false;
                // Target arrays compare element by element in order, so ["production","preview"]
                // and ["preview","production"] count as two different variables. A replaced
                // variable keeps its id.
                for (auto& have : vars)
                    if (have["key"] == v["key"] && have["target"] == v["target"]) {
                        have["value"] = v["value"];
                        have["type"] = v["type"];
                        done = true;
                    }
                if (!done) {
                    json fresh = v;
                    // The counter is shared by all projects and with add_vercel_var, so no two
                    // variables get the same id.
                    fresh["id"] = "env" + std::to_string(next_id++);
                    vars.push_back(fresh);
                }
                created.push_back({{"key", v["key"]}});
            }
            return reply(res, 201, {{"created", created}});
        }
        if (req.method == "GET" && s[1] == "v9" && s.size() == 5) {
            json listed = json::array();
            for (const auto& v : vars) {
                // The value is erased from a copy; the stored variable keeps it for vercel_vars.
                json shown = v;
                shown.erase("value");
                listed.push_back(shown);
            }
            return reply(res, 200, {{"envs", listed}});
        }
        if (req.method == "DELETE" && s[1] == "v9" && s.size() == 6) {
            for (auto it = vars.begin(); it != vars.end(); ++it)
                if ((*it)["id"] == s[5]) {
                    // Copied out before the erase, which invalidates the iterator; returning at
                    // once also keeps the loop from stepping it.
                    json gone = *it;
                    vars.erase(it);
                    return reply(res, 200, gone);
                }
            return reply(res, 404, {{"error", {{"code", "not_found"}, {"message", "Environment Variable not found"}}}});
        }
        reply(res, 404, {{"error", {{"code", "not_found"}, {"message", "no such route"}}}});
    }

    void route_cloudflare(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& s) {
        auto cf_error = [&](int status, int code, std::string message) {
            reply(res, status, {{"success", false}, {"errors", {{{"code", code}, {"message", message}}}}});
        };
        // For /cf/client/v4/accounts/A/workers/scripts/S/secrets/K the account is s[4], the script
        // s[7] and the name s[9]. A PUT names the secret in its body and so has 9 segments, a
        // DELETE has 10.
        if (s.size() >= 8 && s[5] == "workers" && s[6] == "scripts" && s.size() >= 9 && s[8] == "secrets") {
            auto& secrets = workers[{s[4], s[7]}];
            if (req.method == "PUT" && s.size() == 9) {
                auto body = json::parse(req.body, nullptr, false);
                // Indexing a missing member of this non-const object adds it as null, so an absent
                // field fails is_string like one of the wrong type.
                if (!body.is_object() || !body["name"].is_string() || !body["text"].is_string())
                    return cf_error(400, 10021, "bad secret");
                secrets[body["name"]] = body["text"];
                return reply(res, 200, {{"success", true}, {"result", {{"name", body["name"]}, {"type", body["type"]}}}});
            }
            if (req.method == "DELETE" && s.size() == 10) {
                if (!secrets.erase(s[9])) return cf_error(404, 10056, "secret not found");
                return reply(res, 200, {{"success", true}, {"result", nullptr}});
            }
        }
        if (req.method == "PATCH" && s.size() == 8 && s[5] == "pages" && s[6] == "projects") {
            auto body = json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body["deployment_configs"].is_object())
                return cf_error(400, 8000000, "bad project");
            for (const auto& [env, config] : body["deployment_configs"].items()) {
                json& vars = pages[s[4] + "/" + s[7] + "/" + env];
                if (!vars.is_object()) vars = json::object();
                // The patch is merged by name: null removes a variable, anything else replaces it
                // whole, and names not mentioned stay. With A and B stored, a patch of A as null
                // and C as an object leaves B and C.
                for (const auto& [name, v] : config["env_vars"].items()) {
                    if (v.is_null()) vars.erase(name);
                    else vars[name] = v;
                }
            }
            return reply(res, 200, {{"success", true}, {"result", {{"name", s[7]}}}});
        }
        cf_error(404, 7003, "no such route");
    }

    void route_github(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& s) {
        std::size_t at = 4;
        std::string scope = s[2] + "/" + s[3];
        // An environment's secrets are kept apart from the repository's:
        // /gh/repos/o/n/environments/prod/secrets/KEY is filed under "o/n/prod".
        if (s.size() > 6 && s[4] == "environments") {
            scope += "/" + s[5];
            at = 6;
        }
        if (s.size() < at + 2 || s[at] != "secrets") return reply(res, 404, {{"message", "Not Found"}});
        const std::string& name = s[at + 1];
        if (s.size() == at + 2 && name == "public-key" && req.method == "GET")
            return reply(res, 200, {{"key_id", key_id}, {"key", b64_std(pk.data(), pk.size())}});
        if (s.size() != at + 2) return reply(res, 404, {{"message", "Not Found"}});
        auto& secrets = github[scope];
        if (req.method == "PUT") {
            auto body = json::parse(req.body, nullptr, false);
            // A key id other than the one handed out with the public key is refused before any
            // decryption is tried.
            if (!body.is_object() || !body["encrypted_value"].is_string() || body["key_id"] != key_id)
                return reply(res, 422, {{"message", "Invalid request."}});
            auto sealed = unb64_std(body["encrypted_value"]);
            // Must come before the subtraction below, which would wrap to a huge size for shorter
            // input. The seal adds 48 bytes, so 53 bytes open to a value of 5, and exactly 48 to
            // an empty one.
            if (!sealed || sealed->size() < crypto_box_SEALBYTES)
                return reply(res, 422, {{"message", "Bad encrypted value."}});
            std::string value(sealed->size() - crypto_box_SEALBYTES, '\0');
            if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(value.data()), sealed->data(), sealed->size(),
                                     pk.data(), sk.data()) != 0)
                return reply(res, 422, {{"message", "The secret could not be opened."}});
            // Asked before the store, which would make the name present. A new secret answers 201,
            // a replaced one 204.
            bool fresh = !secrets.contains(name);
            secrets[name] = value;
            return reply(res, fresh ? 201 : 204, nullptr);
        }
        if (req.method == "DELETE") {
            if (!secrets.erase(name)) return reply(res, 404, {{"message", "Not Found"}});
            return reply(res, 204, nullptr);
        }
        reply(res, 404, {{"message", "Not Found"}});
    }
};

PushFake::PushFake() : impl_(std::make_unique<Impl>()) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure; several fakes can live in one process.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    // The handlers keep this plain pointer, which stays valid because the destructor joins the
    // server thread before impl_ is freed.
    Impl* impl = impl_.get();
    crypto_box_keypair(impl->pk.data(), impl->sk.data());
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    impl->server.Get(".*", handler);
    impl->server.Post(".*", handler);
    impl->server.Put(".*", handler);
    impl->server.Patch(".*", handler);
    impl->server.Delete(".*", handler);
    // Binding here and not on the thread makes the port known before the constructor returns, and
    // a failed bind throws before there is a thread to join.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("the push fake could not bind");
    // The loop after this returns only once the server is running, so a fake destroyed right away
    // has a running server to stop.
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    while (!impl->server.is_running()) std::this_thread::yield();
}

PushFake::~PushFake() {
    {
        std::lock_guard g(impl_->m);
        // Set under the mutex, so a held handler cannot test the flag, miss the notification and
        // then sleep on. Held handlers must be woken before the join, since the server thread
        // waits for its handlers to finish.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

// The first segment of each base is what handle routes on: "/v10/projects/web/env" after this one
// arrives as vercel, v10, projects, web, env.
std::string PushFake::vercel() const { return impl_->base() + "/vercel"; }
std::string PushFake::cloudflare() const { return impl_->base() + "/cf/client/v4"; }
std::string PushFake::github() const { return impl_->base() + "/gh"; }

std::vector<PushFake::Seen> PushFake::requests() const {
    std::lock_guard g(impl_->m);
    return impl_->log;
}

std::vector<std::string> PushFake::lines() const {
    std::vector<std::string> out;
    // Takes no lock here because requests() does, and the mutex is not recursive.
    for (const auto& r : requests()) out.push_back(r.method + " " + r.target);
    return out;
}

void PushFake::clear_requests() {
    std::lock_guard g(impl_->m);
    impl_->log.clear();
}

bool PushFake::wait_for(std::size_t n) const {
    std::unique_lock lk(impl_->m);
    // Counts what the log holds now, so after clear_requests the count starts again from zero.
    // False means the limit passed first.
    return impl_->changed.wait_for(lk, wait_limit, [&] { return impl_->log.size() >= n; });
}

void PushFake::script(std::string method, std::string path, Answer answer, bool every) {
    std::lock_guard g(impl_->m);
    // A second script for the same method and path replaces the first, so answers do not queue up.
    // The path must include the base's own part, such as "/vercel".
    impl_->scripted.insert_or_assign({std::move(method), std::move(path)}, Impl::Scripted{std::move(answer), every});
}

void PushFake::release() {
    {
        std::lock_guard g(impl_->m);
        impl_->release_epoch++;
    }
    impl_->changed.notify_all();
}

std::string PushFake::add_vercel_var(const std::string& project, const std::string& key, const std::string& value,
                                     json target) {
    std::lock_guard g(impl_->m);
    json& vars = impl_->vercel[project];
    if (!vars.is_array()) vars = json::array();
    std::string id = "env" + std::to_string(impl_->next_id++);
    // Appended without looking for a match, so planting the same key and target twice gives two
    // variables with different ids.
    vars.push_back({{"id", id}, {"key", key}, {"value", value}, {"type", "encrypted"}, {"target", std::move(target)}});
    return id;
}

json PushFake::vercel_vars(const std::string& project) const {
    std::lock_guard g(impl_->m);
    // find, unlike operator[], does not create an entry, so asking about an unknown project leaves
    // the store as it was.
    auto it = impl_->vercel.find(project);
    return it == impl_->vercel.end() || it->second.is_null() ? json::array() : it->second;
}

std::map<std::string, std::string> PushFake::worker_secrets(const std::string& account,
                                                            const std::string& script) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->workers.find({account, script});
    return it == impl_->workers.end() ? std::map<std::string, std::string>{} : it->second;
}

void PushFake::add_worker_secret(const std::string& account, const std::string& script, const std::string& name) {
    std::lock_guard g(impl_->m);
    // Overwrites the text of a secret already there.
    impl_->workers[{account, script}][name] = "planted";
}

json PushFake::pages_vars(const std::string& account, const std::string& project, const std::string& env) const {
    std::lock_guard g(impl_->m);
    // The key must be joined just as route_cloudflare joins it.
    auto it = impl_->pages.find(account + "/" + project + "/" + env);
    return it == impl_->pages.end() ? json::object() : it->second;
}

std::string PushFake::github_key() const {
    std::lock_guard g(impl_->m);
    return b64_std(impl_->pk.data(), impl_->pk.size());
}

std::string PushFake::github_key_id() const {
    std::lock_guard g(impl_->m);
    return impl_->key_id;
}

std::map<std::string, std::string> PushFake::github_secrets(const std::string& scope) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->github.find(scope);
    return it == impl_->github.end() ? std::map<std::string, std::string>{} : it->second;
}

void PushFake::add_github_secret(const std::string& scope, const std::string& name) {
    std::lock_guard g(impl_->m);
    // Stored as plain text without a sealed box; a later PUT of the same name counts as a
    // replacement and answers 204.
    impl_->github[scope][name] = "planted";
}

}  // namespace tb::testing
