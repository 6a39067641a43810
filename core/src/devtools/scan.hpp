// Finds secrets written in plain text: service credentials recognised by a
// fixed table of 23 rules and the literal values kept in the vault. A hit
// carries a short preview; the secret itself never leaves the scanner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::devtools::scan {

class Pattern;  // a compiled regular expression, shared by scanner copies

struct Rule {
    std::string_view id;
    std::string_view title;
    std::string_view source;  // the pattern's text
    std::shared_ptr<const Pattern> pattern;
    int group = 0;  // 0: the whole match, 1: the first capture
    // Context rules only: their values pass the false-positive filters.
    std::optional<double> min_entropy;
};

struct Known {
    crypto::SecretString value;  // trimmed
    std::string label;           // "{vault}/{item}"
};

struct Finding {
    std::string path;
    std::string rule;
    std::string title;
    std::string preview;
    std::optional<std::string> known;
    std::uint64_t line = 0;

    friend bool operator==(const Finding&, const Finding&) = default;
};

// Given a 1-based line number: whether to scan that line.
using LineFilter = std::function<bool(std::uint64_t)>;

// Built once, then read-only: threads may share one while scanning.
struct Scanner {
    std::vector<Rule> rules;
    std::vector<Known> known;  // longest value first

    Scanner();
    static Scanner make() { return Scanner(); }

    // The live values of the book's live slots worth looking for.
    Scanner with_vault(const secrets::SecretsBook& book) &&;
    Scanner with_vault(const secrets::SecretsBook& book) const&;

    std::vector<Finding> scan_text(std::string_view path, std::string_view text, const LineFilter& filter = {}) const;
};

// Shannon entropy in bits per Unicode character.
double entropy(std::string_view text);
// A NUL byte within the first 8000 bytes.
bool is_binary(std::string_view bytes);
// Lock files, images, archives, fonts, media and minified or map files.
bool skip_path(std::string_view path);
// An ignore pattern ("*", "?", "**", a trailing "/" for a folder) against a path.
bool glob_match(std::string_view pattern, std::string_view path);

// The redacted form of a secret, as findings show it.
std::string preview(std::string_view secret);

}  // namespace tb::devtools::scan
