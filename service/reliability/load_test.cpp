// Concurrency under load through tb_call: threads run mixed item edits,
// reads, file imports and syncs against the loopback server at once. No
// edit may be lost (each thread reads back what it wrote, and a second
// computer pulls every last value from the server), no command may hang,
// and every reply is a well-formed envelope. scripts/tsan runs it under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "b64.hpp"
#include "children.hpp"
#include "json.hpp"
#include "lifecycle.hpp"
#include "service.hpp"
#include "tambrel.h"
#include "test_server.hpp"
#include "testing.hpp"
#include "vault.hpp"

namespace tb::reliability {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestServer;

// An unset variable gives the fallback. A set one is read as decimal by strtoull, so text with no
// leading digits gives 0 rather than the fallback.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    if (const char* v = std::getenv(name)) return std::strtoull(v, nullptr, 10);
    return fallback;
}

// One command through tb_call; the reply must be an object with exactly one
// of "ok" and "error".
json::Value tb(std::string_view method, json::Value params = json::Value::object()) {
    json::Value env{{"method", std::string(method)}, {"params", std::move(params)}};
    char* reply = tb_call(env.dump().c_str());
    if (!reply) {
        ADD_FAILURE() << method << ": no reply";
        return json::Value();
    }
    // With exceptions turned off, unparsable text becomes a discarded value instead of throwing.
    // That value is not an object, so the check below reports it as a malformed reply. The parsed
    // value holds its own copy, so the reply can be freed straight away.
    auto v = json::Value::parse(reply, nullptr, false);
    tb_free(reply);
    // Comparing the two lookups rejects both bad shapes at once: neither key present (false ==
    // false) and both present (true == true).
    if (!v.is_object() || v.contains("ok") == v.contains("error")) {
        ADD_FAILURE() << method << ": malformed reply " << v.dump();
        return json::Value();
    }
    return v;
}

// Unwraps the "ok" payload. An error reply is recorded as a non-fatal failure and yields a null
// value, so the caller keeps running and may need to check what it got.
json::Value ok(std::string_view method, json::Value params = json::Value::object()) {
    auto v = tb(method, std::move(params));
    EXPECT_TRUE(v.contains("ok")) << method << ": " << v.dump();
    return v.contains("ok") ? v["ok"] : json::Value();
}

// Atomic because the workers increment these without holding a lock. A failed sync counts in both
// syncs and sync_errors.
struct Counts {
    std::atomic<std::uint64_t> edits{0}, reads{0}, imports{0}, syncs{0}, sync_errors{0};
};

TEST(Load, ConcurrentCommandsThroughTbCallLoseNoEdit) {
    const std::uint64_t threads = env_number("TB_LOAD_THREADS", 8);
    const std::uint64_t ops = env_number("TB_LOAD_OPS", 1000);
    // Names carry the thread number, t3-0 to t3-7 for thread 3, so no two threads write the same
    // item. The read-back checks depend on that.
    const std::uint64_t keys = 8;  // items per thread
    TestServer server;
    TempDir dir, src;
    char* started = tb_init(dir.path().c_str());
    ASSERT_NE(started, nullptr);
    tb_free(started);
    const std::string vault_key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
    ok("create_vault", {{"vault_key", vault_key}});
    ok("login_dev", {{"server", server.base()}, {"email", "load@example.com"}, {"device_name", "desk"}});
    const std::string bucket = ok("create_bucket", {{"name", "load"}, {"kind", "local"}}).value("id", std::string());

    Counts counts;
    std::mutex latencies_mutex;
    std::vector<double> latencies;  // milliseconds
    // The same by kind of command: edit, read, import, sync.
    std::array<std::vector<double>, 4> by_kind;
    // What each thread last wrote to each of its items: name → value.
    std::vector<std::map<std::string, std::string>> wrote(threads);

    auto work = [&](std::uint64_t t) {
        // A fixed seed per thread repeats the same draws on each run; only the interleaving
        // between threads varies.
        std::mt19937_64 rng(t + 1);
        std::map<std::string, std::string> ids;  // name → item id
        std::vector<double> mine;
        std::array<std::vector<double>, 4> mine_by_kind;
        for (std::uint64_t i = 0; i < ops && !::testing::Test::HasFatalFailure(); ++i) {
            auto start = std::chrono::steady_clock::now();
            // Out of 100: 0-49 edits, 50-89 reads, 90-97 imports and 98-99 syncs, or roughly 50,
            // 40, 8 and 2 percent.
            auto pick = rng() % 100;
            std::string name = "t" + std::to_string(t) + "-" + std::to_string(rng() % keys);
            if (pick < 50) {
                // Thread and iteration together, such as 3:17, make each written value unique, so
                // a stale value can't pass for the latest one.
                std::string value = std::to_string(t) + ":" + std::to_string(i);
                json::Value edit{{"vault", "personal"}, {"name", name}, {"value", value}};
                // The first write to a name goes without old_name; once an id is recorded for it,
                // later edits carry it.
                if (ids.count(name)) edit["old_name"] = name;
                auto r = ok("secrets_set", std::move(edit));
                if (r.is_object() && r.contains("result")) ids[name] = r["result"]["id"].get<std::string>();
                // Needs no lock: each thread touches only its own slot, the outer vector is never
                // resized, and the main thread reads it only after the joins.
                wrote[t][name] = value;
                ++counts.edits;
            } else if (pick < 90) {
                // A name this thread hasn't written yet has no id, so the whole list is fetched
                // instead. Its contents aren't compared, since other threads may be changing them.
                if (auto id = ids.find(name); id != ids.end()) {
                    auto r = ok("secrets_item", {{"id", id->second}});
                    // A thread reads back its own last write, whatever the others did meanwhile.
                    EXPECT_EQ(r.value("value", std::string()), wrote[t][name]) << name;
                } else {
                    ok("secrets_items", {{"vault", "personal"}});
                }
                ++counts.reads;
            } else if (pick < 98) {
                auto path = src.path() / ("f" + std::to_string(t) + "-" + std::to_string(i));
                // The temporary stream closes at the end of this statement, so the file is
                // complete on disk before import_file is given its path. Sizes run from 64 to 4159
                // bytes.
                std::ofstream(path, std::ios::binary) << std::string(64 + rng() % 4096, static_cast<char>('a' + t));
                ok("import_file", {{"bucket", bucket}, {"path", path.string()}});
                ++counts.imports;
            } else {
                // Uses tb rather than ok because an error envelope is tolerated for a sync under
                // load and merely counted. A malformed reply still fails the test.
                auto r = tb("secrets_sync");
                ++counts.syncs;
                if (!r.contains("ok")) ++counts.sync_errors;
            }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            mine.push_back(ms);
            // These limits must stay equal to the branch limits above, and the indexes must match
            // the order of the kinds array used for printing.
            mine_by_kind[pick < 50 ? 0 : pick < 90 ? 1 : pick < 98 ? 2 : 3].push_back(ms);
        }
        // Samples are gathered in thread-local vectors and merged once at the end, so the lock is
        // never taken between timed commands.
        std::lock_guard lock(latencies_mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
        for (std::size_t k = 0; k < by_kind.size(); ++k)
            by_kind[k].insert(by_kind[k].end(), mine_by_kind[k].begin(), mine_by_kind[k].end());
    };
    auto begun = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (std::uint64_t t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& th : pool) th.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Also catches the non-fatal failures recorded by the workers. It comes after the joins, so
    // returning here leaves no thread running.
    ASSERT_FALSE(HasFailure());

    // Every item holds its thread's last write, and every import is listed.
    auto items = ok("secrets_items", {{"vault", "personal"}});
    // A missing name reads as an empty string through operator[], which never equals a written
    // value, so a lost item fails the comparison.
    std::map<std::string, std::string> held;
    for (const auto& item : items) held[item.at("name").get<std::string>()] = item.at("value").get<std::string>();
    std::size_t written = 0;
    for (const auto& per : wrote)
        for (const auto& [name, value] : per) {
            EXPECT_EQ(held[name], value) << name;
            ++written;
        }
    EXPECT_EQ(ok("list_files", {{"bucket", bucket}}).size(), counts.imports.load());

    // The server has them all: a second computer of the account pulls them.
    auto synced = ok("secrets_sync");
    // Unlike the syncs under load, this one must succeed: it runs after the last edit and before
    // the second computer pulls.
    EXPECT_EQ(synced.value("synced", false), true) << synced.dump();
    {
        auto sealed = slurp(dir.path() / "vault.bin");
        auto key = Key32::from_slice(b64::dec(vault_key).value()).value();
        // The second computer's vault is built from this same master key, though it is installed
        // under a different vault key.
        auto master = vault::VaultConfig::open(key, {reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()}).value().master_key().value();
        TempDir other_dir;
        auto other = std::move(service::Service::create(other_dir.path()).value());
        const std::string other_key = "HyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4";
        ASSERT_TRUE(service::lifecycle::install(*other, other_key, vault::VaultConfig::from_master(master, "laptop")));
        json::Value login{{"method", "login_dev"},
                          {"params", {{"server", server.base()}, {"email", "load@example.com"}, {"device_name", "laptop"}}}};
        ASSERT_TRUE(json::Value::parse(other->call(login.dump())).contains("ok"));
        auto pulled = json::Value::parse(other->call(R"({"method":"secrets_sync"})"));
        ASSERT_TRUE(pulled.contains("ok")) << pulled.dump();
        auto theirs = json::Value::parse(other->call(R"({"method":"secrets_items","params":{"vault":"personal"}})"));
        ASSERT_TRUE(theirs.contains("ok")) << theirs.dump();
        std::map<std::string, std::string> pulled_values;
        for (const auto& item : theirs["ok"]) pulled_values[item.at("name").get<std::string>()] = item.at("value").get<std::string>();
        for (const auto& per : wrote)
            for (const auto& [name, value] : per) EXPECT_EQ(pulled_values[name], value) << "pulled " << name;
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks by rounding the rank down, so the samples must already be sorted. With 8000 of them,
    // p99 is index 7919 (0.99 * 7999 = 7919.01).
    auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
    std::printf("load: %llu threads, %zu commands in %.1f s (%llu edits, %llu reads, %llu imports, %llu syncs, %llu "
                "sync errors); %zu items checked; latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                static_cast<unsigned long long>(threads), latencies.size(), seconds,
                static_cast<unsigned long long>(counts.edits.load()), static_cast<unsigned long long>(counts.reads.load()),
                static_cast<unsigned long long>(counts.imports.load()), static_cast<unsigned long long>(counts.syncs.load()),
                static_cast<unsigned long long>(counts.sync_errors.load()), written, at(0.5), at(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    const char* kinds[] = {"edits", "reads", "imports", "syncs"};
    for (std::size_t k = 0; k < by_kind.size(); ++k) {
        auto& v = by_kind[k];
        std::sort(v.begin(), v.end());
        // Must precede the indexing below: on an empty vector size() - 1 would wrap around and
        // back() would be undefined. A short run may well have no syncs.
        if (v.empty()) continue;
        std::printf("load: %s p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", kinds[k], v[(v.size() - 1) / 2],
                    v[static_cast<std::size_t>(0.99 * static_cast<double>(v.size() - 1))], v.back());
    }
}

}  // namespace
}  // namespace tb::reliability
