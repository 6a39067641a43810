// Checking and saving what the user typed into a page: logins, sign-in-with
// logins, one-time-code secrets and cards. Every save reads all its members
// before it hands its change to the store. A change is built into a local
// before the co_await: GCC 12 mishandles such temporaries in its frame.
#include <cstdint>
#include <optional>
#include <string>

#include "autofill/logins.hpp"
#include "autofill/save.hpp"
#include "book.hpp"
#include "browser/handler.hpp"
#include "browser/passkeys.hpp"
#include "cards.hpp"
#include "text.hpp"
#include "totp.hpp"

namespace tb::browser {
namespace {

using autofill::ItemRef;
using secrets::SecretsBook;

// An optional text member: the empty text when absent or not a text.
std::string optional_text(const json::Value& request, std::string_view name) {
    auto v = str_field(request, name);
    return v ? std::string(*v) : std::string();
}

// A whole JSON number from `lo` to `hi`, else none.
std::optional<std::uint64_t> whole_in(const json::Value& request, std::string_view name, std::uint64_t lo,
                                      std::uint64_t hi) {
    auto it = request.find(name);
    if (it == request.end()) return std::nullopt;
    std::optional<std::uint64_t> n;
    if (it->is_number_unsigned()) n = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) n = it->get<std::uint64_t>();
    else if (it->is_number_float()) {
        const double d = it->get<double>();
        if (d >= static_cast<double>(lo) && d <= static_cast<double>(hi) && d == static_cast<double>(static_cast<std::uint64_t>(d)))
            n = static_cast<std::uint64_t>(d);
    }
    if (!n || *n < lo || *n > hi) return std::nullopt;
    return n;
}

// {"status", "login", "name"} of a saved login.
json::Value saved_json(const SecretsBook& book, const autofill::SavedLogin& saved) {
    return {{"status", std::string(autofill::status_name(saved.status))},
            {"login", autofill::public_id(book, saved.ref)},
            {"name", saved.ref.name}};
}

Task<HostResult<json::Value>> check_login(LoginStore& store, const json::Value& request) {
    auto url = page(request);
    if (!url) co_return std::unexpected(std::move(url).error());
    auto book = co_await book_of(store, false);
    if (!book) co_return std::unexpected(std::move(book).error());
    const std::string username = optional_text(request, "username");
    auto password = str_field(request, "password");
    if (!password) co_return std::unexpected(std::move(password).error());
    auto check = autofill::check_login(*book, *url, username, *password);
    co_return json::Value{{"status", std::string(autofill::status_name(check.status))},
                          {"login", check.id ? json::Value(*check.id) : json::Value(nullptr)}};
}

Task<HostResult<json::Value>> check_card(LoginStore& store, const json::Value& request) {
    auto url = secure_page(request);
    if (!url) co_return std::unexpected(std::move(url).error());
    auto book = co_await book_of(store, false);
    if (!book) co_return std::unexpected(std::move(book).error());
    auto number = str_field(request, "number");
    if (!number) co_return std::unexpected(std::move(number).error());
    const bool saved = item_fields::find_card(*book, *number).has_value();
    co_return json::Value{{"status", saved ? "same" : "new"}};
}

Task<HostResult<json::Value>> save(LoginStore& store, const json::Value& request) {
    auto url = page(request);
    if (!url) co_return std::unexpected(std::move(url).error());
    std::string username = optional_text(request, "username");
    auto given = str_field(request, "password");
    if (!given) co_return std::unexpected(std::move(given).error());
    crypto::SecretString password(*given);
    Change change = [url = std::move(*url), username = std::move(username),
                     password = std::move(password)](SecretsBook& book) -> Result<json::Value> {
        (void)book.normalize_vaults();
        auto saved = autofill::save_login(book, url, username, password, Clock::system().now());
        if (!saved) return std::unexpected(std::move(saved).error());
        return saved_json(book, *saved);
    };
    co_return co_await edit(store, std::move(change));
}

Task<HostResult<json::Value>> save_sign_in_with(LoginStore& store, const json::Value& request) {
    auto url = page(request);
    if (!url) co_return std::unexpected(std::move(url).error());
    auto provider = str_field(request, "provider");
    if (!provider) co_return std::unexpected(std::move(provider).error());
    std::string account(text::trim(optional_text(request, "account")));
    Change change = [url = std::move(*url), provider = std::string(*provider),
                     account = std::move(account)](SecretsBook& book) -> Result<json::Value> {
        (void)book.normalize_vaults();
        auto saved = autofill::save_sign_in_with(book, url, provider, account, Clock::system().now());
        if (!saved) return std::unexpected(std::move(saved).error());
        return saved_json(book, *saved);
    };
    co_return co_await edit(store, std::move(change));
}

Task<HostResult<json::Value>> save_totp(LoginStore& store, const json::Value& request) {
    auto login = str_field(request, "login");
    if (!login) co_return std::unexpected(std::move(login).error());
    auto given = str_field(request, "totp");
    if (!given) co_return std::unexpected(std::move(given).error());
    auto parsed = totp::Totp::parse(*given);
    if (!parsed) co_return std::unexpected(HostError::make(HostCode::invalid, parsed.error().text()));
    Change change = [id = std::string(*login),
                     uri = parsed->to_uri()](SecretsBook& book) -> Result<json::Value> {
        (void)book.normalize_vaults();
        auto found = autofill::item_for_id(book, id);
        if (!found) return std::unexpected(std::move(found).error());
        if (found->item.kind != secrets::ItemKind::password) return fail(Error::Kind::NotFound, "login");
        const ItemRef& ref = found->ref;
        secrets::SecretItem item = std::move(found->item);
        item.totp = uri;
        item.updated_at = Clock::system().now();
        auto set = book.set_item(ref.project, ref.env, ref.name, std::move(item));
        if (!set) return std::unexpected(std::move(set).error());
        return json::Value{{"saved", true}, {"login", autofill::public_id(book, ref)}, {"name", ref.name}};
    };
    co_return co_await edit(store, std::move(change));
}

Task<HostResult<json::Value>> save_card(LoginStore& store, const json::Value& request) {
    auto url = secure_page(request);
    if (!url) co_return std::unexpected(std::move(url).error());
    auto given = str_field(request, "number");
    if (!given) co_return std::unexpected(std::move(given).error());
    crypto::SecretString number(*given);
    std::string holder(text::trim(optional_text(request, "holder")));
    std::optional<std::uint8_t> month;
    if (auto m = whole_in(request, "exp_month", 1, 12)) month = static_cast<std::uint8_t>(*m);
    std::optional<std::uint16_t> year;
    if (auto y = whole_in(request, "exp_year", 2000, 2100)) year = static_cast<std::uint16_t>(*y);
    Change change = [number = std::move(number), holder = std::move(holder), month,
                     year](SecretsBook& book) -> Result<json::Value> {
        (void)book.normalize_vaults();
        auto saved = item_fields::save_card(book, number, holder, month, year, Clock::system().now());
        if (!saved) return std::unexpected(std::move(saved).error());
        const auto& [ref, created] = *saved;
        return json::Value{{"status", created ? "new" : "same"},
                           {"card", autofill::public_id(book, ref)},
                           {"name", ref.name}};
    };
    co_return co_await edit(store, std::move(change));
}

using Operation = Task<HostResult<json::Value>> (*)(LoginStore&, const json::Value&);

struct Row {
    std::string_view type;
    Operation run;
};

const Row rows[] = {
    {"check_login", check_login},       {"check_card", check_card},
    {"save_login", save},               {"save_sign_in_with", save_sign_in_with},
    {"save_totp", save_totp},           {"save_card", save_card},
    {"passkey_list", passkey_list},     {"passkey_get", passkey_get},
    {"passkey_create", passkey_create},
};

}  // namespace

Task<Handled> handle_saving(LoginStore& store, std::string type, const json::Value& request) {
    for (const Row& r : rows)
        if (r.type == type) co_return co_await r.run(store, request);
    co_return std::nullopt;
}

}  // namespace tb::browser
