// Fuzz target for the KeePass reader: any bytes, opened with a fixed
// password, must give a database or a refusal, never a crash or a hang.
// Seed corpus: core/tests/fixtures/kdbx/*.kdbx and *.kdb. Built through
// AFL++'s driver (LLVMFuzzerTestOneInput) once the fuzz build exists.
#include <cstddef>
#include <cstdint>

#include "devtools/kdbx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small bounds keep every run quick; the key derivation settings in the
    // header still pass through the same limit checks.
    tb::devtools::kdbx::Limits limits{.max_xml = std::size_t{1} << 24, .max_depth = 1000};
    auto db = tb::devtools::kdbx::open(tb::crypto::BytesView(data, size), "fixture password", limits);
    (void)db;
    return 0;
}
