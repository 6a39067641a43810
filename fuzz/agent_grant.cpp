// Fuzz target for the grant package an agent receives, and the codes and
// numbers people type about its request. The first byte picks: a package's
// JSON sealed to a fixed one-time key and exchange key, the sealed bytes
// themselves (or an approving side's share), a package that is sealed here
// and must open as it was, or typed text. A package that opens is the one
// for the request it was opened for.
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
    constexpr std::string_view request_id = "req-1";
    static const ar::Asking agent = ar::ask_showing("042913", tb::fuzz::key_of(0x33));
    static const ar::Answer approver = ar::answer(agent.shown, agent.ephemeral, agent.share, request_id).value();
    const tb::seal::Psk psk{approver.key, bytes_of(ar::pake_label)};
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        auto sealed =
            tb::seal::seal_to_psk(agent.ephemeral, bytes_of(ar::info_label), bytes_of(request_id), psk, bytes_of(rest));
        if (!sealed) std::abort();
        if (auto p = ar::open_grant(agent, request_id, approver.share, *sealed); p && p->request_id != request_id)
            std::abort();
        break;
    }
    case 1:
        (void)ar::check_sealed_size(bytes_of(rest));
        if (auto p = ar::open_grant(agent, request_id, approver.share, bytes_of(rest));
            p && p->request_id != request_id)
            std::abort();
        break;
    case 2:
        if (auto package = tb::json::from_text<ar::GrantPackage>(rest)) {
            // The exchange's key is the package's request's.
            auto own = ar::answer(agent.shown, agent.ephemeral, agent.share, package->request_id);
            if (!own) std::abort();
            auto sealed = ar::seal_grant(agent.ephemeral, own->key, *package);
            if (!sealed) std::abort();
            auto opened = ar::open_grant(agent, package->request_id, own->share, *sealed);
            if (!opened || !(*opened == *package)) std::abort();
        }
        break;
    case 4:
        // Any share the service relays either is refused or gives a key.
        (void)ar::grant_key(agent, request_id, bytes_of(rest));
        break;
    default: {
        (void)ar::is_address(rest);
        if (auto n = ar::read_number(rest); n && n->size() != ar::number_len) std::abort();
        if (auto lookup = ar::code_lookup(rest); lookup && ar::normalize_code(*lookup).size() != ar::lookup_len)
            std::abort();
        (void)ar::client_name(rest);
        // A code once normalised keeps its form through formatting.
        auto code = ar::normalize_code(rest);
        if (ar::normalize_code(ar::format_code(code)) != code) std::abort();
        break;
    }
    }
    return 0;
}
