// Fuzz target for service-token and bearer texts: any text is a token or a
// refusal; a token writes a text that reads back as itself, and its bearer
// text names the same id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tokens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace secrets = tb::secrets;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)secrets::bearer_token_id(text);
    auto token = secrets::ServiceToken::parse(text);
    if (!token) return 0;
    auto shown = token->expose();
    auto again = secrets::ServiceToken::parse(shown.view());
    if (!again || again->id != token->id || again->secret != token->secret) std::abort();
    auto bearer = token->auth_bearer();
    if (secrets::bearer_token_id(bearer.view()) != token->id) std::abort();
    return 0;
}
