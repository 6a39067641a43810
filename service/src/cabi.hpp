// The C side of the exported interface: the once-set service slot and the
// hand-over of reply texts. The functions themselves are in tambrel.h.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "dispatch.hpp"

namespace tb::service {
class Service;
}

namespace tb::service::cabi {

// Set once by the first tb_init that succeeds; only tests clear it. Published with
// release ordering, so a thread that sees it also sees the whole service.
extern std::atomic<Service*> SERVICE;

inline constexpr std::string_view not_initialized = R"({"error":"not initialized","code":"error"})";
inline constexpr std::string_view nul_byte = R"({"error":"nul byte"})";

// A NUL-terminated copy the caller owns until tb_free; a reply holding a NUL
// byte becomes the fixed "nul byte" reply.
char* out(std::string_view reply);
// The same for a command's outcome, its reply text as reply_text writes it.
char* out_outcome(const Reply& outcome);

// Zeroes a reply text up to its NUL before it is freed: replies carry
// recovery codes and item values. NULL is left alone.
inline void wipe(char* reply) {
    if (reply) crypto::wipe(reply, std::strlen(reply));
}

// A caller's text: up to its first NUL, ill-formed UTF-8 replaced; NULL is "".
std::string in(const char* text);

}  // namespace tb::service::cabi
