/*
 * Answers the read-only requests in two layers: coroutine steps check the request and fetch a copy
 * of the book, then plain functions build the reply from that copy without waiting. handle_lookups
 * picks the step by type. The order of checks in a step decides which error a request with several
 * problems gets, and a bad page is refused before the book is read. Views taken from items point
 * into the book copy, which the step keeps alive until the reply is built.
 */
#include "browser/lookups.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "autofill/logins.hpp"
#include "book.hpp"
#include "browser/handler.hpp"
#include "cards.hpp"
#include "item_fields.hpp"
#include "phishing.hpp"
#include "text.hpp"
#include "totp.hpp"

namespace tb::browser {

namespace {

using autofill::Listed;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

constexpr std::size_t search_limit = 50;
constexpr std::size_t longest_paste = 1000;

json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

std::string joined(const std::vector<std::string>& vaults) { return fmt::format("{}", fmt::join(vaults, ", ")); }

// The one-time-code secret when it is not blank.
std::optional<std::string_view> totp_secret(const SecretItem& item) {
    // The view returned below points into the item, so the item must outlive it.
    if (!item.totp || text::trim(item.totp->view()).empty()) return std::nullopt;
    return item.totp->view();
}

// "id", "item_id", "title", "location" and "vaults" of a grouped entry.
json::Value listed_base(const Listed& e) {
    return {{"id", e.id}, {"item_id", e.id}, {"title", e.name}, {"location", joined(e.vaults)}, {"vaults", e.vaults}};
}

// Recasts the entries as login locations, so that cards and identities are grouped by the same
// rule as logins and carry the list of their vaults.
std::vector<Listed> grouped(const std::vector<item_fields::KindEntry>& entries) {
    std::vector<autofill::LoginLoc> locs;
    locs.reserve(entries.size());
    for (const auto& e : entries) locs.push_back({e.place, e.vault, e.item});
    return autofill::unique_items(std::move(locs));
}

// ---- the replies, from a book already read ----

json::Value logins_reply(const SecretsBook& book, std::string_view page) {
    json::Value out = json::Value::array();
    for (const auto& m : autofill::find_logins(book, page)) out.push_back(json::to_value(m));
    return out;
}

json::Value search_reply(const SecretsBook& book, const std::string& query) {
    json::Value out = json::Value::array();
    // Grouping comes before counting, so the limit applies to matching entries and not to the
    // copies of an item in several vaults.
    for (const auto& e : autofill::unique_items(autofill::all_logins(book))) {
        if (out.size() == search_limit) break;
        const SecretItem& item = *e.item;
        // The query must already be in lower case, as logins() makes it: "git" finds "GitHub", but
        // "Git" would find nothing. An empty query takes every entry.
        const bool taken = query.empty() || text::lower(e.name).find(query) != std::string::npos ||
                           text::lower(item.username.value_or("")).find(query) != std::string::npos ||
                           text::lower(item.url.value_or("")).find(query) != std::string::npos;
        if (!taken) continue;
        json::Value s = listed_base(e);
        s["username"] = text_or_null(item.username);
        s["url"] = text_or_null(item.url);
        // Only whether there is a code is told here; the secret itself stays out of the list.
        s["totp"] = totp_secret(item).has_value();
        out.push_back(std::move(s));
    }
    return out;
}

json::Value lookalike_reply(const SecretsBook& book, std::string_view page) {
    auto found = phishing::lookalike(book, page);
    return found ? json::to_value(*found) : json::Value(nullptr);
}

json::Value paste_reply(const SecretsBook& book, std::string_view page, std::string_view value) {
    auto saved = phishing::paste_mismatch(book, page, value);
    if (!saved) return {{"mismatch", false}};
    auto site = autofill::Site::parse(page);
    // A page that does not parse as a site gives null for "page", while the mismatch is still
    // reported.
    return {{"mismatch", true}, {"saved", *saved}, {"page", site ? json::Value(site->site_key()) : json::Value(nullptr)}};
}

HostResult<json::Value> fill_reply(const SecretsBook& book, std::string_view type, std::string_view login,
                                   std::string_view page) {
    // The login must be one that login_for_page gives out for this page, for "totp" just as for
    // "fill"; a refusal of whatever cause becomes not_allowed with its text.
    auto found = autofill::login_for_page(book, login, page);
    if (!found) return std::unexpected(HostError::make(HostCode::not_allowed, found.error().text()));
    const SecretItem& item = found->item;
    // "fill" is done here; all below serves "totp", where a login without a secret is not_found
    // and one with an unreadable secret is an error.
    if (type == "fill") return json::Value{{"username", item.username.value_or("")}, {"password", std::string(item.value.view())}};
    auto secret = totp_secret(item);
    if (!secret) return std::unexpected(HostError::make(HostCode::not_found, "this login has no two-factor code"));
    auto totp = totp::Totp::parse(*secret);
    if (!totp) return std::unexpected(HostError::make(HostCode::error, totp.error().text()));
    auto now = totp->now();
    return json::Value{{"code", now.code}, {"period", now.period}, {"remaining", now.remaining}};
}

// Only the kinds the extension lists: the other kinds' secrets are not for
// any local program that can guess an item id.
bool revealable(ItemKind kind) {
    return kind == ItemKind::password || kind == ItemKind::card || kind == ItemKind::identity;
}

HostResult<json::Value> reveal_reply(const SecretsBook& book, std::string_view login) {
    auto found = autofill::item_for_id(book, login);
    // A kind that may not be revealed gets the same answer as an unknown id, so the reply does not
    // tell that such an item exists.
    if (!found || !revealable(found->item.kind))
        return std::unexpected(HostError::make(HostCode::not_found, "no such login"));
    const SecretItem& item = found->item;
    json::Value out{{"username", text_or_null(item.username)}, {"password", std::string(item.value.view())}};
    // A secret that does not parse just leaves "totp" out, so the password can still be shown; the
    // "totp" request reports it as an error instead.
    if (auto secret = totp_secret(item))
        if (auto totp = totp::Totp::parse(*secret)) out["totp"] = totp->now().code;
    if (item.kind == ItemKind::card) out["card"] = item_fields::card_fill(item);
    return out;
}

json::Value wallet_reply(const SecretsBook& book) {
    // Taken once, so that all cards in one reply are summed up for the same moment.
    const Time now = Clock::system().now();
    json::Value cards = json::Value::array();
    for (const auto& e : grouped(item_fields::all_of_kind(book, ItemKind::card))) {
        json::Value c = item_fields::card_summary(e.id, e.name, joined(e.vaults), *e.item, now);
        c["item_id"] = e.id;
        c["vaults"] = e.vaults;
        cards.push_back(std::move(c));
    }
    json::Value identities = json::Value::array();
    for (const auto& e : grouped(item_fields::all_of_kind(book, ItemKind::identity))) {
        json::Value i = listed_base(e);
        // An identity item without details is summed up as an empty record rather than skipped.
        i["summary"] = e.item->identity.value_or(item_fields::IdentityInfo{}).summary();
        identities.push_back(std::move(i));
    }
    return {{"cards", std::move(cards)}, {"identities", std::move(identities)}};
}

HostResult<json::Value> wallet_fill(const SecretsBook& book, std::string_view id, ItemKind kind) {
    auto found = autofill::item_for_id(book, id);
    // The id of an item of another kind counts as unknown: a login's id sent with "fill_card"
    // gives "no such card" or the like, never the login's data.
    if (!found || found->item.kind != kind)
        return std::unexpected(HostError::make(HostCode::not_found, fmt::format("no such {}", kind.name())));
    // Any kind but card is treated as an identity, so callers must pass one of these two.
    return kind == ItemKind::card ? item_fields::card_fill(found->item) : item_fields::identity_fill(found->item);
}

// ---- the steps of each type, in their order ----

#define TB_TRY_HOST(var, ...)                                        \
    auto var##_r = (__VA_ARGS__);                                    \
    if (!var##_r) co_return std::unexpected(std::move(var##_r).error()); \
    auto var = std::move(*var##_r)

Task<HostResult<json::Value>> logins(LoginStore& store, std::string_view type, const json::Value& request) {
    // A search names no page, so it is handled before the page check. A missing or non-text query
    // becomes the empty one, which lists the first 50 entries.
    if (type == "search") {
        // A non-object yields end() directly, so the one comparison below covers both it and an
        // absent member.
        auto q = request.is_object() ? request.find("query") : request.end();
        std::string query = q != request.end() && q->is_string() ? text::lower(q->get<std::string>()) : std::string();
        TB_TRY_HOST(book, co_await book_of(store, false));
        co_return search_reply(book, query);
    }
    TB_TRY_HOST(url, page(request));
    // Only "logins" asks for a fresh book; a lookalike check makes do with what the store has.
    TB_TRY_HOST(book, co_await book_of(store, type == "logins"));
    if (type == "logins") co_return logins_reply(book, url);
    co_return lookalike_reply(book, url);
}

Task<HostResult<json::Value>> paste_check(LoginStore& store, const json::Value& request) {
    TB_TRY_HOST(url, page(request));
    TB_TRY_HOST(value, str_field(request, "value"));
    // A text of 1000 bytes is still compared; one of 1001 is answered as no mismatch without
    // reading the book.
    if (value.size() > longest_paste) {
        json::Value no = {{"mismatch", false}};
        co_return no;
    }
    TB_TRY_HOST(book, co_await book_of(store, false));
    co_return paste_reply(book, url, value);
}

Task<HostResult<json::Value>> fill(LoginStore& store, std::string_view type, const json::Value& request) {
    TB_TRY_HOST(url, page(request));
    // The book is read before "login" is looked at, so a store that can't give its book is
    // reported ahead of a missing login.
    TB_TRY_HOST(book, co_await book_of(store, false));
    TB_TRY_HOST(login, str_field(request, "login"));
    co_return fill_reply(book, type, login, url);
}

Task<HostResult<json::Value>> reveal(LoginStore& store, const json::Value& request) {
    // No page is asked for here; which items may come out is decided by their kind in
    // reveal_reply.
    TB_TRY_HOST(book, co_await book_of(store, false));
    TB_TRY_HOST(login, str_field(request, "login"));
    co_return reveal_reply(book, login);
}

Task<HostResult<json::Value>> wallet(LoginStore& store) {
    TB_TRY_HOST(book, co_await book_of(store, false));
    co_return wallet_reply(book);
}

}  // namespace

Task<HostResult<json::Value>> wallet_item(LoginStore& store, const json::Value& request, std::string_view member,
                                          ItemKind kind) {
    // The page is only a condition: its address is not used further, but a page that secure_page
    // refuses ends the request before the book is read.
    TB_TRY_HOST(url, secure_page(request));
    (void)url;
    TB_TRY_HOST(book, co_await book_of(store, false));
    TB_TRY_HOST(id, str_field(request, member));
    co_return wallet_fill(book, id, kind);
}

#undef TB_TRY_HOST

// The type is a view held across the waits, so the caller must keep its text alive until the
// result is there, as handle() does with its local string.
Task<Handled> handle_lookups(LoginStore& store, std::string_view type, const json::Value& request) {
    if (type == "logins" || type == "search" || type == "lookalike") co_return co_await logins(store, type, request);
    if (type == "paste_check") co_return co_await paste_check(store, request);
    if (type == "fill" || type == "totp") co_return co_await fill(store, type, request);
    if (type == "reveal") co_return co_await reveal(store, request);
    if (type == "wallet") co_return co_await wallet(store);
    if (type == "fill_card") co_return co_await wallet_item(store, request, "card", ItemKind::card);
    if (type == "fill_identity") co_return co_await wallet_item(store, request, "identity", ItemKind::identity);
    co_return std::nullopt;
}

}  // namespace tb::browser
