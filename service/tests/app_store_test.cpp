/*
 * Checks how the app store hands out the secrets book, applies changes to it and decides when a
 * sync is started. Each test runs a store over an open vault whose sync is replaced by a counting
 * coroutine, except one that puts the real sync back against a stalled test server. Time is a
 * manual clock, so a read that may wait has to be pending on that clock before the test moves it.
 * Failures are judged in three places: the error returned, the bytes of the vault file and the
 * book read back from memory.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include "app_store.hpp"
#include "block_on.hpp"
#include "book.hpp"
#include "browser/reply.hpp"
#include "clock_wait.hpp"
#include "desk_fixture.hpp"
#include "test_server.hpp"

namespace tb::service::desk_test::app_store_test {
namespace {

using browser::HostCode;
using browser::HostError;
using browser::HostResult;
using desktop_api::AppStore;
using secrets::SecretsBook;

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the sync seam saw; shared with the seam's runs, which may outlive
// the test's last look.
struct Syncs {
    // A run between the two counts has begun but is still held, which lets a test show that a read
    // or an edit came back without it.
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> hold{false};
    runtime::Signal release{desk().quiet.get_executor()};
};

// Counts its runs; a held run waits until it is let go.
Task<Reply> counted_sync(std::shared_ptr<Syncs> syncs) {
    // The pointer is taken by value, so the coroutine frame keeps the counters alive for as long
    // as the run lasts.
    ++syncs->started;
    // Looked at once per run: setting it later does not stop a run that has already passed here.
    if (syncs->hold) (void)co_await syncs->release.wait();
    ++syncs->finished;
    co_return json::Value{{"synced", true}};
}

// The desktop fixture with an open vault, a store over it and the counting
// sync seam.
class Store : public Desk {
protected:
    void SetUp() override {
        Desk::SetUp();
        // The time of the last sync lives in desk(), not in the store. A value left by an earlier
        // test would make a first fresh read skip its sync.
        desk().last_browser_sync.with([](auto& last) { last.reset(); });
        c.create_vault();
        c.service().sync_seam = [syncs = syncs]() { return counted_sync(syncs); };
    }
    void TearDown() override {
        // Let a held run go before the base fixture is taken down, otherwise it would still be
        // waiting then.
        syncs->release.notify();
        desk().last_browser_sync.with([](auto& last) { last.reset(); });
        Desk::TearDown();
    }

    // Blocks the test thread until the read resolves. A test that must move the clock while the
    // read is pending uses on_runtime instead.
    HostResult<SecretsBook> read(bool fresh) { return testing::block_on(c.service().runtime(), store.book(fresh)); }
    HostResult<json::Value> change(browser::Change ch) {
        return testing::block_on(c.service().runtime(), store.edit(std::move(ch)));
    }
    // Leaves the vault unlocked but without its master key, the state of a computer linked to some
    // buckets only.
    void drop_master_key() {
        c.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{}; }).value();
    }
    int started() const { return syncs->started; }
    int finished() const { return syncs->finished; }

    std::shared_ptr<Syncs> syncs = std::make_shared<Syncs>();
    // Built with the fixture, before SetUp makes the vault, so each call works on the vault as it
    // is by then.
    AppStore store{c.service()};
};

// A change that adds a vault and answers with its name, or fails after
// adding it.
browser::Change add_vault(std::string name, bool then_fail = false) {
    return [name, then_fail](SecretsBook& book) -> Result<json::Value> {
        auto id = book.create_vault(name);
        if (!id) return std::unexpected(id.error());
        // The vault is already in the book here, so a refusal has something to undo.
        if (then_fail) return fail(Error::Kind::Other, "no such login");
        return json::Value(name);
    };
}

bool has_vault(const SecretsBook& book, std::string_view name) { return book.project(name).has_value(); }

TEST_F(Store, AFreshReadSyncsOnlyAfterMoreThanTheInterval) {
    struct Step {
        std::chrono::seconds advance;
        bool fresh;
        int syncs;  // started after the read
    };
    // The limit is exclusive. After the first sync, 299s and then 300s start nothing; at 301s a
    // plain read still starts nothing, and the fresh read after it makes the second sync.
    const Step steps[] = {
        {0s, false, 0}, {0s, true, 1}, {0s, true, 1}, {299s, true, 1}, {1s, true, 1},
        {1s, false, 1}, {0s, true, 2}, {301s, false, 2}, {0s, true, 3},
    };
    int i = 0;
    for (const auto& step : steps) {
        mono.advance(step.advance);
        auto book = read(step.fresh);
        ASSERT_TRUE(book) << i << ": " << book.error();
        EXPECT_EQ(started(), step.syncs) << "step " << i;
        ++i;
    }
}

TEST_F(Store, AFreshReadOnALockedVaultDoesNotSyncAndIsLocked) {
    c.must("lock");
    for (bool fresh : {true, false}) {
        auto book = read(fresh);
        ASSERT_FALSE(book);
        EXPECT_EQ(book.error(), HostError::make(HostCode::locked, "tambrel is locked"));
    }
    EXPECT_EQ(started(), 0);
    // The locked read did not count as a sync.
    c.must("unlock", {{"vault_key", c.vault_key()}});
    ASSERT_TRUE(read(true));
    EXPECT_EQ(started(), 1);
}

TEST_F(Store, ASyncThatNeverEndsHoldsTheReadForTheWaitOnly) {
    desk().timings.with([](auto& t) { t.browser_sync_wait = 2s; });
    syncs->hold = true;
    auto pending = on_runtime(store.book(true));
    // Moving the clock before the read waits on it could let the two seconds pass unseen, and
    // pending.get() would then hang.
    testing::wait_watched(mono, 1);
    EXPECT_FALSE(pending.done());
    mono.advance(2s);
    auto book = pending.get();
    ASSERT_TRUE(book) << book.error();
    // The sync is still held, so it was the wait running out that ended the read.
    EXPECT_EQ(finished(), 0);
}

TEST_F(Store, TheRealSyncStalledByTheServerHoldsTheReadForTheWaitOnly) {
    testing::TestServer server;
    c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
    c.service().sync_seam = nullptr;
    // Drops the requests of the login, so that the count below is of the sync alone.
    server.clear_requests();
    const testing::Reply stalled{200, "[]", "application/json", testing::Reply::Stall::Head};
    for (const char* target : {"/v1/secrets/projects", "/v1/secrets/tokens"}) server.script("GET", target, stalled);
    desk().timings.with([](auto& t) { t.browser_sync_wait = 2s; });
    auto pending = on_runtime(store.book(true));
    testing::wait_watched(mono, 1);
    // A guard for a sync that never reaches the server, not a wait of the test.
    for (int i = 0; i < 4000 && server.request_count() == 0; ++i) std::this_thread::sleep_for(1ms);
    // Without a request the read might have returned for another reason than the stall.
    ASSERT_GT(server.request_count(), 0u);
    mono.advance(2s);
    auto book = pending.get();
    ASSERT_TRUE(book) << book.error();
    server.release();
    for (const char* target : {"/v1/secrets/projects", "/v1/secrets/tokens"}) server.unscript("GET", target);
    // The sync still running reaches its end once answered.
    for (int i = 0; i < 4000 && server.request_count() < 2; ++i) std::this_thread::sleep_for(1ms);
}

TEST_F(Store, AFailedChangeLeavesTheVaultFileAsItWas) {
    const auto before = file_bytes(c.service().vault_file());
    auto r = change(add_vault("Broken", true));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HostError::make(HostCode::error, "no such login"));
    EXPECT_EQ(file_bytes(c.service().vault_file()), before);
    EXPECT_FALSE(has_vault(read(false).value(), "Broken"));
    EXPECT_EQ(started(), 0);
}

TEST_F(Store, AChangeIsOnDiskWhenTheEditResolvesAndTheSyncRunsOnAfter) {
    syncs->hold = true;
    const auto before = file_bytes(c.service().vault_file());
    auto r = change(add_vault("Saved"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Saved");
    EXPECT_NE(file_bytes(c.service().vault_file()), before);
    // Only the end of the sync is checked, since a held run cannot reach it.
    EXPECT_EQ(finished(), 0);
    // What vault.bin holds is what the next unlock reads.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_TRUE(has_vault(read(false).value(), "Saved"));
}

TEST_F(Store, AFailedSaveKeepsTheChangeInMemoryAndSyncsNothing) {
    const std::string away = c.dir().string() + ".away";
    // Swaps the vault's directory for a plain file in the middle of the save, so nothing can be
    // written under that path.
    c.service().while_writing = [&] {
        std::filesystem::rename(c.dir(), away);
        std::ofstream(c.dir()) << "x";
    };
    auto r = change(add_vault("Unsaved"));
    // The directory is put back before the first assertion, because a failing ASSERT leaves the
    // test at once and the teardown would meet the plain file.
    c.service().while_writing = nullptr;
    std::filesystem::remove(c.dir());
    std::filesystem::rename(away, c.dir());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, HostCode::error);
    EXPECT_FALSE(r.error().message.empty());
    // A read that is not fresh starts no sync of its own, so the count below speaks for the edit
    // only.
    EXPECT_TRUE(has_vault(read(false).value(), "Unsaved"));
    EXPECT_EQ(started(), 0);
}

TEST_F(Store, AChangeRunsOnceOnACopy) {
    int runs = 0;
    SecretsBook* seen = nullptr;
    // Holding the configuration keeps its book alive, so its address cannot be reused for the copy
    // the change gets.
    const auto before = c.service().cfg().value();
    auto r = change([&](SecretsBook& book) -> Result<json::Value> {
        ++runs;
        seen = &book;
        return json::Value(nullptr);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(runs, 1);
    EXPECT_NE(seen, &before->secrets);
}

TEST_F(Store, ALockedOrPartialVaultGivesTheTableTexts) {
    drop_master_key();
    auto book = read(true);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error(), HostError::make(HostCode::error,
                                            "this computer is linked to some buckets only; logins need the full vault"));
    // Counts runs of both changes below. It stays 0, as each is refused before its function is
    // called.
    int runs = 0;
    auto r = change([&](SecretsBook&) -> Result<json::Value> { return json::Value(++runs); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HostError::make(HostCode::error, "secrets need the full vault on this device"));
    // The master key is still gone, yet the answer is now the locked one: the lock is looked at
    // first.
    c.must("lock");
    r = change([&](SecretsBook&) -> Result<json::Value> { return json::Value(++runs); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HostError::locked());
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tb::service::desk_test::app_store_test
