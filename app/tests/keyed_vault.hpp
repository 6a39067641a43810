// A desk whose vault key lives in a fake key store, for tests on the real
// core that make their vault as the program does.
#pragma once

#include <QCoroTask>
#include <string>

#include "core.hpp"
#include "fake_key_store.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"

namespace tb::testing {

struct KeyedDesk {
    Desk desk;
    FakeKeyStore store;
    FakePresence presence;
    app::VaultKey key{store, presence};

    AppModel::Platform platform() { return desk.platform(key); }

    // A new device key and a vault made with it in the running core: empty
    // on success, else what failed.
    std::string makeVault() {
        const auto made = tb::testing::waitFor(key.create());
        if (made.error) return "the key store made no key";
        const auto created = tb::testing::waitFor(app::Core::call("create_vault", {{"vault_key", made.key}}));
        return created ? std::string() : created.error().message.toStdString();
    }
};

}  // namespace tb::testing
