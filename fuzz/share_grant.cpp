// Fuzz target for sealed share grants: the input is sealed to a fixed
// identity and opened, so the grant reader and the checks behind the
// opening see any bytes; the raw bytes are tried as a sealed grant too. A
// grant that opens is addressed to that identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fixed_keys.hpp"
#include "seal.hpp"
#include "share.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace share = tb::share;
    const auto& me = tb::fuzz::identity<0x24>;
    std::string_view label = share::grant_label;
    tb::crypto::BytesView info(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
    auto sealed = tb::seal::seal_to(me().pub().x25519, info, {data, size});
    if (!sealed) std::abort();
    auto grant = share::Grant::open(*sealed, me());
    if (grant && grant->recipient != me().pub()) std::abort();
    (void)share::Grant::open({data, size}, me());
    return 0;
}
