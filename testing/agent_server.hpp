// The test server's agent requests: what agents on other machines send, the
// owner's list, long poll, claim, approval (the sealed package is kept),
// denial, revocation, and the account's agent address.
//
//   POST /v1/agent/requests                   an agent's request (no sign-in)
//   GET  /v1/agent-requests                   {"pending", "recent"}
//   GET  /v1/agent-requests/wait?since={ms}   waiting requests made after since
//   POST /v1/agent-requests/claim             {"code"}: 404 for an unknown code
//   POST /v1/agent-requests/{id}/approve      ApproveReq
//   POST /v1/agent-requests/{id}/deny         {"reason"}
//   POST /v1/agent-requests/{id}/revoke       null
//   GET  /v1/account/agent-address            the current address
//   POST /v1/account/agent-address            a new one
//
// Its routes answer outside the test server's lock, so a long poll holds
// nothing but itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_request.hpp"
#include "route_answer.hpp"

namespace tb::testing {

class AgentRequests {
public:
    using Answer = RouteAnswer;

    // An agent's request: "client", "ephemeral" and "pake" (kept as given),
    // optional "machine", "vault_hint", "ip_country" and "ip_city", and
    // either "address" (the request goes to that account and needs the
    // number check) or a "code" to be claimed with, the lookup part of what
    // the agent shows (one is drawn when absent).
    // Answers {"id", "code"}; 404 for an address no account has.
    Answer put(const nlohmann::json& request);
    // The request as the service reports it, and changes a test makes to it.
    nlohmann::json request(const std::string& id) const;
    void update(const std::string& id, const nlohmann::json& changes);
    // The "sealed" text of the approval, if any.
    std::optional<std::string> sealed_of(const std::string& id) const;
    // The approving side's "pake" share of the approval, if any; what the
    // agent reads with the sealed package.
    std::optional<std::string> answer_of(const std::string& id) const;
    // What `agent` opens of the approval of `id`, as the agent's side reads
    // it from the service.
    Result<agent_request::GrantPackage> open_approval(const agent_request::Asking& agent, const std::string& id) const;
    // The account's current address, issued on first use.
    std::string address_of(const std::string& user);
    // How long a long poll without news is held (1 s unless set).
    void set_hold(std::chrono::milliseconds hold);
    // Lets every held long poll go, for good.
    void stop();

    static bool owns(std::string_view path);
    // `user` is the caller's user id, empty when not signed in.
    Answer route(const std::string& user, const std::string& method, const std::string& path,
                 std::string_view query, const nlohmann::json& body);

private:
    struct Request {
        nlohmann::json info;  // RequestInfo, every member present
        std::string user;     // empty until claimed
        std::string code;     // canonical; empty for a request through the address
        std::optional<std::string> sealed;
        std::string answer;
        std::int64_t created_ms = 0;
    };
    Answer put_locked(const nlohmann::json& request);
    Answer answer(const std::string& user, const std::string& method, const std::string& id,
                  const std::string& action, const nlohmann::json& body);
    Answer wait(std::unique_lock<std::mutex>& lk, const std::string& user, std::int64_t since);
    nlohmann::json pending_since(const std::string& user, std::int64_t since);
    void lapse();
    const std::string& current_address(const std::string& user);

    mutable std::mutex m_;
    std::condition_variable news_;
    bool stopping_ = false;
    std::chrono::milliseconds hold_{1000};
    std::vector<std::string> order_;            // ids in the order they came
    std::map<std::string, Request> requests_;   // by id
    std::map<std::string, std::string> addresses_;  // user id → address
};

}  // namespace tb::testing
