#include "secrets_api.hpp"

#include "book.hpp"
#include "item_fields.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::secrets_api {

namespace {

json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

bool injectable(const secrets::SecretItem& item, std::string_view name) {
    using K = secrets::ItemKind;
    switch (item.kind) {
        case K::api_key:
        case K::password:
        case K::note:
        case K::text:
        case K::ssh_key: return item_fields::is_env_var_name(name);
        default: return false;
    }
}

}  // namespace

json::Value item_json(const secrets::SecretsBook& book, const ProjectId& vault, const EnvId& env,
                      std::string_view name, const secrets::SecretItem& item, const Clock& clock) {
    json::Value copies = json::Value::array();
    if (item.id)
        for (const auto& loc : book.item_vaults(*item.id))
            copies.push_back({{"id", loc.vault_id.to_string()},
                              {"item_name", loc.name},
                              {"name", loc.vault},
                              {"reference", book.reference(loc.vault_id, loc.name)}});
    const auto expires_in = item_fields::document_expires_in(item, clock.now());
    const bool expired =
        item.card ? item.card->expired(clock.now()) || (expires_in && *expires_in < 0) : expires_in && *expires_in < 0;
    const auto summary = item_summary(item);
    const auto subtitle = item.subtitle();
    json::Value out = json::Value::object();
    out["card"] = item.card ? json::to_value(*item.card) : json::Value(nullptr);
    out["details"] = json::Value(item.details);
    out["expired"] = expired;
    out["expires_in_days"] = expires_in ? json::Value(*expires_in) : json::Value(nullptr);
    out["fields"] = json::to_value(item.fields);
    out["has_totp"] = item.totp.has_value();
    out["id"] = item.id ? json::Value(item.id->to_string()) : json::Value(nullptr);
    out["identity"] = item.identity ? json::to_value(*item.identity) : json::Value(nullptr);
    out["injectable"] = injectable(item, name);
    out["kind"] = std::string(item.kind.name());
    out["name"] = std::string(name);
    out["note"] = text_or_null(item.note);
    out["reference"] = book.reference(vault, name);
    out["rotate_days"] = item.rotate_days ? json::Value(*item.rotate_days) : json::Value(nullptr);
    out["subtitle"] = text_or_null(subtitle);
    out["summary"] = text_or_null(summary);
    out["updated_at"] = item.updated_at.rfc3339();
    out["url"] = text_or_null(item.url);
    out["username"] = text_or_null(item.username);
    out["value"] = std::string(item.value.view());
    out["value_changed_at"] = item.value_changed_at.value_or(item.updated_at).rfc3339();
    out["vault"] = book.projects.at(vault).manifest.name;
    out["vault_id"] = vault.to_string();
    out["vaults"] = std::move(copies);
    out["versions"] = book.item_history(vault, env, name).size();
    return out;
}

std::optional<std::string> item_summary(const secrets::SecretItem& item) {
    using K = secrets::ItemKind;
    if (item.kind == K::card) {
        const std::string_view number = item.value.view();
        std::string brand = item_fields::card_brand(number);
        std::string out = (brand.empty() ? std::string("card") : brand) + " \u2022\u2022\u2022\u2022 " +
                          item_fields::last4(number);
        if (item.card)
            if (auto expiry = item.card->expiry(); !expiry.empty()) out += " \u00b7 " + expiry;
        return out;
    }
    if (item.kind == K::identity) {
        if (!item.identity) return std::nullopt;
        auto summary = item.identity->summary();
        if (summary.empty()) return std::nullopt;
        return summary;
    }
    return item_fields::details_summary(item);
}

json::Value loc_json(const secrets::ItemLoc& loc) {
    return {{"id", loc.item_id.to_string()},
            {"name", loc.name},
            {"updated_at", loc.updated_at.rfc3339()},
            {"vault", loc.vault},
            {"vault_id", loc.vault_id.to_string()}};
}

Outcome<std::string> s(const json::Value& params, std::string_view key) {
    const std::string* t = text_param(params, key);
    if (!t || t->empty()) return failed("missing " + std::string(key));
    return *t;
}

std::optional<std::string> opt(const json::Value& params, std::string_view key) {
    const std::string* t = text_param(params, key);
    if (!t) return std::nullopt;
    auto trimmed = text::trim(*t);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

Outcome<std::optional<ItemId>> item_id(const json::Value& params, std::string_view key) {
    auto text = opt(params, key);
    if (!text) return std::nullopt;
    auto id = ItemId::parse(*text);
    if (!id) return failed("bad " + std::string(key));
    return *id;
}

Outcome<std::pair<ProjectId, EnvId>> vault_ids(const secrets::SecretsBook& book, const json::Value& params) {
    auto vault = TRY(s(params, "vault"));
    return TRY(book.resolve_vault(vault));
}

Outcome<item_fields::CardInfo> card_from_json(const json::Value& card) {
    // A member the value lacks, or holds as null, is left out, which the
    // card reads as its default.
    json::Value picked = json::Value::object();
    for (const char* key : {"holder", "cvv", "pin", "exp_month", "exp_year"})
        if (const json::Value* v = param(card, key); v && !v->is_null()) picked[key] = *v;
    auto read = json::from_value<item_fields::CardInfo>(picked);
    if (!read) return std::unexpected(Failure(std::move(read).error()).context("card"));
    if (const std::string* expiry = text_param(card, "expiry"); expiry && !text::trim(*expiry).empty()) {
        auto parsed = TRY(item_fields::parse_expiry(*expiry));
        read->exp_month = parsed.month;
        read->exp_year = parsed.year;
    }
    return std::move(*read);
}

Task<Reply> sync(Service& s) {
    auto running = s.secrets_sync();
    co_return co_await std::move(running);
}

}  // namespace tb::service::secrets_api
