// A compiled PCRE2 pattern over UTF-8 text, with Unicode classes (\s is any
// Unicode white space). Built-in patterns only: one that does not compile
// stops the process.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tb::devtools::scan {

class Pattern {
public:
    explicit Pattern(std::string_view source);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    const pcre2_code* code() const { return code_; }

    // The first match in `subject`: the whole match, then each group (an
    // unset group is an empty view).
    std::optional<std::vector<std::string_view>> match(std::string_view subject) const;

private:
    pcre2_code* code_ = nullptr;
};

}  // namespace tb::devtools::scan
