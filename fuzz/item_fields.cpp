// Fuzz target for the cleaning of item fields as a person or an import
// gives them: card numbers and expiry dates, details of every kind, names
// and references. Never a crash; a cleaned value cleans to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "item_fields.hpp"
#include "secrets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace f = tb::item_fields;
    using tb::secrets::ItemKind;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto number = f::normalize_number(text);
    if (f::normalize_number(number) != number) std::abort();
    (void)f::card_brand(text);
    (void)f::luhn_ok(text);
    (void)f::last4(text);
    (void)f::parse_expiry(text);
    if (auto date = f::parse_date(text); date && f::parse_date(*date).value_or("") != *date) std::abort();
    (void)f::check_item_name(text);
    (void)f::check_new_item_name(text);
    (void)f::is_env_var_name(text);
    auto part = f::clean_name_part(text, 64);
    (void)f::check_new_item_name(part);
    if (auto ref = f::SecretRef::parse(text)) (void)ref->field;
    (void)f::SecretRef::old_form(text);
    (void)f::SecretRef::looks_like(text);
    (void)ItemKind::parse(text);
    // "key=value" for every kind's details.
    auto eq = text.find('=');
    if (eq == std::string_view::npos) return 0;
    auto key = text.substr(0, eq), value = text.substr(eq + 1);
    for (auto kind : ItemKind::all) {
        (void)f::accept_detail(kind, key, value);
        for (const auto& spec : f::detail_specs(kind)) {
            auto clean = f::clean_detail(spec, value);
            if (clean && f::clean_detail(spec, *clean).value_or("\x01") != *clean) std::abort();
        }
    }
    return 0;
}
