/*
 * Drives the secrets book from its stored JSON through sealing to the operations on vaults. A book
 * maps vault ids to projects; each project pairs a manifest, which holds names, slot keys, tokens
 * and history, with the item data of its slots. Lookups skip deleted vaults, and changes go
 * through the book so that names, roles and the default vault are checked first. Helpers build
 * vaults with fixed ids and times, so expected texts can be written out in full. Many failures are
 * compared by their whole message, which makes the wording part of what is fixed here.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "b64.hpp"
#include "book.hpp"
#include "record_codec.hpp"
#include "text.hpp"

using namespace tb;
using namespace tb::secrets;

namespace {

// The common instant for created vaults and items; tests shift it with plus_secs when order in
// time matters.
const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

// Repeats one byte through the whole id, so ids sort by fill and have predictable text: pid(1)
// reads "aeaqcaibaeaqcaibaeaqcaibae".
ProjectId pid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return ProjectId::from_bytes(raw);
}

// Counts upward from first, wrapping at 256. key_of(0) is the bytes 00 to 1f, the same key as the
// "AAECAw..." text used in the JSON fixtures.
Key32 key_of(std::uint8_t first) {
    std::array<std::uint8_t, 32> raw;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(first + i);
    return Key32(raw);
}

// Folds a result into one string, so a table can expect "ok" and error messages through the same
// comparison.
std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

// A vault written straight into the book, so tests control ids and flags.
Project& add(SecretsBook& book, std::uint8_t fill, std::string name, bool is_default = false,
             Time created = t0) {
    // The clock passed to the insert sets the creation time, which decides between several vaults
    // marked as default.
    FixedClock clock(created);
    auto id = pid(fill);
    ids::Raw env;
    // Flipping the top bit keeps the slot id apart from the vault id: fill 1 gives a slot of 81
    // bytes.
    env.fill(static_cast<std::uint8_t>(fill ^ 0x80));
    book.insert_vault(id, EnvId::from_bytes(env), std::move(name), is_default, clock);
    // Callers keep this reference while adding further vaults, so projects must be a container
    // whose elements stay in place on insertion.
    return book.projects.at(id);
}

// A team id is what makes a vault shared; the role then limits what may be done to it. Returns the
// same project so calls can be nested around add.
Project& share(Project& p, TeamRole role) {
    p.team = TeamId::random();
    p.team_role = role;
    return p;
}

// The item carries no id of its own; tests that need one set it afterwards.
SecretItem item(std::string value, ItemKind kind = ItemKind::text, bool deleted = false) {
    SecretItem it = SecretItem::make(std::move(value), FixedClock(t0));
    it.kind = kind;
    it.deleted = deleted;
    return it;
}

}  // namespace

// ---- stored JSON ----

TEST(BookJson, CanonicalBookRoundTripsByteForByte) {
    // The same text serves as the slot key, the old key and the token's wrap key, since reading
    // needs only a key's form and not distinct values.
    const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
    // Written in canonical form: members in the writer's order, maps sorted, and optional members
    // present only where they hold something or are kept as null, such as expires_at. Another
    // order or a stray default would read well but fail the byte comparison.
    const std::string text =
        R"({"projects":{"aeaqcaibaeaqcaibaeaqcaibae":{"manifest":{"id":"aeaqcaibaeaqcaibaeaqcaibae","name":"Dev",)"
        R"("name_updated_at":"2024-05-01T08:00:00Z","created_at":"2024-05-01T08:00:00.250Z","default":true,)"
        R"("split_from":{"project":"aibaeaqcaibaeaqcaibaeaqcai","env":"aqcaibaeaqcaibaeaqcaibaeaq","adopted":true},)"
        R"("envs":{"ambqgaydambqgaydambqgaydam":{"name":"default","updated_at":"2024-05-01T08:00:00Z","key":")" +
        key + R"(","key_created_at":"2024-05-01T08:00:00Z","old_keys":{"c376391093184c41":")" + key +
        R"("},"deleted":true}},)"
        R"("tokens":{"aucqkbifaucqkbifaucqkbifau":{"name":"ci","env":"ambqgaydambqgaydambqgaydam","wrap_key":")" +
        key + R"(","created_at":"2024-05-01T08:00:00Z","expires_at":null,"revoked":true}},)"
        R"("archive":{"ambqgaydambqgaydambqgaydam":{"API_KEY":{"versions":[{"value":"old","kind":"api_key",)"
        R"("updated_at":"2024-04-01T00:00:00Z"}],"purged_at":"2024-03-01T00:00:00Z"},"GONE":{}}},)"
        R"("push_targets":{)"
        R"("cf":{"env":"ambqgaydambqgaydambqgaydam","provider":"cloudflare_pages","account":"acc","project":"site",)"
        R"("environment":"preview","updated_at":"2024-05-01T08:00:00Z"},)"
        R"("gh":{"env":"ambqgaydambqgaydambqgaydam","provider":"github","repo":"o/r","environment":null,)"
        R"("credential":"tb://Dev/TOKEN","updated_at":"2024-05-01T08:00:00Z","deleted":true,)"
        R"("last_pushed_at":"2024-05-02T08:00:00Z","pushed":["A","B"]},)"
        R"("vc":{"env":"ambqgaydambqgaydambqgaydam","provider":"vercel","project":"web","team":null,)"
        R"("targets":["production"],"updated_at":"2024-05-01T08:00:00Z"},)"
        R"("w":{"env":"ambqgaydambqgaydambqgaydam","provider":"cloudflare_worker","account":"acc","script":"api",)"
        R"("updated_at":"2024-05-01T08:00:00Z"}}},)"
        R"("envs":{"ambqgaydambqgaydambqgaydam":{"project_name":"Dev","is_default":true,"env_name":"default",)"
        R"("items":{"API_KEY":{"value":"new","kind":"api_key","updated_at":"2024-05-01T08:00:00Z"}}}},)"
        R"("remote_version":7,"team":"aydambqgaydambqgaydambqgay","team_role":"write"}}})";
    auto book = json::from_text<SecretsBook>(text);
    ASSERT_TRUE(book) << book.error().text();
    // Sealing encrypts this text, so a member lost or moved here would change what is stored.
    EXPECT_EQ(json::to_text(*book), text);

    // The fixture holds a single project, so begin() is that one.
    const Project& p = book->projects.begin()->second;
    EXPECT_EQ(p.team_role, TeamRole::write);
    EXPECT_EQ(p.remote_version, 7);
    const auto& gh = p.manifest.push_targets.at("gh");
    EXPECT_EQ(std::get<Github>(gh.provider.dest).repo, "o/r");
    EXPECT_EQ(gh.pushed, (std::set<std::string>{"A", "B"}));
    // "GONE":{} reads as a history with no versions; a history entry may leave out all its
    // members.
    EXPECT_TRUE(p.manifest.archive.begin()->second.at("GONE").versions.empty());
    // The reply form holds the same members.
    EXPECT_EQ(json::to_value(*book), json::parse(text).value());
}

// Pairs a loose input with the canonical text it must turn into. False flags, null team members
// and an empty archive or push_targets vanish, and so do the unknown members x and y. The maps
// envs, tokens, items and old_keys are written even when empty, as is a remote_version of 0.
TEST(BookJson, AbsentAndEmptyMembers) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::string id = "aeaqcaibaeaqcaibaeaqcaibae";
    const std::string env = "ambqgaydambqgaydambqgaydam";
    const std::string times = R"("name_updated_at":"2024-05-01T08:00:00Z","created_at":"2024-05-01T08:00:00Z")";
    // In the third case the slot key is just "k" and still reads and writes back unchanged, so key
    // text is not decoded while the book is being read; a bad key shows up only when it is used.
    const Case cases[] = {
        {"empty book", "{}", R"({"projects":{}})"},
        {"bare project",
         R"({"projects":{")" + id + R"(":{"manifest":{"id":")" + id + R"(","name":"A",)" + times +
             R"(,"deleted":false,"default":false,"archive":{},"push_targets":{},"x":1},"team":null,"team_role":null,"y":[]}}})",
         R"({"projects":{")" + id + R"(":{"manifest":{"id":")" + id + R"(","name":"A",)" + times +
             R"(,"envs":{},"tokens":{}},"envs":{},"remote_version":0}}})"},
        {"slot without old keys, data without items",
         R"({"projects":{")" + id + R"(":{"manifest":{"id":")" + id + R"(","name":"A",)" + times + R"(,"envs":{")" +
             env + R"(":{"name":"s","updated_at":"2024-05-01T08:00:00Z","key":"k","key_created_at":"2024-05-01T08:00:00Z","deleted":false}}},)" +
             R"("envs":{")" + env + R"(":{"project_name":"A","is_default":false,"env_name":"s"}}}}})",
         R"({"projects":{")" + id + R"(":{"manifest":{"id":")" + id + R"(","name":"A",)" + times + R"(,"envs":{")" +
             env + R"(":{"name":"s","updated_at":"2024-05-01T08:00:00Z","key":"k","key_created_at":"2024-05-01T08:00:00Z","old_keys":{}}},"tokens":{}},)" +
             R"("envs":{")" + env + R"(":{"project_name":"A","env_name":"s","items":{}}},"remote_version":0}}})"},
    };
    for (const auto& c : cases) {
        auto book = json::from_text<SecretsBook>(c.in);
        ASSERT_TRUE(book) << c.what << ": " << book.error().text();
        EXPECT_EQ(json::to_text(*book), c.out) << c.what;
    }
}

// Each input breaks one rule at a different depth. Where several members are absent, the error
// names the first in written order: the second case lacks both times and reports name_updated_at.
TEST(BookJson, ReadingFailures) {
    struct Case {
        std::string in;
        const char* err;
    };
    const std::string times = R"("name_updated_at":"2024-05-01T08:00:00Z","created_at":"2024-05-01T08:00:00Z")";
    // Leaves the project's place open, so each case supplies the project value and then closes the
    // map and the book.
    const std::string wrap = R"({"projects":{"aeaqcaibaeaqcaibaeaqcaibae":)";
    // Leaves the manifest object open as well. A case that starts with a comma adds to the
    // manifest, and one that starts with a closing brace adds to the project around it.
    const std::string manifest = R"({"manifest":{"id":"aeaqcaibaeaqcaibaeaqcaibae","name":"A",)" + times;
    const Case cases[] = {
        {wrap + R"({}}})", "json error: missing field `manifest`"},
        {wrap + R"({"manifest":{"id":"aeaqcaibaeaqcaibaeaqcaibae","name":"A"}}}})",
         "json error: missing field `name_updated_at`"},
        {wrap + manifest + R"(,"name":"B"}}}})", "json error: duplicate field `name`"},
        {wrap + manifest + R"(},"team_role":"owner"}}})",
         "json error: unknown variant `owner`, expected one of `read`, `write`, `admin`"},
        {wrap + manifest + R"(},"envs":{"ambqgaydambqgaydambqgaydam":{"env_name":"s"}}}}})",
         "json error: missing field `project_name`"},
        {wrap + manifest + R"(,"envs":{"ambqgaydambqgaydambqgaydam":{"name":"s","key":"k"}}}}}})",
         "json error: missing field `updated_at`"},
        {wrap + manifest +
             R"(,"tokens":{"aucqkbifaucqkbifaucqkbifau":{"name":"ci","env":"ambqgaydambqgaydambqgaydam","created_at":"2024-05-01T08:00:00Z"}}}}}})",
         "json error: missing field `wrap_key`"},
        {wrap + manifest +
             R"(,"push_targets":{"x":{"env":"ambqgaydambqgaydambqgaydam","provider":"netlify","updated_at":"2024-05-01T08:00:00Z"}}}}}})",
         "json error: unknown variant `netlify`, expected one of `vercel`, `cloudflare_worker`, `cloudflare_pages`, "
         "`github`"},
        {wrap + manifest +
             R"(,"push_targets":{"x":{"env":"ambqgaydambqgaydambqgaydam","provider":"github","updated_at":"2024-05-01T08:00:00Z"}}}}}})",
         "json error: missing field `repo`"},
        {wrap + manifest + R"(,"split_from":{"project":"aeaqcaibaeaqcaibaeaqcaibae"}}}}})",
         "json error: missing field `env`"},
    };
    for (const auto& c : cases) EXPECT_EQ(err(json::from_text<SecretsBook>(c.in)), c.err) << c.in;
}

// Maps keyed by id are written in the order of the id bytes. Sorting by text would put the f8 id
// first, because the digit "7" comes before letters in ASCII.
TEST(BookJson, IdMapsFollowRawBytesNotText) {
    SecretsBook book;
    ids::Raw lo{}, hi{}, f8{};
    lo[15] = 1;
    hi[15] = 2;
    f8[0] = 0xf8;  // its text starts with "7", which sorts before "a"
    // Inserted from highest to lowest, so the ascending order found below can't be the order of
    // insertion.
    for (const auto& raw : {f8, hi, lo}) book.insert_vault(ProjectId::from_bytes(raw), EnvId::random(), "v", false);
    auto text = json::to_text(book);
    // The trailing colon and brace match the map key only; the manifest repeats the same id as a
    // string value followed by a comma.
    auto at = [&](const ids::Raw& raw) { return text.find("\"" + ProjectId::from_bytes(raw).to_string() + "\":{"); };
    EXPECT_LT(at(lo), at(hi));
    EXPECT_LT(at(hi), at(f8));
    auto back = json::from_text<SecretsBook>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, book);
    EXPECT_EQ(json::to_text(*back), text);
}

TEST(BookJson, AnIdKeySpelledTwiceIsRefused) {
    // Id texts read in any letter case, so two keys may name one id; the
    // book is refused rather than one entry dropped.
    const std::string id = "aeaqcaibaeaqcaibaeaqcaibae";
    const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
    const std::string at = R"("2024-05-01T08:00:00Z")";
    const std::string times = R"("name_updated_at":)" + at + R"(,"created_at":)" + at;
    auto project = [&](const std::string& manifest_members, const std::string& members) {
        return R"({"manifest":{"id":")" + id + R"(","name":"A",)" + times + manifest_members + "}" + members + "}";
    };
    // Gives both keys the same value, so only the spelling of the keys can cause a refusal.
    auto two = [](const std::string& k1, const std::string& k2, const std::string& value) {
        return R"({")" + k1 + R"(":)" + value + R"(,")" + k2 + R"(":)" + value + "}";
    };
    // Puts the doubled map at one of five places and keeps the rest of the book valid. "slots" is
    // the envs map inside the manifest, while "slot data" is the envs map beside it.
    auto book = [&](const std::string& map, const std::string& k1, const std::string& k2) {
        const std::string slot = R"({"name":"s","updated_at":)" + at + R"(,"key":")" + key +
                                 R"(","key_created_at":)" + at + "}";
        const std::string token = R"({"name":"ci","env":")" + id + R"(","wrap_key":")" + key +
                                  R"(","created_at":)" + at + "}";
        const std::string data = R"({"project_name":"A","env_name":"s"})";
        std::string p;
        // Here the doubled map is the outermost one, so it can't go through the single-project
        // wrapper at the end.
        if (map == "projects") return R"({"projects":)" + two(k1, k2, project("", "")) + "}";
        if (map == "slots") p = project(R"(,"envs":)" + two(k1, k2, slot), "");
        if (map == "tokens") p = project(R"(,"tokens":)" + two(k1, k2, token), "");
        if (map == "archive") p = project(R"(,"archive":)" + two(k1, k2, "{}"), "");
        if (map == "slot data") p = project("", R"(,"envs":)" + two(k1, k2, data));
        return R"({"projects":{")" + id + R"(":)" + p + "}}";
    };
    const std::string upper = "AEAQCAIBAEAQCAIBAEAQCAIBAE";
    // Only the last letter is a capital, which is enough to make a different string that names the
    // same id.
    const std::string mixed = "aeaqcaibaeaqcaibaeaqcaibaE";
    const std::string other = "beaqcaibaeaqcaibaeaqcaibae";  // one letter off: another id
    for (const char* map : {"projects", "slots", "tokens", "archive", "slot data"}) {
        // The message spells the key as the second entry wrote it, since the clash is noticed
        // there; with the pair mixed, id the plain form is named instead.
        EXPECT_EQ(err(json::from_text<SecretsBook>(book(map, id, upper))), "json error: duplicate field `" + upper + "`")
            << map;
        EXPECT_EQ(err(json::from_text<SecretsBook>(book(map, mixed, id))), "json error: duplicate field `" + id + "`")
            << map;
        EXPECT_EQ(err(json::from_text<SecretsBook>(book(map, id, id))), "json error: duplicate field `" + id + "`")
            << map;
        // For "projects" both entries carry a manifest naming id, though one sits under the other
        // key, and the read still succeeds: reading does not match the map key against the id
        // inside the manifest.
        auto read = json::from_text<SecretsBook>(book(map, id, other));
        ASSERT_TRUE(read) << map << ": " << read.error().text();
        // A key in capitals alone still reads, and is written in its own form.
        auto alone = json::from_text<SecretsBook>(book(map, upper, other));
        ASSERT_TRUE(alone) << map << ": " << alone.error().text();
        // The capitals are gone after reading, because the key is kept as an id and its text is
        // made afresh on writing.
        EXPECT_EQ(json::to_text(*alone), json::to_text(*read)) << map;
    }
}

// ---- slot data ----

TEST(EnvDataOps, GetValuesAndAlias) {
    // One item of each kind, plus a deleted one, to show which of them count as plain values.
    EnvData d;
    d.project_name = "Dev";
    d.items.emplace("K", item("k1", ItemKind::api_key));
    d.items.emplace("P", item("p1", ItemKind::password));
    d.items.emplace("N", item("n1", ItemKind::note));
    d.items.emplace("T", item("t1", ItemKind::text));
    d.items.emplace("S", item("s1", ItemKind::ssh_key));
    d.items.emplace("GONE", item("g1", ItemKind::text, true));
    d.items.emplace("PK", item("pk", ItemKind::passkey));
    d.items.emplace("CARD", item("4111", ItemKind::card));
    d.items.emplace("WIFI", item("pw", ItemKind::wifi));

    // A deleted item stays in the map but looks missing to get, so callers need only the null
    // check.
    EXPECT_EQ(d.get("GONE"), nullptr);
    EXPECT_EQ(d.get("missing"), nullptr);
    ASSERT_NE(d.get("K"), nullptr);
    EXPECT_EQ(d.get("K")->value, "k1");
    // Only text, password, note, API key and SSH key items are handed out. Passkey, card and wifi
    // items are left out although they are live, and the deleted text item is left out although
    // its kind qualifies.
    EXPECT_EQ(d.values(), (std::map<std::string, std::string>{
                              {"K", "k1"}, {"N", "n1"}, {"P", "p1"}, {"S", "s1"}, {"T", "t1"}}));

    struct Case {
        bool is_default;
        const char* text;
        bool answers;
    };
    // The alias matches in upper or lower case but is not trimmed, and holds only for the default
    // vault. The vault's own name must match exactly: "dev" does not answer for "Dev".
    const Case cases[] = {
        {true, "PERSONAL", true}, {true, "personal", true},  {true, "Personal ", false}, {true, "Dev", true},
        {false, "PERSONAL", false}, {false, "Dev", true},    {false, "dev", false},
    };
    for (const auto& c : cases) {
        d.is_default = c.is_default;
        EXPECT_EQ(d.answers_to(c.text), c.answers) << c.text << " default=" << c.is_default;
    }
    // A vault that really bears the name answers by that name, with no need of the default flag.
    d.project_name = "PERSONAL";
    d.is_default = false;
    EXPECT_TRUE(d.answers_to("PERSONAL"));
}

// ---- keys ----

TEST(SlotKeys, DecodeAndKeyIds) {
    EXPECT_EQ(err(dec_key("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8")), "ok");
    EXPECT_EQ(dec_key("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8").value(), key_of(0));
    // Two kinds of failure stay apart: text that isn't canonical base64url keeps the codec's
    // message, while good text of the wrong length is a bad key.
    EXPECT_TRUE(err(dec_key("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")).starts_with("invalid format: base64: "));
    EXPECT_EQ(err(dec_key(b64::enc(crypto::Bytes(31, 7)))), "invalid format: bad key");
    EXPECT_EQ(err(dec_key("")), "invalid format: bad key");

    // First 8 bytes of SHA-256("tambrel/env-key-id/v1" ‖ key), computed apart.
    EXPECT_EQ(key_id(Key32()), "be7c1904684562d6");
    // This is the id under which the JSON fixture files its old key, and the one the slot labels
    // carry. Changing how it is computed would orphan both.
    EXPECT_EQ(key_id(key_of(0)), "c376391093184c41");
    // 16 digits are 8 bytes at two digits each, so leading zeros must be kept; random keys make it
    // likely that some byte is below 10 hex.
    for (int i = 0; i < 20; ++i) {
        auto id = key_id(Key32::random());
        EXPECT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
}

TEST(SlotKeys, RotationKeepsOldKeysByTheirIds) {
    FixedClock clock(t0);
    // Members in order: name, its time, key text, the key's time, old keys, deleted flag.
    EnvMeta meta{"default", t0, b64::enc_secret(key_of(0).bytes()), t0, {}, false};
    const auto first = meta.current_key().value();
    ASSERT_TRUE(meta.rotate(clock));
    // The first rotation happens at t0 and the second a minute later, so key_created_at shows that
    // it follows the latest one.
    clock.advance(60);
    ASSERT_TRUE(meta.rotate(clock));
    EXPECT_EQ(meta.old_keys.size(), 2u);
    EXPECT_EQ(meta.key_created_at, t0.plus_secs(60));
    // Rotation moves only the key's own time; updated_at stays as it was.
    EXPECT_EQ(meta.updated_at, t0);
    EXPECT_NE(meta.current_key().value(), first);
    // After two rotations the first key is two steps back and still found, since each rotation
    // adds to old_keys and drops nothing.
    EXPECT_EQ(meta.key_by_id(key_id(first)).value(), first);
    // The current key is not in old_keys, yet key_by_id finds it too, so callers can look up an id
    // without knowing which key is in use.
    EXPECT_EQ(meta.key_by_id(meta.key_id().value()).value(), meta.current_key().value());
    EXPECT_EQ(err(meta.key_by_id("0011223344556677")), "not found: environment key 0011223344556677");

    // The old key is filed under an id made from its decoded bytes. Text that doesn't decode has
    // no such id, so rotation must fail before it replaces anything, or the only copy of the old
    // text would be lost.
    EnvMeta bad{"default", t0, "not a key!", t0, {}, false};
    EXPECT_TRUE(err(bad.rotate(clock)).starts_with("invalid format: base64: "));
    EXPECT_EQ(bad.key, "not a key!");
    EXPECT_TRUE(bad.old_keys.empty());
}

// ---- sealing ----

TEST(Sealing, LabelsAreExact) {
    // The labels are written out in full because sealed data opens only under the exact label it
    // was sealed with; a changed separator or prefix would lock out everything already stored.
    const auto vault = pid(1);
    ids::Raw e;
    e.fill(3);
    const auto env = EnvId::from_bytes(e);
    EXPECT_EQ(manifest_label(vault), "tambrel/secrets-manifest/v1|aeaqcaibaeaqcaibaeaqcaibae");
    // The version is printed as a signed decimal, so -2 gives "|-2" at the end.
    EXPECT_EQ(env_label(vault, env, "c376391093184c41", -2),
              "tambrel/secrets-env/v1|aeaqcaibaeaqcaibaeaqcaibae|ambqgaydambqgaydambqgaydam|c376391093184c41|-2");

    SecretsBook book;
    Manifest m = add(book, 1, "Dev").manifest;
    auto sealed = Manifest::seal(m, key_of(9));
    // Opening with the literal label, not through Manifest::open, shows which label seal used and
    // that the plaintext is the manifest's JSON and nothing more.
    auto plain = crypto::open(key_of(9), sealed, "tambrel/secrets-manifest/v1|aeaqcaibaeaqcaibaeaqcaibae");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), json::to_text(m));

    EnvData d;
    d.project_name = "Dev";
    // No key id is passed in: seal works it out from the key itself, and the label below carries
    // c376391093184c41 for key_of(0).
    auto slot = EnvData::seal(d, key_of(0), vault, env, 5);
    EXPECT_TRUE(crypto::open(key_of(0), slot,
                             "tambrel/secrets-env/v1|aeaqcaibaeaqcaibaeaqcaibae|ambqgaydambqgaydambqgaydam|"
                             "c376391093184c41|5"));
}

TEST(Sealing, TamperedManifestsNeverOpen) {
    SecretsBook book;
    Project& a = add(book, 1, "A");
    Project& b = add(book, 2, "B");
    // Some history in the archive, so the comparison after opening covers nested content too.
    a.manifest.archive[a.manifest.envs.begin()->first]["X"].versions.push_back(item("old"));
    const auto key = key_of(9);
    const auto sealed = Manifest::seal(a.manifest, key);

    auto opened = Manifest::open(key, a.manifest.id, sealed);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, a.manifest);
    EXPECT_NE(Manifest::seal(a.manifest, key), sealed);  // fresh nonce each time

    const std::string crypto_err = "decryption failed or data was tampered with";
    // The ciphertext and key are right and only the vault differs. The id is part of the label, so
    // a manifest can't be moved to another vault.
    EXPECT_EQ(err(Manifest::open(key, b.manifest.id, sealed)), crypto_err);
    EXPECT_EQ(err(Manifest::open(key_of(10), a.manifest.id, sealed)), crypto_err);
    // One flipped bit at the front, in the middle or at the very end gives the same error, so the
    // message doesn't tell where the data was changed.
    for (std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, sealed.size() / 2, sealed.size() - 1}) {
        auto bad = sealed;
        bad[at] ^= 0x01;
        EXPECT_EQ(err(Manifest::open(key, a.manifest.id, bad)), crypto_err) << at;
    }
    EXPECT_EQ(err(Manifest::open(key, a.manifest.id, std::span(sealed).first(39))), crypto_err);

    // Sealed under A's label but naming B: refused for A by the id check and
    // for B by the label.
    auto forged = crypto::seal(key, json::to_text(b.manifest), manifest_label(a.manifest.id));
    EXPECT_EQ(err(Manifest::open(key, a.manifest.id, forged)), crypto_err);
    EXPECT_EQ(err(Manifest::open(key, b.manifest.id, forged)), crypto_err);

    // Properly sealed, so it decrypts, and only then fails as JSON. A json error therefore means
    // that the key and label were right.
    auto junk = crypto::seal(key, "{\"id\":1}", manifest_label(a.manifest.id));
    EXPECT_TRUE(err(Manifest::open(key, a.manifest.id, junk)).starts_with("json error: "));
}

// Slot data is bound to more than a manifest is: vault, slot, key id and version each go into the
// label, and a mismatch in any of them must fail.
TEST(Sealing, TamperedSlotsNeverOpen) {
    SecretsBook book;
    Project& p = add(book, 1, "Dev");
    const auto env = p.store().value();
    const auto other_env = EnvId::random();
    EnvData& d = p.env_data_mut(env);
    d.items.emplace("API_KEY", item("s3cr3t", ItemKind::api_key));
    const auto key = p.manifest.envs.at(env).current_key().value();
    const auto sealed = EnvData::seal(d, key, p.manifest.id, env, 5);

    auto opened = EnvData::open(key, p.manifest.id, env, 5, sealed);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, d);

    const std::string crypto_err = "decryption failed or data was tampered with";
    EXPECT_EQ(err(EnvData::open(key, pid(2), env, 5, sealed)), crypto_err);
    EXPECT_EQ(err(EnvData::open(key, p.manifest.id, other_env, 5, sealed)), crypto_err);
    // Versions one below and one above are both refused, so an earlier sealed copy can't pass for
    // a later state of the slot.
    EXPECT_EQ(err(EnvData::open(key, p.manifest.id, env, 4, sealed)), crypto_err);
    EXPECT_EQ(err(EnvData::open(key, p.manifest.id, env, 6, sealed)), crypto_err);
    EXPECT_EQ(err(EnvData::open(Key32::random(), p.manifest.id, env, 5, sealed)), crypto_err);
    for (std::size_t at : {std::size_t{0}, std::size_t{30}, sealed.size() - 1}) {
        auto bad = sealed;
        bad[at] ^= 0x80;
        EXPECT_EQ(err(EnvData::open(key, p.manifest.id, env, 5, bad)), crypto_err) << at;
    }

    // Data sealed before a rotation opens with the key its id names.
    ASSERT_TRUE(book.rotate_vault_key("Dev"));
    // Bound after the rotation, so this is the slot with its new key; the old one is now reachable
    // only by its id.
    const auto& meta = p.manifest.envs.at(env);
    EXPECT_NE(meta.current_key().value(), key);
    auto old = meta.key_by_id(key_id(key));
    ASSERT_TRUE(old);
    // The label is rebuilt from the key passed in, so the old key brings its own old key id and
    // matches the label used before the rotation.
    EXPECT_TRUE(EnvData::open(*old, p.manifest.id, env, 5, sealed));
}

// ---- one vault ----

TEST(ProjectOps, StoreDataAndRefreshedNames) {
    SecretsBook book;
    Project& p = add(book, 1, "Dev", true);
    const auto env = p.store().value();
    // A new vault has a slot in its manifest but no data entry; the entry appears with the first
    // env_data_mut.
    EXPECT_EQ(p.data(), nullptr);

    EnvData& d = p.env_data_mut(env);
    // The entry starts with names and flag copied from the manifest, so slot data can say which
    // vault it belongs to by itself.
    EXPECT_EQ(d.project_name, "Dev");
    EXPECT_EQ(d.env_name, "default");
    EXPECT_TRUE(d.is_default);
    EXPECT_EQ(p.data(), &d);

    ASSERT_TRUE(book.rename_project("Dev", "Work"));
    // These copies can go stale, so env_data_mut refreshes them on each call; after a rename the
    // next call brings the new name.
    EXPECT_EQ(p.env_data_mut(env).project_name, "Work");
    share(p, TeamRole::admin);
    EXPECT_FALSE(p.env_data_mut(env).is_default);  // a shared vault is never the default

    // Once its only slot is deleted the vault has no storage, and data() gives null even though an
    // entry was made earlier.
    p.manifest.envs.at(env).deleted = true;
    EXPECT_EQ(err(p.store()), "not found: vault Work has no storage");
    EXPECT_EQ(p.data(), nullptr);
}

TEST(ProjectOps, RoleChecks) {
    struct Case {
        bool shared;
        std::optional<TeamRole> role;
        TeamRole needed;
        const char* err;
    };
    // Roles rank read, write, admin, and a higher one includes the lower. They count only for a
    // shared vault: the first case has the read role but no team and may write. A shared vault
    // with no role recorded passes as well.
    const Case cases[] = {
        {false, TeamRole::read, TeamRole::write, "ok"},
        {true, std::nullopt, TeamRole::admin, "ok"},
        {true, TeamRole::read, TeamRole::write,
         "permission denied: T is a shared vault and your role (read) cannot do that; ask an admin"},
        {true, TeamRole::write, TeamRole::write, "ok"},
        {true, TeamRole::admin, TeamRole::write, "ok"},
        {true, TeamRole::write, TeamRole::admin,
         "permission denied: T is a shared vault and your role (write) cannot do that; ask an admin"},
    };
    for (const auto& c : cases) {
        Project p;
        p.manifest.name = "T";
        if (c.shared) p.team = TeamId::random();
        p.team_role = c.role;
        EXPECT_EQ(err(p.require(c.needed)), c.err);
    }
}

TEST(ProjectOps, SlotByNameOrId) {
    Manifest m;
    m.name = "Dev";
    // Slots can be found by name or by id text. The three below are two live ones and a deleted
    // one, whose name must not be found.
    auto a = EnvId::random(), b = EnvId::random(), c = EnvId::random();
    m.envs[a] = EnvMeta{"prod", t0, "k", t0, {}, false};
    m.envs[b] = EnvMeta{"stage", t0, "k", t0, {}, false};
    m.envs[c] = EnvMeta{"old", t0, "k", t0, {}, true};
    EXPECT_EQ(m.env_id("prod").value(), a);
    EXPECT_EQ(m.env_id(b.to_string()).value(), b);
    EXPECT_EQ(err(m.env_id("old")), "not found: storage old in vault Dev");
    // Revived and renamed, the third slot now shares a name with the first. The lookup refuses to
    // pick one, as either choice could hand out the wrong slot.
    m.envs[c].deleted = false;
    m.envs[c].name = "prod";
    EXPECT_EQ(err(m.env_id("prod")), "several storage slots are named prod");
}

// ---- lookup ----

TEST(VaultLookup, NamesIdsAndTheAlias) {
    SecretsBook book;
    Project& a = add(book, 1, "Shared");
    Project& b = add(book, 2, "Shared");
    const auto a_id = a.manifest.id.to_string();
    // Names need not be unique, so an ambiguous one is an error that points to the id, which still
    // tells the two apart.
    EXPECT_EQ(err(book.project("Shared")), "several vaults are named Shared; use the id");
    EXPECT_EQ(book.project(a_id).value(), &a);
    EXPECT_EQ(book.project(b.manifest.id.to_string()).value(), &b);
    // The lookup compares id text exactly, unlike the JSON reader, which takes id keys in any
    // letter case.
    EXPECT_EQ(err(book.project(text::upper(a_id))), "not found: vault " + text::upper(a_id));

    // A name equal to another vault's id text makes that text ambiguous.
    add(book, 3, a_id);
    EXPECT_EQ(err(book.project(a_id)), "several vaults are named " + a_id + "; use the id");

    // With no default vault the alias means nothing, and the error is an ordinary miss.
    EXPECT_EQ(err(book.project("PERSONAL")), "not found: vault PERSONAL");
    Project& home = add(book, 4, "Home", true);
    EXPECT_EQ(book.project("PERSONAL").value(), &home);
    EXPECT_EQ(book.vault("personal").value(), &home);
    EXPECT_EQ(book.personal(), &home);

    // Deleting only sets a flag and the entry stays in the map, so each lookup has to skip it by
    // itself: by id, as the default and for its slot.
    home.manifest.deleted = true;
    EXPECT_EQ(err(book.project(home.manifest.id.to_string())),
              "not found: vault " + home.manifest.id.to_string());
    EXPECT_EQ(book.personal(), nullptr);
    EXPECT_EQ(err(book.store_of(home.manifest.id)), "not found: vault");
    EXPECT_EQ(err(book.store_of(pid(99))), "not found: vault");
}

// Order is creation time first, then id. "Late" has the smallest id of the unshared ones but loses
// on time, and "Team" is the oldest of all but is shared, so it can't be the default.
TEST(VaultLookup, DefaultVaultIsEarliestUnsharedMarkedOne) {
    SecretsBook book;
    add(book, 1, "Late", true, t0.plus_secs(10));
    Project& early = add(book, 3, "Early", true, t0);
    Project& tie = add(book, 2, "Tie", true, t0);
    share(add(book, 0, "Team", true, t0.plus_secs(-10)), TeamRole::admin);
    // Ids 2 and 3 were created at the same instant. The fixed tie-break lets devices holding the
    // same vaults agree on one default.
    EXPECT_EQ(book.personal(), &tie);  // same time: smaller id
    tie.manifest.deleted = true;
    EXPECT_EQ(book.personal(), &early);
}

TEST(VaultLookup, ResolveEnvDataAndLocations) {
    SecretsBook book;
    Project& p = add(book, 1, "Dev", true);
    const auto env = p.store().value();
    EXPECT_EQ(book.resolve_vault("Dev").value(), std::pair(p.manifest.id, env));
    EXPECT_EQ(book.store_of(p.manifest.id).value(), env);

    // Returns a copy by value, filled from the manifest when no data entry exists yet. Reading
    // must not add one, or a mere look would change the book.
    EnvData copy = book.env_data(p.manifest.id, env);
    EXPECT_EQ(copy.project_name, "Dev");
    EXPECT_EQ(copy.env_name, "default");
    EXPECT_TRUE(copy.is_default);
    EXPECT_TRUE(p.envs.empty());  // the book is not changed

    p.env_data_mut(env).items.emplace("K", item("v"));
    p.manifest.name = "Renamed";
    // The stored entry still says "Dev" here, as the name was changed directly in the manifest.
    // The copy takes the current name from there.
    EXPECT_EQ(book.env_data(p.manifest.id, env).project_name, "Renamed");
    EXPECT_EQ(book.env_data(p.manifest.id, env).items.size(), 1u);
    // An unknown slot gives empty data instead of an error, so a caller who needs the slot to
    // exist must check that first.
    EXPECT_EQ(book.env_data(p.manifest.id, EnvId::random()).env_name, "");

    SecretItem it = item("v");
    it.id = ItemId::random();
    EXPECT_EQ(book.loc(p.manifest.id, "K", it), (ItemLoc{p.manifest.id, "Renamed", "K", *it.id, t0}));
    // An item without an id is still located, with the default id standing for none.
    EXPECT_EQ(book.loc(p.manifest.id, "K", item("v")).item_id, ItemId{});

    p.manifest.envs.begin()->second.deleted = true;
    EXPECT_EQ(err(book.resolve_vault("Renamed")), "not found: vault Renamed has no storage");
    EXPECT_EQ(err(book.store_of(p.manifest.id)), "not found: vault Renamed has no storage");
}

TEST(VaultLookup, ReferenceText) {
    SecretsBook book;
    Project& home = add(book, 1, "Home", true);
    Project& dev = add(book, 2, "Dev");
    // The default vault is written as "Personal" whatever its real name, so references to it
    // survive a rename.
    EXPECT_EQ(book.reference_vault(home.manifest.id), "Personal");
    // The path after the vault is passed through as given, including its "#" and "/".
    EXPECT_EQ(book.reference(home.manifest.id, "DB#1/x"), "tb://Personal/DB#1/x");
    EXPECT_EQ(book.reference(dev.manifest.id, "KEY"), "tb://Dev/KEY");
    // An unknown vault yields empty text, not an error.
    EXPECT_EQ(book.reference_vault(pid(77)), "");

    // Now "Personal" is the real name of another vault, so using the alias for Home would point to
    // the wrong place; the reference falls back to the vault's own name.
    Project& other = add(book, 3, "Personal");
    EXPECT_EQ(book.reference_vault(home.manifest.id), "Home");
    other.manifest.deleted = true;
    EXPECT_EQ(book.reference_vault(home.manifest.id), "Personal");
    // Sharing ends its role as default vault, and the alias with it.
    share(home, TeamRole::admin);
    EXPECT_EQ(book.reference_vault(home.manifest.id), "Home");
}

TEST(VaultLookup, ReferenceResolvesBackToItsVault) {
    // Two default-flagged vaults, as two devices that each made one leave
    // them after their first sync: one still named Personal, then both renamed.
    struct Case {
        const char* first;
        const char* second;
        bool second_older;
    };
    // In the second case Home is a second older and therefore the default, while vault 1 bears the
    // alias as its name. Looking up "Personal" must then lead to the vault so named and not to the
    // default one.
    const Case cases[] = {
        {"Personal", "Home", false}, {"Personal", "Home", true}, {"Home", "Work", false}, {"Home", "Work", true}};
    for (const auto& c : cases) {
        SecretsBook book;
        add(book, 1, c.first, true, t0);
        add(book, 2, c.second, true, c.second_older ? t0.plus_secs(-1) : t0.plus_secs(1));
        add(book, 3, "Dev");
        // Goes round in a full circle: whatever text a vault is given, looking that text up must
        // bring back the same vault.
        for (const auto& [id, p] : book.projects) {
            auto found = book.project(book.reference_vault(id));
            ASSERT_TRUE(found) << c.first << "/" << c.second;
            EXPECT_EQ((*found)->manifest.id, id) << c.first << "/" << c.second << " " << p.manifest.name;
        }
    }
}

// ---- the default vault ----

TEST(DefaultVault, MadeMarkedOrFound) {
    SecretsBook empty;
    // The result pairs the vault id with its slot id. An empty book gets a vault made; the
    // repeated call below must find that one and add nothing.
    auto made = empty.default_vault().value();
    ASSERT_EQ(empty.projects.size(), 1u);
    const Project& p = empty.projects.at(made.first);
    EXPECT_EQ(p.manifest.name, "Personal");
    EXPECT_TRUE(p.manifest.is_default);
    ASSERT_EQ(p.manifest.envs.size(), 1u);
    EXPECT_EQ(p.manifest.envs.begin()->first, made.second);
    EXPECT_EQ(p.manifest.envs.begin()->second.name, "default");
    EXPECT_EQ(p.manifest.envs.begin()->second.current_key().value().bytes().size(), 32u);
    EXPECT_EQ(empty.default_vault().value(), made);
    EXPECT_EQ(empty.projects.size(), 1u);

    SecretsBook named;
    // Neither vault is marked and both were created at t0, so the smaller id wins, though it was
    // inserted second. An existing vault is marked in place and no third one appears.
    add(named, 2, "Personal");
    Project& first = add(named, 1, "Personal");
    EXPECT_EQ(named.default_vault().value().first, first.manifest.id);
    EXPECT_TRUE(first.manifest.is_default);
    EXPECT_EQ(named.projects.size(), 2u);

    SecretsBook gone;
    // Neither of these may become the default, one being deleted and the other shared, so a new
    // vault is made. Only live vaults hold their names, which is why the deleted one does not push
    // the number to 3.
    add(gone, 1, "Personal").manifest.deleted = true;
    share(add(gone, 2, "Personal"), TeamRole::admin);
    auto fresh = gone.default_vault().value();
    EXPECT_EQ(gone.projects.size(), 3u);
    EXPECT_EQ(gone.projects.at(fresh.first).manifest.name, "Personal 2");  // the shared one holds the name
}

TEST(DefaultVault, EnsurePersonalDerivesTheSameIdsEverywhere) {
    // Expected ids computed apart: HKDF-SHA256(key 00..1f, salt "tambrel",
    // info "tb/secrets/personal-vault"), then SHA-256 of the framed parts.
    const auto secrets_key = key_of(0);
    SecretsBook one, two;
    auto a = one.ensure_personal(secrets_key);
    auto b = two.ensure_personal(secrets_key);
    // The ids depend on the key alone, so two devices that each make the vault before they sync
    // arrive at the same vault and slot instead of two.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.to_string(), "b7iv5tgjvwlody5b35bqnrwvly");
    EXPECT_EQ(one.projects.at(a).manifest.envs.begin()->first.to_string(), "zpsxcnkg3pqd4n5vcsihu3i6x4");
    EXPECT_EQ(one.projects.at(a).manifest.envs.begin()->first, two.projects.at(b).manifest.envs.begin()->first);
    EXPECT_EQ(one.ensure_personal(secrets_key), a);
    EXPECT_EQ(one.projects.size(), 1u);

    // The earliest live, unshared vault named "Personal" is marked instead.
    SecretsBook named;
    // Creation time decides again: vault 2 at t0 beats vault 1 at five seconds later, despite the
    // smaller id of the latter.
    add(named, 1, "Personal", false, t0.plus_secs(5));
    Project& earliest = add(named, 2, "Personal", false, t0);
    EXPECT_EQ(named.ensure_personal(secrets_key), earliest.manifest.id);
    EXPECT_TRUE(earliest.manifest.is_default);

    // The derived id already taken (here by a deleted vault): random ids.
    SecretsBook taken;
    // A deleted vault still occupies its id. Reusing the derived id would overwrite or revive it,
    // so the new vault gets another id and the old entry stays as it was.
    taken.insert_vault(a, EnvId::random(), "Old", false);
    taken.projects.at(a).manifest.deleted = true;
    auto c = taken.ensure_personal(secrets_key);
    EXPECT_NE(c, a);
    EXPECT_EQ(taken.projects.at(c).manifest.name, "Personal");
    EXPECT_EQ(taken.projects.at(a).manifest.name, "Old");
}

TEST(DefaultVault, DerivedIdsFrameEveryPart) {
    auto hex = [](const ids::Raw& raw) {
        std::string out;
        for (auto b : raw) out += fmt::format("{:02x}", b);
        return out;
    };
    // SHA-256 prefixes of the framed inputs, computed apart.
    EXPECT_EQ(hex(derived_id({"env"})), "aaded7dfab1f0908544dd1377acc6ecd");
    // Joined plainly, this list and the next would both be "abc". The framing marks where a part
    // ends, so they hash to different ids.
    EXPECT_EQ(hex(derived_id({"ab", "c"})), "f2939f903016e5bb29b1e4a61cdbd376");
    EXPECT_EQ(hex(derived_id({"a", "bc"})), "b534ce16ac9c8b36823f39a395ce8e0e");
    EXPECT_EQ(hex(derived_id({})), "e3b0c44298fc1c149afbf4c8996fb924");
    ids::Raw raw{};
    // Raw bytes and text with the same content count as the same part. The view is given its
    // length of 16, because a plain char pointer would stop at the first zero byte.
    EXPECT_EQ(derived_id({"x", raw}), derived_id({"x", std::string_view(reinterpret_cast<const char*>(raw.data()), 16)}));
}

TEST(DefaultVault, UniqueNames) {
    SecretsBook book;
    EXPECT_EQ(book.unique_name("Personal"), "Personal");
    Project& p = add(book, 1, "Personal");
    add(book, 2, "Personal 2");
    add(book, 3, "Personal 3").manifest.deleted = true;
    // Counting starts at 2: the plain name and "Personal 2" are held by live vaults, while
    // "Personal 3" belongs to a deleted one and is free.
    EXPECT_EQ(book.unique_name("Personal"), "Personal 3");
    const ProjectId ignore[] = {p.manifest.id};
    // Vaults in the ignore list don't block a name, so one can be checked against all the others
    // without colliding with itself.
    EXPECT_EQ(book.unique_name("Personal", ignore), "Personal");
}

// ---- changes ----

TEST(VaultChanges, LabelRules) {
    struct Case {
        std::string name;
        bool ok;
    };
    // Letters of any script count, and spaces only between other characters. The limit is 64
    // characters: an accented e takes two bytes in UTF-8, so that name is 65 bytes long and still
    // fits.
    const Case cases[] = {
        {"Dev", true},
        {"Café Zürich 2", true},
        {"日本語", true},
        {"a-b_c.d e", true},
        {std::string(64, 'x'), true},
        {std::string(64, 'x') + "x", false},
        {"\u00e9" + std::string(63, 'x'), true},  // characters, not bytes
        {"", false},
        {" Dev", false},
        {"Dev ", false},
        {"a/b", false},
        {"tab\there", false},
        {"quote\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_label("vault", c.name).has_value(), c.ok) << c.name;
    // The first argument becomes the noun in the message. The refused name is quoted with escapes,
    // so a line break or quote in it can't break up the error text.
    EXPECT_EQ(err(check_label("token", "a\"b\\c\n")),
              "invalid format: invalid token name \"a\\\"b\\\\c\\n\": up to 64 letters, digits, '-', '_', '.' or "
              "spaces");
}

TEST(VaultChanges, CreateChecksInOrder) {
    SecretsBook book;
    EXPECT_EQ(err(book.create_vault("a/b")),
              "invalid format: invalid vault name \"a/b\": up to 64 letters, digits, '-', '_', '.' or spaces");
    auto dev = book.create_vault("Dev");
    ASSERT_TRUE(dev);
    const Project& p = book.projects.at(*dev);
    EXPECT_FALSE(p.manifest.is_default);
    EXPECT_EQ(p.manifest.envs.size(), 1u);
    EXPECT_EQ(err(book.create_vault("Dev")), "a vault named Dev already exists");

    // The alias is free while there is no default vault.
    SecretsBook fresh;
    // Allowed, since no reference can mean a default vault that doesn't exist.
    EXPECT_TRUE(fresh.create_vault("personal"));
    add(book, 1, "Home", true);
    EXPECT_EQ(err(book.create_vault("PERSONAL")),
              "PERSONAL always means your default vault in references; pick another name");

    while (book.projects.size() < 100) ASSERT_TRUE(book.create_vault(fmt::format("v{}", book.projects.size())));
    // The loop stopped at 100 live vaults, and this deleted one makes 101 entries. The limit
    // counts live vaults only, which the deletion below confirms by making room for one more.
    add(book, 200, "Gone").manifest.deleted = true;
    // A full copy, to show that a refused creation leaves nothing half made.
    const auto before = book;
    EXPECT_EQ(err(book.create_vault("One more")), "at most 100 vaults");
    EXPECT_EQ(book, before);
    ASSERT_TRUE(book.delete_project("Dev"));
    EXPECT_TRUE(book.create_vault("One more"));
}

TEST(VaultChanges, RenameChecks) {
    SecretsBook book;
    Project& home = add(book, 1, "Home", true);
    Project& dev = add(book, 2, "Dev");
    Project& team = share(add(book, 3, "Team"), TeamRole::read);

    struct Case {
        const char* vault;
        const char* name;
        const char* err;
    };
    // The order of the checks shows in the table. "Team" with the name "personal" fails on the
    // alias although its read role would refuse it too, so the name is judged before the role.
    // Renaming "Dev" to "Dev" is refused as taken, because the vault's own name counts.
    const Case cases[] = {
        {"Nope", "X", "not found: vault Nope"},
        {"Dev", "a/b", "invalid format: invalid vault name \"a/b\": up to 64 letters, digits, '-', '_', '.' or spaces"},
        {"Dev", "Dev", "a vault named Dev already exists"},
        {"Dev", "Home", "a vault named Home already exists"},
        {"Dev", "Personal", "Personal always means your default vault in references; pick another name"},
        {"Dev", "PERSONAL", "PERSONAL always means your default vault in references; pick another name"},
        {"Team", "personal", "personal always means your default vault in references; pick another name"},
        {"Team", "Other", "permission denied: Team is a shared vault and your role (read) cannot do that; ask an admin"},
    };
    for (const auto& c : cases) {
        // Copied anew for each case, since every refusal must leave the book untouched, times
        // included.
        const auto before = book;
        EXPECT_EQ(err(book.rename_project(c.vault, c.name)), c.err) << c.vault << " → " << c.name;
        EXPECT_EQ(book, before);
    }

    FixedClock later(t0.plus_secs(100));
    // The default vault alone may take the alias as its name, because the alias already means that
    // vault.
    ASSERT_TRUE(book.rename_project("Home", "personal", later));
    EXPECT_EQ(home.manifest.name, "personal");
    EXPECT_EQ(home.manifest.name_updated_at, t0.plus_secs(100));
    ASSERT_TRUE(book.rename_project("Dev", "Work"));
    EXPECT_EQ(dev.manifest.name, "Work");
    // Write is enough to rename a shared vault, whereas deleting one takes admin.
    team.team_role = TeamRole::write;
    EXPECT_TRUE(book.rename_project("Team", "Crew"));
}

// Deleting marks the manifest and drops the item data. Slots and tokens stay in the manifest, so
// the record of the deletion can still travel with it.
TEST(VaultChanges, DeleteKeepsATombstone) {
    SecretsBook book;
    add(book, 1, "Home", true);
    Project& team = share(add(book, 2, "Team"), TeamRole::write);
    auto env = team.store().value();
    team.env_data_mut(env).items.emplace("K", item("v"));
    team.manifest.tokens[TokenId::random()] = TokenMeta{"ci", env, "w", t0, std::nullopt, false};

    EXPECT_EQ(err(book.delete_project("Home")), "Home is your default vault and can't be deleted");
    EXPECT_EQ(err(book.delete_project("Team")),
              "permission denied: Team is a shared vault and your role (write) cannot do that; ask an admin");
    // The refusal came before anything was dropped: the item data is still there.
    EXPECT_EQ(team.envs.size(), 1u);
    EXPECT_EQ(err(book.delete_project("Nope")), "not found: vault Nope");

    team.team_role = TeamRole::admin;
    EXPECT_EQ(book.delete_project("Team").value(), team.manifest.id);
    EXPECT_TRUE(team.manifest.deleted);
    EXPECT_TRUE(team.envs.empty());
    EXPECT_EQ(team.manifest.envs.size(), 1u);
    EXPECT_EQ(team.manifest.tokens.size(), 1u);
    // A second deletion is a plain miss, because the lookup no longer sees the vault.
    EXPECT_EQ(err(book.delete_project("Team")), "not found: vault Team");
}

TEST(VaultChanges, RotateTheSlotKey) {
    SecretsBook book;
    Project& dev = add(book, 1, "Dev");
    Project& team = share(add(book, 2, "Team"), TeamRole::read);
    // A copy, not a reference: the rotation changes this slot in place, and the old key is needed
    // for comparison.
    const auto before = dev.manifest.envs.begin()->second;

    FixedClock later(t0.plus_secs(30));
    ASSERT_TRUE(book.rotate_vault_key("Dev", later));
    const auto& after = dev.manifest.envs.begin()->second;
    EXPECT_NE(after.key, before.key);
    // The replaced key is stored under its own id in the same text form, so it can be decoded
    // later to open older data.
    EXPECT_EQ(after.old_keys.at(before.key_id().value()), before.key);
    EXPECT_EQ(after.key_created_at, t0.plus_secs(30));

    EXPECT_EQ(err(book.rotate_vault_key("Team")),
              "permission denied: Team is a shared vault and your role (read) cannot do that; ask an admin");
    // From here on the role suffices, so the next two errors come from the slot itself: first its
    // absence, then its key.
    team.team_role = TeamRole::write;
    team.manifest.envs.begin()->second.deleted = true;
    EXPECT_EQ(err(book.rotate_vault_key("Team")), "not found: vault Team has no storage");
    team.manifest.envs.begin()->second.deleted = false;
    team.manifest.envs.begin()->second.key = "c2hvcnQ";  // 5 bytes
    EXPECT_EQ(err(book.rotate_vault_key("Team")), "invalid format: bad key");
}
