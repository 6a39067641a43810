/*
 * Answers the share-link routes from memory, standing in for a server in tests. route() checks the
 * request and the caller's ownership, then works on links_, while order_ remembers the order of
 * creation for listings. Tests can bypass the checks with add() and update(). The public methods
 * take m_ themselves, so keep(), which expects it held, must not call them.
 */
#include "fake_links.hpp"

#include <algorithm>
#include <vector>

#include "time.hpp"

namespace tb::testing {

using nlohmann::json;

namespace {

// Missing values count against the link: without max_views the test is 0 >= 0, and an expiry that
// doesn't parse also means gone. With max_views 3, a link is still there at 2 views and gone at 3.
bool gone(const json& l) {
    if (l.value("revoked", false)) return true;
    if (l.value("views", 0u) >= l.value("max_views", 0u)) return true;
    auto expires = Time::parse(l.value("expires_at", ""));
    return !expires || *expires <= Clock::system().now();
}

// Copies chosen members only, so blob, salt and auth_hash stay out of listings. The members read
// with [] must exist, since a const json can't add them.
json row(const json& l) {
    json r{{"link_id", l["link_id"]},       {"label", l["label"]},
           {"has_password", l["has_password"]}, {"max_views", l["max_views"]},
           {"views", l["views"]},           {"created_at", l["created_at"]},
           {"expires_at", l["expires_at"]}, {"last_viewed_at", l.value("last_viewed_at", json())},
           {"gone", gone(l)}};
    if (l.contains("file_size")) r["file_size"] = l["file_size"];
    return r;
}

}  // namespace

std::optional<FakeLinks::Answer> FakeLinks::route(const std::string& user, const std::string& method,
                                                  const std::string& path, const json& body) {
    if (path != "/v1/links" && !path.starts_with("/v1/links/")) return std::nullopt;
    std::lock_guard lk(m_);
    if (path == "/v1/links") {
        if (method == "GET") {
            // links_ is sorted by id, so the rows are put in order of creation through order_. The
            // pointers into the map hold while the lock is kept.
            std::vector<std::pair<std::uint64_t, const json*>> mine;
            for (const auto& [id, l] : links_)
                if (l["owner"] == user) mine.emplace_back(order_.at(id), &l);
            std::ranges::sort(mine, {}, &std::pair<std::uint64_t, const json*>::first);
            json out = json::array();
            for (const auto& [n, l] : mine) out.push_back(row(*l));
            return Answer{200, out};
        }
        if (method != "POST") return route_error(405, "method not allowed", "method_not_allowed");
        const char* fields[] = {"link_id", "blob", "salt", "auth_hash", "label", "expires_at"};
        if (!body.is_object() || !std::ranges::all_of(fields, [&](const char* f) { return body.contains(f) && body[f].is_string(); }) ||
            !body.contains("max_views") || !body["max_views"].is_number_unsigned() || !body.contains("has_password") ||
            !body["has_password"].is_boolean())
            return route_error(400, "bad link", "bad_request");
        std::string id = body["link_id"];
        if (links_.contains(id)) return route_error(409, "link exists", "conflict");
        keep(user, body);
        return Answer{200, {{"link_id", id}}};
    }
    // 10 is the length of "/v1/links/". "/v1/links/ab/ready" gives the id "ab" and the tail
    // "/ready"; without a second slash the tail is empty.
    std::string rest = path.substr(10);
    std::string id = rest.substr(0, rest.find('/'));
    std::string tail = rest.substr(id.size());
    auto it = links_.find(id);
    if (it == links_.end()) return route_error(404, "no such link", "not_found");
    if (it->second["owner"] != user) return route_error(403, "not your link", "forbidden");
    if (method == "POST" && tail == "/ready") {
        it->second["ready"] = true;
        return Answer{200, json::object()};
    }
    if (method == "DELETE" && tail.empty()) {
        // The link stays in the map, so it is still listed, as gone, and its id can't be created
        // again by POST.
        it->second["revoked"] = true;
        return Answer{204, nullptr};
    }
    return route_error(404, "no route for " + method + " " + path, "not_found");
}

void FakeLinks::keep(const std::string& owner, const json& request) {
    json l = request;
    l["owner"] = owner;
    l["views"] = 0;
    l["ready"] = false;
    l["revoked"] = false;
    l["created_at"] = Time::from_unix(Clock::system().now().secs).rfc3339();
    // The request is merged over the defaults, so a test's "views": 2 replaces the 0. The owner is
    // set again afterwards because the request may not choose it.
    l.merge_patch(request);
    l["owner"] = owner;
    std::string id = l["link_id"];
    links_[id] = l;
    order_[id] = made_++;
}

void FakeLinks::add(const std::string& owner, const json& request) {
    std::lock_guard lk(m_);
    keep(owner, request);
}

std::optional<std::string> FakeLinks::owner(const std::string& id) const {
    std::lock_guard lk(m_);
    auto it = links_.find(id);
    if (it == links_.end()) return std::nullopt;
    return it->second["owner"].get<std::string>();
}

std::optional<json> FakeLinks::link(const std::string& id) const {
    std::lock_guard lk(m_);
    auto it = links_.find(id);
    if (it == links_.end()) return std::nullopt;
    return it->second;
}

// An unknown id is ignored. As a merge patch, a null in `changes` removes that member.
void FakeLinks::update(const std::string& id, const json& changes) {
    std::lock_guard lk(m_);
    auto it = links_.find(id);
    if (it != links_.end()) it->second.merge_patch(changes);
}

}  // namespace tb::testing
