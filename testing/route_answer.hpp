#pragma once
// What a route of the test service's fakes answers: a status and a JSON body.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tb::testing {

struct RouteAnswer {
    int status = 200;
    nlohmann::json body;
};

// The service's error body, {"error": message, "code": code}.
inline RouteAnswer route_error(int status, std::string message, std::string code) {
    return {status, {{"error", std::move(message)}, {"code", std::move(code)}}};
}

}  // namespace tb::testing
