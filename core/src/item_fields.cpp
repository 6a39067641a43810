#include "item_fields.hpp"

#include <fmt/format.h>

#include "secrets.hpp"
#include "text.hpp"

namespace tb::item_fields {
namespace {

constexpr std::array<std::string_view, 14> part_names{
    "title", "first_name", "middle_name", "last_name", "company", "email", "phone",
    "address1", "address2", "city", "state", "postal_code", "country", "birthday"};

}  // namespace

std::span<const std::string_view> identity_parts() { return part_names; }

}  // namespace tb::item_fields
