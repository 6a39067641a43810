// A loopback fake of the four services secrets are pushed to (cpp-httplib on
// 127.0.0.1, a free port): Vercel project variables with their targets,
// Cloudflare Worker secrets, Cloudflare Pages variables and GitHub Actions
// secrets, which it opens with its own key pair. It records every request,
// answers scripted replies first (error bodies, HTML pages, huge or broken
// ones) and can hold a request until released.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tb::testing {

class PushFake {
public:
    struct Seen {
        std::string method;
        std::string target;  // path and query exactly as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Every value of that header (case-insensitive), in order.
        std::vector<std::string> all(std::string_view name) const;
        std::optional<std::string> header(std::string_view name) const;
    };

    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        bool hold = false;  // nothing is answered until release()
    };

    PushFake();
    ~PushFake();
    PushFake(const PushFake&) = delete;
    PushFake& operator=(const PushFake&) = delete;

    // The API bases: "http://127.0.0.1:<port>/vercel", ".../cf/client/v4",
    // ".../gh".
    std::string vercel() const;
    std::string cloudflare() const;
    std::string github() const;

    std::vector<Seen> requests() const;
    // "METHOD target" of every request, in order.
    std::vector<std::string> lines() const;
    void clear_requests();
    // Waits (wait_limit at most) until `n` requests have come in.
    bool wait_for(std::size_t n) const;

    // The next request with this method and path (query not compared) gets
    // `answer`; with `every`, each such request until cleared.
    void script(std::string method, std::string path, Answer answer, bool every = false);
    // Lets every held request go.
    void release();

    // Vercel: the project's variables, as GET ".../env" lists them ("id",
    // "key", "value", "type", "target"). add_vercel_var plants one.
    std::string add_vercel_var(const std::string& project, const std::string& key, const std::string& value,
                               nlohmann::json target);
    nlohmann::json vercel_vars(const std::string& project) const;

    // Cloudflare Workers: name → text of a script's secrets.
    std::map<std::string, std::string> worker_secrets(const std::string& account, const std::string& script) const;
    void add_worker_secret(const std::string& account, const std::string& script, const std::string& name);
    // Cloudflare Pages: the variables of a project's environment.
    nlohmann::json pages_vars(const std::string& account, const std::string& project, const std::string& env) const;

    // GitHub: the repository's key (base64 text and id) and the opened
    // values of its secrets; `scope` is "owner/name" or
    // "owner/name/environment".
    std::string github_key() const;
    std::string github_key_id() const;
    std::map<std::string, std::string> github_secrets(const std::string& scope) const;
    void add_github_secret(const std::string& scope, const std::string& name);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tb::testing
