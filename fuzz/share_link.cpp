// Fuzz target for share-link addresses: any text is a link (base, id, key)
// or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sharelink.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto link = tb::sharelink::parse_url(text);
    if (link && link->base.empty()) std::abort();
    return 0;
}
