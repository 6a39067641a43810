/*
 * Routes a desktop command name to its handler through one constant table. serves and desk_command
 * both look in that table, so a new row is enough for a command to be recognised and run. Handlers
 * that already have their reply are lifted into a Task by now, which gives each row the same
 * signature.
 */
#include "desk_commands.hpp"

#include <algorithm>

#include "desk_protector.hpp"
#include "params.hpp"

namespace tb::service::desktop_api {
namespace {

Task<Reply> now(Reply r) { co_return r; }

Task<Reply> qr_command(const json::Value& params) {
    const std::string* path = text_param(params, "path");
    if (!path) co_return failed("path");
    co_return qr_decode(*path);
}

// run is a plain function pointer, so a lambda in the table must capture nothing; Service and
// params reach it as arguments.
struct Command {
    std::string_view name;
    Task<Reply> (*run)(Service&, const json::Value&);
};

// clang-format off
constexpr Command commands[] = {
    {"desktop_protector",        [](Service& s, const json::Value&) { return now(protector_reply(s)); }},
    {"desktop_protect",          protect},
    {"desktop_unlock",           unlock_protected},
    {"desktop_remove_protector", [](Service& s, const json::Value&) { return now(remove_protector(s)); }},
    {"desktop_search",           desktop_search},
    {"desktop_reveal",           desktop_reveal},
    {"login_device_start",       login_device_start},
    {"login_device_poll",        [](Service& s, const json::Value&) { return login_device_poll(s); }},
    {"login_device_cancel",      [](Service&, const json::Value&) { return now(login_device_cancel()); }},
    {"qr_decode",                [](Service&, const json::Value& p) { return qr_command(p); }},
};
// clang-format on

}  // namespace

bool serves(std::string_view name) {
    return std::ranges::any_of(commands, [&](const Command& c) { return c.name == name; });
}

// Names are compared exactly and the first matching row wins.
Task<Reply> desk_command(Service& s, std::string_view name, const json::Value& params) {
    for (const auto& c : commands)
        if (c.name == name) return c.run(s, params);
    return now(std::unexpected(unknown_method(name)));
}

}  // namespace tb::service::desktop_api
