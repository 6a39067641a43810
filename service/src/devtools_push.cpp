#include "devtools_push.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "book.hpp"
#include "devtools/push.hpp"
#include "item_fields.hpp"
#include "item_ops.hpp"
#include "params.hpp"
#include "secrets_api.hpp"
#include "secrets_records.hpp"
#include "service.hpp"
#include "text.hpp"

namespace tb::service::devtools_push {
namespace {

using crypto::SecretString;
using secrets::Provider;
using secrets::PushTarget;
using secrets::SecretsBook;

// Same kind, same place at the service: for Vercel the project and team,
// whatever its environments; for the others every field.
bool same_destination(const Provider& a, const Provider& b) {
    return std::visit(
        [](const auto& x, const auto& y) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (!std::is_same_v<X, std::decay_t<decltype(y)>>) return false;
            else if constexpr (std::is_same_v<X, secrets::Vercel>) return x.project == y.project && x.team == y.team;
            else return x == y;
        },
        a.dest, b.dest);
}

// The item the target's credential refers to, when it lies in `vault`
// itself: the vault resolve_credential reads is the target's own when the
// reference names none, else whatever the name resolves to (the word
// personal, an id text, "Personal" for a renamed default vault), so the
// spelling does not matter.
std::optional<std::string> own_token_item(const SecretsBook& book, const ProjectId& vault, const PushTarget& target) {
    if (!target.credential) return std::nullopt;
    auto ref = item_fields::SecretRef::parse(text::trim(target.credential->view()));
    if (!ref) return std::nullopt;
    if (ref->vault) {
        auto read = book.resolve_vault(*ref->vault);
        if (!read || read->first != vault) return std::nullopt;
    }
    return ref->name;
}

// Everything a push needs, taken from a copy of the book.
struct Plan {
    ProjectId vault;
    std::string name;
    PushTarget target;
    devtools::push::Values values;
    std::optional<std::string> own_token;  // taken out of the values
    SecretString token;
};

Outcome<Plan> plan(Service& s, const json::Value& params, bool dry_run) {
    const auto book = TRY(s.book());
    Plan out;
    out.vault = TRY(book.project(TRY(secrets_api::s(params, "vault"))))->manifest.id;
    out.name = TRY(secrets_api::s(params, "name"));
    auto p = book.projects.find(out.vault);
    if (p == book.projects.end()) return fail(Error::Kind::NotFound, "project");
    const secrets::Manifest& m = p->second.manifest;
    auto t = m.push_targets.find(out.name);
    if (t == m.push_targets.end() || t->second.deleted)
        return fail(Error::Kind::NotFound, fmt::format("push target {} in {}", out.name, m.name));
    out.target = t->second;
    auto slot = m.envs.find(out.target.env);
    if (slot == m.envs.end() || slot->second.deleted)
        return fail(Error::Kind::NotFound, fmt::format("the vault storage of target {} is gone", out.name));

    auto values = book.env_data(out.vault, out.target.env).values();
    for (auto& [name, value] : values) {
        out.values.emplace(name, SecretString(value));
        crypto::wipe(value.data(), value.size());
    }
    // The target's own API token is never pushed.
    if (auto own = own_token_item(book, out.vault, out.target); own && out.values.erase(*own)) out.own_token = own;

    // The application takes a push's token only from the target: its
    // lookup of environment variables answers that none is set.
    auto no_variables = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    if (!dry_run) out.token = TRY(devtools::push::resolve_credential(book, out.vault, out.target, no_variables));
    return out;
}

}  // namespace

Reply targets(Service& s, const json::Value& params) {
    const auto book = TRY(s.book());
    const auto* vault = TRY(book.project(TRY(secrets_api::s(params, "vault"))));
    return secrets_records::push_target_entries(vault->manifest.push_targets);
}

Reply target_set(Service& s, const json::Value& params) {
    const Provider provider = TRY(devtools::push::parse_spec(TRY(secrets_api::s(params, "spec"))));
    std::optional<SecretString> credential;
    if (const std::string* given = text_param(params, "credential"))
        if (auto trimmed = text::trim(*given); !trimmed.empty()) credential.emplace(trimmed);
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        auto [vault, env] = TRY(secrets_api::vault_ids(book, params));
        const std::string name = TRY(secrets_api::s(params, "name"));
        std::optional<SecretString> saved = credential;
        if (!saved) {
            const auto& stored = book.projects.at(vault).manifest.push_targets;
            auto old = stored.find(name);
            if (old != stored.end() && !old->second.deleted && same_destination(old->second.provider, provider))
                saved = old->second.credential;
        }
        TRY_VOID(devtools::push::set_target(book, vault, name, env, provider, std::move(saved), *s.clock));
        return json::Value(nullptr);
    });
}

Reply target_remove(Service& s, const json::Value& params) {
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        const ProjectId vault = TRY(book.project(TRY(secrets_api::s(params, "vault"))))->manifest.id;
        const std::string name = TRY(secrets_api::s(params, "name"));
        TRY_VOID(devtools::push::remove_target(book, vault, name, *s.clock));
        return json::Value(nullptr);
    });
}

Task<Outcome<Pushed>> push(Service& s, const json::Value& params) {
    const bool dry_run = secrets_api::is_true(params, "dry_run");
    const bool prune = secrets_api::is_true(params, "prune");
    auto planned = plan(s, params, dry_run);
    CO_TRY(planned);
    devtools::push::Endpoints endpoints = s.push_endpoints ? *s.push_endpoints : devtools::push::Endpoints::defaults();
    const Provider pushed_to = planned->target.provider;
    auto pushing = devtools::push::push(planned->name, std::move(planned->token), planned->target,
                                        std::move(planned->values), std::move(endpoints), prune, dry_run);
    auto done = co_await std::move(pushing);
    CO_TRY(done);
    if (planned->own_token) done->report.skipped.insert_or_assign(*planned->own_token, "this target's own API token");
    json::Value report = json::to_value(done->report);
    if (dry_run) co_return Pushed{std::move(report), false};

    // The book may have changed during the push: only the stamp of a target
    // that still goes where this push went is stored, over whatever else
    // the stored target holds now.
    auto stamped = s.edit_book([&](SecretsBook& book) -> Outcome<void> {
        auto p = book.projects.find(planned->vault);
        if (p == book.projects.end()) return {};
        auto& stored = p->second.manifest.push_targets;
        auto t = stored.find(planned->name);
        if (t == stored.end() || t->second.deleted || t->second.provider != pushed_to) return {};
        t->second.pushed = done->pushed;
        t->second.last_pushed_at = s.clock->now();
        t->second.updated_at = item_ops::next_stamp(t->second.updated_at, *s.clock);
        return {};
    });
    CO_TRY(stamped);
    co_return Pushed{std::move(report), true};
}

}  // namespace tb::service::devtools_push
