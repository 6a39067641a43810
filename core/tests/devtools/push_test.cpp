/*
 * Tests the path a secret takes from a vault to Vercel, Cloudflare or GitHub: reading a target's
 * spec, keeping its record in the book, finding the API token, sending the values and syncing the
 * record. The string and record functions run without a network, mostly as tables of inputs and
 * exact results, on books built in memory and a clock that moves by hand. The network tests share
 * a fixture in which PushFake plays the three services and keeps the requests in order, so a test
 * can check what was sent and what was not. A push hands back its result and leaves the target as
 * it was; the caller has to store the pushed names and restamp the record. The sync test at the
 * end does this by hand, then brings two books to the same state.
 */
#include "devtools/push.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "../item_ops_fixture.hpp"
#include "api.hpp"
#include "block_on.hpp"
#include "book_sync.hpp"
#include "push_fake.hpp"
#include "runtime.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::devtools::push {
namespace {

using crypto::SecretString;
using items_test::eid;
using items_test::err;
using items_test::ms;
using items_test::t0;
using items_test::ThreeVaults;
using nlohmann::json;
using secrets::CloudflarePages;
using secrets::CloudflareWorker;
using secrets::Github;
using secrets::SecretItem;
using secrets::Vercel;
using testing::PushFake;

// Follows the typed spec directly, so refusing "vercel" reads "vercel: expected vercel:PROJECT..."
// and refusing an empty spec starts with the colon. The tests compare the whole text, so a new
// wording in the parser has to be copied here.
const std::string usage =
    ": expected vercel:PROJECT[@TEAM][#production,preview], cloudflare:ACCOUNT_ID/WORKER, "
    "cloudflare-pages:ACCOUNT_ID/PROJECT[#preview] or github:OWNER/REPO[@ENVIRONMENT]";

// ---- specs and names ----

TEST(PushSpec, ReadsEveryFormAndPrintsItBack) {
    using Team = std::optional<std::string>;
    // Lets the table tell an absent team, `{}`, from an empty one, `Team("")`; the parser keeps
    // the two apart.
    struct Case {
        const char* spec;
        Provider want;
        const char* printed;
    };
    // Leaving out "#" means production, while a bare "#" means an empty list and prints back as
    // "#", so the two stay distinct. Blank list entries are dropped: "# , ,preview," gives just
    // preview. Whitespace is trimmed at the ends of the whole spec but kept inside it, so "vercel:
    // web @x@y" has the project " web " and, split at the first "@", the team "x@y". A worker is
    // split at the first "/", which turns "acct/w/x" into account "acct" and worker "w/x".
    const Case cases[] = {
        {"vercel:web", {Vercel{"web", {}, {"production"}}}, "vercel:web#production"},
        {"vercel:web@acme#preview, development", {Vercel{"web", Team("acme"), {"preview", "development"}}},
         "vercel:web@acme#preview,development"},
        {"vercel:web#", {Vercel{"web", {}, {}}}, "vercel:web#"},
        {"vercel:web# , ,preview,", {Vercel{"web", {}, {"preview"}}}, "vercel:web#preview"},
        {"vercel:web@", {Vercel{"web", Team(""), {"production"}}}, "vercel:web@#production"},
        {"vercel: web @x@y", {Vercel{" web ", Team("x@y"), {"production"}}}, "vercel: web @x@y#production"},
        {"  vercel:web  ", {Vercel{"web", {}, {"production"}}}, "vercel:web#production"},
        {"gh:octo/site@prod", {Github{"octo/site", "prod"}}, "github:octo/site@prod"},
        {"github:octo/site#ignored", {Github{"octo/site", {}}}, "github:octo/site"},
        {"github:a//b", {Github{"a//b", {}}}, "github:a//b"},
        {"github:o/r@", {Github{"o/r", ""}}, "github:o/r@"},
        {"cf:acct/worker", {CloudflareWorker{"acct", "worker"}}, "cloudflare:acct/worker"},
        {"cloudflare-worker:acct/w/x#frag", {CloudflareWorker{"acct", "w/x"}}, "cloudflare:acct/w/x"},
        {"cloudflare:acct/worker", {CloudflareWorker{"acct", "worker"}}, "cloudflare:acct/worker"},
        {"cf-pages:acct/site", {CloudflarePages{"acct", "site", "production"}}, "cloudflare-pages:acct/site#production"},
        {"cloudflare-pages:acct/site#preview", {CloudflarePages{"acct", "site", "preview"}},
         "cloudflare-pages:acct/site#preview"},
    };
    for (const auto& c : cases) {
        auto p = parse_spec(c.spec);
        ASSERT_TRUE(p) << c.spec << ": " << p.error().text();
        EXPECT_EQ(*p, c.want) << c.spec;
        EXPECT_EQ(spec(*p), c.printed) << c.spec;
        // The printed form writes short prefixes and defaults out in full, for example
        // "cf-pages:acct/site" becomes "cloudflare-pages:acct/site#production". It still has to
        // parse to an equal value, or a spec copied from the output would name another
        // destination.
        EXPECT_EQ(parse_spec(spec(*p)).value(), *p) << c.spec;
    }
}

// Prefixes and environment names are case-sensitive, so "Vercel:web" and "#Production" fail. A
// part made of spaces counts as empty, as in "github: /b". A bare "#" is refused for Pages, which
// needs exactly one environment, though Vercel accepts it as an empty list.
TEST(PushSpec, RefusesWithOneTextQuotingTheSpecAsTyped) {
    for (std::string typed :
         {"", "vercel", "Vercel:web", "vercel:", "vercel:  ", "vercel:@acme", "vercel:web#staging",
          "vercel:web#Production", "github:octo", "github:a/b/c", "github:/b", "github: /b", "gh:@env",
          "cloudflare:acct", "cf:/worker", "cf:acct/ ", "cf-pages:acct/site#Preview", "cf-pages:acct/site#",
          "cloudflare-pages:acct", "pages:acct/site", " vercel :web", "  Vercel:web \t"}) {
        auto p = parse_spec(typed);
        ASSERT_FALSE(p) << typed;
        EXPECT_EQ(p.error().kind(), Error::Kind::Format) << typed;
        // The message quotes the input before trimming: "  Vercel:web \t" comes back with its
        // spaces and its tab.
        EXPECT_EQ(p.error().message(), typed + usage) << typed;
    }
}

TEST(PushTargetName, AllowsShortAsciiWordsOnly) {
    const std::string tail = ": up to 64 letters, digits, '-', '_' or '.'";
    struct Case {
        // A std::string and not a char pointer, because one name holds a NUL byte in the middle
        // and a C string would end there.
        std::string name;
        const char* quoted;  // null: accepted
    };
    const Case cases[] = {
        {"prod.api_1-x", nullptr},
        {std::string(64, 'a'), nullptr},
        {"", "\"\""},
        {std::string(65, 'a'), nullptr},
        {"my target", "\"my target\""},
        {"\xC3\xA9", "\"\xC3\xA9\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {std::string("nul\0x", 5), "\"nul\\u{0}x\""},
        {"bell\x07", "\"bell\\u{7}\""},
    };
    for (const auto& c : cases) {
        auto r = check_target_name(c.name);
        // Has to come before the null check below: this row leaves `quoted` null, which otherwise
        // means accepted, and its expected text is built from the name itself.
        if (c.name.size() == 65) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), "invalid format: invalid target name \"" + c.name + "\"" + tail);
        } else if (!c.quoted) {
            EXPECT_TRUE(r) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), std::string("invalid format: invalid target name ") + c.quoted + tail);
        }
    }
}

// ---- set, remove, merge ----

struct Targets : ThreeVaults {
    // Gives a reference into the book, so tests can edit a record in place, for example to fake
    // the traces of a push.
    PushTargets& of(const ProjectId& v) { return book.projects.at(v).manifest.push_targets; }
    const PushTarget& at(const std::string& name) { return of(work).at(name); }
    // Sets a target in the work vault, on that vault's own slot. The spec must be valid because
    // `.value()` is taken unchecked, and leaving out the credential passes an empty optional,
    // which clears a saved one.
    Result<void> set(const std::string& name, std::string_view spec_text, std::optional<std::string> credential = {}) {
        std::optional<SecretString> c;
        if (credential) c.emplace(*credential);
        return set_target(book, work, name, env(work), parse_spec(spec_text).value(), std::move(c), clock);
    }
};

TEST(PushTargetSet, ChecksNameVaultAndSlotAndChangesNothingOnFailure) {
    Targets t;
    // A copy of the whole book. Comparing all of it at the end also catches a half-made change
    // outside the target map.
    const auto before = t.book;
    const Provider p = parse_spec("gh:o/r").value();
    EXPECT_EQ(err(set_target(t.book, t.work, "bad name", t.env(t.work), p, {}, t.clock)),
              "invalid format: invalid target name \"bad name\": up to 64 letters, digits, '-', '_' or '.'");
    EXPECT_EQ(err(set_target(t.book, items_test::pid(7), "x", t.env(t.work), p, {}, t.clock)), "not found: project");
    // This slot exists, but in the home vault. The lookup is limited to the vault named in the
    // call, so a target cannot point at another vault's values.
    EXPECT_EQ(err(set_target(t.book, t.work, "x", t.env(t.home), p, {}, t.clock)), "not found: environment");
    t.book.projects.at(t.work).manifest.envs.at(t.env(t.work)).deleted = true;
    // A second snapshot is needed because marking the slot deleted already makes the book differ
    // from `before`.
    const auto with_deleted = t.book;
    EXPECT_EQ(err(set_target(t.book, t.work, "x", eid(0x82), p, {}, t.clock)), "not found: environment");
    EXPECT_EQ(t.book, with_deleted);
    t.book = before;
    EXPECT_EQ(err(remove_target(t.book, items_test::pid(7), "x", t.clock)), "not found: project");
    EXPECT_EQ(err(remove_target(t.book, t.work, "x", t.clock)), "not found: push target x");
    EXPECT_EQ(t.book, before);
}

TEST(PushTargetSet, MakesAFreshLiveRecord) {
    Targets t;
    ASSERT_TRUE(t.set("site", "vercel:web", "tok"));
    const PushTarget& s = t.at("site");
    // The fields are given by position: slot, provider, credential, update time, deleted flag,
    // time of the last push, pushed names. A reordering of the struct must be followed here and in
    // the merge test.
    EXPECT_EQ(s, (PushTarget{t.env(t.work), parse_spec("vercel:web").value(), SecretString("tok"), t.clock.now(),
                             false, std::nullopt, {}}));
    // make_target takes no book, so it builds the record without checking that the slot exists;
    // that check belongs to set_target.
    EXPECT_EQ(make_target(eid(5), s.provider, {}, t.clock),
              (PushTarget{eid(5), s.provider, std::nullopt, t.clock.now(), false, std::nullopt, {}}));
}

// The pushed names describe what one destination holds. If they were carried over to another
// repository or project, a later prune would send deletes there for names that this target never
// set.
TEST(PushTargetSet, KeepsWhatPushesWroteOnlyForTheSameLiveProvider) {
    struct Case {
        const char* first;
        const char* second;
        bool kept;
    };
    // Providers are compared after parsing, not as text. "gh:" and "github:" match, and
    // "cf-pages:a/p" matches "#production" because the default is filled in. The list of Vercel
    // environments is compared in order, so "preview,production" against "production,preview"
    // counts as a change, and so does an empty team against none.
    const Case cases[] = {
        {"vercel:web@acme#preview,production", "vercel:web@acme#preview,production", true},
        {"vercel:web#preview,production", "vercel:web#production,preview", false},
        {"vercel:web", "vercel:web@acme", false},
        {"vercel:web@", "vercel:web", false},
        {"gh:octo/site", "github:octo/site", true},
        {"gh:octo/site", "gh:octo/other", false},
        {"gh:octo/site", "gh:octo/site@prod", false},
        {"cf-pages:a/p", "cf-pages:a/p#production", true},
        {"cf-pages:a/p", "cf-pages:a/p#preview", false},
        {"cf:a/w", "cf-pages:a/w", false},
    };
    for (const auto& c : cases) {
        Targets t;
        ASSERT_TRUE(t.set("site", c.first, "tok"));
        auto& s = t.of(t.work).at("site");
        // No push runs in this test, so both fields that a push leaves behind are filled in by
        // hand before the second set.
        s.pushed = {"A", "B"};
        s.last_pushed_at = t0;
        ASSERT_TRUE(t.set("site", c.second));
        const PushTarget& now = t.at("site");
        EXPECT_EQ(now.pushed, (c.kept ? std::set<std::string>{"A", "B"} : std::set<std::string>{})) << c.second;
        EXPECT_EQ(now.last_pushed_at, c.kept ? std::optional(t0) : std::nullopt) << c.second;
        EXPECT_FALSE(now.credential) << "a call without a credential clears the saved one";
        EXPECT_EQ(now.provider, parse_spec(c.second).value());
    }
}

// Merging picks the record with the later time, so two changes must not share one. With the clock
// standing still at T, the steps below get T, T+1 ms, T+2 ms for the removal and T+3 ms for the
// new record.
TEST(PushTargetSet, EveryChangeMovesForwardEvenWithinOneMillisecond) {
    Targets t;
    ASSERT_TRUE(t.set("site", "gh:o/r"));
    const Time first = t.at("site").updated_at;
    EXPECT_EQ(first, t.clock.now());
    ASSERT_TRUE(t.set("site", "gh:o/r"));
    EXPECT_EQ(t.at("site").updated_at, ms(first, 1));
    // Planted so that the removal has something to keep and the fresh record has something to
    // drop.
    t.of(t.work).at("site").pushed = {"OLD"};
    ASSERT_TRUE(remove_target(t.book, t.work, "site", t.clock));
    const PushTarget& gone = t.at("site");
    EXPECT_EQ(gone.updated_at, ms(first, 2));
    EXPECT_TRUE(gone.deleted);
    EXPECT_EQ(gone.pushed, std::set<std::string>{"OLD"}) << "the tombstone keeps provider, slot and pushed";
    EXPECT_EQ(gone.provider, parse_spec("gh:o/r").value());
    // A tombstone counts as missing for the caller although its record is still in the map, so a
    // second removal fails and does not move the time again.
    EXPECT_EQ(err(remove_target(t.book, t.work, "site", t.clock)), "not found: push target site");

    // a tombstone is replaced by a fresh record that takes nothing over
    ASSERT_TRUE(t.set("site", "gh:o/r"));
    EXPECT_EQ(t.at("site").updated_at, ms(first, 3));
    EXPECT_FALSE(t.at("site").deleted);
    EXPECT_TRUE(t.at("site").pushed.empty());

    // a clock past the old time gives the clock's time
    t.clock.advance(10);
    ASSERT_TRUE(t.set("site", "gh:o/r"));
    // The stamps had run 3 ms ahead of the fixed clock. Once the clock has passed them, its own
    // time is used and the extra steps end.
    EXPECT_EQ(t.at("site").updated_at, t.clock.now());
}

TEST(PushTargetRemove, DropsTheCredential) {
    Targets t;
    ASSERT_TRUE(t.set("site", "cf:a/w", "secret-token"));
    ASSERT_TRUE(remove_target(t.book, t.work, "site", t.clock));
    EXPECT_FALSE(t.at("site").credential);
    // The key has to be absent from the written record, not present with a null. Tombstones travel
    // to other devices through sync, and the token must not go with them.
    EXPECT_EQ(json::parse(tb::json::to_text(t.at("site"))).count("credential"), 0u);
}

// Merge works name by name: the later update time wins, and on equal times the deleted record
// wins. Neither rule depends on which side is merged into which, so two devices that swap maps
// reach the same result.
TEST(PushTargetMerge, BothDevicesEndWithTheSameMap) {
    const Provider p = parse_spec("gh:o/r").value();
    // The credential marks the side a record came from; without it, records of equal time and
    // state could not be told apart after the merge.
    auto rec = [&](Time at, bool deleted, const char* cred) {
        return PushTarget{eid(1), p, SecretString(cred), at, deleted, std::nullopt, {}};
    };
    const PushTargets a{{"live-tie", rec(t0, false, "a")},      {"dead-tie", rec(t0, true, "a")},
                        {"a-later", rec(ms(t0, 1), false, "a")}, {"only-a", rec(t0, false, "a")},
                        {"b-later", rec(t0, false, "a")}};
    // "b-later" is a single nanosecond ahead, so times must be compared in full and not rounded to
    // milliseconds. In "a-later" this side holds a tombstone that is 1 ms older, and it loses to
    // the live record: deletion wins ties and nothing more.
    const PushTargets b{{"live-tie", rec(t0, true, "b")},  {"dead-tie", rec(t0, false, "b")},
                        {"a-later", rec(t0, true, "b")},   {"only-b", rec(t0, true, "b")},
                        {"b-later", rec(Time{t0.secs, t0.nanos + 1}, false, "b")}};
    PushTargets ab = a, ba = b;
    merge_targets(ab, b);
    merge_targets(ba, a);
    // Checks that the order of merging does not matter. The rows below then check that the right
    // record won, since two equal but wrong maps would pass here as well.
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.at("live-tie"), b.at("live-tie"));
    EXPECT_EQ(ab.at("dead-tie"), a.at("dead-tie"));
    EXPECT_EQ(ab.at("a-later"), a.at("a-later"));
    EXPECT_EQ(ab.at("b-later"), b.at("b-later"));
    // Four names are shared and each side adds one of its own, which makes six; names known to one
    // side are kept, even when the record is a tombstone.
    EXPECT_EQ(ab.size(), 6u);
}

// ---- tokens ----

struct Tokens : Targets {
    // Stands in for the process environment, so results do not depend on the machine.
    // `std::less<>` lets `find` take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> env_vars;
    // Captures `this`, so it reads whatever `env_vars` holds at the time of the call. A copy of
    // the fixture would carry a lookup that still points at the original's map.
    EnvLookup lookup = [this](std::string_view name) -> std::optional<std::string> {
        auto it = env_vars.find(name);
        if (it == env_vars.end()) return std::nullopt;
        return it->second;
    };
    // Gives references three things to meet: a plain item in the target's own vault, an item with
    // a username in another vault, and a deleted item that is still stored.
    Tokens() {
        put(work, "DEPLOY", items_test::item("work-token"));
        SecretItem login = items_test::item("pw");
        login.username = "robot";
        put(home, "Bot", login);
        SecretItem gone = items_test::item("old");
        gone.deleted = true;
        put(work, "GONE", gone);
    }
    // Builds a throwaway target that is not put in the book; the vault id says where a reference
    // without a vault name is looked up.
    Result<SecretString> resolve(const char* spec_text, std::optional<std::string> credential) {
        std::optional<SecretString> c;
        if (credential) c.emplace(*credential);
        return resolve_credential(book, work, make_target(env(work), parse_spec(spec_text).value(), c, clock),
                                  lookup);
    }
};

// The saved credential comes first, then the service's variables in order. Blank text counts as
// not set at either stage, so a credential of spaces falls through to the variables, and a blank
// CLOUDFLARE_API_TOKEN falls through to CF_API_TOKEN.
TEST(PushToken, ComesFromTheCredentialItsItemOrTheVariables) {
    struct Case {
        const char* spec;
        std::optional<std::string> credential;
        std::map<std::string, std::string, std::less<>> vars;
        // Some rows point into the message strings built below, so those strings must be declared
        // before the table and outlive it.
        const char* want;  // the token, or the error text
        bool ok;
    };
    const std::string none = "no API token for ";
    const std::string how = ": save one with the target, point it at a secret (tb://\u2026), or set ";
    const std::string vercel_none = none + "Vercel" + how + "VERCEL_TOKEN";
    const std::string cf_none = none + "Cloudflare Workers" + how + "CLOUDFLARE_API_TOKEN or CF_API_TOKEN";
    const std::string pages_none = none + "Cloudflare Pages" + how + "CLOUDFLARE_API_TOKEN or CF_API_TOKEN";
    const std::string gh_none = none + "GitHub Actions" + how + "GITHUB_TOKEN";
    const Case cases[] = {
        {"vercel:web", "  saved-token \n", {{"VERCEL_TOKEN", "env"}}, "saved-token", true},
        {"vercel:web", " \t ", {{"VERCEL_TOKEN", " env-token "}}, " env-token ", true},
        {"vercel:web", std::nullopt, {}, vercel_none.c_str(), false},
        {"vercel:web", std::nullopt, {{"VERCEL_TOKEN", "  "}}, vercel_none.c_str(), false},
        {"cf:a/w", std::nullopt, {{"CLOUDFLARE_API_TOKEN", "   "}, {"CF_API_TOKEN", "cf"}}, "cf", true},
        {"cf:a/w", std::nullopt, {{"CLOUDFLARE_API_TOKEN", "first"}, {"CF_API_TOKEN", "cf"}}, "first", true},
        {"cf:a/w", std::nullopt, {}, cf_none.c_str(), false},
        {"cf-pages:a/p", std::nullopt, {}, pages_none.c_str(), false},
        {"gh:o/r", std::nullopt, {{"GH_TOKEN", "not asked"}}, gh_none.c_str(), false},
        {"gh:o/r", std::nullopt, {{"GITHUB_TOKEN", "gh"}}, "gh", true},
        // a text that only starts like a reference is the token itself
        {"gh:o/r", "tb://", {}, "tb://", true},
        {"gh:o/r", "tb://a/b/c/d", {}, "tb://a/b/c/d", true},
        {"gh:o/r", "tb://DEPLOY#", {}, "tb://DEPLOY#", true},
        {"gh:o/r", " tb://DEPLOY ", {{"GITHUB_TOKEN", "gh"}}, "work-token", true},
        {"gh:o/r", "tb://Work/DEPLOY", {}, "work-token", true},
        {"gh:o/r", "tb://Home/Bot#username", {}, "robot", true},
        {"gh:o/r", "tb://personal/Bot", {}, "pw", true},
        {"gh:o/r", "tb://MISSING", {{"GITHUB_TOKEN", "gh"}}, "not found: item MISSING in Work (API token for GitHub Actions)",
         false},
        {"gh:o/r", "tb://GONE", {}, "not found: item GONE in Work (API token for GitHub Actions)", false},
        {"vercel:web", "tb://Home/Bot#totp", {}, "not found: item Bot in Home (API token for Vercel)", false},
        {"vercel:web", "tb://Nowhere/Bot", {}, "not found: vault Nowhere", false},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so variables from one row cannot answer for the next.
        Tokens t;
        t.env_vars = c.vars;
        auto r = t.resolve(c.spec, c.credential);
        if (c.ok) {
            ASSERT_TRUE(r) << c.spec << " " << c.credential.value_or("-") << ": " << r.error().text();
            EXPECT_EQ(r->view(), c.want) << c.credential.value_or("-");
        } else {
            ASSERT_FALSE(r) << c.credential.value_or("-");
            EXPECT_EQ(r.error().text(), c.want) << c.credential.value_or("-");
        }
    }
}

TEST(PushToken, AReferenceNeedsTheTargetsOwnVault) {
    Tokens t;
    auto target = make_target(eid(1), parse_spec("gh:o/r").value(), SecretString("tb://DEPLOY"), t.clock);
    EXPECT_EQ(err(resolve_credential(t.book, items_test::pid(7), target, t.lookup)), "not found: project");
    // A plain token is returned without reading the book, so the same unknown vault id now does no
    // harm.
    target.credential = SecretString("plain");
    EXPECT_EQ(resolve_credential(t.book, items_test::pid(7), target, t.lookup).value().view(), "plain");
}

// ---- the small pieces of a push ----

TEST(PushNames, FollowTheServicesRules) {
    const Provider gh = parse_spec("gh:o/r").value(), vercel = parse_spec("vercel:web").value();
    struct Case {
        // Refers to the two providers declared above, which live as long as the table.
        const Provider& p;
        const char* item;
        const char* name;  // null: skipped for `reason`
        const char* reason;
    };
    // For GitHub the name is put in upper case before the prefix check, so "GitHub_X" is refused
    // as GITHUB_X, while GITHUBX passes because the reserved prefix includes the underscore.
    // Vercel keeps the case and has no such prefix. An empty name, a leading digit, a dash or a
    // letter outside ASCII is not a variable name.
    const Case cases[] = {
        {gh, "api_key", "API_KEY", nullptr},
        {gh, "Mixed_9", "MIXED_9", nullptr},
        {gh, "github_token", nullptr, "GitHub reserves names starting with GITHUB_"},
        {gh, "GitHub_X", nullptr, "GitHub reserves names starting with GITHUB_"},
        {gh, "GITHUBX", "GITHUBX", nullptr},
        {gh, "my-key", nullptr, "not a variable name"},
        {vercel, "github_token", "github_token", nullptr},
        {vercel, "api_key", "api_key", nullptr},
        {vercel, "1ST", nullptr, "not a variable name"},
        {vercel, "", nullptr, "not a variable name"},
        {vercel, "caf\xC3\xA9", nullptr, "not a variable name"},
    };
    for (const auto& c : cases) {
        auto r = provider_name(c.p, c.item);
        if (c.name) EXPECT_EQ(r.value(), c.name) << c.item;
        else EXPECT_EQ(error_in(r), c.reason) << c.item;
    }
    // The length limit sits between these two lines: 128 characters pass and 129 fail, with the
    // same reason as a bad character.
    EXPECT_EQ(error_in(provider_name(vercel, std::string(129, 'A'))), "not a variable name");
    EXPECT_EQ(provider_name(vercel, std::string(128, 'A')).value(), std::string(128, 'A'));
}

TEST(PushBase64, ReadsOnlyCanonicalPaddedStandardText) {
    // RFC 4648 section 10, and the near misses
    struct Case {
        const char* text;
        const char* bytes;  // null: "bad base64"
    };
    // Whitespace is accepted around the text but not within it. Padding must be exact, and the
    // unused bits must be zero: "Zg==" is the byte 0x66 followed by four zero bits, whereas "Zh=="
    // leaves 0001 there and is refused, so one byte string has one spelling. "Z-8_" fails because
    // it uses the URL alphabet.
    const Case cases[] = {
        {"", ""},           {"Zg==", "f"},       {"Zm8=", "fo"},       {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {" \n Zm9v\t ", "foo"},
        {"Zg", nullptr},    {"Zg=", nullptr},    {"Zh==", nullptr},    {"Zm9v=", nullptr},
        {"Zm 9v", nullptr}, {"Z-8_", nullptr},   {"Zm9v====", nullptr}, {"=", nullptr},
    };
    for (const auto& c : cases) {
        auto r = b64_std_dec(c.text);
        if (c.bytes) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(std::string(r->begin(), r->end()), c.bytes) << c.text;
        } else {
            EXPECT_EQ(err(r), "invalid format: bad base64") << c.text;
        }
    }
    // Covers "+" and "/", the two characters in which the standard alphabet differs from the URL
    // one. The bits 111110 111111 111100 split into 0xfb, 0xff and two zero bits left over.
    EXPECT_EQ(b64_std_dec("+/8=").value(), (std::vector<std::uint8_t>{0xfb, 0xff}));
}

// Form encoding differs from plain percent encoding: a space becomes "+", "*" stays and "~" is
// escaped. A literal "+" must become %2B, or it would be read back as a space.
TEST(PushUrlenc, IsTheFormSerializer) {
    EXPECT_EQ(urlenc("AZaz09*-._"), "AZaz09*-._");
    EXPECT_EQ(urlenc("a b/c?d&e=f#g~h+"), "a+b%2Fc%3Fd%26e%3Df%23g%7Eh%2B");
    // Escaping goes byte by byte, so the two UTF-8 bytes of one letter give two escapes.
    EXPECT_EQ(urlenc("\xC3\xA9\x01"), "%C3%A9%01");
    EXPECT_EQ(urlenc(""), "");
}

TEST(PushSeal, OpensWithTheRepositorysSecretKey) {
    std::array<std::uint8_t, 32> pk{}, sk{};
    crypto_box_keypair(pk.data(), sk.data());
    // The values range from empty to 48 KiB (48 * 1024 = 49,152 bytes).
    for (std::string value : {std::string(), std::string("s3cret"), std::string(49'152, 'x')}) {
        auto sealed = seal_for_github(pk, value).value();
        auto raw = b64_std_dec(sealed).value();
        // A sealed box adds a fixed overhead, a one-time public key and an authentication tag, so
        // even an empty value gives a box that is not empty.
        ASSERT_EQ(raw.size(), crypto_box_SEALBYTES + value.size());
        // Sized beforehand because crypto_box_seal_open writes straight into the buffer and cannot
        // grow it.
        std::string opened(value.size(), '\0');
        ASSERT_EQ(crypto_box_seal_open(reinterpret_cast<unsigned char*>(opened.data()), raw.data(), raw.size(),
                                       pk.data(), sk.data()),
                  0);
        EXPECT_EQ(opened, value);
    }
    EXPECT_NE(seal_for_github(pk, "v").value(), seal_for_github(pk, "v").value()) << "a fresh key pair per call";
    const std::array<std::uint8_t, 32> low_order{};
    EXPECT_EQ(err(seal_for_github(low_order, "v")), Error::crypto().text());
}

TEST(PushEndpoints, DefaultToThePublicHttpsBases) {
    const Endpoints e = Endpoints::defaults();
    // "/client/v4" is 10 characters long, hence the 10.
    EXPECT_EQ(e.cloudflare.substr(e.cloudflare.size() - 10), "/client/v4");
    for (const auto& base : {e.vercel, e.cloudflare, e.github}) {
        EXPECT_TRUE(base.starts_with("https://")) << base;
        // Request paths are appended with their own leading "/", so a base ending in one would
        // give a double slash.
        EXPECT_FALSE(base.ends_with("/")) << base;
        EXPECT_TRUE(api::check_server(base)) << base;
    }
}

TEST(PushReportJson, KeepsTheDeclaredKeys) {
    PushReport r{"site", "Vercel", {"A", "B"}, {"C"}, {{"my-key", "not a variable name"}}, true};
    // Compares the written text rather than parsed JSON, which also fixes the order of the keys.
    EXPECT_EQ(tb::json::to_text(r),
              R"({"target":"site","provider":"Vercel","set":["A","B"],"removed":["C"],)"
              R"("skipped":{"my-key":"not a variable name"},"dry_run":true})");
}

// ---- pushing to the fake services ----

Values vals(std::initializer_list<std::pair<const std::string, std::string>> items) {
    Values out;
    for (const auto& [k, v] : items) out.emplace(k, SecretString(v));
    return out;
}

// Members are built in the order declared, and `ep` reads its addresses from `fake`, so `fake`
// must stay above it. Each TEST_F gets its own instance and with it a fake with no requests
// recorded.
struct Pushing : ::testing::Test {
    PushFake fake;
    runtime::Runtime rt;
    Endpoints ep{fake.vercel(), fake.cloudflare(), fake.github()};
    FixedClock clock{t0};

    // `pushed` stands for what earlier pushes recorded. The record has no credential because `run`
    // passes the token separately.
    PushTarget target(std::string_view spec_text, std::set<std::string> pushed = {}) {
        PushTarget t = make_target(eid(1), parse_spec(spec_text).value(), {}, clock);
        t.pushed = std::move(pushed);
        return t;
    }
    // Pushes under the fixed name "site", which is why reports start with it, and waits for the
    // result. The default token has whitespace around it, so the tests that check for "Bearer tok"
    // also show that it is trimmed.
    Result<PushResult> run(const PushTarget& t, Values v, bool prune = false, bool dry = false,
                           std::string token = " tok\n") {
        return testing::block_on(rt, push("site", SecretString(token), t, std::move(v), ep, prune, dry));
    }
    static json body(const PushFake::Seen& s) { return json::parse(s.body); }
};

// "API_KEY" and "api_key" both become API_KEY for GitHub. Capitals sort before small letters, so
// the value "lower" comes second and wins, and a single PUT is sent for the name.
TEST_F(Pushing, GithubSealsEachSecretToTheRepositoryKey) {
    auto r = run(target("gh:octo/site@prod"),
                 vals({{"API_KEY", "upper"}, {"api_key", "lower"}, {"github_token", "x"}, {"my-key", "y"},
                       {"DB_URL", "postgres://db"}, {"EMPTY", ""}}));
    ASSERT_TRUE(r) << r.error().text();
    const std::string base = "/gh/repos/octo/site/environments/prod/secrets";
    // The repository key is fetched once, before the first PUT, and the names follow in sorted
    // order. EMPTY is sent as well: an empty value is still a value.
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"GET " + base + "/public-key", "PUT " + base + "/API_KEY",
                                                      "PUT " + base + "/DB_URL", "PUT " + base + "/EMPTY"}));
    EXPECT_EQ(fake.github_secrets("octo/site/prod"),
              (std::map<std::string, std::string>{{"API_KEY", "lower"}, {"DB_URL", "postgres://db"}, {"EMPTY", ""}}));
    for (const auto& s : fake.requests()) {
        EXPECT_EQ(s.header("Authorization"), "Bearer tok") << "the token is trimmed";
        EXPECT_EQ(s.header("User-Agent"), "tambrel-cli");
        EXPECT_EQ(s.all("Accept"), (std::vector<std::string>{"application/json", "application/vnd.github+json"}));
        EXPECT_EQ(s.header("X-GitHub-Api-Version"), "2022-11-28");
        if (s.method == "PUT") {
            EXPECT_EQ(s.header("Content-Type"), "application/json");
            auto b = body(s);
            EXPECT_EQ(b.size(), 2u);
            EXPECT_EQ(b["key_id"], fake.github_key_id());
            EXPECT_TRUE(b["encrypted_value"].is_string());
        } else {
            EXPECT_EQ(s.header("Content-Type"), std::nullopt);
            EXPECT_EQ(s.body, "");
        }
    }
    // Names in the set list are written as they were sent, while skipped ones keep the item's own
    // spelling, so a user can find "github_token" in the vault.
    EXPECT_EQ(r->report, (PushReport{"site",
                                     "GitHub Actions",
                                     {"API_KEY", "DB_URL", "EMPTY"},
                                     {},
                                     {{"github_token", "GitHub reserves names starting with GITHUB_"},
                                      {"my-key", "not a variable name"}},
                                     false}));
    EXPECT_EQ(r->pushed, (std::set<std::string>{"API_KEY", "DB_URL", "EMPTY"}));
}

TEST_F(Pushing, GithubRepositorySecretsAndPruneWithoutAKeyRequest) {
    fake.add_github_secret("octo/site", "OLD");
    fake.add_github_secret("octo/site", "NOT_OURS");
    ASSERT_TRUE(run(target("gh:octo/site"), vals({{"NEW", "n"}})));
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"GET /gh/repos/octo/site/secrets/public-key",
                                                      "PUT /gh/repos/octo/site/secrets/NEW"}));
    fake.clear_requests();
    // nothing to set: no key asked for, and a 404 on a delete is taken as gone
    auto r = run(target("gh:octo/site", {"NEW", "OLD", "ALREADY_GONE"}), {}, true);
    ASSERT_TRUE(r) << r.error().text();
    // API_KEY-style listing is not used here: the deletes come straight from the recorded names,
    // in sorted order, with no request that asks what the repository holds.
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"DELETE /gh/repos/octo/site/secrets/ALREADY_GONE",
                                                      "DELETE /gh/repos/octo/site/secrets/NEW",
                                                      "DELETE /gh/repos/octo/site/secrets/OLD"}));
    // A secret that this target did not push is out of reach of a prune, because the plan is made
    // from the recorded names alone.
    EXPECT_EQ(fake.github_secrets("octo/site"), (std::map<std::string, std::string>{{"NOT_OURS", "planted"}}));
    EXPECT_EQ(r->report.removed, (std::vector<std::string>{"ALREADY_GONE", "NEW", "OLD"}));
    EXPECT_TRUE(r->pushed.empty());
}

TEST_F(Pushing, GithubKeyFaultsStopBeforeAnySecretIsSent) {
    const std::string key_path = "/gh/repos/o/r/secrets/public-key";
    // The length given by libsodium includes the closing NUL, which `pop_back` removes. Keys of
    // 31, 32 and 33 bytes all encode to 44 characters, so the key's size can be judged after
    // decoding but not from the length of the text.
    auto b64_of = [](std::size_t n) {
        std::vector<std::uint8_t> raw(n, 7);
        std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), raw.data(), n, sodium_base64_VARIANT_ORIGINAL);
        out.pop_back();
        return out;
    };
    struct Case {
        std::string reply;
        const char* error;
    };
    // A reply whose `key_id` is missing or not a string gives "no public key", even when the key
    // itself is good. Once there is an id, a missing or non-string key is reported as a wrong
    // size, and undecodable text as bad base64.
    const Case cases[] = {
        {json{{"key_id", "1"}, {"key", b64_of(31)}}.dump(), "GitHub public key is not 32 bytes"},
        {json{{"key_id", "1"}, {"key", b64_of(33)}}.dump(), "GitHub public key is not 32 bytes"},
        {json{{"key_id", "1"}}.dump(), "GitHub public key is not 32 bytes"},
        {json{{"key_id", "1"}, {"key", 5}}.dump(), "GitHub public key is not 32 bytes"},
        {json{{"key_id", "1"}, {"key", "not base64!"}}.dump(), "invalid format: bad base64"},
        {json{{"key_id", "1"}, {"key", b64_of(32) + "="}}.dump(), "invalid format: bad base64"},
        {json{{"key_id", 1}, {"key", b64_of(32)}}.dump(), "GitHub returned no public key"},
        {json{{"key", b64_of(32)}}.dump(), "GitHub returned no public key"},
        {"", "GitHub returned no public key"},
        {"[1,2]", "GitHub returned no public key"},
        {"{\"key_id\": ", "GitHub returned no public key"},
    };
    for (const auto& c : cases) {
        fake.clear_requests();
        fake.script("GET", key_path, {200, c.reply});
        EXPECT_EQ(err(run(target("gh:o/r"), vals({{"A", "a"}}))), c.error) << c.reply;
        // The request for the key is the whole traffic: no PUT may go out when there is nothing to
        // seal the value with.
        EXPECT_EQ(fake.lines(), std::vector<std::string>{"GET " + key_path}) << c.reply;
    }
    // A scripted reply answers one request. The loop has used them all up, so the fake serves its
    // own key again.
    EXPECT_EQ(err(run(target("gh:o/r"), vals({{"A", "a"}}))), "ok") << "the real key works";
}

// Values go out in one POST, then the project's variables are listed, and stale ones are deleted
// by id. An entry is deleted when its name is stale and its environments all lie within the
// target's. For "#preview" that covers ["preview"] and the empty list, but not
// ["preview","production"], where a delete would also take the value away from production.
TEST_F(Pushing, VercelUpsertsThenDeletesOnlyWhatStaysWithinTheTargets) {
    const std::string project = "/vercel/v9/projects/web/env";
    const std::string old_preview = fake.add_vercel_var("web", "OLD", "o", {"preview"});
    fake.add_vercel_var("web", "OLD", "o", {"preview", "production"});  // wider: left alone
    const std::string old_none = fake.add_vercel_var("web", "OLD", "o", json::array());
    fake.add_vercel_var("web", "OLD", "o", nullptr);  // no target array: left alone
    fake.add_vercel_var("web", "KEEP", "k", {"preview"});  // not in pushed
    // "A" is in the recorded names and in the new values, so it is set and not pruned. "KEEP" is
    // on the service but not in the recorded names, so it stays.
    auto r = run(target("vercel:web@my team#preview", {"OLD", "KEEP_NAME_NOT_LISTED", "A"}),
                 vals({{"A", "1"}, {"B", std::string(65'536, 'b')}, {"C", std::string(65'537, 'c')}}), true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{
                                "POST /vercel/v10/projects/web/env?upsert=true&teamId=my+team",
                                "GET " + project + "?decrypt=false&teamId=my+team",
                                "DELETE " + project + "/" + old_preview + "?teamId=my+team",
                                "DELETE " + project + "/" + old_none + "?teamId=my+team",
                            }));
    auto sent = fake.requests();
    // The size limit is inclusive: 65,536 bytes are sent, while the value of 65,537 bytes is left
    // out of the request and reported as skipped.
    EXPECT_EQ(body(sent[0]), (json{{{"key", "A"}, {"value", "1"}, {"type", "encrypted"}, {"target", {"preview"}}},
                                   {{"key", "B"}, {"value", std::string(65'536, 'b')}, {"type", "encrypted"},
                                    {"target", {"preview"}}}}));
    // Parsed JSON ignores the order of keys, so this checks the order in the raw text.
    EXPECT_TRUE(sent[0].body.starts_with(R"([{"key":"A","value":"1","type":"encrypted","target":["preview"]},)"));
    for (const auto& s : sent) {
        EXPECT_EQ(s.all("Accept"), std::vector<std::string>{"application/json"});
        EXPECT_EQ(s.header("X-GitHub-Api-Version"), std::nullopt);
        EXPECT_EQ(s.header("Authorization"), "Bearer tok");
    }
    EXPECT_EQ(r->report.set, (std::vector<std::string>{"A", "B"}));
    // The list comes from the recorded names that are no longer set, so a name the service did not
    // list appears here too.
    EXPECT_EQ(r->report.removed, (std::vector<std::string>{"KEEP_NAME_NOT_LISTED", "OLD"}));
    EXPECT_EQ(r->report.skipped, (std::map<std::string, std::string>{{"C", "larger than 64 KiB, the Vercel limit"}}));
    std::vector<std::string> left;
    // Joins name and environments into one string, which tells several entries of the same name
    // apart; a null list gives "OLDnull".
    for (const auto& v : fake.vercel_vars("web")) left.push_back(v["key"].get<std::string>() + v["target"].dump());
    EXPECT_EQ(left, (std::vector<std::string>{R"(OLD["preview","production"])", "OLDnull", R"(KEEP["preview"])",
                                              R"(A["preview"])", R"(B["preview"])"}));
}

// Entries with a non-string id or name, a target that is no array, or no object at all are passed
// over, not treated as errors. In "e1" the number inside the list is ignored and the remaining
// "production" lies within the target, so this entry alone is deleted.
TEST_F(Pushing, VercelWithoutTeamAndTheReplyShapesItSkips) {
    fake.script("GET", "/vercel/v9/projects/web/env",
                {200, json{{"envs",
                            {{{"key", "OLD"}, {"id", "e1"}, {"target", {"production", 3}}},
                             {{"key", "OLD"}, {"id", 2}, {"target", {"production"}}},
                             {{"key", 1}, {"id", "e3"}, {"target", {"production"}}},
                             "not an object",
                             {{"key", "OLD"}, {"id", "e4"}, {"target", "production"}}}}}
                          .dump()});
    // The entry comes from the scripted list, not from the variables the fake holds, so its delete
    // needs a scripted answer too.
    fake.script("DELETE", "/vercel/v9/projects/web/env/e1", {200, "{}"});
    auto r = run(target("vercel:web", {"OLD"}), {}, true);
    ASSERT_TRUE(r) << r.error().text();
    // Without a team the delete has an empty query, and its "?" remains in the request.
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"GET /vercel/v9/projects/web/env?decrypt=false",
                                                      "DELETE /vercel/v9/projects/web/env/e1?"}));
    // A successful reply in which no list of variables can be found counts as nothing to delete.
    // The push succeeds after the one GET.
    for (std::string reply : {"", "{}", R"({"envs": {}})", "[]", "<html>"}) {
        fake.clear_requests();
        fake.script("GET", "/vercel/v9/projects/web/env", {200, reply});
        EXPECT_EQ(err(run(target("vercel:web", {"OLD"}), {}, true)), "ok") << reply;
        EXPECT_EQ(fake.lines().size(), 1u) << reply;
    }
}

TEST_F(Pushing, VercelEndsOnAFailedDeleteAndRefusesIdsThatLeaveThePath) {
    const std::string id = fake.add_vercel_var("web", "OLD", "o", {"production"});
    // For Vercel a 404 on a delete ends the push, unlike GitHub and Workers, where it means the
    // secret is already gone.
    fake.script("DELETE", "/vercel/v9/projects/web/env/" + id, {404, R"({"error":{"message":"gone"}})"});
    EXPECT_EQ(err(run(target("vercel:web", {"OLD"}), {}, true)),
              "api error (404): DELETE " + fake.vercel() + "/v9/projects/web/env/" + id + ": gone");

    // an id from the reply never walks up the path
    for (std::string bad : {"..", ".", ""}) {
        fake.clear_requests();
        fake.script("GET", "/vercel/v9/projects/web/env",
                    {200, json{{"envs", {{{"key", "OLD"}, {"id", bad}, {"target", {"production"}}}}}}.dump()});
        auto r = run(target("vercel:web", {"OLD"}), {}, true);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "invalid format: \"" + bad + "\" is not a usable path segment");
        // The listing was the last request; the bad id stopped the push before a delete could be
        // sent.
        EXPECT_EQ(fake.lines().size(), 1u) << bad;
    }
}

// A PUT goes to the shared secrets path with the name in its body, while a delete has the name in
// its path. That is why both PUT lines below look alike and the bodies have to be checked to see
// which secret went first.
TEST_F(Pushing, WorkersPutsEachSecretAndIgnoresGoneOnes) {
    fake.add_worker_secret("acct", "w", "OLD");
    fake.add_worker_secret("acct", "w", "NOT_OURS");
    auto r = run(target("cf:acct/w", {"OLD", "MISSING", "A"}),
                 vals({{"A", "1"}, {"B", std::string(5'120, 'b')}, {"C", std::string(5'121, 'c')}}), true);
    ASSERT_TRUE(r) << r.error().text();
    const std::string base = "/cf/client/v4/accounts/acct/workers/scripts/w/secrets";
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{"PUT " + base, "PUT " + base, "DELETE " + base + "/MISSING",
                                                      "DELETE " + base + "/OLD"}));
    auto sent = fake.requests();
    EXPECT_EQ(sent[0].body, R"({"name":"A","text":"1","type":"secret_text"})");
    EXPECT_EQ(body(sent[1])["name"], "B");
    // The limit of 5 KiB is inclusive: 5,120 bytes arrive and 5,121 are skipped. NOT_OURS stays
    // because it is not among the recorded names.
    EXPECT_EQ(fake.worker_secrets("acct", "w"),
              (std::map<std::string, std::string>{{"A", "1"}, {"B", std::string(5'120, 'b')}, {"NOT_OURS", "planted"}}));
    EXPECT_EQ(r->report.skipped,
              (std::map<std::string, std::string>{{"C", "larger than 5 KiB, the Cloudflare Workers limit"}}));
    EXPECT_EQ(r->report.removed, (std::vector<std::string>{"MISSING", "OLD"}));

    // any other refusal of a delete ends the push
    fake.script("DELETE", base + "/OLD", {500, R"({"success":false,"errors":[{"code":1,"message":"boom"}]})"});
    // OLD sorts before ZZZ, so its refusal ends the push before ZZZ is tried. The message is taken
    // from the first entry in "errors".
    EXPECT_EQ(err(run(target("cf:acct/w", {"OLD", "ZZZ"}), {}, true)),
              "api error (500): DELETE " + fake.cloudflare() + "/accounts/acct/workers/scripts/w/secrets/OLD: boom");
}

// Pages takes sets and removals in a single PATCH, where a null value removes the variable. "A" is
// recorded as pushed and also has a new value, so it appears once, with the value and not with
// null.
TEST_F(Pushing, PagesPatchesOneEnvironmentAndSendsNothingWhenIdle) {
    auto r = run(target("cf-pages:acct/site#preview", {"OLD", "A"}),
                 vals({{"A", "1"}, {"B", "2"}, {"BIG", std::string(5'121, 'x')}, {"bad-name", "3"}}), true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(fake.lines(), std::vector<std::string>{"PATCH /cf/client/v4/accounts/acct/pages/projects/site"});
    EXPECT_EQ(element_at(fake.requests(), 0).body,
              R"({"deployment_configs":{"preview":{"env_vars":{"A":{"type":"secret_text","value":"1"},)"
              R"("B":{"type":"secret_text","value":"2"},"OLD":null}}}})");
    EXPECT_EQ(fake.pages_vars("acct", "site", "preview"),
              (json{{"A", {{"type", "secret_text"}, {"value", "1"}}}, {"B", {{"type", "secret_text"}, {"value", "2"}}}}));
    EXPECT_EQ(r->report.skipped, (std::map<std::string, std::string>{
                                     {"BIG", "larger than 5 KiB, the Cloudflare Pages limit"},
                                     {"bad-name", "not a variable name"}}));

    fake.clear_requests();
    // The one item has an unusable name and nothing is pruned, so there is nothing to send. The
    // recorded names must come through unchanged, or a later prune would forget "A".
    auto idle = run(target("cf-pages:acct/site", {"A"}), vals({{"bad-name", "3"}}));
    ASSERT_TRUE(idle) << idle.error().text();
    EXPECT_TRUE(fake.lines().empty());
    EXPECT_EQ(idle->pushed, std::set<std::string>{"A"});
}

// The plan is made before the step that needs a token, so an empty token is no obstacle to a dry
// run. Both kinds of run must give the same report, apart from the flag.
TEST_F(Pushing, ADryRunNeedsNoTokenSendsNothingAndReportsTheRealPlan) {
    const Values v = vals({{"api_key", "a"}, {"github_x", "b"}, {"NEW", "c"}});
    const PushTarget t = target("gh:o/r", {"API_KEY", "OLD"});
    for (bool prune : {false, true}) {
        fake.clear_requests();
        auto dry = run(t, v, prune, true, "");
        ASSERT_TRUE(dry) << dry.error().text();
        EXPECT_TRUE(fake.lines().empty());
        EXPECT_TRUE(dry->report.dry_run);
        EXPECT_EQ(dry->pushed, t.pushed) << "a dry run leaves the pushed set as it was";
        auto real = run(t, v, prune, false);
        ASSERT_TRUE(real) << real.error().text();
        EXPECT_FALSE(real->report.dry_run);
        // Clearing the flag on a copy lets one comparison cover all the other fields.
        PushReport same = dry->report;
        same.dry_run = false;
        EXPECT_EQ(real->report, same);
        // Without a prune the new names are added to the recorded ones, so OLD stays known and can
        // be pruned later. With a prune the set shrinks to the names just sent, API_KEY and NEW.
        EXPECT_EQ(real->pushed, (prune ? std::set<std::string>{"API_KEY", "NEW"}
                                       : std::set<std::string>{"API_KEY", "NEW", "OLD"}));
        EXPECT_EQ(real->report.removed, (prune ? std::vector<std::string>{"OLD"} : std::vector<std::string>{}));
    }
}

TEST_F(Pushing, PruneOfAnEmptySlotRemovesEveryPushedName) {
    auto r = run(target("cf:a/w", {"X", "Y"}), {}, true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->report.removed, (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(r->report.set.empty());
    EXPECT_TRUE(r->pushed.empty());
    fake.clear_requests();
    // a previously pushed name that is now skipped goes too
    auto skipped = run(target("gh:o/r", {"GITHUB_X"}), vals({{"github_x", "v"}}), true);
    ASSERT_TRUE(skipped) << skipped.error().text();
    // The item github_x is refused for GitHub and so is not among the names being set. The
    // recorded GITHUB_X then counts as stale and is deleted.
    EXPECT_EQ(skipped->report.removed, std::vector<std::string>{"GITHUB_X"});
    EXPECT_EQ(fake.lines(), std::vector<std::string>{"DELETE /gh/repos/o/r/secrets/GITHUB_X"});
}

TEST_F(Pushing, NeedsATokenAndAnAddressThatCanCarryIt) {
    for (std::string token : {"", "  \t\n"}) {
        EXPECT_EQ(err(run(target("vercel:web"), vals({{"A", "1"}}), false, false, token)), "no API token for Vercel");
        // There are no values here, yet the blank token is still refused: the token is checked
        // before the push finds that it has nothing to send.
        EXPECT_EQ(err(run(target("cf-pages:a/p"), {}, false, false, token)), "no API token for Cloudflare Pages");
    }
    ep.github = "http://192.0.2.1";  // never contacted: refused before sending
    auto r = run(target("gh:o/r"), vals({{"A", "1"}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Http);
    EXPECT_EQ(r.error().message(), "the server address must use https unless the server is on this computer");
    ep.github = "ftp://127.0.0.1";
    // An address on this computer does not excuse a wrong scheme; plain http is the one exception
    // made for a local server.
    EXPECT_EQ(error_in(run(target("gh:o/r"), vals({{"A", "1"}}))).kind(), Error::Kind::Http);
    EXPECT_TRUE(fake.lines().empty());

    // a stored repository without "/" (reading a target never makes one)
    PushTarget odd = target("gh:o/r");
    // parse_spec refuses a repository without "/", so the field is changed after parsing to reach
    // the check that push makes itself.
    std::get<Github>(odd.provider.dest).repo = "solo";
    EXPECT_EQ(err(run(odd, vals({{"A", "1"}}))), "invalid format: repo is OWNER/REPO");

    // nothing listens there any more: the transport's error
    std::string closed;
    {
        // The fake goes away at the end of this block, and what remains is an address that was in
        // use a moment ago.
        PushFake gone;
        closed = gone.cloudflare();
    }
    ep.cloudflare = closed;
    auto down = run(target("cf:a/w"), vals({{"A", "1"}}));
    ASSERT_FALSE(down);
    // A connection that fails is of kind Http; kind Api is for a service that answered with a
    // refusal.
    EXPECT_EQ(down.error().kind(), Error::Kind::Http);
}

TEST_F(Pushing, RefusalsGiveTheServicesMessage) {
    const std::string path = "/vercel/v10/projects/web/env";
    // Has a "{}" for the status, filled in for each case below. The target names a team, so the
    // real URL has a query, but the error shows the address without it.
    const std::string shown = "api error ({}): POST " + fake.vercel() + "/v10/projects/web/env: ";
    const std::string html = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>" +
                             std::string(2000, 'x') + "</body></html>";
    struct Case {
        int status;
        std::string body;
        std::string content_type;
        std::string detail;
    };
    // The text comes from error.message if that is a string, so "first" wins over "second".
    // Otherwise a top-level message or the message of the first entry in "errors" is used. If none
    // of them is a string, the body itself is shown, cut to 300 characters, which also covers HTML
    // pages and JSON that breaks off.
    const Case cases[] = {
        {401, R"({"error": {"message": "Bad credentials", "code": "forbidden"}})", "application/json",
         "Bad credentials"},
        {403, R"({"message": "Resource not accessible"})", "application/json", "Resource not accessible"},
        {400, R"({"success": false, "errors": [{"code": 10000, "message": "Authentication error"}, {"message": "2nd"}]})",
         "application/json", "Authentication error"},
        {404, R"({"error": {"message": "first"}, "message": "second"})", "application/json", "first"},
        {422, R"({"error": {"message": 5}, "message": "falls through"})", "application/json", "falls through"},
        {422, R"({"error": "a string", "errors": [], "message": null})", "application/json",
         R"({"error": "a string", "errors": [], "message": null})"},
        {500, R"({"errors": ["not an object"]})", "application/json", R"({"errors": ["not an object"]})"},
        {502, html, "text/html", html.substr(0, 300)},
        {503, "{\"message\": \"cut", "application/json", "{\"message\": \"cut"},
        {500, "bad \xff\xfe utf-8", "text/plain", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8"},
        {500, std::string(400, '\xe2'), "text/plain", [] {
             // Each 0xE2 byte opens a sequence that is not completed, so each becomes one
             // replacement character of three bytes. The cut counts characters: of the 400, 300
             // remain, which is 900 bytes.
             std::string s;
             for (int i = 0; i < 300; ++i) s += "\xEF\xBF\xBD";
             return s;
         }()},
        {500, std::string(1 << 20, 'h'), "text/html", std::string(300, 'h')},
        {429, "", "text/plain", ""},
    };
    for (const auto& c : cases) {
        fake.script("POST", path, {c.status, c.body, c.content_type});
        auto r = run(target("vercel:web@acme"), vals({{"A", "1"}}));
        ASSERT_FALSE(r) << c.body.substr(0, 80);
        EXPECT_EQ(r.error().kind(), Error::Kind::Api);
        EXPECT_EQ(r.error().status(), c.status);
        // Stays empty even for replies that hold a "code" of their own, such as "forbidden"; a
        // service's code is not passed on as one of ours.
        EXPECT_EQ(r.error().code(), std::nullopt);
        EXPECT_EQ(r.error().text(), fmt::format(fmt::runtime(shown), c.status) + c.detail) << c.body.substr(0, 80);
    }
}

TEST_F(Pushing, RepliesOfTwoHundredAreReadLeniently) {
    auto http = Http::make("  tok  ").value();
    EXPECT_EQ(http.token.view(), "tok");
    const std::string url = fake.vercel() + "/v9/x";
    struct Case {
        int status;
        std::string body;
        json want;
    };
    // A successful status with a body that cannot be read gives null, not an error, because the
    // service has already accepted the request. The 200 nested arrays are valid JSON but still
    // read as null, so the depth of a reply is bounded.
    const Case cases[] = {
        {200, "", nullptr},
        {204, "", nullptr},
        {200, "<html>ok</html>", nullptr},
        {200, "{\"a\": ", nullptr},
        {200, std::string(200, '[') + std::string(200, ']'), nullptr},
        {201, R"({"a": [1, "b"]})", json{{"a", {1, "b"}}}},
    };
    for (const auto& c : cases) {
        // The script is registered without a query although the request adds "?q=1": the fake
        // matches on the path.
        fake.script("GET", "/vercel/v9/x", {c.status, c.body, "application/json"});
        auto r = testing::block_on(rt, http.send(api::Method::Get, url + "?q=1", std::nullopt));
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(*r, c.want) << c.body;
    }
    // past the client's body limit: a clean transport error
    fake.script("GET", "/vercel/v9/x", {200, std::string((std::size_t(64) << 20) + 1, ' ')});
    // The body is 67,108,865 bytes, one more than 64 MiB. Unlike unreadable JSON, this is a
    // failure, since the reply could not be received in full.
    auto huge = testing::block_on(rt, http.send(api::Method::Get, url, std::nullopt));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), Error::Kind::Http);
}

TEST_F(Pushing, RequestsGoStrictlyOneAfterAnother) {
    const std::string base = "/cf/client/v4/accounts/a/workers/scripts/w/secrets";
    // The last field holds back the answer until `release` is called.
    fake.script("PUT", base, {200, "{}", "application/json", true});
    // `run` blocks until the push ends, so it needs its own thread while this one watches the
    // fake.
    auto running = std::async(std::launch::async, [&] { return run(target("cf:a/w"), vals({{"A", "1"}, {"B", "2"}})); });
    ASSERT_TRUE(fake.wait_for(1));
    // while the first answer is held, nothing else goes out
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // That a request was not sent can be seen only by giving it time to arrive, hence the pause
    // above.
    EXPECT_EQ(fake.requests().size(), 1u);
    fake.release();
    // Puts a limit on the wait, so a push that hangs fails the test and does not stall the whole
    // run.
    auto r = testing::within("the push", [&] { return running.get(); });
    ASSERT_TRUE(r) << r.error().text();
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(body(sent[0])["name"], "A");
    EXPECT_EQ(body(sent[1])["name"], "B");
}

// ---- a pushed target travels with the vault ----

TEST(PushSync, TargetsRoundTripAndAgreeOnBothDevices) {
    testing::TestServer server;
    PushFake fake;
    runtime::Runtime rt;
    auto http = api::HttpClient::make(api::api_settings()).value();
    const std::string token = server.add_account("ana@example.com");
    const auto api_client = api::ApiClient::with_http(server.base(), SecretString(token), http);
    // Both books sync with the same account and the same key, as two devices of one user would.
    // `b` starts empty and learns of the vault through its first sync.
    const crypto::Key32 secrets_key = crypto::Key32::random();
    secrets::SecretsBook a, b;
    FixedClock clock{t0};

    const ProjectId vault = a.create_vault("Web", clock).value();
    const EnvId env = a.resolve_vault("Web").value().second;
    ASSERT_TRUE(a.set_item(vault, env, "API_KEY", SecretItem::make("k1"), clock));
    ASSERT_TRUE(set_target(a, vault, "site", env, parse_spec("gh:octo/site").value(), SecretString("tb://API_KEY"),
                           clock));

    // push as the commands do: values from the slot, the result recorded in the target
    PushTarget& t = a.projects.at(vault).manifest.push_targets.at("site");
    Values values;
    for (auto& [name, value] : a.env_data(vault, env).values()) values.emplace(name, SecretString(value));
    const auto tok = resolve_credential(a, vault, t, [](std::string_view) { return std::nullopt; }).value();
    auto pushed = testing::block_on(rt, push("site", tok, t, std::move(values),
                                   Endpoints{fake.vercel(), fake.cloudflare(), fake.github()}, false, false))
                      .value();
    EXPECT_EQ(fake.github_secrets("octo/site"), (std::map<std::string, std::string>{{"API_KEY", "k1"}}));
    t.pushed = pushed.pushed;
    t.last_pushed_at = clock.now();
    // The clock has not moved since the target was set, so its plain time would equal the old
    // stamp. next_stamp goes past it, which lets a merge prefer the record that knows about the
    // push.
    t.updated_at = item_ops::next_stamp(t.updated_at, clock);

    // An ASSERT returns from the lambda alone, so after a failed sync the test goes on and the
    // later checks run as well.
    auto sync = [&](secrets::SecretsBook& book) {
        auto r = testing::block_on(rt, secrets::sync(api_client, secrets_key, book, clock));
        ASSERT_TRUE(r) << r.error().text();
    };
    sync(a);
    sync(b);
    EXPECT_EQ(b.projects.at(vault).manifest.push_targets, a.projects.at(vault).manifest.push_targets);
    EXPECT_EQ(b.projects.at(vault).manifest.push_targets.at("site").pushed, std::set<std::string>{"API_KEY"});

    // a change on each device: the later one wins on both
    clock.advance(5);
    // Same provider as before, so the pushed names are kept while the credential is replaced. This
    // change is 5 units before the removal on the other device and must lose to it.
    ASSERT_TRUE(set_target(a, vault, "site", env, parse_spec("gh:octo/site").value(), SecretString("other"), clock));
    ASSERT_TRUE(set_target(a, vault, "docs", env, parse_spec("vercel:docs").value(), {}, clock));
    clock.advance(5);
    ASSERT_TRUE(remove_target(b, vault, "site", clock));
    sync(b);
    sync(a);
    // `b` needs a second turn. Its first sync sends the tombstone, the sync of `a` takes that in
    // and sends "docs", and "docs" reaches `b` only now.
    sync(b);
    const auto& on_a = a.projects.at(vault).manifest.push_targets;
    EXPECT_EQ(on_a, b.projects.at(vault).manifest.push_targets);
    EXPECT_TRUE(on_a.at("site").deleted);
    // The winning record replaces the other as a whole, so the credential "other", saved on `a`
    // just before, does not survive in the tombstone.
    EXPECT_FALSE(on_a.at("site").credential);
    EXPECT_EQ(on_a.at("site").pushed, std::set<std::string>{"API_KEY"});
    EXPECT_FALSE(on_a.at("docs").deleted);
}

}  // namespace
}  // namespace tb::devtools::push
