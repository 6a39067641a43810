#include "redact.hpp"

#include <algorithm>

#include "text.hpp"

namespace tb::redact {

Redactor::Redactor(std::vector<Rule> rules) {
    for (auto& r : rules) {
        if (r.needle.empty()) continue;
        first_[r.needle.front()] = true;
        rules_.push_back(std::move(r));
    }
}

crypto::Bytes Redactor::push(crypto::BytesView bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    return process(false);
}

crypto::Bytes Redactor::finish() { return process(true); }

crypto::Bytes Redactor::process(bool final) {
    crypto::SecretBytes in;
    in.swap(pending_);
    if (in.empty()) return {};
    if (rules_.empty()) return crypto::Bytes(in.begin(), in.end());
    crypto::Bytes out;
    out.reserve(in.size());
    std::size_t p = 0;
    while (p < in.size()) {
        if (!first_[in[p]]) {
            out.push_back(in[p++]);
            continue;
        }
        std::size_t left = in.size() - p;
        const Rule* hit = nullptr;
        bool may_grow = false;
        for (const auto& r : rules_) {
            const auto& n = r.needle;
            if (n.size() <= left) {
                if (!hit && std::equal(n.begin(), n.end(), in.begin() + static_cast<std::ptrdiff_t>(p))) hit = &r;
            } else if (!final && std::equal(in.begin() + static_cast<std::ptrdiff_t>(p), in.end(), n.begin())) {
                may_grow = true;
            }
        }
        // A longer needle may still complete once more bytes arrive, even
        // where a shorter one matches already.
        if (may_grow) {
            pending_.assign(in.begin() + static_cast<std::ptrdiff_t>(p), in.end());
            return out;
        }
        if (hit) {
            out.insert(out.end(), hit->replacement.begin(), hit->replacement.end());
            p += hit->needle.size();
        } else {
            out.push_back(in[p++]);
        }
    }
    return out;
}

std::string Redactor::redact_str(std::string_view text) const {
    Redactor fresh = *this;
    fresh.pending_.clear();
    auto a = fresh.push(text);
    auto b = fresh.finish();
    a.insert(a.end(), b.begin(), b.end());
    return text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()));
}

}  // namespace tb::redact
