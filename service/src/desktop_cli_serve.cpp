// The requests of the command-line socket, one connection at a time.
#include <fmt/format.h>

#include <algorithm>

#include "book.hpp"
#include "browser/frames.hpp"
#include "browser/reply.hpp"
#include "desktop_cli.hpp"
#include "params.hpp"
#include "vault.hpp"

namespace tb::service::desktop_api::cli {
namespace {

using secrets::EnvData;
using secrets::SecretsBook;

// The separator goes in only once out holds text, so {"a", "b"} with ", " gives "a, b" and an
// empty list gives an empty text.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// The member's text elements; none when it is not an array.
std::vector<std::string> texts(const json::Value& request, std::string_view key) {
    std::vector<std::string> out;
    auto v = param(request, key);
    if (!v || !v->is_array()) return out;
    // Elements of another type are skipped without an error, so [1, "x"] gives just "x".
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// A member that text_param does not find and one that holds an empty text both come back as none,
// so callers have one case to test.
std::optional<std::string> nonempty_text(const json::Value& request, std::string_view key) {
    auto t = text_param(request, key);
    if (!t || t->empty()) return std::nullopt;
    return *t;
}

// For refusals worded here; the code is the same one err gives an uncoded failure, so a client
// sees no difference between the two.
Err error_text(std::string message) { return {std::move(message), "error"}; }

// The vault's items without deleted ones and passkeys; only `keep` when it
// names any.
EnvData readable_items(const SecretsBook& book, const ProjectId& vault, const EnvId& env,
                       const std::vector<std::string>& keep) {
    // The erasing below works on this local copy, so the book the caller holds keeps its deleted
    // items and passkeys.
    EnvData data = book.env_data(vault, env);
    erase_if(data.items, [&](const auto& e) {
        if (e.second.deleted || e.second.kind == secrets::ItemKind::passkey) return true;
        // An empty keep switches the name filter off. A name in keep that the vault does not have
        // is simply absent from the result, not an error.
        return !keep.empty() && std::ranges::find(keep, e.first) == keep.end();
    });
    return data;
}

// These names are what the approval is asked for; the values stay behind in data.
std::vector<std::string> item_names(const EnvData& data) {
    std::vector<std::string> out;
    for (const auto& [name, item] : data.items) out.push_back(name);
    return out;
}

// The name is the one in the vault's manifest, not the text the client typed. It serves as the
// grant's scope, so two texts that resolve to one vault share one grant.
struct Resolved {
    ProjectId vault;
    EnvId env;
    std::string name;
};

// The lookup with at throws for an unknown id, so it relies on resolve_vault returning an id of
// this same book.
CliResult<Resolved> resolve(const SecretsBook& book, std::string_view text) {
    auto r = book.resolve_vault(text);
    if (!r) return std::unexpected(err(Failure(r.error())));
    return Resolved{r->first, r->second, book.projects.at(r->first).manifest.name};
}

// ---- the requests ----

Task<CliResult<json::Value>> env(Service& s, const Caller& caller, const json::Value& request) {
    // The agent check comes before the book is opened, so a refused caller learns nothing about
    // which vaults or items exist.
    if (auto refused = state().no_agents(caller, request)) co_return std::unexpected(std::move(*refused));
    // A request without a purpose is treated as "run", which may open a dialog.
    const std::string purpose = text_param(request, "purpose") ? *text_param(request, "purpose") : "run";
    auto book = s.book();
    if (!book) co_return std::unexpected(err(book.error()));
    // Collects the name of each vault that is read, whether through "vault" or through a
    // reference. The approval below must cover all of them, so a new way to read here has to add
    // its vault too.
    std::vector<std::string> scopes;
    json::Value data = nullptr;
    std::vector<std::string> names;
    const auto vault = target(request);
    if (vault) {
        auto r = resolve(*book, *vault);
        if (!r) co_return std::unexpected(std::move(r).error());
        auto items = readable_items(*book, r->vault, r->env, texts(request, "names"));
        names = item_names(items);
        scopes.push_back(r->name);
        data = json::to_value(items);
    }
    // The vault named in the request comes before "default_vault", and either one matters only for
    // references that carry no vault of their own.
    const auto default_vault = vault ? vault : nonempty_text(request, "default_vault");
    json::Value refs = json::Value::object();
    // Every reference is resolved before the approval. One that cannot be read fails the whole
    // request, so the user is not asked about a request that could not be answered.
    for (const auto& text : texts(request, "refs")) {
        auto ref = item_fields::SecretRef::parse(text);
        if (!ref) {
            auto old = item_fields::SecretRef::old_form(text);
            // When old_form returns a text, that text is the message; otherwise the general one is
            // used.
            co_return std::unexpected(error_text(old ? *old : fmt::format("{} is not an tb:// reference", text)));
        }
        auto where = resolve_ref(*book, *ref, default_vault);
        if (!where) co_return std::unexpected(err(where.error()));
        const auto& vault_name = book->projects.at(where->first).manifest.name;
        // Kept in a named variable because item points into it and is still read by pick on a
        // later line.
        const EnvData slot = book->env_data(where->first, where->second);
        const auto* item = slot.get(ref->name);
        auto value = item ? ref->pick(*item) : std::nullopt;
        // A missing item and an item from which pick gets no value give the same message.
        if (!value) co_return std::unexpected(error_text(fmt::format("no item {} in {}", ref->name, vault_name)));
        // The key is the reference exactly as the client wrote it, so the client can match values
        // to its own texts; the same reference sent twice fills one entry.
        refs[text] = std::move(*value);
        // Three references into one vault add a single scope, so the dialog and the activity line
        // name that vault once.
        if (std::ranges::find(scopes, vault_name) == scopes.end()) scopes.push_back(vault_name);
    }
    const bool shell = purpose == "shell";
    const Instant now = s.mono->now();
    // A shell read with shell_auto set skips the grant check altogether. Otherwise live grants
    // must cover all scopes, and approved refreshes them. A request with neither a vault nor
    // references has no scopes and passes without a dialog.
    if (!(shell && state().settings().shell_auto) && !state().approved(caller.session, scopes, now)) {
        // A shell read does not open a dialog; without a grant it fails with the code "denied"
        // straight away.
        if (shell) co_return std::unexpected(Err{"not approved for this terminal", "denied"});
        auto ok = co_await approve(s, purpose == "get" ? "print" : "run", caller, scopes, names, request,
                                   json::Value::object());
        if (!ok) co_return std::unexpected(std::move(ok).error());
        // The clock is read again because the dialog may have stayed open for a while; the grant's
        // 12 hours and 10 minutes count from the answer, not from the request.
        if (ok->remember) state().remember(caller, scopes, s.mono->now());
    }
    // The activity line holds the program and the vaults, not the values or item names.
    log_activity(s, "cli_read", fmt::format("{} · {}", caller.name, join(scopes, ", ")));
    // Both members are present in each successful answer: "data" is null when no vault was named,
    // and "refs" is then still an object, possibly empty.
    json::Value out = json::Value::object();
    out["data"] = std::move(data);
    out["refs"] = std::move(refs);
    co_return out;
}

// The change of one set, under the vault's lock: a copy of the live item
// of that name (every part kept), else a new empty text item.
Outcome<void> write_value(SecretsBook& book, const Resolved& at, const std::string& name,
                          std::optional<secrets::ItemKind> kind, const std::string& value, const Clock& clock) {
    auto env = book.store_of(at.vault);
    if (!env) return std::unexpected(Failure(env.error()));
    const auto& project = book.projects.at(at.vault);
    // The starting point for a new name; when a live item exists, the copy below replaces it, so
    // its other parts survive the write.
    secrets::SecretItem item = secrets::SecretItem::make("", clock);
    if (auto slot = project.envs.find(*env); slot != project.envs.end())
        if (const auto* live = slot->second.get(name)) item = *live;
    // Without a kind in the request, an existing item keeps its kind and a new one keeps what make
    // gave it.
    if (kind) item.kind = *kind;
    item.value = crypto::SecretString(value);
    item.updated_at = clock.now();
    auto set = book.set_item(at.vault, *env, name, std::move(item), clock);
    if (!set) return std::unexpected(Failure(set.error()));
    return {};
}

// Each write asks the user: remembered grants are not looked up, and the remember answer is not
// stored. The arguments and the vault are checked first, so a malformed request fails before a
// dialog opens.
Task<CliResult<json::Value>> set(Service& s, const Caller& caller, const json::Value& request) {
    if (auto refused = state().no_agents(caller, request)) co_return std::unexpected(std::move(*refused));
    const auto vault = target(request);
    if (!vault) co_return std::unexpected(error_text("pass -p VAULT"));
    const std::string* name = text_param(request, "name");
    if (!name) co_return std::unexpected(error_text("missing name"));
    std::optional<secrets::ItemKind> kind;
    if (auto word = nonempty_text(request, "kind")) {
        auto parsed = secrets::ItemKind::parse(*word);
        if (!parsed) co_return std::unexpected(err(Failure(parsed.error())));
        kind = *parsed;
    }
    const std::string* value_text = text_param(request, "value");
    // A missing value is written as an empty text, not refused; only the vault and the name are
    // required.
    const std::string value = value_text ? *value_text : "";
    auto book = s.book();
    if (!book) co_return std::unexpected(err(book.error()));
    // This copy of the book serves to find the vault and its name for the dialog. The change
    // itself runs on the stored book handed over by edit_book, so edits made while the dialog was
    // open are not overwritten by this older copy.
    auto at = resolve(*book, *vault);
    if (!at) co_return std::unexpected(std::move(at).error());
    std::vector<std::string> scopes{at->name};
    std::vector<std::string> names{*name};
    auto ok = co_await approve(s, "write", caller, scopes, names, request, json::Value::object());
    if (!ok) co_return std::unexpected(std::move(ok).error());
    auto written = s.edit_book(
        [&](SecretsBook& stored) { return write_value(stored, *at, *name, kind, value, *s.clock); });
    if (!written) co_return std::unexpected(err(written.error()));
    log_activity(s, "cli_write", fmt::format("{} · {} · {}", caller.name, at->name, *name));
    // Started only after the write succeeded; the reply does not wait for it.
    background_sync(s);
    json::Value out = json::Value::object();
    out["scope"] = at->name;
    co_return out;
}

// Hands out a vault's items after an approval of their own. It neither reads nor adds grants in
// State, so each such request opens a dialog, even right after an approved run.
Task<CliResult<json::Value>> grant(Service& s, const Caller& caller, const json::Value& request) {
    if (auto refused = state().no_agents(caller, request)) co_return std::unexpected(std::move(*refused));
    const auto vault = target(request);
    if (!vault) co_return std::unexpected(error_text("pass -p VAULT"));
    auto book = s.book();
    if (!book) co_return std::unexpected(err(book.error()));
    auto at = resolve(*book, *vault);
    if (!at) co_return std::unexpected(std::move(at).error());
    auto items = readable_items(*book, at->vault, at->env, texts(request, "keys"));
    json::Value extra = json::Value::object();
    // An absent member becomes null, so the dialog's event always carries both keys.
    auto member = [&](std::string_view key) {
        auto v = param(request, key);
        return v ? *v : json::Value(nullptr);
    };
    extra["until"] = member("until");
    extra["commands"] = member("commands");
    std::vector<std::string> scopes{at->name};
    auto ok = co_await approve(s, "grant", caller, scopes, item_names(items), request, std::move(extra));
    if (!ok) co_return std::unexpected(std::move(ok).error());
    log_activity(s, "cli_grant", fmt::format("{} · {}", caller.name, at->name));
    json::Value out = json::Value::object();
    // The items are those read before the dialog, so what is returned matches the names the user
    // was shown.
    out["data"] = json::to_value(items);
    co_return out;
}

// Answers with names and kinds only, so it needs no approval; items pass the same deleted and
// passkey test as in readable_items.
CliResult<json::Value> list(Service& s) {
    auto book = s.book();
    if (!book) return std::unexpected(err(book.error()));
    json::Value out = json::Value::array();
    // The book's order: its vaults by id.
    for (const auto& [id, p] : book->projects) {
        if (p.manifest.deleted) continue;
        json::Value names = json::Value::array();
        // A vault without data is still listed, with an empty "names" array.
        if (const auto* data = p.data())
            for (const auto& [name, item] : data->items)
                if (!item.deleted && item.kind != secrets::ItemKind::passkey)
                    names.push_back({{"name", name}, {"kind", std::string(item.kind.name())}});
        // A team vault is never reported as the default, even when its manifest carries the mark.
        out.push_back({{"name", p.manifest.name}, {"default", p.manifest.is_default && !p.team}, {"names", names}});
    }
    return out;
}

// Must work while locked, since handle lets it through without waiting: a missing configuration is
// reported as "locked", and "signed_in" is then false.
json::Value hello(Service& s) {
    auto cfg = s.cfg();
    json::Value out = json::Value::object();
    out["version"] = "0.1.0";
    out["app"] = true;
    out["locked"] = !cfg.has_value();
    out["data_dir"] = s.dir().string();
    out["signed_in"] = cfg && (*cfg)->account.has_value();
    return out;
}

// The path is empty for an unknown program, which includes one that serve no longer recognises as
// the process that connected.
std::string unsigned_message(const Caller& caller) {
    return fmt::format("{} isn't the tambrel command that comes with this app. Turn on \"Also answer other tambrel "
                       "commands\" in tambrel's Settings to allow it.",
                       caller.path.empty() ? "This program" : caller.path);
}

// Message and code come from the browser side's error, so both kinds of client are told the same
// thing.
Err locked() {
    auto e = browser::HostError::locked();
    return {e.message, std::string(browser::code_text(e.code))};
}

}  // namespace

std::optional<std::string> target(const json::Value& request) { return nonempty_text(request, "vault"); }

Outcome<std::pair<ProjectId, EnvId>> resolve_ref(const SecretsBook& book, const item_fields::SecretRef& ref,
                                                 const std::optional<std::string>& default_vault) {
    const auto& vault = ref.vault ? ref.vault : default_vault;
    if (!vault) return failed(fmt::format("tb://{} needs a vault: write tb://VAULT/{} or pass -p", ref.name, ref.name));
    auto r = book.resolve_vault(*vault);
    if (!r) return std::unexpected(Failure(r.error()));
    return *r;
}

// The program check comes before the type is read, so even "hello" is refused to a program that is
// not allowed. The methods below rely on this check and on the unlock step, and do not repeat
// them.
Task<CliResult<json::Value>> handle(Service& s, const Caller& caller, const json::Value& request) {
    if (!state().allowed_program(caller)) co_return std::unexpected(Err{unsigned_message(caller), "unsigned"});
    const std::string type = text_param(request, "type") ? *text_param(request, "type") : "";
    // A shell read is answered at once when locked, instead of waiting for the user to unlock as
    // the other requests do.
    if (type == "env" && text_param(request, "purpose") && *text_param(request, "purpose") == "shell") {
        if (!unlocked(s)) co_return std::unexpected(locked());
    } else if (type != "hello") {
        // Skipped for "hello", which has to be able to report the locked state.
        const bool open = co_await wait_unlocked(s, "cli");
        if (!open) co_return std::unexpected(locked());
    }
    if (type == "hello") co_return hello(s);
    if (type == "env") co_return co_await env(s, caller, request);
    if (type == "set") co_return co_await set(s, caller, request);
    if (type == "grant") co_return co_await grant(s, caller, request);
    if (type == "list") co_return list(s);
    if (type == "sync") {
        auto report = co_await s.secrets_sync();
        if (!report) co_return std::unexpected(err(report.error()));
        co_return std::move(*report);
    }
    // An unknown type has also passed the wait above, so on a locked app it gets the locked answer
    // instead of this one.
    co_return std::unexpected(Err{fmt::format("unknown request {}", type), "unknown"});
}

Task<void> serve(Service& s, Socket peer, Caller caller) {
    if (!svc()) co_return;
    for (;;) {
        auto frame = co_await read_frame(s, peer);
        // A failed read and an empty frame both end the connection without a reply.
        if (!frame || !*frame) co_return;
        const json::Value& request = **frame;
        const json::Value* id_member = param(request, "id");
        // Copied so that it can be sent back with the reply; a request without an id gets null.
        json::Value id = id_member ? *id_member : json::Value(nullptr);
        // Each request is the connection's process's, while it still runs
        // what it connected as and holds the connection alone.
        bool same = true;
        // A caller without a known process has nothing to compare and goes on as it is.
        if (caller.process) {
            // Takes copies of the process and the descriptor because it runs through the runtime's
            // blocking call, not in this coroutine.
            const auto still = [p = *caller.process, fd = peer.native_handle()] { return still_connected(p, fd); };
            same = co_await s.runtime().blocking(still);
        }
        // Named: g++ 12 may destroy a temporary in a co_await's arguments twice.
        const Caller unknown;
        // On a mismatch the request is judged as coming from an empty Caller: no path, session or
        // process. The connection stays open, and the next request is checked afresh.
        const Caller& asking = same ? caller : unknown;
        auto outcome = co_await handle(s, asking, request);
        json::Value reply;
        if (outcome) {
            reply = browser::reply(std::move(id), std::move(*outcome));
        } else {
            // The reply's shape with the socket's own codes.
            auto failure = browser::HostError::make(browser::HostCode::error, std::move(outcome.error().message));
            reply = browser::reply(std::move(id), std::unexpected(std::move(failure)));
            // Set after the reply is built, because make is given the general code and the client
            // tests the specific one, such as "denied" or "unsigned".
            reply["error"]["code"] = std::move(outcome.error().code);
        }
        // The reply is written before the next frame is read, so replies leave in the order of the
        // requests.
        auto written = co_await browser::write_message(peer, reply);
        if (!written) co_return;
    }
}

}  // namespace tb::service::desktop_api::cli

namespace tb::service::desktop_api {

// The descriptor is taken out before peer is moved, and peer stays here until the lookup has
// finished, so the number still refers to this connection while the process is identified.
Task<void> serve_cli(Service& s, Socket peer) {
    const int fd = peer.native_handle();
    const auto look = [fd] { return cli::connected_caller(fd); };
    auto caller = co_await s.runtime().blocking(look);
    co_await cli::serve(s, std::move(peer), std::move(caller));
}

}  // namespace tb::service::desktop_api
