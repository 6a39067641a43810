// Fuzz target for recovery codes as typed: the live check, the grouping and
// the reading never crash and agree with one another; a code that reads
// prints a text that reads back as the same key.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "recovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace recovery = tb::recovery;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)recovery::normalize(text);
    (void)recovery::format_partial(text);
    (void)recovery::is_recovery_code(text);
    auto partial = recovery::check_partial(text);
    if (!partial) (void)partial.error().message();
    auto code = recovery::RecoveryCode::parse(text);
    if (!code) {
        (void)code.error().message();
        (void)code.error().error();
        return 0;
    }
    // A code that reads is complete and passes the live check.
    if (!partial || !*partial) std::abort();
    auto printed = code->encode();
    auto again = recovery::RecoveryCode::parse(printed.view());
    if (!again || !std::equal(again->bytes().begin(), again->bytes().end(), code->bytes().begin())) std::abort();
    return 0;
}
