// The login store of the bridge socket: the running app's unlocked vault.
#pragma once

#include "browser/login_store.hpp"

namespace tb::service {
class Service;
}

namespace tb::service::desktop_api {

using namespace std::chrono_literals;
using browser::HostResult;

// A fresh read syncs first only when more than this passed since the last
// sync a read started.
inline constexpr std::chrono::seconds browser_sync_interval = 300s;

class AppStore final : public browser::LoginStore {
public:
    explicit AppStore(Service& s) : s_(s) {}

    Task<HostResult<secrets::SecretsBook>> book(bool fresh) override;
    // Runs the change on a copy of the book and saves it before any other
    // edit of the vault can start; then a background sync.
    Task<HostResult<json::Value>> edit(browser::Change change) override;

private:
    Service& s_;
};

}  // namespace tb::service::desktop_api
