// Fuzz target for the KeePass reader: any bytes, opened with a fixed
// password, must give a database or a refusal, never a crash or a hang.
// Seed corpus: core/tests/fixtures/kdbx/*.kdbx and *.kdb.
#include <cstddef>
#include <cstdint>

#include "devtools/kdbx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small bounds keep every run quick: a header asking for more key
    // derivation than the fixtures do is refused before any of it runs.
    tb::devtools::kdbx::Limits limits{.max_xml = std::size_t{1} << 24,
                                      .max_depth = 1000,
                                      .max_kdf_work = std::uint64_t{1} << 20,
                                      .max_kdf_rounds = 4'000'000};
    auto db = tb::devtools::kdbx::open(tb::crypto::BytesView(data, size), "fixture password", limits);
    (void)db;
    return 0;
}
