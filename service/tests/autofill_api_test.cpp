// The AutoFill command family through the command envelope.
#include <gtest/gtest.h>

#include "autofill/item_ref.hpp"
#include "b64.hpp"
#include "book.hpp"
#include "browser_calls.hpp"
#include "fixed_time.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::service {
namespace {

using test::browse;
using test::Computer;
using test::file_bytes;
using test::save_login;
using test_time::t0;

// A passkey made through the browser request for "example.com".
std::string create_passkey(Computer& c, std::string user) {
    // The request names no relying party, so the "example.com" that the tests find in the list
    // comes from the origin. The user's id is the encoded user name, and the display name gets a
    // "D " in front so that the two names can be told apart in the list.
    json::Value request{{"type", "passkey_create"},
                        {"origin", "https://example.com"},
                        {"options",
                         {{"user", {{"id", b64::enc(std::string_view(user))}, {"name", user}, {"displayName", "D " + user}}},
                          {"challenge", "AAAA"}}}};
    auto r = browse(c, request);
    EXPECT_EQ(r["changed"], true) << r;
    // The credential id, whose first ten characters also appear in the name of the stored item.
    return r["ok"]["credential"]["id"];
}

struct AutofillCommands : ::testing::Test {
    Computer c;
    FixedClock clock{t0};
    void SetUp() override {
        c.create_vault();
        // The service keeps the address of the fixture's clock, so advancing that clock moves the
        // time the commands see.
        c.service().clock = &clock;
    }
};

TEST_F(AutofillCommands, SnapshotTimesDifferDigestsDoNot) {
    browse(c, save_login("https://shop.example/", "ann", "pw1"));
    create_passkey(c, "ann");
    auto first = c.must("autofill_snapshot");
    const std::string digest = c.must("autofill_snapshot_digest");
    // 90 seconds take the snapshot's time from 10:00:00 to 10:01:30. The digest must not cover
    // that time, or it would change with each call although no item did.
    clock.advance(90);
    auto second = c.must("autofill_snapshot");
    EXPECT_EQ(first["generated_at"], "2025-03-01T10:00:00Z");
    EXPECT_EQ(second["generated_at"], "2025-03-01T10:01:30Z");
    EXPECT_EQ(c.must("autofill_snapshot_digest"), digest);
    ASSERT_EQ(first["logins"].size(), 1u);
    // A login without a one-time code has no such key at all, rather than a null one.
    EXPECT_FALSE(first["logins"][0].contains("totp"));
    EXPECT_EQ(first["logins"][0]["password"], "pw1");
    EXPECT_EQ(first["passkeys"].size(), 1u);
    // 64 lowercase hex digits, which is 32 bytes.
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);

    // The same site and user with only another password: that alone must give another digest.
    browse(c, save_login("https://shop.example/", "ann", "pw2"));
    EXPECT_NE(c.must("autofill_snapshot_digest"), digest);
}

TEST_F(AutofillCommands, SummaryAndPasskeys) {
    EXPECT_EQ(c.must("autofill_summary"), json::Value::parse(R"({"logins":0,"passkeys":0})"));
    browse(c, save_login("https://shop.example/", "ann", "pw1"));
    // Saved as an item but not counted: the summary below still says one login.
    browse(c, {{"type", "save_sign_in_with"}, {"url", "https://app.example/"}, {"provider", "github"}});
    const std::string credential = create_passkey(c, "ann");
    EXPECT_EQ(c.must("autofill_summary"), json::Value::parse(R"({"logins":1,"passkeys":1})"));
    auto listed = c.must("autofill_passkeys");
    ASSERT_EQ(listed.size(), 1u) << listed;
    const json::Value& p = listed[0];
    // The exact number matters. The five fields are the id, the site, the two user names and the
    // creation time, so a key or other secret added to the list would fail here.
    EXPECT_EQ(p.size(), 5u) << p;
    EXPECT_EQ(p["rp_id"], "example.com");
    EXPECT_EQ(p["user_name"], "ann");
    EXPECT_EQ(p["user_display_name"], "D ann");
    EXPECT_TRUE(Time::parse(p["created_at"].get<std::string>())) << p;
    // The id handed to the caller is an encoded reference to the stored item by project,
    // environment and name, so it can be decoded and changed by the tests below.
    auto ref = autofill::ItemRef::decode(p["id"].get<std::string>());
    ASSERT_TRUE(ref) << p;
    EXPECT_TRUE(ref->name.starts_with("passkey example.com " + credential.substr(0, 10))) << ref->name;

    EXPECT_EQ(c.must("autofill_delete_passkey", {{"id", p["id"]}}), json::Value::object());
    EXPECT_EQ(c.must("autofill_passkeys"), json::Value::array());
    EXPECT_EQ(c.must("autofill_summary")["passkeys"], 0);
    // The deleted item keeps its version in the history, as any deletion does.
    auto cfg = c.service().cfg().value();
    EXPECT_FALSE(cfg->secrets.item_history(ref->project, ref->env, ref->name).empty());
}

TEST_F(AutofillCommands, DeletePasskeyRefusals) {
    const auto before = file_bytes(c);
    // A missing id and one of the wrong type get the same bare answer, the name of the parameter.
    EXPECT_EQ(c.call("autofill_delete_passkey").error(), "id");
    EXPECT_EQ(c.call("autofill_delete_passkey", {{"id", 5}}).error(), "id");
    // The shape is checked before the parts: a text without slashes is a bad item id, while
    // "x/y/name" has the right shape and fails at its first part, the project.
    EXPECT_EQ(c.call("autofill_delete_passkey", {{"id", "no slashes"}}).error(), "invalid format: bad item id");
    EXPECT_EQ(c.call("autofill_delete_passkey", {{"id", "x/y/name"}}).error(), "invalid format: bad project id");
    create_passkey(c, "ann");
    const auto with_passkey = file_bytes(c);
    auto ref = autofill::ItemRef::decode(element_at(c.must("autofill_passkeys"), 0)["id"].get<std::string>()).value();
    // Project and environment stay real and only the name is wrong, so the refusal comes from
    // looking the item up and not from reading the id.
    ref.name = "passkey nobody";
    auto missing = c.call("autofill_delete_passkey", {{"id", ref.encode()}});
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().starts_with("not found")) << missing;
    EXPECT_EQ(file_bytes(c), with_passkey);
    // Making the passkey did change the file, which shows that the comparison above can notice a
    // write.
    EXPECT_NE(before, with_passkey);
}

TEST_F(AutofillCommands, DeletePasskeyDeletesOnlyAPasskey) {
    create_passkey(c, "ann");
    auto ref = autofill::ItemRef::decode(element_at(c.must("autofill_passkeys"), 0)["id"].get<std::string>()).value();
    const char* kinds[] = {"password", "note", "api_key", "ssh_key", "text", "server"};
    auto added = c.service().edit_book([&](secrets::SecretsBook& book) -> Outcome<void> {
        // Each item is named after its kind and put beside the passkey, in the same project and
        // environment.
        for (const char* kind : kinds) {
            auto item = secrets::SecretItem::make("value");
            item.kind = secrets::ItemKind::parse(kind).value();
            // The first item that cannot be set fails the whole edit, and then none of them is
            // stored.
            if (auto r = book.set_item(ref.project, ref.env, kind, item); !r) return std::unexpected(Failure(error_in(r)));
        }
        return {};
    });
    // Without the items the calls below would be refused as not found, and their kind would not be
    // tested.
    ASSERT_TRUE(added) << added.error().chained();
    const auto before = file_bytes(c);
    for (const char* kind : kinds) {
        // The reference points at an item that exists, so its kind is the only thing left to
        // refuse.
        auto other = ref;
        other.name = kind;
        EXPECT_EQ(c.call("autofill_delete_passkey", {{"id", other.encode()}}).error(), "not a passkey") << kind;
    }
    EXPECT_EQ(file_bytes(c), before);
    auto book = c.service().book().value();
    // Looks at the live items in memory too, as an unchanged file alone would not show a deletion
    // that was never saved.
    for (const char* kind : kinds) EXPECT_NE(book.projects.at(ref.project).envs.at(ref.env).get(kind), nullptr) << kind;
    // The passkey itself, beside them, still goes.
    EXPECT_EQ(c.must("autofill_delete_passkey", {{"id", ref.encode()}}), json::Value::object());
    EXPECT_EQ(c.must("autofill_passkeys"), json::Value::array());
}

TEST_F(AutofillCommands, ApplyReadsEveryOperationFirst) {
    const auto before = file_bytes(c);
    // An empty list is a valid call, and it does not save.
    EXPECT_EQ(c.must("autofill_apply", {{"ops", json::Value::array()}}),
              json::Value::parse(R"({"applied":0,"skipped":[]})"));
    EXPECT_EQ(file_bytes(c), before);

    // Comes first in two of the lists below, ahead of a malformed operation. If operations were
    // applied as they are read, this login would be stored before the error is met.
    const json::Value good{{"op", "save_login"}, {"url", "https://shop.example/"}, {"username", "ann"}, {"password", "pw"}};
    // The error must begin with one text and contain the other, usually the field or operation it
    // complains about.
    struct Case {
        json::Value ops;
        std::string_view starts;
        std::string_view names;
    };
    // In order: a login without its user name, an entry without an operation, an unknown
    // operation, a passkey operation without the passkey, a single object in place of the list,
    // and null.
    const Case cases[] = {
        {json::Value::array({good, {{"op", "save_login"}, {"url", "https://x.example/"}, {"password", "pw"}}}),
         "ops: ", "`username`"},
        {json::Value::array({good, {{"url", "https://x.example/"}}}), "ops: ", "`op`"},
        {json::Value::array({{{"op", "save_nothing"}}}), "ops: ", "save_nothing"},
        {json::Value::array({{{"op", "save_passkey"}}}), "ops: ", "`passkey`"},
        {good, "ops: ", ""},
        {nullptr, "ops: ", ""},
    };
    for (const auto& k : cases) {
        auto r = c.call("autofill_apply", {{"ops", k.ops}});
        EXPECT_TRUE(r.error().starts_with(k.starts)) << k.ops << " " << r;
        EXPECT_NE(r.error().find(k.names), std::string::npos) << k.ops << " " << r;
    }
    EXPECT_TRUE(c.call("autofill_apply").error().starts_with("ops: "));
    EXPECT_EQ(file_bytes(c), before);
    // The login of the good operation is not in memory either.
    EXPECT_EQ(c.must("autofill_summary")["logins"], 0);

    // Only failing operations: their texts, and nothing written.
    const json::Value failing = json::Value::array({
        {{"op", "save_login"}, {"url", "https://shop.example/"}, {"username", "ann"}, {"password", ""}},
        {{"op", "save_login"}, {"url", "ftp://shop.example/"}, {"username", "ann"}, {"password", "pw"}},
    });
    // These operations are well formed and fail only on their content. They are reported under
    // "skipped" and the call succeeds, whereas a malformed one above refuses the whole call.
    auto report = c.must("autofill_apply", {{"ops", failing}});
    EXPECT_EQ(report["applied"], 0);
    ASSERT_EQ(report["skipped"].size(), 2u) << report;
    EXPECT_EQ(report["skipped"][0], "invalid format: empty password");
    EXPECT_EQ(file_bytes(c), before);

    // A good one among them is applied and saved.
    json::Value mixed = failing;
    // Appended last, so it is reached only if the two failures before it do not stop the run.
    mixed.push_back(good);
    report = c.must("autofill_apply", {{"ops", mixed}});
    EXPECT_EQ(report["applied"], 1);
    EXPECT_EQ(report["skipped"].size(), 2u);
    EXPECT_NE(file_bytes(c), before);
    // Locking and unlocking reads the vault from its file again, so the count below is of what was
    // saved.
    c.must("lock");
    c.must("unlock", {{"vault_key", c.vault_key()}});
    EXPECT_EQ(c.must("autofill_summary")["logins"], 1);
}

// No vault is made at first, and the commands already answer "locked".
TEST(AutofillVaults, LockedAndScoped) {
    Computer c;
    const char* names[] = {"autofill_snapshot", "autofill_snapshot_digest", "autofill_apply",
                           "autofill_passkeys", "autofill_delete_passkey",  "autofill_summary"};
    for (const char* name : names) {
        json::Value params = json::Value::object();
        // The two commands that need parameters get well-formed ones, so that "locked" cannot be
        // hidden behind a complaint about them.
        if (std::string_view(name) == "autofill_apply") params["ops"] = json::Value::array();
        if (std::string_view(name) == "autofill_delete_passkey")
            params["id"] = autofill::ItemRef{"n", ProjectId::random(), EnvId::random()}.encode();
        EXPECT_EQ(c.call(name, params).error(), "locked") << name;
    }
    // An unknown name is told apart from a known command even while locked.
    EXPECT_EQ(c.call("autofill_nope").error(), "unknown method autofill_nope");

    // Now unlocked, but linked to part of the account only. Counting, listing and the digest
    // answer as for an empty vault, while the snapshot and applying are refused.
    test::link_scoped(c);
    const auto before = file_bytes(c);
    EXPECT_EQ(c.must("autofill_summary"), json::Value::parse(R"({"logins":0,"passkeys":0})"));
    EXPECT_EQ(c.must("autofill_passkeys"), json::Value::array());
    EXPECT_EQ(c.must("autofill_snapshot_digest").get<std::string>().size(), 64u);
    EXPECT_EQ(c.call("autofill_snapshot").error(), "autofill needs the full vault on this device");
    // Even the empty list is refused here, although a full vault accepts it and applies nothing.
    EXPECT_EQ(c.call("autofill_apply", {{"ops", json::Value::array()}}).error(),
              "autofill needs the full vault on this device");
    EXPECT_EQ(file_bytes(c), before);
}

}  // namespace
}  // namespace tb::service
