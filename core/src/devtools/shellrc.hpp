// Moves secrets out of shell start-up files: finds the lines that export a
// secret as a literal, rewrites them to vault references (or comments and a
// loader line that asks the command-line client for the values), and puts
// the values back. Works on texts only: no file, vault or network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"

namespace tb::devtools::scan {
struct Scanner;
}

namespace tb::devtools::shellrc {

struct Dialect {
    enum Kind : std::uint8_t { Posix, Fish, PowerShell };
    Kind kind = Posix;

    constexpr Dialect(Kind k = Posix) : kind(k) {}
    friend constexpr bool operator==(Dialect, Dialect) = default;

    // "sh", "zsh", "bash", "posix", "fish", "pwsh", "powershell" (exact case).
    static std::optional<Dialect> parse(std::string_view shell);
    // By the file name: ".fish" and ".ps1" in any case, else Posix.
    static Dialect for_path(std::string_view path);

    // One line that sets and exports the variable to exactly `value`.
    crypto::SecretString export_line(std::string_view name, std::string_view value) const;
    // The line that loads `names` from the vault at shell start, doing
    // nothing where the command-line client is not installed.
    std::string loader_line(std::string_view vault, const std::vector<std::string>& names) const;
};

// One line read as an assignment. `value` only where the line's value is a
// literal read exactly as the shell reads it.
struct Assignment {
    std::string name;
    std::optional<crypto::SecretString> value;
    bool indented = false;
};
std::optional<Assignment> parse_line(std::string_view line, Dialect dialect);

struct Candidate {
    std::string name;
    crypto::SecretString value;  // empty where the value could not be read
    std::string reason;
    std::optional<std::string> manual;  // why it must be moved by hand
    std::uint64_t line = 0;             // 0-based
};

std::vector<Candidate> find(std::string_view text, Dialect dialect, const scan::Scanner& scanner);

// The movable candidates become "# tambrel:moved" comments after one loader
// line or, `in_place`, assignments of "tb://{vault}/{name}".
std::string rewrite(std::string_view text, Dialect dialect, const std::vector<Candidate>& candidates, bool in_place,
                    std::string_view vault);

// Given a reference without "tb://" ("{vault}/{name}"): the stored value.
using Resolver = std::function<std::optional<crypto::SecretString>(std::string_view reference)>;

struct Undone {
    crypto::SecretString text;
    std::vector<std::string> unresolved;  // in line order
};
Undone undo(std::string_view text, Dialect dialect, const Resolver& resolve);

bool secret_name(std::string_view name);
bool secret_value(std::string_view value);

}  // namespace tb::devtools::shellrc
