/*
 * Tests the service as a whole: the JSON request envelope, parameter reading, the vault
 * configuration in memory and on disk, API clients, locks, escaped exceptions and shutdown. The
 * fixtures create a service in a temporary folder, either without a vault or with one opened
 * directly in memory. Configuration edits go through update_cfg, which works on a copy, saves it
 * and publishes it as a new snapshot, and runs again if another edit was published first. The
 * concurrency tests use promises, a hook inside the write and nested threads to force one
 * particular interleaving. The last tests cover limits on network answers, the wiping of replies
 * and a request still open when the service ends.
 */
#include "deadline.hpp"
#include "service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "api.hpp"
#include "block_on.hpp"
#include "cabi.hpp"
#include "calls.hpp"
#include "host.hpp"
#include "lifecycle.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

class ServiceTest : public ::testing::Test {
protected:
    // Declared before the service, so it is destroyed after it: the folder still exists while the
    // service shuts down.
    testing::TempDir dir;
    std::unique_ptr<Service> svc = Service::create(dir.path() / "data").value();
};

TEST_F(ServiceTest, EnvelopeRefusesRequestsWithoutAStringMethod) {
    // All of these are valid JSON, so they get past the reader and fail on the method: absent, of
    // another type, or in a value that is no object.
    for (const char* request : {R"({"params":{}})", R"({"method":7})", "[]", R"("status")", "null",
                                R"({"method":null})"})
        EXPECT_EQ(svc->call(request), R"({"code":"error","error":"missing method"})") << request;
}

TEST_F(ServiceTest, EnvelopeReportsSyntaxErrorsWithTheReadersText) {
    // Here the text itself is broken: empty, cut off, or followed by more text. The error must
    // come from the JSON reader, and so must differ from "missing method".
    for (const char* request : {"", "{", R"({"method":"status"} x)", R"({"method":"status"}{})"}) {
        auto reply = json::parse(svc->call(request)).value();
        EXPECT_EQ(reply["code"], "error") << request;
        EXPECT_NE(reply["error"].get<std::string>(), "missing method") << request;
        EXPECT_FALSE(reply["error"].get<std::string>().empty()) << request;
    }
    // Blanks after the request are not "text after the value".
    EXPECT_EQ(svc->call(" {\"method\":\"nope\"} \n"), R"({"code":"error","error":"unknown method nope"})");
}

TEST_F(ServiceTest, EnvelopeIgnoresOtherMembersAndSendsTheNameAsReceived) {
    EXPECT_EQ(svc->call(R"({"method":"","params":[1],"id":3})"), R"({"code":"error","error":"unknown method "})");
    EXPECT_EQ(svc->call(R"({"method":"Status"})"), R"({"code":"error","error":"unknown method Status"})");
    // The escape is decoded when the request is read, and the reply carries the letter itself in
    // UTF-8.
    EXPECT_EQ(svc->call(R"({"method":"caf\u00e9"})"), R"({"code":"error","error":"unknown method café"})");
}

TEST_F(ServiceTest, CreatesThePrivateDataFolderAndItsParents) {
    EXPECT_TRUE(std::filesystem::is_directory(svc->dir()));
    EXPECT_EQ(svc->vault_file(), dir.path() / "data" / "vault.bin");
    EXPECT_EQ(svc->buckets_dir(), dir.path() / "data" / "buckets");
    EXPECT_EQ(svc->journal_dir(), dir.path() / "data" / "uploads");
    // Puts a plain file where the next call expects a parent folder, so creating the service below
    // it fails with the system's "not a directory" error.
    ASSERT_TRUE(host::imp::write_atomic(svc->vault_file(), std::string_view("x")));
    auto below_file = Service::create(svc->vault_file() / "sub");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().chained(), "Not a directory (os error 20)");
}

TEST_F(ServiceTest, DefaultServerLosesTrailingSlashesOnly) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> kept;
    };
    // Only slashes at the very end go. In the second case a space comes last, so its slash stays;
    // a text of slashes alone becomes an empty string, which is not the same as no server.
    const Case cases[] = {
        {"https://tambrel.example///", "https://tambrel.example"},
        {"https://tambrel.example/ ", "https://tambrel.example/ "},
        {"///", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Sets a different value first, so the case without a server proves that the old one is
        // cleared and not merely left unset.
        svc->set_default_server("https://before.example");
        svc->set_default_server(c.given);
        EXPECT_EQ(svc->default_server.get(), c.kept) << c.given.value_or("none");
    }
}

struct FileRef {
    std::string bucket;
    std::string file;
    static constexpr std::string_view json_name = "FileRef";
    // The order of the fields here is also their position when parameters arrive as an array:
    // bucket first, then file.
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("bucket", &FileRef::bucket), req("file", &FileRef::file)};
    }
};

TEST(Params, ReadsObjectsByNameAndArraysByPosition) {
    // Members are matched by name, so their order is free and the unknown "extra" is ignored.
    auto by_name = p<FileRef>(json::parse(R"({"file":"f","bucket":"b","extra":1})").value());
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->bucket, "b");
    EXPECT_EQ(by_name->file, "f");

    auto by_position = p<FileRef>(json::parse(R"(["b","f"])").value());
    ASSERT_TRUE(by_position);
    EXPECT_EQ(by_position->bucket, "b");
    EXPECT_EQ(by_position->file, "f");

    // An array must have exactly as many elements as there are fields: ["b"] and ["b","f","x"] are
    // both refused, although an object may carry extra members.
    for (const char* bad : {"null", "3", R"({"bucket":"b"})", R"({"bucket":"b","file":2})", R"(["b"])",
                            R"(["b","f","x"])", R"([1,"f"])"}) {
        auto r = p<FileRef>(json::parse(bad).value());
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().chained().starts_with("bad parameters: ")) << r.error().chained();
        EXPECT_EQ(r.error().code(), "error");
    }
    EXPECT_EQ(error_in(p<FileRef>(json::parse(R"({"bucket":"b"})").value())).chained(),
              "bad parameters: missing field `file`");
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

// A service with a fresh vault open, as unlock leaves it.
class UnlockedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration is placed in memory only. No vault file exists until a test makes its
        // first update, and the locked test relies on that.
        svc->unlocked.set(Unlocked{key, std::make_shared<const VaultConfig>(VaultConfig::create("laptop").first), {}});
    }
    // Reads the file back and opens it with the test's key, so a comparison covers what was really
    // saved and not the copy in memory.
    VaultConfig on_disk() {
        auto bytes = host::imp::read(svc->vault_file()).value();
        return VaultConfig::open(key, bytes).value();
    }

    testing::TempDir dir;
    std::unique_ptr<Service> svc = Service::create(dir.path()).value();
    Key32 key = Key32::random();
};

TEST_F(UnlockedTest, LockedVaultRefusesEveryAccessAndWritesNothing) {
    svc->unlocked.set(std::nullopt);
    bool ran = false;
    auto c = svc->cfg();
    auto w = svc->with([&](Unlocked&) { ran = true; });
    auto u = svc->update_cfg([&](VaultConfig&) { ran = true; });
    // The three ways in, reading, locked access and editing, must all give the same error and
    // code.
    for (const Failure* f : {&error_in(c), &error_in(w), &error_in(u)}) {
        EXPECT_EQ(f->chained(), "locked");
        EXPECT_EQ(f->code(), "locked");
    }
    EXPECT_FALSE(ran);
    EXPECT_FALSE(host::imp::exists(svc->vault_file()));
}

TEST_F(UnlockedTest, UpdateSavesTheChangeAndLeavesNoTemporary) {
    // Whatever the edit returns is handed back once the save has worked, here 7.
    auto n = svc->update_cfg([](VaultConfig& c) {
        c.emergency_names = "Ada";
        return 7;
    });
    ASSERT_TRUE(n) << n.error().chained();
    EXPECT_EQ(*n, 7);
    EXPECT_EQ(on_disk().emergency_names, "Ada");
    EXPECT_EQ(on_disk(), *svc->cfg().value());
    // The file has its final name by now, and a leftover vault.tmp would mean the save did not
    // finish its last step.
    EXPECT_FALSE(host::imp::exists(dir.path() / "vault.tmp"));
    // 0600 lets only the owner read and write the file.
    EXPECT_EQ(std::filesystem::status(svc->vault_file()).permissions(), std::filesystem::perms(0600));
}

TEST_F(UnlockedTest, FailedSaveKeepsTheFileAndTheEditInMemory) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "before"; }));
    // A file in place of the data folder, just before the write, makes the
    // save fail; the folder comes back afterwards.
    auto away = dir.path().string() + ".away";
    // The hook runs inside the save. With the folder renamed away and a plain file in its place,
    // no path below it can be opened.
    svc->while_writing = [&] {
        std::filesystem::rename(dir.path(), away);
        std::ofstream(dir.path()) << "x";
    };
    auto r = svc->update_cfg([](VaultConfig& c) { c.emergency_names = "after"; });
    svc->while_writing = nullptr;
    std::filesystem::remove(dir.path());
    std::filesystem::rename(away, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chained(), "Not a directory (os error 20)");
    EXPECT_EQ(r.error().code(), "error");
    EXPECT_EQ(on_disk().emergency_names, "before");
    // A failed save still leaves the edit in memory, so memory is ahead of the file here. An edit
    // that itself returns an error is different: it leaves both untouched.
    EXPECT_EQ(svc->cfg().value()->emergency_names, "after");
}

TEST_F(UnlockedTest, EditsFromEightThreadsNeverInterleave) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "0"; }));
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    // Whatever moment it is read at, the file is a whole configuration.
    std::thread reader([&] {
        while (!done) {
            auto bytes = host::imp::read(svc->vault_file());
            // A half-written file would fail to open with the key, so each partial state the
            // reader catches adds to the count.
            if (!bytes || !VaultConfig::open(key, *bytes)) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 8; ++i) {
                auto r = svc->update_cfg([](VaultConfig& c) {
                    // Reads the number and writes it back plus one. If two edits started from the
                    // same copy and both were kept, an increment would be lost and the end value
                    // would fall below 8 times 8, or 64.
                    c.emergency_names = std::to_string(std::stoi(*c.emergency_names) + 1);
                });
                EXPECT_TRUE(r);
            }
        });
    for (auto& w : writers) w.join();
    // Set after the writers are joined, so the reader keeps checking through all 64 saves.
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(svc->cfg().value()->emergency_names, "64");
    EXPECT_EQ(on_disk(), *svc->cfg().value());
    EXPECT_FALSE(host::imp::exists(dir.path() / "vault.tmp"));
}

TEST_F(UnlockedTest, DeviceNameComesFromTheCertificateWhileOpen) {
    auto named = json::parse(R"({"device_name":"desk"})").value();
    // While the vault is open, the name in its configuration wins over the one in the parameters.
    EXPECT_EQ(svc->device_name(named), "laptop");
    svc->unlocked.set(std::nullopt);
    struct Case {
        const char* params;
        const char* name;
    };
    // With the vault locked, the parameter counts only if it is a non-empty string inside an
    // object; anything else falls back to "phone".
    const Case cases[] = {
        {R"({"device_name":"desk"})", "desk"}, {R"({"device_name":""})", "phone"},
        {R"({"device_name":3})", "phone"},     {"{}", "phone"},
        {"null", "phone"},                      {R"(["desk"])", "phone"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc->device_name(json::parse(c.params).value()), c.name) << c.params;
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

TEST_F(UnlockedTest, ClientsComeFromTheVaultAccountOrTheKeptSession) {
    // The trailing slash is given on purpose; the client's base below must come without it.
    svc->set_default_server("http://127.0.0.1:9/");
    svc->default_token.set(SecretString("kept-token"));

    // An open vault without an account does not fall back for api().
    EXPECT_EQ(error_in(svc->api()).chained(), "sign in first");
    auto kept = svc->account_api().value();
    EXPECT_EQ(kept.base, "http://127.0.0.1:9");
    EXPECT_EQ(kept.token->view(), "kept-token");
    // The same pointer, not an equal client: clients made by one service share its HTTP client.
    EXPECT_EQ(kept.http, svc->http());

    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) {
        c.account = vault::Account{"https://tambrel.example", "u1", "ada@example.com", SecretString("vault-token")};
    }));
    // Once the vault has an account, both calls use its server and token, and the kept session is
    // passed over.
    for (auto made : {svc->api(), svc->account_api()}) {
        ASSERT_TRUE(made);
        EXPECT_EQ(made->base, "https://tambrel.example");
        EXPECT_EQ(made->token->view(), "vault-token");
        EXPECT_EQ(made->http, svc->http());
    }

    svc->unlocked.set(std::nullopt);
    EXPECT_EQ(error_in(svc->api()).chained(), "locked");
    // Locked again, account_api falls back to the kept session, while api still insists on an open
    // vault.
    EXPECT_EQ(svc->account_api()->token->view(), "kept-token");
    svc->default_token.set(std::nullopt);
    // A client can be made without a token as long as a server is known; without a server, as
    // below, there is none to make.
    EXPECT_FALSE(svc->default_api()->token);
    svc->set_default_server(std::nullopt);
    EXPECT_EQ(error_in(svc->default_api()).chained(), "sign in first");
    EXPECT_EQ(error_in(svc->account_api()).chained(), "sign in first");
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

TEST_F(UnlockedTest, FailedEditLeavesFileAndConfigurationAsTheyWere) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "kept"; }));
    auto file_before = host::imp::read(svc->vault_file()).value();
    auto cfg_before = svc->cfg().value();
    // The edit changes its copy and then fails. That copy is thrown away, so neither the new name
    // nor the emptied bucket list reaches memory or the file.
    auto plain = svc->update_cfg([](VaultConfig& c) -> Outcome<void> {
        c.emergency_names = "half";
        c.buckets.clear();
        return failed("the edit gave up");
    });
    // The same rule for an edit that would return a value; the error keeps its own code on the way
    // out.
    auto valued = svc->update_cfg([](VaultConfig& c) -> Outcome<int> {
        c.own_workspace = "half";
        return std::unexpected(coded("role_needed", "admins only"));
    });
    EXPECT_EQ(error_in(plain).chained(), "the edit gave up");
    EXPECT_EQ(error_in(valued).code(), "role_needed");
    EXPECT_EQ(host::imp::read(svc->vault_file()).value(), file_before);
    EXPECT_EQ(*svc->cfg().value(), *cfg_before);
    EXPECT_EQ(svc->cfg().value()->emergency_names, "kept");
}

// Readers take the configuration without copying it, and keep what they took
// while edits publish newer ones.
TEST_F(UnlockedTest, SnapshotsAreSharedAndStayAsTaken) {
    auto first = svc->cfg().value();
    // Two reads give the same object, which shows that nothing is copied while no edit comes
    // between them.
    EXPECT_EQ(svc->cfg().value().get(), first.get());
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "new"; }));
    // The edit published a new object, so the earlier snapshot still has no name set.
    EXPECT_FALSE(first->emergency_names);
    EXPECT_EQ(svc->cfg().value()->emergency_names, "new");
}

// While one edit is held inside its write, status and other readers answer,
// and a second edit that took its copy meanwhile runs again on the first
// one's result instead of overwriting it.
// An edit that lost a race runs again holding the file lock, so an edit
// that starts meanwhile is saved after it instead of making it lose again.
TEST_F(UnlockedTest, AnEditThatLostARaceRunsOnceMoreInItsTurn) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "x"; }));
    auto append = [&](std::string_view tail) {
        EXPECT_TRUE(
            svc->update_cfg([=](VaultConfig& c) { c.emergency_names = *c.emergency_names + std::string(tail); }));
    };
    std::atomic<int> runs{0};
    std::thread later;
    // The value grows step by step: this edit copies "x", B is published as "xB", the second run
    // makes "xBA", and the waiting edit adds C for "xBAC".
    EXPECT_TRUE(svc->update_cfg([&](VaultConfig& c) {
        const int run = runs++;
        // Another edit is published after this one took its copy.
        if (run == 0) std::thread([&] { append("B"); }).join();
        // Started but not joined here: the second run holds the file lock, and waiting for C
        // inside it would never end.
        if (run == 1) later = std::thread([&] { append("C"); });
        c.emergency_names = *c.emergency_names + "A";
    }));
    tb::testing::within("the later thread to end", [&] { later.join(); });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(svc->cfg().value()->emergency_names, "xBAC");
    EXPECT_EQ(on_disk().emergency_names, "xBAC");
}

TEST_F(UnlockedTest, ReadersDoNotWaitForAWriteAndARacingEditIsRetried) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "x"; }));
    // The first promise says the write has begun, the second lets it go on.
    std::promise<void> writing, release;
    auto released = release.get_future().share();
    std::atomic<int> writes{0};
    svc->while_writing = [&] {
        // Only the first write is held. The second edit's save passes through the same hook later
        // and must not block.
        if (writes++ == 0) {
            writing.set_value();
            released.wait();
        }
    };
    std::thread first([&] {
        EXPECT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = *c.emergency_names + "A"; }));
    });
    tb::testing::within("the first write to start", [&] { writing.get_future().wait(); });

    auto status = json::parse(svc->call(R"({"method":"status"})")).value();
    EXPECT_EQ(status["ok"]["unlocked"], true);
    // The held edit is not visible yet: readers get the old value until its write is done.
    EXPECT_EQ(svc->cfg().value()->emergency_names, "x");
    EXPECT_EQ(svc->device_name(nullptr), "laptop");

    std::promise<void> copied;
    std::atomic<int> runs{0};
    std::thread second([&] {
        EXPECT_TRUE(svc->update_cfg([&](VaultConfig& c) {
            c.emergency_names = *c.emergency_names + "B";
            // The edit runs twice, and setting a promise a second time would throw, so only the
            // first run signals.
            if (runs++ == 0) copied.set_value();
        }));
    });
    tb::testing::within("the second change to copy the settings", [&] { copied.get_future().wait(); });
    // Released only once the second edit holds a copy of "x". The first then publishes "xA", and
    // the second has to run again on that to reach "xAB".
    release.set_value();
    tb::testing::within("the first thread to end", [&] { first.join(); });
    tb::testing::within("the second thread to end", [&] { second.join(); });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(svc->cfg().value()->emergency_names, "xAB");
    EXPECT_EQ(on_disk().emergency_names, "xAB");
    // The hook refers to local variables of this test, while the service belongs to the fixture
    // and outlives them.
    svc->while_writing = nullptr;
}

#ifndef NDEBUG
// Asking again for a lock the thread holds would hang it; the test build
// ends the process with a message instead.
TEST_F(UnlockedTest, TakingASlotsLockAgainFailsLoudly) {
    // This style starts the test program anew for each death check instead of only forking, which
    // matters because the service has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each case takes a lock and asks for it again inside the callback: the open vault twice, then
    // the default server, then the file lock.
    EXPECT_DEATH(svc->with([&](Unlocked&) { (void)svc->cfg(); }), "asked again for a lock it holds");
    EXPECT_DEATH(svc->with([&](Unlocked&) { (void)svc->device_name(nullptr); }), "asked again for a lock it holds");
    EXPECT_DEATH(svc->default_server.with([&](auto&) { svc->set_default_server("x"); }),
                 "asked again for a lock it holds");
    EXPECT_DEATH(svc->holding_file([&](const auto&) { svc->holding_file([](const auto&) {}); }),
                 "asked again for a lock it holds");
}
#endif

// Each waiter queues before the next one starts, so the order they asked in
// is known; a mutex that lets any waiter win would mix it up.
TEST(FairMutex, HandsTheLockToWaitersInTheOrderTheyAsked) {
    FairMutex m;
    std::vector<int> order;
    // Held by this thread while the waiters line up, so none of them can run early.
    m.lock();
    std::vector<std::thread> waiters;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int k = 0; k < 8; ++k) {
        // k is captured by value because the loop changes it while the thread may still be
        // starting.
        waiters.emplace_back([&, k] {
            m.lock();
            // The vector needs no lock of its own, since it is changed only while m is held.
            order.push_back(k);
            m.unlock();
        });
        // The count includes the holder: for k = 0 the loop waits for 2, the holder and the first
        // waiter. The deadline keeps a lock that miscounts from hanging the test.
        while (m.queued() < static_cast<std::size_t>(k) + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    m.unlock();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m.queued(), 0u);
}

TEST_F(ServiceTest, BlockHereIsRefusedOnAWorker) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // call() blocks until its reply is ready. On a worker thread that would stop the thread meant
    // to produce the reply, so the process ends with a message.
    EXPECT_DEATH(testing::block_on(svc->runtime(), [&]() -> Task<std::string> { co_return svc->call("{}"); }()),
                 "block_here called from a runtime worker");
}

Task<Reply> throws(Service&) {
    throw std::runtime_error("boom");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the plain call instead of the returned task.
    co_return nullptr;
}
Task<Reply> throws_later(Service&) {
    // Suspends once first, so the exception comes out of a resumed task and not out of its first
    // run.
    co_await runtime::sleep(std::chrono::milliseconds(1));
    throw std::logic_error("boom");
    co_return nullptr;
}

TEST_F(ServiceTest, AnEscapedExceptionBecomesTheInternalErrorReply) {
    const Handler handlers[] = {op<throws>, op<throws_later>};
    for (Handler handler : handlers)
        EXPECT_EQ(block_here(reply_to(handler(*svc, "x", nullptr))), R"({"code":"error","error":"internal error"})");
    // The service still answers normally after both exceptions.
    EXPECT_EQ(block_here(reply_to(op<lifecycle::status>(*svc, "status", nullptr))),
              R"({"ok":{"has_vault":false,"unlocked":false}})");
    EXPECT_EQ(svc->call(R"({"method":"lock"})"), R"({"ok":null})");
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

// What `gzip -1` makes of `n` blanks: a small body that grows to n bytes.
std::string gzipped_blanks(std::size_t n) {
    // The blanks are made and compressed in a pipeline, so this process holds only the small
    // result and never the n bytes themselves.
    std::string command = "head -c " + std::to_string(n) + " /dev/zero | tr '\\0' ' ' | gzip -1 -c";
    // pclose is called by the pointer when the function ends. If popen failed, the pointer is
    // empty, the loop does not run and the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[65536];
    for (std::size_t got; pipe && (got = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, got);
    return out;
}

// A one-shot HTTP server on 127.0.0.1 that answers its first request with a
// gzip-encoded body, which the test server cannot send.
class GzipOnce {
public:
    // Binds without naming a port, so the system picks a free one, which is then read back.
    // Listening starts before the thread does, so a client may connect as soon as the object
    // exists.
    explicit GzipOnce(std::string gz) : gz_(std::move(gz)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // Reads byte by byte up to the blank line that ends the request head.
            std::string head;
            char ch;
            while (!head.ends_with("\r\n\r\n") && ::read(c, &ch, 1) == 1) head += ch;
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                              "Connection: close\r\nContent-Length: " +
                              std::to_string(gz_.size()) + "\r\n\r\n" + gz_;
            // A write may take just part of the data, so it repeats from where it stopped. A
            // client that hangs up early ends the loop.
            for (std::size_t sent = 0; sent < out.size();) {
                ssize_t n = ::write(c, out.data() + sent, out.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        });
    }
    // Shutting the socket down wakes a thread still waiting in accept, so the join can end. The
    // descriptor is closed after that, when the thread no longer uses it.
    ~GzipOnce() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string gz_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The outside edges of the service: what comes back from the network, what
// goes back to the caller, and what reaches a request path.
TEST(Hardening, EachEdgeHasItsRow) {
    tb::testing::TestServer server;
    test::Computer c;
    c.must("login_dev", {{"server", server.base()}, {"email", "edge@example.com"}});
    c.create_vault();
    // Turns any outcome into text, "ok" or the full error chain, so that one kind of matcher fits
    // all rows.
    auto reply_text = [&](std::string_view base, std::string path) {
        auto r = block_here(c.service().client(std::string(base), std::nullopt).get(std::move(path)));
        return r ? std::string("ok") : Failure(r.error()).chained();
    };
    auto bomb = [&](std::size_t n) {
        // Lives until the reply has been read, and its destructor joins the server thread before
        // the next row starts.
        GzipOnce once(gzipped_blanks(n));
        return reply_text(once.base(), "/big");
    };
    using ::testing::AllOf;
    using ::testing::Eq;
    using ::testing::StartsWith;
    // One check per row: run produces a text and want says what it must look like. The rows run in
    // order and share the server and the computer.
    struct Row {
        const char* edge;
        std::function<std::string()> run;
        ::testing::Matcher<std::string> want;
    };
    // 64 times 2 to the 20th is 67,108,864 bytes. The first row sends one byte more and must be
    // refused; the second sends exactly this many and must be taken.
    const std::size_t cap = std::size_t(64) << 20;
    const Row rows[] = {
        {"a body one byte past 64 MiB once decompressed", [&] { return bomb(cap + 1); },
         Eq("http error: the answer's body is larger than 64 MiB")},
        // Blanks alone are no JSON: the body was taken, and read.
        {"a body of exactly 64 MiB", [&] { return bomb(cap); }, StartsWith("json error: ")},
        {"a refused scheme says so once", [&] { return reply_text("file:///etc", "/passwd"); },
         Eq(R"(http error: unsupported URL scheme "file")")},
        {"a refused connection gives curl's sentence once",
         [&] {
             std::string text = reply_text("http://127.0.0.1:1", "/v1/me");
             auto first = text.find("Couldn't connect to server");
             bool once = first == std::string::npos || text.find("Couldn't connect to server", first + 1) == std::string::npos;
             // The wording can vary, so if the sentence occurs at most once, only the first 12
             // characters, "http error: ", are compared. If it is repeated, the whole text comes
             // back and the row fails showing it.
             return once ? text.substr(0, 12) : text;
         },
         Eq("http error: ")},
        {"a reply is wiped before it is freed",
         [] {
             char* r = strdup(R"({"ok":{"recovery_code":"TBR1-0000"}})");
             // Measured before the wipe, because afterwards the first byte is zero and strlen
             // would give 0.
             std::size_t n = std::strlen(r);
             cabi::wipe(r);
             // The buffer is still allocated after the wipe, so its bytes can be checked before it
             // is freed.
             bool zero = std::all_of(r, r + n, [](char ch) { return ch == '\0'; });
             std::free(r);
             return std::string(zero ? "wiped" : "kept");
         },
         Eq("wiped")},
        {"a push token without hexadecimal digits reaches no path",
         [&] {
             server.clear_requests();
             auto a = c.call("push_unregister", {{"token", "zz-!"}});
             // Adds " (sent)" if any request went out, so the exact match proves that the token
             // was refused before reaching the network.
             return a.error() + (server.request_count() ? " (sent)" : "");
         },
         Eq("invalid format: the push token has no hexadecimal digits")},
        {"a push token with one hexadecimal digit",
         [&] {
             // The characters that are not hexadecimal are dropped, which leaves "f" as the last
             // part of the path.
             c.must("push_unregister", {{"token", "z-f"}});
             return server.last().target;
         },
         Eq("/v1/push-tokens/f")},
    };
    for (const auto& row : rows) EXPECT_THAT(row.run(), row.want) << row.edge;
}


TEST(ServiceShutdown, ARequestStillInFlightIsDroppedWithTheService) {
    testing::TestServer srv;
    srv.script("GET", "/held", {.stall = testing::Reply::Stall::Head});
    testing::TempDir dir;
    auto svc = Service::create(dir.path() / "data").value();
    // A weak pointer watches the client without keeping it alive, so it shows when the last share
    // is gone.
    std::weak_ptr<api::HttpClient> client = svc->http();
    // A detached task holding its own share of the client, as background work does.
    svc->runtime().spawn([](std::shared_ptr<api::HttpClient> http, std::string url) -> Task<void> {
        // The client and the address come in as parameters, which the coroutine's frame keeps.
        // Captures would belong to the lambda, which is gone once the spawn statement ends.
        api::HttpRequest request{.method = "GET", .url = std::move(url)};
        (void)co_await http->send(std::move(request));
    }(svc->http(), srv.base() + "/held"));
    // Waits up to 5 seconds until the request has arrived, so the service really ends with it in
    // flight.
    for (int i = 0; i < 500 && srv.request_count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(srv.request_count(), 1u);

    svc.reset();
    // The task's frame went with the runtime, and with it the last share of the client.
    EXPECT_TRUE(client.expired());
    // Lets go of the held answer after the check, so the test server is not left stalled on it.
    srv.release();
    // Were the request still held, its answer would now be posted to the freed runtime.
    if (!client.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace tb::service
