/*
 * Checks the team model on its own, with no server: the JSON records, role and name rules, the
 * signed member-list chain, the sealing of team keys, the opening of manifests, and the making of
 * a first list. Keys and identities come mostly from fixed bytes and times from a fixed value, so
 * results can be compared exactly, in places with whole JSON texts. The chain tests start from a
 * list that passes and change one thing at a time, so that an expected message points at a single
 * rule. Digests are compared with those of the sha256sum program, which keeps the code under test
 * from confirming itself.
 */
#include "record_codec.hpp"
#include "team.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "b64.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::team {
namespace {

// A key of 32 equal bytes, so equal arguments give equal keys and a test can name a key by its
// number.
Key32 filled(std::uint8_t b) {
    std::array<std::uint8_t, 32> a;
    a.fill(b);
    return Key32(a);
}

// Gives the two halves of an identity different bytes: seed 1 uses 1 and 101. The sum has to fit
// in a byte, so seeds up to 155 keep it from wrapping around.
keys::Identity identity_of(std::uint8_t seed) { return keys::Identity(filled(seed), filled(seed + 100)); }

std::string text_of(const crypto::Bytes& b) { return std::string(b.begin(), b.end()); }

// The digest coreutils' sha256sum prints for `bytes`.
std::string sha256sum_of(std::string_view bytes) {
    testing::TempDir dir;
    auto path = dir.path() / "in";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command below reads the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string out;
    FILE* p = popen(fmt::format("sha256sum '{}'", path.string()).c_str(), "r");
    // An empty result cannot equal a digest, so a command that did not start shows up as a failed
    // comparison.
    if (!p) return out;
    char buf[256];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // The digest is 64 hex digits at the start of the line; the file name that follows is cut off.
    return out.substr(0, 64);
}

// Parsed from text because the same text stands in the expected JSON further down.
const TeamId team_a = TeamId::parse("aeaqcaibaeaqcaibaeaqcaibae").value();
const TeamId team_b = TeamId::parse("aydambqgaydambqgaydambqgay").value();
// Half a second past a whole one, so that the fraction is covered too: it is written as
// 2025-03-04T05:06:07.500Z.
const Time t0 = Time::from_unix(1741064767, 500'000'000);

// ---- roles ----

TEST(ParseRole, TrimsFoldsAndKnowsTheAliases) {
    struct Case {
        std::string_view text;
        std::optional<TeamRole> role;
    };
    // Whole words are matched after trimming and folding. A no-break space counts as a blank at
    // the edge, "owner" stands for admin, and "read-only" may use a hyphen, an underscore or
    // nothing, but not a space. Beginnings and plurals such as "adm" and "owners" are unknown.
    const Case cases[] = {
        {" OWNER ", TeamRole::admin},  {"READ_ONLY", TeamRole::read},  {"viewer", TeamRole::read},
        {"read", TeamRole::read},      {"reader", TeamRole::read},     {"readonly", TeamRole::read},
        {"Read-Only", TeamRole::read}, {"write", TeamRole::write},     {"writer", TeamRole::write},
        {"edit", TeamRole::write},     {"\tEditor\n", TeamRole::write}, {"admin", TeamRole::admin},
        {"manage", TeamRole::admin},   {"manager", TeamRole::admin},   {"\u00a0admin", TeamRole::admin},
        {"editors", {}},               {" editors ", {}},              {"", {}},
        {"adm", {}},                   {"read only", {}},              {"owners", {}},
    };
    for (const auto& c : cases) {
        auto r = parse_role(c.text);
        if (c.role) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, *c.role) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            // The message repeats the text as it was typed, not in its trimmed and folded form.
            EXPECT_EQ(r.error().text(), fmt::format("invalid format: unknown role {} (read, write, admin)", c.text));
        }
    }
    EXPECT_EQ(error_in(parse_role(" editors ")).text(), "invalid format: unknown role  editors  (read, write, admin)");
}

TEST(TeamRoleJson, ReadsOnlyTheThreeWords) {
    EXPECT_EQ(json::from_text<InviteReq>(R"({"email":"a@b","role":"write"})").value().role, TeamRole::write);
    // Words that parse_role() would accept from a person are refused here: in a record the role
    // has to be exactly read, write or admin, with no folding and no trimming.
    for (auto word : {"owner", "Admin", "editor", " read"}) {
        // The doubled braces stand for single ones in the format text; the pair in the middle
        // takes the word.
        auto r = json::from_text<InviteReq>(fmt::format(R"({{"email":"a@b","role":"{}"}})", word));
        EXPECT_EQ(error_in(r).kind(), Error::Kind::Json) << word;
    }
    EXPECT_EQ(json::to_text(InviteReq{"a@b", TeamRole::admin}), R"({"email":"a@b","role":"admin"})");
}

// ---- records ----

TEST(TeamRecords, OptionalMembersAreLeftOutAndNullReadsAbsent) {
    keys::IdentityPublic id;
    Member m{std::nullopt, id, TeamRole::write};
    auto text = json::to_text(m);
    // An absent e-mail must be left out and not written as null, because a list's body is signed
    // as text and the two forms would be different bytes.
    EXPECT_EQ(text.find("email"), std::string::npos) << text;
    auto back = json::from_text<Member>(text).value();
    EXPECT_EQ(back, m);
    EXPECT_FALSE(back.email);

    Roster r;
    r.team_id = team_a;
    r.version = 1;
    r.members.emplace("u", m);
    r.key_generation = 1;
    auto body = json::to_text(r);
    EXPECT_EQ(body.find("prev"), std::string::npos) << body;
    auto with_null = body;
    // Puts an explicit null where `prev` would stand. Reading treats it like a missing member, so
    // the result equals the original list.
    with_null.insert(with_null.find(R"("name")"), R"("prev":null,)");
    auto read = json::from_text<Roster>(with_null);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(read->prev);
    EXPECT_EQ(*read, r);
    EXPECT_EQ(read->role_of("u"), TeamRole::write);
    // User ids are compared exactly, with no folding of case.
    EXPECT_EQ(read->role_of("U"), std::nullopt);

    // Members that are not optional must be there; having just the first two is a read error, not
    // a list with default values.
    auto missing = json::from_text<Roster>(R"({"team_id":"aeaqcaibaeaqcaibaeaqcaibae","version":1})");
    EXPECT_EQ(error_in(missing).kind(), Error::Kind::Json);
}

TEST(TeamRecords, EndpointRecordsOmitAbsentOptionals) {
    // The changed member is compared by its first 20 characters, which is enough to show that
    // `identity` comes right after `user_id` when the optional field between them is absent. The
    // negative version shows that the number is signed and written as it is.
    const std::pair<std::string, std::string_view> cases[] = {
        {json::to_text(TeamLogEntry{t0, std::nullopt, "invite", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt}),
         R"({"at":"2025-03-04T05:06:07.500Z","action":"invite"})"},
        {json::to_text(ChangedMember{"u", std::nullopt, {}}).substr(0, 20), R"({"user_id":"u","iden)"},
        {json::to_text(PostRosterReq{{"b", "s"}, {{"u", "e"}}}),
         R"({"roster":{"body":"b","sig":"s"},"envelopes":[{"user_id":"u","sealed":"e"}]})"},
        {json::to_text(PutTeamProjectReq{-1, "m"}), R"({"expected_version":-1,"manifest":"m"})"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);

    // Holds a null optional, a missing one and two unknown members. The first two both read as
    // absent and the unknown ones are passed over, so additions to the replies do not break
    // reading.
    auto pending = json::from_text<PendingResp>(
        R"({"invites":[{"invite_id":"i","email":"e","role":"read","created_at":"2025-03-04T05:06:07Z",)"
        R"("accepted_user_id":null,"x":1}],"left":["a"],"changed":[],"family":{}})");
    ASSERT_TRUE(pending) << pending.error().text();
    EXPECT_FALSE(pending->invites.at(0).accepted_user_id);
    EXPECT_FALSE(pending->invites.at(0).identity);
    EXPECT_EQ(pending->left, std::vector<std::string>{"a"});
    // The three arrays are required even when they have nothing in them; this text lacks
    // `changed`.
    EXPECT_EQ(error_in(json::from_text<PendingResp>(R"({"invites":[],"left":[]})")).kind(), Error::Kind::Json);

    // Read as a plain array of records, again with an unknown member that has to be passed over.
    auto info = json::from_text<std::vector<TeamInfo>>(
        R"([{"team_id":"aeaqcaibaeaqcaibaeaqcaibae","name":"n","role":"admin","owner_user_id":"o",)"
        R"("roster_version":3,"members":2,"family":"skipped"}])");
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->at(0).roster_version, 3);
    auto invite = json::from_text<MyInvite>(
        R"({"invite_id":"i","team_id":"aeaqcaibaeaqcaibaeaqcaibae","team_name":"t","role":"write",)"
        R"("created_at":"2025-03-04T05:06:07Z","accepted":false})");
    ASSERT_TRUE(invite) << invite.error().text();
    EXPECT_FALSE(invite->invited_by);
}

TEST(TeamStateRecord, KeysAreOptionalAndInNumericOrder) {
    // The unknown member is dropped, not kept, so writing the state again gives a shorter text. A
    // state without keys leaves out `keys` altogether.
    auto bare = json::from_text<TeamState>(R"({"roster":{"body":"b","sig":"s"},"family":[1]})");
    ASSERT_TRUE(bare) << bare.error().text();
    EXPECT_TRUE(bare->keys.empty());
    EXPECT_EQ(json::to_text(*bare), R"({"roster":{"body":"b","sig":"s"}})");

    // Sorted as text, "10" would come before "2". The keys are held as numbers, so they are
    // written as 1, 2, 10 whatever the order they were read in.
    auto state = json::from_text<TeamState>(R"({"roster":{"body":"b","sig":"s"},"keys":{"10":"x","2":"y","1":"z"}})");
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(json::to_text(*state), R"({"roster":{"body":"b","sig":"s"},"keys":{"1":"z","2":"y","10":"x"}})");
    // A generation is an unsigned number, so a name that is not one fails the whole record and is
    // not skipped.
    EXPECT_EQ(error_in(json::from_text<TeamState>(R"({"roster":{"body":"b","sig":"s"},"keys":{"-1":"x"}})")).kind(),
              Error::Kind::Json);
    EXPECT_EQ(error_in(json::from_text<TeamState>(R"({"keys":{}})")).kind(), Error::Kind::Json);
}

TEST(TeamStateRecord, KeyGivesNothingForABadEntry) {
    TeamState s;
    s.keys.emplace(1, b64::enc_secret(filled(7).bytes()));
    s.keys.emplace(2, crypto::SecretString("not base64!"));
    // Entries 3 and 4 are good base64 of 31 and 33 bytes, so it is the length that rules them out.
    // Entry 5 has the right bytes but a padding sign, which this base64 form does not allow.
    s.keys.emplace(3, b64::enc_secret(crypto::Bytes(31, 7)));
    s.keys.emplace(4, b64::enc_secret(crypto::Bytes(33, 7)));
    s.keys.emplace(5, b64::enc_secret(filled(7).bytes()) + "=");
    EXPECT_EQ(s.key(1), filled(7));
    // Covers the unusable entries and also 0 and 6, which have no entry. The caller cannot tell
    // the two apart: both simply give no key.
    for (std::uint32_t g : {0u, 2u, 3u, 4u, 5u, 6u}) EXPECT_FALSE(s.key(g)) << g;
}

// ---- team names ----

TEST(TeamName, OneToSixtyFourCharactersWithoutControlsOrOuterBlanks) {
    auto times = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The limit counts characters and not bytes: 64 of the four-byte U+1F600 make 256 bytes and
    // still fit. Blanks are fine inside a name, the no-break space included.
    const std::string ok[] = {"a", "Team", "a b", times("a", 64), times("\U0001F600", 64), "caf\u00e9",
                              "a\u00a0b", "x\u00a0y z", "\u00a1"};
    for (const auto& name : ok) EXPECT_TRUE(check_team_name(name)) << name;

    // Blanks at the edge are refused, including no-break, em and ideographic spaces. Control
    // characters are refused anywhere, with U+007F and the range around U+0085 and U+009F among
    // them.
    const std::string bad[] = {"",         " ",          "   ",        times("a", 65), times("\U0001F600", 65),
                               " a",       "a ",         "\u00a0a",    "a\u00a0",      "a\tb",
                               "a\u0085b", "\u0085",     "a\x7f",      "a\u009fb",     "a\nb",
                               "\u2003a",  "a\u3000",    "\x01"};
    for (const auto& name : bad) {
        auto r = check_team_name(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format) << name;
        EXPECT_EQ(r.error().text(), "invalid format: invalid team name " + debug_quote(name) + ": 1\u201364 characters");
    }
    // How the name shows inside the message.
    EXPECT_EQ(error_in(check_team_name("a\tb")).text(), "invalid format: invalid team name \"a\\tb\": 1\u201364 characters");
    // A control character without a short escape is shown by its code point and a quote gets a
    // backslash, so the name cannot blur the message around it.
    EXPECT_EQ(error_in(check_team_name("a\u0085\"")).text(),
              "invalid format: invalid team name \"a\\u{85}\\\"\": 1\u201364 characters");
}

// ---- team vaults ----

TEST(CreateTeamProject, MarksTheVaultAndRefusesReaders) {
    secrets::SecretsBook book;
    auto r = create_team_project(book, team_a, TeamRole::read, "shared");
    EXPECT_EQ(error_in(r).text(), "permission denied: read-only members cannot create vaults");
    // The role is checked before anything is added, so the refusal leaves the book as it was.
    EXPECT_TRUE(book.projects.empty());

    for (auto role : {TeamRole::write, TeamRole::admin}) {
        // The names become "vwrite" and "vadmin"; the first is used again below to provoke a
        // clash.
        auto name = fmt::format("v{}", secrets::role_name(role));
        auto id = create_team_project(book, team_b, role, name);
        ASSERT_TRUE(id) << id.error().text();
        const auto& p = book.projects.at(*id);
        EXPECT_EQ(p.manifest.name, name);
        EXPECT_EQ(p.team, team_b);
        EXPECT_EQ(p.team_role, role);
    }
    // A taken name gives the same error as for a personal vault, since both kinds share the names
    // of one book.
    EXPECT_EQ(error_in(create_team_project(book, team_b, TeamRole::write, "vwrite")),
              error_in(book.create_vault("vwrite")));
    // The refused attempts added nothing to the two vaults made in the loop.
    EXPECT_EQ(book.projects.size(), 2u);
}

// ---- the member-list chain ----

struct Person {
    std::string user_id;
    keys::Identity identity;
};

// The cast for the chain rules: alice owns the team and is an admin, bob is a second admin, carol
// may write, and dave is not in the list until a test adds him.
struct Chain : ::testing::Test {
    Person alice{"alice", identity_of(1)}, bob{"bob", identity_of(2)}, carol{"carol", identity_of(3)},
        dave{"dave", identity_of(4)};

    Member member(const Person& p, TeamRole role) { return Member{std::nullopt, p.identity.pub(), role}; }

    // A list that passes verify_first() once alice has signed it; the tests change it from there.
    // Its key id has the right form but belongs to no real key, which is enough because the chain
    // checks see only its form and whether it changed.
    Roster first() {
        Roster r;
        r.team_id = team_a;
        r.version = 1;
        r.name = "Team";
        r.owner = alice.user_id;
        r.members.emplace(alice.user_id, member(alice, TeamRole::admin));
        r.members.emplace(bob.user_id, member(bob, TeamRole::admin));
        r.members.emplace(carol.user_id, member(carol, TeamRole::write));
        r.key_generation = 1;
        r.key_id = "0123456789abcdef";
        r.signer = alice.user_id;
        r.at = t0;
        return r;
    }
    // `by` supplies the signing key while `r.signer` names the signer, and the two are
    // independent, so a test can have one person sign in another's name. Signing checks neither
    // the shape nor the signer; that is left to verification, and so faulty lists can be made
    // here.
    static SignedRoster sign(const Roster& r, const Person& by) {
        auto s = SignedRoster::sign(r, by.identity);
        EXPECT_TRUE(s);
        return *s;
    }
    // `r` made the direct successor of `current`.
    static Roster after(const SignedRoster& current, Roster r) {
        // Takes just the version and the hash from the current list; everything else stays as it
        // is in `r`, ready for a test to bend.
        auto cur = current.roster().value();
        r.version = cur.version + 1;
        r.prev = current.hash();
        return r;
    }
    // A chain of `n` versions from first(), each signed by alice.
    std::vector<SignedRoster> chain(int n) {
        // Version n ends up at index n - 1, which the walk test below counts on.
        std::vector<SignedRoster> out{sign(first(), alice)};
        while (static_cast<int>(out.size()) < n) {
            auto r = after(out.back(), out.back().roster().value());
            r.signer = alice.user_id;
            out.push_back(sign(r, alice));
        }
        return out;
    }
};

TEST_F(Chain, BodyIsTheCompactTextInFixedOrderAndHashedOverTheSigText) {
    // Keys of one repeated byte give base64 text that can be written out by hand in the expected
    // body.
    keys::IdentityPublic ones, twos, threes;
    ones.x25519.fill(1);
    ones.ed25519.fill(2);
    twos.x25519.fill(3);
    twos.ed25519.fill(4);
    Roster r;
    r.team_id = team_a;
    r.version = 2;
    r.prev = "ab";
    r.name = "Caf\u00e9 \"ops\"";
    r.owner = "alice";
    // Put in out of order on purpose. The body lists them by byte value: "Zed" first since
    // capitals come before small letters, then "alice", then "émile", whose first byte is above
    // the ASCII range. Every device must arrive at this order to write the same text.
    r.members.emplace("\u00e9mile", Member{std::nullopt, twos, TeamRole::read});
    r.members.emplace("alice", Member{"a@x.org", ones, TeamRole::admin});
    r.members.emplace("Zed", Member{std::nullopt, ones, TeamRole::write});
    r.key_generation = 3;
    r.key_id = "00ff00ff00ff00ff";
    r.signer = "alice";
    r.at = t0;
    const std::string one = R"({"x25519":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE","ed25519":"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI"})";
    const std::string two = R"({"x25519":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM","ed25519":"BAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ"})";
    const std::string want = R"({"team_id":"aeaqcaibaeaqcaibaeaqcaibae","version":2,"prev":"ab","name":"Café \"ops\"",)"
                             R"("owner":"alice","members":{"Zed":{"identity":)" + one +
                             R"(,"role":"write"},"alice":{"email":"a@x.org","identity":)" + one +
                             R"(,"role":"admin"},"émile":{"identity":)" + two +
                             R"(,"role":"read"}},"key_generation":3,"key_id":"00ff00ff00ff00ff","signer":"alice",)"
                             R"("at":"2025-03-04T05:06:07.500Z"})";
    auto s = sign(r, alice);
    // Compares the whole text: any change in the order of members, in spacing or in escaping would
    // change the signed bytes and make signatures over existing lists useless.
    EXPECT_EQ(s.body, want);
    // The label stands directly before the body with nothing in between, and it ties the signature
    // to this kind of record.
    EXPECT_EQ(text_of(signing_bytes(s.body)), "tambrel/roster/v1" + want);
    // 64 bytes take 86 base64 characters when no padding is written.
    EXPECT_EQ(s.sig.size(), 86u);
    // The hash covers the signature's text as well as the body, so `prev` in the next list fixes
    // both.
    EXPECT_EQ(s.hash(), sha256sum_of("tambrel/roster/v1" + s.body + s.sig));
    EXPECT_EQ(s.roster().value(), r);
}

TEST_F(Chain, FirstVersionVerifiesAndAnyChangeBreaksIt) {
    auto s = sign(first(), alice);
    auto r = s.verify_first();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, first());

    auto body = s;
    // The first "Team" in the text is the name, as "team_id" is in small letters. The result is
    // still readable and a valid name, so the signature is left to notice the change.
    body.body[body.body.find("Team")] = 't';
    EXPECT_EQ(error_in(body.verify_first()).text(), "signature verification failed: bad signature");
    EXPECT_NE(body.hash(), s.hash());

    auto sig = s;
    // One other valid character, so the text decodes and the signature itself is what fails. The
    // hash changes along with it.
    sig.sig[10] = sig.sig[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(error_in(sig.verify_first()).kind(), Error::Kind::Signature);
    EXPECT_NE(sig.hash(), s.hash());

    auto short_sig = s;
    // A signature of the wrong length counts as a bad signature, not as a format error, because
    // its text is good base64.
    short_sig.sig = b64::enc(crypto::Bytes(63, 1));
    EXPECT_EQ(error_in(short_sig.verify_first()).text(), "signature verification failed: bad signature");

    auto padded = s;
    // Padding is already refused while decoding, so the message speaks of base64 and not of the
    // signature.
    padded.sig += "==";
    EXPECT_TRUE(error_in(padded.verify_first()).text().starts_with("invalid format: base64: ")) << error_in(padded.verify_first()).text();

    // The same body signed twice has two signatures only when the stored
    // texts differ; the hash follows the text, not the decoded bytes.
    auto other = s;
    other.sig = b64::enc(bob.identity.sign(signing_bytes(s.body)));
    EXPECT_NE(other.hash(), s.hash());

    auto broken = s;
    broken.body = "{not json";
    // The body has to be read to find out whose key to check with, so an unreadable one is
    // reported before any signature check.
    EXPECT_EQ(error_in(broken.verify_first()).kind(), Error::Kind::Json);
}

TEST_F(Chain, FirstVersionRules) {
    struct Case {
        const char* what;
        std::function<void(Roster&)> change;
        const Person* signer;
    };
    // Version 1 has nothing before it to be measured against, so it must stand on its own: signed
    // by the owner, generation 1, no prev. All of these share one message.
    const Case cases[] = {
        {"signed by another admin", [&](Roster& r) { r.signer = bob.user_id; }, &bob},
        {"signer named but owner signed", [&](Roster& r) { r.signer = bob.user_id; }, &alice},
        {"generation 2", [](Roster& r) { r.key_generation = 2; }, &alice},
        {"version 2", [](Roster& r) { r.version = 2; }, &alice},
        {"has prev", [](Roster& r) { r.prev = std::string(64, 'a'); }, &alice},
    };
    for (const auto& c : cases) {
        auto r = first();
        c.change(r);
        EXPECT_EQ(error_in(sign(r, *c.signer).verify_first()).text(),
                  "signature verification failed: not a valid first member list")
            << c.what;
    }
    auto r = first();
    // All the rules for a first list hold here and alice is named, but bob's key signed it, so the
    // check gets as far as the signature.
    EXPECT_EQ(error_in(sign(r, bob).verify_first()).text(), "signature verification failed: bad signature");
}

TEST_F(Chain, ShapeRules) {
    // Alice stays as the owner and n - 1 readers join her, from m001 on. Bob and carol are taken
    // out first so that the total is exactly n.
    auto with_members = [&](std::size_t n) {
        auto r = first();
        r.members.erase(bob.user_id);
        r.members.erase(carol.user_id);
        for (std::size_t i = 1; i < n; ++i) r.members.emplace(fmt::format("m{:03}", i), member(bob, TeamRole::read));
        return r;
    };
    // Both ends of the allowed range, 100 members and the owner alone.
    EXPECT_TRUE(with_members(100).check_shape());
    EXPECT_TRUE(with_members(1).check_shape());

    struct Case {
        const char* what;
        std::function<void(Roster&)> change;
        const char* err;  // nullptr: passes
    };
    const char* count = "signature verification failed: invalid member list: wrong number of members";
    const char* owner = "signature verification failed: invalid member list: the owner must stay an admin";
    const char* key = "signature verification failed: invalid member list: bad key fingerprint";
    // An upper-case key id passes here because the rule is just 16 hex digits; it would still fail
    // later, when an opened key is compared with it. The last case has two faults and shows that
    // the name is checked before the members.
    const Case cases[] = {
        {"101 members", [&](Roster& r) { r = with_members(101); }, count},
        {"no members", [](Roster& r) { r.members.clear(); }, count},
        {"owner not a member", [](Roster& r) { r.owner = "zoe"; }, owner},
        {"owner only writes", [](Roster& r) { r.members.at("alice").role = TeamRole::write; }, owner},
        {"owner id in another case", [](Roster& r) { r.owner = "Alice"; }, owner},
        {"upper-case key id", [](Roster& r) { r.key_id = "0123456789ABCDEF"; }, nullptr},
        {"15 digits", [](Roster& r) { r.key_id = "0123456789abcde"; }, key},
        {"17 digits", [](Roster& r) { r.key_id = "0123456789abcdef0"; }, key},
        {"not hex", [](Roster& r) { r.key_id = "0123456789abcdeg"; }, key},
        {"generation 0", [](Roster& r) { r.key_generation = 0; }, key},
        {"bad name", [](Roster& r) { r.name = " Team"; }, "invalid format: invalid team name \" Team\": 1\u201364 characters"},
        {"bad name and no members", [](Roster& r) { r.name = ""; r.members.clear(); },
         "invalid format: invalid team name \"\": 1\u201364 characters"},
    };
    for (const auto& c : cases) {
        auto r = first();
        c.change(r);
        auto got = r.check_shape();
        // A null message marks a case that passes.
        if (!c.err) EXPECT_TRUE(got) << c.what << ": " << error_in(got).text();
        else EXPECT_EQ(error_in(got).text(), c.err) << c.what;
    }
}

TEST_F(Chain, SuccessorRules) {
    auto base = [&] {
        auto r = first();
        // Starts at 3 so that the cases can step back to 2 as well as jump ahead to 5.
        r.key_generation = 3;
        return r;
    };
    // The current list: version 1 is not needed for a successor check.
    auto current = sign(base(), alice);

    struct Case {
        const char* what;
        std::function<void(Roster&)> change;
        const Person* signer;
        const char* reason;  // nullptr: accepted
    };
    // Each case begins as a correct version 2 at generation 3 and is then changed. Admin rights
    // are looked up in the current list, not in the new one, so nobody can promote themselves or
    // bring in a new admin who signs. A member who leaves requires a new generation, and one who
    // joins allows it.
    const Case cases[] = {
        {"unchanged by alice", [](Roster&) {}, &alice, nullptr},
        {"signed by bob, an admin", [&](Roster& r) { r.signer = bob.user_id; }, &bob, nullptr},
        {"carol made admin signs it herself",
         [&](Roster& r) {
             // Carol is an admin in the new list but just a writer in the current one, and the
             // current one decides.
             r.members.at(carol.user_id).role = TeamRole::admin;
             r.signer = carol.user_id;
         },
         &carol, "not signed by an admin"},
        {"signed by a newcomer admin",
         [&](Roster& r) {
             r.members.emplace(dave.user_id, member(dave, TeamRole::admin));
             // The next generation is given here so that the key rule is met and the signer is the
             // one thing at fault.
             r.key_generation = 4;
             r.signer = dave.user_id;
         },
         &dave, "not signed by an admin"},
        {"carol removed, same key", [&](Roster& r) { r.members.erase(carol.user_id); }, &alice,
         "a member left but the team key was not replaced"},
        {"carol removed, next generation",
         [&](Roster& r) {
             r.members.erase(carol.user_id);
             // Exactly one more than the current 3, together with another key id: the form a
             // removal has to take.
             r.key_generation = 4;
             r.key_id = "fedcba9876543210";
         },
         &alice, nullptr},
        {"dave added, next generation",
         [&](Roster& r) {
             r.members.emplace(dave.user_id, member(dave, TeamRole::read));
             // The key id stays the same although the generation goes up, and this is accepted:
             // the chain check does not compare the ids of different generations.
             r.key_generation = 4;
         },
         &alice, nullptr},
        {"same generation, other key id", [](Roster& r) { r.key_id = "fedcba9876543210"; }, &alice,
         "bad team key generation"},
        {"jump 3 to 5", [](Roster& r) { r.key_generation = 5; }, &alice, "bad team key generation"},
        {"jump 3 to 5 with a removal",
         [&](Roster& r) {
             // Breaks two rules at once. A removal asks for generation 4 exactly, and that message
             // is given before the general one about the generation.
             r.key_generation = 5;
             r.members.erase(carol.user_id);
         },
         &alice, "a member left but the team key was not replaced"},
        {"generation back to 2", [](Roster& r) { r.key_generation = 2; }, &alice, "bad team key generation"},
        {"version plus 2", [](Roster& r) { r.version += 1; }, &alice, "does not follow the version this device knows"},
        {"same version", [](Roster& r) { r.version -= 1; }, &alice, "does not follow the version this device knows"},
        {"no prev", [](Roster& r) { r.prev.reset(); }, &alice, "does not follow the version this device knows"},
        {"prev in upper case",
         [](Roster& r) {
             // The hash is written in small hex letters and compared as text, so the same digits
             // in capitals do not match.
             for (auto& ch : *r.prev) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         },
         &alice, "does not follow the version this device knows"},
        {"other team", [](Roster& r) { r.team_id = team_b; }, &alice, "belongs to another team"},
        {"other owner",
         [&](Roster& r) {
             // Bob is an admin, so the list has a valid shape. The owner is nevertheless fixed
             // along the chain, just like the team id.
             r.owner = bob.user_id;
         },
         &alice, "belongs to another team"},
        {"signer not a member", [](Roster& r) { r.signer = "zoe"; }, &alice, "not signed by an admin"},
    };
    for (const auto& c : cases) {
        auto r = after(current, base());
        c.change(r);
        auto got = sign(r, *c.signer).verify_next(current);
        if (!c.reason) {
            ASSERT_TRUE(got) << c.what << ": " << got.error().text();
            EXPECT_EQ(*got, r) << c.what;
        } else {
            // Uses the version of the offered list, which the two version cases have changed, so
            // it is not always 2.
            EXPECT_EQ(error_in(got).text(),
                      fmt::format("signature verification failed: member list version {}: {}", r.version, c.reason))
                << c.what;
        }
    }

    // The signature is checked with the current list's key of the signer,
    // and its failure is not wrapped.
    auto forged = after(current, base());
    forged.signer = bob.user_id;
    EXPECT_EQ(error_in(sign(forged, alice).verify_next(current)).text(), "signature verification failed: bad signature");
    auto shape = after(current, base());
    // A fault in the shape keeps its own message, without the version in front that the link rules
    // add.
    shape.members.clear();
    EXPECT_EQ(error_in(sign(shape, alice).verify_next(current)).text(),
              "signature verification failed: invalid member list: wrong number of members");
    auto bad_current = current;
    // The current list is read as well, to get its members and version, so damage to the stored
    // copy is reported and not taken for an empty list.
    bad_current.body = "[]";
    EXPECT_EQ(error_in(sign(after(current, base()), alice).verify_next(bad_current)).kind(), Error::Kind::Json);
}

TEST_F(Chain, WalkPassesOverOldVersionsAndStopsAtTheFirstFault) {
    auto lists = chain(8);  // versions 1..8
    const SignedRoster& v6 = lists[5];
    const SignedRoster& v7 = lists[6];
    const SignedRoster& v8 = lists[7];

    // Version 7 is known, so 6 and 7 are passed over and 8 is verified against 7.
    std::vector<SignedRoster> got{v6, v7, v8};
    auto r = verify_chain(&v7, got);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, v8);

    // What counts as old is measured against the list the caller held, here 7, and not against the
    // last one accepted. The second 8 is newer than 7, so it is checked as a successor of the
    // first 8 and fails.
    std::vector<SignedRoster> twice{v8, v8};
    EXPECT_EQ(error_in(verify_chain(&v7, twice)).text(),
              "signature verification failed: member list version 8: does not follow the version this device knows");

    EXPECT_EQ(verify_chain(&v7, {}).value(), v7);
    // Old lists alone are no error; the known one stays.
    std::vector<SignedRoster> old{lists[0], v6};
    EXPECT_EQ(verify_chain(&v7, old).value(), v7);

    EXPECT_EQ(error_in(verify_chain(nullptr, {})).text(), "not found: team member list");
    // With no known list the first entry must pass verify_first() and every later one must follow
    // the one before it.
    auto all = verify_chain(nullptr, lists);
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(*all, v8);
    // Starting at version 2 leaves the walk without an anchor, and so it is refused although every
    // link after it is right.
    std::vector<SignedRoster> from_two(lists.begin() + 1, lists.end());
    EXPECT_EQ(error_in(verify_chain(nullptr, from_two)).text(),
              "signature verification failed: not a valid first member list");

    // A body that does not read ends the walk, even one that would be passed over.
    auto junk = v6;
    // The version is known only after reading the body, so the entry cannot be passed over before
    // it has been read in full.
    junk.body = R"({"version":6})";
    std::vector<SignedRoster> with_junk{junk, v8};
    EXPECT_EQ(error_in(verify_chain(&v7, with_junk)).kind(), Error::Kind::Json);
    auto bad_known = v7;
    bad_known.body = "x";
    EXPECT_EQ(error_in(verify_chain(&bad_known, got)).kind(), Error::Kind::Json);
    // From version 5 the walk accepts 6, passes over 1, and then meets 8 where only 7 could
    // follow.
    std::vector<SignedRoster> gap{v6, lists[0], v8};  // v8 does not follow v6
    EXPECT_EQ(error_in(verify_chain(&lists[4], gap)).text(),
              "signature verification failed: member list version 8: does not follow the version this device knows");
}

// ---- team keys ----

TEST(TeamKeyId, IsSixteenHexDigitsOfTheLabelledDigest) {
    auto key = filled(9);
    auto id = team_key_id(key);
    // The label is followed directly by the 32 raw key bytes, not by their base64 text.
    std::string input = "tambrel/team-key-id/v1" + std::string(32, '\x09');
    // The first 16 hex digits stand for 8 bytes of the digest. They identify a key within the list
    // and are not meant to stand in for it.
    EXPECT_EQ(id, sha256sum_of(input).substr(0, 16));
    EXPECT_EQ(id, team_key_id(filled(9)));
    EXPECT_NE(id, team_key_id(filled(10)));
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Two identities and one key for the envelope tests, with lists reduced to what opening an
// envelope needs.
struct Envelopes : ::testing::Test {
    keys::Identity a = identity_of(21), b = identity_of(22);
    Key32 key = filled(5);

    Roster roster(const TeamId& team, std::uint32_t generation, std::string key_id) {
        // There are no members, owner or name, so this list would fail check_shape().
        // open_team_key reads the team, the generation and the key id from it and does not check
        // the shape itself.
        Roster r;
        r.team_id = team;
        r.version = 4;
        r.key_generation = generation;
        r.key_id = std::move(key_id);
        return r;
    }
};

TEST_F(Envelopes, OpenOnlyForTheirTeamGenerationAndMember) {
    // Sealed to the public key of `a` for one team, generation and user. These values are not
    // written into the envelope for the reader to compare; opening has to supply the same ones.
    auto sealed = seal_team_key(key, team_a, 3, "A", a.pub().x25519);
    ASSERT_TRUE(sealed) << sealed.error().text();
    auto opened = open_team_key(*sealed, roster(team_a, 3, team_key_id(key)), "A", a);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, key);

    struct Case {
        const char* what;
        Roster roster;
        std::string user;
        const keys::Identity* identity;
    };
    // Each case changes one thing and keeps the right key id, so the failure comes from opening
    // and not from the later key comparison. The message is the same for all, and it does not tell
    // which value was off.
    const Case cases[] = {
        {"generation 4", roster(team_a, 4, team_key_id(key)), "A", &a},
        {"user B", roster(team_a, 3, team_key_id(key)), "B", &a},
        {"B's identity", roster(team_a, 3, team_key_id(key)), "A", &b},
        {"other team", roster(team_b, 3, team_key_id(key)), "A", &a},
        {"user a", roster(team_a, 3, team_key_id(key)), "a", &a},
    };
    for (const auto& c : cases) {
        auto r = open_team_key(*sealed, c.roster, c.user, *c.identity);
        EXPECT_EQ(error_in(r).text(), "decryption failed or data was tampered with") << c.what;
    }

    auto raw = b64::dec(*sealed).value();
    // Flips a single bit in the last byte, which is enough to make opening fail.
    raw.back() ^= 1;
    EXPECT_EQ(error_in(open_team_key(b64::enc(raw), roster(team_a, 3, team_key_id(key)), "A", a)).kind(),
              Error::Kind::Crypto);
    EXPECT_EQ(open_team_key(b64::enc(crypto::Bytes(31, 1)), roster(team_a, 3, team_key_id(key)), "A", a)
                  .error()
                  .kind(),
              Error::Kind::Crypto);
    // A padding sign fails while decoding, before any opening is tried, so the message is a format
    // error and not a failed decryption.
    auto not_b64 = open_team_key(*sealed + "=", roster(team_a, 3, team_key_id(key)), "A", a);
    EXPECT_TRUE(error_in(not_b64).text().starts_with("invalid format: base64: ")) << error_in(not_b64).text();
}

TEST_F(Envelopes, KeyMustMatchTheListsKeyId) {
    auto sealed = seal_team_key(key, team_a, 3, "A", a.pub().x25519).value();
    const std::string mismatch = "signature verification failed: the team key does not match the signed member list";
    // The envelope opens correctly, since the key id is not part of what it is bound to; the
    // comparison with the signed list comes afterwards and refuses the key.
    EXPECT_EQ(error_in(open_team_key(sealed, roster(team_a, 3, team_key_id(filled(6))), "A", a)).text(), mismatch);

    std::string upper = team_key_id(key);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // With digits alone, upper and lower case would be the same text and the rest of the test
    // would prove nothing.
    ASSERT_NE(upper, team_key_id(key));  // the id has letters in it
    auto list = roster(team_a, 3, upper);
    list.name = "T";
    list.owner = "A";
    list.members.emplace("A", Member{std::nullopt, a.pub(), TeamRole::admin});
    // Shows that the shape rule lets the capitals through. The comparison with the computed id is
    // exact, so the key is still refused below.
    EXPECT_TRUE(list.check_shape());
    EXPECT_EQ(error_in(open_team_key(sealed, list, "A", a)).text(), mismatch);

    // A plaintext that is not 32 bytes is refused even when it opens.
    auto short_key = seal::seal_to(a.pub().x25519, "tambrel/team-key/v1|" + team_a.to_string() + "|3|A",
                                   crypto::Bytes(31, 5));
    // The label was written out above in the same form that sealing uses, with team, generation
    // and user, so the 31 bytes do decrypt and it is their number that is refused.
    EXPECT_EQ(error_in(open_team_key(b64::enc(short_key.value()), roster(team_a, 3, team_key_id(key)), "A", a)).kind(),
              Error::Kind::Crypto);
}

TEST(ManifestKey, IsTheLabelledDerivation) {
    auto key = filled(5);
    // Manifests are sealed with a key derived under its own label and not with the team key
    // itself. The labels are part of the result, so changing one would leave existing manifests
    // unreadable.
    EXPECT_EQ(manifest_key(key), Key32::derive(key, "tambrel", "tb/team/manifest"));
    EXPECT_NE(manifest_key(key), key);
    EXPECT_NE(manifest_key(key), manifest_key(filled(6)));
}

TEST(OpenManifest, TriesTheNewestGenerationFirstAndFallsBack) {
    secrets::SecretsBook book;
    auto vault = book.create_vault("shared").value();
    const auto& manifest = book.projects.at(vault).manifest;
    // The state below holds filled(1) as generation 1 and filled(2) as generation 2, so the
    // argument is also the number of the generation expected to open the manifest.
    auto sealed_under = [&](std::uint8_t fill) { return secrets::Manifest::seal(manifest, manifest_key(filled(fill))); };

    TeamState state;
    state.keys.emplace(1, b64::enc_secret(filled(1).bytes()));
    state.keys.emplace(2, b64::enc_secret(filled(2).bytes()));

    // Generation 2 is tried first and fails, then 1 opens it. The generation that fitted is
    // returned, which lets a caller see that a manifest is still sealed under an older key.
    auto old = open_manifest(state, vault, sealed_under(1));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->generation, 1u);
    EXPECT_EQ(old->manifest, manifest);
    EXPECT_EQ(open_manifest(state, vault, sealed_under(2))->generation, 2u);
    // No held key fits a manifest sealed under 3, and the result is empty.
    EXPECT_FALSE(open_manifest(state, vault, sealed_under(3)));
    // The key is right here, but the manifest belongs to another vault, so being able to open it
    // is not enough.
    EXPECT_FALSE(open_manifest(state, ProjectId::random(), sealed_under(1)));
    EXPECT_FALSE(open_manifest(state, vault, crypto::Bytes(10, 0)));

    // An entry that cannot be read as a key is passed over, and the walk goes on to the older
    // generation.
    state.keys.at(2) = crypto::SecretString("!!");
    EXPECT_EQ(open_manifest(state, vault, sealed_under(1))->generation, 1u);
    EXPECT_FALSE(open_manifest(TeamState{}, vault, sealed_under(1)));
}

// ---- a new team ----

TEST(FirstRoster, MakesAVerifiedListOneEnvelopeAndGenerationOne) {
    FixedClock clock(t0);
    // The client has no HTTP backend, so first_roster can only build things here; sending them is
    // up to the caller.
    Me me{"u-1", std::nullopt, identity_of(31), api::ApiClient::with_http("http://127.0.0.1", std::nullopt, nullptr)};
    auto made = first_roster(me, team_a, "Ops", clock);
    ASSERT_TRUE(made) << made.error().text();

    // Verified the way another device would do it, from the signed text alone, and the fields are
    // then read from that result.
    auto r = made->roster.verify_first();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->team_id, team_a);
    EXPECT_EQ(r->name, "Ops");
    EXPECT_EQ(r->owner, "u-1");
    EXPECT_EQ(r->signer, "u-1");
    EXPECT_EQ(r->at, t0);
    EXPECT_EQ(r->role_of("u-1"), TeamRole::admin);
    EXPECT_EQ(r->members.at("u-1").identity, me.identity.pub());
    // An account without an e-mail leaves no trace of the member in the signed text, not even a
    // null.
    EXPECT_EQ(made->roster.body.find("email"), std::string::npos) << made->roster.body;

    ASSERT_EQ(made->envelopes.size(), 1u);
    EXPECT_EQ(made->envelopes[0].user_id, "u-1");
    // The creator gets an envelope too. It opens with their own identity and passes the comparison
    // with the key id in the list.
    auto key = open_team_key(made->envelopes[0].sealed, *r, "u-1", me.identity);
    ASSERT_TRUE(key) << key.error().text();

    EXPECT_EQ(made->state.roster, made->roster);
    ASSERT_EQ(made->state.keys.size(), 1u);
    // The key kept in the state must be the one in the envelope; otherwise this device would seal
    // with a key that its other devices cannot get.
    EXPECT_EQ(made->state.key(1), *key);

    me.email = "u@x.org";
    auto with_mail = first_roster(me, team_b, "Ops", clock).value();
    EXPECT_EQ(with_mail.roster.roster().value().members.at("u-1").email, "u@x.org");
    // Every call makes a new key, so two teams of the same person do not share one.
    EXPECT_NE(with_mail.state.key(1), *key);

    // The name is checked before a team is made, so the error is that of check_team_name() and no
    // list comes back.
    for (const std::string& bad : {std::string(), std::string(" Ops"), std::string(65, 'x')}) {
        auto r2 = first_roster(me, team_a, bad, clock);
        ASSERT_FALSE(r2) << bad;
        EXPECT_EQ(r2.error().text(), "invalid format: invalid team name " + debug_quote(bad) + ": 1\u201364 characters");
    }
}

}  // namespace
}  // namespace tb::team
