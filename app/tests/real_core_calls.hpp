// What the end-to-end cases on the real core share: a checked call, the
// vault key they create vaults with, and a fresh vault.
#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "core.hpp"
#include "task_wait.hpp"

namespace tb::testing {

// The core's answer to `method`; a failed call fails the test.
inline QJsonValue call(const char* method, const QJsonObject& params = {}) {
    auto reply = tb::testing::waitFor(app::Core::call(QString::fromLatin1(method), params));
    EXPECT_TRUE(reply.has_value()) << method << ": " << reply.error().message.toStdString();
    return reply.value_or(QJsonValue());
}

inline QString text(const std::string& s) { return QString::fromStdString(s); }

// The id of the first vault "secrets_vaults" lists: a fresh desk's only one.
inline QString first_vault_id() {
    const QJsonArray vaults = call("secrets_vaults").toArray();
    EXPECT_FALSE(vaults.isEmpty());
    return vaults.isEmpty() ? QString() : vaults[0].toObject().value("id").toString();
}

inline const QString key_a = QString(43, QLatin1Char('A'));

// A fresh vault on the real core; false when this core has no secrets
// commands.
inline bool fresh_vault() {
    EXPECT_TRUE(app::Core::start().has_value());
    EXPECT_TRUE(tb::testing::waitFor(app::Core::call("create_vault", {{"vault_key", key_a}})).has_value());
    const auto probe = tb::testing::waitFor(app::Core::call("secrets_vaults"));
    return probe.has_value() || probe.error().raw != "unknown method secrets_vaults";
}

// The real core's commands and reads counted while they run, through the
// core's function table, so that a case can end once every call it began,
// the model's background ones too, has been answered: a task still waiting
// for its answer when the program ends is never freed.
class CoreCalls {
public:
    // Before the first call of the case.
    static void count() {
        if (counting_.exchange(true)) return;
        real_ = app::core_functions();
        app::CoreFunctions counted = real_;
        counted.call = [](const char* request) noexcept {
            const Running r;
            return real_.call(request);
        };
        counted.read = [](const char* bucket, const char* file, std::uint64_t offset, std::uint64_t length,
                          std::uint8_t* dest, std::size_t capacity) noexcept {
            const Running r;
            return real_.read(bucket, file, offset, length, dest, capacity);
        };
        app::set_core_functions(counted);
    }
    // Runs the event loop until no call has run for a moment (an answered
    // call resumes its task through the loop, and the task may call again),
    // at most wait_limit.
    static void settle() {
        const QDeadlineTimer most(std::chrono::milliseconds(wait_limit).count());
        std::uint64_t seen = ~std::uint64_t{0};
        QDeadlineTimer quiet;
        while (!most.hasExpired()) {
            const std::uint64_t now = began_.load();
            if (running_.load() > 0 || now != seen) {
                seen = now;
                quiet = QDeadlineTimer(150);
            } else if (quiet.hasExpired()) {
                return;
            }
            QTest::qWait(5);
        }
        ADD_FAILURE() << running_.load() << " core call(s) still unanswered after " << wait_limit.count() << " s";
    }

private:
    struct Running {
        Running() { ++began_, ++running_; }
        ~Running() { --running_; }
    };
    static inline std::atomic<bool> counting_{false};
    static inline std::atomic<int> running_{0};
    static inline std::atomic<std::uint64_t> began_{0};
    static inline app::CoreFunctions real_{};
};

}  // namespace tb::testing
