// The error value of every service operation and command: one error with the
// context messages added on its way up, and the reply code it earns.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"

namespace tb::service {

// An error that names its own reply code ("vault_needed", "role_needed").
struct Coded {
    std::string code;
    std::string message;
    std::string debug() const;
};

class Failure {
public:
    // A core error, kept whole so the reply code can read its kind.
    Failure(Error e) : error_(std::move(e)) {}
    Failure(Coded c) : error_(std::move(c)) {}
    // A message of the service's own ("locked", "sign in first").
    static Failure plain(std::string text);
    // Platform errors, shown in the facility's own words.
    static Failure io(const std::error_code& ec);
    static Failure json(std::string reader_text);
    static Failure platform(std::string text);

    // Adds a context message outside every layer so far.
    Failure& context(std::string text) &;
    Failure&& context(std::string text) &&;

    // The outermost layer's text.
    std::string message() const;
    // Every layer from the outermost inwards, then the error's causes, joined
    // by ": ".
    std::string chained() const;

    // The error under the context messages, when it is of that type.
    const Error* core() const { return std::get_if<Error>(&error_); }
    const Coded* coded() const { return std::get_if<Coded>(&error_); }
    bool is(Error::Kind kind) const { return core() && core()->is(kind); }

    // The reply code of this failure, by the first rule that matches.
    std::string code() const;

private:
    struct Plain {
        std::string text;
    };
    struct Platform {
        std::string text;
    };
    using Inner = std::variant<Error, Coded, Plain, Platform>;
    explicit Failure(Inner inner) : error_(std::move(inner)) {}

    Inner error_;
    std::vector<std::string> context_;  // innermost first
};

template <class T>
using Outcome = std::expected<T, Failure>;

inline std::unexpected<Failure> failed(std::string text) {
    return std::unexpected(Failure::plain(std::move(text)));
}

Failure coded(std::string code, std::string message);

// Propagates the error of a result held in a variable from a coroutine, else
// does nothing. (GCC 12 cannot compile co_return inside a statement
// expression, so there is no value-yielding form like TRY's.)
#define CO_TRY(r)                                                    \
    do {                                                             \
        if (!(r)) co_return ::std::unexpected(std::move(r).error()); \
    } while (0)

// The text of a platform I/O error: "No such file or directory (os error 2)".
std::string io_text(const std::error_code& ec);

}  // namespace tb::service
