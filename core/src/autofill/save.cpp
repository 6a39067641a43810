/*
 * Saves logins and passkeys into the book and tells how a login compares with what is stored. A
 * save first looks for an entry that already covers the page, account or credential; if there is
 * one its location is kept, otherwise a free name is chosen in the default vault. The caller's
 * time goes both into the item and, as a fixed clock, into the book, so one save carries one time.
 * Locations are returned as ItemRef values, while item pointers stay borrowed from the book and
 * are not used after it changes.
 */
#include "autofill/save.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "autofill/logins.hpp"
#include "book.hpp"
#include "item_fields.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::json {

// Compares with the words of status_name, so reading and writing can't drift apart.
Result<autofill::LoginStatus> Codec<autofill::LoginStatus>::read(Cursor& c) {
    using autofill::LoginStatus;
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    for (auto v : {LoginStatus::new_, LoginStatus::changed, LoginStatus::same}) {
        if (autofill::status_name(v) != s) continue;
        c.next();
        return v;
    }
    // Used for the error text only. A new status needs its word here, its value in the loop above
    // and a case in status_name.
    static constexpr std::string_view names[] = {"new", "changed", "same"};
    return std::unexpected(unknown_variant(s, names));
}

}  // namespace tb::json

namespace tb::autofill {
namespace {

using secrets::ItemKind;
using secrets::SecretItem;

// Counted in characters, not bytes, so a name with non-ASCII letters may take more than 200 bytes.
constexpr std::size_t max_name_chars = 200;

// Null when the vault or the slot isn't in the book, which name_free takes as every name being
// free. The result points into the book and is to be used before the book changes.
const secrets::EnvData* slot_data(const SecretsBook& book, const ProjectId& vault, const EnvId& env) {
    auto p = book.projects.find(vault);
    if (p == book.projects.end()) return nullptr;
    auto data = p->second.envs.find(env);
    return data == p->second.envs.end() ? nullptr : &data->second;
}

bool name_free(const secrets::EnvData* data, std::string_view name) { return !data || !data->get(name); }

// `base`, "{base} ({qualifier})", then "{base} ({qualifier}) {n}" from n = 2
// (n = 0 and 1 stand for the first two), with the qualifier and then the
// base shortened to fit the name's length limit.
std::string name_candidate(std::string_view base, std::string_view qualifier, std::size_t n) {
    const std::size_t base_len = text::char_count(base);
    if (n == 0) return std::string(text::trim(text::first_chars(base, max_name_chars)));
    const std::string tail = n >= 2 ? fmt::format(") {}", n) : std::string(")");
    const std::size_t fixed = 2 + tail.size();  // " (" and the tail, all ASCII
    // A base of 190 characters and a qualifier of 30 at n = 1: fixed is 3, room 197, so the
    // qualifier keeps 7 and the base all 190, and 190 + 2 + 7 + 1 = 200. The tail is never cut, so
    // numbered candidates stay distinct.
    std::size_t room = max_name_chars - fixed;
    std::size_t q_len = std::min(text::char_count(qualifier), room > base_len ? room - base_len : 0);
    std::size_t b_len = std::min(base_len, room - q_len);
    std::string name = fmt::format("{} ({}{}", text::first_chars(base, b_len), text::first_chars(qualifier, q_len), tail);
    return std::string(text::trim(name));
}

std::string free_name(const secrets::EnvData* data, std::string_view base, std::string_view qualifier) {
    // Ends because each n from 2 on gives a different name and a slot holds finitely many. An
    // empty base makes an empty first candidate, which is passed over.
    for (std::size_t n = 0;; ++n) {
        std::string name = name_candidate(base, qualifier, n);
        if (!name.empty() && name_free(data, name)) return name;
    }
}

Error unsavable(std::string_view page) {
    return Error(Error::Kind::Format, fmt::format("can't save a login for {}", debug_quote(page)));
}

// The page's origin as a login stores it: no path, no query.
std::string login_url(const Site& site) {
    if (const auto* app = site.app()) return "androidapp://" + app->package;
    const WebOrigin& w = *site.web();
    if (w.port) return fmt::format("{}://{}:{}", w.scheme, w.host, *w.port);
    return fmt::format("{}://{}", w.scheme, w.host);
}

Result<SavedLogin> new_login(SecretsBook& book, const Site& site, std::string_view username,
                             std::string_view qualifier, std::string_view password,
                             std::optional<std::string_view> provider, Time at) {
    FixedClock clock(at);
    // The slot has to be known before the name, since a name is free or taken within one slot.
    auto [vault, env] = TRY(book.default_vault(clock));
    std::string name = new_login_name(book, vault, env, site, qualifier);
    SecretItem item;
    item.kind = ItemKind::password;
    item.value = crypto::SecretString(password);
    if (!username.empty()) item.username = std::string(username);
    item.url = login_url(site);
    if (provider) item.details.emplace("sign_in_with", std::string(*provider));
    item.updated_at = at;
    TRY_VOID(book.set_item(vault, env, name, std::move(item), clock));
    // The name was passed to set_item without a move because it is still needed here.
    return SavedLogin{ItemRef{std::move(name), vault, env}, LoginStatus::new_};
}

}  // namespace

std::string_view status_name(LoginStatus s) {
    switch (s) {
        case LoginStatus::new_: return "new";
        case LoginStatus::changed: return "changed";
        case LoginStatus::same: return "same";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // about a status left out.
    return "new";
}

std::string new_login_name(const SecretsBook& book, const ProjectId& vault, const EnvId& env, const Site& site,
                           std::string_view qualifier) {
    std::string_view base;
    if (const auto* app = site.app()) {
        base = app->package;
    } else {
        base = site.web()->host;
        if (base.starts_with("www.")) base.remove_prefix(4);
    }
    // A user name may hold "/" or "#", and a host may be longer than a name
    // may be: cleaned so that every candidate is a valid new name.
    const std::string clean_base(text::trim(item_fields::clean_name_part(base)));
    const std::string clean_qualifier = item_fields::clean_name_part(qualifier);
    return free_name(slot_data(book, vault, env), clean_base, clean_qualifier);
}

LoginCheck check_login(const SecretsBook& book, std::string_view page, std::string_view username,
                       std::string_view password) {
    // The same lookup as in save_login, so the answer names the copy a save would replace. Nothing
    // is written, and a default LoginCheck means that no copy was found.
    auto found = existing_login(book, page, username);
    if (!found) return {};
    LoginStatus status = found->item->value.view() == password ? LoginStatus::same : LoginStatus::changed;
    return {status, public_id(book, found->ref)};
}

Result<SavedLogin> save_login(SecretsBook& book, std::string_view page, std::string_view username,
                              std::string_view password, Time at) {
    auto site = Site::parse(page);
    if (!site) return fail(unsavable(page));
    // save_sign_in_with calls new_login directly, so its empty password doesn't meet this test.
    if (password.empty()) return fail(Error::Kind::Format, "empty password");
    if (auto found = existing_login(book, page, username)) {
        // An unchanged password writes nothing, so the item keeps its old change time.
        if (found->item->value.view() == password) return SavedLogin{std::move(found->ref), LoginStatus::same};
        // Works on a copy of the stored item, so its address, details and other fields survive and
        // the book changes only through set_item.
        SecretItem item = *found->item;
        item.value = crypto::SecretString(password);
        item.updated_at = at;
        const ItemRef& ref = found->ref;
        TRY_VOID(book.set_item(ref.project, ref.env, ref.name, std::move(item), FixedClock(at)));
        // The location is moved out only now, because ref, used in the call above, refers to it.
        return SavedLogin{std::move(found->ref), LoginStatus::changed};
    }
    // The user name doubles as the qualifier: a second account "ann" on example.com is named
    // "example.com (ann)".
    return new_login(book, *site, username, username, password, std::nullopt, at);
}

Result<SavedLogin> save_sign_in_with(SecretsBook& book, std::string_view page, std::string_view provider,
                                     std::string_view username, Time at) {
    auto site = Site::parse(page);
    if (!site) return fail(unsavable(page));
    const std::string_view display = item_fields::provider_name(provider);
    if (display.empty())
        return fail(Error::Kind::Format, fmt::format("unknown sign-in provider {}", debug_quote(provider)));
    for (const auto& m : find_logins(book, page)) {
        // An entry without a provider never equals one. An empty user name accepts any account of
        // this provider, and the first hit wins, so an exact match goes before a same-site one.
        if (m.sign_in_with != provider || (!username.empty() && m.username != username)) continue;
        // A match carries just the public id, so the location is looked up again.
        auto ref = TRY(item_ref(book, m.id));
        return SavedLogin{std::move(ref), LoginStatus::same};
    }
    // The readable provider name goes into the item's name, while the provider text as given is
    // stored and compared on the next save.
    return new_login(book, *site, username, display, "", provider, at);
}

Result<std::pair<ProjectId, EnvId>> ensure_logins_env(SecretsBook& book) { return book.default_vault(); }

// ---- stored passkeys ----

std::vector<PasskeyLoc> all_passkeys(const SecretsBook& book) {
    // The records are copies that don't point into the book, which lets save_passkey delete items
    // while it walks this list.
    std::vector<PasskeyLoc> out;
    live_items(book, [&](ItemRef ref, const std::string&, const SecretItem& item) {
        if (item.kind != ItemKind::passkey) return;
        // A value that doesn't parse as a passkey is left out, so one unreadable item doesn't hide
        // the rest.
        if (auto p = json::from_text<Passkey>(item.value.view())) out.push_back({std::move(ref), std::move(*p)});
    });
    return out;
}

std::vector<Passkey> find_passkeys(const SecretsBook& book, std::string_view rp_id,
                                   std::span<const std::string> allowed) {
    std::vector<Passkey> out;
    for (auto& loc : all_passkeys(book)) {
        const Passkey& p = loc.passkey;
        if (p.rp_id != rp_id) continue;
        // An empty list means that any credential of the relying party will do.
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), p.credential_id) == allowed.end()) continue;
        out.push_back(std::move(loc.passkey));
    }
    // Newest first; being stable, the sort keeps credentials of equal time in the order of the
    // book.
    std::stable_sort(out.begin(), out.end(),
                     [](const Passkey& a, const Passkey& b) { return a.created_at > b.created_at; });
    return out;
}

Result<ItemRef> save_passkey(SecretsBook& book, const Passkey& passkey, Time at) {
    FixedClock clock(at);
    // A new credential for the same account replaces the older ones.
    for (const auto& loc : all_passkeys(book)) {
        const Passkey& old = loc.passkey;
        // Sparing the same credential id makes a repeated save an update: that item stays and is
        // overwritten below.
        if (old.rp_id != passkey.rp_id || old.user_handle != passkey.user_handle ||
            old.credential_id == passkey.credential_id)
            continue;
        TRY_VOID(book.delete_copy(loc.ref.project, loc.ref.env, loc.ref.name, std::nullopt, clock));
    }

    std::optional<ItemRef> ref;
    // Listed afresh, since the deletions above changed the book. The first copy found gives the
    // place to write to.
    for (auto& loc : all_passkeys(book)) {
        if (loc.passkey.credential_id != passkey.credential_id) continue;
        ref = std::move(loc.ref);
        break;
    }
    if (!ref) {
        auto [vault, env] = TRY(book.default_vault(clock));
        // The plain name may be a live item of another credential or kind;
        // writing over it would take that item's id and rewrite its copies.
        const std::string base = passkey.item_name();
        // Fetched after default_vault, which may change the book it is given; a pointer taken
        // earlier might no longer hold.
        const auto* data = slot_data(book, vault, env);
        std::string name = base;
        // The number is put after the base, not after the last try, so " 2" is followed by " 3"
        // and not by " 2 3".
        for (std::size_t n = 2; !name_free(data, name); ++n) name = fmt::format("{} {}", base, n);
        ref = ItemRef{std::move(name), vault, env};
    }

    SecretItem item;
    item.kind = ItemKind::passkey;
    // The value holds the whole record with its private key. User name and address are taken from
    // it again at each save, so they follow the record.
    json::write_text(item.value, passkey);
    // The display name stands in when the record has no user name.
    item.username = passkey.user_name.empty() ? passkey.user_display_name : passkey.user_name;
    item.url = "https://" + passkey.rp_id;
    item.updated_at = at;
    TRY_VOID(book.set_item(ref->project, ref->env, ref->name, std::move(item), clock));
    return std::move(*ref);
}

}  // namespace tb::autofill
