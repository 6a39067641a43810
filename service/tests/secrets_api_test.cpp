// The "secrets_" family through the command envelope, as tb_call drives it:
// replies compared as parsed JSON.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "book.hpp"
#include "calls.hpp"
#include "fixed_time.hpp"
#include "secrets_api.hpp"
#include "secrets_server.hpp"
#include "test_server.hpp"
#include "tokens.hpp"
#include "vault.hpp"

namespace tb::service {
namespace {

using secrets::SecretItem;
using secrets::SecretsBook;
using test::Computer;
using test_time::t0;

// GoogleTest builds a new fixture for each test, so the computer, its vault and its clock start
// fresh and no test depends on what another one stored.
struct SecretsCommands : ::testing::Test {
    Computer c;
    // Starts at t0 and moves when a test advances it, so the times written by a test don't depend
    // on how fast it runs.
    FixedClock clock{t0};

    void SetUp() override {
        c.create_vault();
        // The service gets a pointer, not a copy, so a later clock.advance in a test also changes
        // the time the commands see.
        s().clock = &clock;
    }
    Service& s() { return c.service(); }
    // Returns the book by value, as a snapshot. A pointer taken from it is valid only as long as
    // that copy lives, so tests that keep such a pointer first store the book in a local. Later
    // commands don't show in a snapshot already taken.
    SecretsBook book() { return s().book().value(); }

    // Makes a vault through the command and gives its id.
    std::string vault(const std::string& name) {
        // The vault commands that change something put their answer under "result"; the id is read
        // from there, not from the top of the reply.
        return c.must("secrets_vault_create", {{"name", name}})["result"]["id"].get<std::string>();
    }
    // secrets_set's result; the edit reply must carry "sync".
    json::Value set(json::Value params) {
        auto r = c.must("secrets_set", std::move(params));
        EXPECT_TRUE(r.contains("sync")) << r;
        // A reply that isn't an object, or has no "result", gives JSON null here, so the helper
        // doesn't index into a value of the wrong type.
        return r.is_object() && r.contains("result") ? r["result"] : json::Value();
    }
    // Straight into a vault's slot, past every check.
    void put(const std::string& vault_name, const std::string& name, SecretItem item) {
        // Uses the config update instead of a command, so tests can store what "secrets_set" would
        // refuse or never produce: a name with '#', broken UTF-8, a passkey. The vault must
        // already exist under vault_name, and an item with the same name is replaced.
        s().update_cfg([&](VaultConfig& cfg) {
            auto* p = cfg.secrets.project(vault_name).value();
            p->env_data_mut(p->store().value()).items.insert_or_assign(name, std::move(item));
        }).value();
    }
    // The result points into b, so b must outlive it. Passing a temporary book() works only when
    // the pointer is used within the same full expression, as in the lambdas below that copy the
    // item out at once.
    const SecretItem* stored(const SecretsBook& b, const std::string& vault_name, const std::string& name) {
        const auto* p = b.project(vault_name).value();
        // Null stands for two cases: the vault has no data to look in, or it has no item of that
        // name.
        return p->data() ? p->data()->get(name) : nullptr;
    }
    // Keeps the order of the reply, so a comparison with its result also checks the sorting.
    std::vector<std::string> names(const json::Value& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e["name"].get<std::string>());
        return out;
    }
};

// The alias is matched without regard to case, and naming it is enough to create the default
// vault: the book has none before the first command.
TEST_F(SecretsCommands, PersonalAliasMakesTheDefaultVaultFirst) {
    ASSERT_EQ(book().personal(), nullptr);
    auto r = set({{"vault", "PERSONAL"}, {"name", "db"}, {"value", "x"}});
    const auto bk = book();
    const auto* personal = bk.personal();
    ASSERT_NE(personal, nullptr);
    EXPECT_EQ(r["vault_id"], personal->manifest.id.to_string());
    // A failing command still made it: the step runs before the command.
    Computer other;
    // SetUp prepared only c, so the second computer needs its own vault before it can take
    // commands.
    other.create_vault();
    EXPECT_EQ(other.call("secrets_item_history", {{"vault", "personal"}}).error(), "missing name");
    EXPECT_NE(other.service().book().value().personal(), nullptr);
}

// Three groups in fixed order, each sorted by name. "aaa" would lead a plain sort by name, but it
// lands last because it belongs to a team.
TEST_F(SecretsCommands, VaultsListDefaultThenOwnThenTeamByLowerCaseName) {
    vault("beta");
    vault("Alpha");
    const ProjectId team_vault = ProjectId::random();
    s().update_cfg([&](VaultConfig& cfg) {
        // Inserted as an ordinary vault first; setting the team and the role on the stored entry
        // is what turns it into a team vault.
        cfg.secrets.insert_vault(team_vault, EnvId::random(), "aaa", false, clock);
        auto& p = cfg.secrets.projects.at(team_vault);
        p.team = TeamId::random();
        p.team_role = secrets::TeamRole::write;
    }).value();
    // A deleted vault must disappear from the list, so this one is made and removed before
    // listing.
    const std::string gone = vault("gone");
    c.must("secrets_vault_delete", {{"vault", gone}});
    auto list = c.must("secrets_vaults");
    // "Personal" is there although the test never made it by name.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Personal", "Alpha", "beta", "aaa"})) << list;
    EXPECT_EQ(list[0]["default"], true);
    EXPECT_EQ(list[3]["role"], "write");
}

TEST_F(SecretsCommands, OtherNamesGoToTheExtras) {
    // 13 characters, not one of the family's own: the trash of the extras.
    EXPECT_EQ(c.must("secrets_trash"), json::Value::array());
    // 15 characters: nobody of the family has that length.
    EXPECT_EQ(c.call("secrets_abcdefg").error(), "unknown method secrets_abcdefg");
    // The bare prefix and a real name with one more character are both unknown: a method must
    // match in full, not just begin like a known one. The error repeats the whole name that was
    // asked for.
    EXPECT_EQ(c.call("secrets_").error(), "unknown method secrets_");
    EXPECT_EQ(c.call("secrets_items_").error(), "unknown method secrets_items_");
}

TEST_F(SecretsCommands, SetCreatesUpdatesAndRenames) {
    vault("Work");
    // The spaces around the name are trimmed, which is why the next call finds "DB" taken.
    auto made = set({{"vault", "Work"}, {"name", " DB "}, {"value", "one"}, {"kind", "password"}});
    const std::string id = made["id"];
    EXPECT_EQ(made["duplicates"], json::Value::array());

    // Without "id" or "old_name" the command means a new item, so an existing name is refused and
    // the stored value stays as it was.
    auto taken = c.call("secrets_set", {{"vault", "Work"}, {"name", "DB"}, {"value", "two"}});
    EXPECT_EQ(taken.code(), "name_taken") << taken;
    EXPECT_EQ(taken.error(), "Work already has an item named DB; open it to edit it, or use another name");

    // "old_name" equal to "name" marks an edit in place. The item keeps its id, and its former
    // value goes to the history.
    EXPECT_EQ(set({{"vault", "Work"}, {"name", "DB"}, {"old_name", "DB"}, {"value", "two"}})["id"], id);
    // An id alone finds the item, with no vault given, and a different name then renames it.
    auto renamed = set({{"id", id}, {"name", "Database"}, {"value", "three"}});
    EXPECT_EQ(renamed["id"], id);
    const auto b = book();
    EXPECT_EQ(stored(b, "Work", "DB"), nullptr);
    EXPECT_EQ(stored(b, "Work", "Database")->value.view(), "three");
    auto history = c.must("secrets_item_history", {{"vault", "Work"}, {"name", "Database"}});
    // Three successful writes leave two older versions, newest first: "three" is current, then
    // "two", then "one". The history follows the item through the rename, and the refused write
    // left no entry.
    ASSERT_EQ(history.size(), 2u) << history;
    EXPECT_EQ(history[0]["value"], "two");
    EXPECT_EQ(history[1]["value"], "one");

    auto by_id = c.must("secrets_item", {{"id", id}});
    EXPECT_EQ(by_id["name"], "Database");
    // The item began as a password; the last write named no kind, so unlike the rotation or the
    // fields, the kind isn't kept when left out.
    EXPECT_EQ(by_id["kind"], "text") << "a missing kind means text";
    EXPECT_EQ(by_id["versions"], 2);

    struct Case {
        json::Value params;
        // Only the beginning of the expected message; entries that end in ": " leave the rest of
        // the text open.
        std::string error;
    };
    const Case cases[] = {
        {json::Value::object(), "missing name"},
        {{{"name", "x"}, {"kind", "rocket"}}, "invalid format: unknown kind"},
        {{{"name", "x"}, {"id", "xyz"}}, "bad id"},
        {{{"name", "x"}, {"id", ItemId::random().to_string()}}, "no such item"},
        {{{"name", "x"}, {"vault", "Personal"}, {"id", id}}, "that item isn't in Personal"},
        {{{"name", "x"}, {"fields", "nope"}}, "fields: "},
        {{{"name", "x"}, {"details", {{"a", 1}}}}, "details: an object of text values: "},
        {{{"name", "x"}, {"identity", 5}}, "identity: "},
        {{{"name", "x"}, {"card", {{"exp_month", "x"}}}, {"kind", "card"}}, "card: "},
        {{{"name", "x"}, {"vault", "Nowhere"}}, "not found: "},
    };
    for (const auto& k : cases) {
        auto r = c.call("secrets_set", k.params);
        EXPECT_FALSE(r.ok()) << k.params;
        // Cuts the reply's error to the length of the expected text, so "fields: " matches
        // whatever detail follows it. An error shorter than the expected text still fails the
        // comparison.
        EXPECT_EQ(r.error().substr(0, k.error.size()), k.error) << k.params << " " << r;
    }
}

// For most of the optional parts, leaving the key out keeps the stored value, while sending null,
// a blank text or an empty collection clears it.
TEST_F(SecretsCommands, SetKeepsWhatIsLeftOutAndClampsTheRotation) {
    const json::Value full = {{"vault", "Personal"},
                              {"name", "api"},
                              {"value", "v"},
                              {"kind", "api_key"},
                              {"username", "ana"},
                              {"totp", "JBSWY3DPEHPK3PXP"},
                              {"rotate_days", 10000},
                              {"fields", {{{"name", "region"}, {"value", "eu"}}}},
                              {"details", {{"env", "prod"}}}};
    const std::string id = set(full)["id"];
    // Reads the book again on each call and returns a copy, so each check sees the item as the
    // latest command left it.
    auto item = [&] { return *stored(book(), "Personal", "api"); };
    // The 10000 days asked for are cut to the upper limit of 3650; the write isn't refused.
    EXPECT_EQ(item().rotate_days, 3650u);
    EXPECT_TRUE(item().totp);
    // The bare secret from the request is stored as a full otpauth URI; the compared beginning is
    // 15 characters long.
    EXPECT_EQ(item().totp->view().substr(0, 15), "otpauth://totp/");
    // Saved as stored, so the next write can be checked to have left the details untouched,
    // whatever form they are kept in.
    const auto details = item().details;

    set({{"id", id}, {"name", "api"}, {"value", "v"}, {"kind", "api_key"}});
    EXPECT_EQ(item().rotate_days, 3650u);
    EXPECT_TRUE(item().totp);
    EXPECT_EQ(item().fields.size(), 1u);
    EXPECT_EQ(item().details, details);
    EXPECT_EQ(item().username, std::nullopt) << "a left-out user name is cleared";

    set({{"id", id}, {"name", "api"}, {"value", "v"}, {"rotate_days", nullptr}, {"totp", " "},
         {"fields", json::Value::array()}, {"details", json::Value::object()}});
    // An explicit null removes the rotation, where a missing key kept it just above. The blank
    // "totp" and the two empty collections clear their parts in the same call.
    EXPECT_EQ(item().rotate_days, std::nullopt);
    EXPECT_FALSE(item().totp);
    EXPECT_TRUE(item().fields.empty());
    EXPECT_TRUE(item().details.empty());
    // Only a positive whole number sets a rotation. Zero, a negative number, a fraction and a
    // number written as text all leave none, and the write itself still succeeds.
    for (const auto& days : {json::Value(0), json::Value(-3), json::Value(1.5), json::Value("30")}) {
        set({{"id", id}, {"name", "api"}, {"value", "v"}, {"rotate_days", days}});
        EXPECT_EQ(item().rotate_days, std::nullopt) << days;
    }
    set({{"id", id}, {"name", "api"}, {"value", "v"}, {"rotate_days", 30}});
    EXPECT_EQ(item().rotate_days, 30u);
}

TEST_F(SecretsCommands, CardDetailsOnlyForCards) {
    const json::Value card = {{"holder", "Ana"}, {"expiry", "07/29"}};
    const std::string id =
        set({{"vault", "Personal"}, {"name", "visa"}, {"value", "4111111111111111"}, {"kind", "card"}, {"card", card}})["id"];
    auto item = [&] { return *stored(book(), "Personal", "visa"); };
    ASSERT_TRUE(item().card);
    // "07/29" is split on the way in, and its month is stored as the number 7.
    EXPECT_EQ(item().card->exp_month, 7u);
    // Kept when left out while it stays a card.
    set({{"id", id}, {"name", "visa"}, {"value", "4111111111111111"}, {"kind", "card"}});
    EXPECT_TRUE(item().card);
    set({{"id", id}, {"name", "visa"}, {"value", "4111111111111111"}, {"kind", "note"}, {"card", card}});
    // The request carries card details, yet they are dropped because the new kind is "note": the
    // kind decides, not the presence of the key.
    EXPECT_FALSE(item().card);
    EXPECT_EQ(item().kind, secrets::ItemKind::note);
}

// A write reports other items with the same value only when it brings a new value; editing a note
// must not repeat the warning.
TEST_F(SecretsCommands, DuplicatesOnlyForAChangedValue) {
    const std::string first = set({{"vault", "Personal"}, {"name", "a"}, {"value", "same"}})["id"];
    auto second = set({{"vault", "Personal"}, {"name", "b"}, {"value", "same"}});
    // The first item had nothing to match; the second finds the first and does not report itself.
    ASSERT_EQ(second["duplicates"].size(), 1u);
    EXPECT_EQ(second["duplicates"][0]["id"], first);
    EXPECT_EQ(second["duplicates"][0]["name"], "a");
    // The stored value again: nothing new to report.
    EXPECT_EQ(set({{"id", second["id"]}, {"name", "b"}, {"value", "same"}, {"note", "n"}})["duplicates"],
              json::Value::array());
    auto groups = c.must("secrets_duplicates");
    // Equal values form one group that holds both items, not one group for each item.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size(), 2u);
    // The id names the item being asked about and takes it out of the answer, so only "b" is left.
    auto of = c.must("secrets_duplicates_of", {{"value", "same"}, {"id", first}});
    ASSERT_EQ(of.size(), 1u);
    EXPECT_EQ(of[0]["name"], "b");
    // A value that isn't text matches nothing and gives an empty list, not an error.
    EXPECT_EQ(c.must("secrets_duplicates_of", {{"value", 5}}), json::Value::array());
}

// The rule applies to names the caller newly picks. An item that already has '#' in its name can
// still be edited, deleted and restored under it.
TEST_F(SecretsCommands, HashInAChosenNameOnlyRefusesNewNames) {
    const std::string refused = "invalid format: ";
    // Checks the shared start of the message and that the text contains the '#', so an unrelated
    // format error doesn't pass for this one.
    auto fails = [&](std::string_view method, json::Value params) {
        auto r = c.call(method, std::move(params));
        EXPECT_FALSE(r.ok()) << method << " " << r;
        EXPECT_EQ(r.error().substr(0, refused.size()), refused) << method << " " << r;
        EXPECT_NE(r.error().find('#'), std::string::npos) << method << " " << r;
    };
    fails("secrets_set", {{"vault", "Personal"}, {"name", "DB#2"}, {"value", "x"}});
    const std::string id = set({{"vault", "Personal"}, {"name", "DB"}, {"value", "x"}})["id"];
    // Giving an id doesn't exempt a rename: the target name is new for this item, so it is checked
    // just as on creation.
    fails("secrets_set", {{"id", id}, {"name", "DB#2"}, {"value", "x"}});
    fails("secrets_duplicate", {{"id", id}, {"name", "DB#2"}});

    // One stored under that name before the rule keeps its name.
    SecretItem old = SecretItem::make("old", clock);
    old.id = ItemId::random();
    // Goes in through put because the command would refuse the name. The item is passed as a copy,
    // so old.id can still be used below.
    put("Personal", "DB#2", old);
    set({{"id", old.id->to_string()}, {"name", "DB#2"}, {"value", "new"}});
    set({{"vault", "Personal"}, {"name", "DB#2"}, {"old_name", "DB#2"}, {"value", "newer"}});
    EXPECT_EQ(stored(book(), "Personal", "DB#2")->value.view(), "newer");
    c.must("secrets_delete", {{"vault", "Personal"}, {"name", "DB#2"}});
    // "as_name" is a newly chosen name and falls under the rule; the next restore, without it,
    // goes back to the old name and is allowed.
    fails("secrets_trash_restore", {{"vault", "Personal"}, {"name", "DB#2"}, {"as_name", "DB#3"}});
    EXPECT_EQ(c.must("secrets_trash_restore", {{"vault", "Personal"}, {"name", "DB#2"}})["result"],
              (json::Value{{"name", "DB#2"}}));
    // The value survived the delete, the refused restore and the successful one, so the refusal
    // did not use up the trash entry.
    EXPECT_EQ(stored(book(), "Personal", "DB#2")->value.view(), "newer");
}

// The list is written item by item straight into the reply's text: it must
// be exactly what a compact dump with sorted keys of the same values writes,
// and each listed item what "secrets_item" answers for it.
TEST_F(SecretsCommands, TheListIsWrittenAsTheDumpOfItsValuesWouldBe) {
    const std::string a = vault("A");
    set({{"vault", "Personal"}, {"name", "visa"}, {"value", "4111111111111111"}, {"kind", "card"},
         {"card", {{"holder", "Ana \"Q\" B\u00f6hm"}, {"expiry", "07/20"}}}});
    set({{"vault", "Personal"}, {"name", "me"}, {"value", "x"}, {"kind", "identity"},
         {"identity", {{"first_name", "Ana"}, {"city", "Z\u00fcrich"}}}});
    // Mixes line breaks, a tab, a backslash, quotes and characters beyond ASCII, so the
    // hand-written escaping is tried on each kind. The later write changes the value, which also
    // gives the item a history.
    const std::string api = set({{"vault", "Personal"},
                                 {"name", "api"},
                                 {"value", "line\nnext\ttab \\ \"q\" \u65e5\u672c \U0001F600"},
                                 {"kind", "api_key"},
                                 {"username", "ana"},
                                 {"url", "https://example.com/?a=1&b=\"2\""},
                                 {"note", "first line\r\n\u0007bell"},
                                 {"totp", "JBSWY3DPEHPK3PXP"},
                                 {"rotate_days", 90},
                                 {"fields", {{{"name", "region"}, {"value", "eu"}}}},
                                 {"details", {{"env", "prod"}, {"\u00e9", "\u00fc"}}}})["id"];
    set({{"id", api}, {"name", "api"}, {"value", "changed"}, {"kind", "api_key"}});
    // Puts the same item into a second vault, so the list has to merge two places into one entry.
    c.must("secrets_vault_add", {{"vault", a}, {"id", api}});
    // These bytes aren't valid UTF-8, and the last one begins a sequence that never ends. put
    // stores them directly, with no JSON request in between.
    SecretItem raw = SecretItem::make(std::string("bad \xff\xfe utf-8 \xc3"), clock);
    raw.id = ItemId::random();
    // Two control characters that JSON must escape, and 0x7f, which it may write as it is.
    raw.note = std::string("\x01\x1f\x7f");
    put("Personal", "n\xe9me \u00e9", raw);

    // Calls the service directly to get the reply as text; a parsed reply would hide differences
    // in spacing, key order and escaping.
    const std::string text = s().call(R"({"method":"secrets_items"})");
    // The parser rejects invalid UTF-8, so getting past this line already shows that the broken
    // bytes were replaced in the written list.
    const auto v = json::Value::parse(text);
    ASSERT_TRUE(v.contains("ok")) << text;
    // The arguments ask for no indentation and leave characters beyond ASCII unescaped. Parsing
    // and dumping again must give the same text byte for byte.
    EXPECT_EQ(text, v.dump(-1, ' ', false, json::Value::error_handler_t::replace));
    // The card, the identity, the API key and the raw item; the API key lies in two vaults but
    // counts once.
    ASSERT_EQ(v["ok"].size(), 4u) << text;
    // A copied item is listed at its first place, and answered at its newest.
    for (const auto& item : v["ok"])
        if (item["vaults"].size() < 2) EXPECT_EQ(item, c.must("secrets_item", {{"id", item["id"]}})) << item["name"];
}

TEST_F(SecretsCommands, CopiesAcrossVaultsListOnceAndDeleteTogether) {
    const std::string a = vault("A"), b = vault("B");
    const std::string id = set({{"vault", "Personal"}, {"name", "mail"}, {"value", "m"}})["id"];
    // Adding to a vault makes another place for the same item and keeps its id, so one id then
    // stands for three places.
    for (const auto& v : {a, b})
        EXPECT_EQ(c.must("secrets_vault_add", {{"vault", v}, {"id", id}})["result"], (json::Value{{"name", "mail"}}));
    EXPECT_EQ(c.must("secrets_item_vaults", {{"id", id}}).size(), 3u);

    auto listed = c.must("secrets_items");
    ASSERT_EQ(listed.size(), 1u) << listed;
    // Under the vault that comes first by id.
    const auto b_ = book();
    // The ids are random, so which vault comes first differs between runs; the expected one has to
    // be read from the book.
    EXPECT_EQ(listed[0]["vault_id"], b_.projects.begin()->first.to_string());
    EXPECT_EQ(listed[0]["vaults"].size(), 3u);
    EXPECT_EQ(c.must("secrets_items", {{"vault", "A"}}).size(), 1u);

    SecretItem passkey = SecretItem::make("pk", clock);
    passkey.kind = secrets::ItemKind::passkey;
    passkey.id = ItemId::random();
    put("A", "site", passkey);
    EXPECT_EQ(c.must("secrets_items", {{"vault", "A"}}).size(), 1u) << "passkeys are never listed";

    // A move to the vault it is in already changes nothing.
    const auto before = book();
    EXPECT_EQ(c.must("secrets_move", {{"vault", "A"}, {"to_vault", "A"}, {"name", "mail"}})["result"], nullptr);
    // Compares whole books, so a needless version, time stamp or trash entry from the empty move
    // would show.
    EXPECT_EQ(book(), before);
    // A name used to look an item up isn't trimmed: "site " doesn't find "site", and the error
    // repeats it with its space.
    EXPECT_EQ(c.call("secrets_move", {{"vault", "A"}, {"to_vault", "B"}, {"name", "site "}}).error(), "no item site ");
    EXPECT_EQ(c.call("secrets_move", {{"vault", "A"}, {"to_vault", "B"}, {"id", ItemId::random().to_string()}}).error(),
              "that item isn't in this vault");

    EXPECT_EQ(c.call("secrets_delete", {{"everywhere", true}}).error(), "missing id");
    // Only the JSON boolean true switches to deleting in all vaults. The text "true" is ignored,
    // so the command expects a single vault and finds none named.
    EXPECT_EQ(c.call("secrets_delete", {{"everywhere", "true"}, {"id", id}}).error(), "missing vault");
    EXPECT_EQ(c.must("secrets_delete", {{"everywhere", true}, {"id", id}})["result"], (json::Value{{"removed", 3}}));
    EXPECT_TRUE(c.must("secrets_item_vaults", {{"id", id}}).empty());
    EXPECT_EQ(c.call("secrets_item", {{"id", id}}).error(), "no such item");
    // A blank id counts as a missing one, not as an id that fails to parse.
    EXPECT_EQ(c.call("secrets_item", {{"id", "  "}}).error(), "missing id");

    // A three-vault delete comes back whole from the trash.
    auto restored = c.must("secrets_trash_restore", {{"vault", "B"}, {"name", "mail"}});
    // Naming vault B is enough: the copies deleted together come back together, as the three
    // places below confirm.
    EXPECT_EQ(restored["result"], (json::Value{{"name", "mail"}}));
    EXPECT_TRUE(restored.contains("sync"));
    EXPECT_EQ(c.must("secrets_item_vaults", {{"id", id}}).size(), 3u);
}

TEST_F(SecretsCommands, MoveDuplicateMergeAndVaultCommands) {
    vault("A");
    const std::string id = set({{"vault", "Personal"}, {"name", "k"}, {"value", "v"}})["id"];
    c.must("secrets_move", {{"vault", "Personal"}, {"to_vault", "A"}, {"id", id}});
    auto places = c.must("secrets_item_vaults", {{"id", id}});
    // A move leaves no copy behind, so the id is found in the target vault alone.
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0]["vault"], "A");

    auto copy = c.must("secrets_duplicate", {{"id", id}})["result"];
    // With no name given, the copy gets the old name with " copy" added, and an id of its own.
    EXPECT_EQ(copy["name"], "k copy");
    EXPECT_NE(copy["id"], id);
    auto merged = c.must("secrets_merge", {{"ids", {id, copy["id"]}}})["result"];
    EXPECT_TRUE(merged["id"].is_string());
    // A text in place of the list counts as no ids at all, while a list with one entry that isn't
    // text is refused for that entry.
    EXPECT_EQ(c.call("secrets_merge", {{"ids", "x"}}).error(), "missing ids");
    EXPECT_EQ(c.call("secrets_merge", {{"ids", {id, 5}}}).error(), "bad id");

    c.must("secrets_vault_rename", {{"vault", "A"}, {"name", " B "}});
    // The new name is trimmed as well, so the vault is found as "B".
    EXPECT_TRUE(book().project("B"));
    c.must("secrets_rotate_key", {{"vault", "B"}});
    EXPECT_EQ(c.call("secrets_vault_create", {{"name", ""}}).error(), "missing name");
    EXPECT_EQ(c.call("secrets_vault_delete").error(), "missing vault");
}

TEST_F(SecretsCommands, HistoryAndVersions) {
    set({{"vault", "Personal"}, {"name", "h"}, {"value", "1"}});
    // The current value isn't part of the history, so a new item has an empty one. The next check
    // shows that an unknown item also gives an empty list, not an error.
    EXPECT_EQ(c.must("secrets_item_history", {{"vault", "Personal"}, {"name", "h"}}), json::Value::array());
    EXPECT_EQ(c.must("secrets_item_history", {{"vault", "Personal"}, {"name", "nobody"}}), json::Value::array());
    // Moves the time on between the two writes, so they don't share one time stamp; a version is
    // picked by its "written_at".
    clock.advance(10);
    set({{"vault", "Personal"}, {"name", "h"}, {"old_name", "h"}, {"value", "2"}});
    auto history = c.must("secrets_item_history", {{"vault", "Personal"}, {"name", "h"}});
    ASSERT_EQ(history.size(), 1u);

    // A bad time fails before any vault is looked at.
    auto bad = c.call("secrets_restore_version", {{"written_at", "yesterday"}});
    EXPECT_EQ(bad.error().substr(0, 12), "written_at: ") << bad;
    EXPECT_EQ(c.call("secrets_restore_version").error(), "missing written_at");
    const auto before = book();
    // The time is well formed but no version was written then. The error names the item, and the
    // comparison below shows that the book stays unchanged.
    EXPECT_EQ(c.call("secrets_restore_version",
                     {{"written_at", "2001-01-01T00:00:00Z"}, {"vault", "Personal"}, {"name", "h"}})
                  .error(),
              "not found: that version of h");
    EXPECT_EQ(book(), before);
    // Passes the time back exactly as the history gave it; that is how a caller chooses the
    // version.
    auto r = c.must("secrets_restore_version",
                    {{"written_at", history[0]["written_at"]}, {"vault", "Personal"}, {"name", "h"}});
    EXPECT_EQ(r["result"], nullptr);
    EXPECT_TRUE(r.contains("sync"));
    EXPECT_EQ(stored(book(), "Personal", "h")->value.view(), "1");
}

TEST_F(SecretsCommands, TrashRestoreAndPurge) {
    set({{"vault", "Personal"}, {"name", "t"}, {"value", "1"}});
    set({{"vault", "Personal"}, {"name", "live"}, {"value", "2"}});
    c.must("secrets_delete", {{"vault", "Personal"}, {"name", "t"}});
    auto trash = c.must("secrets_trash");
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["name"], "t");
    // An entry carries the deleted item itself, value included, beside its name.
    EXPECT_EQ(trash[0]["item"]["value"], "1");

    // Restoring never overwrites a live item. The entry stays in the trash, so the next call can
    // still restore it.
    EXPECT_EQ(c.call("secrets_trash_restore", {{"vault", "Personal"}, {"name", "t"}, {"as_name", "live"}}).error(),
              "live already exists here; restore it under another name");
    // A blank "as_name" counts as not given and the old name is used, whereas " t2 " further down
    // is trimmed and used.
    EXPECT_EQ(c.must("secrets_trash_restore", {{"vault", "Personal"}, {"name", "t"}, {"as_name", "   "}})["result"],
              (json::Value{{"name", "t"}}));
    c.must("secrets_delete", {{"vault", "Personal"}, {"name", "t"}});
    EXPECT_EQ(c.must("secrets_trash_restore", {{"vault", "Personal"}, {"name", "t"}, {"as_name", " t2 "}})["result"],
              (json::Value{{"name", "t2"}}));

    // As with "everywhere", only the boolean true means all; the text "true" leaves a call that
    // lacks its vault, so nothing is purged by accident.
    EXPECT_EQ(c.call("secrets_trash_purge", {{"all", "true"}}).error(), "missing vault");
    EXPECT_EQ(c.call("secrets_trash_purge", {{"vault", "Personal"}, {"name", "nope"}}).error(),
              "not found: nope in the trash");
    c.must("secrets_delete", {{"vault", "Personal"}, {"name", "live"}});
    EXPECT_EQ(c.must("secrets_trash_purge", {{"vault", "Personal"}, {"name", "live"}})["result"],
              (json::Value{{"purged", 1}}));
    EXPECT_EQ(c.must("secrets_trash"), json::Value::array());
}

TEST_F(SecretsCommands, PurgingAllStaysInsideTheShownWorkspace) {
    // Run for its side effect: it makes the Personal vault, which put below needs to find by name.
    c.must("secrets_vaults");
    const TeamId own = TeamId::random(), other = TeamId::random();
    const ProjectId team_vault = ProjectId::random();
    s().update_cfg([&](VaultConfig& cfg) {
        // The shown workspace is set to one team and the shared vault given to another, so the two
        // trash entries fall on different sides of the line.
        cfg.own_workspace = own.to_string();
        cfg.secrets.insert_vault(team_vault, EnvId::random(), "Shared", false, clock);
        cfg.secrets.projects.at(team_vault).team = other;
    }).value();
    for (const char* v : {"Personal", "Shared"}) {
        SecretItem it = SecretItem::make("x", clock);
        it.id = ItemId::random();
        put(v, "gone", it);
        // Deletes through the book instead of a command, so that both vaults get a trash entry by
        // the same path, whichever workspace is shown.
        ASSERT_TRUE(s().edit_book([&](SecretsBook& b) {
            auto [vault, env] = b.resolve_vault(v).value();
            return b.delete_item(vault, env, "gone", clock);
        }));
    }
    // The book holds both entries; the command shows one of them. Purging all must follow what the
    // command shows, not what the book holds.
    ASSERT_EQ(book().trash().size(), 2u);
    EXPECT_EQ(c.must("secrets_trash").size(), 1u) << "the trash of the shown workspace only";
    EXPECT_EQ(c.must("secrets_trash_purge", {{"all", true}})["result"], (json::Value{{"purged", 1}}));
    auto left = book().trash();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].vault, "Shared");
}

// ---- service tokens, webhooks and the access log, against the test server ----

struct ServerCommands : SecretsCommands {
    testing::TestServer server;
    // The test server keeps its records under this id: "u-" followed by the address that sign_in
    // uses.
    const std::string user = "u-ana@example.com";

    void SetUp() override {
        // Must come first, since it creates the vault and sets the clock that the commands below
        // need. Tests start signed out and call sign_in themselves when they need the server.
        SecretsCommands::SetUp();
        c.must("secrets_vaults");
        vault("Work");
    }
    void sign_in() { c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}}); }
    std::map<TokenId, secrets::TokenMeta> tokens_of(const std::string& vault_name) {
        // The map is returned by value, so it outlives the temporary book it is read from.
        return book().project(vault_name).value()->manifest.tokens;
    }
    std::string work_id() { return book().project("Work").value()->manifest.id.to_string(); }
    std::size_t sent(const std::string& method, const std::string& target_start) {
        std::size_t n = 0;
        // Each comparison counts as 0 or 1. The target is matched by its beginning, so a short
        // start counts all requests below that path.
        for (const auto& r : server.requests()) n += r.method == method && r.target.starts_with(target_start);
        return n;
    }
};

TEST_F(ServerCommands, TokensSignedOutListWithoutUseTimes) {
    // Creating says what the sign-in is needed for, then gives the general reason; the two reading
    // commands below answer with the reason alone.
    EXPECT_EQ(c.call("secrets_token_create", {{"vault", "Work"}, {"name", "ci"}}).error(),
              "sign in to create service tokens: sign in first");
    EXPECT_EQ(c.call("secrets_webhook_create", {{"vault", "Work"}, {"url", "https://x"}}).error(),
              "sign in to add webhooks: sign in first");
    for (const char* m : {"secrets_webhooks", "secrets_log"})
        EXPECT_EQ(c.call(m, {{"vault", "Work"}}).error(), "sign in first") << m;
    // A token recorded here while signed out still lists, without a use time.
    ASSERT_TRUE(s().edit_book([&](SecretsBook& b) {
        auto [vault, env] = b.resolve_vault("Work").value();
        // Records the token in the book alone and contacts no server, which is why it works while
        // signed out.
        return secrets::new_token(b, vault, env, "ci", std::nullopt, clock).has_value();
    }).value_or(false));
    auto list = c.must("secrets_tokens");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["last_used_at"], nullptr);
    EXPECT_EQ(list[0]["name"], "ci");
    EXPECT_EQ(list[0]["vault"], "Work");
    EXPECT_EQ(list[0]["expires_at"], nullptr);
}

TEST_F(ServerCommands, TokenLifeCycle) {
    sign_in();
    auto made = c.must("secrets_token_create", {{"vault", "Work"}, {"name", " ci "}, {"expires_days", 30}});
    const std::string id = made["id"];
    EXPECT_EQ(made["token"].get<std::string>().substr(0, 5), "tbst_");
    // Looks at the server's own record, to show that the token was registered there and not just
    // noted in the local book.
    auto on_server = server.secrets().token(user, id);
    ASSERT_TRUE(on_server);
    EXPECT_EQ((*on_server)["project_id"], work_id());

    auto list = c.must("secrets_tokens", {{"vault", "Work"}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "ci");
    const Time created = Time::parse(list[0]["created_at"].get<std::string>()).value();
    const Time expires = Time::parse(list[0]["expires_at"].get<std::string>()).value();
    // Expiry counts from the creation time: 30 days of 86,400 seconds make 2,592,000.
    EXPECT_EQ(expires.secs - created.secs, 30 * 86'400);

    // Zero days means no expiry at all, not a token that ends at once.
    c.must("secrets_token_create", {{"vault", "Work"}, {"name", "forever"}, {"expires_days", 0}});
    for (const auto& t : c.must("secrets_tokens"))
        if (t["name"] == "forever") EXPECT_EQ(t["expires_at"], nullptr);
    // Times 86,400 this is 8.64e19 seconds, beyond the 64-bit signed limit of about 9.2e18, so the
    // command has to refuse it before any such product is used.
    EXPECT_EQ(c.call("secrets_token_create",
                     {{"vault", "Work"}, {"name", "far"}, {"expires_days", std::int64_t{1'000'000'000'000'000}}})
                  .error(),
              "expires_days is too far in the future");

    // The token's name is enough, with no vault or id given.
    auto revoked = c.must("secrets_token_revoke", {{"token", "ci"}});
    EXPECT_EQ(revoked["result"], nullptr);
    EXPECT_TRUE(revoked.contains("sync"));
    // Revoking has to reach both sides: the server's record gets a time, and the local entry stays
    // in the manifest with its flag set.
    EXPECT_FALSE((*server.secrets().token(user, id))["revoked_at"].is_null());
    EXPECT_TRUE(tokens_of("Work").at(TokenId::parse(id).value()).revoked);
    // The one left is "forever".
    EXPECT_EQ(c.must("secrets_tokens").size(), 1u) << "revoked tokens are not listed";
    EXPECT_EQ(c.call("secrets_token_revoke").error(), "missing token");
}

TEST_F(ServerCommands, TokenCreationOfflineOrRefused) {
    sign_in();
    // A 503 on reading the projects is treated like being offline. It stops the command before the
    // token is written, so nothing has to be undone.
    server.script("GET", "/v1/secrets/projects", {503, "down"});
    EXPECT_EQ(c.call("secrets_token_create", {{"vault", "Work"}, {"name", "ci"}}).error(),
              "can't reach the server right now; try again when online");
    EXPECT_TRUE(tokens_of("Work").empty()) << "nothing written offline";
    server.unscript("GET", "/v1/secrets/projects");

    // Here the projects can be read and only the registration is refused, so by then the token is
    // already in the local book. The server's error code is passed on to the caller.
    server.script("POST", "/v1/secrets/tokens", {403, R"({"error":"no more tokens","code":"quota"})"});
    auto refused = c.call("secrets_token_create", {{"vault", "Work"}, {"name", "ci"}});
    EXPECT_EQ(refused.code(), "quota") << refused;
    // Kept as revoked, so a sync that already sent it cannot revive it.
    auto kept = tokens_of("Work");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.begin()->second.revoked);
    EXPECT_EQ(c.must("secrets_tokens"), json::Value::array());
    auto vaults = c.must("secrets_vaults");
    // The vault's token count leaves out revoked tokens too, in line with the token list.
    for (const auto& v : vaults) EXPECT_EQ(v["tokens"], 0) << v;
}

TEST_F(ServerCommands, Webhooks) {
    sign_in();
    auto made = c.must("secrets_webhook_create", {{"vault", "Work"}, {"url", " https://hooks.example/in "}, {"label", " ci "}});
    const std::string hook = made["id"];
    // The secret is handed out in the reply to creation; the list below doesn't contain it.
    EXPECT_FALSE(made["secret"].get<std::string>().empty());
    auto list = c.must("secrets_webhooks", {{"vault", "Work"}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["url"], "https://hooks.example/in");
    EXPECT_EQ(list[0]["label"], "ci");
    EXPECT_FALSE(list[0].contains("secret"));

    EXPECT_EQ(c.must("secrets_webhook_test", {{"vault", "Work"}, {"webhook", hook}}),
              (json::Value{{"error", nullptr}, {"ok", true}, {"status", 200}}));
    auto failing = c.must("secrets_webhook_create", {{"vault", "Work"}, {"url", "https://fail.example"}})["id"];
    // An endpoint that answers with an error is a result, not a failed command: must accepts the
    // reply, and "ok" is false with the status beside it.
    EXPECT_EQ(c.must("secrets_webhook_test", {{"vault", "Work"}, {"webhook", failing}}),
              (json::Value{{"error", "the endpoint answered 500"}, {"ok", false}, {"status", 500}}));

    // Forgets the requests made so far, so the count after the loop covers only the calls with bad
    // ids.
    server.clear_requests();
    // A slash, a step upwards and a space: ids that would change or break a request path. They are
    // refused before anything is sent, as the zero count below shows.
    for (const char* bad : {"a/b", "../x", "wh 1"})
        for (const char* m : {"secrets_webhook_delete", "secrets_webhook_test"}) {
            auto r = c.call(m, {{"vault", "Work"}, {"webhook", bad}});
            EXPECT_EQ(r.error(), fmt::format("bad webhook id \"{}\"", bad)) << m << " " << r;
        }
    EXPECT_EQ(sent("DELETE", "/v1/secrets/projects/") + sent("POST", "/v1/secrets/projects/"), 0u);
    EXPECT_EQ(c.call("secrets_webhook_delete", {{"vault", "Work"}}).error(), "missing webhook");

    // Answers a bare null with no "result" around it, unlike the commands that edit the book.
    EXPECT_EQ(c.must("secrets_webhook_delete", {{"vault", "Work"}, {"webhook", hook}}), nullptr);
    EXPECT_EQ(c.must("secrets_webhooks", {{"vault", "Work"}}).size(), 1u);
    // Deleting it a second time reports the server's "not_found" instead of passing silently.
    EXPECT_EQ(c.call("secrets_webhook_delete", {{"vault", "Work"}, {"webhook", hook}}).code(), "not_found");
}

TEST_F(ServerCommands, LogLimitIsClampedAndNamesTheVault) {
    sign_in();
    server.secrets().add_log(user, {{"at", "2025-03-01T10:00:00Z"}, {"action", "env_read"}, {"project_id", work_id()}});
    struct Case {
        json::Value limit;
        std::string query;
    };
    // 5000 is cut to 1000. A negative number, a text and a missing limit fall back to 100, while 0
    // is a valid limit and is sent as it is.
    const Case cases[] = {
        {5000, "limit=1000"}, {-1, "limit=100"}, {"10", "limit=100"}, {nullptr, "limit=100"}, {0, "limit=0"}, {7, "limit=7"},
    };
    for (const auto& k : cases) {
        server.clear_requests();
        json::Value params = json::Value::object();
        // A null limit in the table stands for leaving the key out of the request.
        if (!k.limit.is_null()) params["limit"] = k.limit;
        c.must("secrets_log", params);
        EXPECT_EQ(sent("GET", "/v1/secrets/logs?" + k.query), 1u) << k.limit;
    }
    server.clear_requests();
    auto entries = c.must("secrets_log", {{"vault", "Work"}, {"limit", 3}});
    // Naming a vault adds its id to the query, so the server does the filtering.
    EXPECT_EQ(sent("GET", "/v1/secrets/logs?limit=3&project=" + work_id()), 1u);
    ASSERT_EQ(entries.size(), 1u);
    // The server's record says "env_read"; the reply renames it to "vault_read" and gives the
    // vault's name for the recorded project id.
    EXPECT_EQ(entries[0]["action"], "vault_read");
    EXPECT_EQ(entries[0]["vault"], "Work");
}

}  // namespace
}  // namespace tb::service
