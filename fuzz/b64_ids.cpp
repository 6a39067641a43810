// Fuzz target for base64url and id text: any text decodes or is refused,
// and whatever decodes encodes back to the very same text (one accepted
// text per value); an id read in any case writes its lower-case form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "b64.hpp"
#include "ids.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = tb::b64::dec(text)) {
        if (tb::b64::enc(*bytes) != text) std::abort();
        auto secret = tb::b64::dec_secret(text);
        if (!secret || secret->size() != bytes->size()) std::abort();
    } else if (tb::b64::dec_secret(text)) {
        std::abort();
    }
    if (auto raw = tb::ids::decode(text)) {
        auto back = tb::ids::encode(*raw);
        if (back.size() != tb::ids::text_len || tb::ids::decode(back).value() != *raw) std::abort();
        if (auto id = tb::ItemId::parse(text); !id || id->to_string() != back) std::abort();
    }
    return 0;
}
