// Fuzz target for sealed share grants: the input is sealed to a fixed
// identity and opened, so the grant reader and the checks behind the
// opening see any bytes; the raw bytes are tried as a sealed grant too. A
// grant that opens is addressed to that identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keys.hpp"
#include "seal.hpp"
#include "share.hpp"

namespace {

const tb::keys::Identity& me() {
    static const tb::keys::Identity identity = [] {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(0x24);
        return tb::keys::MasterKey(tb::crypto::Key32(seed)).identity();
    }();
    return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace share = tb::share;
    std::string_view label = share::grant_label;
    tb::crypto::BytesView info(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
    auto sealed = tb::seal::seal_to(me().pub().x25519, info, {data, size});
    if (!sealed) std::abort();
    auto grant = share::Grant::open(*sealed, me());
    if (grant && grant->recipient != me().pub()) std::abort();
    (void)share::Grant::open({data, size}, me());
    return 0;
}
