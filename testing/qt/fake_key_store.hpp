// An in-memory keyring and a presence check that answers as told, for
// front-end tests.
#pragma once

#include <QHash>
#include <QStringList>

#include "key_store.hpp"
#include "presence.hpp"

namespace tb::testing {

class FakeKeyStore final : public app::KeyStore {
public:
    // Each call is recorded as "write A", "read A", "remove A".
    QStringList calls;
    QHash<QString, QByteArray> items;
    // When set, writes and reads fail with it.
    std::optional<app::KeyStoreError> refuse;

    QCoro::Task<std::optional<app::KeyStoreError>> write(QString account, QByteArray data) override {
        calls << "write " + account;
        if (refuse) co_return refuse;
        items.insert(account, data);
        co_return std::nullopt;
    }
    QCoro::Task<app::KeyStoreRead> read(QString account) override {
        calls << "read " + account;
        app::KeyStoreRead result;
        if (refuse)
            result.error = *refuse;
        else if (items.contains(account))
            result.data = items.value(account);
        else
            result.error = {1, "not found"};
        co_return result;
    }
    QCoro::Task<> remove(QString account) override {
        calls << "remove " + account;
        items.remove(account);
        co_return;
    }
    bool exists(const QString& account) const override { return items.contains(account); }
};

class FakePresence final : public app::Presence {
public:
    using app::Presence::Presence;
    bool answer = true;
    // An account with no password: each refusal says so.
    bool passwordless = false;
    QStringList reasons;
    QCoro::Task<bool> confirm(QString reason) override {
        reasons << reason;
        setNoPassword(!answer && passwordless);
        co_return answer;
    }
};

}  // namespace tb::testing
