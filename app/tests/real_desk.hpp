// A model on the real core with a fresh vault and the files model bound to
// it, for the files pane's end-to-end cases.
#pragma once

#include <QCoroTask>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

#include "account.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"
#include "tr.hpp"
#include "vault_key.hpp"

namespace tb::testing {

struct RealDesk {
    FakeKeyStore store;
    FakePresence presence;
    app::VaultKey vaultKey{store, presence};
    Desk desk;
    app::AppModel model{desk.platform(vaultKey), nullptr};
    app::FilesModel& files = app::FilesModel::shared();

    RealDesk() {
        CoreCalls::count();
        EXPECT_TRUE(app::Core::start().has_value());
        auto made = tb::testing::waitFor(app::Core::call("create_vault", {{"vault_key", key_a}}));
        EXPECT_TRUE(made.has_value());
        files.bind(&model, &test_clock());
    }
    ~RealDesk() {
        files.bind(nullptr, nullptr);
        // Every call the case began, the models' background ones too, is
        // answered first.
        CoreCalls::settle();
    }
    RealDesk(const RealDesk&) = delete;
    RealDesk& operator=(const RealDesk&) = delete;

    // The shared manual clock brought to the machine's now: the core dates
    // the trash by the machine's clock.
    static void catchUp() {
        auto& clock = test_clock();
        const auto behind = clock.wall().msecsTo(app::Clock::system().wall());
        if (behind > 0) clock.advance(std::chrono::milliseconds(behind));
    }
    void signIn(const QString& base, const QString& email) {
        auto login = tb::testing::waitFor(
            app::Core::call("login_dev", {{"server", base}, {"email", email}, {"device_name", "desk"}}));
        ASSERT_TRUE(login) << login.error().message.toStdString();
        tb::testing::waitFor(model.refresh());
        ASSERT_EQ(model.account(), email);
    }
    QString explained(const QString& raw) const {
        return model.accountModel().explain(app::AppError{app::core_text(raw), "error", raw});
    }
    QString error() const { return model.error().value_or("(none)"); }
};

}  // namespace tb::testing
