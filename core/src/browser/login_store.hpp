// The vault as the browser request handler sees it: a copy of the book to
// read, and changes the store runs against its own book.
#pragma once

#include <functional>
#include <optional>

#include "browser/reply.hpp"
#include "error.hpp"
#include "json.hpp"
#include "task.hpp"

namespace tb::secrets {
struct SecretsBook;
}

namespace tb::browser {

// A one-shot change: it owns copies of what it needs and runs at most once,
// against the store's book of that moment.
using Change = std::move_only_function<Result<json::Value>(secrets::SecretsBook&)>;

class LoginStore {
public:
    virtual ~LoginStore() = default;

    // A copy of the store's book; with `fresh` the store may first bring it
    // up to date with the server.
    virtual Task<HostResult<secrets::SecretsBook>> book(bool fresh) = 0;

    // Runs the change once; on success keeps and persists the changed book
    // and gives the change's value. A failed change leaves the book as it was
    // and comes back with code "error"; a store that cannot be changed
    // refuses without running it.
    virtual Task<HostResult<json::Value>> edit(Change change) = 0;
};

// What a request handler gives: nothing when the type is not one of its own.
using Handled = std::optional<HostResult<json::Value>>;

// The saving and passkey request types ("check_login", "check_card",
// "save_login", "save_sign_in_with", "save_totp", "save_card",
// "passkey_list", "passkey_get", "passkey_create"); nothing for any other.
Task<Handled> handle_saving(LoginStore& store, std::string type, const json::Value& request);

}  // namespace tb::browser
