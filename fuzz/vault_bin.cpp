// Fuzz target for opening vault.bin: any bytes under a fixed device vault
// key open or are refused (a synced vault blob too). The same bytes as the
// configuration's text: a configuration that reads seals, opens again and
// writes the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault.hpp"

namespace {

const tb::crypto::Key32& fixed_key() {
    static const tb::crypto::Key32 key = [] {
        std::array<std::uint8_t, 32> s{};
        s.fill(0x5a);
        return tb::crypto::Key32(s);
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace vault = tb::vault;
    (void)vault::VaultConfig::open(fixed_key(), {data, size});
    (void)vault::SyncedVault::open(fixed_key(), {data, size});
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cfg = tb::json::from_text<vault::VaultConfig>(text);
    if (!cfg) return 0;
    (void)cfg->master_key();
    (void)cfg->device_key();
    auto sealed = cfg->seal(fixed_key());
    if (!sealed) return 0;
    auto opened = vault::VaultConfig::open(fixed_key(), *sealed);
    if (!opened || tb::json::to_text(*opened) != tb::json::to_text(*cfg)) std::abort();
    return 0;
}
