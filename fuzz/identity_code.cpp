// Fuzz target for identity codes ("tbid1:"): any text is an identity or a
// refusal with a message; an identity read writes the code it came from,
// less the blanks around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lifecycle.hpp"
#include "snapshots.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace service = tb::service;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto identity = service::snapshots::imp::read_identity_code(text);
    if (!identity) {
        if (identity.error().message().empty()) std::abort();
        return 0;
    }
    auto code = service::lifecycle::identity_code(*identity);
    auto again = service::snapshots::imp::read_identity_code(code);
    if (!again || *again != *identity) std::abort();
    (void)identity->safety_number();
    return 0;
}
