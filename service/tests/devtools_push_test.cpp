// The push-target commands of the "devtools_" family through the command
// envelope, against the loopback fake of the four push services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "book.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "devtools/push.hpp"
#include "fixed_time.hpp"
#include "push_fake.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::service {
namespace {

using J = nlohmann::json;
using secrets::PushTarget;
using secrets::SecretItem;
using test::Computer;
using test_time::t0;

// The service keeps the address of clock and the endpoints of fake, so both are members that live
// through the whole test body. The clock stands at t0, which lets tests compare stamps with exact
// values.
struct DevtoolsPush : ::testing::Test {
    Computer c;
    FixedClock clock{t0};
    testing::PushFake fake;

    // Runs before each test. The vault has to exist before the book can be edited, and the clock
    // is swapped before the two secrets are stored. API_KEY and DB_URL are the names the later
    // reports expect from "Dev", so another secret added here would change those reports.
    void SetUp() override {
        c.create_vault();
        s().clock = &clock;
        s().push_endpoints = std::make_shared<devtools::push::Endpoints>(
            devtools::push::Endpoints{fake.vercel(), fake.cloudflare(), fake.github()});
        c.must("secrets_vault_create", {{"name", "Dev"}});
        put("Dev", "API_KEY", "key value");
        put("Dev", "DB_URL", "postgres://db");
    }
    Service& s() { return c.service(); }
    // Returns a book of its own, not a view of the service's. Take a new one after a command to
    // see its effect, and keep it in a variable when a pointer into it must outlast the statement.
    secrets::SecretsBook book() { return s().book().value(); }
    // Edits the book directly, without going through the command envelope, so a push test doesn't
    // depend on the commands that store secrets. The closing value() stops the test at a refused
    // edit instead of letting it go on without the secret.
    void put(const std::string& vault, const std::string& name, std::string value) {
        s().edit_book([&](secrets::SecretsBook& b) -> Result<void> {
            auto [v, env] = TRY(b.resolve_vault(vault));
            return b.set_item(v, env, name, SecretItem::make(std::move(value), clock), clock);
        }).value();
    }
    // The pointer leads into b and is good only while b lives; with a temporary such as
    // target(book(), "t") that is until the end of the full expression. Null means there is no
    // record of that name. A removed target still has a record, so it comes back non-null with
    // deleted set.
    const PushTarget* target(const secrets::SecretsBook& b, const std::string& name, const std::string& vault = "Dev") {
        const auto& targets = b.project(vault).value()->manifest.push_targets;
        auto it = targets.find(name);
        return it == targets.end() ? nullptr : &it->second;
    }
    // Gives nullopt both for an unknown target and for one without a credential. The text is
    // copied out because the local book, and the target inside it, end with this call.
    std::optional<std::string> credential(const std::string& name) {
        const auto b = book();
        const auto* t = target(b, name);
        if (!t || !t->credential) return std::nullopt;
        return std::string(t->credential->view());
    }
    // A null credential leaves the key out of the request. Anything else is sent as it is, blank
    // strings and numbers included, which is how tests reach the command's own handling of them.
    void set(const std::string& name, const std::string& spec, J credential = J(), const std::string& vault = "Dev") {
        J params = {{"vault", vault}, {"name", name}, {"spec", spec}};
        if (!credential.is_null()) params["credential"] = credential;
        auto r = c.must("devtools_target_set", params);
        EXPECT_EQ(r["result"], nullptr) << r;
        EXPECT_TRUE(r.contains("sync")) << r;
    }
    // Reads the raw bytes, so comparing two readings shows whether a command wrote anything at
    // all, even something no listing would reveal.
    std::string vault_file() {
        std::ifstream in(s().vault_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Builds the expected push report. Target "t" and GitHub Actions are fixed, so it fits only
    // pushes of a target with that name and provider. JSON arrays compare in order, so names must
    // be given in the order the service reports them.
    J report(std::vector<std::string> names, J skipped = J::object(), bool dry_run = false) {
        return {{"target", "t"},        {"provider", "GitHub Actions"}, {"set", names},
                {"removed", J::array()}, {"skipped", std::move(skipped)}, {"dry_run", dry_run}};
    }
};

TEST_F(DevtoolsPush, ListingShowsTheSavedTokenAsSaved) {
    set("gh", "gh:octo/site", " ghp_secret_value ");
    set("pages", "cf-pages:acct/site");
    set("vercel", "vercel:web@acme", "tb://Dev/VERCEL");
    set("worker", "cf:acct/worker", "  ");
    const J listed = c.must("devtools_targets", {{"vault", "Dev"}});
    // The list with one variable name is wrapped in J::array because bare braces around a single
    // string can be taken as the string itself. Lists of two names don't need it.
    const J expected = J::array({
        {{"name", "gh"}, {"provider", "GitHub Actions"}, {"spec", "github:octo/site"}, {"credential", "saved"},
         {"credential_env", {"GITHUB_TOKEN", "GH_TOKEN"}}, {"last_pushed_at", nullptr}, {"pushed", 0}},
        {{"name", "pages"}, {"provider", "Cloudflare Pages"}, {"spec", "cloudflare-pages:acct/site#production"},
         {"credential", nullptr}, {"credential_env", {"CLOUDFLARE_API_TOKEN", "CF_API_TOKEN"}},
         {"last_pushed_at", nullptr}, {"pushed", 0}},
        {{"name", "vercel"}, {"provider", "Vercel"}, {"spec", "vercel:web@acme#production"},
         {"credential", "tb://Dev/VERCEL"}, {"credential_env", J::array({"VERCEL_TOKEN"})},
         {"last_pushed_at", nullptr}, {"pushed", 0}},
        {{"name", "worker"}, {"provider", "Cloudflare Workers"}, {"spec", "cloudflare:acct/worker"},
         {"credential", nullptr}, {"credential_env", {"CLOUDFLARE_API_TOKEN", "CF_API_TOKEN"}},
         {"last_pushed_at", nullptr}, {"pushed", 0}},
    });
    EXPECT_EQ(listed, expected) << listed;
    EXPECT_EQ(listed.dump().find("ghp_secret"), std::string::npos);
    // The blanks around the token are trimmed before it is stored, so " ghp_secret_value " is kept
    // as "ghp_secret_value".
    EXPECT_EQ(credential("gh"), "ghp_secret_value");

    auto removed = c.must("devtools_target_remove", {{"vault", "Dev"}, {"name", "worker"}});
    EXPECT_EQ(removed["result"], nullptr);
    const J after = c.must("devtools_targets", {{"vault", "Dev"}});
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2]["name"], "vercel");
    // Removal marks the record as deleted and keeps it in the book, while the listing passes over
    // it. A second removal therefore answers "not found" although the record is still there.
    EXPECT_TRUE(target(book(), "worker")->deleted);
    EXPECT_EQ(c.call("devtools_target_remove", {{"vault", "Dev"}, {"name", "worker"}}).error(),
              "not found: push target worker");
}

TEST_F(DevtoolsPush, RefusalsOfTheTargetCommands) {
    // Both texts are taken from the push functions themselves. The test thus holds the command to
    // passing their message on unchanged and does not fix the wording here.
    const std::string bad_spec = error_in(devtools::push::parse_spec("github:octo")).text();
    const std::string bad_name = error_in(devtools::push::check_target_name("my target")).text();
    struct Case {
        std::string method;
        J params;
        std::string error;
    };
    // An empty spec gets the same answer as an absent one. For an unknown target, devtools_push
    // also names the vault ("none in Dev"), while devtools_target_remove gives the target alone.
    const Case cases[] = {
        {"devtools_targets", J::object(), "missing vault"},
        {"devtools_targets", {{"vault", "Nope"}}, "not found: vault Nope"},
        {"devtools_target_set", {{"vault", "Dev"}, {"name", "t"}}, "missing spec"},
        {"devtools_target_set", {{"vault", "Dev"}, {"name", "t"}, {"spec", ""}}, "missing spec"},
        {"devtools_target_set", {{"vault", "Dev"}, {"name", "t"}, {"spec", "github:octo"}}, bad_spec},
        {"devtools_target_set", {{"name", "t"}, {"spec", "gh:o/r"}}, "missing vault"},
        {"devtools_target_set", {{"vault", "Dev"}, {"spec", "gh:o/r"}}, "missing name"},
        {"devtools_target_set", {{"vault", "Dev"}, {"name", "my target"}, {"spec", "gh:o/r"}}, bad_name},
        {"devtools_target_remove", {{"vault", "Dev"}}, "missing name"},
        {"devtools_target_remove", {{"vault", "Dev"}, {"name", "none"}}, "not found: push target none"},
        {"devtools_push", {{"vault", "Dev"}}, "missing name"},
        {"devtools_push", {{"vault", "Dev"}, {"name", "none"}}, "not found: push target none in Dev"},
    };
    const std::string before = vault_file();
    for (const auto& k : cases) EXPECT_EQ(c.call(k.method, k.params).error(), k.error) << k.method << " " << k.params;
    EXPECT_EQ(vault_file(), before);
}

TEST_F(DevtoolsPush, ResavingKeepsTheCredentialOnlyForTheSameDestination) {
    struct Case {
        std::string first, again;
        J credential;  // given with the second save
        std::optional<std::string> kept;
    };
    // What counts as the destination differs by provider. For GitHub the part after @ belongs to
    // it, so adding "@prod" drops "tok". For Vercel the part after # does not, so
    // "#preview,development" keeps it. For Pages it does, but "#production" is the default written
    // out and changes nothing. A blank or non-string credential counts as not given.
    const Case cases[] = {
        {"github:octo/site", "gh:octo/site", J(), "tok"},
        {"github:octo/site", "gh:octo/site", J(" \t"), "tok"},
        {"github:octo/site", "gh:octo/site", J(5), "tok"},
        {"github:octo/site", "gh:octo/site", J(" new "), "new"},
        {"github:octo/site", "gh:octo/other", J(), std::nullopt},
        {"github:octo/site", "gh:octo/site@prod", J(), std::nullopt},
        {"github:octo/site@prod", "gh:octo/site@prod", J(), "tok"},
        {"vercel:web", "vercel:web#preview,development", J(), "tok"},
        {"vercel:web", "vercel:web@acme", J(), std::nullopt},
        {"vercel:web@acme", "vercel:other@acme", J(), std::nullopt},
        {"cf:acct/worker", "cloudflare:acct/worker", J(), "tok"},
        {"cf:acct/worker", "cf:acct/worker2", J(), std::nullopt},
        {"cf:acct/worker", "cf:acct2/worker", J(), std::nullopt},
        {"cf:acct/site", "cf-pages:acct/site", J(), std::nullopt},
        {"cf-pages:acct/site", "cf-pages:acct/site#production", J(), "tok"},
        {"cf-pages:acct/site", "cf-pages:acct/site#preview", J(), std::nullopt},
    };
    int n = 0;
    for (const auto& k : cases) {
        // Each case gets a name of its own, t0, t1 and so on, so no credential can be carried over
        // from the case before.
        const std::string name = "t" + std::to_string(n++);
        set(name, k.first, "tok");
        set(name, k.again, k.credential);
        EXPECT_EQ(credential(name), k.kept) << k.first << " then " << k.again << " " << k.credential;
    }
    // a removed target keeps nothing for the next one of that name
    set("gone", "gh:octo/site", "tok");
    c.must("devtools_target_remove", {{"vault", "Dev"}, {"name", "gone"}});
    set("gone", "gh:octo/site");
    EXPECT_EQ(credential("gone"), std::nullopt);
}

TEST_F(DevtoolsPush, DryRunNeedsNoTokenAndStoresNothing) {
    set("t", "gh:octo/site");
    const std::string before = vault_file();
    auto r = c.must("devtools_push", {{"vault", "Dev"}, {"name", "t"}, {"dry_run", true}});
    // A dry run answers with the bare report. A real push puts the report under "result", beside
    // "sync".
    EXPECT_EQ(r, report({"API_KEY", "DB_URL"}, J::object(), true)) << r;
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(vault_file(), before);
    EXPECT_EQ(element_at(c.must("devtools_targets", {{"vault", "Dev"}}), 0)["last_pushed_at"], nullptr);
    // a flag is on only when it is true
    auto real = c.call("devtools_push", {{"vault", "Dev"}, {"name", "t"}, {"dry_run", "yes"}});
    EXPECT_TRUE(real.error().starts_with("no API token for GitHub Actions")) << real;
}

TEST_F(DevtoolsPush, RealPushReachesTheServiceAndIsStamped) {
    set("t", "gh:octo/site", "tok");
    auto r = c.must("devtools_push", {{"vault", "Dev"}, {"name", "t"}});
    EXPECT_EQ(r["result"], report({"API_KEY", "DB_URL"})) << r;
    EXPECT_TRUE(r.contains("sync"));
    EXPECT_EQ(fake.github_secrets("octo/site"),
              (std::map<std::string, std::string>{{"API_KEY", "key value"}, {"DB_URL", "postgres://db"}}));
    for (const auto& seen : fake.requests()) EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
    auto listed = c.must("devtools_targets", {{"vault", "Dev"}});
    EXPECT_EQ(listed[0]["last_pushed_at"], t0.rfc3339());
    // The listing gives the number of pushed names, here 2, while the record holds the names
    // themselves as a set.
    EXPECT_EQ(listed[0]["pushed"], 2);
    EXPECT_EQ(target(book(), "t")->pushed, (std::set<std::string>{"API_KEY", "DB_URL"}));
}

// The clock never moves here, so three pushes all happen at t0. updated_at must still grow
// strictly each time, which means the new stamp has to be derived from the previous one as well as
// from the clock.
TEST_F(DevtoolsPush, PushesInOneMillisecondStillMoveTheStampForward) {
    set("t", "gh:octo/site", "tok");
    Time last = target(book(), "t")->updated_at;
    for (int i = 0; i < 3; ++i) {
        c.must("devtools_push", {{"vault", "Dev"}, {"name", "t"}});
        const Time now = target(book(), "t")->updated_at;
        EXPECT_GT(now, last) << i;
        last = now;
    }
    // Confirms that the clock stood still, so the growth seen above came from the stamping itself.
    EXPECT_EQ(clock.now(), t0);
}

TEST_F(DevtoolsPush, NoSavedTokenFailsWhateverTheEnvironmentHolds) {
    set("t", "gh:octo/site");
    ::setenv("GITHUB_TOKEN", "from-env", 1);
    ::setenv("GH_TOKEN", "from-env", 1);
    // Both variables are set only around this call and removed before the checks, so later tests
    // in the same process don't see them.
    auto r = c.call("devtools_push", {{"vault", "Dev"}, {"name", "t"}});
    ::unsetenv("GITHUB_TOKEN");
    ::unsetenv("GH_TOKEN");
    EXPECT_EQ(r.error(),
              "no API token for GitHub Actions: save one with the target, point it at a secret (tb://\u2026), or set "
              "GITHUB_TOKEN");
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(target(book(), "t")->last_pushed_at, std::nullopt);
}

TEST_F(DevtoolsPush, TheTargetsOwnTokenIsNeverPushed) {
    // The default vault under another name: references reach it as "Personal" too.
    c.must("secrets_vaults");
    s().edit_book([&](secrets::SecretsBook& b) { return b.rename_project("Personal", "Home", clock); }).value();
    c.must("secrets_vault_create", {{"name", "Other"}});
    put("Home", "TOKEN", "home token");
    put("Home", "API_KEY", "k");
    put("Other", "TOKEN", "other token");
    const auto b = book();
    const ProjectId home = b.project("Home").value()->manifest.id;
    // The default vault's reference keeps the name "Personal" after the rename to "Home". The
    // cases below rely on both names reaching the same vault.
    ASSERT_EQ(b.reference(home, "TOKEN"), "tb://Personal/TOKEN");

    const J own = {{"TOKEN", "this target's own API token"}};
    struct Case {
        std::string credential;
        bool left_out;
    };
    const Case cases[] = {
        {"tb://TOKEN", true},
        {"tb://Home/TOKEN", true},
        {" tb://Home/TOKEN ", true},
        {"tb://personal/TOKEN", true},
        {"tb://PERSONAL/TOKEN", true},
        {"tb://Personal/TOKEN", true},
        {"tb://" + home.to_string() + "/TOKEN", true},
        {"tb://Home/TOKEN#password", true},
        {"tb://Other/TOKEN", false},
        {"tb://home/TOKEN", false},
        {"tb://Hom/TOKEN", false},
        {"tb:/Home/TOKEN", false},
        {"tb://Home/API_KEY", false},
    };
    for (const auto& k : cases) {
        set("t", "gh:octo/site", k.credential, "Home");
        auto r = c.call("devtools_push", {{"vault", "Home"}, {"name", "t"}, {"dry_run", true}});
        ASSERT_TRUE(r.ok()) << k.credential << " " << r;
        if (k.left_out) {
            EXPECT_EQ(r.value(), report({"API_KEY"}, own, true)) << k.credential;
        } else if (k.credential == "tb://Home/API_KEY") {
            EXPECT_EQ(r.value(), report({"TOKEN"}, {{"API_KEY", "this target's own API token"}}, true));
        } else {
            EXPECT_EQ(r.value(), report({"API_KEY", "TOKEN"}, J::object(), true)) << k.credential;
        }
    }

    // A real push reads the token from the item it leaves out.
    set("t", "gh:octo/site", "tb://personal/TOKEN", "Home");
    auto r = c.must("devtools_push", {{"vault", "Home"}, {"name", "t"}});
    EXPECT_EQ(r["result"], report({"API_KEY"}, own)) << r;
    EXPECT_EQ(fake.github_secrets("octo/site"), (std::map<std::string, std::string>{{"API_KEY", "k"}}));
    for (const auto& seen : fake.requests()) EXPECT_EQ(seen.header("Authorization"), "Bearer home token");
}

TEST_F(DevtoolsPush, AStampNeverUndoesWhatChangedDuringThePush) {
    // The scripted answer carries the fake's own key, so the push can carry on with it once the
    // answer is let go.
    const J key = {{"key_id", fake.github_key_id()}, {"key", fake.github_key()}};
    struct Case {
        const char* meanwhile;
        std::function<void()> change;
        std::function<void(const PushTarget*)> check;
    };
    // Removal wins over the push and leaves no stamp. A new credential keeps the destination, so
    // the push still counts and "newer" stays. A new spec names another repository, so a push to
    // octo/site must not mark octo/other as pushed.
    const Case cases[] = {
        {"removed",
         [&] { c.must("devtools_target_remove", {{"vault", "Dev"}, {"name", "t"}}); },
         [&](const PushTarget* t) {
             EXPECT_TRUE(t->deleted);
             EXPECT_EQ(t->credential, std::nullopt);
             EXPECT_EQ(t->last_pushed_at, std::nullopt);
             EXPECT_TRUE(t->pushed.empty());
         }},
        {"new credential",
         [&] { set("t", "gh:octo/site", "newer"); },
         [&](const PushTarget* t) {
             EXPECT_FALSE(t->deleted);
             EXPECT_EQ(std::string(t->credential->view()), "newer");
             EXPECT_EQ(t->last_pushed_at, t0);
             EXPECT_EQ(t->pushed, (std::set<std::string>{"API_KEY", "DB_URL"}));
         }},
        {"new spec",
         [&] { set("t", "gh:octo/other"); },
         [&](const PushTarget* t) {
             EXPECT_FALSE(t->deleted);
             EXPECT_EQ(devtools::push::spec(t->provider), "github:octo/other");
             EXPECT_EQ(t->credential, std::nullopt);
             EXPECT_EQ(t->last_pushed_at, std::nullopt);
             EXPECT_TRUE(t->pushed.empty());
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.meanwhile);
        // Uses call and not must, because in the first round there is no target yet and the
        // refusal is expected. Later rounds start from a removed target in the same way.
        c.call("devtools_target_remove", {{"vault", "Dev"}, {"name", "t"}});
        set("t", "gh:octo/site", "tok");
        // wait_for(1) must count this round's push alone, so the requests of earlier rounds are
        // dropped first.
        fake.clear_requests();
        fake.script("GET", "/gh/repos/octo/site/secrets/public-key", {200, key.dump(), "application/json", true});
        test::Answer pushed;
        std::thread pushing([&] { pushed = c.call("devtools_push", {{"vault", "Dev"}, {"name", "t"}}); });
        ASSERT_TRUE(fake.wait_for(1));
        // This has to return while the push is still waiting for the public key, since release()
        // comes afterwards. A push that kept other commands out during its network wait would get
        // stuck here.
        k.change();
        const Time changed_at = target(book(), "t")->updated_at;
        fake.release();
        tb::testing::within("the pushing thread to end", [&] { pushing.join(); });
        ASSERT_TRUE(pushed.ok()) << pushed;
        // The report is the same in all three cases: the secrets did go out under the settings the
        // push began with, and only what is stored afterwards differs.
        EXPECT_EQ(pushed.value()["result"], report({"API_KEY", "DB_URL"}));
        const auto b = book();
        const PushTarget* t = target(b, "t");
        ASSERT_NE(t, nullptr);
        k.check(t);
        // Storing the outcome may leave updated_at as the change set it or move it on, but must
        // not set it back to an older time.
        EXPECT_GE(t->updated_at, changed_at);
    }
}

}  // namespace
}  // namespace tb::service
