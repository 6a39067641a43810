// The location of one copy of an item, and its "project/env/name" text that
// the browser and AutoFill extensions hold for items without an id.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "ids.hpp"

namespace tb::autofill {

struct ItemRef {
    std::string name;  // the item's name in its storage slot
    ProjectId project;
    EnvId env;

    // Both ids in their 26-letter text, then the name: "p/e/name".
    std::string encode() const;
    // The name is everything after the second "/", "/" included, and may be
    // empty. Fails with Format "bad item id", "bad project id" or "bad env id".
    static Result<ItemRef> decode(std::string_view text);

    friend bool operator==(const ItemRef&, const ItemRef&) = default;
};

}  // namespace tb::autofill
