// The texts a C caller passes in and gets back (cabi.hpp), built into the
// service library so that its tests reach them.
#include "cabi.hpp"

#include <cstdlib>
#include <cstring>

#include "json_writer.hpp"
#include "service.hpp"
#include "text.hpp"

namespace tb::service::cabi {

namespace {

// The pieces one after the other, as out() hands them over.
char* joined(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto piece : pieces) {
        if (piece.find('\0') != std::string_view::npos) return joined({nul_byte});
        size += piece.size();
    }
    auto* buf = static_cast<char*>(std::malloc(size + 1));
    if (!buf) std::abort();
    char* at = buf;
    for (auto piece : pieces) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    *at = '\0';
    return buf;
}

}  // namespace

char* out(std::string_view reply) { return joined({reply}); }

char* out_outcome(const Reply& outcome) {
    // A long list written already goes out in one copy, not through a
    // reply text of its own first.
    if (outcome)
        if (auto written = written_text(*outcome); !written.empty()) return joined({R"({"ok":)", written, "}"});
    return out(reply_text(outcome));
}

std::string in(const char* text) { return text ? text::utf8_lossy(text) : std::string(); }

}  // namespace tb::service::cabi
