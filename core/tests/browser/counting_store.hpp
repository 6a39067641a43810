// A snapshot that counts how often the request handler reached it, and a
// handler result as one line.
#pragma once

#include <fmt/format.h>

#include <string>

#include "browser/snapshot.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::browser::store_test {

struct Counting : Snapshot {
    using Snapshot::Snapshot;
    int books = 0, edits = 0;
    Task<HostResult<secrets::SecretsBook>> book(bool fresh) override {
        ++books;
        return Snapshot::book(fresh);
    }
    Task<HostResult<json::Value>> edit(Change change) override {
        ++edits;
        return Snapshot::edit(std::move(change));
    }
};

inline std::string show(const HostResult<json::Value>& r) {
    return r ? r->dump() : fmt::format("{}: {}", code_text(error_in(r).code), error_in(r).message);
}

}  // namespace tb::browser::store_test
