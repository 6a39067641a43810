// The test server's share links, kept as their owner made them:
//
//   POST   /v1/links               the CreateLinkReq, kept whole; {"link_id"}
//   GET    /v1/links               the caller's links as LinkInfo rows; a
//                                  revoked, expired or used-up link is "gone"
//   POST   /v1/links/{id}/ready    marks the link's file uploaded
//   DELETE /v1/links/{id}          revokes the link
//
// Presigning for a link ("/v1/links/{id}/presign") is the server's own,
// under a folder of the link; it asks owner() first.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "route_answer.hpp"

namespace tb::testing {

class FakeLinks {
public:
    using Answer = RouteAnswer;
    // None when the path is not one of these routes.
    std::optional<Answer> route(const std::string& user, const std::string& method, const std::string& path,
                                const nlohmann::json& body);

    // A link as if `owner` had made it (the request's checks skipped).
    void add(const std::string& owner, const nlohmann::json& request);
    std::optional<std::string> owner(const std::string& id) const;
    // The request the link was made with, plus "owner", "views", "ready",
    // "revoked" and "created_at".
    std::optional<nlohmann::json> link(const std::string& id) const;
    // Merges `changes` into the kept link (views, expires_at, revoked...).
    void update(const std::string& id, const nlohmann::json& changes);

private:
    // Under m_.
    void keep(const std::string& owner, const nlohmann::json& request);

    mutable std::mutex m_;
    std::map<std::string, nlohmann::json> links_;  // by id, in id order
    std::map<std::string, std::uint64_t> order_;   // id → creation number
    std::uint64_t made_ = 0;
};

}  // namespace tb::testing
