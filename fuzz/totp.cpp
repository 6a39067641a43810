// Fuzz target for one-time-code setup text: any text is settings or a
// refusal; settings write an "otpauth://" text that reads back as the same
// settings, and a code of any moment has the settings' digit count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "totp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace totp = tb::totp;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)totp::decode_secret(text);
    auto t = totp::Totp::parse(text);
    if (!t) return 0;
    if (t->period < 1 || t->period > 300 || t->digits < 6 || t->digits > 10 || t->secret.size() < 10) std::abort();
    auto uri = t->to_uri();
    auto again = totp::Totp::parse(uri.view());
    if (!again || !again->same_key(*t) || again->issuer != t->issuer || again->account != t->account) std::abort();
    if (t->code_at(1'700'000'000).size() != t->digits) std::abort();
    return 0;
}
