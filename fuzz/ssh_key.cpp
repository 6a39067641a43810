// Fuzz target for the OpenSSH private-key reader: any text gives a key or a
// refusal, never a crash; a key that reads writes a text that reads back as
// the same key, and its public line reads back too. Seed corpus:
// fuzz/seeds/ssh_key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devtools/ssh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ssh = tb::devtools::ssh;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ssh::is_encrypted(text);
    // No passphrase: an encrypted key stops before the slow key derivation.
    (void)ssh::normalize_private(text, std::nullopt);
    auto key = ssh::parse_private(text);
    if (!key) return 0;
    auto again = ssh::parse_private(ssh::normalize_private(text, std::nullopt).value().view());
    if (!again || again->pub.blob != key->pub.blob || again->fields != key->fields ||
        again->pub.comment != key->pub.comment || again->check != key->check)
        std::abort();
    auto line = ssh::parse_public_line(key->pub.line());
    if (key->pub.comment.find_first_of(" \t\r\n") == std::string::npos && (!line || line->blob != key->pub.blob))
        std::abort();
    (void)ssh::info("vault", "item", text);
    return 0;
}
