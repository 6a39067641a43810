/*
 * Plays the server's part in sharing: looking up users, granting and revoking access to buckets,
 * and a mailbox for each user. route() picks the handler by path and method; grants change the
 * caller's bucket tables and also leave a message in the grantee's box. boxes_ and next_id_ are
 * shared by the handlers under m_, and new messages enter through deliver(), which needs that lock
 * already held.
 */
#include "fake_sharing.hpp"

#include <ctime>

#include "time.hpp"
#include "url.hpp"

namespace tb::testing {

using nlohmann::json;

namespace {

std::string now_text() { return Time::from_unix(std::time(nullptr)).rfc3339(); }

// The object test comes first, so a body that is null or an array is refused instead of making the
// lookup throw.
bool text_member(const json& body, const char* key) { return body.is_object() && body.contains(key) && body[key].is_string(); }

}  // namespace

std::optional<FakeSharing::Answer> FakeSharing::route(const Request& r, const Directory& users, Buckets buckets) {
    if (r.method == "GET" && r.path == "/v1/users/lookup") {
        std::string email;
        // When the query repeats "email" the last one counts; without one, the empty string is
        // looked up.
        for (auto& [k, v] : url::form_decode(r.query))
            if (k == "email") email = v;
        auto found = users.by_email(email);
        if (!found) return route_error(404, "no account with that e-mail", "not_found");
        return Answer{200, *found};
    }
    if (r.path == "/v1/mailbox" || r.path.starts_with("/v1/mailbox/")) return mailbox_route(r, users);
    if (r.path.starts_with("/v1/buckets/")) {
        // 12 is the length of "/v1/buckets/". "/v1/buckets/b1/grants/u2" gives the id "b1" and the
        // tail "/grants/u2".
        std::string rest = r.path.substr(12);
        std::string id = rest.substr(0, rest.find('/'));
        std::string tail = rest.substr(id.size());
        // Other bucket requests fall through to the empty answer, which leaves them to the caller.
        bool grants = (r.method == "POST" && tail == "/grants") || (r.method == "DELETE" && tail.starts_with("/grants/"));
        if (grants) return grants_route(r, users, buckets, id, tail);
    }
    return std::nullopt;
}

FakeSharing::Answer FakeSharing::grants_route(const Request& r, const Directory& users, Buckets buckets,
                                              const std::string& id, const std::string& tail) {
    auto owner = buckets.owners.find(id);
    if (owner == buckets.owners.end()) return route_error(404, "no such bucket", "not_found");
    if (owner->second != r.user) return route_error(403, "not your bucket", "forbidden");
    json& list = buckets.grants[id];
    // A bucket's first use here creates a null entry, which becomes an empty list before it is
    // read.
    if (!list.is_array()) list = json::array();
    std::lock_guard g(m_);
    if (r.method == "POST") {
        if (!text_member(r.body, "grantee_user_id") || !text_member(r.body, "sealed_grant"))
            return route_error(400, "bad request", "bad_request");
        std::string grantee = r.body["grantee_user_id"];
        auto user = users.by_id(grantee);
        if (!user) return route_error(404, "no such user", "not_found");
        if (grantee == r.user) return route_error(400, "you can't share with yourself", "bad_request");
        // The list is rebuilt without the grantee and the new row added at the end, so sharing
        // twice with one user leaves one row, with the later time.
        json kept = json::array();
        for (const auto& e : list)
            if (e.value("grantee_user_id", "") != grantee) kept.push_back(e);
        kept.push_back({{"grantee_user_id", grantee}, {"grantee_email", user->value("email", "")}, {"created_at", now_text()}});
        list = std::move(kept);
        // A newer grant of one bucket takes the place of a waiting older one.
        auto& box = boxes_[grantee];
        std::erase_if(box, [&](const json& m) {
            // bucket_id can be null in a message, so it is compared as json; asking for it as a
            // string would throw. Grants from other senders or for other buckets stay.
            return m.value("kind", "") == "grant" && m.value("bucket_id", json()) == id &&
                   m.value("from_user_id", "") == r.user;
        });
        deliver(grantee, {{"from_user_id", r.user}, {"kind", "grant"}, {"bucket_id", id},
                          {"payload", r.body["sealed_grant"]}});
        return {204, nullptr};
    }
    // 8 is the length of "/grants/", so "/grants/u2" names "u2". Decoding comes after the cut
    // because ids arrive percent-encoded in the path.
    std::string grantee = url::percent_decode(tail.substr(8));
    auto before = list.size();
    json kept = json::array();
    for (const auto& e : list)
        if (e.value("grantee_user_id", "") != grantee) kept.push_back(e);
    // An unchanged size means that no row matched; the mailbox is then left untouched.
    if (kept.size() == before) return route_error(404, "no such grant", "not_found");
    list = std::move(kept);
    // A grant not accepted yet goes with it.
    std::erase_if(boxes_[grantee], [&](const json& m) {
        return m.value("kind", "") == "grant" && m.value("bucket_id", json()) == id && m.value("from_user_id", "") == r.user;
    });
    // The notice goes out whether or not the grant was still waiting in the box.
    deliver(grantee, {{"from_user_id", r.user}, {"kind", "revoked"}, {"bucket_id", id}, {"payload", ""}});
    return {204, nullptr};
}

FakeSharing::Answer FakeSharing::mailbox_route(const Request& r, const Directory& users) {
    std::lock_guard g(m_);
    if (r.path == "/v1/mailbox" && r.method == "GET") {
        // Reading removes nothing: a message stays until it is deleted by id or displaced by a
        // change of grant.
        json list = json::array();
        for (const auto& m : boxes_[r.user]) list.push_back(m);
        return {200, list};
    }
    if (r.path == "/v1/mailbox" && r.method == "POST") {
        if (!text_member(r.body, "to_user_id") || !text_member(r.body, "kind") || !text_member(r.body, "payload"))
            return route_error(400, "bad request", "bad_request");
        std::string to = r.body["to_user_id"];
        if (!users.by_id(to)) return route_error(404, "no such user", "not_found");
        // The sender is the calling user, whatever the body says, and a missing bucket_id becomes
        // null.
        json message{{"from_user_id", r.user}, {"kind", r.body["kind"]}, {"payload", r.body["payload"]},
                     {"bucket_id", r.body.value("bucket_id", json())}};
        deliver(to, std::move(message));
        // The message had no id, so deliver() used next_id_ and raised it by one: if it was 7, it
        // is now 8 and the id is 7. The lock held since the start keeps another delivery from
        // coming between.
        return {200, json{{"id", std::to_string(next_id_ - 1)}}};
    }
    if (r.method == "DELETE" && r.path.starts_with("/v1/mailbox/")) {
        std::string id = url::percent_decode(r.path.substr(12));
        // Only the caller's own box is searched, so the id of someone else's message gives a 404.
        auto& box = boxes_[r.user];
        auto n = std::erase_if(box, [&](const json& m) { return m.value("id", "") == id; });
        if (n == 0) return route_error(404, "no such message", "not_found");
        return {204, nullptr};
    }
    return route_error(405, "method not allowed", "method_not_allowed");
}

// Fills in only what is missing; a message that brings its own id uses up no number.
void FakeSharing::deliver(const std::string& to, json message) {
    if (!message.contains("id")) message["id"] = std::to_string(next_id_++);
    if (!message.contains("created_at")) message["created_at"] = now_text();
    if (!message.contains("bucket_id")) message["bucket_id"] = nullptr;
    boxes_[to].push_back(std::move(message));
}

// Lets a test place a message directly, without checking that the recipient exists. An id or
// created_at it sets is kept.
void FakeSharing::post(const std::string& to, json message) {
    std::lock_guard g(m_);
    deliver(to, std::move(message));
}

std::vector<json> FakeSharing::mailbox(const std::string& user) const {
    std::lock_guard g(m_);
    // find() is used because [] would add an empty box, which a const method can't do. The caller
    // gets a copy that later deliveries don't change.
    auto it = boxes_.find(user);
    return it == boxes_.end() ? std::vector<json>{} : it->second;
}

}  // namespace tb::testing
