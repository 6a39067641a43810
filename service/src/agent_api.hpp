// Agent requests and push-token registration with the signed-in account: the
// push tokens, the agent request commands, and what those commands share:
// the JSON forms of requests, the set-up block of a cloud agent's machine,
// the "id" parameter and the confirmed requests.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "dispatch.hpp"
#include "time.hpp"

namespace tb::agent_request {
struct RequestInfo;
}

namespace tb::service::agent_api {

// push_register and push_unregister.
Task<Reply> push_call(Service& s, std::string_view name, const json::Value& params);

// The nine agent_ commands; any other name is an unknown method.
Task<Reply> agent_call(Service& s, std::string_view name, const json::Value& params);
// The waiting request of that id, from a list fetched anew; else the coded
// "not_pending".
Task<Outcome<agent_request::RequestInfo>> agent_pending(Service& s, std::string id);
// agent_request_approve: seals the chosen items of one vault to the
// request's one-time key and hands the package to the server.
Task<Reply> agent_approve(Service& s, const json::Value& params);

// Where the service and the command-line installer live. Built in here and
// read from nowhere else.
struct Settings {
    std::string default_base = "https://api.tambrel.io";
    std::string installer = "https://tambrel.io/install.sh";
};

// A waiting request; "needs_number" unless this device bound its key.
json::Value pending_json(const agent_request::RequestInfo& r);
// An answered request; "active" as of the clock.
json::Value recent_json(const agent_request::RequestInfo& r, const Clock& clock);
json::Value pending_list(std::span<const agent_request::RequestInfo> requests);
json::Value recent_list(std::span<const agent_request::RequestInfo> requests, const Clock& clock);

// What a cloud agent's machine needs to reach this account.
json::Value setup_json(std::string_view address, std::string_view server, const Settings& settings = {});

// The trimmed, non-empty "id" text, else "missing id".
Outcome<std::string> id(const json::Value& params);

// What the owner confirmed for one request: the one-time key and share the
// service reported then, so that a key or share swapped after the check is
// not taken as confirmed, and what the owner typed (the canonical code or
// the check number), which keys the exchange of the approval.
struct Binding {
    std::string key;
    std::string pake;
    crypto::SecretString shown;
};

// The requests the owner confirmed (by code or by check number). One lock,
// held for a single lookup or change and never across a server call; memory
// only.
class Checked {
public:
    void add(std::string id, Binding binding);
    std::optional<Binding> of(std::string_view id) const;
    std::optional<std::string> key_of(std::string_view id) const;
    void remove(std::string_view id);

private:
    mutable std::mutex m_;
    std::map<std::string, Binding, std::less<>> bindings_;
};

// The process's one set, made on first use.
Checked& checked();
// Whether this device bound the request's current one-time key and share;
// nothing else makes a key one to seal to ("needs_number" shows the opposite).
bool bound(const agent_request::RequestInfo& r);

}  // namespace tb::service::agent_api
