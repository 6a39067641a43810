// Fuzz target for share-link addresses: any text is a link (base, id, key)
// or a refusal, never a crash; the base is the text before "/s/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sharelink.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto link = tb::sharelink::parse_url(text);
    if (link && text.find(link->base + "/s/") == std::string_view::npos) std::abort();
    return 0;
}
