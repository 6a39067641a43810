// Fuzz target for the two code readers: any text gives an offer or a
// request, or a refusal; whatever is read writes a code that reads back the
// same. Seed corpus: fuzz/seeds/link_codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pairing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tb::pairing::SetupOffer::is_code(text);
    if (auto offer = tb::pairing::SetupOffer::from_code(text)) {
        if (tb::pairing::SetupOffer::from_code(offer->to_code()).value() != *offer) std::abort();
    }
    if (auto request = tb::pairing::LinkRequest::from_code(text)) {
        if (tb::pairing::LinkRequest::from_code(request->to_code()).value() != *request) std::abort();
        (void)request->confirmation();
    }
    return 0;
}
