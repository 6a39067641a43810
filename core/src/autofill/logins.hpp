// The logins of a book as the browser and AutoFill extensions see them:
// listing, merging the copies of one item, finding the logins for a page,
// and the public ids that name items in their replies.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autofill/item_ref.hpp"
#include "autofill/site.hpp"
#include "json.hpp"
#include "secrets.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::json {
template <>
struct Codec<autofill::Match> {
    static Result<autofill::Match> read(Cursor& c);
    static void write(Out& out, autofill::Match m) { write_string(out, autofill::match_name(m)); }
    static Value value(autofill::Match m) { return std::string(autofill::match_name(m)); }
};
}  // namespace tb::json

namespace tb::autofill {

using secrets::SecretItem;
using secrets::SecretsBook;

// One login copy in the book, borrowed from it.
struct LoginLoc {
    ItemRef ref;
    std::string vault;  // the vault's name
    const SecretItem* item;
};

// One logical login: its copies in several vaults merged.
struct Listed {
    std::string id;                   // public id
    std::string name;                 // of the newest copy
    std::vector<std::string> vaults;  // each once, in order of first appearance
    const SecretItem* item;           // the newest copy
};

// A login offered for a page, as the browser extension reads it.
struct LoginMatch {
    std::string id;
    std::string item_id;  // the same public id
    std::string title;
    std::string location;  // the vault names joined with ", "
    std::vector<std::string> vaults;
    std::string username;
    std::string url;
    Match match = Match::site;
    Time updated_at;
    bool totp = false;
    std::optional<std::string> sign_in_with;

    static constexpr std::string_view json_name = "LoginMatch";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using L = LoginMatch;
        return std::tuple{req("id", &L::id),
                          req("item_id", &L::item_id),
                          req("title", &L::title),
                          req("location", &L::location),
                          req("vaults", &L::vaults),
                          req("username", &L::username),
                          req("url", &L::url),
                          req("match", &L::match),
                          req("updated_at", &L::updated_at),
                          def_omit("totp", &L::totp),
                          opt_omit("sign_in_with", &L::sign_in_with)};
    }
};

// A location with a copy of the live item found there.
struct ItemCopy {
    ItemRef ref;
    SecretItem item;
};

// A public id (an item id, or an ItemRef text when it holds "/") to the
// location of the item's newest copy. Format "bad item id" and the errors
// of ItemRef::decode, NotFound "item", or the store_of error of its vault.
Result<ItemRef> item_ref(const SecretsBook& book, std::string_view id);
// The item id text of the live item at the location, else the location's text.
std::string public_id(const SecretsBook& book, const ItemRef& ref);
// The live item a public id names, copied; NotFound "item" when its vault is
// deleted or the item is gone.
Result<ItemCopy> item_for_id(const SecretsBook& book, std::string_view id);

// Every live item of the live slots of the live vaults, in vault id, slot id
// and name order, with its location and its vault's name.
void live_items(const SecretsBook& book,
                const std::function<void(ItemRef ref, const std::string& vault, const SecretItem& item)>& visit);
// Live password items with an address, in live vaults and slots, in id and
// name order; one entry per copy.
std::vector<LoginLoc> all_logins(const SecretsBook& book);
// One entry per item id (items without one stay apart), in order of first
// appearance.
std::vector<Listed> unique_items(std::vector<LoginLoc> logins);
// The logins whose sites match the page: exact before site, then the most
// recently changed first.
std::vector<LoginMatch> find_logins(const SecretsBook& book, std::string_view page);
// The saved copy a save of (page, username) would replace: the user name
// equal byte for byte, the best match, then the latest change.
std::optional<LoginLoc> existing_login(const SecretsBook& book, std::string_view page, std::string_view username);
// The login a fill request names, if it is for the page. Format "bad page
// url", NotFound "login", or Other "that login is not for this site".
Result<ItemCopy> login_for_page(const SecretsBook& book, std::string_view id, std::string_view page);
// Site key → number of (copy, address) pairs on that site.
std::map<std::string, std::size_t> logins_by_site(const SecretsBook& book);

}  // namespace tb::autofill

namespace tb::json {
extern template struct Codec<autofill::LoginMatch>;
}  // namespace tb::json
