// Fuzz target for accepting a grant: the input is sealed to a fixed request
// and opened, so the grant reader and every check behind the opening see
// any bytes. Never a crash; a grant that passes names the request's device.
// Seed corpus: fuzz/seeds/link_accept (grant texts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pairing.hpp"

namespace {

struct Fixed {
    tb::crypto::Key32 secret;
    tb::pairing::LinkRequest request;
    Fixed() {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(0x42);
        secret = tb::crypto::Key32(seed);
        request.ephemeral = tb::seal::public_key(secret);
        request.device_id = tb::DeviceId::from_bytes({});
        request.device_pub.fill(1);
        request.name = "phone";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixed fixed;
    std::string_view label = tb::pairing::grant_label;
    auto sealed = tb::seal::seal_to(fixed.request.ephemeral,
                                    {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()}, {data, size});
    if (!sealed) std::abort();
    auto grant = tb::pairing::accept(fixed.request, fixed.secret, *sealed);
    if (grant && grant->cert().device_id != fixed.request.device_id) std::abort();
    // Raw bytes as the sealed message itself.
    (void)tb::pairing::accept(fixed.request, fixed.secret, {data, size});
    return 0;
}
