// tbscript: one core on a data folder for a whole script. Reads one JSON
// request ({"method": .., "params": ..}) per line from standard input and
// prints each reply on its own line as soon as it comes. A sign-in without
// a vault lives only in the core's memory, so commands that need it share
// this one process.
//
//   tbscript --dir DIR < requests
//
// Blank lines are skipped. Exit status: 0 when every reply was "ok", 1 when
// the start or any reply was an error, 2 for bad usage.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tambrel.h"

namespace {

// Prints and frees a reply; tells whether it was "ok".
bool settle(char* reply) {
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    const bool ok = parsed.is_object() && parsed.contains("ok");
    std::puts(reply);
    std::fflush(stdout);
    tb_free(reply);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--dir") {
        std::fprintf(stderr, "tbscript: give a data folder\nusage: tbscript --dir DIR < requests\n");
        return 2;
    }
    char* started = tb_init(argv[2]);
    auto parsed = nlohmann::json::parse(started, nullptr, false);
    if (!(parsed.is_object() && parsed.contains("ok"))) return settle(started), 1;
    tb_free(started);
    bool all_ok = true;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // The core answers a line that is no request with an error reply.
        all_ok = settle(tb_call(line.c_str())) && all_ok;
    }
    return all_ok ? 0 : 1;
}
