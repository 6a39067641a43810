// The command vocabulary: which handler answers each command name.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <string_view>

#include "failure.hpp"
#include "json.hpp"
#include "task.hpp"

namespace tb::service {

class Service;

using Reply = Outcome<json::Value>;
// Every handler gets the whole name, so a family can match it again.
using Handler = Task<Reply> (*)(Service&, std::string_view name, const json::Value& params);

struct Route {
    std::string_view answered_by;  // the operation that carries the command out
    Handler run;
};

// Adapts a command of a family, a function taking the service first, to a
// Handler. After the service it may take (name, params), (params) or nothing,
// and answer now (Reply) or later (Task<Reply>):
//   {"create_vault", {"Service::create_vault", op<lifecycle::create_vault>}},
template <auto F>
Task<Reply> op(Service& s, std::string_view name, const json::Value& params) {
    auto run = [&] {
        if constexpr (std::is_invocable_v<decltype(F), Service&, std::string_view, const json::Value&>)
            return std::invoke(F, s, name, params);
        else if constexpr (std::is_invocable_v<decltype(F), Service&, const json::Value&>)
            return std::invoke(F, s, params);
        else
            return std::invoke(F, s);
    };
    if constexpr (std::is_same_v<decltype(run()), Reply>) co_return run();
    else co_return co_await run();
}

// The route of a name: exact names first, then the prefix rules in their
// order; none for an unknown name.
const Route* route(std::string_view name);

// "unknown method {}", the answer to a name nobody serves.
Failure unknown_method(std::string_view name);

}  // namespace tb::service
