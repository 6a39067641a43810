// Cards and identities across the whole book, for the browser: every live
// item of one kind, the saved card with a number, and saving a card typed
// into a web form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autofill/item_ref.hpp"
#include "book.hpp"
#include "error.hpp"
#include "time.hpp"

namespace tb::item_fields {

struct KindEntry {
    autofill::ItemRef place;
    std::string vault;                // the vault's name
    const secrets::SecretItem* item;  // into the book: valid while it is unchanged
};

// Every vault, live slot and live item of that kind, newest change first.
std::vector<KindEntry> all_of_kind(const secrets::SecretsBook& book, secrets::ItemKind kind);
// The newest live card item whose number, blanks and hyphens aside, is this one.
std::optional<autofill::ItemRef> find_card(const secrets::SecretsBook& book, std::string_view number);
// The card's place and whether it was made now: a number already saved is
// left as it is; a new one goes to the default vault as "Visa •••• 4242".
Result<std::pair<autofill::ItemRef, bool>> save_card(secrets::SecretsBook& book, std::string_view number,
                                                     std::string_view holder, std::optional<std::uint8_t> month,
                                                     std::optional<std::uint16_t> year, Time now);

}  // namespace tb::item_fields
