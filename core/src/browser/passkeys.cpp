/*
 * Serves the passkey requests of web pages: listing, signing in and creating. Each first settles
 * the relying party for the page's origin, and the search in the book is then bound to it. Texts
 * taken from the request are views, so the request must stay alive until the coroutine ends. Only
 * creation changes the store; it builds its reply before saving and sends it only once saving has
 * worked.
 */
#include "browser/passkeys.hpp"

#include <string>
#include <vector>

#include "autofill/passkey.hpp"
#include "autofill/save.hpp"
#include "b64.hpp"
#include "book.hpp"
#include "browser/handler.hpp"

namespace tb::browser {
namespace {

using autofill::Passkey;
using secrets::SecretsBook;

// A member of an object; none for a non-object or an absent member.
const json::Value* member(const json::Value* v, std::string_view name) {
    if (!v || !v->is_object()) return nullptr;
    auto it = v->find(name);
    return it == v->end() ? nullptr : &*it;
}

std::optional<std::string_view> text_of(const json::Value* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_ref<const std::string&>());
}

// A required text member of `v`, with the request's missing-member error.
HostResult<std::string_view> required(const json::Value* v, std::string_view name) {
    // Stands in for an absent object so that str_field makes the error; it is never freed, so no
    // destructor runs at exit.
    static const json::Value& none = *new json::Value;
    return str_field(v ? *v : none, name);
}

// The texts of an array, or of one member of each of its objects.
std::vector<std::string> texts_in(const json::Value* array, std::string_view key = {}) {
    std::vector<std::string> out;
    if (!array || !array->is_array()) return out;
    // Elements of the wrong shape are skipped without an error: with key "id", [{"id": "a"},
    // {"id": 5}, "b"] gives just "a".
    for (const auto& e : *array)
        if (auto t = text_of(key.empty() ? &e : member(&e, key))) out.emplace_back(*t);
    return out;
}

HostResult<std::string> relying_party(std::optional<std::string_view> given, std::string_view origin) {
    auto rp = rp_from(given, origin);
    if (!rp) return rp;
    // Checked however the id came about, whether the page gave one or not.
    if (!autofill::rp_id_allowed(*rp, origin))
        return std::unexpected(HostError::make(HostCode::security, "this site can't use that relying party id"));
    return rp;
}

HostResult<std::string_view> challenge_of(const json::Value* options) {
    auto challenge = required(options, "challenge");
    if (!challenge) return challenge;
    // Decoding is only a test; the challenge goes on in the text form the page sent, which is what
    // the client data is built from.
    if (!b64::dec(*challenge)) return std::unexpected(HostError::make(HostCode::type, "bad challenge"));
    return challenge;
}

// When the page lists algorithms, one of them must be ES256.
bool accepts_es256(const json::Value* params) {
    // No list at all means no restriction.
    if (!params || !params->is_array()) return true;
    bool listed = false;
    for (const auto& p : *params) {
        const json::Value* alg = member(&p, "alg");
        // Entries without an integer "alg" do not count as listed, so a list of nothing else is
        // accepted like an empty one.
        if (!alg || !alg->is_number_integer()) continue;
        listed = true;
        // ES256 is the negative number -7. Without the unsigned test, 18446744073709551609 would
        // turn into -7 in the signed conversion and pass. So [-257, -7] is accepted and [-257] is
        // not.
        if (!alg->is_number_unsigned() && alg->get<std::int64_t>() == autofill::cose_alg_es256) return true;
    }
    return !listed;
}

json::Value summary(const Passkey& p) {
    return {{"credential_id", p.credential_id},
            {"user_name", p.user_name},
            {"user_display_name", p.user_display_name},
            {"rp_id", p.rp_id}};
}

}  // namespace

Task<HostResult<json::Value>> passkey_list(LoginStore& store, const json::Value& request) {
    auto origin = str_field(request, "origin");
    if (!origin) co_return std::unexpected(std::move(origin).error());
    // "rp_id" is required here, whereas the other two requests may leave theirs out and have it
    // worked out from the origin.
    auto given = str_field(request, "rp_id");
    if (!given) co_return std::unexpected(std::move(given).error());
    auto rp = relying_party(*given, *origin);
    if (!rp) co_return std::unexpected(std::move(rp).error());
    // An absent "allow", or one that is not an array, becomes an empty list, as does an array
    // without texts.
    const std::vector<std::string> allow = texts_in(member(&request, "allow"));
    auto book = co_await book_of(store, false);
    if (!book) co_return std::unexpected(std::move(book).error());
    json::Value out = json::Value::array();
    for (const Passkey& p : autofill::find_passkeys(*book, *rp, allow)) out.push_back(summary(p));
    co_return out;
}

Task<HostResult<json::Value>> passkey_get(LoginStore& store, const json::Value& request) {
    auto origin = str_field(request, "origin");
    if (!origin) co_return std::unexpected(std::move(origin).error());
    const json::Value* options = member(&request, "options");
    auto rp = relying_party(text_of(member(options, "rpId")), *origin);
    if (!rp) co_return std::unexpected(std::move(rp).error());
    auto challenge = challenge_of(options);
    if (!challenge) co_return std::unexpected(std::move(challenge).error());
    auto credential = str_field(request, "credential_id");
    if (!credential) co_return std::unexpected(std::move(credential).error());
    auto book = co_await book_of(store, false);
    if (!book) co_return std::unexpected(std::move(book).error());
    // A list of one narrows the search to the chosen credential. As the relying party is passed
    // too, the id alone is not enough to get an assertion.
    const std::vector<std::string> wanted{std::string(*credential)};
    auto found = autofill::find_passkeys(*book, *rp, wanted);
    if (found.empty()) co_return std::unexpected(HostError::make(HostCode::not_allowed, "no such passkey"));
    const std::string client = autofill::client_data_json("webauthn.get", *challenge, *origin, false);
    auto assertion = autofill::assertion_json(found.front(), client);
    if (!assertion) co_return std::unexpected(HostError::from(assertion.error()));
    co_return json::Value{{"credential", std::move(*assertion)}};
}

Task<HostResult<json::Value>> passkey_create(LoginStore& store, const json::Value& request) {
    auto origin = str_field(request, "origin");
    if (!origin) co_return std::unexpected(std::move(origin).error());
    const json::Value* options = member(&request, "options");
    const json::Value* rp_member = member(options, "rp");
    auto rp = relying_party(text_of(member(rp_member, "id")), *origin);
    if (!rp) co_return std::unexpected(std::move(rp).error());
    if (!accepts_es256(member(options, "pubKeyCredParams")))
        co_return std::unexpected(HostError::make(HostCode::not_supported, "the site doesn't accept ES256 keys"));
    auto challenge = challenge_of(options);
    if (!challenge) co_return std::unexpected(std::move(challenge).error());
    const json::Value* user = member(options, "user");
    auto user_id = required(user, "id");
    if (!user_id) co_return std::unexpected(std::move(user_id).error());
    auto handle = b64::dec(*user_id);
    if (!handle) co_return std::unexpected(HostError::make(HostCode::type, "bad user id"));
    // The limit is on the decoded bytes, not the text: 64 bytes take 86 base64 characters without
    // padding.
    if (handle->empty() || handle->size() > 64)
        co_return std::unexpected(HostError::make(HostCode::type, "user id must be 1 to 64 bytes"));

    const std::vector<std::string> excluded = texts_in(member(options, "excludeCredentials"), "id");
    // Without exclusions the book is not read here at all, and the store is first touched by the
    // edit at the end.
    if (!excluded.empty()) {
        auto book = co_await book_of(store, false);
        if (!book) co_return std::unexpected(std::move(book).error());
        if (!autofill::find_passkeys(*book, *rp, excluded).empty())
            co_return std::unexpected(HostError::make(HostCode::invalid_state,
                                                      "a passkey for this account is already saved in tambrel"));
    }

    // Missing names do not fail the request: the relying party's name falls back to its id, the
    // user's names to empty texts.
    Passkey passkey = autofill::new_passkey(*rp, text_of(member(rp_member, "name")).value_or(*rp), *handle,
                                            text_of(member(user, "name")).value_or(""),
                                            text_of(member(user, "displayName")).value_or(""));
    const std::string client = autofill::client_data_json("webauthn.create", *challenge, *origin, false);
    // Must come before the passkey is moved into the change below. A failure here ends the request
    // with nothing stored.
    auto registration = autofill::registration_json(passkey, client);
    if (!registration) co_return std::unexpected(HostError::from(registration.error()));
    // The change owns the passkey, since the store runs it later against its own book. That book
    // is not the copy book_of prepared, so its vaults are normalized here again.
    Change change = [passkey = std::move(passkey)](SecretsBook& book) -> Result<json::Value> {
        (void)book.normalize_vaults();
        auto at = autofill::save_passkey(book, passkey, Clock::system().now());
        if (!at) return std::unexpected(std::move(at).error());
        return json::Value(nullptr);
    };
    auto stored = co_await edit(store, std::move(change));
    // The site gets its registration only after the store has kept the passkey; otherwise it could
    // register a key that nobody holds.
    if (!stored) co_return std::unexpected(std::move(stored).error());
    co_return json::Value{{"credential", std::move(*registration)}};
}

}  // namespace tb::browser
