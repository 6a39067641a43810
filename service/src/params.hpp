// Reading single members of a command's "params" object.
#pragma once

#include <string>
#include <string_view>

#include "json.hpp"

namespace tb::service {

// The member when "params" is an object that has it, else none.
inline const json::Value* param(const json::Value& params, std::string_view key) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

// The member when it is a JSON string, else none.
inline const std::string* text_param(const json::Value& params, std::string_view key) {
    auto v = param(params, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace tb::service
