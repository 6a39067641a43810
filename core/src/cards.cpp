#include "cards.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tb::item_fields {

using secrets::SecretItem;

std::vector<KindEntry> all_of_kind(const secrets::SecretsBook& book, secrets::ItemKind kind) {
    std::vector<KindEntry> out;
    secrets::for_each_live_item(book, [&](const ProjectId& vault, const secrets::Project& p, const EnvId& env,
                                          const secrets::EnvMeta&, const std::string& name, const SecretItem& item) {
        if (item.kind == kind) out.push_back({{name, vault, env}, p.manifest.name, &item});
    });
    std::ranges::stable_sort(out, [](const KindEntry& a, const KindEntry& b) {
        return a.item->updated_at > b.item->updated_at;
    });
    return out;
}

std::optional<autofill::ItemRef> find_card(const secrets::SecretsBook& book, std::string_view number) {
    const std::string wanted = normalize_number(number);
    for (const auto& e : all_of_kind(book, secrets::ItemKind::card))
        if (normalize_number(e.item->value) == wanted) return e.place;
    return std::nullopt;
}

Result<std::pair<autofill::ItemRef, bool>> save_card(secrets::SecretsBook& book, std::string_view number,
                                                     std::string_view holder, std::optional<std::uint8_t> month,
                                                     std::optional<std::uint16_t> year, Time now) {
    const std::string digits = normalize_number(number);
    if (digits.size() < 12 || digits.size() > 19 || !luhn_ok(digits))
        return fail(Error::Kind::Format, "that isn't a card number");
    if (auto found = find_card(book, digits)) return std::pair{std::move(*found), false};

    const FixedClock clock(now);
    auto [vault, env] = TRY(book.default_vault(clock));
    const std::string base = fmt::format("{} •••• {}", brand_name(card_brand(digits)), last4(digits));
    std::string name = base;
    // A deleted item of the name does not hold it.
    const auto data = book.env_data(vault, env);
    for (std::uint64_t n = 2; data.get(name); ++n) name = fmt::format("{} {}", base, n);

    SecretItem item;
    item.kind = secrets::ItemKind::card;
    item.value = crypto::SecretString(digits);
    item.card = CardInfo{std::string(holder), month, year, {}, {}};
    item.updated_at = now;
    TRY_VOID(book.set_item(vault, env, name, std::move(item), clock));
    return std::pair{autofill::ItemRef{name, vault, env}, true};
}

}  // namespace tb::item_fields
