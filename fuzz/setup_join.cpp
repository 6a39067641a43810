// Fuzz target for the join message a new computer sends to a set-up offer:
// the first byte picks a message's JSON sealed to a fixed offer's key, the
// sealed bytes themselves, or a link request joined here that must open as
// it was. Seed corpus: fuzz/seeds/setup_join.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fixed_keys.hpp"
#include "pairing.hpp"
#include "record_codec.hpp"
#include "seal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace pairing = tb::pairing;
    using tb::fuzz::bytes_of;
    if (size == 0) return 0;
    static const tb::crypto::Key32 secret = tb::fuzz::key_of(0x44);
    static const pairing::SetupOffer offer{tb::seal::public_key(secret), "abcdefghijklmnop", std::nullopt, std::nullopt};
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        auto sealed = tb::seal::seal_to(offer.ephemeral, bytes_of(pairing::join_label), bytes_of(rest));
        if (!sealed) std::abort();
        (void)pairing::open_join(offer, secret, *sealed);
        break;
    }
    case 1:
        (void)pairing::open_join(offer, secret, bytes_of(rest));
        break;
    default:
        if (auto request = tb::json::from_text<pairing::LinkRequest>(rest)) {
            auto sealed = pairing::join(offer, *request);
            if (!sealed) std::abort();
            auto opened = pairing::open_join(offer, secret, *sealed);
            if (!opened || !(*opened == *request)) std::abort();
        }
        break;
    }
    return 0;
}
