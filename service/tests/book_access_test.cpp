/*
 * Checks how the service gives out and changes the secrets book inside its stored configuration.
 * Reads take the whole book, the shown workspace's part or a repaired copy; edits go through
 * edit_book, which repairs the book, runs the change on a copy and saves. Tests put odd states in
 * place with update_cfg, which skips the repair, and then compare the memory, the vault file and
 * the configurations taken earlier. Later tests race edits against other updates, hold the file
 * lock to fix the order of saves, and drive the sync that follows a change.
 */
#include <gtest/gtest.h>

#include "fixed_time.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "book.hpp"
#include "cabi.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "keys.hpp"
#include "secrets_api.hpp"
#include "team_records.hpp"
#include "workspaces.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::service {
namespace {

namespace fs = std::filesystem;
using secrets::SecretsBook;
using secrets::TeamRole;
using test::Computer;

using test_time::t0;
// The refusal shared by the calls that need the book when the vault is unlocked without its master
// key.
constexpr std::string_view full_vault = "secrets need the full vault on this device";

// Reads in binary mode, since the vault file is compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

crypto::Bytes bytes_of(const std::string& s) { return crypto::Bytes(s.begin(), s.end()); }

// Counts saves through the service's write hook. A test that sets a hook of its own stops this
// count, and updates made as preparation are counted too, which is why tests set it back to 0.
struct BookAccess : ::testing::Test {
    Computer c;
    FixedClock clock{t0};
    TeamId own = TeamId::random(), team = TeamId::random();
    int writes = 0;

    void SetUp() override {
        // The vault is made before the hook is set, so its own save is not counted.
        c.create_vault();
        s().clock = &clock;
        s().while_writing = [this] { ++writes; };
    }
    Service& s() { return c.service(); }
    // A copy: later edits do not show in it, and a reference into it lives only as long as the
    // copy does.
    vault::VaultConfig cfg() { return *s().cfg().value(); }
    // A vault put straight into the stored book.
    ProjectId add_vault(std::string name, std::optional<TeamId> owner = std::nullopt,
                        std::optional<TeamRole> role = std::nullopt, bool deleted = false) {
        auto id = ProjectId::random();
        // Goes around edit_book, so owner, role and deletion mark can be put in any combination,
        // also ones that no command would make.
        s().update_cfg([&](vault::VaultConfig& cfg) {
            cfg.secrets.insert_vault(id, EnvId::random(), name, false, clock);
            auto& p = cfg.secrets.projects.at(id);
            p.team = owner;
            p.team_role = role;
            p.manifest.deleted = deleted;
        }).value();
        return id;
    }
    // Without a value the workspace setting is cleared. The team is entered among the known teams
    // each time, so that showing it refers to a team the configuration has.
    void show(std::optional<TeamId> own_ws, std::optional<TeamId> current) {
        s().update_cfg([&](vault::VaultConfig& cfg) {
            cfg.own_workspace = own_ws ? std::optional(own_ws->to_string()) : std::nullopt;
            cfg.current_workspace = current ? std::optional(current->to_string()) : std::nullopt;
            cfg.teams[team] = team::TeamState{};
        }).value();
    }
    void drop_master_key() {
        // Empties the secret but leaves the vault unlocked, so what follows is refused for the
        // missing key and not for the lock.
        s().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{}; }).value();
    }
    // Sorted, because the book is ordered by random ids. The order is by bytes, and deleted vaults
    // are included.
    std::vector<std::string> names(const SecretsBook& b) {
        std::vector<std::string> out;
        for (const auto& [id, p] : b.projects) out.push_back(p.manifest.name);
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(BookAccess, ShownBookKeepsTheShownWorkspace) {
    // One vault without an owner, one owned by the person's own workspace and one of a team.
    add_vault("mine");
    add_vault("own-team", own);
    add_vault("shared", team, TeamRole::write);
    struct Case {
        std::optional<TeamId> own_ws, current;
        std::vector<std::string> want;
    };
    // The personal workspace holds the vaults without an owner and those of the own workspace. A
    // shown team holds its own vaults only. With neither id known nothing can be told apart, so
    // the whole book is shown.
    const Case cases[] = {
        {own, std::nullopt, {"mine", "own-team"}},
        {own, own, {"mine", "own-team"}},  // the same id twice: the personal workspace
        {own, team, {"shared"}},
        {std::nullopt, std::nullopt, {"mine", "own-team", "shared"}},
        {std::nullopt, team, {"shared"}},
    };
    for (const auto& k : cases) {
        show(k.own_ws, k.current);
        EXPECT_EQ(names(s().shown_book().value()), k.want) << k.own_ws.has_value() << k.current.has_value();
    }
    // The whole book is still there.
    EXPECT_EQ(names(s().book().value()).size(), 3u);
}

TEST_F(BookAccess, DefaultVaultOfATeamIsTheFirstWritableByName) {
    show(own, team);
    // Without regard to case the order is aa-elsewhere, Aa-gone, aa-no-role, aardvark, Alpha,
    // beta. The first four fall out in turn: another team's, deleted, no role, read only. That
    // leaves Alpha ahead of beta.
    add_vault("beta", team, TeamRole::write);
    auto alpha = add_vault("Alpha", team, TeamRole::admin);
    add_vault("aardvark", team, TeamRole::read);
    add_vault("Aa-gone", team, TeamRole::admin, true);
    add_vault("aa-no-role", team);
    add_vault("aa-elsewhere", TeamId::random(), TeamRole::admin);
    EXPECT_EQ(s().default_vault().value(), alpha);
}

TEST_F(BookAccess, DefaultVaultNeedsAWritableTeamVault) {
    show(own, team);
    add_vault("aardvark", team, TeamRole::read);
    // Unlike the personal vault, a team's vault is not made on demand: the call fails with a code
    // that callers can tell from other errors.
    auto r = s().default_vault();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "vault_needed");
    EXPECT_EQ(r.error().chained(), "this workspace has no vault you can add items to; create one first");
}

TEST_F(BookAccess, EqualNamesKeepIdOrder) {
    show(own, team);
    // The names differ only in case and count as equal, so the smaller id decides. The ids are
    // random, hence the expected vault is worked out and not fixed.
    auto a = add_vault("same", team, TeamRole::write);
    auto b = add_vault("SAME", team, TeamRole::write);
    EXPECT_EQ(s().default_vault().value(), std::min(a, b));
}

TEST_F(BookAccess, PersonalVaultIsMadeOnceAndSaved) {
    writes = 0;
    // The first call finds no personal vault, makes one and saves it in a single write.
    auto id = s().personal_id().value();
    EXPECT_EQ(writes, 1);
    // Opens the file itself with the vault key, so the check does not lean on what the service
    // holds in memory.
    auto stored = vault::VaultConfig::open(s().with([](Unlocked& u) { return u.key; }).value(),
                                           bytes_of(file_bytes(c.dir() / "vault.bin")));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->secrets.projects.contains(id));
    EXPECT_TRUE(stored->secrets.projects.at(id).manifest.is_default);

    // The second call finds the vault and has nothing to save, so the count stays at 1.
    EXPECT_EQ(s().personal_id().value(), id);
    EXPECT_EQ(writes, 1);
    // With no team shown the default vault is the personal one.
    EXPECT_EQ(s().default_vault().value(), id);
    EXPECT_EQ(writes, 1);

    // Derived from the account's key: another book of the account makes the same.
    SecretsBook other;
    auto master = keys::MasterKey(cfg().master_key().value());
    // The other book is empty and has no id to take over, so an equal id can come only from the
    // key.
    EXPECT_EQ(other.ensure_personal(master.secrets_key(), clock), id);
}

TEST_F(BookAccess, WithoutTheFullVaultOnlyWorkspacesAnswer) {
    drop_master_key();
    // Dropping the key was itself an update, so the count starts again after it.
    writes = 0;
    EXPECT_EQ(error_in(s().book()).chained(), full_vault);
    EXPECT_EQ(error_in(s().shown_book()).chained(), full_vault);
    EXPECT_EQ(error_in(s().personal_id()).chained(), full_vault);
    EXPECT_EQ(error_in(s().default_vault()).chained(), full_vault);
    // Shared by both ways of editing: neither may run its change before it has found the full
    // vault.
    bool ran = false;
    EXPECT_EQ(error_in(s().edit_book([&](SecretsBook&) { ran = true; })).chained(), full_vault);
    EXPECT_EQ(error_in(s().edit_book_adding([&](SecretsBook&) { ran = true; })).chained(), full_vault);
    EXPECT_FALSE(ran);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(workspaces::shown(s()));

    // The key is still missing, but a locked vault answers "locked" first.
    c.must("lock");
    EXPECT_EQ(error_in(s().book()).chained(), "locked");
    EXPECT_EQ(error_in(s().personal_id()).chained(), "locked");
    EXPECT_EQ(error_in(s().edit_book([](SecretsBook&) {})).chained(), "locked");
}

TEST_F(BookAccess, EditsSaveWhatTheyChangeAndReturnTheirResult) {
    // The change returns a result of its own, and the edit hands back that result and not one
    // nested in another: *id is already the project id.
    auto id = s().edit_book([&](SecretsBook& b) { return b.create_vault("Dev", clock); });
    ASSERT_TRUE(id) << id.error().chained();
    EXPECT_TRUE(cfg().secrets.projects.contains(*id));
    auto before = file_bytes(c.dir() / "vault.bin");

    // A plain value, an Outcome and nothing come back as Outcomes too.
    EXPECT_EQ(s().edit_book([](SecretsBook& b) { return b.projects.size(); }).value(), 1u);
    EXPECT_EQ(s().edit_book([](SecretsBook&) -> Outcome<int> { return 7; }).value(), 7);
    EXPECT_TRUE(s().edit_book([](SecretsBook&) {}));
    // The bytes differ although the book is the same, so comparing the file shows a save even when
    // nothing in the book changed.
    EXPECT_NE(file_bytes(c.dir() / "vault.bin"), before);  // every edit saves, even an unchanged book
}

TEST_F(BookAccess, AFailedChangeLeavesTheBookAndTheFile) {
    auto dev = add_vault("Dev");
    for (bool adding : {false, true}) {
        // Taken anew in each round, because the empty edit at the end of the round before wrote
        // the file.
        auto before = file_bytes(c.dir() / "vault.bin");
        auto stored = cfg().secrets;
        writes = 0;
        auto change = [&](SecretsBook& b) -> Result<void> {
            // Half done, then refused: nothing of it may stay.
            b.projects.at(dev).manifest.name = "half";
            // The slash makes the name invalid, so the refusal comes after the direct change above
            // it.
            return b.rename_project("Dev", "bad/name", clock);
        };
        auto r = adding ? s().edit_book_adding(change) : s().edit_book(change);
        ASSERT_FALSE(r);
        // Not even a write was begun: the refusal is known before the save.
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(file_bytes(c.dir() / "vault.bin"), before);
        EXPECT_EQ(cfg().secrets, stored);
        // The next edit saves only its own change.
        ASSERT_TRUE(s().edit_book([](SecretsBook&) {}));
        EXPECT_EQ(cfg().secrets.projects.at(dev).manifest.name, "Dev");
    }
}

// Readers share one repaired book while repairing the stored one changes
// nothing. A book that still needs repair is repaired again by every reader
// and by the next edit, and no reader gets a book older than the last save.
TEST_F(BookAccess, ReadersShareTheRepairedBookUntilTheNextSave) {
    auto dev = add_vault("Dev");
    const EnvId env = cfg().secrets.projects.at(dev).store().value();
    // An item without an id, as older versions wrote them: a repair names it.
    s().update_cfg([&](vault::VaultConfig& cfg) {
        // The item is put in directly, so no step gives it an id and the stored book is left in
        // need of repair.
        cfg.secrets.projects.at(dev).env_data_mut(env).items.emplace("old", secrets::SecretItem::make("v", clock));
    }).value();
    auto id_in = [&](const SecretsBook& b) { return b.projects.at(dev).envs.at(env).items.at("old").id; };
    // Makes sure the repair is really needed, as the pointer checks below mean nothing otherwise.
    ASSERT_FALSE(id_in(cfg().secrets));

    auto first = s().repaired_book().value(), second = s().repaired_book().value();
    ASSERT_TRUE(id_in(*first));
    // Two books, each repaired for its own reader, since the result is not kept while the stored
    // book is unrepaired.
    EXPECT_NE(first.get(), second.get());
    // Repairing twice gives the same id. With a random one, two readers would know the same item
    // under different ids.
    EXPECT_EQ(id_in(*second), id_in(*first));
    EXPECT_FALSE(id_in(cfg().secrets));
    // The next edit repairs the stored book before its own change.
    ASSERT_TRUE(s().edit_book([](SecretsBook&) {}));
    // The stored item gets the id the readers have already seen, so an id taken from an earlier
    // book still finds it.
    EXPECT_EQ(id_in(cfg().secrets), id_in(*first));

    auto a = s().repaired_book().value(), b = s().repaired_book().value();
    // With nothing left to repair, both readers get one and the same book.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(*a, cfg().secrets);
    // The save must end the sharing of the book above: the next reader has to see "Work".
    ASSERT_TRUE(s().edit_book([&](SecretsBook& book) { return book.rename_project("Dev", "Work", clock); }));
    auto after = s().repaired_book().value();
    EXPECT_EQ(after->projects.at(dev).manifest.name, "Work");
    // The new book also finds the item by its id, in exactly one vault.
    EXPECT_EQ(after->item_vaults(*id_in(*after)).size(), 1u);
    // A reader's book stays as it took it.
    EXPECT_EQ(a->projects.at(dev).manifest.name, "Dev");
}

TEST_F(BookAccess, AFailedSaveKeepsTheChangeInMemory) {
    auto away = c.dir().string() + ".away";
    // Moves the directory away during the write and leaves a plain file in its place, so the save
    // cannot succeed. The change has already been accepted by then.
    s().while_writing = [&] {
        fs::rename(c.dir(), away);
        std::ofstream(c.dir()) << "x";
    };
    auto r = s().edit_book([&](SecretsBook& b) { return b.create_vault("Dev", clock); });
    // Hook and directory are restored before anything is asserted, so that a failed check does not
    // leave the plain file behind.
    s().while_writing = nullptr;
    fs::remove(c.dir());
    fs::rename(away, c.dir());
    ASSERT_FALSE(r);
    // The edit reported an error, but its vault is in the configuration held in memory, so a
    // caller must not take the error to mean that nothing changed.
    EXPECT_EQ(names(cfg().secrets), std::vector<std::string>{"Dev"});
}

// A configuration taken before an edit shares the untouched items of the
// edited one: whether the edit changes an item in place and then fails, or
// its save fails, or it succeeds, what was taken reads and writes exactly as
// before, and a failed one leaves the stored configuration and the file.
TEST_F(BookAccess, AnEditNeverChangesTheConfigurationItWasTakenFrom) {
    auto dev = add_vault("Dev");
    const EnvId env = cfg().secrets.projects.at(dev).store().value();
    s().update_cfg([&](vault::VaultConfig& cfg) {
        auto& items = cfg.secrets.projects.at(dev).env_data_mut(env).items;
        // Item 300 holds "v300" and so on, so each value shows whether the item is still its own.
        for (int i = 0; i < 600; ++i)
            items.emplace(fmt::format("Item {:03}", i), secrets::SecretItem::make("v" + std::to_string(i), clock));
    }).value();
    // Gives the items their ids now. The edits below then differ from the configuration before
    // them only by the item they touch.
    ASSERT_TRUE(s().edit_book([](SecretsBook&) {}));
    // Writes through the changeable lookup, the way by which a shared item would be altered for
    // every holder if the edited book did not get its own.
    auto in_place = [&](SecretsBook& b, const char* name) {
        b.projects.at(dev).envs.at(env).items.at(name).value = crypto::SecretString("changed in place");
    };
    auto away = c.dir().string() + ".away";
    auto failing_write = [&] {
        fs::rename(c.dir(), away);
        std::ofstream(c.dir()) << "x";
    };
    // Has to run after each failing write and before the file is read again, since vault.bin is
    // not at its path until then.
    auto put_back = [&] {
        s().while_writing = nullptr;
        fs::remove(c.dir());
        fs::rename(away, c.dir());
    };

    // A shared pointer to the configuration in use, not a copy, so a change made through sharing
    // would show in it.
    const auto taken = s().cfg().value();
    const std::string taken_text = json::to_text(*taken);
    const auto file = file_bytes(c.dir() / "vault.bin");
    auto unchanged = [&](std::string_view step) {
        EXPECT_EQ(json::to_text(*taken), taken_text) << step;
        // The constant view selects the reading lookup, so the check does not itself touch the
        // shared items. The whole text is compared as well, in case another item was hit.
        EXPECT_EQ(std::as_const(taken->secrets).projects.at(dev).envs.at(env).items.at("Item 300").value.view(),
                  "v300")
            << step;
    };

    // Changed in place, then refused.
    auto refused = s().edit_book([&](SecretsBook& b) -> Result<void> {
        in_place(b, "Item 300");
        return b.rename_project("Dev", "bad/name", clock);
    });
    ASSERT_FALSE(refused);
    unchanged("refused");
    // The same pointer, not just an equal configuration: a refused edit does not replace the
    // stored one.
    EXPECT_EQ(s().cfg().value(), taken);
    EXPECT_EQ(file_bytes(c.dir() / "vault.bin"), file);

    // Changed in place; the save fails and keeps the change in memory only.
    s().while_writing = failing_write;
    auto unsaved = s().edit_book([&](SecretsBook& b) { in_place(b, "Item 300"); });
    put_back();
    ASSERT_FALSE(unsaved);
    unchanged("save failed");
    // File and memory now differ: the file holds "v300", the memory the changed value.
    EXPECT_EQ(file_bytes(c.dir() / "vault.bin"), file);
    const auto kept = cfg();
    EXPECT_EQ(kept.secrets.projects.at(dev).envs.at(env).items.at("Item 300").value.view(), "changed in place");

    // And one that is saved: the one before it stays as it was too.
    const auto before = s().cfg().value();
    const std::string before_text = json::to_text(*before);
    ASSERT_TRUE(s().edit_book([&](SecretsBook& b) { in_place(b, "Item 001"); }));
    unchanged("saved");
    EXPECT_EQ(json::to_text(*before), before_text);
    // Kept in a variable because the reference below points into it. A reference into the result
    // of cfg() itself would outlive that result.
    const auto saved = cfg();
    const auto& now = saved.secrets.projects.at(dev).envs.at(env).items;
    EXPECT_EQ(now.at("Item 001").value.view(), "changed in place");
    // An item no edit touched, at the far end of the list, is still there with its own value.
    EXPECT_EQ(now.at("Item 599").value.view(), "v599");
}

// Each edit repairs what changed since the last repair of the stored book,
// also what other updates of the configuration put there meanwhile: the
// stored book is always what the whole repair makes of it.
TEST_F(BookAccess, EditsRepairWhatOtherUpdatesPutInTheBook) {
    auto dev = add_vault("Dev"), work = add_vault("Work");
    const EnvId dev_env = cfg().secrets.projects.at(dev).store().value();
    const EnvId work_env = cfg().secrets.projects.at(work).store().value();
    // One id for an item in both vaults makes the two entries copies of one item, which the repair
    // keeps in step.
    const ItemId shared = ItemId::random();
    s().update_cfg([&](vault::VaultConfig& cfg) {
        auto& items = cfg.secrets.projects.at(dev).env_data_mut(dev_env).items;
        for (int i = 0; i < 400; ++i)
            items.emplace(fmt::format("Item {:03}", i), secrets::SecretItem::make("v", clock));
        auto copy = secrets::SecretItem::make("both", clock);
        copy.id = shared;
        items.emplace("Both", copy);
        cfg.secrets.projects.at(work).env_data_mut(work_env).items.emplace("Both", copy);
    }).value();
    // Starts from a fully repaired book, so that each update below brings in the only thing to
    // repair.
    ASSERT_TRUE(s().edit_book([](SecretsBook&) {}));

    // Run in this order on the same book, each on top of what the ones before it left.
    const std::vector<std::pair<const char*, std::function<void(SecretsBook&)>>> updates = {
        {"an item without an id", [&](SecretsBook& b) {
             // A fresh item has no id until a repair gives it one.
             b.projects.at(dev).envs.at(dev_env).items["Old"] = secrets::SecretItem::make("o", clock);
         }},
        {"one copy newer", [&](SecretsBook& b) {
             auto& it = b.projects.at(work).envs.at(work_env).items.at("Both");
             it.value = crypto::SecretString("newer");
             // 60 seconds ahead of the clock, so this copy is clearly the newer one and the copy
             // in Dev is out of date.
             it.updated_at = clock.now().plus_secs(60);
         }},
        {"a second copy in one vault", [&](SecretsBook& b) {
             auto copy = std::as_const(b).projects.at(work).envs.at(work_env).items.at("Both");
             // The twin has the same id in the same vault but an older time, so the repair has to
             // deal with two entries for one item.
             copy.updated_at = t0;
             b.projects.at(work).envs.at(work_env).items.emplace("Both twin", copy);
         }},
    };
    for (const auto& [what, update] : updates) {
        s().update_cfg([&](vault::VaultConfig& cfg) { update(cfg.secrets); }).value();
        // The expected book is a copy put through the whole repair. The clock stands still, so
        // times set by this repair and by the edit's own are equal.
        SecretsBook want = cfg().secrets;
        (void)want.normalize_vaults(clock);
        // If the whole repair changed nothing, the edit below would pass without having repaired
        // anything.
        ASSERT_FALSE(want == cfg().secrets) << what << ": nothing to repair";
        ASSERT_TRUE(s().edit_book([](SecretsBook&) {})) << what;
        EXPECT_TRUE(cfg().secrets == want) << what;
        // The written form is compared too, not only the books by their own equality.
        EXPECT_TRUE(json::to_text(cfg().secrets) == json::to_text(want)) << what;
    }
}

// Edits racing from many threads with other configuration updates: each
// change runs exactly once and every one of them is kept.
TEST_F(BookAccess, ConcurrentEditsEachRunOnce) {
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    // The thread takes its number by value, because the loop goes on changing it.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Threads 2 and 5 only update another setting. The other four make 5 edits each,
                // which gives the 20 expected below.
                if (t % 3 == 2) {
                    (void)s().update_cfg([&](vault::VaultConfig& cfg) { cfg.emergency_names = std::to_string(i); });
                    continue;
                }
                // The names are all different, from "v0-0" to "v4-4", so a missing vault is a lost
                // edit and not a clash of names.
                auto name = "v" + std::to_string(t) + "-" + std::to_string(i);
                ASSERT_TRUE(s().edit_book([&](SecretsBook& b) {
                    ++runs;
                    return b.create_vault(name, clock);
                }));
            }
        });
    for (auto& th : threads) th.join();
    // More than 20 would mean that a change was run again after another update came in between.
    EXPECT_EQ(runs.load(), 20);
    // Fewer than 20 would mean that one save overwrote the vault of another.
    EXPECT_EQ(cfg().secrets.projects.size(), 20u);
}

// Saves write most items from the texts they kept since the last save: after
// edits of every kind the file still holds exactly a fresh write of the book
// in memory, and the file read back is that book.
TEST_F(BookAccess, EachSaveWritesTheBookAsAFreshWriteWould) {
    // Takes the configuration by value and puts the items of each environment into a new
    // container, so that no text kept by the old one can be used. What comes back is written from
    // the items themselves.
    auto fresh_text = [](vault::VaultConfig cfg) {
        for (auto& [id, p] : cfg.secrets.projects)
            for (auto& [env, data] : p.envs) {
                secrets::Items rebuilt;
                for (const auto& [name, item] : std::as_const(data.items)) rebuilt.insert_or_assign(name, item);
                data.items = std::move(rebuilt);
            }
        return json::to_text(cfg);
    };
    auto check = [&](std::string_view step) {
        const Key32 key = s().with([](Unlocked& u) { return u.key; }).value();
        const auto bytes = bytes_of(file_bytes(c.dir() / "vault.bin"));
        // The last argument has to be the label the file was sealed under, or opening it fails.
        auto plain = crypto::open(key, bytes, "tambrel/vault-config/v1");
        ASSERT_TRUE(plain) << step;
        // Compared as text and not only as a book: a kept text that is out of date or formatted
        // differently shows up here, and the message names the step.
        EXPECT_EQ(std::string(plain->begin(), plain->end()), fresh_text(cfg())) << step;
        EXPECT_EQ(vault::VaultConfig::open(key, bytes).value(), cfg()) << step;
    };
    // Adds the vault to the parameters, so it serves for items in Personal only. The edit of both
    // copies further down calls the command directly.
    auto set = [&](json::Value params) {
        params["vault"] = "Personal";
        c.must("secrets_set", std::move(params));
    };
    c.must("secrets_vaults");
    for (int i = 0; i < 5; ++i) set({{"name", "Item " + std::to_string(i)}, {"value", "v" + std::to_string(i)}});
    c.must("secrets_vault_create", {{"name", "Work"}});
    check("made");
    // The first listed item is Item 0. Its id stays the same through the edits below and addresses
    // the item when it has copies in two vaults.
    const std::string id = element_at(c.must("secrets_items", {{"vault", "Personal"}}), 0)["id"];
    // Each step names an existing item by old_name, so it changes that item and adds none. The
    // note with quotes and a line break needs escaping in the file, and the last step changes the
    // name under which the item is stored.
    const std::vector<std::pair<std::string, json::Value>> steps = {
        {"value", {{"name", "Item 0"}, {"old_name", "Item 0"}, {"value", "changed"}}},
        {"login", {{"name", "Item 0"}, {"old_name", "Item 0"}, {"value", "changed"}, {"kind", "password"},
                   {"username", "me@example.com"}, {"url", "https://example.com"}, {"note", "a \"note\"\nline"},
                   {"totp", "JBSWY3DPEHPK3PXP"}, {"rotate_days", 30}}},
        {"fields", {{"name", "Item 1"}, {"old_name", "Item 1"}, {"value", "v1"},
                    {"fields", {{{"name", "pin"}, {"value", "1234"}, {"kind", "hidden"}}}}, {"details", {{"a", "b"}}}}},
        {"card", {{"name", "Item 2"}, {"old_name", "Item 2"}, {"value", "4111111111111111"}, {"kind", "card"},
                  {"card", {{"holder", "A Person"}, {"cvv", "123"}}}}},
        {"identity", {{"name", "Item 3"}, {"old_name", "Item 3"}, {"value", "v3"}, {"kind", "identity"},
                      {"identity", {{"first_name", "Ada"}}}}},
        {"rename", {{"name", "Item 4 renamed"}, {"old_name", "Item 4"}, {"value", "v4"}}},
    };
    // Each step works on the book the last one left and is checked at once, so a stale text is
    // found at the edit that caused it.
    for (const auto& [step, params] : steps) {
        set(params);
        check(step);
    }
    c.must("secrets_vault_add", {{"vault", "Work"}, {"id", id}});
    check("added to a second vault");
    // Addressed by id and without a vault, so it reaches the item in Personal as well as the copy
    // in Work. Both must be written anew.
    c.must("secrets_set", {{"id", id}, {"name", "Item 0"}, {"value", "both copies"}});
    check("copies kept in step");
    c.must("secrets_move", {{"vault", "Personal"}, {"name", "Item 1"}, {"to_vault", "Work"}});
    check("moved");
    c.must("secrets_delete", {{"vault", "Personal"}, {"name", "Item 2"}});
    check("deleted");
    c.must("secrets_vault_rename", {{"vault", "Work"}, {"name", "Office"}});
    check("vault renamed");
    // Uses the name given by the rename just before.
    c.must("secrets_vault_delete", {{"vault", "Office"}});
    check("vault deleted");
}

// An update that lost its race runs again in the same turn of the file
// lock: queueing anew, it would wait behind every save that asked after it.
TEST_F(BookAccess, AnUpdateThatLostItsRaceIsStoredBeforeTheSavesQueuedAfterIt) {
    std::atomic<bool> holding{false}, release{false};
    std::atomic<int> write_count{0};
    s().while_writing = [&] {
        // Only the first write is held; the ones after it pass straight through.
        if (write_count++ != 0) return;
        holding = true;
        while (!release) std::this_thread::yield();
    };
    // Waits until exactly that many saves are counted. The one that is writing counts too, so 2
    // means one writer and one waiting.
    auto queued = [&](std::size_t n, const char* what) {
        testing::within(what, [&] {
            while (s().saves_queued() != n) std::this_thread::yield();
        });
    };
    std::mutex m;
    std::vector<std::string> ran;  // each run of an edit, in order
    // Called from several threads, hence the lock around the shared list.
    auto note = [&](const char* name) {
        std::lock_guard g(m);
        ran.push_back(name);
    };
    std::thread first([&] { ASSERT_TRUE(s().edit_book([&](SecretsBook& b) { return b.create_vault("Dev", clock); })); });
    testing::within("the first save writing", [&] {
        while (!holding) std::this_thread::yield();
    });
    // Takes its copy while the first save is unpublished, so it loses to it.
    std::thread update([&] {
        ASSERT_TRUE(s().update_cfg([&](vault::VaultConfig& cfg) {
            note("update");
            // The function runs twice here, so it must give the right result when repeated on a
            // newer copy. Setting a fixed value does.
            cfg.emergency_names = "after Dev";
        }));
    });
    // The later edit may start only when the update is in the queue, or the order of the two would
    // be left to chance.
    queued(2, "the update waiting for the file");
    std::thread later([&] {
        ASSERT_TRUE(s().edit_book([&](SecretsBook& b) {
            note("later");
            return b.create_vault("Work", clock);
        }));
    });
    queued(3, "the later save waiting for the file");
    // Let go only now that both are waiting: the first save is published, which makes the copy
    // held by the update out of date.
    release = true;
    for (auto* t : {&first, &update, &later}) t->join();
    s().while_writing = nullptr;
    // The update runs on its old copy, loses to "Dev" and runs again at once. Had it queued anew,
    // "later" would stand before its second run. The later edit runs its change only in its own
    // turn, hence once.
    EXPECT_EQ(ran, (std::vector<std::string>{"update", "update", "later"}));
    EXPECT_EQ(cfg().emergency_names, "after Dev");
    EXPECT_EQ(names(cfg().secrets), (std::vector<std::string>{"Dev", "Work"}));
    // Each save took itself off the count, including the update that ran twice.
    EXPECT_EQ(s().saves_queued(), 0u);
}

// The process-wide service hands syncs to one background task.
struct BackgroundSync : BookAccess {
    // Guards the two counts and the gate, which are shared between the test and the background
    // run.
    std::mutex m;
    std::condition_variable cv;
    int started = 0, finished = 0;
    bool open_gate = false;

    void SetUp() override {
        BookAccess::SetUp();
        // Makes this service the process-wide one. Without it the sync would run in place, as the
        // last test shows.
        cabi::SERVICE.store(&s());
        s().sync_seam = [this]() -> Task<Reply> { co_return run(); };
    }
    void TearDown() override {
        // A background run uses the members of this fixture, so it has to be over before the
        // service is withdrawn and the fixture goes.
        wait_idle();
        cabi::SERVICE.store(nullptr);
    }
    Reply run() {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        // Holds the run until a test opens the gate. The gate is not closed again, so later runs
        // of the same test go straight through.
        cv.wait(lock, [&] { return open_gate; });
        ++finished;
        cv.notify_all();
        return json::Value("synced");
    }
    void wait_for(auto done) {
        std::unique_lock lock(m);
        // The condition is evaluated with the lock held. The 20 seconds only keep a run that never
        // comes from blocking the tests.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), done));
    }
    void wait_idle() {
        // Looks every 5 ms, at most 2000 times, so it gives up after about 10 seconds and the
        // check below then fails.
        for (int i = 0; i < 2000 && SYNC_RUNNING.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(SYNC_RUNNING.load());
    }
    json::Value after_change() { return block_here(s().sync_after_change()); }
};

TEST_F(BackgroundSync, ChangesDuringARunCauseOneMoreRun) {
    // The answer for a sync handed to the background: not synced yet, with the reason why.
    const json::Value background = {{"reason", "background"}, {"synced", false}};
    EXPECT_EQ(after_change(), background);
    // The first run must be under way before more changes arrive, so that they fall within it and
    // ask for another run.
    wait_for([&] { return started == 1; });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after_change(), background);
    {
        std::lock_guard lock(m);
        // Set under the lock, so a run that is just about to wait cannot miss it.
        open_gate = true;
        cv.notify_all();
    }
    // Three changes came during the held run, but together they ask for one more: 1 + 1 = 2 runs
    // and not 4.
    wait_for([&] { return finished == 2; });
    // Once the task is idle no further run can follow, so the count below is final.
    wait_idle();
    EXPECT_EQ(started, 2);
    // A request left standing would cause a run that no change asked for.
    EXPECT_FALSE(SYNC_AGAIN.load());

    // Idle again: the next change starts a new task.
    EXPECT_EQ(after_change(), background);
    // The gate is still open, so the third run ends by itself.
    wait_for([&] { return finished == 3; });
}

TEST_F(BookAccess, AnyOtherServiceSyncsInPlace) {
    // No process-wide service is set here, so the call waits for the sync and returns the sync's
    // own answer.
    s().sync_seam = []() -> Task<Reply> { co_return json::Value{{"synced", true}}; };
    EXPECT_EQ(block_here(s().sync_after_change()), (json::Value{{"synced", true}}));
    // A failed sync does not make the call fail: its text comes back as a value with "synced"
    // false, in the shape of the background answer plus the error.
    s().sync_seam = []() -> Task<Reply> { co_return failed("sign in first"); };
    EXPECT_EQ(block_here(s().sync_after_change()),
              (json::Value{{"error", "sign in first"}, {"reason", "error"}, {"synced", false}}));
}

}  // namespace
}  // namespace tb::service
