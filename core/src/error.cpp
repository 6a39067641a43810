/*
 * Builds the core's errors and renders them as a display sentence, as a Rust-style debug form, or
 * as a chain with the cause appended. One message field serves all kinds, and the kind decides how
 * it is read: as a server message, an item name or an inner error's text.
 */
#include "error.hpp"

#include <fmt/format.h>

namespace tb {

Error::Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

Error Error::api(std::uint16_t status, std::string message, std::optional<std::string> code) {
    Error e(Kind::Api, std::move(message));
    e.status_ = status;
    e.code_ = std::move(code);
    return e;
}

// The number is kept beside the system's words: on Linux a missing file gives "No such file or
// directory (os error 2)".
Error Error::io(const std::error_code& ec) {
    return Error(Kind::Io, fmt::format("{} (os error {})", ec.message(), ec.value()));
}

// The item name is stored as the message, which is where name() reads it; only the vault has a
// field of its own.
Error Error::name_taken(std::string vault, std::string name) {
    Error e(Kind::NameTaken, std::move(name));
    e.vault_ = std::move(vault);
    return e;
}

const char* kind_name(Error::Kind kind) {
    // Without a default label, compilers can warn when a new kind is not handled; the return after
    // the switch covers values outside the enum.
    switch (kind) {
        case Error::Kind::Crypto: return "Crypto";
        case Error::Kind::Format: return "Format";
        case Error::Kind::Signature: return "Signature";
        case Error::Kind::NotFound: return "NotFound";
        case Error::Kind::Permission: return "Permission";
        case Error::Kind::Storage: return "Storage";
        case Error::Kind::Api: return "Api";
        case Error::Kind::Io: return "Io";
        case Error::Kind::Json: return "Json";
        case Error::Kind::Http: return "Http";
        case Error::Kind::NameTaken: return "NameTaken";
        case Error::Kind::Other: return "Other";
    }
    return "Other";
}

std::string Error::text() const {
    switch (kind_) {
        // Any message is ignored here and in debug(), so text given to a Crypto error is never
        // shown.
        case Kind::Crypto: return "decryption failed or data was tampered with";
        case Kind::Format: return "invalid format: " + message_;
        case Kind::Signature: return "signature verification failed: " + message_;
        case Kind::NotFound: return "not found: " + message_;
        case Kind::Permission: return "permission denied: " + message_;
        case Kind::Storage: return "storage error: " + message_;
        case Kind::Api: return fmt::format("api error ({}): {}", status_, message_);
        case Kind::Io: return "io error: " + message_;
        case Kind::Json: return "json error: " + message_;
        case Kind::Http: return "http error: " + message_;
        case Kind::NameTaken:
            return vault_ + " already has an item named " + message_ + "; open it to edit it, or use another name";
        case Kind::Other: return message_;
    }
    return message_;
}

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Made unsigned because plain char may be signed, and then bytes such as 0xC2 would be
        // negative and miss the comparisons.
        auto c = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080..U+009F) are two bytes: C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += fmt::format("\\u{{{:x}}}", next);
                ++i;
                continue;
            }
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// An Api error with status 404, message "gone" and no code gives: Api { status: 404, message:
// "gone", code: None }.
std::string Error::debug() const {
    switch (kind_) {
        case Kind::Crypto: return "Crypto";
        case Kind::Api:
            return fmt::format("Api {{ status: {}, message: {}, code: {} }}", status_, debug_quote(message_),
                               code_ ? "Some(" + debug_quote(*code_) + ")" : std::string("None"));
        case Kind::NameTaken:
            return fmt::format("NameTaken {{ vault: {}, name: {} }}", debug_quote(vault_), debug_quote(message_));
        default: return fmt::format("{}({})", kind_name(kind_), debug_quote(message_));
    }
}

std::optional<std::string> Error::cause() const {
    if (kind_ == Kind::Io || kind_ == Kind::Json || kind_ == Kind::Http) return message_;
    return std::nullopt;
}

std::string Error::chain() const {
    // An HTTP client's sentence is its own whole story; said twice, it only
    // reads as an echo.
    auto c = kind_ == Kind::Http ? std::nullopt : cause();
    // The display text of Io and Json already contains the cause, so it appears twice: a Json
    // error "bad" gives "json error: bad: bad".
    return c ? text() + ": " + *c : text();
}

}  // namespace tb
