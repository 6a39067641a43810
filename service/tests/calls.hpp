// A service in a private temporary folder, driven through the command
// envelope exactly as tb_call drives it.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "b64.hpp"
#include "crypto.hpp"
#include "json.hpp"
#include "secrets.hpp"
#include "service.hpp"
#include "testing.hpp"
#include "vault.hpp"

namespace tb::service::test {

// One reply of the envelope, which holds either "ok" or "error" with "code". value() is for
// replies where ok() is true; error() and code() fall back to a placeholder, so comparing them on
// a success fails with readable text.
struct Answer {
    json::Value reply;
    bool ok() const { return reply.contains("ok"); }
    const json::Value& value() const { return reply.at("ok"); }
    std::string error() const { return reply.value("error", std::string("<no error>")); }
    std::string code() const { return reply.value("code", std::string("<no code>")); }
};

// Lets a failed gtest check print the whole reply.
inline std::ostream& operator<<(std::ostream& os, const Answer& a) { return os << a.reply.dump(); }

// One data folder with its service and its device vault key.
class Computer {
public:
    // A service that cannot be created throws from value() and ends the test there.
    Computer() : service_(std::move(Service::create(dir_.path()).value())), key_(b64::enc(Key32::random().bytes())) {}

    Service& service() { return *service_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    const std::string& vault_key() const { return key_; }

    Answer call(std::string_view method, json::Value params = nullptr) {
        json::Value env{{"method", std::string(method)}, {"params", std::move(params)}};
        // Request and reply both pass through JSON text, so a test sees what a caller of the
        // envelope would.
        auto text = service_->call(env.dump());
        return Answer{json::Value::parse(text)};
    }

    // Calls that must succeed.
    json::Value must(std::string_view method, json::Value params = nullptr) {
        auto a = call(method, std::move(params));
        // A failure is recorded but does not stop the test; the caller then gets a null value.
        EXPECT_TRUE(a.ok()) << method << ": " << a;
        return a.ok() ? a.value() : json::Value();
    }

    json::Value create_vault(json::Value extra = json::Value::object()) {
        // Replaces a "vault_key" given in extra.
        extra["vault_key"] = key_;
        return must("create_vault", std::move(extra));
    }

private:
    // Declared before the service: it is built first, as the service needs its path, and removed
    // last.
    testing::TempDir dir_;
    std::unique_ptr<Service> service_;
    std::string key_;
};

// A book of some 250 kB, past what the mailbox carries with a grant.
inline void fill_book(Computer& c) {
    auto filled = c.service().edit_book([](secrets::SecretsBook& book) -> Outcome<void> {
        auto id = book.create_vault("big");
        if (!id) return std::unexpected(Failure(id.error()));
        auto& vault = book.projects.at(*id);
        auto& data = vault.envs[vault.manifest.envs.begin()->first];
        // 250 values of 1000 characters make 250,000 bytes, named item000 to item249.
        for (int i = 0; i < 250; ++i)
            data.items.emplace(fmt::format("item{:03}", i), secrets::SecretItem::make(std::string(1000, 'x')));
        return {};
    });
    ASSERT_TRUE(filled) << filled.error().message();
}

}  // namespace tb::service::test
