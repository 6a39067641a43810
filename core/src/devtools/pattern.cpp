/*
 * Wraps one PCRE2 pattern: the constructor compiles it once, match searches a subject from its
 * start and returns views into that subject, and the destructor frees the code. The match data is
 * made and freed within each call, so calls share nothing but the compiled code.
 */
#include "devtools/pattern.hpp"

#include <fmt/format.h>

#include "crypto.hpp"

namespace tb::devtools::scan {

Pattern::Pattern(std::string_view source) {
    int err = 0;
    PCRE2_SIZE at = 0;
    // Invalid UTF-8 is matched around, not refused: a file with a stray byte
    // is still read.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &at, nullptr);
    if (!code_) crypto::fatal(fmt::format("built-in pattern does not compile at {}", at));
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
}

Pattern::~Pattern() { pcre2_code_free(code_); }

std::optional<std::vector<std::string_view>> Pattern::match(std::string_view subject) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!data) return std::nullopt;
    std::optional<std::vector<std::string_view>> out;
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
    if (rc > 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        out.emplace();
        for (int g = 0; g < rc; ++g)
            out->push_back(ov[2 * g] == PCRE2_UNSET ? std::string_view()
                                                    : subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        std::uint32_t groups = 0;
        pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
        // rc is one past the highest group that was set: (a)|(b) on "a" gives 2, and this pads the
        // result to 3 so a caller can index the groups after it.
        out->resize(groups + 1);
    }
    pcre2_match_data_free(data);
    return out;
}

}  // namespace tb::devtools::scan
