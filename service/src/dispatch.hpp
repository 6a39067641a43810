// The command vocabulary: which handler answers each command name.
#pragma once

#include <string>
#include <string_view>

#include "failure.hpp"
#include "json.hpp"
#include "runtime.hpp"

namespace tb::service {

class Service;

using Reply = Outcome<json::Value>;
// Every handler gets the whole name, so a family can match it again.
using Handler = Task<Reply> (*)(Service&, std::string_view name, const json::Value& params);

struct Route {
    std::string_view answered_by;  // the operation that carries the command out
    Handler run;
};

// The route of a name: exact names first, then the prefix rules in their
// order; none for an unknown name.
const Route* route(std::string_view name);

// "unknown method {}", the answer to a name nobody serves.
Failure unknown_method(std::string_view name);

}  // namespace tb::service
