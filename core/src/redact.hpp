// Masks known secret values in a stream of output, also where a value is
// split across two pieces of the stream.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto.hpp"

namespace tb::redact {

struct Rule {
    crypto::SecretBytes needle;  // the secret value
    crypto::Bytes replacement;
};

// One stream at a time: push and finish change the held bytes; redact_str
// leaves the object unchanged and may be used on a shared one.
class Redactor {
public:
    Redactor() = default;
    // In order of precedence where needles match at the same position; empty
    // needles are left out.
    explicit Redactor(std::vector<Rule> rules);

    // What can be emitted now; a possible beginning of a needle is held back.
    crypto::Bytes push(crypto::BytesView bytes);
    // Everything still held, masked; nothing is held afterwards.
    crypto::Bytes finish();
    // A whole text on a fresh copy; ill-formed UTF-8 in the result becomes U+FFFD.
    std::string redact_str(std::string_view text) const;

    crypto::Bytes process(bool final);

private:
    std::vector<Rule> rules_;
    crypto::SecretBytes pending_;
    std::array<bool, 256> first_{};
};

}  // namespace tb::redact
