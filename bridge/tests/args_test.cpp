/*
 * Checks the command-line parser against a table of argument lists and the values each must leave
 * behind. A program name is put in front of every list, since the parser skips the first element.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

namespace tb::bridge {
namespace {

TEST(Args, FollowTheLauncherRules) {
    using O = std::optional<std::string>;
    struct Case {
        std::vector<const char*> argv;
        O socket, pipe, app;
    };
    const O none;
    // An option takes the next word whatever it looks like: in "--socket --app x" the socket
    // becomes "--app" and x is passed over as unknown. A repeated option overwrites the earlier
    // value, and one that ends the list without a value clears it.
    const Case cases[] = {
        {{}, none, none, none},
        {{"--socket", "/run/b.sock", "--app", "/opt/tambrel"}, "/run/b.sock", none, "/opt/tambrel"},
        {{"--socket", "a", "--socket", "b"}, "b", none, none},
        {{"--socket", "a", "--socket"}, none, none, none},
        {{"--socket"}, none, none, none},
        {{"--socket", "--app"}, "--app", none, none},
        {{"--socket", "--app", "x"}, "--app", none, none},
        {{"--app", "--socket", "s"}, none, none, "--socket"},
        {{"--pipe", "x"}, none, "x", none},
        {{"--pipe", "x", "--pipe"}, none, none, none},
        {{"--socket=x"}, none, none, none},
        {{"--SOCKET", "x", "-socket", "y", " --socket", "z"}, none, none, none},
        {{"--socket", "s", "chrome-extension://abc/", "--parent-window=0"}, "s", none, none},
        {{"--socket", "s", "moz@x", "--app"}, "s", none, none},
        {{"--socket", ""}, "", none, none},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tambrel-bridge"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        auto a = args(argv);
        std::string row;
        for (auto* s : c.argv) row += std::string(s) + " ";
        EXPECT_EQ(a.socket, c.socket) << row;
        EXPECT_EQ(a.pipe, c.pipe) << row;
        EXPECT_EQ(a.app, c.app) << row;
    }
}

TEST(Args, TheProgramNameIsNeverAnOption) {
    // Index 0 is skipped, so parsing starts at "x", which is no option.
    const char* argv[] = {"--socket", "x"};
    EXPECT_EQ(args(argv).socket, std::nullopt);
}

}  // namespace
}  // namespace tb::bridge
