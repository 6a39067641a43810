// Crash safety of every durable write: a child process is killed with
// SIGKILL, at each step of the atomic write through its system-call seam and
// at random points of each kind of real work (vault items, bucket index and
// objects, upload journals, imports, exports, team and emergency state);
// afterwards a fresh process opens the vault and finds every acknowledged
// change, and no file half-written under its final name. SIGKILL
// leaves the page cache intact, so this proves the write-and-rename protocol;
// the fsync calls are checked by the seam tests of the store.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "b64.hpp"
#include "bucket.hpp"
#include "children.hpp"
#include "emergency.hpp"
#include "index.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "store.hpp"
#include "team_records.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "vault.hpp"

namespace tb::reliability {
namespace {

namespace fs = std::filesystem;
using service::Outcome;
using service::Service;

crypto::BytesView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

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
        if (existing) {
            ASSERT_TRUE(store::atomic_write(target, view(old_text)));
        }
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

// ---- writes killed at random moments ----
//
// Each kind of write runs in rounds. A round's child starts a service over
// the data folder, unlocks the vault and says what it finds of the kind's
// state ("S key value" texts, then "E"); then it writes for ever, saying
// "I key value" before each change and "A" once the command answered. The
// parent checks the state against every acknowledged change, lets the
// writes run for a random while and kills the child.

constexpr std::string_view gone = "-";

std::vector<std::string> fields(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = 0;;) {
        auto tab = text.find('\t', at);
        out.emplace_back(text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos) return out;
        at = tab + 1;
    }
}

// The child's side.
struct Out {
    int fd;
    void seen(std::string_view key, std::string_view value) const { say(fd, fmt("S", key, value)); }
    void intent(std::string_view key, std::string_view value) const { say(fd, fmt("I", key, value)); }
    // `key` names what the change made when the intent could not (a new id).
    void ack(std::string_view key = {}) const { say(fd, key.empty() ? std::string("A") : "A\t" + std::string(key)); }
    static std::string fmt(std::string_view tag, std::string_view key, std::string_view value) {
        return std::string(tag) + "\t" + std::string(key) + "\t" + std::string(value);
    }
};

using State = std::map<std::string, std::string>;

// What the parent knows of one kind: the state as acknowledged, the change
// in flight, and the tally.
struct Ledger {
    std::string kind;
    State acked;
    // The change said but not acknowledged; key "*": a new entry.
    std::optional<std::pair<std::string, std::string>> pending;
    // Changes whose command never answered: each may still show up later
    // (a server that took it hands it back).
    std::set<std::pair<std::string, std::string>> unanswered;
    std::set<std::string> removed;  // keys whose removal was acknowledged
    std::uint64_t kills = 0, acks = 0, checked = 0, lost = 0, torn = 0;

    void apply(const std::string& text) {
        auto f = fields(text);
        if (f[0] == "I" && f.size() == 3) {
            pending.emplace(f[1], f[2]);
        } else if (f[0] == "A" && pending) {
            std::string key = f.size() > 1 ? f[1] : pending->first;
            if (pending->second == gone) {
                acked.erase(key);
                removed.insert(key);
            } else {
                acked[key] = pending->second;
                removed.erase(key);
            }
            pending.reset();
            ++acks;
        } else {
            ADD_FAILURE() << kind << ": a child said " << text;
        }
    }

    // After a kill: the change in flight counts as unanswered.
    void killed() {
        ++kills;
        if (pending) unanswered.insert(*pending);
        pending.reset();
    }

    bool in_flight(const std::string& key, const std::string& value) const {
        return unanswered.contains({key, value}) || unanswered.contains({"*", value});
    }

    // What a fresh process found, against what was acknowledged.
    void check(const State& seen, std::uint64_t round) {
        for (const auto& [key, value] : acked) {
            ++checked;
            auto it = seen.find(key);
            const std::string got = it == seen.end() ? std::string(gone) : it->second;
            if (got == value || in_flight(key, got)) continue;
            ++lost;
            ADD_FAILURE() << kind << ", round " << round << ": " << key << " holds " << got << ", acknowledged "
                          << value;
        }
        for (const auto& [key, value] : seen) {
            if (acked.contains(key) || in_flight(key, value)) continue;
            ++(removed.contains(key) ? lost : torn);
            ADD_FAILURE() << kind << ", round " << round << ": " << key << " holds " << value
                          << (removed.contains(key) ? ", whose removal was acknowledged" : ", which nothing wrote");
        }
        acked = seen;
        for (const auto& [key, value] : seen) removed.erase(key);
    }

    void print() const {
        std::printf("crash %s: %llu kills, %llu acknowledged changes, %llu checks of them, %llu lost, %llu torn\n",
                    kind.c_str(), static_cast<unsigned long long>(kills), static_cast<unsigned long long>(acks),
                    static_cast<unsigned long long>(checked), static_cast<unsigned long long>(lost),
                    static_cast<unsigned long long>(torn));
        std::fflush(stdout);
    }
};

json::Value call(Service& s, std::string_view method, json::Value params) {
    json::Value env{{"method", std::string(method)}, {"params", std::move(params)}};
    return json::Value::parse(s.call(env.dump()));
}

// In a child only: a failed command ends it, which fails the round.
json::Value must(Service& s, std::string_view method, json::Value params) {
    auto r = call(s, method, std::move(params));
    if (!r.contains("ok")) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(method.size()), method.data(), r.dump().c_str());
        ::_exit(23);
    }
    return r["ok"];
}

void must(const Outcome<void>& r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, r.error().chained().c_str());
        ::_exit(24);
    }
}

template <class T>
T must(Outcome<T> r, const char* what) {
    if (!r) {
        std::fprintf(stderr, "%s: %s\n", what, r.error().chained().c_str());
        ::_exit(24);
    }
    return std::move(*r);
}

std::string sha(std::string_view bytes) { return store::hex(crypto::sha256(view(bytes))); }

std::uint64_t kills_wanted() {
    if (const char* v = std::getenv("TB_CRASH_KILLS")) return std::max<std::uint64_t>(std::strtoull(v, nullptr, 10), 1);
    return 200;
}

// A local store's upload completed in a child killed at random moments:
// afterwards the object is absent or whole, never cut, and nothing else is
// listed; the upload completes again, or is gone because the object is in.
TEST(CrashSafety, UploadCompletionKilledLeavesTheUploadWholeOrGone) {
    testing::TempDir dir;
    store::LocalFs fs(dir.path());
    const std::size_t parts = 1000;
    std::string expected;
    for (std::size_t i = 1; i <= parts; ++i) expected += std::string(64, static_cast<char>(i));
    std::mt19937_64 rng(3);
    std::uint64_t whole = 0, completed = 0, landed = 0;
    // Kills spread over about the time a whole completion takes here.
    auto window = std::chrono::microseconds(1000);
    for (std::uint64_t round = 0; round <= kills_wanted(); ++round) {
        std::error_code ec;
        fs::remove(dir.path() / "obj", ec);
        auto started = service::block_here(fs.multipart_start("obj"));
        ASSERT_TRUE(started) << started.error().message();
        const std::string id = *started;
        std::vector<std::string> tags;
        for (std::size_t i = 1; i <= parts; ++i) {
            auto tag = service::block_here(fs.multipart_part("obj", id, static_cast<std::uint16_t>(i),
                                                             crypto::Bytes(64, static_cast<std::uint8_t>(i))));
            ASSERT_TRUE(tag) << tag.error().message();
            tags.push_back(std::move(*tag));
        }
        auto child = Child::start([&](int fd) {
            report(fd, 0);
            auto done = service::block_here(fs.multipart_complete("obj", id, tags));
            return done ? 0 : 1;
        });
        ASSERT_TRUE(child.next());
        if (round == 0) {
            auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(exited_ok(child.wait()));
            window = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            EXPECT_EQ(slurp(dir.path() / "obj"), expected);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % (window.count() * 5 / 4 + 1)));
        int status = child.kill();
        const bool finished = exited_ok(status);
        completed += finished;
        landed += !finished;
        const bool there = fs::exists(dir.path() / "obj");
        if (there) EXPECT_EQ(slurp(dir.path() / "obj"), expected) << "round " << round << ": the object is cut";
        auto listed = service::block_here(fs.list(""));
        ASSERT_TRUE(listed) << listed.error().message();
        for (const auto& info : *listed) EXPECT_EQ(info.key, "obj") << "round " << round << ": left visible";
        auto again = service::block_here(fs.multipart_complete("obj", id, tags));
        if (again) {
            ++whole;
        } else {
            EXPECT_TRUE(again.error().is(Error::Kind::NotFound)) << again.error().message();
            EXPECT_TRUE(there) << "round " << round << ": the upload went without its object";
        }
        EXPECT_EQ(slurp(dir.path() / "obj"), expected) << "round " << round;
    }
    std::printf("upload completion: %llu kills landed during a completion, %llu left the upload whole, %llu "
                "rounds finished first\n",
                static_cast<unsigned long long>(landed), static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(completed));
}

// The service's loopback fake in a process of its own, so that this one
// keeps no threads to fork from; it lives until the object goes.
struct ServerProcess {
    Child child;
    std::string base;

    template <class F>
    static ServerProcess start(F seed) {
        auto child = Child::start([seed](int fd) {
            testing::TestServer server;
            seed(server);
            report(fd, static_cast<std::uint64_t>(server.port()));
            for (;;) ::pause();
            return 0;
        });
        auto port = child.next();
        if (!port) std::abort();
        return {std::move(child), "http://127.0.0.1:" + std::to_string(*port)};
    }
};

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
            if (!r.contains("ok")) {
                std::fprintf(stderr, "unlock: %s\n", r.dump().c_str());
                return 21;
            }
            int code = body(s, fd);
            // The service's threads are left running: _exit does not join them.
            (void)made->release();
            return code;
        });
    }

    // The vault, signed in to `server` when one is given; `then` runs on it
    // in the same child.
    template <class F>
    void create(std::optional<std::string> server, F then) const {
        auto child = Child::start([this, server, then](int fd) {
            auto made = Service::create(dir.path());
            if (!made) return 20;
            auto& s = **made;
            if (server) must(s, "login_dev", {{"server", *server}, {"email", "ana@example.com"}, {"device_name", "desk"}});
            must(s, "create_vault", {{"vault_key", vault_key}});
            then(s, fd);
            (void)made->release();
            return 0;
        });
        int status = child.wait();
        ASSERT_TRUE(exited_ok(status)) << "making the vault: status " << status;
    }
    void create() const {
        create(std::nullopt, [](Service&, int) {});
    }

    // "vault.bin" as it lies on disk opens.
    std::optional<vault::VaultConfig> open() const {
        auto bytes = slurp(dir.path() / "vault.bin");
        auto cfg = vault::VaultConfig::open(key(), view(bytes));
        if (!cfg) return std::nullopt;
        return std::move(*cfg);
    }
};

// The way one kind is written and read back.
struct Kind {
    std::string name;
    // In the child, before any write: the state as the fresh process finds it.
    std::function<State(Service&)> read;
    // In the child: writes for ever (the round, what `read` found).
    std::function<void(Service&, const Out&, std::uint64_t, State)> write;
    // In the parent after each kill: files that must read whole; the number
    // that do not.
    std::function<std::uint64_t()> whole = [] { return std::uint64_t{0}; };
    // The random moment: after up to this many texts, up to this long.
    std::uint64_t max_texts = 4;
    std::chrono::microseconds max_wait{5000};
};

State read_in_child(const VaultFolder& folder, const Kind& kind, std::optional<Child>& writer, std::uint64_t round) {
    auto child = folder.run([&kind, round](Service& s, int fd) {
        Out out{fd};
        State found = kind.read(s);
        for (const auto& [k, v] : found) out.seen(k, v);
        say(fd, "E");
        if (round == std::uint64_t(-1)) return 0;
        kind.write(s, out, round, std::move(found));
        return 30;
    });
    State seen;
    bool ended = false;
    while (auto t = child.text()) {
        if (*t == "E") {
            ended = true;
            break;
        }
        auto f = fields(*t);
        if (f.size() == 3 && f[0] == "S") seen[f[1]] = f[2];
    }
    if (!ended) {
        int status = child.wait();
        ADD_FAILURE() << kind.name << ", round " << round << ": the fresh process did not read the state, status "
                      << status;
        return seen;
    }
    writer.emplace(std::move(child));
    return seen;
}

// Kills the kind's writes `rounds` times, checks after each, and prints the
// figures.
Ledger exercise(const VaultFolder& folder, const Kind& kind, std::uint64_t rounds) {
    Ledger ledger{kind.name};
    std::mt19937_64 rng(std::hash<std::string>{}(kind.name));
    for (std::uint64_t round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round) {
        std::optional<Child> child;
        State seen = read_in_child(folder, kind, child, round);
        if (!child) break;
        // Round 0 finds what the set-up left.
        if (round == 0) ledger.acked = seen;
        else ledger.check(seen, round);
        for (auto n = rng() % (kind.max_texts + 1); n > 0; --n) {
            auto t = child->text();
            if (!t) break;
            ledger.apply(*t);
        }
        if (kind.max_wait.count() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % kind.max_wait.count()));
        int status = child->kill();
        EXPECT_TRUE(was_killed(status)) << kind.name << ", round " << round << ": the writer ended, status "
                                        << status;
        if (!was_killed(status)) break;
        while (auto t = child->text()) ledger.apply(*t);
        ledger.killed();
        if (!folder.open()) {
            ++ledger.torn;
            ADD_FAILURE() << kind.name << ", round " << round << ": vault.bin does not open";
        }
        ledger.torn += kind.whole();
    }
    // A last fresh process finds every change acknowledged.
    std::optional<Child> none;
    State seen = read_in_child(folder, kind, none, std::uint64_t(-1));
    if (none) {
        EXPECT_TRUE(exited_ok(none->wait()));
    }
    ledger.check(seen, rounds);
    ledger.print();
    EXPECT_EQ(ledger.lost, 0u);
    EXPECT_EQ(ledger.torn, 0u);
    return ledger;
}

// ---- the kinds ----

// The personal vault's items whose names start with `prefix`.
State items(Service& s, std::string_view prefix) {
    State out;
    auto cfg = must(s.cfg(), "cfg");
    const auto* p = cfg->secrets.personal();
    if (!p || !p->data()) return out;
    for (const auto& [name, item] : p->data()->items)
        if (name.starts_with(prefix)) out[name] = std::string(item.value.view());
    return out;
}

TEST(CrashSafety, VaultItemsKeepEveryAcknowledgedEdit) {
    VaultFolder folder;
    folder.create();
    Kind kind{"vault files", [](Service& s) { return items(s, "n"); },
              [](Service& s, const Out& out, std::uint64_t round, State have) {
                  std::mt19937_64 rng(round);
                  for (std::uint64_t i = 0;; ++i) {
                      std::string name = "n" + std::to_string(rng() % 5);
                      std::string value = std::to_string(round) + "." + std::to_string(i);
                      json::Value edit{{"vault", "personal"}, {"name", name}, {"value", value}};
                      if (have.contains(name)) edit["old_name"] = name;
                      out.intent(name, value);
                      must(s, "secrets_set", std::move(edit));
                      out.ack();
                      have[name] = value;
                  }
              }};
    exercise(folder, kind, kills_wanted());
}

// Every object of a local bucket's folder reads whole: "bucket.json" and
// every index segment parse. The number that do not.
std::uint64_t torn_objects(const fs::path& root) {
    std::uint64_t torn = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        if (!e.is_regular_file()) continue;
        auto rel = e.path().lexically_relative(root).generic_string();
        if (rel.find(".tmp") != std::string::npos || rel.find(".uploads") != std::string::npos) continue;
        auto text = slurp(e.path());
        bool whole = true;
        if (rel.ends_with("bucket.json")) whole = bucket::BucketManifest::from_json(text).has_value();
        else if (rel.find("idx/") != std::string::npos) whole = json::from_text<index::SegmentEnvelope>(text).has_value();
        if (!whole) {
            ++torn;
            ADD_FAILURE() << rel << " is torn";
        }
    }
    return torn;
}

// The bucket's files: id → name, "#trash" after a trashed one's.
State files_of(Service& s, const std::string& bucket) {
    State out;
    for (const auto& f : must(s, "list_files", {{"bucket", bucket}})) out[f["id"].get<std::string>()] = f["name"];
    const auto trash = must(s, "list_trash", {{"bucket", bucket}});
    for (const auto& f : trash["files"])
        out[f["id"].get<std::string>()] = f["name"].get<std::string>() + "#trash";
    return out;
}

// The whole content of a stored file, through the read the front end uses.
std::string content_of(Service& s, const std::string& bucket, const std::string& file) {
    std::string out;
    std::vector<std::uint8_t> buf(1 << 22);
    for (;;) {
        auto n = must(s.read(bucket, file, out.size(), buf), "read");
        if (n == 0) return out;
        out.append(reinterpret_cast<const char*>(buf.data()), n);
    }
}

void make_bucket(Service& s, const std::string& name) { must(s, "create_bucket", {{"name", name}, {"kind", "local"}}); }

TEST(CrashSafety, BucketIndexAndObjectsKeepEveryAcknowledgedChange) {
    VaultFolder folder;
    folder.create(std::nullopt, [](Service& s, int) { make_bucket(s, "photos"); });
    testing::TempDir src;
    Kind kind{"bucket index and objects",
              [](Service& s) {
                  State files = files_of(s, "photos");
                  auto verified = must(s, "verify_bucket", {{"bucket", "photos"}});
                  if (!verified["failed"].empty()) files["verify"] = verified["failed"].dump();
                  return files;
              },
              [&src](Service& s, const Out& out, std::uint64_t round, State have) {
                  std::mt19937_64 rng(round);
                  for (std::uint64_t i = 0;; ++i) {
                      std::string tag = std::to_string(round) + "-" + std::to_string(i);
                      std::vector<std::string> ids;
                      for (const auto& [id, name] : have) ids.push_back(id);
                      const auto op = ids.size() < 3 ? 0 : rng() % 4;
                      if (op == 0) {
                          auto path = src.path() / ("f" + tag);
                          spit(path, std::string(100 + rng() % 100000, 'x'));
                          out.intent("*", "f" + tag);
                          auto r = must(s, "import_file", {{"bucket", "photos"}, {"path", path.string()}});
                          auto id = r["id"].get<std::string>();
                          out.ack(id);
                          have[id] = "f" + tag;
                          continue;
                      }
                      const std::string id = ids[rng() % ids.size()];
                      const bool trashed = have[id].ends_with("#trash");
                      if (op == 1 && !trashed) {
                          out.intent(id, "r" + tag);
                          must(s, "rename_file", {{"bucket", "photos"}, {"file", id}, {"name", "r" + tag}});
                          have[id] = "r" + tag;
                      } else if (!trashed) {
                          out.intent(id, have[id] + "#trash");
                          must(s, "trash_files", {{"bucket", "photos"}, {"files", {id}}});
                          have[id] += "#trash";
                      } else if (op == 2) {
                          std::string name = have[id].substr(0, have[id].size() - 6);
                          out.intent(id, name);
                          must(s, "restore_files", {{"bucket", "photos"}, {"files", {id}}});
                          have[id] = name;
                      } else {
                          out.intent(id, std::string(gone));
                          must(s, "delete_files", {{"bucket", "photos"}, {"files", {id}}});
                          have.erase(id);
                      }
                      out.ack();
                  }
              },
              [&folder] { return torn_objects(folder.dir.path() / "buckets"); }};
    exercise(folder, kind, kills_wanted());
}

TEST(CrashSafety, UploadJournalResumesWithTheRightBytes) {
    VaultFolder folder;
    folder.create(std::nullopt, [](Service& s, int) { make_bucket(s, "big"); });
    testing::TempDir src;
    // Two parts and a bit, so a journal is written between parts.
    State sources;
    for (const char* name : {"a.bin", "b.bin"}) {
        std::string content(bucket::part_size * 2 + 12345, '\0');
        std::mt19937_64 fill(name[0]);
        for (auto& c : content) c = static_cast<char>(fill());
        spit(src.path() / name, content);
        sources[name] = sha(content);
    }
    std::uint64_t journals = 0, torn_journals = 0;
    Kind kind{"upload journal",
              [](Service& s) {
                  State out;
                  for (const auto& [id, name] : files_of(s, "big")) out[name] = sha(content_of(s, "big", id));
                  return out;
              },
              [&src, &sources](Service& s, const Out& out, std::uint64_t, State have) {
                  // {} → a → a, b → b → {} → ...: an add cut short is the
                  // next one, which resumes from its journal.
                  for (;;) {
                      std::string name = !have.contains("a.bin") ? "a.bin" : !have.contains("b.bin") ? "b.bin" : "";
                      if (!name.empty() && (name == "a.bin" || have.size() == 1)) {
                          out.intent(name, sources[name]);
                          must(s, "import_file", {{"bucket", "big"}, {"path", (src.path() / name).string()}});
                          have[name] = sources[name];
                      } else {
                          name = have.contains("a.bin") ? "a.bin" : "b.bin";
                          State ids = files_of(s, "big");
                          auto it = std::find_if(ids.begin(), ids.end(), [&](const auto& e) { return e.second == name; });
                          out.intent(name, std::string(gone));
                          must(s, "delete_files", {{"bucket", "big"}, {"files", {it->first}}});
                          have.erase(name);
                      }
                      out.ack();
                  }
              },
              [&] {
                  // A journal is written in place; one cut short reads as
                  // none and its upload starts afresh.
                  std::error_code ec;
                  for (const auto& e : fs::directory_iterator(folder.dir.path() / "uploads", ec)) {
                      ++journals;
                      torn_journals += !json::from_text<bucket::UploadJournal>(slurp(e.path()));
                  }
                  return std::uint64_t{0};
              },
              2, std::chrono::microseconds(400000)};
    exercise(folder, kind, kills_wanted());
    std::printf("upload journal: %llu journals found after kills, %llu of them cut short\n",
                static_cast<unsigned long long>(journals), static_cast<unsigned long long>(torn_journals));
}

TEST(CrashSafety, ImportsKeepEveryAcknowledgedItemAndFile) {
    VaultFolder folder;
    folder.create(std::nullopt, [](Service& s, int) {
        make_bucket(s, "docs");
        must(s, "secrets_set", {{"vault", "personal"}, {"name", "first"}, {"value", "x"}});
    });
    testing::TempDir src;
    Kind kind{"imports",
              [](Service& s) {
                  State out = items(s, "IMP_");
                  for (const auto& [id, name] : files_of(s, "docs")) out["file:" + name] = sha(content_of(s, "docs", id));
                  return out;
              },
              [&src](Service& s, const Out& out, std::uint64_t round, State) {
                  std::mt19937_64 rng(round);
                  for (std::uint64_t i = 0;; ++i) {
                      std::string tag = std::to_string(round) + "_" + std::to_string(i);
                      if (i % 2 == 0) {
                          std::string name = "IMP_" + tag, value = store::hex(crypto::random_bytes(8));
                          std::string env = "# imported\n" + name + "=" + value + "\nOTHER_" + tag + "=x\n";
                          out.intent(name, value);
                          must(s, "devtools_import",
                               {{"content_b64", b64::enc(view(env))}, {"format", "dotenv"}, {"vault", "personal"}});
                          out.ack();
                          continue;
                      }
                      State files = files_of(s, "docs");
                      if (files.size() >= 3) {
                          // The oldest goes, so the checks stay small.
                          out.intent("file:" + files.begin()->second, std::string(gone));
                          must(s, "delete_files", {{"bucket", "docs"}, {"files", {files.begin()->first}}});
                          out.ack();
                      }
                      std::string content(1 + rng() % 300000, '\0');
                      for (auto& c : content) c = static_cast<char>(rng());
                      auto path = src.path() / ("d" + tag);
                      spit(path, content);
                      out.intent("file:d" + tag, sha(content));
                      must(s, "import_file", {{"bucket", "docs"}, {"path", path.string()}});
                      out.ack();
                  }
              },
              [&folder] { return torn_objects(folder.dir.path() / "buckets"); }};
    exercise(folder, kind, kills_wanted());
}

// A tar archive as a whole one ends: its size a number of blocks, its last
// two blocks zero.
std::string tar_shape(const std::string& bytes) {
    bool ended = bytes.size() >= 1024 && bytes.size() % 512 == 0 &&
                 std::all_of(bytes.end() - 1024, bytes.end(), [](char c) { return c == 0; });
    return "tar:" + std::to_string(bytes.size()) + (ended ? ":whole" : ":cut");
}

TEST(CrashSafety, ExportsNeverShowAPartialFile) {
    VaultFolder folder;
    testing::TempDir src, out_dir;
    std::string content(3 * bucket::chunk_size + 54321, '\0');
    std::mt19937_64 fill(7);
    for (auto& c : content) c = static_cast<char>(fill());
    spit(src.path() / "movie.bin", content);
    const std::string want = sha(content);
    auto identity = keys::MasterKey::generate().identity().pub();
    const std::string code = "tbid1:" + b64::enc(view(json::to_text(identity)));
    const fs::path ref = src.path() / "ref.tar";
    folder.create(std::nullopt, [&](Service& s, int) {
        make_bucket(s, "shelf");
        make_bucket(s, "snap");
        must(s, "import_file", {{"bucket", "shelf"}, {"path", (src.path() / "movie.bin").string()}});
        for (int i = 0; i < 10; ++i) {
            spit(src.path() / "small", std::string(300000 + i, 's'));
            must(s, "import_file", {{"bucket", "snap"}, {"path", (src.path() / "small").string()}});
        }
        must(s, "share_snapshot", {{"bucket", "snap"}, {"identity_code", code}, {"out", ref.string()}});
    });
    const std::string tar = tar_shape(slurp(ref));
    ASSERT_TRUE(tar.ends_with(":whole")) << tar;
    auto on_disk = [&out_dir] {
        State out;
        for (const auto& e : fs::directory_iterator(out_dir.path())) {
            auto name = e.path().filename().string();
            // Temporary files beside a target are no export.
            if (name.find(".tbpart") != std::string::npos || name.find(".tmp") != std::string::npos) continue;
            auto bytes = slurp(e.path());
            out[name] = name.ends_with(".tar") ? tar_shape(bytes) : sha(bytes);
        }
        return out;
    };
    Kind kind{"exports", [on_disk](Service&) { return on_disk(); },
              [&](Service& s, const Out& out, std::uint64_t, State) {
                  const std::string id = files_of(s, "shelf").begin()->first;
                  for (std::uint64_t i = 0;; ++i) {
                      std::string name = i % 2 ? "b.bin" : "a.bin";
                      out.intent(name, want);
                      must(s, "export_file",
                           {{"bucket", "shelf"}, {"file", id}, {"dest", (out_dir.path() / name).string()}});
                      out.ack();
                      out.intent("s.tar", tar);
                      must(s, "share_snapshot",
                           {{"bucket", "snap"}, {"identity_code", code}, {"out", (out_dir.path() / "s.tar").string()}});
                      out.ack();
                  }
              },
              [&on_disk, &want, &tar] {
                  std::uint64_t torn = 0;
                  for (const auto& [name, value] : on_disk()) {
                      if (value == (name.ends_with(".tar") ? tar : want)) continue;
                      ++torn;
                      ADD_FAILURE() << name << " lies under its final name half-written: " << value;
                  }
                  return torn;
              },
              3, std::chrono::microseconds(100000)};
    exercise(folder, kind, kills_wanted());
}

TEST(CrashSafety, TeamStateKeepsEveryAcknowledgedTeam) {
    auto server = ServerProcess::start([](testing::TestServer&) {});
    VaultFolder folder;
    folder.create(server.base, [](Service&, int) {});
    Kind kind{"team state",
              [](Service& s) {
                  State out;
                  // The snapshot is held by name: a range-for over a member
                  // of a temporary reads a freed map.
                  const auto cfg = must(s.cfg(), "cfg");
                  for (const auto& [id, team] : cfg->teams) {
                      auto roster = team.current();
                      out[roster ? roster->name : "unreadable " + id.to_string()] = "team";
                  }
                  return out;
              },
              [](Service& s, const Out& out, std::uint64_t round, State) {
                  // One team at a time: made, then deleted.
                  for (std::uint64_t i = 0;; ++i) {
                      const auto cfg = must(s.cfg(), "cfg");
                      for (const auto& [id, team] : cfg->teams) {
                          out.intent(team.current().value().name, std::string(gone));
                          must(s, "team_delete", {{"team", id.to_string()}});
                          out.ack();
                      }
                      std::string name = "T" + std::to_string(round) + "-" + std::to_string(i);
                      out.intent(name, "team");
                      must(s, "team_create", {{"name", name}});
                      out.ack();
                  }
              }};
    exercise(folder, kind, kills_wanted());
}

// A delete that ended after the server forgot the team, before this device
// did: the next delete forgets it here too.
TEST(CrashSafety, ATeamDeletedOnlyOnTheServerIsForgottenByTheNextDelete) {
    auto server = ServerProcess::start([](testing::TestServer&) {});
    VaultFolder folder;
    folder.create(server.base, [](Service& s, int) {
        const std::string id = must(s, "team_create", {{"name", "Half"}})["id"].get<std::string>();
        auto api = must(s.account_api(), "api");
        if (!service::block_here(api.del("/v1/workspaces/" + id))) ::_exit(40);
        auto r = call(s, "team_delete", {{"team", id}});
        if (!r.contains("ok")) {
            std::fprintf(stderr, "team_delete: %s\n", r.dump().c_str());
            ::_exit(41);
        }
        if (!must(s.cfg(), "cfg")->teams.empty()) ::_exit(42);
        // Any other refusal is still the reply.
        auto unknown = call(s, "team_delete", {{"team", "not a team id"}});
        if (unknown.contains("ok")) ::_exit(43);
    });
}

TEST(CrashSafety, EmergencyStateKeepsTheSealedNames) {
    auto grantee = keys::MasterKey::generate().identity().pub();
    auto server = ServerProcess::start([grantee](testing::TestServer& server) {
        server.add_contact({{"id", "r1"},
                            {"grantor_user_id", "u-ana@example.com"},
                            {"email", "bo@example.com"},
                            {"grantee_user_id", "u-bo@example.com"},
                            {"wait_days", 2},
                            {"status", "ready"},
                            {"sealed", false},
                            {"created_at", "2024-01-01T00:00:00Z"},
                            {"identity", json::to_value(grantee)}});
    });
    VaultFolder folder;
    // Kits are sealed only to a contact whose safety number the owner confirmed.
    folder.create(server.base, [number = grantee.safety_number()](Service& s, int) {
        must(s, "emergency_confirm", {{"id", "r1"}, {"safety_number", number}});
        must(s, "emergency_list", json::Value::object());
    });
    Kind kind{"emergency state",
              [](Service& s) {
                  auto cfg = must(s.cfg(), "cfg");
                  State out;
                  for (const auto& b : cfg->buckets) out[b.name] = "bucket";
                  out["names"] = cfg->emergency_names.value_or(std::string(gone));
                  return out;
              },
              [](Service& s, const Out& out, std::uint64_t round, State have) {
                  // A service bucket comes, the one before goes, and the
                  // kit is sealed again with the names.
                  for (std::uint64_t i = 0;; ++i) {
                      std::string name = "E" + std::to_string(round) + "-" + std::to_string(i);
                      out.intent(name, "bucket");
                      must(s.update_cfg([&](vault::VaultConfig& cfg) {
                          vault::BucketRecord rec;
                          rec.id = BucketId::random();
                          rec.name = name;
                          rec.owner = cfg.owner;
                          rec.backend.type = vault::Backend::Type::platform;
                          cfg.buckets.push_back(rec);
                      }),
                           "adding a bucket");
                      out.ack();
                      for (const auto& [old, what] : have) {
                          if (what != "bucket") continue;
                          out.intent(old, std::string(gone));
                          must(s.update_cfg([&](vault::VaultConfig& cfg) {
                              std::erase_if(cfg.buckets, [&](const auto& b) { return b.name == old; });
                          }),
                               "removing a bucket");
                          out.ack();
                      }
                      have.clear();
                      have[name] = "bucket";
                      out.intent("names", emergency::bucket_names(*must(s.cfg(), "cfg")).second);
                      must(s, "emergency_list", json::Value::object());
                      out.ack();
                  }
              }};
    exercise(folder, kind, kills_wanted());
}

}  // namespace
}  // namespace tb::reliability
