/*
 * Finds items in the secrets book and hands out single fields of them. search walks the vaults,
 * their environments and their items, ranks each match and returns the best ones; the "id" in a
 * result is the item's encoded location, which reveal decodes and follows back to the item. The
 * two command handlers fetch the book from the service, fill in defaults and pass it on, so search
 * and reveal themselves work on any book.
 */
#include <algorithm>
#include <set>
#include <vector>

#include "autofill/item_ref.hpp"
#include "book.hpp"
#include "desk_commands.hpp"
#include "params.hpp"
#include "secrets_api.hpp"
#include "service.hpp"
#include "text.hpp"
#include "totp.hpp"

namespace tb::service::desktop_api {
namespace {

using secrets::SecretItem;

constexpr std::uint64_t default_limit = 30;

json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// Case matters here, so both sides must already be in lower case.
bool contains(const std::string& hay, std::string_view q) { return hay.find(q) != std::string::npos; }

// 0 to 3, best first; none when the item does not match. An empty query
// matches everything at 3.
std::optional<int> rank(std::string_view q, std::string_view name, const SecretItem& item, std::string_view vault) {
    // q must come trimmed and lowered, as search passes it. For "git", an item named "GitHub" gets
    // 0, "My Git" 1, "Deploy" with the username "git-bot" 2, and an item that matches only by its
    // vault "Git keys" 3.
    if (q.empty()) return 3;
    const std::string lname = text::lower(name);
    if (lname.starts_with(q)) return 0;
    if (contains(lname, q)) return 1;
    if (item.username && contains(text::lower(*item.username), q)) return 2;
    if (item.url && contains(text::lower(*item.url), q)) return 2;
    if (contains(text::lower(vault), q)) return 3;
    return std::nullopt;
}

json::Value result(const ProjectId& vault, const EnvId& env, const std::string& vault_name, const std::string& name,
                   const SecretItem& item) {
    json::Value out = json::Value::object();
    out["has_totp"] = item.totp.has_value();
    // Made from name, vault and environment, not from the item's own id, because reveal looks the
    // item up by these three and an item may have no id of its own.
    out["id"] = autofill::ItemRef{name, vault, env}.encode();
    out["item_id"] = item.id ? json::Value(item.id->to_string()) : json::Value(nullptr);
    out["kind"] = std::string(item.kind.name());
    out["name"] = name;
    out["subtitle"] = text_or_null(item.subtitle());
    out["summary"] = text_or_null(secrets_api::item_summary(item));
    out["updated_at"] = item.updated_at.rfc3339();
    out["url"] = text_or_null(item.url);
    out["username"] = text_or_null(item.username);
    out["vault"] = vault_name;
    return out;
}

}  // namespace

json::Value search(const secrets::SecretsBook& book, std::string_view query, std::uint64_t limit) {
    // A query of blanks alone becomes empty here and so lists everything.
    const std::string q = text::lower(text::trim(query));
    struct Hit {
        int rank;
        json::Value result;
    };
    std::vector<Hit> hits;
    std::set<ItemId> seen;
    for (const auto& [vault_id, project] : book.projects) {
        if (project.manifest.deleted) continue;
        const std::string& vault_name = project.manifest.name;
        for (const auto& [env_id, meta] : project.manifest.envs) {
            if (meta.deleted) continue;
            // The manifest can name an environment whose data the book does not hold; it is passed
            // over.
            auto data = project.envs.find(env_id);
            if (data == project.envs.end()) continue;
            for (const auto& [name, item] : data->second.items) {
                // Has to come before the duplicate check: a deleted copy must not claim the id and
                // hide a live copy found later. Items without an id are not checked for
                // duplicates.
                if (item.deleted || item.kind == secrets::ItemKind::passkey) continue;
                // Only the first copy in walk order counts, matching or not.
                if (item.id && !seen.insert(*item.id).second) continue;
                auto r = rank(q, name, item, vault_name);
                if (!r) continue;
                hits.push_back({*r, result(vault_id, env_id, vault_name, name, item)});
            }
        }
    }
    // Lower rank first, then the latest update; a name that starts with the query stays ahead of a
    // newer item that only contains it. Full ties keep the walk order. The times are compared as
    // text, which follows time only while rfc3339() writes them all in one zone and one width.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.result["updated_at"].get_ref<const std::string&>() > b.result["updated_at"].get_ref<const std::string&>();
    });
    json::Value out = json::Value::array();
    for (auto& h : hits) {
        // Cut only after sorting, so the limit drops the weakest matches; 0 gives an empty array.
        if (out.size() >= limit) break;
        out.push_back(std::move(h.result));
    }
    return out;
}

Outcome<json::Value> reveal(const secrets::SecretsBook& book, std::string_view id, std::string_view field,
                            const Clock& clock) {
    auto ref = autofill::ItemRef::decode(id);
    if (!ref) return std::unexpected(Failure(std::move(ref).error()));
    auto project = book.projects.find(ref->project);
    // A missing vault, environment or name gets the same answer, so the caller does not learn
    // which step failed.
    if (project == book.projects.end()) return failed("no such item");
    auto data = project->second.envs.find(ref->env);
    if (data == project->second.envs.end()) return failed("no such item");
    const SecretItem* item = data->second.get(ref->name);
    if (!item) return failed("no such item");
    auto text = [](std::string_view t) { return json::Value{{"text", t}}; };
    if (field == "value") return text(item->value.view());
    if (field == "username") {
        if (!item->username) return failed("no username");
        return text(*item->username);
    }
    if (field == "url") {
        if (!item->url) return failed("no url");
        return text(*item->url);
    }
    if (field == "totp") {
        if (!item->totp) return failed("this item has no two-factor code");
        // The stored text is parsed at each reveal, so an unusable one shows up only here. The
        // code goes out with its remaining time and period, as it is valid only briefly.
        auto t = totp::Totp::parse(item->totp->view());
        if (!t) return std::unexpected(Failure(std::move(t).error()));
        auto now = t->now(clock);
        return json::Value{{"text", now.code}, {"remaining", now.remaining}, {"period", now.period}};
    }
    // Reached only by names other than the four above, which are therefore answered first.
    auto named = item->field(field);
    if (!named) return failed("this item has no " + std::string(field));
    return text(*named);
}

Task<Reply> desktop_search(Service& s, const json::Value& params) {
    auto book = s.book();
    CO_TRY(book);
    const std::string* query = text_param(params, "query");
    // A missing query counts as empty: each item then ranks 3, so with no limit given the reply is
    // the 30 items updated last.
    co_return search(*book, query ? std::string_view(*query) : std::string_view(), unsigned_param(params, "limit").value_or(default_limit));
}

Task<Reply> desktop_reveal(Service& s, const json::Value& params) {
    auto book = s.book();
    CO_TRY(book);
    const std::string* id = text_param(params, "id");
    if (!id) co_return failed("id");
    const std::string* field = text_param(params, "field");
    co_return reveal(*book, *id, field ? std::string_view(*field) : std::string_view("value"), *s.clock);
}

}  // namespace tb::service::desktop_api
