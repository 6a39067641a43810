#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "calls.hpp"
#include "deadline.hpp"
#include "host.hpp"
#include "lifecycle.hpp"
#include "record_codec.hpp"
#include "recovery.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

namespace fs = std::filesystem;
using test::Computer;

crypto::Bytes file_bytes(const fs::path& p) { return host::imp::read(p).value(); }

vault::VaultConfig stored_config(const Computer& c) {
    auto key = Key32::from_slice(b64::dec(c.vault_key()).value()).value();
    return vault::VaultConfig::open(key, file_bytes(c.dir() / "vault.bin")).value();
}

TEST(VaultLifeCycle, CreateLockUnlockIdentityReset) {
    Computer c;
    EXPECT_EQ(json::dump(c.must("status")), R"({"has_vault":false,"unlocked":false})");

    EXPECT_EQ(json::dump(c.create_vault()), R"({"recovery_code":null})");
    EXPECT_EQ(json::dump(c.must("status")), R"({"account":null,"full_access":true,"has_vault":true,"unlocked":true})");

    EXPECT_TRUE(c.must("lock").is_null());
    EXPECT_TRUE(c.must("lock").is_null());
    EXPECT_EQ(json::dump(c.must("status")), R"({"has_vault":true,"unlocked":false})");
    EXPECT_EQ(c.call("identity").code(), "locked");

    struct Case {
        json::Value params;
        const char* starts;
    };
    const Case refused[] = {
        {json::Value::object(), "vault_key"},
        {{{"vault_key", 7}}, "vault_key"},
        {{{"vault_key", b64::enc(Key32::random().bytes())}}, "wrong key: "},
        {{{"vault_key", b64::enc(Key32::random().bytes()) + "="}}, "invalid format: base64"},
        {{{"vault_key", b64::enc(crypto::random_bytes(16))}}, "bad key"},
    };
    for (const auto& r : refused) {
        auto a = c.call("unlock", r.params);
        EXPECT_TRUE(a.error().starts_with(r.starts)) << r.params << " → " << a;
        EXPECT_EQ(a.code(), "error");
    }
    EXPECT_EQ(json::dump(c.must("status")), R"({"has_vault":true,"unlocked":false})");

    EXPECT_TRUE(c.must("unlock", {{"vault_key", c.vault_key()}}).is_null());
    auto id = c.must("identity");
    std::string code = id.at("code");
    ASSERT_EQ(code.size(), 156u);
    ASSERT_TRUE(code.starts_with("tbid1:"));
    auto inner = b64::dec(code.substr(6)).value();
    std::string text(inner.begin(), inner.end());
    EXPECT_EQ(text, json::to_text(stored_config(c).owner));
    EXPECT_LT(text.find("\"x25519\""), text.find("\"ed25519\""));
    EXPECT_EQ(id.at("safety_number"), stored_config(c).owner.safety_number());

    EXPECT_TRUE(c.must("reset").is_null());
    EXPECT_EQ(json::dump(c.must("status")), R"({"has_vault":false,"unlocked":false})");
    auto gone = c.call("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_TRUE(gone.error().starts_with("no vault: ")) << gone;
}

TEST(VaultLifeCycle, UnlockAgainReadsTheFileAnew) {
    Computer c;
    c.create_vault();
    // While unlocked the state comes from the slot, not from the file.
    fs::remove(c.dir() / "vault.bin");
    EXPECT_EQ(c.must("status").at("has_vault"), true);
    auto a = c.call("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_TRUE(a.error().starts_with("no vault: ")) << a;
    // A failed unlock leaves the open vault open.
    EXPECT_EQ(c.must("status").at("unlocked"), true);
}

TEST(VaultLifeCycle, CreateRefusals) {
    Computer c;
    auto no_key = c.call("create_vault", json::Value::object());
    EXPECT_EQ(no_key.error(), "vault_key");
    EXPECT_FALSE(fs::exists(c.dir() / "vault.bin"));

    auto short_key = c.call("create_vault", {{"vault_key", b64::enc(crypto::random_bytes(31))}});
    EXPECT_EQ(short_key.error(), "vault key must be 32 bytes");
    EXPECT_FALSE(fs::exists(c.dir() / "vault.bin"));

    c.create_vault();
    c.must("lock");
    // Refused before the key is even looked at.
    EXPECT_EQ(c.call("create_vault", json::Value::object()).error(), "a vault already exists");
}

TEST(VaultLifeCycle, DeviceNames) {
    struct Case {
        json::Value name;
        const char* want;
    };
    const Case cases[] = {{nullptr, "phone"}, {42, "phone"}, {"", ""}, {"Desk", "Desk"}};
    for (const auto& k : cases) {
        Computer c;
        json::Value params = json::Value::object();
        if (!k.name.is_null()) params["device_name"] = k.name;
        c.create_vault(params);
        EXPECT_EQ(stored_config(c).device_cert.name, k.want) << k.name;
    }
}

TEST(VaultLifeCycle, ResetRemovesTheDataFolders) {
    Computer c;
    EXPECT_TRUE(c.must("reset").is_null());  // nothing there at all
    c.create_vault();
    for (const char* f : {"buckets", "uploads", "shared"}) fs::create_directories(c.dir() / f / "x");
    std::ofstream(c.dir() / "item-prefs.json") << "{}";
    c.must("reset");
    for (const char* f : {"buckets", "uploads", "shared"}) EXPECT_FALSE(fs::exists(c.dir() / f)) << f;
    EXPECT_FALSE(fs::exists(c.dir() / "vault.bin"));
    EXPECT_TRUE(fs::exists(c.dir() / "item-prefs.json"));
}

TEST(VaultLifeCycle, RecoveryCodeCommandsNeedTheVault) {
    Computer c;
    EXPECT_EQ(c.call("recovery_code_new").code(), "locked");
    c.create_vault();
    // A vault made without an account has nowhere to keep the wrap.
    EXPECT_EQ(c.call("recovery_code_new").error(), "sign in first");
    c.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{vault::Secret::Type::scoped, {}}; });
    EXPECT_EQ(c.call("recovery_code_new").error(), "only a device with the whole vault can make a recovery code");
    EXPECT_EQ(c.must("status").at("full_access"), false);
}

TEST(RecoveryCheck, ReportsTheFirstProblem) {
    std::string code(recovery::RecoveryCode::generate().encode().view());
    // Group 3 (characters 19..24 of the printed form) with one character
    // changed so that its check character no longer fits.
    std::string typo = code;
    char& ch = typo[20];
    for (char alt : std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ")) {
        if (alt == code[20]) continue;
        ch = alt;
        // Some changes still fit the group's check character and fail only
        // the whole code's checksum: keep looking for one the group catches.
        auto r = recovery::check_partial(typo);
        if (!r && error_in(r).kind == recovery::Problem::Kind::Group) break;
    }
    std::string bad_char = code;
    bad_char[20] = 'U';

    auto check = [](std::string text) { return lifecycle::recovery_check(text); };

    auto empty = check("");
    EXPECT_EQ(json::dump(empty), R"({"complete":false,"formatted":"TBR1","ok":false})");

    auto first = check(code.substr(0, 11));
    EXPECT_EQ(first.at("complete"), false);
    EXPECT_EQ(first.at("ok"), false);
    EXPECT_FALSE(first.contains("problem"));

    auto full = check(code);
    EXPECT_EQ(full.at("complete"), true);
    EXPECT_EQ(full.at("ok"), true);
    EXPECT_EQ(full.at("formatted"), code);

    auto group = check(typo);
    EXPECT_EQ(group.at("problem"), "group");
    EXPECT_EQ(group.at("group"), 3);
    EXPECT_EQ(group.at("text"), typo.substr(19, 6));
    EXPECT_EQ(group.at("message"), "group 3 of the recovery code (" + typo.substr(19, 6) + ") has a typo");

    auto charp = check(bad_char);
    EXPECT_EQ(charp.at("problem"), "char");
    EXPECT_EQ(charp.at("char"), "U");
    EXPECT_EQ(charp.at("group"), 3);

    auto longer = check(code + "0");
    EXPECT_EQ(longer.at("problem"), "length");
    EXPECT_EQ(longer.at("got"), 67);
    EXPECT_EQ(longer.at("want"), 66);

    // Through the envelope a missing or non-text code is the empty text.
    Computer c;
    EXPECT_EQ(c.must("recovery_code_check"), empty);
    EXPECT_EQ(c.must("recovery_code_check", {{"recovery_code", 5}}), empty);
}

// Installs from many threads, interleaved with edits: whatever vault ends up
// in the slot, vault.bin holds exactly that vault under that key.
TEST(VaultLifeCycle, InstallsNeverMixFiles) {
    Computer c;
    c.create_vault();
    Service& s = c.service();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&s, t] {
            for (int i = 0; i < 10; ++i) {
                if (t % 2) {
                    auto [cfg, mk] = vault::VaultConfig::create("t" + std::to_string(t));
                    ASSERT_TRUE(lifecycle::install(s, b64::enc(Key32::random().bytes()), std::move(cfg)));
                } else {
                    (void)s.update_cfg([&](vault::VaultConfig& cfg) { cfg.emergency_names = std::to_string(i); });
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    auto held = s.with([](Unlocked& u) { return std::pair{u.key, *u.cfg}; }).value();
    auto on_disk = vault::VaultConfig::open(held.first, file_bytes(c.dir() / "vault.bin"));
    ASSERT_TRUE(on_disk) << on_disk.error().text();
    EXPECT_EQ(*on_disk, held.second);
    EXPECT_FALSE(fs::exists(c.dir() / "vault.tmp"));
}

// An install whose save fails keeps both the file and the open vault.
TEST(VaultLifeCycle, FailedInstallKeepsTheOldVault) {
    Computer c;
    c.create_vault();
    auto before = file_bytes(c.dir() / "vault.bin");
    // A file in place of the data folder, just before the write, makes the
    // save fail; the folder comes back afterwards.
    auto away = c.dir().string() + ".away";
    c.service().while_writing = [&] {
        fs::rename(c.dir(), away);
        std::ofstream(c.dir()) << "x";
    };
    auto [cfg, mk] = vault::VaultConfig::create("other");
    auto other_key = b64::enc(Key32::random().bytes());
    EXPECT_FALSE(lifecycle::install(c.service(), other_key, std::move(cfg)));
    c.service().while_writing = nullptr;
    fs::remove(c.dir());
    fs::rename(away, c.dir());
    EXPECT_EQ(file_bytes(c.dir() / "vault.bin"), before);
    EXPECT_EQ(*c.service().cfg().value(), stored_config(c));
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

// Eight threads unlock, lock, edit, open and create against one data folder,
// all under one device vault key so any unlock opens whatever vault.bin
// holds. Whichever vault is left holds every edit acknowledged on it, in
// memory and in vault.bin; of eight creates racing on an empty folder
// exactly one succeeds. Rounds are few enough for the sanitizer build; for
// ThreadSanitizer run scripts/tsan.
TEST(VaultLifeCycle, ConcurrentCommandsLoseNoAcknowledgedEdit) {
    Computer c;
    Service& s = c.service();
    const json::Value params{{"vault_key", c.vault_key()}};
    const auto master = Key32::random();
    const BucketId mark = BucketId::random();
    constexpr int threads = 8, rounds = 250;
    std::vector<DeviceId> writer;
    for (int t = 0; t < threads; ++t) writer.push_back(DeviceId::random());

    std::mutex m;
    std::map<DeviceId, std::map<int, std::uint64_t>> acked;  // vault → thread → last value
    std::atomic<int> created{0};
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                switch (i == 0 ? 4 : (t + i) % 6) {
                    case 0: (void)lifecycle::unlock(s, params); break;
                    case 1: (void)lifecycle::lock(s); break;
                    case 2:
                    case 3: {
                        auto on = s.update_cfg([&](vault::VaultConfig& cfg) {
                            cfg.seen[mark][writer[t]] = static_cast<std::uint64_t>(i);
                            return cfg.device_id;
                        });
                        std::lock_guard g(m);
                        if (on) acked[*on][t] = static_cast<std::uint64_t>(i);
                        break;
                    }
                    case 4:
                        if (block_here(lifecycle::create_vault(s, params))) ++created;
                        break;
                    case 5: (void)block_here(lifecycle::open_with_master(s, master, params)); break;
                }
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(created, 1);

    ASSERT_TRUE(lifecycle::unlock(s, params));
    auto open = *s.cfg().value();
    EXPECT_EQ(open, stored_config(c));
    std::map<int, std::uint64_t> stored;
    for (int t = 0; t < threads; ++t)
        if (open.seen.contains(mark) && open.seen[mark].contains(writer[t])) stored[t] = open.seen[mark][writer[t]];
    EXPECT_EQ(stored, acked[open.device_id]);
    EXPECT_FALSE(fs::exists(c.dir() / "vault.tmp"));
}

// A create whose account binding fails undoes its own vault only: one that
// another command opened while the binding was on the network stays, and so
// does nothing else; a vault of its own that was locked meanwhile still goes.
TEST(VaultLifeCycle, FailedCreateUndoesOnlyTheVaultItMade) {
    enum class Meanwhile { nothing, other_vault, lock };
    for (auto meanwhile : {Meanwhile::nothing, Meanwhile::other_vault, Meanwhile::lock}) {
        testing::TestServer server;
        Computer c;
        c.must("login_dev", {{"server", server.base()}, {"email", "undo@example.com"}});
        testing::Reply down{500, R"({"error":"down"})"};
        down.stall = testing::Reply::Stall::Head;
        server.script_once("PUT", "/v1/me/identity", down);

        test::Answer made;
        std::thread creator([&] { made = c.call("create_vault", {{"vault_key", c.vault_key()}}); });
        for (;;) {
            auto seen = server.requests();
            if (std::ranges::any_of(seen, [](const auto& r) { return r.target == "/v1/me/identity"; })) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::optional<DeviceId> other;
        if (meanwhile == Meanwhile::other_vault) {
            auto [cfg, mk] = vault::VaultConfig::create("other");
            other = cfg.device_id;
            ASSERT_TRUE(lifecycle::install(c.service(), c.vault_key(), std::move(cfg)));
        } else if (meanwhile == Meanwhile::lock) {
            c.must("lock");
        }
        server.release();
        tb::testing::within("the creator thread to end", [&] { creator.join(); });

        EXPECT_EQ(made.error(), "api error (500): down");
        if (other) {
            EXPECT_EQ(c.service().cfg().value()->device_id, *other);
            EXPECT_EQ(stored_config(c).device_id, *other);
        } else {
            EXPECT_EQ(json::dump(c.must("status")), R"({"has_vault":false,"unlocked":false})");
        }
    }
}

}  // namespace
}  // namespace tb::service
