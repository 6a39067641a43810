/*
 * Wraps an error as it travels outwards and turns it into what a reply needs, a text and a code.
 * Context messages pile up on the wrapped error: message() shows just the last one added, while
 * chained() spells out every layer and the causes below. code() compares the chained text before
 * it looks at the error's type, so adding context can change the code a failure earns.
 */
#include "failure.hpp"

#include <fmt/format.h>

namespace tb::service {

std::string Coded::debug() const {
    return fmt::format("Coded {{ code: {}, message: {} }}", debug_quote(code), debug_quote(message));
}

Failure Failure::plain(std::string text) { return Failure(Inner(Plain{std::move(text)})); }

Failure Failure::io(const std::error_code& ec) { return Failure(Inner(Platform{io_text(ec)})); }

Failure Failure::json(std::string reader_text) { return platform(std::move(reader_text)); }

Failure Failure::platform(std::string text) { return Failure(Inner(Platform{std::move(text)})); }

Failure& Failure::context(std::string text) & {
    context_.push_back(std::move(text));
    return *this;
}

Failure&& Failure::context(std::string text) && {
    context_.push_back(std::move(text));
    return std::move(*this);
}

std::string Failure::message() const {
    if (!context_.empty()) return context_.back();
    struct Own {
        std::string operator()(const Error& e) const { return e.text(); }
        std::string operator()(const Coded& c) const { return c.message; }
        std::string operator()(const Plain& p) const { return p.text; }
        std::string operator()(const Platform& p) const { return p.text; }
    };
    return std::visit(Own{}, error_);
}

std::string Failure::chained() const {
    std::string out;
    // Walks backwards because the newest layer is stored last: "open" and then "sync" added to a
    // plain "gone" reads "sync: open: gone".
    for (auto it = context_.rbegin(); it != context_.rend(); ++it) {
        out += *it;
        out += ": ";
    }
    if (auto e = core()) return out + e->chain();
    if (auto c = coded()) return out + c->message;
    if (auto p = std::get_if<Plain>(&error_)) return out + p->text;
    // The other three alternatives have returned by now, so this get cannot throw.
    return out + std::get<Platform>(error_).text;
}

std::string Failure::code() const {
    // The whole chain must equal "locked": a plain "locked" under the context "open" reads "open:
    // locked" and falls through to "error".
    if (chained() == "locked") return "locked";
    if (auto c = coded()) return c->code;
    if (auto e = core()) {
        if (e->is(Error::Kind::NameTaken)) return "name_taken";
        if (e->is(Error::Kind::Api)) {
            // A code carried by the API error wins over its status; the status decides only when
            // there is none.
            if (e->code()) return *e->code();
            switch (e->status()) {
                case 401: return "unauthorized";
                case 403: return "forbidden";
                case 404: return "not_found";
                default: return "api";
            }
        }
    }
    return "error";
}

Failure coded(std::string code, std::string message) { return Coded{std::move(code), std::move(message)}; }

std::string io_text(const std::error_code& ec) { return Error::io(ec).message(); }

}  // namespace tb::service
