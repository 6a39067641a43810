// Looks into every heap block as it is freed while a configuration larger
// than the writer's first buffer is sealed and opened: none may still hold
// the master key, in its text or its bytes; likewise for the item values of
// an export while it is rendered and decrypted. The global operator new and
// delete are replaced for this program alone.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "b64.hpp"
#include "devtools/export.hpp"
#include "sealed_record.hpp"
#include "vault.hpp"

namespace {

struct Needles {
    char text[64];
    std::size_t text_len = 0;
    std::uint8_t raw[32];
};

Needles needles;
std::atomic<bool> watching{false};
std::atomic<std::size_t> freed{0};
std::atomic<std::size_t> holding{0};

void look(void* p) {
    if (!p || !watching.load(std::memory_order_relaxed)) return;
    std::size_t n = malloc_usable_size(p);
    freed.fetch_add(1, std::memory_order_relaxed);
    if (memmem(p, n, needles.text, needles.text_len) || memmem(p, n, needles.raw, sizeof needles.raw))
        holding.fetch_add(1, std::memory_order_relaxed);
}

void* take(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* take_aligned(std::size_t n, std::align_val_t a) {
    auto align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}

void give(void* p) noexcept {
    look(p);
    std::free(p);
}

// Runs `f` with the scan on; returns how many freed blocks held a needle.
template <class F>
std::size_t holding_during(F&& f) {
    freed = 0;
    holding = 0;
    watching = true;
    f();
    watching = false;
    EXPECT_GT(freed.load(), 0u) << "the scan saw no freed block";
    return holding.load();
}

}  // namespace

void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, std::align_val_t a) { return take_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return take_aligned(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

namespace tb::vault {
namespace {

class FreedBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        FixedClock clock(Time::from_unix(1741064767));
        auto [made, master] = VaultConfig::create("laptop", clock);
        cfg = std::move(made);
        auto text = b64::enc_secret(master.bytes());
        std::memcpy(needles.text, text.data(), text.size());
        needles.text_len = text.size();
        std::memcpy(needles.raw, master.data(), sizeof needles.raw);
        // Items enough to carry the text well past the writer's first buffer.
        auto [vault, env] = cfg.secrets.default_vault(clock).value();
        auto& data = cfg.secrets.projects.at(vault).env_data_mut(env);
        for (int i = 0; i < 3000; ++i)
            data.items.emplace("ITEM_" + std::to_string(i), secrets::SecretItem::make(std::string(100, 'v'), clock));
    }
    void TearDown() override { watching = false; }

    VaultConfig cfg;
    Key32 device_key = Key32::random();
};

TEST_F(FreedBlocks, SealingALargeConfigurationLeavesNoCopyOfTheMasterKey) {
    ASSERT_GT(json::to_text(cfg).size(), sealed_record::initial_capacity);
    EXPECT_EQ(holding_during([&] { EXPECT_TRUE(cfg.seal(device_key)); }), 0u);
}

TEST_F(FreedBlocks, OpeningAndDroppingItLeavesNoCopyEither) {
    auto sealed = cfg.seal(device_key).value();
    EXPECT_EQ(holding_during([&] {
                  auto opened = VaultConfig::open(device_key, sealed);
                  ASSERT_TRUE(opened);
                  EXPECT_EQ(*opened, cfg);
              }),
              0u);
}

// The scan itself: a plain-text copy of the record is found when dropped.
TEST_F(FreedBlocks, APlainTextCopyIsFound) {
    EXPECT_GT(holding_during([&] { (void)json::to_text(cfg); }), 0u);
}

}  // namespace
}  // namespace tb::vault

namespace tb::devtools::exports {
namespace {

// An export whose item values carry one secret text, in more items than a
// writer's first buffer holds.
class ExportFreedBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        Key32 secret = Key32::random();
        auto text = b64::enc_secret(secret.bytes());
        std::memcpy(needles.text, text.data(), text.size());
        needles.text_len = text.size();
        std::memcpy(needles.raw, secret.data(), sizeof needles.raw);
        doc.exported_at = Time::from_unix(1741064767);
        ExportVault& v = doc.vaults.emplace_back();
        v.name = "V";
        for (int i = 0; i < 1000; ++i) {
            auto item = secrets::SecretItem::make("", FixedClock(doc.exported_at));
            item.kind = secrets::ItemKind::password;
            item.username = "user";
            item.value = crypto::SecretString(text.view());
            v.items.emplace("ITEM_" + std::to_string(i), std::move(item));
        }
    }
    void TearDown() override { watching = false; }

    VaultExport doc;
    const std::optional<crypto::SecretString> password = crypto::SecretString("export password");
};

TEST_F(ExportFreedBlocks, RenderingLeavesNoCopyOfAValue) {
    for (ExportFormat format : {ExportFormat::Native, ExportFormat::Json, ExportFormat::Csv}) {
        EXPECT_EQ(holding_during([&] {
                      auto r = render(doc, format, password);
                      ASSERT_TRUE(r);
                      EXPECT_GT(r->bytes.size(), 1000u);
                  }),
                  0u)
            << format.extension();
    }
}

TEST_F(ExportFreedBlocks, DecryptingAndDroppingLeavesNoCopyEither) {
    auto sealed = render(doc, ExportFormat::Native, password).value();
    EXPECT_EQ(holding_during([&] {
                  auto opened = decrypt(sealed.bytes, password->view());
                  ASSERT_TRUE(opened);
                  EXPECT_EQ(*opened, doc);
              }),
              0u);
}

TEST_F(ExportFreedBlocks, APlainTextCopyOfTheDocumentIsFound) {
    EXPECT_GT(holding_during([&] { (void)json::to_text(doc); }), 0u);
}

}  // namespace
}  // namespace tb::devtools::exports
