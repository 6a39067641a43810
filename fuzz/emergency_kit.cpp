// Fuzz target for emergency kits on the contact's side. The first byte picks
// how the rest arrives: as a kit's JSON sealed to a fixed contact (so the
// kit reader and the checks behind it see any text), as the sealed text
// itself, as the service's access reply whose vaults the kit opens, or as
// bucket names a fixed grantor seals a kit with. A kit that opens carries
// the grantor's own keys; one sealed here opens with the names it holds (as
// the record writer writes them: invalid UTF-8 as U+FFFD).
// Seed corpus: fuzz/seeds/emergency_kit.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "b64.hpp"
#include "emergency.hpp"
#include "fixed_keys.hpp"
#include "record_codec.hpp"
#include "seal.hpp"

namespace {

namespace em = tb::emergency;
using tb::fuzz::bytes_of;

constexpr std::string_view grantor_id = "grantor", contact_id = "contact";

// A kit that opens was signed by the grantor: its keys are the grantor's.
void check_opened(const tb::Result<em::OpenedKit>& kit) {
    if (!kit) return;
    const auto& grantor = tb::fuzz::master<0x11>();
    if (!(kit->items_key == grantor.secrets_key())) std::abort();
    if (kit->files_key && !(*kit->files_key == grantor.bucket_wrap_key())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& grantor = tb::fuzz::identity<0x11>();
    const auto& own = tb::fuzz::identity<0x22>();
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        auto sealed = tb::seal::seal_to(own.pub().x25519, bytes_of(em::info_label), bytes_of(rest));
        if (!sealed) std::abort();
        check_opened(em::open_kit_full(tb::b64::enc(*sealed), grantor_id, contact_id, own, grantor.pub()));
        break;
    }
    case 1:
        check_opened(em::open_kit_full(rest, grantor_id, contact_id, own, grantor.pub()));
        break;
    case 2:
        if (auto access = tb::json::from_text<em::AccessResp>(rest)) (void)em::open_access(*access, contact_id, own);
        break;
    default: {
        // One name a line, keyed by bucket id texts as the vault's own are.
        em::BucketNames names;
        for (std::size_t at = 0, n = 0; at <= rest.size(); ++n) {
            auto end = std::min(rest.find('\n', at), rest.size());
            names.emplace(fmt::format("b{:025}", n), rest.substr(at, end - at));
            at = end + 1;
        }
        auto sealed = em::seal_kit(tb::fuzz::master<0x11>(), grantor_id, contact_id, own.pub(), names);
        if (!sealed) std::abort();
        auto written = tb::json::from_text<em::BucketNames>(tb::json::to_text(names));
        auto kit = em::open_kit_full(*sealed, grantor_id, contact_id, own, grantor.pub());
        if (!written || !kit || kit->bucket_names != *written) std::abort();
        check_opened(kit);
        break;
    }
    }
    return 0;
}
