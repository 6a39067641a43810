// Fuzz target for the .1pux reader: any bytes must give an import set or a
// refusal, never a crash, a hang or memory beyond the export.data bound.
// Seed corpus: fuzz/seeds/onepux, small ZIPs holding an "export.data".
#include <cstddef>
#include <cstdint>

#include "devtools/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tb::devtools::import::ImportSet set;
    auto r = tb::devtools::import::one_password_1pux({data, size}, set, std::size_t{1} << 24);
    (void)r;
    return 0;
}
