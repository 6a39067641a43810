// Fuzz target for request signing on the user's own S3 settings: the input
// is a JSON object {"config": settings, "op": operation}. Settings either
// make a signer or are refused; a signed request goes to the endpoint's own
// host (or a name under it), by the endpoint's scheme, and its address holds
// no space, control or non-ASCII byte. Seed corpus: fuzz/seeds/sigv4.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "presign.hpp"
#include "presign_records.hpp"
#include "record_codec.hpp"
#include "url.hpp"

namespace {

struct Signing {
    tb::store::S3Config config;
    tb::store::S3Op op;
    static constexpr std::string_view json_name = "Signing";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("config", &Signing::config), req("op", &Signing::op)};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace store = tb::store;
    auto input = tb::json::from_text<Signing>(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!input) return 0;
    static const tb::FixedClock clock(tb::Time{});
    auto signer = store::LocalSigner::make(input->config, store::LocalSigner::store_expiry, clock);
    if (!signer) return 0;
    auto steps = signer->sign_steps(input->op);
    const auto& url = steps.request.url;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f) std::abort();
    auto endpoint = tb::url::Url::parse(input->config.endpoint).value();
    auto signed_url = tb::url::Url::parse(url);
    if (!signed_url || signed_url->scheme != endpoint.scheme || !signed_url->host) std::abort();
    const std::string& host = *signed_url->host;
    const std::string& own = *endpoint.host;
    if (host != own && !(host.size() > own.size() && host.ends_with(own) && host[host.size() - own.size() - 1] == '.'))
        std::abort();
    if (steps.signature.size() != 64) std::abort();
    return 0;
}
