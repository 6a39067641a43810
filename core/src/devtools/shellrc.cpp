/*
 * Reads shell startup files line by line to locate exported secrets, swap them for vault
 * references and put the values back. parse_line recognises an export in one of three dialects and
 * decodes its value; find judges the decoded values and returns candidates; rewrite replaces the
 * candidates' lines; undo recognises the markers rewrite left and restores the exports through a
 * resolver. The marker strings and zero-based line indexes tie these steps together, so rewrite
 * needs the same text that find saw. A value that is not a plain literal is given up on, not
 * approximated.
 */
#include "devtools/shellrc.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "devtools/pattern.hpp"
#include "devtools/scan.hpp"
#include "text.hpp"

namespace tb::devtools::shellrc {

namespace {

using crypto::SecretString;
constexpr auto npos = std::string_view::npos;

// The markers are the format shared by rewrite, find and undo: files already rewritten carry them,
// so changing one leaves undo unable to recognise those lines. Each starts with "#", which opens a
// comment in all three dialects.
constexpr std::string_view moved_marker = "# tambrel:moved";
constexpr std::string_view ref_marker = "# tambrel:ref";
constexpr std::string_view loader_marker = "# tambrel:loader";
// This text and the next fill a candidate's manual field. A candidate that has it set is reported,
// but rewrite leaves its line alone.
constexpr std::string_view computed_text = "value is computed or quoted in a way tambrel can't read; move it by hand";
constexpr std::string_view block_text = "inside a block (if, function, \u2026); move it by hand";

// PowerShell ends a single-quoted string at any of these, and reads two in a
// row as one; its double-quoted strings end at the curly double quotes too.
constexpr std::array<std::string_view, 5> ps_single_quotes = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
constexpr std::array<std::string_view, 3> ps_curly_double_quotes = {"\u201C", "\u201D", "\u201E"};

// Returns the byte length of the quote that s starts with, or 0 for none, so the result serves
// both as a test and as a step width. The ASCII quote is 1 byte, the curly ones are 3 each in
// UTF-8.
std::size_t ps_single_quote_at(std::string_view s) {
    for (auto q : ps_single_quotes)
        if (s.starts_with(q)) return q.size();
    return 0;
}

bool has_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != npos; }

// The rest of a line after a value: nothing, or a comment.
bool acceptable(std::string_view rest) {
    rest = text::trim_start(rest);
    return rest.empty() || rest.starts_with('#');
}

// The lines are views into the text given to split, so that text must outlive this struct and a
// Writer built on it.
struct Lines {
    std::vector<std::string_view> lines;
    std::string_view joiner;
    bool final_newline = false;
};

// Cut at line feeds, a carriage return ending a line dropped; a CRLF
// anywhere makes the text a CRLF text when written back.
Lines split(std::string_view text) {
    Lines out;
    out.joiner = text.find("\r\n") != npos ? "\r\n" : "\n";
    out.final_newline = text.ends_with('\n');
    // A final line feed adds no empty line: "a\n" gives one line plus final_newline, "a\n\n" gives
    // two, and an empty text gives none. Writer relies on this to reproduce the ending.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == npos ? npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.lines.push_back(line);
        if (end == npos) break;
        start = end + 1;
    }
    return out;
}

// Joins lines with the source text's line ending. Out is std::string for text that holds
// references and SecretString where undo puts live values back.
template <class Out>
struct Writer {
    const Lines& from;
    Out out{};
    bool first = true;

    void line(std::string_view s) {
        // The joiner goes before each line but the first, so lines can be dropped or added without
        // leaving a stray ending; finish adds the last one if the source had it.
        if (!first) out.append(from.joiner);
        first = false;
        out.append(s);
    }
    Out finish() && {
        if (from.final_newline) out.append(from.joiner);
        return std::move(out);
    }
};

// Decodes the right side of a POSIX export. An empty raw is a valid empty value, while nullopt
// means the shell would compute the value or the quoting is beyond this reader.
std::optional<SecretString> posix_value(std::string_view raw) {
    SecretString v;
    std::string_view rest;
    if (raw.empty()) return v;
    if (raw[0] == '"') {
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= raw.size()) return std::nullopt;
            char c = raw[i];
            if (c == '"') break;
            // Inside double quotes these two start an expansion, so the literal text is not the
            // value the shell would export.
            if (c == '$' || c == '`') return std::nullopt;
            if (c == '\\') {
                if (i + 1 >= raw.size()) return std::nullopt;
                char d = raw[i + 1];
                // A backslash is dropped only before these four characters: "a\$b" reads as a$b,
                // while "a\nb" keeps both the backslash and the n.
                if (d == '"' || d == '$' || d == '\\' || d == '`') {
                    v.push_back(d);
                    ++i;
                    continue;
                }
            }
            v.push_back(c);
        }
        rest = raw.substr(i + 1);
    } else if (raw[0] == '\'') {
        std::size_t close = raw.find('\'', 1);
        if (close == npos) return std::nullopt;
        v.append(raw.substr(1, close - 1));
        rest = raw.substr(close + 1);
    } else {
        // An unquoted word ends at white space or a semicolon, whichever comes first. Either
        // search may return npos, which then makes the word the whole of raw.
        std::size_t end = std::min(text::first_white_space(raw), raw.find(';'));
        std::string_view word = raw.substr(0, end);
        if (has_any(word, "<>|&$\"'()\\`")) return std::nullopt;
        v.append(word);
        rest = raw.substr(word.size());
    }
    // A lone closing semicolon is tolerated, so "abc;" yields abc. With "abc; export B=2" or "abc
    // B=2" more code follows on the line, and replacing the line would lose it, so the value
    // counts as unreadable.
    if (!acceptable(rest) && text::trim_start(rest) != ";") return std::nullopt;
    return v;
}

// Fish counterpart of posix_value, with the same meaning for an empty raw and for nullopt. A
// trailing semicolon is refused here.
std::optional<SecretString> fish_value(std::string_view raw) {
    SecretString v;
    std::string_view rest;
    if (raw.empty()) return v;
    if (raw[0] == '"') {
        std::size_t close = raw.find('"', 1);
        if (close == npos) return std::nullopt;
        std::string_view s = raw.substr(1, close - 1);
        // A backslash in double quotes is refused outright, not decoded, so a quote escaped as \"
        // can't be mistaken for the closing one.
        if (has_any(s, "$(\\")) return std::nullopt;
        v.append(s);
        rest = raw.substr(close + 1);
    } else if (raw[0] == '\'') {
        // Fish reads \' and \\ inside single quotes as one character each.
        std::size_t i = 1;
        for (;;) {
            if (i >= raw.size()) return std::nullopt;
            char c = raw[i];
            if (c == '\'') break;
            if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == '\\' || raw[i + 1] == '\'')) {
                v.push_back(raw[i + 1]);
                i += 2;
                continue;
            }
            v.push_back(c);
            ++i;
        }
        rest = raw.substr(i + 1);
    } else {
        std::string_view word = raw.substr(0, std::min(text::first_white_space(raw), raw.size()));
        // Besides quotes, expansions and escapes: a command end, a pipe,
        // redirections, wildcards, braces and a leading home, all of which
        // fish reads otherwise.
        if (has_any(word, "\"$'(\\;|&<>*?{})") || word.starts_with('~')) return std::nullopt;
        v.append(word);
        rest = raw.substr(word.size());
    }
    if (!acceptable(rest)) return std::nullopt;
    return v;
}

// Accepts quoted strings only. A bare word or an empty right side gives nullopt, unlike in the
// other two dialects, because PowerShell would run a bare word as a command.
std::optional<SecretString> powershell_value(std::string_view raw) {
    SecretString v;
    std::string_view rest;
    if (raw.starts_with('"')) {
        std::size_t close = raw.find('"', 1);
        if (close == npos) return std::nullopt;
        std::string_view s = raw.substr(1, close - 1);
        if (has_any(s, "$`")) return std::nullopt;
        for (auto q : ps_curly_double_quotes)
            if (s.find(q) != npos) return std::nullopt;
        v.append(s);
        rest = raw.substr(close + 1);
    } else if (std::size_t open = ps_single_quote_at(raw)) {
        std::size_t i = open;
        for (;;) {
            if (i >= raw.size()) return std::nullopt;
            if (std::size_t q = ps_single_quote_at(raw.substr(i))) {
                // Two quotes in a row stand for one character, a single one closes the string. In
                // 'a''b' the pair at index 2 adds one quote and moves on by 2, giving a'b. The
                // pair may mix quote kinds; the second is the one kept.
                std::size_t again = ps_single_quote_at(raw.substr(i + q));
                if (!again) {
                    rest = raw.substr(i + q);
                    break;
                }
                v.append(raw.substr(i + q, again));
                i += q + again;
                continue;
            }
            v.push_back(raw[i]);
            ++i;
        }
    } else {
        return std::nullopt;
    }
    if (!acceptable(rest)) return std::nullopt;
    return v;
}

// Whether s is an ASCII identifier, the same shape parse_line's patterns require of a name. undo
// needs it because export_line writes names without quoting them.
bool is_name(std::string_view s) {
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    return !s.empty() && alpha(s[0]) && std::all_of(s.begin() + 1, s.end(), [&](char c) {
        return alpha(c) || (c >= '0' && c <= '9');
    });
}

// The text between single quotes that the dialect reads back as `s`.
void append_quoted(SecretString& out, Dialect dialect, std::string_view s) {
    // For it's the results are 'it'\''s' in POSIX, 'it\'s' in fish and 'it''s' in PowerShell. A
    // backslash is doubled for fish alone, since in the other two it is an ordinary character
    // between single quotes.
    out.push_back('\'');
    for (std::size_t i = 0; i < s.size();) {
        if (dialect == Dialect::PowerShell) {
            if (std::size_t q = ps_single_quote_at(s.substr(i))) {
                out.append(s.substr(i, q));
                out.append(s.substr(i, q));
                i += q;
                continue;
            }
        } else if (s[i] == '\'') {
            out.append(dialect == Dialect::Posix ? "'\\''" : "\\'");
            ++i;
            continue;
        } else if (s[i] == '\\' && dialect == Dialect::Fish) {
            out.append("\\\\");
            ++i;
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    out.push_back('\'');
}

// Returns a plain std::string, so it is meant for vault names and name lists; secret values go
// through append_quoted into a SecretString.
std::string quoted(Dialect dialect, std::string_view s) {
    SecretString q;
    append_quoted(q, dialect, s);
    return std::string(q.view());
}

// Rust's float grammar: a sign, then digits with an optional fraction and
// exponent, or inf, infinity or nan in any case.
bool is_float(std::string_view s) {
    if (s.starts_with('+') || s.starts_with('-')) s.remove_prefix(1);
    auto is_word = [&](std::string_view w) {  // w in lower case
        // Setting bit 0x20 lowers an ASCII capital, so "NaN" and "INF" match as well. The lengths
        // must be equal too, so "info" does not match "inf".
        return std::ranges::equal(s, w, [](char a, char b) { return (a | 0x20) == b; });
    };
    if (is_word("inf") || is_word("infinity") || is_word("nan")) return true;
    auto digits = [&](std::size_t& i) {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    std::size_t i = 0;
    std::size_t n = digits(i);
    if (i < s.size() && s[i] == '.') {
        ++i;
        n += digits(i);
    }
    // At least one digit is needed on either side of the point: "1." and ".5" pass, "." does not.
    if (n == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits(i) == 0) return false;
    }
    // The whole text must be used up, so "12ab" is no number although it starts with digits.
    return i == s.size();
}

}  // namespace

// Shell names are matched exactly and in lower case; an unknown name gives nullopt, whereas
// for_path falls back to Posix.
std::optional<Dialect> Dialect::parse(std::string_view shell) {
    if (shell == "sh" || shell == "zsh" || shell == "bash" || shell == "posix") return Posix;
    if (shell == "fish") return Fish;
    if (shell == "pwsh" || shell == "powershell") return PowerShell;
    return std::nullopt;
}

Dialect Dialect::for_path(std::string_view path) {
    // Only the file name counts, in lower case, so "Profile.PS1" is PowerShell. Names without
    // either ending, such as ".zshrc", are taken as Posix.
    std::string name = text::lower(text::utf8_lossy(std::filesystem::path(path).filename().string()));
    if (name.ends_with(".fish")) return Fish;
    if (name.ends_with(".ps1")) return PowerShell;
    return Posix;
}

// Builds one line without a line ending. The value is quoted but the name is written as it stands,
// so callers must pass an identifier.
crypto::SecretString Dialect::export_line(std::string_view name, std::string_view value) const {
    SecretString out;
    switch (kind) {
    case Posix: out.append("export "), out.append(name), out.push_back('='); break;
    case Fish: out.append("set -gx "), out.append(name), out.push_back(' '); break;
    case PowerShell: out.append("$env:"), out.append(name), out.append(" = "); break;
    }
    append_quoted(out, *this, value);
    return out;
}

// Builds the line that loads the moved variables at shell start, after checking that the tambrel
// command exists. The names travel as one quoted argument, such as 'API_KEY,DB_PASS'. The marker
// must stay at the end of the line, because undo looks for it there.
std::string Dialect::loader_line(std::string_view vault, const std::vector<std::string>& names) const {
    std::string joined = fmt::format("{}", fmt::join(names, ","));
    // Vault names never hold a quote; quoting them anyway keeps a stray one
    // from running as code at every shell start.
    std::string v = quoted(*this, vault), n = quoted(*this, joined);
    switch (kind) {
    case Posix:
        return fmt::format("command -v tambrel >/dev/null 2>&1 && eval \"$(tambrel shell env -p {} --names {})\" {}", v,
                           n, loader_marker);
    case Fish:
        return fmt::format("type -q tambrel; and tambrel shell env --shell fish -p {} --names {} | source {}", v, n,
                           loader_marker);
    case PowerShell:
        return fmt::format("if (Get-Command tambrel -ErrorAction SilentlyContinue) {{ tambrel shell env --shell pwsh -p "
                           "{} --names {} | Out-String | Invoke-Expression }} {}",
                           v, n, loader_marker);
    }
    return {};
}

// Two kinds of failure differ here: nullopt means the line is no export in this dialect, while a
// result with an empty optional value means it is one whose value can't be read. find reports the
// second kind and ignores the first.
std::optional<Assignment> parse_line(std::string_view line, Dialect dialect) {
    // The patterns are built on the first call and deliberately not destroyed, so later lines
    // reuse them and no destructor runs at program exit.
    static const scan::Pattern& posix = *new scan::Pattern(R"(^\s*export\s+([A-Za-z_][A-Za-z0-9_]*)=(.*)$)");
    static const scan::Pattern& fish = *new scan::Pattern(R"(^\s*set\s+((?:-[-A-Za-z]+\s+)+)([A-Za-z_][A-Za-z0-9_]*)\s+(.*)$)");
    static const scan::Pattern& powershell = *new scan::Pattern(R"(^\s*\$(?i:env):([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*)$)");
    Assignment a;
    // Indentation stands in for being inside a block; find turns it into a manual candidate,
    // because a conditional assignment can't be moved on its own.
    a.indented = line.starts_with(' ') || line.starts_with('\t');
    switch (dialect.kind) {
    case Dialect::Posix: {
        auto m = posix.match(line);
        if (!m) return std::nullopt;
        a.name = (*m)[1];
        a.value = posix_value(text::trim_end((*m)[2]));
        break;
    }
    case Dialect::Fish: {
        auto m = fish.match(line);
        if (!m) return std::nullopt;
        bool exported = false;
        for (std::string_view flags = (*m)[1]; !(flags = text::trim_start(flags)).empty();) {
            std::string_view flag = flags.substr(0, std::min(text::first_white_space(flags), flags.size()));
            // Short flags may be bundled, so "-gx" and "-x" both count through their x. A long
            // flag must be exactly "--export", or the x in some other long flag would pass for
            // one.
            exported |= flag == "--export" || (!flag.starts_with("--") && flag.find('x') != npos);
            flags.remove_prefix(flag.size());
        }
        // Without an export flag the variable stays inside fish, so it is treated as no export at
        // all.
        if (!exported) return std::nullopt;
        a.name = (*m)[2];
        a.value = fish_value(text::trim_end((*m)[3]));
        break;
    }
    case Dialect::PowerShell: {
        auto m = powershell.match(line);
        if (!m) return std::nullopt;
        a.name = (*m)[1];
        a.value = powershell_value(text::trim_end((*m)[2]));
        break;
    }
    }
    return a;
}

// Lists the exports that look like secrets, in file order. The line stored in each is the
// zero-based index from split, not the 1-based number the scanner uses.
std::vector<Candidate> find(std::string_view text, Dialect dialect, const scan::Scanner& scanner) {
    Lines l = split(text);
    std::vector<Candidate> out;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        std::string_view line = l.lines[i];
        // Skips lines the user has exempted and lines rewrite has produced. Moved lines need no
        // check here, since parse_line's patterns can't match a line starting with "#".
        if (line.find("tambrel:allow") != npos || line.find(loader_marker) != npos || line.find(ref_marker) != npos)
            continue;
        auto a = parse_line(line, dialect);
        if (!a) continue;
        if (!a->value) {
            // With no value to examine, the name alone decides, and the candidate is manual.
            if (secret_name(a->name)) out.push_back({a->name, {}, "secret-looking name", std::string(computed_text), i});
            continue;
        }
        const SecretString& value = *a->value;
        // The value is already a vault reference, so there is nothing left to move.
        if (value.view().starts_with("tb://")) continue;
        SecretString probe;
        // The scanner gets NAME=value with the shell's quoting removed, so rules that look at the
        // name beside the value can still apply.
        probe.append(a->name), probe.push_back('='), probe.append(value.view());
        std::optional<std::string> reason;
        for (const auto& f : scanner.scan_text("", probe.view())) {
            // The generic rule is passed over in favour of the name and value check below; the
            // first finding from another rule gives the reason.
            if (f.rule == "generic-secret") continue;
            reason = f.known ? fmt::format("same value as {} in your vault", *f.known) : f.title;
            break;
        }
        if (!reason && secret_name(a->name) && secret_value(value.view())) reason = "secret-looking name and value";
        if (!reason) continue;
        std::optional<std::string> manual;
        if (a->indented) manual = std::string(block_text);
        out.push_back({a->name, value, std::move(*reason), std::move(manual), i});
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (out[k].manual) continue;
        bool again = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(k) + 1, out.end(),
                                 [&](const Candidate& c) { return !c.manual && c.name == out[k].name; });
        if (again) out[k].reason = fmt::format("{} (set again later in the file)", out[k].reason);
    }
    return out;
}

std::string rewrite(std::string_view text, Dialect dialect, const std::vector<Candidate>& candidates, bool in_place,
                    std::string_view vault) {
    Lines l = split(text);
    std::map<std::uint64_t, const Candidate*> at_line;  // the first candidate given for each line
    std::vector<std::string> names;
    std::optional<std::uint64_t> first;
    for (const auto& c : candidates) {
        if (c.manual) continue;
        at_line.emplace(c.line, &c);
        // A name set twice is listed once for the loader, though both of its lines are replaced,
        // each pointing to the same reference.
        if (std::ranges::find(names, c.name) == names.end()) names.push_back(c.name);
        // The smallest index is tracked because candidates need not arrive in file order.
        first = std::min(first.value_or(c.line), c.line);
    }
    Writer<std::string> w{l};
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        auto it = at_line.find(i);
        if (it == at_line.end()) {
            w.line(l.lines[i]);
            continue;
        }
        const std::string& name = it->second->name;
        std::string ref = fmt::format("tb://{}/{}", vault, name);
        if (in_place) {
            w.line(fmt::format("{} {}", dialect.export_line(name, ref).view(), ref_marker));
            continue;
        }
        // The loader goes where the first moved export stood, so lines after that point still find
        // the variables set.
        if (i == first) w.line(dialect.loader_line(vault, names));
        // Name and reference are both kept in the comment, as undo has nothing else to rebuild the
        // export from.
        w.line(fmt::format("{} {} {}", moved_marker, name, ref));
    }
    return std::move(w).finish();
}

// Reverses both forms of rewrite. Restored lines come from export_line, so the original quoting
// and any trailing comment are not brought back.
Undone undo(std::string_view text, Dialect dialect, const Resolver& resolve) {
    Lines l = split(text);
    Writer<SecretString> w{l};
    std::vector<std::string> unresolved;
    auto restore = [&](std::string_view name, std::string_view ref, std::string_view line) {
        // The resolver receives "vault/item" without the five characters of the scheme.
        if (ref.starts_with("tb://")) ref.remove_prefix(5);
        if (auto value = resolve(ref)) {
            w.line(dialect.export_line(name, value->view()).view());
        } else {
            // An unresolved reference keeps its line unchanged and its name is reported, so undo
            // can be run again later.
            w.line(line);
            unresolved.emplace_back(name);
        }
    };
    for (std::string_view line : l.lines) {
        std::string_view right = text::trim_end(line), left = text::trim_start(line);
        // Loader lines are dropped whether or not every reference resolves.
        if (right.ends_with(loader_marker)) continue;
        if (left.starts_with(moved_marker)) {
            // The reference is all the rest: vault names may hold spaces. A
            // name that is no identifier is not ours and would run as code.
            std::string_view words = text::trim_start(left.substr(moved_marker.size()));
            std::size_t end = text::first_white_space(words);
            if (end != npos) {
                std::string_view name = words.substr(0, end), ref = text::trim(words.substr(end));
                if (!ref.empty() && is_name(name)) {
                    restore(name, ref, line);
                    continue;
                }
            }
        }
        if (right.ends_with(ref_marker)) {
            auto a = parse_line(text::trim_end(right.substr(0, right.size() - ref_marker.size())), dialect);
            if (a && a->value && a->value->view().starts_with("tb://")) {
                restore(a->name, a->value->view(), line);
                continue;
            }
        }
        w.line(line);
    }
    return {std::move(w).finish(), std::move(unresolved)};
}

// Judges a name by its parts, ignoring ASCII case. The exclusions come first: PWD would match as a
// part, yet it is a directory, while DB_PWD still counts. API_KEY_PATH is ruled out by its suffix.
bool secret_name(std::string_view name) {
    std::string up(name);
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static constexpr std::string_view never[] = {"PWD",         "OLDPWD",      "GPG_TTY",    "GNUPGHOME",
                                                 "KEYTIMEOUT",  "SSH_ASKPASS", "GIT_ASKPASS", "SUDO_ASKPASS"};
    static constexpr std::string_view never_suffixes[] = {"_PATH", "_FILE", "_DIR",     "_HOME",   "_SOCK",
                                                          "_PID",  "_MODE", "_ENABLED", "_TIMEOUT"};
    static constexpr std::string_view parts[] = {"KEY",    "PWD",     "DSN",     "PASS",    "AUTH",
                                                 "TOKEN",  "SECRET",  "PASSWD",  "COOKIE",  "PRIVATE",
                                                 "WEBHOOK", "SESSION", "PASSWORD", "CREDENTIAL", "CREDENTIALS"};
    if (std::ranges::find(never, up) != std::end(never)) return false;
    for (auto s : never_suffixes)
        if (up.ends_with(s)) return false;
    // Parts between underscores must match whole, so API_KEY counts but KEYBOARD_LAYOUT and MONKEY
    // do not.
    for (std::size_t start = 0;;) {
        std::size_t end = up.find('_', start);
        std::string_view part = std::string_view(up).substr(start, end == npos ? npos : end - start);
        if (std::ranges::find(parts, part) != std::end(parts)) return true;
        if (end == npos) break;
        start = end + 1;
    }
    // Catches names written without underscores, such as GITHUBTOKEN.
    return up.ends_with("APIKEY") || up.ends_with("TOKEN") || up.ends_with("SECRET");
}

// Filters out values that are unlikely to be secrets: short ones, paths, numbers and placeholders.
// The length is counted in characters, not bytes.
bool secret_value(std::string_view value) {
    if (text::char_count(value) < 8) return false;
    if (value.starts_with('~') || value.starts_with('.') || value.starts_with('/')) return false;
    if (value.find(":\\") != npos) return false;
    if (is_float(value)) return false;
    // The lowered copy still holds the secret, hence a SecretString. It serves the placeholder
    // checks only; entropy is measured on the original, where case adds variety.
    SecretString lower(value);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view v = lower.view();
    if (v.find("example") != npos || v.find("changeme") != npos || v.starts_with("your")) return false;
    // The threshold is in bits per character: "abcdefgh" has 3 and passes, "aabbccdd" has 2 and is
    // refused.
    return scan::entropy(value) >= 2.5;
}

}  // namespace tb::devtools::shellrc
