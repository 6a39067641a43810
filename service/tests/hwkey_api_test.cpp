/*
 * Tests the security chip bridge on two levels. The lower tests call CProvider over plain C
 * functions that record their arguments in the global chip and answer with what a test put there.
 * The upper tests send hwkey commands through a test computer and compare the replies with the key
 * file on disk and with the handles the chip was given back. The chip record and the provider slot
 * outlive a single test, so the fixtures reset the record before each test and the command fixture
 * empties the slot afterwards.
 */
#include "hwkey_api.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "calls.hpp"
#include "crypto.hpp"
#include "fixed_time.hpp"
#include "soft_chip.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace tb::service::hwkey_api {
namespace {

// What the fake chip saw and will answer; one test at a time uses it.
struct Chip {
    // Bit 0 says the chip is available and bit 1 that it can ask for presence, so 3 means both.
    std::int32_t status = 0;
    // 0 is success and 1 is a cancel by the user. The other values used here, negative ones
    // included, are failures described by the error buffer.
    std::int32_t rc = 0;
    // The length fake_create reports, whatever it wrote. The tests accept 3 and 1024 and see 0 and
    // 1025 refused, so the default is a valid one.
    std::uint32_t handle_len = 3;
    std::string error;           // copied into the error buffer
    bool fill_error = false;     // no NUL anywhere in the buffer
    std::string seen_label;
    bool seen_presence = false;
    // Taken before a fake writes its answers, so it tells what the provider passed in.
    bool buffers_zeroed = true;
    std::uint32_t seen_handle_len = 0;
    std::uint32_t seen_cap = 0;
    std::vector<std::uint8_t> seen_handle, seen_message, seen_digest;
    int deletes = 0;
} chip;

bool all_zero(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    return std::all_of(b, b + n, [](std::uint8_t x) { return x == 0; });
}

void put_error(char* error, std::uint32_t cap) {
    if (chip.fill_error) std::memset(error, 'x', cap);
    else std::memcpy(error, chip.error.data(), std::min<std::size_t>(chip.error.size(), cap - 1));
}

extern "C" std::int32_t fake_status() { return chip.status; }

extern "C" std::int32_t fake_create(const char* label, bool presence, std::uint8_t* handle, std::uint32_t* handle_len,
                                    std::uint8_t* pub, char* error, std::uint32_t cap) {
    // The label arrives as a C string, so this copy stops at the first NUL. A NUL left inside a
    // name would show up here as a shortened label.
    chip.seen_label = label;
    chip.seen_presence = presence;
    chip.seen_handle_len = *handle_len;
    chip.seen_cap = cap;
    // This has to come before the writes below. It also reads the full 1024 and 65 bytes, so the
    // provider's buffers must really be that large.
    chip.buffers_zeroed = all_zero(handle, 1024) && all_zero(pub, 65) && all_zero(error, cap);
    // Fills the whole buffer although the reported length is usually 3. A provider that kept the
    // buffer instead of the reported part would return 1024 bytes and fail the comparison.
    std::memset(handle, 0x5A, 1024);
    // 4 is the first byte of an uncompressed point, and the 9 marks the last of the 65 bytes, so a
    // short copy is noticed. The bytes between stay zero, which gives no point on the curve; a
    // command test below relies on that.
    pub[0] = 4;
    pub[64] = 9;
    *handle_len = chip.handle_len;
    put_error(error, cap);
    return chip.rc;
}

extern "C" std::int32_t fake_sign(const std::uint8_t* handle, std::size_t handle_len, bool presence, const char* label,
                                  const std::uint8_t* msg, std::size_t msg_len, const std::uint8_t* digest,
                                  std::uint8_t* sig, char* error, std::uint32_t cap) {
    chip.seen_handle.assign(handle, handle + handle_len);
    chip.seen_presence = presence;
    chip.seen_label = label;
    chip.seen_message.assign(msg, msg + msg_len);
    chip.seen_digest.assign(digest, digest + 32);
    chip.buffers_zeroed = all_zero(sig, 64) && all_zero(error, cap);
    // Each byte holds its own index, so a shifted or shortened copy of the signature gives wrong
    // values at 0 or 63.
    for (int i = 0; i < 64; ++i) sig[i] = static_cast<std::uint8_t>(i);
    put_error(error, cap);
    return chip.rc;
}

extern "C" std::int32_t fake_delete(const std::uint8_t* handle, std::size_t len) {
    chip.seen_handle.assign(handle, handle + len);
    ++chip.deletes;
    return -7;  // ignored
}

class CProviderTest : public ::testing::Test {
protected:
    // The record is global, so values left by an earlier test would otherwise leak into this one.
    void SetUp() override { chip = Chip{}; }
    CProvider chip_provider{"tpm", fake_status, fake_create, fake_sign, fake_delete};
};

TEST_F(CProviderTest, StatusReadsBitsZeroAndOne) {
    struct Case {
        std::int32_t bits;
        bool available, presence;
    };
    // Higher bits must not count: 4 sets neither of the low two bits, -1 sets both, and -4 has
    // them both clear although it isn't zero.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true},
                          {4, false, false}, {-1, true, true}, {-4, false, false}};
    for (const auto& c : cases) {
        chip.status = c.bits;
        auto s = chip_provider.status();
        EXPECT_EQ(s.available, c.available) << c.bits;
        EXPECT_EQ(s.presence, c.presence) << c.bits;
    }
    EXPECT_EQ(chip_provider.backend(), "tpm");
}

TEST_F(CProviderTest, CreatePassesZeroedBuffersAndKeepsTheHandle) {
    chip.handle_len = 3;
    // The length is given because the literal holds a NUL: 16 characters, the NUL and "work" make
    // 21. The expected label has the NUL removed and "work" kept, not the text cut off at the NUL.
    auto made = chip_provider.create(std::string_view("tambrel SSH key \0work", 21), true);
    ASSERT_TRUE(made);
    EXPECT_EQ(chip.seen_label, "tambrel SSH key work");
    EXPECT_TRUE(chip.seen_presence);
    EXPECT_TRUE(chip.buffers_zeroed);
    EXPECT_EQ(chip.seen_handle_len, 1024u);
    EXPECT_EQ(chip.seen_cap, 512u);
    EXPECT_EQ(made->handle, std::vector<std::uint8_t>(3, 0x5A));
    EXPECT_EQ(made->public_key[0], 4);
    EXPECT_EQ(made->public_key[64], 9);

    // 1024 fills the handle buffer exactly and is the largest length accepted; the next test has
    // 1025 refused.
    chip.handle_len = 1024;
    EXPECT_EQ(chip_provider.create("k", false).value().handle.size(), 1024u);
}

TEST_F(CProviderTest, CreateAndSignFailuresReadTheErrorBuffer) {
    struct Case {
        std::int32_t rc;
        std::uint32_t handle_len;
        std::string error;
        bool fill;
        bool cancelled;
        std::string text;
    };
    // A cancel ignores the buffer's text. An empty buffer, or one without any NUL, gives the stock
    // refusal, and a byte that isn't UTF-8 becomes U+FFFD. The last two rows report success, yet
    // fail because the handle length is 0 or beyond the buffer.
    const Case cases[] = {
        {1, 3, "ignored", false, true, ""},
        {2, 3, "", false, false, "the security chip refused"},
        {-1, 3, "key store locked", false, false, "key store locked"},
        {5, 3, "bad \xff byte", false, false, "bad \xef\xbf\xbd byte"},
        {2, 3, "", true, false, "the security chip refused"},
        {0, 0, "", false, false, "bad key handle from the security chip"},
        {0, 1025, "", false, false, "bad key handle from the security chip"},
    };
    for (const auto& c : cases) {
        chip = Chip{};
        chip.rc = c.rc;
        chip.handle_len = c.handle_len;
        chip.error = c.error;
        chip.fill_error = c.fill;
        auto made = chip_provider.create("k", false);
        ASSERT_FALSE(made) << c.rc << " " << c.text;
        EXPECT_EQ(made.error().cancelled, c.cancelled) << c.text;
        EXPECT_EQ(made.error().display(), c.cancelled ? "cancelled" : c.text);
        // The rows with rc 0 fail through the handle length alone. Signing returns no handle, so
        // with rc 0 it would succeed and there is no failure to compare.
        if (c.rc == 0) continue;
        std::uint8_t handle[2] = {1, 2};
        auto sig = chip_provider.sign(handle, false, "l", {});
        ASSERT_FALSE(sig) << c.text;
        EXPECT_EQ(sig.error().display(), c.cancelled ? "cancelled" : c.text);
    }
}

TEST_F(CProviderTest, SignHandsTheDigestOfTheMessage) {
    const std::uint8_t handle[] = {7, 8, 9};
    const std::uint8_t message[] = {'h', 'i'};
    auto sig = chip_provider.sign(handle, true, "test the SSH key \xe2\x80\x9cwork\xe2\x80\x9d", message);
    ASSERT_TRUE(sig);
    EXPECT_TRUE(chip.buffers_zeroed);
    EXPECT_EQ(chip.seen_handle, std::vector<std::uint8_t>({7, 8, 9}));
    EXPECT_TRUE(chip.seen_presence);
    EXPECT_EQ(chip.seen_label, "test the SSH key \xe2\x80\x9cwork\xe2\x80\x9d");
    EXPECT_EQ(chip.seen_message, std::vector<std::uint8_t>({'h', 'i'}));
    // The digest is computed here separately from the provider, and the fake received the message
    // as well as its digest.
    auto digest = crypto::sha256(message);
    EXPECT_EQ(chip.seen_digest, std::vector<std::uint8_t>(digest.begin(), digest.end()));
    EXPECT_EQ(element_at((*sig), 0), 0);
    EXPECT_EQ(element_at((*sig), 63), 63);

    chip_provider.remove(handle);
    EXPECT_EQ(chip.deletes, 1);
}

TEST(ProviderSlot, ReplacingKeepsAProviderInUseAlive) {
    auto first = std::make_shared<CProvider>("first", fake_status, fake_create, fake_sign, fake_delete);
    set_provider(first);
    auto in_use = provider();
    // Drops the test's own reference, so that after the next replacement in_use is what must keep
    // the first provider alive.
    first.reset();
    set_provider(std::make_shared<CProvider>("second", fake_status, fake_create, fake_sign, fake_delete));
    EXPECT_EQ(in_use->backend(), "first");
    EXPECT_EQ(provider()->backend(), "second");
    // The weak pointer doesn't own the provider. It expires as soon as in_use lets go, which
    // proves that the slot kept no reference to the replaced one.
    std::weak_ptr<const HwProvider> gone = in_use;
    in_use.reset();
    EXPECT_TRUE(gone.expired());
    set_provider(nullptr);
    EXPECT_EQ(provider(), nullptr);
}

// ---- the commands ----

using J = json::Value;

// Returns the raw bytes, and an empty string when the file can't be opened.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class HwKeys : public ::testing::Test {
protected:
    void SetUp() override {
        chip = Chip{};
        // The fixed clock makes created_at predictable. The vault is created here because the
        // commands that change the key list refuse to work while it is locked.
        c.service().clock = &test_time::clock0;
        c.create_vault();
        set_provider(soft);
    }
    // The slot isn't part of the fixture, so a provider left there would be seen by the next test.
    void TearDown() override { set_provider(nullptr); }

    std::filesystem::path file() const { return c.dir() / "hardware-ssh-keys.json"; }
    J create(const std::string& name, J extra = J::object()) {
        extra["name"] = name;
        return c.must("hwkey_create", std::move(extra));
    }
    J stored() { return J::parse(slurp(file())); }
    // Starts by resetting the record, so a test must set rc, handle_len or error after this call,
    // not before it.
    void use_fake_chip(std::int32_t status) {
        chip = Chip{};
        chip.status = status;
        set_provider(std::make_shared<CProvider>("tpm", fake_status, fake_create, fake_sign, fake_delete));
    }

    test::Computer c;
    std::shared_ptr<test::SoftChip> soft = std::make_shared<test::SoftChip>();
};

TEST_F(HwKeys, WithoutAProviderStatusAndListStillAnswer) {
    set_provider(nullptr);
    const J none = {{"available", false}, {"backend", nullptr}, {"keys", 0}, {"presence", false}};
    EXPECT_EQ(c.must("hwkey_status"), none);
    EXPECT_EQ(c.must("hwkey_list"), J::array());
    EXPECT_EQ(c.call("hwkey_create", {{"name", "work"}}).error(),
              "this computer's security chip isn't reachable (the desktop app provides it)");
    EXPECT_FALSE(std::filesystem::exists(file()));

    set_provider(soft);
    auto made = create("work");
    EXPECT_EQ(c.must("hwkey_status"), (J{{"available", true}, {"backend", "soft"}, {"keys", 1}, {"presence", true}}));
    set_provider(nullptr);
    // The count and the list come from the stored file, so a key stays visible while no chip is
    // reachable. Testing it needs the chip and fails.
    EXPECT_EQ(c.must("hwkey_status")["keys"], 1);
    EXPECT_EQ(c.must("hwkey_list"), J::array({made}));
    EXPECT_EQ(c.call("hwkey_test", {{"id", made["id"]}}).error(), "this computer's security chip isn't reachable");
}

TEST_F(HwKeys, CreateListRenameTestDelete) {
    auto made = create("  work  ");
    EXPECT_EQ(made["name"], "work");
    EXPECT_EQ(made["label"], "work");
    EXPECT_EQ(made["hardware"], true);
    EXPECT_EQ(made["backend"], "soft");
    EXPECT_EQ(made["presence"], true) << "an absent presence asks for it";
    EXPECT_EQ(made["algorithm"], "ecdsa-sha2-nistp256");
    EXPECT_EQ(made["created_at"], "2025-03-01T10:00:00Z");
    EXPECT_FALSE(made.contains("handle"));
    const std::string line = made["public"];
    EXPECT_TRUE(line.starts_with("ecdsa-sha2-nistp256 AAAA") && line.ends_with(" work")) << line;
    EXPECT_EQ(made["fingerprint"], devtools::ssh::parse_public_line(line).value().fingerprint());
    EXPECT_EQ(made["id"].get<std::string>().size(), 24u);
    EXPECT_EQ(soft->labels.back(), "tambrel SSH key work");

    // The stored file: version 1, two-space indent, members in their order, private.
    const std::string text = slurp(file());
    EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"keys\": [\n    {\n      \"id\": ")) << text;
    EXPECT_LT(text.find("\"name\""), text.find("\"backend\""));
    EXPECT_LT(text.find("\"fingerprint\""), text.find("\"created_at\""));
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const J before = stored()["keys"][0];
    // The handle is stored as base64 without padding: the bytes C0 00 split into 110000, 000000
    // and 0000 plus two zero bits, which are w, A and A. The same two bytes must come back to the
    // chip on delete.
    EXPECT_EQ(before["handle"], "wAA");
    EXPECT_EQ(c.must("hwkey_list"), J::array({made}));

    auto renamed = c.must("hwkey_rename", {{"id", made["id"]}, {"name", "laptop"}});
    const J after = stored()["keys"][0];
    EXPECT_EQ(renamed["name"], "laptop");
    // Cutting 4 characters removes the trailing "work". The key data before it must stay the same,
    // and so must the fingerprint checked next.
    EXPECT_EQ(after["public"], line.substr(0, line.size() - 4) + "laptop");
    EXPECT_EQ(after["fingerprint"], before["fingerprint"]);
    EXPECT_EQ(after["handle"], before["handle"]);
    EXPECT_EQ(after["created_at"], before["created_at"]);
    // The check for a taken name has to leave out the key being renamed.
    EXPECT_EQ(c.must("hwkey_rename", {{"id", made["id"]}, {"name", "laptop"}})["name"], "laptop")
        << "a key may be renamed to its own name";

    EXPECT_EQ(c.must("hwkey_test", {{"id", made["id"]}}), (J{{"ok", true}}));
    EXPECT_EQ(soft->labels.back(), "test the SSH key \u201claptop\u201d");
    EXPECT_TRUE(soft->seen_presence);

    EXPECT_EQ(c.must("hwkey_delete", {{"id", made["id"]}}), nullptr);
    EXPECT_EQ(stored()["keys"], J::array());
    ASSERT_EQ(soft->removed.size(), 1u);
    EXPECT_EQ(soft->removed[0], (std::vector<std::uint8_t>{0xC0, 0}));
    EXPECT_EQ(c.call("hwkey_delete", {{"id", made["id"]}}).error(), "no such hardware key");
}

TEST_F(HwKeys, NamesAreTrimmedCountedInCharactersAndUnique) {
    struct Case {
        std::string name;
        const char* error;  // none: accepted
    };
    const std::string refused = "give the key a name of 1 to 64 characters";
    std::string e64;
    // U+00E9 takes two bytes in UTF-8, so 64 of them are 128 bytes. The name is accepted because
    // the limit counts characters, and one more is refused.
    for (int i = 0; i < 64; ++i) e64 += "\u00e9";
    // The order matters, since accepted names stay stored for the later rows. "Work" is accepted
    // before the second "work" because names differ by case, while " work " collides once trimmed.
    // U+0085 and 0x7f are refused like the tab, being control characters too.
    const Case cases[] = {
        {std::string(64, 'a'), nullptr},
        {std::string(65, 'b'), refused.c_str()},
        {e64, nullptr},
        {e64 + "\u00e9", refused.c_str()},
        {"tab\there", refused.c_str()},
        {"n\u0085l", refused.c_str()},
        {"del\x7f", refused.c_str()},
        {"   ", refused.c_str()},
        {"", refused.c_str()},
        {"work", nullptr},
        {"Work", nullptr},
        {"work", "there is already a hardware key called work"},
        {" work ", "there is already a hardware key called work"},
    };
    for (const auto& row : cases) {
        auto a = c.call("hwkey_create", {{"name", row.name}, {"presence", false}});
        if (!row.error) EXPECT_TRUE(a.ok()) << ::testing::PrintToString(row.name) << a;
        else EXPECT_EQ(a.error(), row.error) << ::testing::PrintToString(row.name);
    }
    EXPECT_EQ(c.call("hwkey_create", J::object()).error(), refused) << "a missing name is empty";
    EXPECT_EQ(c.call("hwkey_create", {{"name", 7}}).error(), refused);
    // The accepted rows are the 64 letters a, the 64 accented letters, "work" and "Work". That
    // makes keys[3] "Work", and renaming it to "work" below collides with keys[2].
    EXPECT_EQ(stored()["keys"].size(), 4u);
    EXPECT_EQ(stored()["keys"][0]["presence"], false);

    auto keys = c.must("hwkey_list");
    EXPECT_EQ(c.call("hwkey_rename", {{"id", keys[3]["id"]}, {"name", "work"}}).error(),
              "there is already a hardware key called work");
    EXPECT_EQ(c.call("hwkey_rename", {{"id", keys[3]["id"]}, {"name", "\t"}}).error(), refused);
}

TEST_F(HwKeys, ANameTakenWhileTheChipWorkedIsRefusedAtTheAppend) {
    // The hook runs a whole create of the same name while the outer one waits for the chip. The
    // outer command saw the name as free when it started, so the check has to be repeated when the
    // key is stored.
    soft->during_create = [&] { create("work", {{"presence", false}}); };
    EXPECT_EQ(c.call("hwkey_create", {{"name", "work"}}).error(), "there is already a hardware key called work");
    EXPECT_EQ(stored()["keys"].size(), 1u);
    ASSERT_EQ(soft->removed.size(), 1u) << "the second key goes back to the chip";
    EXPECT_EQ(soft->removed[0], (std::vector<std::uint8_t>{0xC0, 1}));
}

TEST_F(HwKeys, IdsAndTheLockedVault) {
    auto made = create("work");
    // A missing id and one that isn't a string both give the error "id", while a string that
    // matches no key gives "no such hardware key".
    for (const char* cmd : {"hwkey_rename", "hwkey_delete", "hwkey_test"}) {
        EXPECT_EQ(c.call(cmd, {{"name", "x"}}).error(), "id") << cmd;
        EXPECT_EQ(c.call(cmd, {{"id", 5}, {"name", "x"}}).error(), "id") << cmd;
        EXPECT_EQ(c.call(cmd, {{"id", "0000"}, {"name", "x"}}).error(), "no such hardware key") << cmd;
    }
    EXPECT_EQ(c.call("hwkey_nope").error(), "unknown method hwkey_nope");

    c.must("lock");
    for (const char* cmd : {"hwkey_create", "hwkey_rename", "hwkey_delete"})
        EXPECT_EQ(c.call(cmd).error(), "locked") << cmd << ": before the parameters are read";
    // Counting, listing and testing keys still work with the vault locked; creating, renaming and
    // deleting don't.
    EXPECT_EQ(c.must("hwkey_status")["keys"], 1);
    EXPECT_EQ(c.must("hwkey_list").size(), 1u);
    EXPECT_EQ(c.must("hwkey_test", {{"id", made["id"]}}), (J{{"ok", true}}));
}

TEST_F(HwKeys, TheVersionIsWrittenBackAsRead) {
    {
        // Puts a key file in place before the first create, with a version other than 1 and a
        // member the service doesn't know. The rewrite keeps the version and drops the unknown
        // member.
        std::ofstream out(file());
        out << R"({"version": 7, "keys": [], "later": true})";
    }
    create("work");
    EXPECT_EQ(stored()["version"], 7);
    EXPECT_FALSE(stored().contains("later"));
}

TEST_F(HwKeys, ACorruptKeyFileShowsNoKeysAndIsNeverRewritten) {
    auto made = create("work");
    // In order: JSON that breaks off, a missing version, a negative version, and a key record with
    // no members besides its id. One bad record makes the whole list unreadable.
    const std::vector<std::string> corrupt = {
        "{\"version\": 1, \"keys\": [",
        "{\"keys\": []}",
        R"({"version": -1, "keys": []})",
        R"({"version": 1, "keys": [{"id": "x"}]})",
    };
    for (const auto& text : corrupt) {
        {
            std::ofstream out(file(), std::ios::trunc);
            out << text;
        }
        EXPECT_EQ(c.must("hwkey_list"), J::array()) << text;
        EXPECT_EQ(c.must("hwkey_status")["keys"], 0) << text;
        // Counted afresh for each text, since the number grows on every round. Rename and delete
        // stop at the unreadable list without giving the chip a handle. Create has already made a
        // key by the time storing it fails, so it accounts for the one extra removal.
        const auto removed = soft->removed.size();
        for (const auto& [cmd, params] : {std::pair<const char*, J>{"hwkey_rename", {{"id", made["id"]}, {"name", "b"}}},
                                          {"hwkey_delete", {{"id", made["id"]}}},
                                          {"hwkey_create", {{"name", "other"}}}}) {
            auto a = c.call(cmd, params);
            EXPECT_TRUE(a.error().starts_with("reading the hardware key list: ")) << cmd << " " << text << a;
            EXPECT_EQ(slurp(file()), text) << cmd;
        }
        EXPECT_EQ(soft->removed.size(), removed + 1) << "the new key's handle goes back to the chip";
    }
}

TEST_F(HwKeys, WhatTheChipAnswersToCreate) {
    struct Case {
        std::int32_t rc;
        std::uint32_t handle_len;
        std::string error;
        std::string want;
    };
    // None of these rows yields a usable handle, so nothing may be deleted on the chip. Failures
    // get the prefix "security chip: ", while a cancel is reported as the bare word.
    const Case cases[] = {
        {2, 3, "", "security chip: the security chip refused"},
        {7, 3, "TPM busy", "security chip: TPM busy"},
        {1, 3, "", "cancelled"},
        {0, 0, "", "security chip: bad key handle from the security chip"},
        {0, 1025, "", "security chip: bad key handle from the security chip"},
    };
    for (const auto& row : cases) {
        use_fake_chip(3);
        chip.rc = row.rc;
        chip.handle_len = row.handle_len;
        chip.error = row.error;
        EXPECT_EQ(c.call("hwkey_create", {{"name", "work"}}).error(), row.want) << row.rc;
        EXPECT_EQ(chip.deletes, 0) << row.rc;
    }
    // A point off the curve: the chip's new key is deleted again.
    use_fake_chip(3);
    // The reset record reports success with a 3-byte handle, so the chip did make a key. The
    // command fails afterwards on the public key, and must return the handle and leave no key file
    // behind.
    auto a = c.call("hwkey_create", {{"name", "work"}});
    EXPECT_TRUE(a.error().starts_with("invalid format: ssh key: ")) << a;
    EXPECT_EQ(chip.deletes, 1);
    EXPECT_EQ(chip.seen_handle, std::vector<std::uint8_t>(3, 0x5A));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HwKeys, TheChipsStatusIsAskedBeforeCreate) {
    // 1 means available without presence. The first call leaves presence out, which asks for it,
    // so it is refused just like the explicit true.
    use_fake_chip(1);
    EXPECT_EQ(c.call("hwkey_create", {{"name", "work"}}).error(),
              "Touch ID / Windows Hello isn't set up on this computer; create the key without it, or set it up first");
    EXPECT_EQ(c.call("hwkey_create", {{"name", "work"}, {"presence", true}}).error(),
              "Touch ID / Windows Hello isn't set up on this computer; create the key without it, or set it up first");
    EXPECT_EQ(chip.seen_label, "") << "create was never called";
    // 2 sets the presence bit without the available bit, so the create is refused even though it
    // asks for no presence.
    use_fake_chip(2);
    EXPECT_EQ(c.call("hwkey_create", {{"name", "work"}, {"presence", false}}).error(),
              "this computer has no security chip tambrel can use");
    EXPECT_EQ(chip.seen_label, "");
}

TEST_F(HwKeys, ASignatureByAnotherKeyFailsTheTest) {
    create("first", {{"presence", false}});
    auto second = create("second", {{"presence", false}});
    // The chip still answers with a signature, so the mistake shows only when the command checks
    // it against the stored public key.
    soft->other_key = true;
    EXPECT_EQ(c.call("hwkey_test", {{"id", second["id"]}}).error(), "the security chip signed with a different key");
    // The test signs with the presence setting stored when the key was created, here false.
    EXPECT_FALSE(soft->seen_presence);
}

TEST_F(HwKeys, AKeyOfAnotherChipIsNotSignedAndItsHandleNotHandedOver) {
    auto made = create("work");
    auto other = std::make_shared<test::SoftChip>("other");
    set_provider(other);
    // The record keeps the backend that made the key, "soft", and the command compares it with the
    // current provider before asking for a signature.
    EXPECT_EQ(c.call("hwkey_test", {{"id", made["id"]}}).error(), "work was made by a different security chip (soft)");
    EXPECT_EQ(other->signs, 0);
    // Deleting still succeeds and removes the record, although neither chip is told to remove the
    // key.
    EXPECT_EQ(c.must("hwkey_delete", {{"id", made["id"]}}), nullptr);
    EXPECT_EQ(stored()["keys"], J::array());
    EXPECT_TRUE(other->removed.empty()) << "the handle may name a key of the new chip's own";
    EXPECT_TRUE(soft->removed.empty());
}

}  // namespace
}  // namespace tb::service::hwkey_api
