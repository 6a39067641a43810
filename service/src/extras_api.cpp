/*
 * Answers two families of commands: tools that need no secrets book (password generation and
 * strength, leak counts, QR codes, parsing of two-factor URIs) and extras over the book (codes,
 * audit, breach watch, history, trash). tools_call and secrets_extra choose a handler by name, and
 * the handler reads its parameters, works on the book or configuration and builds JSON, largely
 * through the record functions near the end. Book changes go through the service's edit calls and
 * breach watch state through update_cfg. secrets_extra also tells its caller whether the command
 * changed the book.
 */
#include "extras_api.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <set>

#include "audit.hpp"
#include "book.hpp"
#include "breach_watch.hpp"
#include "item_fields.hpp"
#include "params.hpp"
#include "passgen.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "text.hpp"
#include "totp.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

#ifndef TB_RANGE_URL
#error "TB_RANGE_URL names the leaked-password range service"
#endif

namespace tb::service::extras_api {

// Fixed at build time by the macro; pwned_url falls back to it.
const std::string_view default_range_url = TB_RANGE_URL;

namespace {

// Keeps the key in the reply with null for an absent text, so an absent text and an empty one stay
// distinct.
json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// Only a JSON true counts: a missing key, the text "true" or the number 1 all read as false.
bool is_true(const json::Value& params, std::string_view key) {
    const json::Value* v = param(params, key);
    return v && v->is_boolean() && v->get<bool>();
}

// ---- tools ----

Reply passgen_reply(const json::Value& params) {
    passgen::Recipe recipe{passgen::Recipe::Chars{}};
    // Null and {} both mean the default character recipe. Any other value has to parse as a
    // recipe, so an empty array is not taken as the default.
    if (!params.is_null() && !(params.is_object() && params.empty())) {
        auto read = json::from_value<passgen::Recipe>(params);
        if (!read) return failed("bad recipe: " + read.error().message());
        recipe = std::move(*read);
    }
    auto password = TRY(recipe.generate());
    const double bits = recipe.entropy_bits();
    // The entropy can be non-finite, which JSON has no number for, so it is sent as null.
    return json::Value{{"password", std::string(password.view())},
                       {"bits", std::isfinite(bits) ? json::Value(bits) : json::Value(nullptr)},
                       {"strength", json::to_value(passgen::strength(password.view()))}};
}

// A missing password is scored as the empty text rather than refused. Entries of "inputs" that are
// not strings are skipped without an error.
Reply strength_reply(const json::Value& params) {
    const std::string* password = text_param(params, "password");
    std::vector<std::string> inputs;
    if (const json::Value* list = param(params, "inputs"); list && list->is_array())
        for (const auto& v : *list)
            if (v.is_string()) inputs.push_back(v.get<std::string>());
    return json::to_value(passgen::strength(password ? std::string_view(*password) : std::string_view(), inputs));
}

Reply qr_reply(const json::Value& params) {
    auto data = TRY(s(params, "data"));
    // Cleared first because errno is read only after a failure, and an ERANGE left by an earlier
    // call would be mistaken for data that is too long.
    errno = 0;
    // A text with a NUL in it cannot go through the mode-choosing encoder,
    // which reads a C string; it is encoded as bytes instead.
    QRcode* raw = data.find('\0') == std::string::npos
                      ? QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
                      : QRcode_encodeData(static_cast<int>(data.size()),
                                          reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M);
    // Takes ownership before the null check, so each later return releases the symbol through the
    // library's own function; a null pointer is not passed to it.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, QRcode_free);
    if (!code) {
        if (errno == ERANGE) return failed("the data is too long for a QR code");
        return failed("the data cannot be put in a QR code");
    }
    json::Value rows = json::Value::array();
    // The symbol is square and stored row by row, one byte per module. At width 21, the module at
    // x = 2, y = 1 is byte 1 * 21 + 2 = 23. Only the lowest bit tells dark from light; the higher
    // bits hold other facts about the module and have to be masked off.
    const int width = code->width;
    for (int y = 0; y < width; ++y) {
        std::string row(static_cast<std::size_t>(width), '0');
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1) row[static_cast<std::size_t>(x)] = '1';
        rows.push_back(std::move(row));
    }
    return json::Value{{"rows", std::move(rows)}, {"size", width}};
}

Reply totp_parse_reply(const Service& svc, const json::Value& params) {
    auto uri = TRY(s(params, "uri"));
    auto t = TRY(totp::Totp::parse(uri));
    json::Value out = totp_json(t, *svc.clock);
    // Written back from the parsed value, not echoed, so the caller gets the URI in the form
    // to_uri gives it.
    out["uri"] = std::string(t.to_uri().view());
    return out;
}

Task<Reply> pwned_reply(const json::Value& params) {
    auto password = s(params, "password");
    CO_TRY(password);
    // A list of one, as pwned_counts takes several passwords; its answer is therefore at index 0.
    // The view points into password, which lives in the coroutine's frame and so lasts through the
    // wait.
    const std::string_view one[] = {*password};
    auto counts = co_await passgen::pwned_counts(one, pwned_url(params));
    CO_TRY(counts);
    co_return json::Value{{"count", counts->at(0)}};
}

// ---- extras ----

json::Value not_run(std::string_view reason, std::size_t unseen) {
    return json::Value{{"checked", false}, {"new", json::Value::array()}, {"reason", reason}, {"unseen", unseen}};
}

// A non-empty "id" decides alone: if it is malformed or unknown the call fails, without trying
// vault and name. Only without an id are the vault and "name" used.
Outcome<json::Value> totp_reply(Service& svc, const json::Value& params) {
    auto book = TRY(svc.book());
    std::optional<secrets::SecretItem> item;
    if (const std::string* id_text = text_param(params, "id"); id_text && !id_text->empty()) {
        auto id = ItemId::parse(*id_text);
        if (!id) return failed("bad id");
        auto found = book.item_by_id(*id);
        if (!found) return failed("no such secret");
        item = std::move(found->second);
    } else {
        auto [vault, env] = TRY(ids(book, params));
        auto data = book.env_data(vault, env);
        auto name = TRY(s(params, "name"));
        const secrets::SecretItem* live = data.get(name);
        if (!live) return failed("no such secret");
        // Copied because live points into data, which ends with this block, while the item is used
        // after it.
        item = *live;
    }
    if (!item->totp) return failed("this secret has no two-factor code");
    auto t = TRY(totp::Totp::parse(item->totp->view()));
    return totp_json(t, *svc.clock);
}

// Codes keyed by item id. With "vault" given only that vault is walked; otherwise the live vaults
// of the shown workspaces are, leaving out those without a store.
Outcome<json::Value> totp_all_reply(Service& svc, const json::Value& params) {
    auto book = TRY(svc.book());
    auto shown = TRY(workspaces::shown(svc));
    std::vector<std::pair<ProjectId, EnvId>> walk;
    if (const std::string* v = text_param(params, "vault"); v && !v->empty()) {
        walk.push_back(TRY(ids(book, params)));
    } else {
        for (const auto& [id, project] : book.projects) {
            if (project.manifest.deleted || !shown.shows(project.team)) continue;
            if (auto env = project.store()) walk.emplace_back(id, *env);
        }
    }
    json::Value out = json::Value::object();
    for (const auto& [vault, env] : walk) {
        auto data = book.env_data(vault, env);
        for (const auto& [name, item] : data.items) {
            if (item.deleted || !item.id || !item.totp) continue;
            const std::string key = item.id->to_string();
            // An item that sits in several vaults gets one entry, under the name it has in the
            // first vault walked; "vaults" then lists its places. With the same id in vaults A and
            // B, the visit to B stops here.
            if (out.contains(key)) continue;
            auto t = totp::Totp::parse(item.totp->view());
            // One unreadable two-factor secret is left out instead of failing the whole list.
            if (!t) continue;
            json::Value code = totp_json(*t, *svc.clock);
            code["name"] = name;
            json::Value places = json::Value::array();
            for (const auto& loc : book.item_vaults(*item.id))
                places.push_back({{"id", loc.vault_id.to_string()}, {"name", loc.vault}});
            code["vaults"] = std::move(places);
            out[key] = std::move(code);
        }
    }
    return out;
}

// Audits only the shown projects. Without "breaches" it stays local and records nothing.
Task<Reply> audit_reply(Service& svc, const json::Value& params) {
    auto shown = svc.shown_book();
    CO_TRY(shown);
    auto whole = svc.book();
    CO_TRY(whole);
    // Tells whether the shown book leaves any project out: with 5 projects in the whole book and 4
    // shown it is false, and the audit then may not stand in for a full breach check.
    const bool covers_all = shown->projects.size() == whole->projects.size();
    if (!is_true(params, "breaches")) co_return json::to_value(audit::audit(*shown, *svc.clock));

    auto checked = co_await audit::audit_with_breaches(*shown, pwned_url(params), *svc.clock);
    // A failed leak lookup does not fail the audit: the local result is sent with "breach_error"
    // added, and the breach watch stays untouched.
    if (!checked) {
        json::Value out = json::to_value(audit::audit(*shown, *svc.clock));
        out["breach_error"] = checked.error().text();
        co_return out;
    }
    const Time now = svc.clock->now();
    // A full audit is recorded as a breach watch result. One over part of the book only marks the
    // earlier findings seen, since it says nothing about the projects it left out.
    auto stored = svc.update_cfg([&](VaultConfig& cfg) {
        if (covers_all) cfg.breach_watch.record(*shown, *checked, now, true);
        else cfg.breach_watch.mark_seen();
    });
    CO_TRY(stored);
    co_return json::to_value(*checked);
}

// Reads and writes in one command: without a boolean "enabled" nothing is stored. The
// configuration is fetched after the update, so the reply shows the new setting.
Outcome<json::Value> watch_reply(Service& svc, const json::Value& params) {
    if (const json::Value* on = param(params, "enabled"); on && on->is_boolean()) {
        const bool enabled = on->get<bool>();
        TRY_VOID(svc.update_cfg([&](VaultConfig& cfg) { cfg.breach_watch.enabled = enabled; }));
    }
    auto cfg = TRY(svc.cfg());
    return watch_json(cfg->breach_watch);
}

// The periodic check, over the whole book rather than the shown part. Nothing is recorded unless
// the lookup succeeds.
Task<Reply> watch_run_reply(Service& svc, const json::Value& params) {
    auto cfg = svc.cfg();
    CO_TRY(cfg);
    const auto& watch = (*cfg)->breach_watch;
    // Tested before "force", so forcing a run skips only the waiting time and never overrides a
    // watch that is switched off.
    if (!watch.enabled) co_return not_run("off", watch.unseen.size());
    if (!is_true(params, "force") && !watch.due(svc.clock->now())) co_return not_run("not_due", watch.unseen.size());

    auto book = svc.book();
    CO_TRY(book);
    auto checked = co_await audit::audit_with_breaches(*book, pwned_url(params), *svc.clock);
    // Any failure of the check is reported as "offline", as a normal reply and not an error.
    if (!checked) co_return not_run("offline", watch.unseen.size());

    const Time now = svc.clock->now();
    struct Recorded {
        std::vector<audit::Finding> fresh;
        std::size_t unseen = 0;
    };
    // The fresh findings and the unseen count are taken inside the same update, so the count
    // already reflects what this run recorded.
    auto recorded = svc.update_cfg([&](VaultConfig& c) {
        Recorded r;
        r.fresh = c.breach_watch.record(*book, *checked, now, false);
        r.unseen = c.breach_watch.unseen.size();
        return r;
    });
    CO_TRY(recorded);
    json::Value fresh = json::Value::array();
    for (const auto& f : recorded->fresh)
        fresh.push_back({{"name", f.name},
                         {"pwned", f.pwned ? json::Value(*f.pwned) : json::Value(nullptr)},
                         {"vault", f.vault},
                         {"vault_id", f.vault_id.to_string()}});
    co_return json::Value{{"checked", true}, {"new", std::move(fresh)}, {"unseen", recorded->unseen}};
}

// Marks first and reads the configuration afterwards, so the reply describes the state after the
// change.
Outcome<json::Value> watch_seen_reply(Service& svc) {
    TRY_VOID(svc.update_cfg([](VaultConfig& cfg) { cfg.breach_watch.mark_seen(); }));
    auto cfg = TRY(svc.cfg());
    return watch_json(cfg->breach_watch);
}

// ---- history and trash ----

Outcome<json::Value> history_reply(Service& svc, const json::Value& params) {
    auto book = TRY(svc.book());
    auto [vault, env] = TRY(ids(book, params));
    auto name = TRY(s(params, "name"));
    return versions_json(book.item_history(vault, env, name));
}

// The version is picked by its writing time, which version_json gives as "written_at". The time is
// parsed before the edit starts, so a malformed one never reaches the book.
Outcome<json::Value> restore_version_reply(Service& svc, const json::Value& params) {
    auto text = TRY(s(params, "written_at"));
    auto written_at = Time::parse(text);
    if (!written_at) return std::unexpected(Failure(std::move(written_at).error()).context("written_at"));
    return svc.edit_book_adding([&](secrets::SecretsBook& book) -> Outcome<json::Value> {
        // Vault and name are resolved against the book being edited, not a copy read earlier.
        auto [vault, env] = TRY(ids(book, params));
        auto name = TRY(s(params, "name"));
        TRY_VOID(book.restore_version(vault, env, name, *written_at, *svc.clock));
        return json::Value(nullptr);
    });
}

// Lists from the shown book, so trash in hidden workspaces does not appear; emptying all trash
// below keeps to the same limit.
Outcome<json::Value> trash_reply(Service& svc) {
    auto book = TRY(svc.shown_book());
    return trash_list_json(book.trash());
}

Outcome<json::Value> trash_restore_reply(Service& svc, const json::Value& params) {
    std::optional<std::string> as_name;
    // A blank "as_name" counts as absent, and the new-name check is then skipped.
    if (const std::string* t = text_param(params, "as_name"); t && !text::trim(*t).empty()) {
        as_name = std::string(text::trim(*t));
        // A name chosen now may not hold a field separator.
        TRY_VOID(item_fields::check_new_item_name(*as_name));
    }
    return svc.edit_book_adding([&](secrets::SecretsBook& book) -> Outcome<json::Value> {
        auto [vault, env] = TRY(ids(book, params));
        auto name = TRY(s(params, "name"));
        // Not inside the braces: an early return from there leaks what they built.
        auto restored = TRY(book.restore_from_trash(vault, env, name, as_name, *svc.clock));
        return json::Value{{"name", std::move(restored)}};
    });
}

// With "all" true the vault and name are ignored. The reply gives the number of entries purged.
Outcome<json::Value> trash_purge_reply(Service& svc, const json::Value& params) {
    const bool all = is_true(params, "all");
    // Read before the edit, so a failure here leaves the book alone.
    auto shown = TRY(workspaces::shown(svc));
    return svc.edit_book([&](secrets::SecretsBook& book) -> Outcome<json::Value> {
        std::size_t purged = 0;
        if (all) {
            // A copy cut down to the shown workspaces. It supplies the list of entries while the
            // purges change the real book, so the loop does not walk what it is changing.
            secrets::SecretsBook visible = book;
            std::erase_if(visible.projects, [&](const auto& e) { return !shown.shows(e.second.team); });
            // Equal counts mean that nothing was hidden, so the whole trash can go in one call.
            // With 5 projects and 1 hidden, only the entries of the other 4 are purged, one at a
            // time.
            if (visible.projects.size() == book.projects.size()) {
                purged = book.empty_trash();
            } else {
                for (const auto& e : visible.trash())
                    if (book.purge(e.vault_id, e.env, e.name)) ++purged;
            }
        } else {
            auto [vault, env] = TRY(ids(book, params));
            auto name = TRY(s(params, "name"));
            // Unlike in the loop above, where a failed purge is just not counted, a failure here
            // is returned to the caller.
            TRY_VOID(book.purge(vault, env, name));
            purged = 1;
        }
        return json::Value{{"purged", purged}};
    });
}

}  // namespace

// ---- reply records ----

json::Value version_json(const secrets::SecretItem& item) {
    return json::Value{{"value", std::string(item.value.view())},
                       {"kind", std::string(item.kind.name())},
                       {"username", text_or_null(item.username)},
                       {"url", text_or_null(item.url)},
                       {"note", text_or_null(item.note)},
                       {"has_totp", item.totp.has_value()},
                       {"fields", json::to_value(item.fields)},
                       {"card", item.card ? json::to_value(*item.card) : json::Value(nullptr)},
                       {"identity", item.identity ? json::to_value(*item.identity) : json::Value(nullptr)},
                       {"written_at", item.updated_at.rfc3339()}};
}

json::Value versions_json(const std::vector<secrets::SecretItem>& items) {
    json::Value out = json::Value::array();
    for (const auto& item : items) out.push_back(version_json(item));
    return out;
}

// "vault" and "name" describe the entry itself, while "vaults" lists its places, each with the
// item's name there. The "item" part includes the plain value, as in version_json.
json::Value trash_json(const secrets::TrashEntry& e) {
    json::Value places = json::Value::array();
    for (const auto& p : e.vaults)
        places.push_back({{"id", p.vault_id.to_string()}, {"name", p.vault}, {"item_name", p.item_name}});
    return json::Value{{"vault_id", e.vault_id.to_string()},
                       {"vault", e.vault},
                       {"name", e.name},
                       {"item", version_json(e.item)},
                       {"deleted_at", e.deleted_at.rfc3339()},
                       {"purge_at", e.purge_at.rfc3339()},
                       {"item_id", e.item.id ? json::Value(e.item.id->to_string()) : json::Value(nullptr)},
                       {"vaults", std::move(places)}};
}

json::Value trash_list_json(const std::vector<secrets::TrashEntry>& entries) {
    json::Value out = json::Value::array();
    for (const auto& e : entries) out.push_back(trash_json(e));
    return out;
}

json::Value totp_json(const totp::Totp& t, const Clock& clock) {
    // Code, period and remaining time come from one reading of the clock; separate readings could
    // pair a code with the time left of the next one.
    auto now = t.now(clock);
    return json::Value{{"code", now.code},
                       {"period", now.period},
                       {"remaining", now.remaining},
                       {"issuer", text_or_null(t.issuer)},
                       {"account", text_or_null(t.account)},
                       {"digits", t.digits}};
}

json::Value watch_json(const breach_watch::BreachWatch& w) {
    // Whole hours, rounded down: an interval of 90 minutes would be shown as 1.
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(breach_watch::check_every()).count();
    return json::Value{
        {"enabled", w.enabled},
        {"last_checked", w.last_checked ? json::Value(w.last_checked->rfc3339()) : json::Value(nullptr)},
        {"unseen", w.unseen.size()},
        {"every_hours", hours}};
}

// A non-empty "pwned_url" replaces the default service for this call only; nothing is stored.
std::string pwned_url(const json::Value& params) {
    if (const std::string* url = text_param(params, "pwned_url"); url && !url->empty()) return *url;
    return std::string(default_range_url);
}

// ---- handlers ----

Task<Reply> tools_call(Service& svc, std::string_view name, const json::Value& params) {
    if (name == "passgen") co_return passgen_reply(params);
    if (name == "password_strength") co_return strength_reply(params);
    if (name == "password_pwned") co_return co_await pwned_reply(params);
    if (name == "qr_matrix") co_return qr_reply(params);
    if (name == "totp_parse") co_return totp_parse_reply(svc, params);
    co_return std::unexpected(unknown_method(name));
}

// The flag in the reply is true for the three commands that edit the book and false for the
// others, including those that only change the breach watch's configuration.
Task<Outcome<ExtraReply>> secrets_extra(Service& svc, std::string_view name, const json::Value& params) {
    // Starts as the unknown-method error. A name that matches no branch leaves it in place, and
    // the check in the last branch returns it.
    Reply r = std::unexpected(unknown_method(name));
    if (name == "secrets_totp") r = totp_reply(svc, params);
    else if (name == "secrets_totp_all") r = totp_all_reply(svc, params);
    else if (name == "secrets_audit") r = co_await audit_reply(svc, params);
    else if (name == "secrets_breach_watch") r = watch_reply(svc, params);
    else if (name == "secrets_breach_watch_run") r = co_await watch_run_reply(svc, params);
    else if (name == "secrets_breach_watch_seen") r = watch_seen_reply(svc);
    else if (name == "secrets_item_history") r = history_reply(svc, params);
    else if (name == "secrets_trash") r = trash_reply(svc);
    else {
        // The rest change the book; a failure starts no sync.
        if (name == "secrets_restore_version") r = restore_version_reply(svc, params);
        else if (name == "secrets_trash_restore") r = trash_restore_reply(svc, params);
        else if (name == "secrets_trash_purge") r = trash_purge_reply(svc, params);
        // Has to come before the value is taken: it returns both an unknown name and a failed edit
        // as errors, so the true flag goes out only with a successful change.
        CO_TRY(r);
        co_return ExtraReply{std::move(*r), true};
    }
    CO_TRY(r);
    co_return ExtraReply{std::move(*r), false};
}

}  // namespace tb::service::extras_api
