// Fuzz target for the grant package an agent receives, and the codes and
// numbers people type about its request. The first byte picks: a package's
// JSON sealed to a fixed one-time key, the sealed bytes themselves, a
// package that is sealed here and must open as it was, or typed text. A
// package that opens is the one for the request it was opened for.
// Seed corpus: fuzz/seeds/agent_grant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent_request.hpp"
#include "fixed_keys.hpp"
#include "record_codec.hpp"
#include "seal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ar = tb::agent_request;
    using tb::fuzz::bytes_of;
    if (size == 0) return 0;
    static const tb::crypto::Key32 secret = tb::fuzz::key_of(0x33);
    static const tb::seal::PublicKey pub = tb::seal::public_key(secret);
    constexpr std::string_view request_id = "req-1";
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        auto sealed = tb::seal::seal_to_aad(pub, bytes_of(ar::info_label), bytes_of(request_id), bytes_of(rest));
        if (!sealed) std::abort();
        if (auto p = ar::open_grant(secret, request_id, *sealed); p && p->request_id != request_id) std::abort();
        break;
    }
    case 1:
        (void)ar::check_sealed_size(bytes_of(rest));
        if (auto p = ar::open_grant(secret, request_id, bytes_of(rest)); p && p->request_id != request_id) std::abort();
        break;
    case 2:
        if (auto package = tb::json::from_text<ar::GrantPackage>(rest)) {
            auto sealed = ar::seal_grant(pub, *package);
            if (!sealed) std::abort();
            auto opened = ar::open_grant(secret, package->request_id, *sealed);
            if (!opened || !(*opened == *package)) std::abort();
        }
        break;
    default: {
        (void)ar::is_address(rest);
        (void)ar::number_matches(pub, rest);
        (void)ar::client_name(rest);
        // A code once normalised keeps its form through formatting.
        auto code = ar::normalize_code(rest);
        if (ar::normalize_code(ar::format_code(code)) != code) std::abort();
        break;
    }
    }
    return 0;
}
