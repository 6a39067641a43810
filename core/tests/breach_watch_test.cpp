/*
 * Checks how leaked passwords are remembered between audits: a book of four password items is
 * paired with hand-made audit reports, and the sets inside BreachWatch are compared after calls of
 * record. A leak is known by its fingerprint, a hash over vault, slot, name and password, so an
 * unchanged item is reported once and a changed password counts as another leak. Steps within a
 * record test build on one another, because the same watch and book carry over. Separate tests
 * cover the daily interval and the stored JSON form.
 */
#include "breach_watch.hpp"

#include <gtest/gtest.h>

#include "audit.hpp"
#include "item_ops_fixture.hpp"
#include "record_codec.hpp"
#include "store.hpp"

namespace tb::breach_watch {
namespace {

using items_test::t0;

struct Leaks : items_test::ThreeVaults {
    Leaks() {
        for (const char* name : {"a", "b", "c", "d"}) {
            auto it = items_test::item(std::string("pw-") + name);
            it.kind = secrets::ItemKind::password;
            put(home, name, it);
        }
    }
    // A report as the leak-checking audit gives it, with these counts by
    // item name (the rest found nowhere).
    audit::Report checked(std::map<std::string, std::uint64_t> counts, bool ok = true) const {
        // The findings come from the book as it stands now, so whether a test calls this before or
        // after an edit decides what the report names.
        auto found = audit::collect(book);
        for (auto& f : found) f.pwned = counts.contains(f.name) ? counts.at(f.name) : 0;
        audit::Report r;
        r.checked = found.size();
        r.breaches_checked = ok;
        r.findings = std::move(found);
        return r;
    }
    // Hashes the password the book holds at this moment, so a print from before a password change
    // must be taken before the new item is put.
    std::string print(const std::string& name) const {
        audit::Finding f;
        f.vault_id = home;
        f.env = env(home);
        f.name = name;
        return fingerprint(f, at(home, name)->value.view());
    }
};

std::vector<std::string> names(const std::vector<audit::Finding>& fs) {
    std::vector<std::string> out;
    for (const auto& f : fs) out.push_back(f.name);
    return out;
}

TEST(BreachFingerprint, FramesEachField) {
    audit::Finding f;
    f.vault_id = items_test::pid(1);
    f.env = items_test::eid(2);
    f.name = "github";
    // SHA-256 over (len u64 LE, bytes) of vault id text, slot id text, name, password.
    crypto::Bytes framed;
    const std::string parts[] = {f.vault_id.to_string(), f.env.to_string(), "github", "hunter2"};
    for (const std::string& part : parts) {
        std::uint64_t n = part.size();
        // Low byte first, whatever the host's byte order: the length 6 of "github" becomes 06
        // followed by seven zero bytes.
        for (int i = 0; i < 8; ++i, n >>= 8) framed.push_back(static_cast<std::uint8_t>(n));
        framed.insert(framed.end(), part.begin(), part.end());
    }
    auto expect = store::hex(crypto::sha256(framed));
    EXPECT_EQ(fingerprint(f, "hunter2"), expect);
    EXPECT_EQ(expect.size(), 64u);
    // The framing keeps the parts apart: moving a byte between name and
    // password gives another print.
    audit::Finding g = f;
    // Both pairs join to "githubhunter2"; only the framed lengths, 6 and 7 against 7 and 6, make
    // the hashed bytes differ.
    g.name = "githubh";
    EXPECT_NE(fingerprint(g, "unter2"), expect);
    EXPECT_NE(fingerprint(f, "hunter3"), expect);
}

TEST(BreachWatchRecord, ReportsOnlyFreshLeaks) {
    Leaks l;
    BreachWatch w{.enabled = true};
    // Nothing is notified yet, so each of the three leaks is fresh; d gets a count of 0 and stays
    // out.
    auto first = w.record(l.book, l.checked({{"a", 5}, {"b", 1}, {"c", 9}}), t0, false);
    EXPECT_EQ(names(first), (std::vector<std::string>{"a", "b", "c"}));
    const std::set<std::string> three{l.print("a"), l.print("b"), l.print("c")};
    EXPECT_EQ(w.notified, three);
    EXPECT_EQ(w.unseen, three);
    EXPECT_EQ(w.last_checked, t0);

    // The same leaks again: nothing new, unseen kept.
    EXPECT_TRUE(w.record(l.book, l.checked({{"a", 5}, {"b", 1}, {"c", 9}}), t0.plus_secs(10), false).empty());
    EXPECT_EQ(w.unseen, three);
    EXPECT_EQ(w.last_checked, t0.plus_secs(10));
    // Empties unseen alone. The prints stay in notified, which keeps the next record from
    // returning the same leaks again.
    w.mark_seen();
    EXPECT_TRUE(w.unseen.empty());
    EXPECT_EQ(w.notified, three);
    EXPECT_TRUE(w.record(l.book, l.checked({{"a", 5}, {"b", 1}, {"c", 9}}), t0.plus_secs(20), false).empty());
    EXPECT_TRUE(w.unseen.empty());

    // b's password changes to another leaked one: fresh again, its old print gone.
    const std::string old_b = l.print("b");
    // This is a copy, so the book changes at the put, which has to come before checked and print
    // are called for the new password.
    auto b = *l.at(l.home, "b");
    b.value = crypto::SecretString("pw-b-new");
    l.put(l.home, "b", b);
    auto again = w.record(l.book, l.checked({{"a", 5}, {"b", 2}, {"c", 9}}), t0.plus_secs(30), false);
    EXPECT_EQ(names(again), std::vector<std::string>{"b"});
    EXPECT_EQ(w.unseen, std::set<std::string>{l.print("b")});
    EXPECT_FALSE(w.notified.contains(old_b));
    EXPECT_TRUE(w.notified.contains(l.print("b")));

    // c stops leaking: it leaves both sets.
    w.record(l.book, l.checked({{"a", 5}, {"b", 2}}), t0.plus_secs(40), false);
    // Without a count c is back at 0, and its print is dropped although the item and its password
    // are unchanged.
    EXPECT_EQ(w.notified, (std::set<std::string>{l.print("a"), l.print("b")}));
    EXPECT_EQ(w.unseen, std::set<std::string>{l.print("b")});
}

TEST(BreachWatchRecord, FailedLookupsAndVanishedItemsChangeNothing) {
    Leaks l;
    BreachWatch w{.enabled = true};
    w.record(l.book, l.checked({{"a", 5}}), t0, false);
    const BreachWatch before = w;
    // b is newly leaked here, but breaches_checked is false, so the report must leave the whole
    // state alone, last_checked included.
    EXPECT_TRUE(w.record(l.book, l.checked({{"a", 5}, {"b", 3}}, false), t0.plus_secs(86400), false).empty());
    EXPECT_EQ(w, before);
    EXPECT_TRUE(w.due(t0.plus_secs(86400))) << "still due after a failed check";

    // The report names items the book no longer holds live.
    auto report = l.checked({{"a", 5}, {"b", 3}, {"d", 4}});
    // The report is already built and keeps its leaked b and d. Now d stays in the book marked as
    // deleted, while b is erased from its slot altogether.
    auto d = *l.at(l.home, "d");
    d.deleted = true;
    l.put(l.home, "d", d);
    l.book.projects.at(l.home).envs.at(l.env(l.home)).items.erase("b");
    auto fresh = w.record(l.book, report, t0.plus_secs(100), false);
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(w.notified, std::set<std::string>{l.print("a")});

    // A missing slot or vault counts as missing too.
    auto ghost = report.findings.front();
    ghost.env = items_test::eid(0x99);
    // The single finding points at a slot id put in by hand, and a itself is no longer listed, so
    // the last print goes too.
    audit::Report only_ghost{1, true, {ghost}};
    EXPECT_TRUE(w.record(l.book, only_ghost, t0.plus_secs(200), false).empty());
    EXPECT_TRUE(w.notified.empty());
}

TEST(BreachWatchRecord, SeenClearsUnseenWithoutAddingFresh) {
    Leaks l;
    BreachWatch w{.enabled = true};
    w.record(l.book, l.checked({{"a", 5}}), t0, false);
    // With true as the last argument b is still returned and kept in notified, but unseen ends
    // empty, even of a from the first call.
    auto fresh = w.record(l.book, l.checked({{"a", 5}, {"b", 1}}), t0.plus_secs(5), true);
    EXPECT_EQ(names(fresh), std::vector<std::string>{"b"});
    EXPECT_TRUE(w.unseen.empty());
    EXPECT_EQ(w.notified, (std::set<std::string>{l.print("a"), l.print("b")}));
}

TEST(BreachWatchDue, FollowsTheDailyInterval) {
    EXPECT_EQ(check_every(), std::chrono::hours(24));
    struct Case {
        bool enabled;
        std::optional<std::int64_t> checked_ago;  // seconds before now; negative is the future
        bool due;
    };
    // The limit is inclusive: 86399 seconds is too early, 86400 is due. A last check in the future
    // is due as well, so a clock that was set back cannot hold up the next check. A disabled watch
    // is not due, however old its last check.
    const Case cases[] = {
        {false, std::nullopt, false}, {true, std::nullopt, true}, {true, 23 * 3600 + 59 * 60, false},
        {true, 86399, false},         {true, 86400, true},        {true, -3600, true},
        {false, 86400 * 3, false},    {true, 0, false},
    };
    const Time now = t0.plus_secs(7 * 86400);
    for (const auto& c : cases) {
        BreachWatch w{.enabled = c.enabled};
        // The sign is turned round: 86400 gives a time one day before now, -3600 one hour after
        // it. Without a value the time stays unset, as before a first check.
        if (c.checked_ago) w.last_checked = now.plus_secs(-*c.checked_ago);
        EXPECT_EQ(w.due(now), c.due) << c.enabled << " " << c.checked_ago.value_or(-1);
    }
}

TEST(BreachWatchJson, ReadsAndWritesItsStoredForm) {
    auto empty = json::from_text<BreachWatch>("{}").value();
    EXPECT_EQ(empty, BreachWatch{});
    EXPECT_FALSE(empty.enabled);
    json::Out out;
    json::write_text(out, empty);
    // An unset time is left out of the text, not written as null.
    EXPECT_EQ(out.view(), R"({"enabled":false,"notified":[],"unseen":[]})");

    // The unknown member x is skipped, the repeated a collapses in the set, and 10:00 at +02:00 is
    // written back as 08:00 UTC.
    auto full = json::from_text<BreachWatch>(
                    R"({"unseen":["b"],"x":1,"notified":["b","a","a"],"last_checked":"2024-05-01T10:00:00+02:00","enabled":true})")
                    .value();
    json::Out again;
    json::write_text(again, full);
    EXPECT_EQ(again.view(),
              R"({"enabled":true,"last_checked":"2024-05-01T08:00:00Z","notified":["a","b"],"unseen":["b"]})");

    const std::pair<const char*, const char*> refused[] = {
        {R"({"enabled":true,"enabled":false})", "duplicate field `enabled`"},
        {R"({"notified":"a"})", "invalid type"},
        {R"({"last_checked":"yesterday"})", ""},
        {R"({"enabled":null})", "invalid type"},
    };
    for (auto [text, err] : refused) {
        auto r = json::from_text<BreachWatch>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().message().find(err), std::string::npos) << text << ": " << r.error().message();
    }
    // Null for the time is no time.
    EXPECT_FALSE(json::from_text<BreachWatch>(R"({"last_checked":null})").value().last_checked);
}

}  // namespace
}  // namespace tb::breach_watch
