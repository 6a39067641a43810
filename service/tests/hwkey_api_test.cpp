#include "hwkey_api.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto.hpp"

namespace tb::service::hwkey_api {
namespace {

// What the fake chip saw and will answer; one test at a time uses it.
struct Chip {
    std::int32_t status = 0;
    std::int32_t rc = 0;
    std::uint32_t handle_len = 3;
    std::string error;           // copied into the error buffer
    bool fill_error = false;     // no NUL anywhere in the buffer
    std::string seen_label;
    bool seen_presence = false;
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
    chip.seen_label = label;
    chip.seen_presence = presence;
    chip.seen_handle_len = *handle_len;
    chip.seen_cap = cap;
    chip.buffers_zeroed = all_zero(handle, 1024) && all_zero(pub, 65) && all_zero(error, cap);
    std::memset(handle, 0x5A, 1024);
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
    void SetUp() override { chip = Chip{}; }
    CProvider chip_provider{"tpm", fake_status, fake_create, fake_sign, fake_delete};
};

TEST_F(CProviderTest, StatusReadsBitsZeroAndOne) {
    struct Case {
        std::int32_t bits;
        bool available, presence;
    };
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
    auto digest = crypto::sha256(message);
    EXPECT_EQ(chip.seen_digest, std::vector<std::uint8_t>(digest.begin(), digest.end()));
    EXPECT_EQ((*sig)[0], 0);
    EXPECT_EQ((*sig)[63], 63);

    chip_provider.remove(handle);
    EXPECT_EQ(chip.deletes, 1);
}

TEST(ProviderSlot, ReplacingKeepsAProviderInUseAlive) {
    auto first = std::make_shared<CProvider>("first", fake_status, fake_create, fake_sign, fake_delete);
    set_provider(first);
    auto in_use = provider();
    first.reset();
    set_provider(std::make_shared<CProvider>("second", fake_status, fake_create, fake_sign, fake_delete));
    EXPECT_EQ(in_use->backend(), "first");
    EXPECT_EQ(provider()->backend(), "second");
    std::weak_ptr<const HwProvider> gone = in_use;
    in_use.reset();
    EXPECT_TRUE(gone.expired());
    set_provider(nullptr);
    EXPECT_EQ(provider(), nullptr);
}

}  // namespace
}  // namespace tb::service::hwkey_api
