/*
 * Runs the desktop commands against a test computer and checks replies, error texts and the files
 * left on disk. The first tests call the protector record and the key derivation directly. The
 * rest send commands by name through the fixture's `c`, mostly with tables whose rows carry the
 * input and the expected error. A protector stores the vault key wrapped under a derived key, so
 * several tests write that file themselves and then let the unlock command read it. The derive
 * hook and the pending sign-in outlive a single command, so the fixture resets both.
 */
#include <argon2.h>
#include <qrencode.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <fstream>
#include <future>
#include <sstream>

#include "b64.hpp"
#include "book.hpp"
#include "deadline.hpp"
#include "desk_commands.hpp"
#include "desk_fixture.hpp"
#include "desk_protector.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace tb::service::desk_test {
namespace {

using desktop_api::Protector;

// Reads in binary so that the layout checks compare the exact bytes. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Extends the base fixture with a clean start: no sign-in pending and, after the test, no derive
// hook. The base set-up runs first because `desk()` is used right after it, and the base tear-down
// runs last for the same reason.
class DeskCommands : public Desk {
protected:
    void SetUp() override {
        Desk::SetUp();
        // The sign-in tests poll before starting anything and expect to be told to start first, so
        // a code left by an earlier test would break them.
        desk().device_signin.set(std::nullopt);
    }
    void TearDown() override {
        // Tear-down also runs when an ASSERT leaves a test early. Hooks here capture test locals
        // by reference, so one left installed would touch dead variables in the next test's
        // derivation.
        desktop_api::set_derive_seam(nullptr);
        desk().device_signin.set(std::nullopt);
        Desk::TearDown();
    }
    bool is_unlocked() { return desktop_api::unlocked(c.service()); }
    std::filesystem::path key_file() const { return c.dir() / "desktop-key.json"; }
};

// ---- the protector record ----

TEST(ProtectorRecord, ReadsEitherKindAndRefusesOthers) {
    struct Case {
        const char* text;
        const char* err;  // none: reads
    };
    // Member order is free and unknown members are skipped, nested ones too, but a repeated member
    // is refused. In the last row 4294967296 is 2^32, one more than an unsigned 32-bit number
    // holds, and it is refused just as -1 is.
    const Case cases[] = {
        {R"({"kind":"passphrase","salt":"s","m_kib":8,"t":1,"p":1,"wrapped":"w"})", nullptr},
        {R"({"kind":"hello","challenge":"c","wrapped":"w","extra":[1,{"x":2}]})", nullptr},
        {R"({"wrapped":"w","challenge":"c","kind":"hello"})", nullptr},
        {R"({"kind":"Passphrase","salt":"s","m_kib":8,"t":1,"p":1,"wrapped":"w"})",
         "unknown variant `Passphrase`, expected `hello` or `passphrase`"},
        {R"({"kind":"windows","wrapped":"w"})", "unknown variant `windows`, expected `hello` or `passphrase`"},
        {R"({"kind":"passphrase","salt":"s","m_kib":8,"t":1,"wrapped":"w"})", "missing field `p`"},
        {R"({"kind":"hello","challenge":"c"})", "missing field `wrapped`"},
        {R"({"kind":"hello","challenge":"c","challenge":"d","wrapped":"w"})", "duplicate field `challenge`"},
        {R"({"challenge":"c","wrapped":"w"})", "missing field `kind`"},
        {R"({"kind":"passphrase","salt":"s","m_kib":-1,"t":1,"p":1,"wrapped":"w"})", ""},
        {R"({"kind":"passphrase","salt":"s","m_kib":4294967296,"t":1,"p":1,"wrapped":"w"})", ""},
    };
    for (const auto& c : cases) {
        auto r = Protector::parse(c.text);
        if (!c.err) {
            EXPECT_TRUE(r) << c.text << ": " << r.error().text();
        } else {
            // Stops the test on an unexpected success, because the next check reads the error,
            // which exists only on failure.
            ASSERT_FALSE(r) << c.text;
            EXPECT_NE(r.error().text().find(c.err), std::string::npos) << c.text << ": " << r.error().text();
        }
    }
}

TEST(ProtectorRecord, WritesTheFileLayout) {
    Protector p{desktop_api::PassphraseProtector{"c2FsdA", 65536, 3, 1, "d3JhcA"}};
    // Pins the whole text: two-space indent, this member order, unquoted numbers and no newline at
    // the end. Reordering members in the writer fails here although the reader would accept the
    // result.
    EXPECT_EQ(p.text(), "{\n  \"kind\": \"passphrase\",\n  \"salt\": \"c2FsdA\",\n  \"m_kib\": 65536,\n  \"t\": 3,\n"
                        "  \"p\": 1,\n  \"wrapped\": \"d3JhcA\"\n}");
    Protector h{desktop_api::HelloProtector{"Y2g", "d3I"}};
    EXPECT_EQ(h.text(), "{\n  \"kind\": \"hello\",\n  \"challenge\": \"Y2g\",\n  \"wrapped\": \"d3I\"\n}");
}

// RFC 9106's Argon2id test vector has a secret and associated data, which
// this derivation never uses; libargon2's own argon2id_hash_raw is the peer.
TEST(PassphraseKek, IsArgon2idAndRefusesParametersOutsideTheRfc) {
    const std::string salt = "somesalt16bytes!";
    auto kek = desktop_api::passphrase_kek("password", salt, 64, 2, 2);
    ASSERT_TRUE(kek) << kek.error().text();
    Key32 want;
    // libargon2 takes time before memory, while `passphrase_kek` takes memory before time. The 64,
    // 2, 2 above therefore becomes 2, 64, 2 here; the unequal values make a swapped pair show up.
    ASSERT_EQ(argon2id_hash_raw(2, 64, 2, "password", 8, salt.data(), salt.size(), want.data(), 32), ARGON2_OK);
    EXPECT_EQ(*kek, want);
    struct Case {
        std::uint32_t m, t, p;
        const char* err;
    };
    // Argon2 needs at least 8 KiB of memory per lane, so 7 fails for one lane and 15 fails for
    // two, which need 16. The last row asks for 2^24 lanes, one above the limit, and gives the
    // largest memory value so that the memory check passes and the lane check is the one that
    // answers.
    const Case cases[] = {
        {7, 1, 1, "Memory cost is too small"},
        {15, 1, 2, "Memory cost is too small"},
        {8, 0, 1, "Time cost is too small"},
        {8, 1, 0, "Too few lanes"},
        {0xffffffffu, 1, 16777216, "Too many lanes"},
    };
    for (const auto& c : cases) {
        auto r = desktop_api::passphrase_kek("password", salt, c.m, c.t, c.p);
        ASSERT_FALSE(r) << c.m << "/" << c.t << "/" << c.p;
        EXPECT_EQ(r.error().text(), c.err);
    }
}

// ---- the protector through the command envelope ----

std::string bytes_b64(std::size_t n, std::uint8_t fill) { return b64::enc(crypto::Bytes(n, fill)); }

TEST_F(DeskCommands, APassphraseProtectorIsWrittenInItsFormAndUnlocks) {
    c.create_vault();
    // With no protector set, the reply is null rather than an error.
    EXPECT_EQ(c.must("desktop_protector"), nullptr);
    EXPECT_EQ(c.must("desktop_protect", {{"kind", "passphrase"}, {"passphrase", "correct horse"}}), nullptr);
    const std::string text = slurp(key_file());
    auto stored = Protector::parse(text);
    ASSERT_TRUE(stored) << text;
    const auto& pp = std::get<desktop_api::PassphraseProtector>(stored->v);
    EXPECT_EQ(b64::dec(pp.salt).value().size(), 16u);
    // The 72 bytes are the 32-byte vault key plus 40 bytes that the wrapping adds.
    EXPECT_EQ(b64::dec(pp.wrapped).value().size(), 72u);
    // Salt and wrapped key cannot be known beforehand, so they are taken from the parsed record.
    // Everything else is literal, which also pins the written settings 65536, 3 and 1.
    EXPECT_EQ(text, "{\n  \"kind\": \"passphrase\",\n  \"salt\": \"" + pp.salt +
                        "\",\n  \"m_kib\": 65536,\n  \"t\": 3,\n  \"p\": 1,\n  \"wrapped\": \"" + pp.wrapped + "\"\n}");
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(mode_of(key_file().string()) & 0777, 0600u);
    EXPECT_EQ(c.must("desktop_protector"), (json::Value{{"kind", "passphrase"}}));

    // A wrong passphrase leaves an unlocked vault unlocked, a locked one locked.
    EXPECT_EQ(c.call("desktop_unlock", {{"passphrase", "correct horsf"}}).error(), "wrong passphrase");
    EXPECT_TRUE(is_unlocked());
    c.must("lock");
    EXPECT_EQ(c.call("desktop_unlock", {{"passphrase", "correct horsf"}}).error(), "wrong passphrase");
    EXPECT_FALSE(is_unlocked());
    // No length rule when unlocking: only the unwrap decides.
    EXPECT_EQ(c.call("desktop_unlock", {{"passphrase", "short"}}).error(), "wrong passphrase");
    // A missing parameter is reported by its bare name, unlike a wrong passphrase, which gets a
    // sentence.
    EXPECT_EQ(c.call("desktop_unlock", json::Value::object()).error(), "passphrase");
    EXPECT_EQ(c.must("desktop_unlock", {{"passphrase", "correct horse"}}), nullptr);
    EXPECT_TRUE(is_unlocked());
    EXPECT_EQ(slurp(key_file()), text);  // unlocking changes nothing in the file
}

TEST_F(DeskCommands, APassphraseNeedsTenCharactersNotBytes) {
    c.create_vault();
    struct Case {
        std::string passphrase;
        bool ok;
    };
    // Nine two-byte letters make 18 bytes, which a byte count would let through, yet they are
    // refused. Ten of them pass, as ten ASCII letters do, so the rule counts characters.
    const Case cases[] = {
        {"aaaaaaaaa", false},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},  // 18 bytes
        {"aaaaaaaaaa", true},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},  // 20 bytes
    };
    // An accepted row protects again without removing the protector before it, so a new one simply
    // replaces the old.
    for (const auto& k : cases) {
        auto a = c.call("desktop_protect", {{"kind", "passphrase"}, {"passphrase", k.passphrase}});
        EXPECT_EQ(a.ok(), k.ok) << k.passphrase << ": " << a;
        if (!k.ok) EXPECT_EQ(a.error(), "use at least 10 characters");
    }
    // The last one protects.
    c.must("lock");
    // This passphrase was accepted two rows earlier than the end of the table's effect: the later
    // protector replaced it, so it no longer opens the vault.
    EXPECT_EQ(c.call("desktop_unlock", {{"passphrase", "aaaaaaaaaa"}}).error(), "wrong passphrase");
    c.must("desktop_unlock", {{"passphrase", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}});
}

TEST_F(DeskCommands, HelloSplitsChallengesAndSecretsAtTheirLengths) {
    c.create_vault();
    const std::string secret = bytes_b64(128, 7);
    struct Case {
        std::string challenge;
        std::string secret;
        const char* err;
    };
    // The lengths sit one below what is accepted: 15 against 16 bytes for the challenge, 127
    // against 128 for the secret. "AAA=" would be two bytes if padding were allowed, so getting
    // the base64 error instead of the length error shows that padding is refused. The good row
    // must stay last, since the refused ones check that no key file exists.
    const Case cases[] = {
        {bytes_b64(15, 1), secret, "challenge too short"},
        {bytes_b64(16, 1), bytes_b64(127, 7), "Windows Hello returned an unexpected signature"},
        {bytes_b64(16, 1), "not base64!", "base64"},
        {"AAA=", secret, "base64"},
        {bytes_b64(16, 1), secret, nullptr},
    };
    for (const auto& k : cases) {
        auto a = c.call("desktop_protect", {{"kind", "hello"}, {"challenge", k.challenge}, {"secret", k.secret}});
        if (!k.err) {
            EXPECT_TRUE(a.ok()) << a;
        } else {
            EXPECT_NE(a.error().find(k.err), std::string::npos) << a;
            EXPECT_FALSE(std::filesystem::exists(key_file()));
        }
    }
    // The reply carries the challenge, which the caller needs to have it signed again, but not the
    // wrapped key.
    EXPECT_EQ(c.must("desktop_protector"), (json::Value{{"kind", "hello"}, {"challenge", bytes_b64(16, 1)}}));
    const std::string text = slurp(key_file());
    const auto h = std::get<desktop_api::HelloProtector>(Protector::parse(text).value().v);
    EXPECT_EQ(text, "{\n  \"kind\": \"hello\",\n  \"challenge\": \"" + bytes_b64(16, 1) + "\",\n  \"wrapped\": \"" +
                        h.wrapped + "\"\n}");

    c.must("lock");
    // One secret differs from the right one in a single bit of its last byte, 7 becoming 6; the
    // other is one byte too long with the right bytes in front. Both get the same message, so
    // unlocking does not report the length as protecting does.
    crypto::Bytes near(128, 7);
    near[127] ^= 1;
    for (const auto& other : {b64::enc(near), bytes_b64(129, 7)}) {
        EXPECT_EQ(c.call("desktop_unlock", {{"secret", other}}).error(), "Windows Hello did not unlock this vault");
        EXPECT_FALSE(is_unlocked());
    }
    // The kind stored in the file decides which parameter is read. A passphrase sent to a Hello
    // protector is therefore answered with the name of the missing `secret`.
    EXPECT_EQ(c.call("desktop_unlock", {{"passphrase", "aaaaaaaaaa"}}).error(), "secret");
    EXPECT_EQ(c.must("desktop_unlock", {{"secret", secret}}), nullptr);
    EXPECT_TRUE(is_unlocked());
}

TEST_F(DeskCommands, ProtectRefusesWhatItCannotUse) {
    struct Case {
        json::Value params;
        const char* err;
    };
    c.create_vault();
    // A parameter that is missing or has the wrong type is named in the error: 1234567890 has ten
    // digits but is a number, not a string. The kind is matched with its case, and for Hello the
    // challenge is asked for when only the secret is there.
    const Case cases[] = {
        {json::Value::object(), "kind"},
        {{{"kind", 1}}, "kind"},
        {{{"kind", "Passphrase"}}, "unknown protector Passphrase"},
        {{{"kind", "passphrase"}}, "passphrase"},
        {{{"kind", "passphrase"}, {"passphrase", 1234567890}}, "passphrase"},
        {{{"kind", "hello"}, {"secret", bytes_b64(128, 1)}}, "challenge"},
        {{{"kind", "hello"}, {"challenge", bytes_b64(16, 1)}}, "secret"},
    };
    for (const auto& k : cases) EXPECT_EQ(c.call("desktop_protect", k.params).error(), k.err) << k.params.dump();
    c.must("lock");
    // The same valid parameters would succeed on an unlocked vault; protecting wraps the vault key
    // and so needs it at hand. The refusal also writes no file.
    EXPECT_EQ(c.call("desktop_protect", {{"kind", "passphrase"}, {"passphrase", "aaaaaaaaaa"}}).error(), "locked");
    EXPECT_FALSE(std::filesystem::exists(key_file()));
}

// A file written by hand: other parameters, damaged fields, no vault.
TEST_F(DeskCommands, UnlockUsesTheStoredParametersAsTheyStand) {
    c.create_vault();
    // Takes the real vault key so that the test can wrap it under settings of its own, memory 64,
    // time 1 and two lanes, which the protect command does not write.
    const Key32 vault_key = Key32::from_slice(b64::dec(c.vault_key()).value()).value();
    const crypto::Bytes salt(16, 9);
    const Key32 kek = desktop_api::passphrase_kek("other params", salt, 64, 1, 2).value();
    // The label goes into the wrapping along with both keys, so it has to be the one the unlock
    // command uses or the successful unlock further down fails.
    const std::string wrapped = b64::enc(crypto::wrap_key(kek, vault_key, "tambrel desktop vault key v1"));
    auto write = [&](std::uint32_t m, const std::string& salt_text, const std::string& wrapped_text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a command reads the file. Opening it also truncates what the previous row wrote.
        std::ofstream(key_file()) << Protector{desktop_api::PassphraseProtector{salt_text, m, 1, 2, wrapped_text}}.text();
    };
    c.must("lock");
    struct Case {
        std::uint32_t m;
        std::string salt, wrapped;
        const char* err;
    };
    // Memory 8 is too small for the two lanes that `write` fixes, which need 16. Memory 128 is
    // valid but derives a different key from the 64 used for wrapping, so the unwrap fails and the
    // user sees a wrong passphrase, as with the damaged wrapped key.
    const Case cases[] = {
        {8, b64::enc(salt), wrapped, "Memory cost is too small"},
        {64, "!", wrapped, "base64"},
        {64, b64::enc(salt), "!", "base64"},
        {64, b64::enc(salt), b64::enc(crypto::Bytes(40, 0)), "wrong passphrase"},
        {128, b64::enc(salt), wrapped, "wrong passphrase"},
    };
    for (const auto& k : cases) {
        write(k.m, k.salt, k.wrapped);
        auto a = c.call("desktop_unlock", {{"passphrase", "other params"}});
        EXPECT_NE(a.error().find(k.err), std::string::npos) << a;
    }
    // With the three matching values back in place the same passphrase unlocks, so the refusals
    // above came from the changed fields.
    write(64, b64::enc(salt), wrapped);
    EXPECT_EQ(c.must("desktop_unlock", {{"passphrase", "other params"}}), nullptr);
    EXPECT_TRUE(is_unlocked());

    c.must("lock");
    // The protector file stays and is still good; without the vault file the command has to say
    // so. The check on the next lines is a prefix test, since `rfind` from position 0 can match
    // only at the start.
    std::filesystem::remove(c.service().vault_file());
    auto a = c.call("desktop_unlock", {{"passphrase", "other params"}});
    EXPECT_EQ(a.error().rfind("no vault", 0), 0u) << a;
}

// Settings up to four times the written ones unlock; one step above any of
// them is refused before a derivation starts.
TEST_F(DeskCommands, StoredKeySettingsAreBoundedBeforeAnyDerivation) {
    c.create_vault();
    const Key32 vault_key = Key32::from_slice(b64::dec(c.vault_key()).value()).value();
    const crypto::Bytes salt(16, 3);
    // Atomic because the hook may run on another thread than the one reading the count.
    std::atomic<int> derivations{0};
    desktop_api::set_derive_seam([&] { derivations.fetch_add(1); });
    struct Case {
        std::uint32_t m, t, p;
        bool accepted;
    };
    // The written settings are 65536, 3 and 1, so the limits are 262144, 12 and 4. The first three
    // refused rows pass one limit by exactly one and keep the other two values low, which shows
    // that the limits are checked separately.
    const Case cases[] = {
        {262'144, 1, 1, true},  {262'145, 1, 1, false}, {64, 12, 1, true},
        {64, 13, 1, false},     {64, 1, 4, true},       {64, 1, 5, false},
        {64, 1'000'000, 1, false}, {UINT32_MAX, UINT32_MAX, UINT32_MAX, false},
    };
    // Refused rows wrap under a default-constructed key instead of a derived one. The command must
    // stop before the key matters, and deriving with the largest settings in the test itself would
    // fail or take very long.
    for (const auto& k : cases) {
        c.must("lock");
        // A key wrapped under those very settings, so an accepted row unlocks.
        const Key32 kek = k.accepted ? desktop_api::passphrase_kek("bounded pass", salt, k.m, k.t, k.p).value() : Key32();
        std::ofstream(key_file()) << Protector{desktop_api::PassphraseProtector{
                                         b64::enc(salt), k.m, k.t, k.p,
                                         b64::enc(crypto::wrap_key(kek, vault_key, "tambrel desktop vault key v1"))}}
                                         .text();
        // Reset after the test's own derivation above, so that the count covers the unlock command
        // alone.
        derivations = 0;
        auto a = c.call("desktop_unlock", {{"passphrase", "bounded pass"}});
        if (k.accepted) {
            EXPECT_TRUE(a.ok()) << k.m << " " << k.t << " " << k.p << ": " << a;
            EXPECT_EQ(derivations.load(), 1);
        } else {
            EXPECT_EQ(a.error(), "invalid format: key settings out of range") << k.m << " " << k.t << " " << k.p;
            // The zero count is the point of a refused row: the settings come from a file, and the
            // bounds must be applied before memory or time is spent on them.
            EXPECT_EQ(derivations.load(), 0);
            EXPECT_FALSE(is_unlocked());
        }
    }
    // The hook refers to the local counter, so it is taken out before that goes out of scope.
    desktop_api::set_derive_seam({});
}

TEST_F(DeskCommands, RemovingAndReadingNeedNoVault) {
    // Removing when there is nothing to remove succeeds, so a caller need not ask first.
    EXPECT_EQ(c.must("desktop_remove_protector"), nullptr);
    EXPECT_EQ(c.must("desktop_protector"), nullptr);
    EXPECT_EQ(c.call("desktop_unlock", {{"passphrase", "aaaaaaaaaa"}}).error(),
              "this vault has no Windows Hello or passphrase protection");
    // The record cannot be parsed, so reading and unlocking report the parse error. Removal must
    // still work, or a damaged file could not be cleared by command.
    std::ofstream(key_file()) << R"({"kind":"Passphrase"})";
    EXPECT_NE(c.call("desktop_protector").error().find("unknown variant `Passphrase`"), std::string::npos);
    EXPECT_NE(c.call("desktop_unlock", {{"passphrase", "x"}}).error().find("unknown variant"), std::string::npos);
    EXPECT_EQ(c.must("desktop_remove_protector"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_EQ(c.must("desktop_protector"), nullptr);

    // A file that is there but cannot be read is an error, never "none".
    std::filesystem::create_directories(key_file() / "inside");
    // A directory stands where the file should be, so opening it works but reading fails with
    // error 21, Linux's EISDIR.
    EXPECT_EQ(c.call("desktop_protector").error(), "Is a directory (os error 21)");
    c.create_vault();
    // The parameters are valid and the vault is unlocked, so the failure comes from writing: a
    // file cannot take the place of a directory with content. What was there must survive the
    // failed attempt.
    auto a = c.call("desktop_protect", {{"kind", "hello"}, {"challenge", bytes_b64(16, 1)}, {"secret", bytes_b64(128, 2)}});
    EXPECT_FALSE(a.ok()) << a;
    EXPECT_TRUE(std::filesystem::exists(key_file() / "inside"));
}

// While a derivation runs, other commands still answer: it holds no lock
// and no command thread but its own.
TEST_F(DeskCommands, OtherCommandsAnswerDuringADerivation) {
    c.create_vault();
    // A Hello protector serves as well as a passphrase, since unlocking with a secret also goes
    // through the derive hook.
    c.must("desktop_protect", {{"kind", "hello"}, {"challenge", bytes_b64(16, 1)}, {"secret", bytes_b64(128, 2)}});
    std::promise<void> entered;
    std::promise<void> release;
    // A shared future can be copied into the lambda, where a plain one cannot, and waiting on it
    // does not use it up.
    auto released = release.get_future().share();
    desktop_api::set_derive_seam([&, released] {
        // A promise can be set once; a second derivation would throw here, so this test must
        // unlock exactly once.
        entered.set_value();
        released.wait();
    });
    // The async policy forces a thread of its own. A deferred call would not start until `get`,
    // and the wait for `entered` below would never be met.
    auto unlocking = std::async(std::launch::async, [&] { return c.call("desktop_unlock", {{"secret", bytes_b64(128, 2)}}); });
    // The checks that follow prove something only while the derivation is held, so they wait until
    // the hook has been entered.
    tb::testing::within("the derivation to start", [&] { entered.get_future().wait(); });
    EXPECT_TRUE(c.call("status").ok());
    EXPECT_TRUE(c.call("desktop_search").ok());
    EXPECT_EQ(c.must("desktop_protector").at("kind"), "hello");
    // Must come before `get`: the unlock is stuck in the hook until this is set, and the other
    // order would wait forever.
    release.set_value();
    EXPECT_TRUE(unlocking.get().ok());
}

// ---- search and reveal ----

struct NewItem {
    // Also the key in the environment's item map, and the stored value is "v-" plus it, so a
    // revealed text tells which item it came from.
    std::string name;
    std::int64_t age = 0;  // seconds before t0
    std::optional<std::string> username;
    std::optional<std::string> url;
    secrets::ItemKind kind = secrets::ItemKind::password;
    // Set when two items are to share one identifier; otherwise the book assigns one.
    std::optional<ItemId> id;
};

// A vault named `vault` holding the items; its id.
ProjectId add_vault(test::Computer& c, const std::string& vault, const std::vector<NewItem>& items) {
    auto made = c.service().edit_book([&](secrets::SecretsBook& book) -> Outcome<ProjectId> {
        auto id = book.create_vault(vault);
        if (!id) return std::unexpected(Failure(id.error()));
        auto& p = book.projects.at(*id);
        // Items go into the first environment of the manifest, so the new vault must have at least
        // one. Other tests find them again through the first entry of `envs`.
        auto& data = p.envs[p.manifest.envs.begin()->first];
        for (const auto& n : items) {
            auto item = secrets::SecretItem::make("v-" + n.name);
            // A larger age gives an earlier time, so the item with the smallest age is the newest.
            item.updated_at = test_time::t0.plus_secs(-n.age);
            item.username = n.username;
            item.url = n.url;
            item.kind = n.kind;
            item.id = n.id;
            // If a name occurs twice in the list, the later item replaces the earlier one.
            data.items.insert_or_assign(n.name, std::move(item));
        }
        return *id;
    });
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // caller gets a default id. The error text is evaluated only when the check fails.
    EXPECT_TRUE(made) << made.error().message();
    return made.value_or(ProjectId{});
}

std::vector<std::string> names(const json::Value& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.at("name").get<std::string>());
    return out;
}

TEST_F(DeskCommands, SearchRanksNameStartThenNameThenUserOrAddressThenVault) {
    c.create_vault();
    add_vault(c, "Work", {{"unrelated", 0},
                          {"my-git-stuff", 5},
                          {"portal", 1, std::nullopt, "https://GIT.example.com"},
                          {"mail", 2, "gitter@example.com"},
                          {"github", 9},
                          {"\u00c4rger", 4},
                          {"github-key", 0, {}, {}, secrets::ItemKind::passkey}});
    add_vault(c, "Gitea", {{"plain", 3}});
    // Spaces and tab are trimmed and case is ignored, leaving "git". "github" comes first although
    // it is the oldest, since its name starts with the query; "my-git-stuff" contains it; "portal"
    // matches by address and "mail" by user name, newest first; "plain" matches only through its
    // vault, "Gitea".
    auto found = c.must("desktop_search", {{"query", "  GIT \t"}});
    EXPECT_EQ(names(found), (std::vector<std::string>{"github", "my-git-stuff", "portal", "mail", "plain"}));
    // Within one rank, the newest first.
    EXPECT_EQ(element_at(names(c.must("desktop_search", {{"query", "i"}})), 0), "mail");
    const auto& first = found.at(0);
    EXPECT_EQ(first.at("vault"), "Work");
    EXPECT_EQ(first.at("kind"), "password");
    EXPECT_EQ(first.at("has_totp"), false);
    // The book gives every item an identifier of its own.
    EXPECT_EQ(first.at("item_id").get<std::string>().size(), 26u);
    EXPECT_EQ(first.at("username"), nullptr);
    EXPECT_EQ(first.at("updated_at"), test_time::t0.plus_secs(-9).rfc3339());
    // Pinning the number of members makes this fail when a result gains a field, for instance one
    // that would carry the secret value.
    EXPECT_EQ(first.size(), 11u) << first.dump();
    // The id is a location that reveal reads.
    EXPECT_EQ(c.must("desktop_reveal", {{"id", first.at("id")}}), (json::Value{{"text", "v-github"}}));
    // A passkey is not listed even when the query is its full name.
    EXPECT_EQ(c.must("desktop_search", {{"query", "GITHUB-KEY"}}), json::Value::array());
    EXPECT_EQ(names(c.must("desktop_search", {{"query", "\u00c4R"}})), (std::vector<std::string>{"\u00c4rger"}));
}

TEST_F(DeskCommands, AnEmptyQueryListsTheNewestUpToTheLimit) {
    c.create_vault();
    std::vector<NewItem> items;
    // Ages run from 100 for item00 down to 66 for item34, so the highest number is the newest.
    // With 35 items the default limit of 30 cuts some off.
    for (int i = 0; i < 35; ++i) items.push_back({fmt::format("item{:02}", i), 100 - i});
    add_vault(c, "Many", items);
    struct Case {
        json::Value params;
        std::size_t count;
    };
    // A limit that is a string or negative is ignored and 30 applies; zero is a real limit and
    // gives nothing. 1000 returns all 35 here.
    const Case cases[] = {
        {nullptr, 30},
        {{{"query", ""}}, 30},
        {{{"limit", "5"}}, 30},
        {{{"limit", -1}}, 30},
        {{{"limit", 3}}, 3},
        {{{"limit", 0}}, 0},
        {{{"limit", 1000}}, 35},
    };
    for (const auto& k : cases) {
        auto found = c.must("desktop_search", k.params);
        ASSERT_EQ(found.size(), k.count) << k.params.dump();
        if (k.count) EXPECT_EQ(found.at(0).at("name"), "item34") << k.params.dump();
        if (k.count > 1) EXPECT_EQ(found.at(1).at("name"), "item33");
    }
    EXPECT_EQ(c.must("desktop_search", {{"limit", 0}}), json::Value::array());
}

TEST_F(DeskCommands, OneIdentifierIsListedOnceInTheVaultWhoseIdComesFirst) {
    c.create_vault();
    const ItemId shared = ItemId::random();
    const NewItem copy{"copy", 0, {}, {}, secrets::ItemKind::password, shared};
    auto a = add_vault(c, "Alpha", {copy});
    auto b = add_vault(c, "Beta", {copy});
    // Which of the two vault ids is smaller is not known beforehand, so the expectations below
    // follow the comparison instead of naming one vault.
    const bool a_first = a < b;
    auto found = c.must("desktop_search", {{"query", "copy"}});
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0].at("vault"), a_first ? "Alpha" : "Beta");
    EXPECT_EQ(found[0].at("id").get<std::string>().rfind((a_first ? a : b).to_string() + "/", 0), 0u);
    EXPECT_EQ(found[0].at("item_id"), shared.to_string());
    // Only the first copy in walk order is considered, even when only a
    // later one would match (here by its vault's name).
    EXPECT_EQ(c.must("desktop_search", {{"query", "beta"}}).size(), a_first ? 0u : 1u);
    EXPECT_EQ(c.must("desktop_search", {{"query", "alpha"}}).size(), a_first ? 1u : 0u);
}

TEST_F(DeskCommands, RevealGivesOneFieldOrSaysWhatIsMissing) {
    c.create_vault();
    auto vault = add_vault(c, "Work", {{"login", 0, "ann", "https://a.example"}, {"bare", 0}});
    // Notes and two-factor secrets have no place in `NewItem`, so they are added by a second edit.
    c.service().edit_book([&](secrets::SecretsBook& book) -> Outcome<void> {
        auto& p = book.projects.at(vault);
        auto& item = p.envs.begin()->second.items.at("login");
        item.note = "a note";
        item.totp = crypto::SecretString("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60");
        // The secret is not valid base32, so this item has a two-factor entry from which no code
        // can be made, which differs from having none.
        p.envs.begin()->second.items.at("bare").totp = crypto::SecretString("otpauth://totp/x?secret=!!");
        return {};
    });
    const std::string env = c.service().book().value().projects.at(vault).envs.begin()->first.to_string();
    const std::string login = vault.to_string() + "/" + env + "/login";
    const std::string bare = vault.to_string() + "/" + env + "/bare";
    struct Case {
        json::Value params;
        json::Value text;  // null: an error
        std::string err;
    };
    // A location is vault id, environment id and item name joined by slashes. The three "no such
    // item" rows are well formed and change one part each, while "login" alone is not a location
    // at all. With no field given, the value is returned.
    const Case cases[] = {
        {{{"id", login}}, "v-login", ""},
        {{{"id", login}, {"field", "value"}}, "v-login", ""},
        {{{"id", login}, {"field", "username"}}, "ann", ""},
        {{{"id", login}, {"field", "url"}}, "https://a.example", ""},
        {{{"id", login}, {"field", "note"}}, "a note", ""},
        {{{"id", login}, {"field", "pin"}}, nullptr, "this item has no pin"},
        {{{"id", bare}, {"field", "username"}}, nullptr, "no username"},
        {{{"id", bare}, {"field", "url"}}, nullptr, "no url"},
        {{{"id", vault.to_string() + "/" + env + "/gone"}}, nullptr, "no such item"},
        {{{"id", ProjectId::random().to_string() + "/" + env + "/login"}}, nullptr, "no such item"},
        {{{"id", vault.to_string() + "/" + EnvId::random().to_string() + "/login"}}, nullptr, "no such item"},
        {{{"id", "login"}}, nullptr, "bad item id"},
        {json::Value::object(), nullptr, "id"},
        {{{"id", 5}}, nullptr, "id"},
    };
    for (const auto& k : cases) {
        auto a = c.call("desktop_reveal", k.params);
        // Compares the whole reply, so a reveal that returned anything beside the requested text
        // would fail.
        if (!k.text.is_null()) EXPECT_EQ(a.reply, (json::Value{{"ok", {{"text", k.text}}}})) << k.params.dump();
        else EXPECT_NE(a.error().find(k.err), std::string::npos) << k.params.dump() << ": " << a;
    }
    auto code = c.must("desktop_reveal", {{"id", login}, {"field", "totp"}});
    // The period comes from the item's own address, which says 60 instead of the usual 30. The
    // remaining seconds depend on the clock, so only their range is checked, and zero is outside
    // it.
    EXPECT_EQ(code.at("period"), 60);
    EXPECT_GE(code.at("remaining").get<int>(), 1);
    EXPECT_LE(code.at("remaining").get<int>(), 60);
    EXPECT_EQ(code.at("text").get<std::string>().size(), 6u);
    EXPECT_FALSE(c.call("desktop_reveal", {{"id", bare}, {"field", "totp"}}).ok());
    auto noted = add_vault(c, "Plain", {{"x", 0}});
    const std::string plain_env = c.service().book().value().projects.at(noted).envs.begin()->first.to_string();
    EXPECT_EQ(c.call("desktop_reveal", {{"id", noted.to_string() + "/" + plain_env + "/x"}, {"field", "totp"}}).error(),
              "this item has no two-factor code");
}

TEST_F(DeskCommands, SearchAndRevealNeedTheUnlockedVault) {
    // Without any vault the answer is the same as for a locked one.
    EXPECT_EQ(c.call("desktop_search").error(), "locked");
    EXPECT_EQ(c.call("desktop_reveal", {{"id", "x"}}).error(), "locked");
    c.create_vault();
    c.must("lock");
    EXPECT_EQ(c.call("desktop_search", {{"query", "a"}}).error(), "locked");
    // No id is given, yet the answer is "locked" and not "id": the lock is checked before the
    // parameters.
    EXPECT_EQ(c.call("desktop_reveal").error(), "locked");
}

// ---- device-code sign-in ----

TEST_F(DeskCommands, DeviceSignInStartsPollsAndFinishes) {
    testing::TestServer server;
    EXPECT_EQ(c.call("login_device_poll").error(), "start sign-in first");
    // The trailing slashes must be dropped before paths are appended; the request target and the
    // remembered server below show that they are.
    auto started = c.must("login_device_start", {{"server", server.base() + "///"}, {"device_name", "desk"}});
    EXPECT_EQ(server.last().target, "/v1/auth/device/start");
    EXPECT_EQ(json::Value::parse(server.last().body), (json::Value{{"device_name", "desk"}}));
    EXPECT_EQ(started.at("verify_url"), server.base() + "/device");
    EXPECT_EQ(started.at("interval_secs"), 5);
    // The device code stays in the desk's pending sign-in and is not handed to the caller, who
    // gets the user code and the address to visit.
    EXPECT_FALSE(started.contains("device_code"));
    auto pending = desk().device_signin.get();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->first, server.base());

    EXPECT_EQ(c.must("login_device_poll"), (json::Value{{"pending", true}}));
    EXPECT_EQ(server.last().target, "/v1/auth/device/poll");
    ASSERT_TRUE(server.approve_device(started.at("user_code").get<std::string>(), "ann@example.com"));
    auto done = c.must("login_device_poll");
    EXPECT_EQ(done, (json::Value{{"user_id", "u-ann@example.com"},
                                 {"email", "ann@example.com"},
                                 {"has_vault", false},
                                 {"server", server.base()}}));
    // A finished sign-in clears the pending code, so another poll has to start over.
    EXPECT_FALSE(desk().device_signin.get());
    EXPECT_EQ(c.call("login_device_poll").error(), "start sign-in first");
}

TEST_F(DeskCommands, DeviceSignInFailuresKeepOrClearThePendingCode) {
    testing::TestServer server;
    c.must("login_device_start", {{"server", server.base()}});
    // A failed poll leaves the code in place.
    server.script_once("POST", "/v1/auth/device/poll", {500, R"({"error":"down","code":null})"});
    EXPECT_FALSE(c.call("login_device_poll").ok());
    EXPECT_TRUE(desk().device_signin.get());
    EXPECT_EQ(c.must("login_device_cancel"), nullptr);
    EXPECT_EQ(c.call("login_device_poll").error(), "start sign-in first");
    // Cancelling with nothing pending succeeds too.
    EXPECT_EQ(c.must("login_device_cancel"), nullptr);

    // Forgets the requests made so far, so that the zero count below speaks for the refused starts
    // alone.
    server.clear_requests();
    struct Case {
        json::Value params;
        const char* err;
    };
    // Plain http to a remote host is refused, and "localhost.example.com" shows that a host which
    // merely begins with "localhost" does not count as local.
    const Case cases[] = {
        {json::Value::object(), "server"},
        {{{"server", 443}}, "server"},
        {{{"server", "http://example.com"}}, "must use https"},
        {{{"server", "http://localhost.example.com"}}, "must use https"},
        {{{"server", "ftp://127.0.0.1"}}, "unsupported URL scheme"},
    };
    for (const auto& k : cases) {
        auto a = c.call("login_device_start", k.params);
        EXPECT_NE(a.error().find(k.err), std::string::npos) << k.params.dump() << ": " << a;
    }
    // The server address is judged before anything is sent, and a refused start leaves no sign-in
    // pending.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(desk().device_signin.get());
}

// ---- QR codes ----

// A white picture with the codes drawn side by side, 4 pixels a module and
// a quiet zone of 4 modules, saved by libvips as `path` in PNG form.
void qr_png(const std::filesystem::path& path, const std::vector<std::string>& texts, bool alpha = false) {
    constexpr int scale = 4, quiet = 4;
    std::vector<std::unique_ptr<QRcode, decltype(&QRcode_free)>> codes;
    int width = 0, height = 0;
    for (const auto& t : texts) {
        // Version 0 lets libqrencode pick the smallest size that fits, and the final 1 keeps upper
        // and lower case apart. The deleter frees the code on early returns as well.
        codes.emplace_back(QRcode_encodeString(t.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
        ASSERT_TRUE(codes.back());
        // For "second code" the symbol has 21 modules, so a side is (21 + 8) * 4 = 116 pixels. The
        // otpauth text of the first test needs 29 modules and 148 pixels, making that picture 264
        // wide and 148 high.
        const int side = (codes.back()->width + 2 * quiet) * scale;
        width += side;
        height = std::max(height, side);
    }
    // Without texts both sizes would be zero, which is no picture, so a plain white square is
    // used.
    if (texts.empty()) width = height = 200;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height, 255);
    int left = 0;
    for (const auto& code : codes) {
        for (int y = 0; y < code->width; ++y)
            for (int x = 0; x < code->width; ++x) {
                // The lowest bit of a module byte says whether it is dark; the other bits describe
                // its role and must be masked off.
                if (!(code->data[y * code->width + x] & 1)) continue;
                // Paints one module as a 4 by 4 block. With a first code 148 pixels wide, the
                // second code's top left module starts at column 148 + 16 = 164 and row 16.
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        pixels[std::size_t((quiet + y) * scale + dy) * width + left + (quiet + x) * scale + dx] = 0;
            }
        left += (code->width + 2 * quiet) * scale;
    }
    ASSERT_EQ(vips_init("tambrel"), 0);
    // libvips does not copy this buffer and may read it as late as the save, so `pixels` has to
    // live until the image is released.
    VipsImage* image = vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 1, VIPS_FORMAT_UCHAR);
    ASSERT_TRUE(image);
    if (alpha) {
        // Dark modules opaque black, the rest transparent black.
        VipsImage* inverted = nullptr;
        // Inverting turns dark modules from 0 to 255 and paper from 255 to 0, which is just what
        // the alpha band needs.
        ASSERT_EQ(vips_invert(image, &inverted, nullptr), 0);
        VipsImage* black = nullptr;
        // Multiplying by 0 and adding 0 gives a black band of the same size. Without the uchar
        // option the result would be floating point and no longer match the 8-bit alpha.
        ASSERT_EQ(vips_linear1(image, &black, 0.0, 0.0, "uchar", TRUE, nullptr), 0);
        VipsImage* joined = nullptr;
        ASSERT_EQ(vips_bandjoin2(black, inverted, &joined, nullptr), 0);
        // The joined image holds its own references to its inputs, so these can be dropped before
        // it is computed.
        g_object_unref(inverted);
        g_object_unref(black);
        g_object_unref(image);
        image = joined;
    }
    ASSERT_EQ(vips_pngsave(image, path.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(image);
}

TEST_F(DeskCommands, QrDecodeReadsEveryCodeOfAPicture) {
    const auto two = c.dir() / "two.png";
    qr_png(two, {"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV", "second code"});
    auto texts = c.must("qr_decode", {{"path", two.string()}});
    std::vector<std::string> got;
    for (const auto& t : texts) got.push_back(t.get<std::string>());
    // Sorted because the test does not rely on the order in which the codes are found.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV", "second code"}));

    const auto upper = c.dir() / "ONE.PNG";
    qr_png(upper, {"upper"});
    // The capital extension shows that file names are matched without regard to case.
    EXPECT_EQ(c.must("qr_decode", {{"path", upper.string()}}), (json::Value{"upper"}));
    // Transparent paper counts as white.
    const auto clear = c.dir() / "clear.png";
    qr_png(clear, {"on glass"}, true);
    EXPECT_EQ(c.must("qr_decode", {{"path", clear.string()}}), (json::Value{"on glass"}));

    const auto blank = c.dir() / "blank.png";
    qr_png(blank, {});
    // A picture that opens but holds no code gets a message of its own, apart from the "can't
    // open" errors.
    EXPECT_EQ(c.call("qr_decode", {{"path", blank.string()}}).error(), "no QR code found in that image");
}

TEST_F(DeskCommands, QrDecodeOpensOnlyWhatTheNameSays) {
    const auto png = c.dir() / "code.png";
    qr_png(png, {"x"});
    const auto as_jpg = c.dir() / "code.jpg";
    const auto as_txt = c.dir() / "code.txt";
    const auto none = c.dir() / "code";
    // The bytes are a valid PNG under each name, so these refusals come from the name: a .jpg has
    // to contain a JPEG, and the other two name no picture format.
    for (const auto& p : {as_jpg, as_txt, none}) std::filesystem::copy_file(png, p);
    // Carries a GIF signature with no image behind it, so looking at the first bytes is not enough
    // to accept it.
    const auto junk = c.dir() / "junk.gif";
    std::ofstream(junk) << "GIF89a but not really";
    for (const auto& p : {as_jpg, as_txt, none, junk, c.dir() / "missing.png", c.dir() / "missing.webp"}) {
        auto a = c.call("qr_decode", {{"path", p.string()}});
        const std::string head = "can't open " + p.string() + ": ";
        EXPECT_EQ(a.error().rfind(head, 0), 0u) << a;
        // Something must follow the path, so that the user learns a reason.
        EXPECT_GT(a.error().size(), head.size()) << a;
    }
    EXPECT_EQ(c.call("qr_decode").error(), "path");
    EXPECT_EQ(c.call("qr_decode", {{"path", 1}}).error(), "path");
}

}  // namespace
}  // namespace tb::service::desk_test
