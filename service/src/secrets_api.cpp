/*
 * Serves the commands that read and change the secrets book. secrets_call looks a command up in a
 * table, then tries vault creation, sync, the token commands and last the extras. Reading commands
 * take a book from the service and turn it into JSON; changing ones run a callback on the book
 * through edit_book or edit_book_adding, and edit_reply then syncs and puts the sync's outcome
 * beside the result. In the book an item is found by vault, environment and name, while its id can
 * occur in several vaults, so much of the code translates between the two. Listing and single-item
 * replies share one writer, write_item.
 */
#include "secrets_api.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "api.hpp"
#include "book.hpp"
#include "extras_api.hpp"
#include "item_fields.hpp"
#include "item_ops.hpp"
#include "json_writer.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "record_codec.hpp"
#include "secrets_records.hpp"
#include "secrets_tokens.hpp"
#include "service.hpp"
#include "text.hpp"
#include "tokens.hpp"
#include "totp.hpp"
#include "vault.hpp"
#include "workspaces.hpp"

namespace tb::service::secrets_api {

namespace {

// Both must hold: a kind on this list and a name that can be an environment variable. A kind added
// later counts as not injectable until it is listed here.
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

namespace {

// What the items of one vault share in the reply, made once per vault.
struct VaultTexts {
    std::string id;
    // The name and the archive pointer refer into the book, so a VaultTexts must not outlive it or
    // be used after the book is changed.
    const std::string& name;
    std::string reference;  // the items' reference up to their name
    const secrets::Archive::mapped_type* archive;  // the slot's kept versions, if any

    // The vault must be in the book, since at() throws for an unknown id. An environment without
    // kept versions is fine and leaves the archive null.
    VaultTexts(const secrets::SecretsBook& book, const ProjectId& vault, const EnvId& env)
        : id(vault.to_string()), name(book.projects.at(vault).manifest.name),
          reference("tb://" + book.reference_vault(vault) + "/"), archive(nullptr) {
        const auto& kept = book.projects.at(vault).manifest.archive;
        if (auto slot = kept.find(env); slot != kept.end()) archive = &slot->second;
    }

    // The number of kept versions, counted where they are kept.
    std::size_t versions_kept(std::string_view item) const {
        if (!archive) return 0;
        auto kept = archive->find(item);
        return kept == archive->end() ? 0 : kept->second.versions.size();
    }
};

// The item as item_json has it, written straight into the reply's text.
// `sole_copy`: the item is the only stored copy of its id, so its places
// are this one alone.
void write_item(JsonWriter& w, const secrets::SecretsBook& book, const VaultTexts& in, std::string_view name,
                const secrets::SecretItem& item, const Clock& clock, bool sole_copy) {
    const auto now = clock.now();
    const auto expires_in = item_fields::document_expires_in(item, now);
    // Zero days left is not yet expired, -1 is. A card is also expired when its own date has
    // passed, whatever the day count says.
    const bool expired = item.card ? item.card->expired(now) || (expires_in && *expires_in < 0) : expires_in && *expires_in < 0;
    auto text_or_null = [&](const auto& t) { t ? w.text(*t) : w.raw("null"); };
    auto flag = [&](bool b) { w.raw(b ? "true" : "false"); };
    auto time = [&](Time t) {
        char buf[Time::rfc3339_max];
        w.text(std::string_view(buf, t.put_rfc3339(buf)));
    };
    // Members in key order, as a compact dump with sorted keys writes them.
    w.raw(R"({"card":)");
    item.card ? w.value(json::to_value(*item.card)) : w.raw("null");
    // Every piece after the first begins with its own comma, so exactly one value must be written
    // between two pieces. A new member belongs at its place in the alphabet, not at the end.
    w.raw(R"(,"details":)");
    // The empty case is written as plain text, which saves building a JSON value for the items
    // that have no details; the fields below do the same.
    item.details.empty() ? w.raw("{}") : w.value(json::Value(item.details.get()));
    w.raw(R"(,"expired":)");
    flag(expired);
    w.raw(R"(,"expires_in_days":)");
    expires_in ? w.value(json::Value(*expires_in)) : w.raw("null");
    w.raw(R"(,"fields":)");
    item.fields.empty() ? w.raw("[]") : w.value(json::to_value(item.fields));
    w.raw(R"(,"has_totp":)");
    flag(item.totp.has_value());
    w.raw(R"(,"id":)");
    item.id ? w.text(item.id->to_string()) : w.raw("null");
    w.raw(R"(,"identity":)");
    item.identity ? w.value(json::to_value(*item.identity)) : w.raw("null");
    w.raw(R"(,"injectable":)");
    flag(injectable(item, name));
    w.raw(R"(,"kind":)");
    w.text(item.kind.name());
    w.raw(R"(,"name":)");
    w.text(name);
    w.raw(R"(,"note":)");
    text_or_null(item.note);
    w.raw(R"(,"reference":)");
    // The two parts form one JSON string, so no joined copy has to be made for each item.
    w.text(in.reference, name);
    w.raw(R"(,"rotate_days":)");
    item.rotate_days ? w.value(json::Value(*item.rotate_days)) : w.raw("null");
    w.raw(R"(,"subtitle":)");
    text_or_null(item.subtitle());
    w.raw(R"(,"summary":)");
    text_or_null(item_summary(item));
    w.raw(R"(,"updated_at":)");
    time(item.updated_at);
    w.raw(R"(,"url":)");
    text_or_null(item.url);
    w.raw(R"(,"username":)");
    text_or_null(item.username);
    w.raw(R"(,"value":)");
    w.text(item.value.view());
    w.raw(R"(,"value_changed_at":)");
    // An item without a recorded change time of its value reports the time of its last update.
    time(item.value_changed_at.value_or(item.updated_at));
    w.raw(R"(,"vault":)");
    w.text(in.name);
    w.raw(R"(,"vault_id":)");
    w.text(in.id);
    w.raw(R"(,"vaults":[)");
    auto place = [&](std::string_view vault_id, std::string_view item_name, std::string_view vault,
                     std::string_view reference, std::string_view rest) {
        w.raw(R"({"id":)");
        w.text(vault_id);
        w.raw(R"(,"item_name":)");
        w.text(item_name);
        w.raw(R"(,"name":)");
        w.text(vault);
        w.raw(R"(,"reference":)");
        w.text(reference, rest);
        w.raw("}");
    };
    // A sole copy has this vault as its one place, and all the texts for it are at hand. Other
    // items ask the book for their places, and an item without an id gets an empty list.
    if (item.id && sole_copy) {
        place(in.id, name, in.name, in.reference, name);
    } else if (item.id) {
        const char* sep = "";
        for (auto& loc : book.item_vaults(*item.id)) {
            w.raw(sep);
            sep = ",";
            place(loc.vault_id.to_string(), loc.name, loc.vault, book.reference(loc.vault_id, loc.name), {});
        }
    }
    w.raw(R"(],"versions":)");
    w.value(json::Value(in.versions_kept(name)));
    w.raw("}");
}

// About what write_item writes for an item in one vault: its keys, ids and
// dates, and the texts that vary most.
std::size_t written_size_guess(std::string_view name, const secrets::SecretItem& item) {
    // A size to reserve, nothing more: too low costs a regrowth and too high some unused room, but
    // the text comes out the same. A name of 10 and a value of 20 characters alone give 640 + 30 +
    // 20 = 690.
    constexpr std::size_t skeleton = 640;
    auto size = [](const auto& t) -> std::size_t { return t ? t->size() : 0; };
    return skeleton + 3 * name.size() + item.value.size() + size(item.username) + size(item.url) + size(item.note);
}

}  // namespace

json::Value item_json(const secrets::SecretsBook& book, const ProjectId& vault, const EnvId& env,
                      std::string_view name, const secrets::SecretItem& item, const Clock& clock) {
    std::string out;
    JsonWriter w(out);
    // Passing false is right for an item with any number of copies, as it just makes write_item
    // ask the book for the places. Parsing the written text back keeps this reply's members the
    // same as those of the list.
    write_item(w, book, VaultTexts(book, vault, env), name, item, clock, false);
    return json::Value::parse(out);
}

std::optional<std::string> item_summary(const secrets::SecretItem& item) {
    using K = secrets::ItemKind;
    if (item.kind == K::card) {
        // A card's value is its number, of which just the last four digits enter the summary:
        // 4111111111111111 gives "Visa", four bullets and 1111, followed by the expiry when there
        // is one.
        const std::string_view number = item.value.view();
        // The brand as people write it ("Visa", "American Express"), as on
        // the card itself.
        std::string out = std::string(item_fields::brand_name(item_fields::card_brand(number))) +
                          " \u2022\u2022\u2022\u2022 " + item_fields::last4(number);
        if (item.card)
            if (auto expiry = item.card->expiry(); !expiry.empty()) out += " \u00b7 " + expiry;
        return out;
    }
    if (item.kind == K::identity) {
        if (!item.identity) return std::nullopt;
        // No identity and an identity with an empty summary both give none, so the reply holds
        // null and not an empty text.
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
    // An empty text counts as missing, but white space alone passes and the text is returned as it
    // came. Callers that need a clean name trim it themselves; opt trims and treats a blank text
    // as absent.
    if (!t || t->empty()) return failed("missing " + std::string(key));
    return *t;
}

std::optional<std::string> opt(const json::Value& params, std::string_view key) {
    auto trimmed = trimmed_param(params, key);
    if (!trimmed) return std::nullopt;
    return std::string(*trimmed);
}

Outcome<std::optional<ItemId>> item_id(const json::Value& params, std::string_view key) {
    auto text = opt(params, key);
    // Three outcomes stay apart: an absent or blank id succeeds with none, a malformed one fails,
    // a good one is returned. Callers can thus fall back to a name without hiding a mistyped id.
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
    // Just these five members are read from the card; others are ignored and do not fail the
    // request.
    for (const char* key : {"holder", "cvv", "pin", "exp_month", "exp_year"})
        if (const json::Value* v = param(card, key); v && !v->is_null()) picked[key] = *v;
    auto read = json::from_value<item_fields::CardInfo>(picked);
    if (!read) return std::unexpected(Failure(std::move(read).error()).context("card"));
    // When both forms are sent, the parsed "expiry" replaces the month and year read above. A
    // blank one leaves them as they are.
    if (const std::string* expiry = text_param(card, "expiry"); expiry && !text::trim(*expiry).empty()) {
        auto parsed = TRY(item_fields::parse_expiry(*expiry));
        read->exp_month = parsed.month;
        read->exp_year = parsed.year;
    }
    return std::move(*read);
}

bool is_true(const json::Value& params, std::string_view key) {
    const json::Value* v = param(params, key);
    // The member must be a JSON boolean: the text "true" and the number 1 both count as false.
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::uint64_t> positive(const json::Value& params, std::string_view key) {
    const json::Value* v = param(params, key);
    if (!v) return std::nullopt;
    // A number above zero can be held as unsigned or as signed, so both are tried. Zero, negative
    // numbers, fractions and texts give none.
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        return n > 0 ? std::optional(n) : std::nullopt;
    }
    if (v->is_number_integer() && v->get<std::int64_t>() > 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// ---- the family ----

namespace {

using secrets::SecretItem;
using secrets::SecretsBook;

json::Value id_or_null(const std::optional<ItemId>& id) { return id ? json::Value(id->to_string()) : json::Value(nullptr); }

// A required item id: "missing {key}" when absent or blank.
Outcome<ItemId> required_id(const json::Value& params, std::string_view key) {
    auto id = TRY(item_id(params, key));
    if (!id) return failed("missing " + std::string(key));
    return *id;
}

// A member read as the record T, its failure under `context`.
template <class T>
Outcome<T> member_as(const json::Value& v, std::string_view context) {
    auto read = json::from_value<T>(v);
    if (!read) return std::unexpected(Failure(std::move(read).error()).context(std::string(context)));
    return std::move(*read);
}

// The member unless it is absent or null.
const json::Value* given(const json::Value& params, std::string_view key) {
    const json::Value* v = param(params, key);
    return v && !v->is_null() ? v : nullptr;
}

// The live item of the slot that carries the id, with its name.
const std::string* name_of_id(const SecretsBook& book, const ProjectId& vault, const EnvId& env, const ItemId& id) {
    const auto& p = book.projects.at(vault);
    auto data = p.envs.find(env);
    if (data == p.envs.end()) return nullptr;
    // The items are keyed by name, so finding an id means walking the slot. The pointer returned
    // is the map's own key: it is lost once that item is erased, so a caller that goes on to
    // change the book copies the name first.
    for (const auto& [name, item] : data->second.items)
        if (!item.deleted && item.id == id) return &name;
    return nullptr;
}

const SecretItem* live_at(const SecretsBook& book, const ProjectId& vault, const EnvId& env, std::string_view name) {
    const auto& p = book.projects.at(vault);
    auto data = p.envs.find(env);
    return data == p.envs.end() ? nullptr : data->second.get(name);
}

}  // namespace

Task<Reply> edit_reply(Service& s, Reply result) {
    // A failed change returns as it is, without a sync. Once the change has succeeded, the sync's
    // outcome is data in the reply and does not turn the result into a failure.
    CO_TRY(result);
    json::Value sync = co_await s.sync_after_change();
    co_return json::Value{{"result", std::move(*result)}, {"sync", std::move(sync)}};
}

namespace {

// ---- vaults and items ----

Reply list_vaults(Service& s, const json::Value&) {
    // Just the failure of this call matters here; the id is not used. It comes before the book is
    // read.
    TRY_VOID(s.personal_id());
    auto book = TRY(s.shown_book());
    auto cfg = TRY(s.cfg());
    std::vector<const secrets::Project*> live;
    for (const auto& [id, p] : book.projects)
        if (!p.manifest.deleted) live.push_back(&p);
    auto key = [](const secrets::Project* p) {
        // False sorts before true, so the default vault that is not a team's comes first, then the
        // other own vaults, then the teams'; within each group the names go without regard to
        // case. For example: the default "Personal", then "alpha", "Beta", then a team's "Alpha".
        return std::tuple(!(p->manifest.is_default && !p->team), p->team.has_value(), text::lower(p->manifest.name));
    };
    // Stable: equal keys keep id order.
    std::ranges::stable_sort(live, [&](const auto* a, const auto* b) { return key(a) < key(b); });
    return secrets_records::vault_list(live, cfg->teams);
}

Reply list_items(Service& s, const json::Value& params) {
    // Every reply lists the item's places: the repaired book's index answers
    // those of copied items.
    auto shared = TRY(s.repaired_book());
    // The names and items gathered below are pointers into this book, so "shared" has to be held
    // until the text is written.
    const SecretsBook& book = *shared;
    std::vector<std::pair<ProjectId, EnvId>> slots;
    if (opt(params, "vault")) slots.push_back(TRY(vault_ids(book, params)));
    else slots = secrets_records::shown_slots(book, TRY(workspaces::shown(s)));
    // An item that is the only stored copy of its id is listed once and is
    // its only place; only the others need the index.
    std::vector<std::pair<ItemId, const SecretItem*>> stored;
    // Counted over the whole book, not just the slots shown: an item whose second copy lies in a
    // vault outside this list must not pass for a sole copy.
    item_ops::for_each_stored(book, [&](const ProjectId&, const EnvId&, const std::string&, const SecretItem& item) {
        if (item.id) stored.emplace_back(*item.id, &item);
    });
    // Any order of the ids serves: theirs as two words compares fastest.
    auto words = [](const ItemId& id) {
        std::array<std::uint64_t, 2> w;
        std::memcpy(w.data(), id.bytes.data(), sizeof w);
        return w;
    };
    // The sort and the search in sole_copy must use this same order, or the search would miss ids
    // that are there.
    auto before = [&](const ItemId& a, const ItemId& b) { return words(a) < words(b); };
    auto id_of = &std::pair<ItemId, const SecretItem*>::first;
    std::ranges::sort(stored, before, id_of);
    auto sole_copy = [&](const SecretItem& item) {
        // The item must have an id, which the caller tests first. One match alone is not enough:
        // it must also be this very item, compared by address.
        auto [from, to] = std::ranges::equal_range(stored, *item.id, before, id_of);
        return to - from == 1 && from->second == &item;
    };
    std::set<ItemId> listed;
    struct Shown {
        // An index into "vaults" and not a pointer, so it would stay right even if that vector
        // moved its elements.
        std::size_t vault;
        const std::string* name;
        const SecretItem* item;
        bool sole_copy;
    };
    std::vector<VaultTexts> vaults;
    vaults.reserve(slots.size());
    std::vector<Shown> shown;
    // Two for the brackets around the list; the items' shares are added as they are chosen.
    std::size_t guess = 2;
    for (const auto& [vault, env] : slots) {
        const auto& p = book.projects.at(vault);
        auto data = p.envs.find(env);
        // A slot without data is skipped before its texts are made, so the last entry of "vaults"
        // belongs to the slot being walked and size() - 1 is its index.
        if (data == p.envs.end()) continue;
        vaults.emplace_back(book, vault, env);
        for (const auto& [name, item] : data->second.items) {
            if (item.deleted || item.kind == secrets::ItemKind::passkey) continue;
            // An item without an id has nothing to be matched by, so it is listed wherever it
            // stands. A copied item is listed at the first slot that holds it: with copies in A
            // and B, walked in that order, it appears once, under A, and its places name both.
            const bool sole = !item.id || sole_copy(item);
            if (!sole && !listed.insert(*item.id).second) continue;
            shown.push_back({vaults.size() - 1, &name, &item, sole});
            guess += written_size_guess(name, item);
        }
    }
    // Written item by item into room reserved for them all: a list of
    // thousands built as values first, or regrown as it is written, costs
    // several times the writing.
    JsonWriter w(guess);
    w.raw("[");
    const char* sep = "";
    for (const auto& one : shown) {
        w.raw(sep);
        sep = ",";
        write_item(w, book, vaults[one.vault], *one.name, *one.item, *s.clock, one.sole_copy);
    }
    w.raw("]");
    return w.written();
}

Reply one_item(Service& s, const json::Value& params) {
    const ItemId id = TRY(required_id(params, "id"));
    auto shared = TRY(s.repaired_book());
    const SecretsBook& book = *shared;
    // The id may have copies in several vaults; the reply shows the one item_by_id picks. That
    // gives a location, so the environment and the live item still have to be looked up, and
    // either step can find nothing.
    auto newest = book.item_by_id(id);
    if (!newest) return failed("no such item");
    const ProjectId vault = newest->first.vault_id;
    const EnvId env = TRY(book.store_of(vault));
    const SecretItem* found = live_at(book, vault, env, newest->first.name);
    if (!found) return failed("no such item");
    return item_json(book, vault, env, newest->first.name, *found, *s.clock);
}

Reply places_of(Service& s, const json::Value& params) {
    const ItemId id = TRY(required_id(params, "id"));
    auto shared = TRY(s.repaired_book());
    const SecretsBook& book = *shared;
    auto places = book.item_vaults(id);
    return secrets_records::places_json(places);
}

Reply same_value(Service& s, const json::Value& params) {
    const std::string* value = text_param(params, "value");
    // The item being edited can be left out by its id, so that it is not reported as a duplicate
    // of itself.
    auto leave_out = TRY(item_id(params, "id"));
    auto shared = TRY(s.repaired_book());
    const SecretsBook& book = *shared;
    auto places = book.duplicates_of(value ? std::string_view(*value) : std::string_view(), leave_out);
    return secrets_records::places_json(places);
}

Reply duplicate_groups(Service& s, const json::Value&) {
    auto book = TRY(s.shown_book());
    json::Value out = json::Value::array();
    for (const auto& group : book.duplicate_groups()) out.push_back(secrets_records::places_json(group));
    return out;
}

// What secrets_set reads before it changes anything.
struct SetParams {
    std::string name;
    secrets::ItemKind kind = secrets::ItemKind::text;
    // none: keep the stored code; an empty text: no code
    std::optional<crypto::SecretString> totp;
    crypto::SecretString value;
    // None does not mean "keep" for these three: built writes them over the stored ones, so a
    // request that leaves one out clears it. The kind and the value are overwritten too, while
    // totp, fields, card, identity and details are kept when absent.
    std::optional<std::string> username, url, note;
    // Tells an absent "rotate_days" from one that holds no positive number. Absent keeps the
    // stored interval, 0 or null removes it, and 90 sets it to 90.
    bool rotate_given = false;
    std::optional<std::uint32_t> rotate_days;
    std::optional<std::vector<secrets::CustomField>> fields;
    std::optional<item_fields::CardInfo> card;
    std::optional<item_fields::IdentityInfo> identity;
    std::optional<std::map<std::string, std::string>> details;
    std::optional<ItemId> id;
    std::optional<std::string> old_name;
    std::optional<ProjectId> default_vault;  // when neither vault nor id is given
    Time read_at;
};

Outcome<SetParams> read_set(Service& s, const json::Value& params) {
    SetParams p;
    // The function has to be named in full here and in the commands below, because the Service
    // parameter "s" hides it.
    p.name = std::string(text::trim(TRY(secrets_api::s(params, "name"))));
    if (const std::string* kind = text_param(params, "kind")) p.kind = TRY(secrets::ItemKind::parse(*kind));
    if (const std::string* code = text_param(params, "totp")) {
        // A blank text is stored as an empty secret, which built turns into removing the code. Any
        // other must parse, and is kept as the URI made from the parsed code, not as the text that
        // was typed.
        if (text::trim(*code).empty()) p.totp.emplace();
        else p.totp = TRY(totp::Totp::parse(text::trim(*code))).to_uri();
    }
    if (const std::string* value = text_param(params, "value")) p.value = crypto::SecretString(*value);
    p.username = opt(params, "username");
    p.url = opt(params, "url");
    p.note = opt(params, "note");
    p.rotate_given = param(params, "rotate_days") != nullptr;
    // Capped while still 64 bits wide, so the narrowing can't wrap: 5000 becomes 3650, and so does
    // 4294967297, which would otherwise turn into 1.
    if (auto days = positive(params, "rotate_days"))
        p.rotate_days = static_cast<std::uint32_t>(std::min<std::uint64_t>(*days, 3650));
    if (const json::Value* v = given(params, "fields"))
        p.fields = TRY(member_as<std::vector<secrets::CustomField>>(*v, "fields"));
    if (const json::Value* v = given(params, "card")) p.card = TRY(card_from_json(*v));
    if (const json::Value* v = given(params, "identity"))
        p.identity = TRY(member_as<item_fields::IdentityInfo>(*v, "identity"));
    // The second pair of parentheses keeps the comma between the template arguments from splitting
    // the macro's argument in two.
    if (const json::Value* v = given(params, "details"))
        p.details = TRY((member_as<std::map<std::string, std::string>>(*v, "details: an object of text values")));
    p.id = TRY(item_id(params, "id"));
    p.old_name = opt(params, "old_name");
    // set_change reads the default vault without a test when it finds neither a vault nor an id,
    // so this condition and the order of its branches must stay in step.
    if (!opt(params, "vault") && !p.id) p.default_vault = TRY(s.default_vault());
    p.read_at = s.clock->now();
    return p;
}

// The item secrets_set writes: the parameters over the stored item.
SecretItem built(const SetParams& p, const SecretItem& base) {
    // Starting from the stored item keeps what the parameters have no member for, such as its id.
    SecretItem item = base;
    item.value = p.value;
    item.kind = p.kind;
    item.username = p.username;
    item.url = p.url;
    item.note = p.note;
    // An absent code leaves the stored one, an empty one removes it.
    if (p.totp) item.totp = p.totp->view().empty() ? std::nullopt : std::optional(*p.totp);
    if (p.rotate_given) item.rotate_days = p.rotate_days;
    if (p.fields) item.fields = *p.fields;
    if (p.details) item.details = *p.details;
    // The card belongs to the card kind: changing the kind drops it, and staying a card without
    // sending one keeps the stored data. The identity below follows the same rule.
    if (p.kind != secrets::ItemKind::card) item.card = std::nullopt;
    else if (p.card) item.card = *p.card;
    if (p.kind != secrets::ItemKind::identity) item.identity = std::nullopt;
    else if (p.identity) item.identity = *p.identity;
    item.updated_at = p.read_at;
    item.deleted = false;
    // A new value starts its own change time; write_copy fills it in.
    if (item.value != base.value) item.value_changed_at.reset();
    return item;
}

Outcome<json::Value> set_change(SecretsBook& book, const json::Value& params, const SetParams& p,
                                const Clock& clock) {
    std::pair<ProjectId, EnvId> target;
    // A named vault wins over the id's own, which wins over the default. With both a vault and an
    // id, the item must be in that vault, which is checked below.
    if (opt(params, "vault")) {
        target = TRY(vault_ids(book, params));
    } else if (p.id) {
        auto newest = book.item_by_id(*p.id);
        if (!newest) return failed("no such item");
        target = {newest->first.vault_id, TRY(book.store_of(newest->first.vault_id))};
    } else {
        target = {*p.default_vault, TRY(book.store_of(*p.default_vault))};
    }
    const auto& [vault, env] = target;
    const std::string& vault_name = book.projects.at(vault).manifest.name;

    std::optional<std::string> current;
    if (p.id) {
        // The name is copied out of the book, because the rename further down deletes the entry
        // this pointer belongs to.
        const std::string* named = name_of_id(book, vault, env, *p.id);
        if (!named) return failed(fmt::format("that item isn't in {}", vault_name));
        // An id that is not in the vault is an error, but an old name without a live item is not:
        // "current" then stays empty and the request adds a new item.
        current = *named;
    } else if (p.old_name && live_at(book, vault, env, *p.old_name)) {
        current = *p.old_name;
    }

    SecretItem base;
    base.updated_at = p.read_at;
    // Saving under the name the item already has skips both checks. An older name that the rule
    // would refuse today can thus still be saved, and the item does not collide with itself.
    if (!current || *current != p.name) {
        // A name the person chooses now may not hold a field separator.
        TRY_VOID(item_fields::check_new_item_name(p.name));
        if (live_at(book, vault, env, p.name)) return std::unexpected(Failure(Error::name_taken(vault_name, p.name)));
    }
    if (current) {
        // The item is copied before the old entry is deleted. Renaming "mail" to "post" copies
        // "mail", deletes it, writes "post" from the copy and then moves the kept versions over.
        base = *live_at(book, vault, env, *current);
        if (*current != p.name) TRY_VOID(book.delete_item(vault, env, *current, clock));
    }

    TRY_VOID(book.set_item(vault, env, p.name, built(p, base), clock));
    if (current && *current != p.name) book.move_history(vault, env, *current, p.name);

    // Read back from the book, because the id in the reply has to be that of the item as stored,
    // which a new item lacked in "base".
    const SecretItem* saved = live_at(book, vault, env, p.name);
    if (!saved) return std::unexpected(Failure(Error(Error::Kind::NotFound, "item")).context("saved item"));
    std::vector<secrets::ItemLoc> duplicates;
    // Looked for just when the value changed, so a rename or a new note reports no duplicates. For
    // a new item the base value is empty, so whatever value it is given gets compared.
    if (saved->value != base.value) duplicates = book.duplicates_of(saved->value.view(), saved->id);
    return json::Value{{"duplicates", secrets_records::places_json(duplicates)},
                       {"id", id_or_null(saved->id)},
                       {"vault_id", vault.to_string()}};
}

Reply set_one(Service& s, const json::Value& params) {
    // The parameters are read in full before the book is opened for a change, so a malformed one
    // fails without an edit having begun.
    auto p = TRY(read_set(s, params));
    return s.edit_book_adding([&](SecretsBook& book) { return set_change(book, params, p, *s.clock); });
}

Reply delete_items(Service& s, const json::Value& params) {
    auto id = TRY(item_id(params, "id"));
    const bool everywhere = is_true(params, "everywhere");
    // Deleting everywhere goes by id, since a name identifies an item just within one vault.
    if (everywhere && !id) return failed("missing id");
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        if (everywhere) {
            auto removed = TRY(book.delete_everywhere(*id, *s.clock));
            return json::Value{{"removed", removed}};
        }
        auto [vault, env] = TRY(vault_ids(book, params));
        std::string name;
        // Given both, the id decides and the name in the parameters is not read. The vault is
        // needed in either case, as this removes the copy in that one vault.
        if (id) {
            const std::string* named = name_of_id(book, vault, env, *id);
            if (!named) return failed("that item isn't in this vault");
            name = *named;
        } else {
            name = TRY(secrets_api::s(params, "name"));
        }
        TRY_VOID(book.delete_copy(vault, env, name, std::nullopt, *s.clock));
        return json::Value{{"removed", 1}};
    });
}

Reply vault_add(Service& s, const json::Value& params) {
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        auto [vault, env] = TRY(vault_ids(book, params));
        const ItemId id = TRY(required_id(params, "id"));
        // The book returns the name the copy has in the target vault, and the reply passes it on.
        auto name = TRY(book.add_to_vault(id, vault, *s.clock));
        return json::Value{{"name", std::move(name)}};
    });
}

Reply move_item(Service& s, const json::Value& params) {
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        auto [vault, env] = TRY(vault_ids(book, params));
        const ProjectId target = TRY(book.vault(TRY(secrets_api::s(params, "to_vault"))))->manifest.id;
        ItemId id;
        std::string name;
        if (auto given_id = TRY(item_id(params, "id"))) {
            const std::string* named = name_of_id(book, vault, env, *given_id);
            if (!named) return failed("that item isn't in this vault");
            id = *given_id;
            name = *named;
        } else {
            name = TRY(secrets_api::s(params, "name"));
            const SecretItem* found = live_at(book, vault, env, name);
            // An item without an id can't be moved, even when its name is found, because
            // add_to_vault takes the id.
            if (!found || !found->id) return failed("no item " + name);
            id = *found->id;
        }
        // Moving an item to the vault it is in succeeds and changes nothing. Without this test the
        // delete below would remove the item itself.
        if (target != vault) {
            // Added first and deleted after: add_to_vault finds the item by its id, so the source
            // must still be there, and a failed add returns before anything is deleted.
            TRY_VOID(book.add_to_vault(id, target, *s.clock));
            TRY_VOID(book.delete_item(vault, env, name, *s.clock));
        }
        return json::Value(nullptr);
    });
}

Reply duplicate_one(Service& s, const json::Value& params) {
    const ItemId id = TRY(required_id(params, "id"));
    const auto name = opt(params, "name");
    // A chosen name is checked before the edit begins; without one, duplicate_item settles the
    // name and the reply reports it.
    if (name) TRY_VOID(item_fields::check_new_item_name(*name));
    return s.edit_book_adding([&](SecretsBook& book) -> Outcome<json::Value> {
        ProjectId target;
        // Without a vault, the duplicate goes beside the copy that item_by_id finds for the id.
        if (opt(params, "vault")) {
            target = TRY(vault_ids(book, params)).first;
        } else {
            auto newest = book.item_by_id(id);
            if (!newest) return failed("no such item");
            target = newest->first.vault_id;
        }
        auto [new_id, new_name] = TRY(book.duplicate_item(id, target, name, *s.clock));
        return json::Value{{"id", new_id.to_string()}, {"name", new_name}, {"vault_id", target.to_string()}};
    });
}

Reply merge_items(Service& s, const json::Value& params) {
    const json::Value* list = param(params, "ids");
    if (!list || !list->is_array()) return failed("missing ids");
    std::vector<ItemId> ids;
    for (const auto& v : *list) {
        // All ids are parsed before the book is touched, so a single bad entry refuses the whole
        // merge.
        if (!v.is_string()) return failed("bad id");
        auto id = ItemId::parse(v.get_ref<const std::string&>());
        if (!id) return failed("bad id");
        ids.push_back(*id);
    }
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        auto merged = TRY(book.merge_duplicates(ids, *s.clock));
        return json::Value{{"id", merged.to_string()}};
    });
}

Reply own_vault(Service& s, const std::string& name) {
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        // Not inside the braces: an early return from there leaks what they built.
        auto made = TRY(book.create_vault(name, *s.clock));
        return json::Value{{"id", made.to_string()}};
    });
}

// In a team workspace the vault is the team's, made through the teams family.
Task<Reply> vault_create(Service& s, const json::Value& params) {
    auto given = secrets_api::s(params, "name");
    CO_TRY(given);
    // An own copy of the trimmed text, so it does not depend on the parameters while the calls
    // below are awaited.
    const std::string name(text::trim(*given));
    auto shown = workspaces::shown(s);
    CO_TRY(shown);
    if (shown->team) {
        const std::string team = shown->team->to_string();
        auto creating = s.create_shared_vault(team, name);
        auto made = co_await std::move(creating);
        CO_TRY(made);
        // The team's reply names the team beside the vault's id; own_vault replies with the id
        // alone. Both then go through edit_reply and take the same outer form.
        json::Value reply = json::Value::object();
        reply["id"] = made->to_string();
        reply["team_id"] = team;
        co_return co_await edit_reply(s, std::move(reply));
    }
    Reply made = own_vault(s, name);
    co_return co_await edit_reply(s, std::move(made));
}

Reply vault_rename(Service& s, const json::Value& params) {
    const std::string vault = TRY(secrets_api::s(params, "vault"));
    const std::string name(text::trim(TRY(secrets_api::s(params, "name"))));
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        TRY_VOID(book.rename_project(vault, name, *s.clock));
        return json::Value(nullptr);
    });
}

Reply vault_delete(Service& s, const json::Value& params) {
    const std::string vault = TRY(secrets_api::s(params, "vault"));
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        TRY_VOID(book.delete_project(vault));
        return json::Value(nullptr);
    });
}

Reply rotate_key(Service& s, const json::Value& params) {
    const std::string vault = TRY(secrets_api::s(params, "vault"));
    return s.edit_book([&](SecretsBook& book) -> Outcome<json::Value> {
        TRY_VOID(book.rotate_vault_key(vault, *s.clock));
        return json::Value(nullptr);
    });
}

struct Command {
    std::string_view name;
    Reply (*run)(Service&, const json::Value&);
    // Set for a command that changes the book: it decides whether secrets_call runs edit_reply.
    // With false, the change would be answered bare, without the sync and without "result" around
    // it.
    bool edits;  // answered with an edit reply
};

// clang-format off
const Command commands[] = {
    {"secrets_vaults",        list_vaults,      false},
    {"secrets_items",         list_items,       false},
    {"secrets_item",          one_item,         false},
    {"secrets_item_vaults",   places_of,        false},
    {"secrets_duplicates_of", same_value,       false},
    {"secrets_duplicates",    duplicate_groups, false},
    {"secrets_set",           set_one,          true},
    {"secrets_delete",        delete_items,     true},
    {"secrets_vault_add",     vault_add,        true},
    {"secrets_move",          move_item,        true},
    {"secrets_duplicate",     duplicate_one,    true},
    {"secrets_merge",         merge_items,      true},
    {"secrets_vault_rename",  vault_rename,     true},
    {"secrets_vault_delete",  vault_delete,     true},
    {"secrets_rotate_key",    rotate_key,       true},
};
// clang-format on

}  // namespace

Task<Reply> secrets_call(Service& s, std::string_view name, const json::Value& params) {
    // A request that names the personal vault by an alias goes no further when the service can't
    // give the personal id. This comes before the lookup, so it holds for every command here.
    if (const std::string* vault = text_param(params, "vault"); vault && secrets::is_personal_alias(text::trim(*vault))) {
        auto personal = s.personal_id();
        CO_TRY(personal);
    }
    for (const auto& c : commands) {
        if (c.name != name) continue;
        Reply r = c.run(s, params);
        if (!c.edits) co_return r;
        co_return co_await edit_reply(s, std::move(r));
    }
    // Not in the table, because the table holds plain functions and creating a vault for a team
    // has to be awaited. It calls edit_reply itself, so its reply is returned as it is.
    if (name == "secrets_vault_create") co_return co_await vault_create(s, params);
    if (name == "secrets_sync") co_return co_await s.secrets_sync();
    // An empty result means that the name is not one of the token commands, and the search goes
    // on.
    if (auto served = co_await secrets_tokens::call(s, name, params)) co_return std::move(*served);

    auto extra = co_await extras_api::secrets_extra(s, name, params);
    CO_TRY(extra);
    // The extras report in their result whether something changed, which takes the place of the
    // table's "edits" flag for them.
    if (!extra->changed) co_return std::move(extra->value);
    co_return co_await edit_reply(s, std::move(extra->value));
}

}  // namespace tb::service::secrets_api
