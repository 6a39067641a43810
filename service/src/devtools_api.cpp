/*
 * Answers the devtools requests: devtools_call finds the handler by name in a table, runs it, and
 * passes the result of an editing one through secrets_api::edit_reply. Imports share one path, in
 * which read_source yields the bytes and their format and the parser turns them into an ImportSet
 * that is either summarised or applied to the book. Reading handlers work on a book fetched once
 * at the start, while changes run in a function given to edit_book or edit_book_adding, after
 * parsing or key generation is done. A push has to be awaited, so it is dispatched beside the
 * table.
 */
#include "devtools_api.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "b64.hpp"
#include "book.hpp"
#include "devtools/export.hpp"
#include "devtools/health.hpp"
#include "devtools/import.hpp"
#include "devtools/ssh.hpp"
#include "devtools_push.hpp"
#include "host.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "secrets_api.hpp"
#include "secrets_records.hpp"
#include "service.hpp"
#include "text.hpp"

namespace tb::service::devtools_api {

using devtools::import::Source;

// Inline content wins over a path: when "content_b64" is present, "path" is not looked at.
Outcome<std::pair<crypto::SecretBytes, Source>> read_source(const json::Value& params) {
    crypto::SecretBytes bytes;
    std::string name;
    if (const std::string* content = text_param(params, "content_b64")) {
        bytes = TRY(b64::dec_secret(*content));
    } else {
        const std::string* path = text_param(params, "path");
        if (!path || path->empty()) return failed("missing path");
        auto read = host::imp::read_source(*path, devtools::import::max_source_size);
        if (!read) return std::unexpected(std::move(read).error().context("reading " + *path));
        bytes = std::move(*read);
        name = text::utf8_lossy(std::filesystem::path(*path).filename().string());
    }
    // Replaces the name taken from the path, and is the only source of a name for inline content.
    // The name matters just for detection.
    if (const std::string* file_name = text_param(params, "file_name")) name = *file_name;

    const std::string* word = text_param(params, "format");
    // A missing format counts as "auto". When parse yields a concrete source it is used as given;
    // otherwise detect decides from the name and the bytes.
    auto named = TRY(Source::parse(word ? std::string_view(*word) : std::string_view("auto")));
    if (named) return std::pair{std::move(bytes), *named};
    auto detected = TRY(devtools::import::detect(name, bytes));
    return std::pair{std::move(bytes), detected};
}

namespace {
// A password that is present but empty comes back as an empty one, not as none; import_preview has
// to test for both.
std::optional<crypto::SecretString> password_of(const json::Value& params) {
    if (const std::string* p = text_param(params, "password")) return crypto::SecretString(*p);
    return std::nullopt;
}
}  // namespace

Outcome<devtools::import::ImportSet> read_import(const json::Value& params) {
    auto [bytes, source] = TRY(read_source(params));
    return TRY(devtools::import::parse_with(source, bytes, password_of(params)));
}

Outcome<std::pair<ProjectId, EnvId>> vault_ids(const secrets::SecretsBook& book, std::string_view vault) {
    return TRY(book.resolve_vault(vault));
}

// ---- the family ----

namespace {

using devtools::import::ImportSet;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

// How many items a preview lists; "count" still counts them all.
constexpr std::size_t preview_items = 200;
// Caps the rotation before it is narrowed to 32 bits, so a huge number cannot be cut down to an
// unrelated small one.
constexpr std::uint64_t max_rotate_days = 3650;
// The most days whose seconds a signed 64-bit count holds: a larger age
// would wrap around to a negative one.
constexpr std::uint64_t max_age_days = std::numeric_limits<std::int64_t>::max() / 86'400;

// A text member that is not empty, untrimmed.
const std::string* nonempty(const json::Value& params, std::string_view key) {
    const std::string* t = text_param(params, key);
    return t && !t->empty() ? t : nullptr;
}

// ---- imports ----

json::Value preview_of(const ImportSet& set) {
    // The counters take in every item, and an item can count twice: a card with a one-time code
    // adds to both cards and with_totp. Only the item list stops at the limit, so 250 items give a
    // list of 200 and a count of 250.
    const Source source = set.source;
    std::size_t passkeys = 0, cards = 0, identities = 0, with_totp = 0;
    json::Value items = json::Value::array();
    for (const auto& imp : set.items) {
        passkeys += imp.item.kind == ItemKind::passkey;
        cards += imp.item.kind == ItemKind::card;
        identities += imp.item.kind == ItemKind::identity;
        with_totp += imp.item.totp.has_value();
        if (items.size() < preview_items)
            items.push_back({{"group", imp.group},
                             {"name", imp.name},
                             {"kind", std::string(imp.item.kind.name())},
                             {"has_totp", imp.item.totp.has_value()}});
    }
    // Each group is shown with its own name and with the cleaned label as "vault".
    json::Value groups = json::Value::array();
    for (const auto& [group, count] : set.groups())
        groups.push_back({{"name", group}, {"vault", devtools::import::clean_label(group)}, {"count", count}});
    json::Value out = json::Value::object();
    out["needs_password"] = false;
    out["source"] = std::string(source.name());
    out["label"] = std::string(source.label());
    out["plain_text_export"] =
        source != Source::dotenv && source != Source::kdbx && source != Source::tambrel_encrypted;
    // Matches import_into, which refuses a .env file unless a vault is chosen.
    out["has_groups"] = source != Source::dotenv;
    out["count"] = set.items.size();
    out["with_passkeys"] = passkeys;
    out["cards"] = cards;
    out["identities"] = identities;
    out["with_totp"] = with_totp;
    out["groups"] = std::move(groups);
    out["items"] = std::move(items);
    out["skipped"] = set.skipped;
    out["otp_manual"] = set.otp_manual;
    out["as_note"] = set.as_note;
    return out;
}

// Changes nothing in the book. A source that needs a password and has none gets a short answer
// with "needs_password" set, before any parsing, so the client can ask for it and call again.
Reply import_preview(Service&, const json::Value& params) {
    auto [bytes, source] = TRY(read_source(params));
    auto password = password_of(params);
    if (source.needs_password() && (!password || password->empty()))
        return json::Value{{"label", std::string(source.label())},
                           {"needs_password", true},
                           {"source", std::string(source.name())}};
    return preview_of(TRY(devtools::import::parse_with(source, bytes, password)));
}

// The file is read and parsed before the edit starts, so a bad file or password fails without the
// book being touched.
Reply import_into(Service& s, const json::Value& params) {
    const ImportSet set = TRY(read_import(params));
    const bool overwrite = secrets_api::is_true(params, "overwrite");
    const std::string* vault = nonempty(params, "vault");
    return s.edit_book_adding([&](SecretsBook& book) -> Outcome<json::Value> {
        devtools::import::ImportTarget target;
        // A named vault becomes the target for the whole set. Without one the target's vault stays
        // unset, and apply has to work from the set itself; a .env file has no groups to go by, so
        // it is refused.
        if (vault) {
            auto [id, slot] = TRY(vault_ids(book, *vault));
            target.vault = devtools::import::ImportTarget::Vault{id, slot};
        } else if (set.source == Source::dotenv) {
            return failed("choose a vault for a .env file");
        }
        return json::to_value(TRY(devtools::import::apply(book, set, target, overwrite, *s.clock)));
    });
}

// ---- exports ----

Reply export_vaults(Service& s, const json::Value& params) {
    namespace ex = devtools::exports;
    const std::string* word = text_param(params, "format");
    const ex::ExportFormat format = TRY(ex::ExportFormat::parse(word ? std::string_view(*word) : "tambrel"));
    // Elements that are not text are dropped, and a missing or non-array "vaults" leaves the list
    // empty, which is also what export_summary passes to collect.
    std::vector<std::string> selectors;
    if (const json::Value* vaults = param(params, "vaults"); vaults && vaults->is_array())
        for (const auto& v : *vaults)
            if (v.is_string()) selectors.push_back(v.get<std::string>());
    const auto book = TRY(s.book());
    const auto doc = TRY(ex::collect(book, selectors, *s.clock));
    const auto rendered = TRY(ex::render(doc, format, password_of(params)));
    // The "plain_text" flag is set for JSON and CSV, so the front end can tell that the file's
    // content is not encrypted.
    return json::Value{{"file_name", rendered.file_name},
                       {"content_b64", b64::enc(rendered.bytes)},
                       {"counts", rendered.counts.serialize()},
                       {"left_out", rendered.left_out},
                       {"plain_text", format == ex::ExportFormat::Json || format == ex::ExportFormat::Csv}};
}

// Collects as an export does but stops before rendering, so it needs neither a format nor a
// password.
Reply export_summary(Service& s, const json::Value&) {
    const auto book = TRY(s.book());
    return TRY(devtools::exports::collect(book, {}, *s.clock)).counts().serialize();
}

// ---- reminders and comparison ----

Reply due(Service& s, const json::Value& params) {
    const auto book = TRY(s.shown_book());
    std::optional<std::chrono::days> age;
    // The cap is applied while the number is still unsigned: 18446744073709551615 becomes
    // 106751991167300, which fits the signed day count and its seconds. Without a number, age
    // stays empty and is passed on that way.
    if (auto days = secrets_api::positive(params, "older_than_days"))
        age = std::chrono::days(static_cast<std::int64_t>(std::min(*days, max_age_days)));
    json::Value out = json::Value::array();
    for (const auto& r : devtools::health::reminders(book, s.clock->now(), age)) out.push_back(r);
    return out;
}

Reply set_rotation(Service& s, const json::Value& params) {
    // Left empty when positive gives no number, and then the item's rotation is cleared. A request
    // for 5000 days is stored as 3650.
    std::optional<std::uint32_t> every;
    if (auto days = secrets_api::positive(params, "days"))
        every = static_cast<std::uint32_t>(std::min(*days, max_rotate_days));
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        auto [vault, env] = TRY(secrets_api::vault_ids(book, params));
        const std::string name = TRY(secrets_api::s(params, "name"));
        const auto& slots = book.projects.at(vault).envs;
        auto data = slots.find(env);
        // A vault without this slot and a slot without this name both end as a null pointer, and
        // so in the same error.
        const SecretItem* stored = data == slots.end() ? nullptr : data->second.get(name);
        if (!stored) return failed("no secret " + name);
        // set_item takes a whole item, so the stored one is copied and only the rotation and the
        // update time change.
        SecretItem item = *stored;
        item.rotate_days = every;
        item.updated_at = s.clock->now();
        TRY_VOID(book.set_item(vault, env, name, std::move(item), *s.clock));
        return json::Value(nullptr);
    });
}

// Both sides come from the same copy of the book, so a change made meanwhile cannot show up as a
// difference. Naming one vault twice is accepted.
Reply diff(Service& s, const json::Value& params) {
    const auto book = TRY(s.book());
    const std::string left = TRY(secrets_api::s(params, "left"));
    const std::string right = TRY(secrets_api::s(params, "right"));
    auto [lv, le] = TRY(vault_ids(book, left));
    auto [rv, re] = TRY(vault_ids(book, right));
    json::Value out = json::Value::array();
    for (const auto& row : devtools::health::diff(book.env_data(lv, le), book.env_data(rv, re))) out.push_back(row);
    return out;
}

// ---- SSH keys ----

Reply ssh_keys(Service& s, const json::Value&) {
    const auto book = TRY(s.shown_book());
    json::Value out = json::Value::array();
    // Only the info part of each key goes into the answer.
    for (const auto& key : devtools::ssh::vault_keys(book)) out.push_back(secrets_records::ssh_key(key.info));
    return out;
}

// Makes the key first and then stores it in one edit, creating the vault if needed. Without a
// comment, the name "deploy" gives the key comment "deploy (tambrel)"; without a vault, the key
// goes to "ssh".
Reply ssh_generate(Service& s, const json::Value& params) {
    const std::string given = TRY(secrets_api::s(params, "name"));
    const std::string name(text::trim(given));
    const std::string* comment = nonempty(params, "comment");
    const crypto::SecretString key = TRY(devtools::ssh::generate_ed25519(comment ? *comment : name + " (tambrel)"));
    const std::string* named = nonempty(params, "vault");
    const std::string vault_text = named ? *named : "ssh";
    return s.edit_book_adding([&](SecretsBook& book) -> Outcome<json::Value> {
        ProjectId vault;
        // Only a NotFound error leads to a new vault. Any other failure is returned, so a lookup
        // that failed for another reason does not leave an extra vault behind.
        if (auto found = book.project(vault_text)) vault = (*found)->manifest.id;
        else if (found.error().is(Error::Kind::NotFound)) vault = TRY(book.create_vault(vault_text, *s.clock));
        else return std::unexpected(std::move(found).error());
        const EnvId env = TRY(book.store_of(vault));
        SecretItem item;
        item.kind = ItemKind::ssh_key;
        // Copied, not moved, because the key is read again below to build the reply.
        item.value = key;
        item.updated_at = s.clock->now();
        TRY_VOID(book.create_item(vault, env, name, std::move(item), *s.clock));
        return secrets_records::ssh_key(TRY(devtools::ssh::info(vault_text, name, key.view())));
    });
}

// ---- push targets ----

Task<Reply> push(Service& s, const json::Value& params) {
    auto running = devtools_push::push(s, params);
    auto pushed = co_await std::move(running);
    CO_TRY(pushed);
    // When nothing was stored, the report is returned as it is; only a push that changed the book
    // is answered like an edit.
    if (!pushed->stored) co_return std::move(pushed->report);
    co_return co_await secrets_api::edit_reply(s, std::move(pushed->report));
}

// The handler is a plain function that returns its reply directly, so a request that has to wait
// cannot be listed here. A new handler that changes the book must set edits, or its reply will
// lack the edit's shape.
struct Command {
    std::string_view name;
    Reply (*run)(Service&, const json::Value&);
    bool edits;  // answered with "result" and "sync"
};

// clang-format off
const Command commands[] = {
    {"devtools_import_preview", import_preview,               false},
    {"devtools_import",         import_into,                  true},
    {"devtools_export",         export_vaults,                false},
    {"devtools_export_summary", export_summary,               false},
    {"devtools_due",            due,                          false},
    {"devtools_set_rotation",   set_rotation,                 true},
    {"devtools_diff",           diff,                         false},
    {"devtools_ssh_keys",       ssh_keys,                     false},
    {"devtools_ssh_generate",   ssh_generate,                 true},
    {"devtools_targets",        devtools_push::targets,       false},
    {"devtools_target_set",     devtools_push::target_set,    true},
    {"devtools_target_remove",  devtools_push::target_remove, true},
};
// clang-format on

}  // namespace

Task<Reply> devtools_call(Service& s, std::string_view name, const json::Value& params) {
    for (const auto& c : commands) {
        if (c.name != name) continue;
        Reply r = c.run(s, params);
        if (!c.edits) co_return r;
        // A failed edit takes this way too: the Reply is handed over whole, error or not.
        co_return co_await secrets_api::edit_reply(s, std::move(r));
    }
    if (name == "devtools_push") co_return co_await push(s, params);
    // Reached only when neither the table nor the push above knows the name.
    co_return std::unexpected(unknown_method(name));
}

}  // namespace tb::service::devtools_api
