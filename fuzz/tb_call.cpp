// Fuzz target for the command envelope through tb_call: any text (the
// NUL-terminated request a front end sends) gets a reply that is a JSON
// object holding "ok" or "error", never a crash. Commands that reach the
// network or a slow key derivation are left out; the envelope reading is
// the same for every command.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tambrel.h"

namespace {

bool offline(std::string_view method) {
    static constexpr std::string_view allowed[] = {
        "status",        "lock",         "unlock",          "identity",      "recovery_code_check", "passgen",
        "totp_parse",    "qr_matrix",    "list_buckets",  "secrets_items",       "secrets_vaults",
        "secrets_item",  "secrets_set",  "secrets_delete",  "list_files",    "password_strength",   "nope"};
    for (auto a : allowed)
        if (method == a) return true;
    return false;
}

void start() {
    char dir[] = "/tmp/tb-fuzz-call-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    tb_free(tb_init(dir));
    // A vault to command, under a fixed device vault key.
    tb_free(tb_call(R"({"method":"create_vault","params":{"vault_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (start(), true);
    (void)started;
    std::string request(reinterpret_cast<const char*>(data), size);
    auto envelope = nlohmann::json::parse(request, nullptr, false);
    if (envelope.is_object() && envelope.contains("method") && envelope["method"].is_string() &&
        !offline(envelope["method"].get<std::string>()))
        return 0;
    char* reply = tb_call(request.c_str());
    if (!reply) std::abort();
    auto answer = nlohmann::json::parse(reply, nullptr, false);
    tb_free(reply);
    if (!answer.is_object() || (answer.contains("ok") == answer.contains("error"))) std::abort();
    return 0;
}
