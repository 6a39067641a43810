// The core's one error type and the Result every fallible operation returns.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace tb {

class Error {
public:
    enum class Kind : std::uint8_t {
        Crypto, Format, Signature, NotFound, Permission, Storage,
        Api, Io, Json, Http, NameTaken, Other,
    };

    // A kind with one text field (or none, for Crypto). For Io, Json and Http
    // the text is the inner facility's own description.
    Error(Kind kind, std::string message = {});

    static Error crypto() { return Error(Kind::Crypto); }
    static Error api(std::uint16_t status, std::string message, std::optional<std::string> code = {});
    static Error io(const std::error_code& ec);
    static Error io(std::string text) { return Error(Kind::Io, std::move(text)); }
    static Error name_taken(std::string vault, std::string name);
    // The same error carrying a code that callers test instead of its words.
    Error with_code(std::string code) && {
        code_ = std::move(code);
        return std::move(*this);
    }

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }
    // The single text field (the inner text for Io/Json/Http, the server
    // message for Api, the item name for NameTaken).
    const std::string& message() const { return message_; }
    std::uint16_t status() const { return status_; }
    const std::optional<std::string>& code() const { return code_; }
    const std::string& vault() const { return vault_; }
    const std::string& name() const { return message_; }

    // Display text, exactly as the front end reads it.
    std::string text() const;
    std::string debug() const;
    // The inner platform error for Io, Json and Http.
    std::optional<std::string> cause() const;
    // Display text followed by each cause, joined by ": ".
    std::string chain() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Kind kind_;
    std::uint16_t status_ = 0;
    std::string message_;
    std::optional<std::string> code_;
    std::string vault_;
};

const char* kind_name(Error::Kind kind);

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(Error::Kind kind, std::string message = {}) {
    return std::unexpected<Error>(Error(kind, std::move(message)));
}

// Rust-style debug quoting: between double quotes, with backslash, double
// quote and non-printable characters escaped.
std::string debug_quote(std::string_view text);

}  // namespace tb

// Propagates the error of a Result expression, else yields its value.
#define TRY(...)                                                              \
    ({                                                                        \
        auto&& tb_try_r_ = (__VA_ARGS__);                                     \
        if (!tb_try_r_) return ::std::unexpected(std::move(tb_try_r_).error()); \
        std::move(tb_try_r_).value();                                         \
    })

// For Result<void> expressions.
#define TRY_VOID(...)                                                         \
    do {                                                                      \
        auto&& tb_try_r_ = (__VA_ARGS__);                                     \
        if (!tb_try_r_) return ::std::unexpected(std::move(tb_try_r_).error()); \
    } while (0)
