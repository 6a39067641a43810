// The login store of one in-process browser request: a private copy of the
// book, or the error every access of the request gets instead. Its edits
// stay in the copy until its owner writes the book back.
#pragma once

#include "book.hpp"
#include "browser/login_store.hpp"

namespace tb::browser {

class Snapshot : public LoginStore {
public:
    explicit Snapshot(HostResult<secrets::SecretsBook> held) : held_(std::move(held)) {}

    // Never contacts the server: `fresh` is ignored.
    Task<HostResult<secrets::SecretsBook>> book(bool fresh) override;
    // Runs the change on a copy that replaces the held book when it succeeds.
    Task<HostResult<json::Value>> edit(Change change) override;

    // Whether an edit succeeded and changed the book.
    bool changed() const { return changed_; }
    const HostResult<secrets::SecretsBook>& held() const { return held_; }
    HostResult<secrets::SecretsBook> take() && { return std::move(held_); }

private:
    HostResult<secrets::SecretsBook> held_;
    bool changed_ = false;
};

}  // namespace tb::browser
