// tbcall: runs one command through the exported interface and prints the
// reply on one line.
//
//   tbcall --dir DIR METHOD [PARAMS_JSON]
//
// Exit status: 0 for an "ok" reply, 1 for an "error" reply, 2 for bad usage.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tambrel.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "tbcall: %s\nusage: tbcall --dir DIR METHOD [PARAMS_JSON]\n", why);
    return 2;
}

// Takes over a reply: prints it unless it is an "ok" that nobody asked to
// see, frees it, and tells whether it was "ok".
bool settle(char* reply, bool print_ok) {
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    bool ok = parsed.is_object() && parsed.contains("ok");
    if (!ok || print_ok) std::puts(reply);
    tb_free(reply);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string_view(argv[1]) != "--dir") return usage("give a data folder and a method");
    if (argc > 5) return usage("too many arguments");
    nlohmann::json request = {{"method", argv[3]}};
    if (argc == 5) {
        auto params = nlohmann::json::parse(argv[4], nullptr, false);
        if (params.is_discarded()) return usage("PARAMS_JSON is not JSON");
        request["params"] = std::move(params);
    }
    if (!settle(tb_init(argv[2]), false)) return 1;
    return settle(tb_call(request.dump().c_str()), true) ? 0 : 1;
}
