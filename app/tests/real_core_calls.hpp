// What the end-to-end cases on the real core share: a checked call, the
// vault key they create vaults with, and a fresh vault.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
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

inline const QString key_a = QString(43, QLatin1Char('A'));

// A fresh vault on the real core; false when this core has no secrets
// commands.
inline bool fresh_vault() {
    EXPECT_TRUE(app::Core::start().has_value());
    EXPECT_TRUE(tb::testing::waitFor(app::Core::call("create_vault", {{"vault_key", key_a}})).has_value());
    const auto probe = tb::testing::waitFor(app::Core::call("secrets_vaults"));
    return probe.has_value() || probe.error().raw != "unknown method secrets_vaults";
}

}  // namespace tb::testing
