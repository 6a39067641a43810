// Crash safety of every durable write: a child process is killed with
// SIGKILL, at each step of the atomic write through its system-call seam and
// at random points of real vault, bucket and upload work; afterwards the
// files hold the old state or the new one, never a torn or lost one. SIGKILL
// leaves the page cache intact, so this proves the write-and-rename protocol;
// the fsync calls are checked by the seam tests of the store.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "b64.hpp"
#include "bucket.hpp"
#include "children.hpp"
#include "index.hpp"
#include "json.hpp"
#include "service.hpp"
#include "store.hpp"
#include "testing.hpp"
#include "vault.hpp"

namespace tb::reliability {
namespace {

namespace fs = std::filesystem;
using service::Service;

crypto::BytesView view(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Every system call of the write counted; the one numbered `kill_at` is
// where the process dies (a write there lands half its bytes first).
struct KillAt : store::FileOps {
    explicit KillAt(std::size_t at) : kill_at(at) {}
    std::size_t kill_at;
    mutable std::size_t step = 0;
    mutable std::vector<std::string> names;

    void at(const char* name) const {
        names.emplace_back(name);
        if (step++ == kill_at) ::kill(::getpid(), SIGKILL);
    }
    int open(const char* path, int flags, mode_t mode) const override {
        at("open");
        return FileOps::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t n) const override {
        if (step == kill_at && n > 1) (void)FileOps::write(fd, data, n / 2);
        at("write");
        return FileOps::write(fd, data, n);
    }
    int fchmod(int fd, mode_t mode) const override {
        at("fchmod");
        return FileOps::fchmod(fd, mode);
    }
    int fsync(int fd) const override {
        at("fsync");
        return FileOps::fsync(fd);
    }
    int close(int fd) const override {
        at("close");
        return FileOps::close(fd);
    }
    int rename(const char* from, const char* to) const override {
        at("rename");
        return FileOps::rename(from, to);
    }
    int unlink(const char* path) const override {
        at("unlink");
        return FileOps::unlink(path);
    }
    int mkdir(const char* path, mode_t mode) const override {
        at("mkdir");
        return FileOps::mkdir(path, mode);
    }
};

TEST(CrashSafety, AtomicWriteKilledAtEveryStepLeavesOldOrNew) {
    const std::string old_text(10000, 'o'), new_text(20000, 'n');
    for (bool existing : {true, false}) {
        testing::TempDir dir;
        const fs::path target = dir.path() / "sub" / "vault.bin";
        // The steps of one whole write from the state each kill starts in,
        // and where the rename falls among them.
        if (existing) ASSERT_TRUE(store::atomic_write(target, view(old_text)));
        KillAt dry(std::size_t(-1));
        ASSERT_TRUE(store::atomic_write(target, view(new_text), dry));
        if (!existing) fs::remove_all(dir.path() / "sub");
        auto rename_at = std::find(dry.names.begin(), dry.names.end(), "rename") - dry.names.begin();
        ASSERT_LT(rename_at, static_cast<std::ptrdiff_t>(dry.names.size()));
        std::size_t kills = 0;
        for (std::size_t k = 0; k < dry.names.size(); ++k) {
            if (existing) ASSERT_TRUE(store::atomic_write(target, view(old_text)));
            else fs::remove_all(dir.path() / "sub");
            auto child = Child::start([&](int) {
                KillAt ops(k);
                return store::atomic_write(target, view(new_text), ops) ? 0 : 1;
            });
            int status = child.wait();
            ASSERT_TRUE(was_killed(status)) << "step " << k << " (" << dry.names[k] << ")";
            ++kills;
            const bool renamed = static_cast<std::ptrdiff_t>(k) > rename_at;
            if (renamed) {
                EXPECT_EQ(slurp(target), new_text) << "killed before " << dry.names[k] << " (step " << k << ")";
            } else if (existing) {
                EXPECT_EQ(slurp(target), old_text) << "killed before " << dry.names[k] << " (step " << k << ")";
            } else {
                EXPECT_FALSE(fs::exists(target)) << "killed before " << dry.names[k] << " (step " << k << ")";
            }
            // Whatever the kill left behind, the next write goes through.
            ASSERT_TRUE(store::atomic_write(target, view(new_text)));
            EXPECT_EQ(slurp(target), new_text);
        }
        std::printf("atomic write (%s target): %zu steps, %zu kills survived\n", existing ? "existing" : "new",
                    dry.names.size(), kills);
    }
}

// A data folder with a vault, made by a child so that this process never
// starts a runtime of its own (a forked child has no worker threads).
struct VaultFolder {
    testing::TempDir dir;
    std::string vault_key = b64::enc(Key32::random().bytes());

    Key32 key() const { return Key32::from_slice(b64::dec(vault_key).value()).value(); }

    // Runs `body(service, report_fd)` in a child over an unlocked service.
    template <class F>
    Child run(F body) const {
        return Child::start([this, body](int fd) {
            auto made = Service::create(dir.path());
            if (!made) return 20;
            auto& s = **made;
            json::Value unlock{{"method", "unlock"}, {"params", {{"vault_key", vault_key}}}};
            auto r = json::Value::parse(s.call(unlock.dump()));
            if (!r.contains("ok")) return 21;
            int code = body(s, fd);
            // The service's threads are left running: _exit does not join them.
            (void)made->release();
            return code;
        });
    }

    void create() const {
        auto child = Child::start([this](int) {
            auto made = Service::create(dir.path());
            if (!made) return 20;
            json::Value create{{"method", "create_vault"}, {"params", {{"vault_key", vault_key}}}};
            auto r = json::Value::parse((*made)->call(create.dump()));
            (void)made->release();
            return r.contains("ok") ? 0 : 22;
        });
        ASSERT_TRUE(exited_ok(child.wait()));
    }

    // The value of item `name` in the personal vault, as vault.bin holds it.
    std::optional<std::string> stored(const std::string& name) const {
        auto bytes = slurp(dir.path() / "vault.bin");
        auto cfg = vault::VaultConfig::open(key(), view(bytes));
        if (!cfg) ADD_FAILURE() << "vault.bin does not open: " << cfg.error().message();
        if (!cfg) return std::nullopt;
        const auto* p = cfg->secrets.personal();
        if (!p || !p->data()) return std::nullopt;
        const auto* item = p->data()->get(name);
        if (!item) return std::nullopt;
        return std::string(item->value.view());
    }
};

json::Value call(Service& s, std::string_view method, json::Value params) {
    json::Value env{{"method", std::string(method)}, {"params", std::move(params)}};
    return json::Value::parse(s.call(env.dump()));
}

// A random point: after up to `max_reports` reports, a random spin of yields.
template <class Rng>
void wait_a_little(Child& child, Rng& rng, std::uint64_t max_reports, std::optional<std::uint64_t>& last) {
    for (auto n = rng() % (max_reports + 1); n > 0; --n) {
        auto v = child.next();
        if (!v) return;
        last = v;
    }
    for (auto spin = rng() % 2000; spin > 0; --spin) std::this_thread::yield();
}

std::uint64_t kills_wanted(std::uint64_t fallback) {
    if (const char* v = std::getenv("TB_CRASH_KILLS")) return std::strtoull(v, nullptr, 10);
    return fallback;
}

TEST(CrashSafety, VaultChangesKilledAtRandomKeepOldOrNew) {
    VaultFolder folder;
    folder.create();
    std::mt19937_64 rng(27);
    std::uint64_t known = 0;  // what vault.bin holds of item "n" (0: absent)
    const std::uint64_t rounds = kills_wanted(200);
    std::uint64_t kills = 0, edits = 0;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        auto child = folder.run([known](Service& s, int fd) {
            for (std::uint64_t v = known + 1;; ++v) {
                json::Value edit{{"vault", "personal"}, {"name", "n"}, {"value", std::to_string(v)}};
                if (v > 1) edit["old_name"] = "n";
                auto r = call(s, "secrets_set", std::move(edit));
                if (!r.contains("ok")) {
                    std::fprintf(stderr, "secrets_set: %s\n", r.dump().c_str());
                    return 23;
                }
                report(fd, v);
            }
        });
        std::optional<std::uint64_t> last;
        wait_a_little(child, rng, 3, last);
        int status = child.kill();
        ASSERT_TRUE(was_killed(status)) << "round " << round << ": the child ended on its own, status " << status;
        ++kills;
        // The reports still in the pipe: the child's last finished edit.
        while (auto v = child.next()) last = v;
        auto value = folder.stored("n");
        std::uint64_t held = value ? std::stoull(*value) : 0;
        std::uint64_t floor = last.value_or(known);
        // The last reported edit is there, or the one in flight after it.
        ASSERT_TRUE(held == floor || held == floor + 1) << "round " << round << ": holds " << held << ", reported "
                                                        << floor;
        edits += held - known;
        known = held;
    }
    std::printf("vault.bin: %llu kills survived, %llu edits kept\n", static_cast<unsigned long long>(kills),
                static_cast<unsigned long long>(edits));
}

// Every object of a local bucket's folder reads whole: "bucket.json" and
// every index segment parse, every file object has a valid stored length.
void expect_whole_objects(const fs::path& root) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        auto rel = e.path().lexically_relative(root).generic_string();
        if (rel.find(".tmp") != std::string::npos || rel.starts_with(".uploads")) continue;
        auto text = slurp(e.path());
        if (rel == "bucket.json") {
            EXPECT_TRUE(bucket::BucketManifest::from_json(text)) << rel;
        } else if (rel.starts_with("idx/")) {
            auto env = json::from_text<index::SegmentEnvelope>(text);
            EXPECT_TRUE(env) << rel << ": " << (env ? "" : env.error().message());
        }
    }
}

std::string bucket_id(const json::Value& created) { return created.at("ok").at("id").get<std::string>(); }

TEST(CrashSafety, BucketWritesKilledAtRandomLeaveWholeObjects) {
    VaultFolder folder;
    folder.create();
    testing::TempDir src;
    // The bucket, made by a child.
    std::string bucket;
    {
        auto child = folder.run([](Service& s, int fd) {
            auto r = call(s, "create_bucket", {{"name", "photos"}, {"kind", "local"}});
            if (!r.contains("ok")) return 24;
            report(fd, 1);
            return 0;
        });
        ASSERT_TRUE(child.next());
        ASSERT_TRUE(exited_ok(child.wait()));
    }
    std::mt19937_64 rng(2727);
    const std::uint64_t rounds = kills_wanted(200) / 4;
    std::uint64_t added = 0;  // files reported added
    for (std::uint64_t round = 0; round < rounds; ++round) {
        auto child = folder.run([&src, round](Service& s, int fd) {
            for (std::uint64_t i = 0;; ++i) {
                auto path = src.path() / ("f" + std::to_string(round) + "-" + std::to_string(i));
                spit(path, std::string(100 + i, 'x'));
                auto r = call(s, "import_file", {{"bucket", "photos"}, {"path", path.string()}});
                if (!r.contains("ok")) return 25;
                auto id = r["ok"]["id"].get<std::string>();
                auto renamed = call(s, "rename_file", {{"bucket", "photos"}, {"file", id}, {"name", "r" + std::to_string(i)}});
                if (!renamed.contains("ok")) return 26;
                report(fd, 1);
            }
        });
        for (auto n = rng() % 3; n > 0; --n)
            if (child.next()) ++added;
        for (auto spin = rng() % 2000; spin > 0; --spin) std::this_thread::yield();
        ASSERT_TRUE(was_killed(child.kill()));
        while (child.next()) ++added;
        expect_whole_objects(folder.dir.path() / "buckets");
    }
    // A last child checks every file and counts them.
    auto check = folder.run([](Service& s, int fd) {
        auto verified = call(s, "verify_bucket", {{"bucket", "photos"}});
        auto listed = call(s, "list_files", {{"bucket", "photos"}});
        if (!verified.contains("ok") || !listed.contains("ok")) return 27;
        report(fd, verified["ok"]["ok"].get<std::uint64_t>());
        report(fd, verified["ok"]["failed"].size());
        report(fd, listed["ok"].size());
        return 0;
    });
    auto ok = check.next(), failed = check.next(), listed = check.next();
    ASSERT_TRUE(exited_ok(check.wait()));
    ASSERT_TRUE(ok && failed && listed);
    EXPECT_EQ(*failed, 0u);
    EXPECT_EQ(*ok, *listed);
    // Each kill may have cut one add short, after or before its file landed.
    EXPECT_GE(*listed, added);
    EXPECT_LE(*listed, added + rounds);
    std::printf("bucket: %llu kills survived, %llu files listed and verified\n",
                static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(*listed));
}

TEST(CrashSafety, UploadKilledMidwayResumesWithTheRightBytes) {
    VaultFolder folder;
    folder.create();
    testing::TempDir src;
    {
        auto child = folder.run([](Service& s, int) {
            return call(s, "create_bucket", {{"name", "big"}, {"kind", "local"}}).contains("ok") ? 0 : 24;
        });
        ASSERT_TRUE(exited_ok(child.wait()));
    }
    // Two parts and a bit, so a journal is written between parts.
    std::string content(bucket::part_size * 2 + 12345, '\0');
    std::mt19937_64 fill(5);
    for (auto& c : content) c = static_cast<char>(fill());
    const fs::path source = src.path() / "big.bin";
    spit(source, content);
    std::mt19937_64 rng(272727);
    const std::uint64_t rounds = std::max<std::uint64_t>(kills_wanted(200) / 20, 1);
    std::uint64_t resumed = 0;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        auto child = folder.run([&source](Service& s, int fd) {
            report(fd, 0);
            auto r = call(s, "import_file", {{"bucket", "big"}, {"path", source.string()}});
            return r.contains("ok") ? 0 : 28;
        });
        ASSERT_TRUE(child.next());
        // Killed before any part, or as soon as the first part's journal
        // is down (the upload then resumes from it).
        const fs::path journals = folder.dir.path() / "uploads";
        if (rng() % 3 != 0) {
            std::error_code ec;
            while (!child.done() && (!fs::exists(journals, ec) || fs::is_empty(journals, ec))) std::this_thread::yield();
        }
        (void)child.kill();
        std::error_code ec;
        if (fs::exists(journals, ec) && !fs::is_empty(journals, ec)) ++resumed;
        // The re-add finishes, and the file stored reads back as the source.
        const fs::path out = src.path() / ("out" + std::to_string(round));
        auto again = folder.run([&source, &out](Service& s, int) {
            auto r = call(s, "import_file", {{"bucket", "big"}, {"path", source.string()}});
            if (!r.contains("ok")) return 29;
            auto id = r["ok"]["id"].get<std::string>();
            auto exported = call(s, "export_file", {{"bucket", "big"}, {"file", id}, {"dest", out.string()}});
            if (!exported.contains("ok")) return 30;
            auto gone = call(s, "delete_files", {{"bucket", "big"}, {"files", {id}}});
            return gone.contains("ok") ? 0 : 31;
        });
        int status = again.wait();
        ASSERT_TRUE(exited_ok(status)) << "round " << round << ": status " << status;
        ASSERT_TRUE(slurp(out) == content) << "round " << round;
        fs::remove(out);
    }
    std::printf("upload: %llu kills survived, %llu left a journal to resume\n",
                static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(resumed));
}

}  // namespace
}  // namespace tb::reliability
