// Helpers of the tests that read, sync and trash bucket files.
#pragma once

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "block_on.hpp"
#include "bucket.hpp"
#include "bucket_fixture.hpp"
#include "deadline.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "testing.hpp"

namespace tb::bucket::testkit {

inline constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

template <class T>
T block(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

// n bytes that differ from chunk to chunk and from seed to seed.
inline Bytes pattern(std::uint64_t n, std::uint8_t seed = 1) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& byte : b) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// A local folder behind a store whose faults a test arms.
struct Folder {
    testing::TempDir dir;
    std::shared_ptr<store::LocalFs> local = std::make_shared<store::LocalFs>(dir.path());
    std::shared_ptr<testing::FaultyStore> store = std::make_shared<testing::FaultyStore>(local);
};

inline FileId add(Bucket& b, const Bytes& plain, std::string name = "file.bin", std::optional<Bytes> thumb = {},
                  const Clock& clock = Clock::system()) {
    auto meta = index::FileMeta::create(std::move(name), plain.size(), clock);
    crypto::SecretBytes secret(plain.begin(), plain.end());
    return block(b.add_bytes(std::move(secret), std::move(meta), std::move(thumb))).value();
}

// A file of `plain` added through a local file: above 8 MiB it goes in parts.
inline FileId add_large(Bucket& b, const Bytes& plain, const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "large.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    return block(b.add_path(path, index::FileMeta::create("large.bin", plain.size()), std::nullopt, std::nullopt,
                            nullptr))
        .value();
}

inline std::vector<std::string> keys_under(store::ObjectStore& s, std::string prefix) {
    std::vector<std::string> out;
    auto listed = block(s.list(std::move(prefix))).value();
    for (auto& info : listed) out.push_back(info.key);
    return out;
}

inline std::vector<FileId> ids_of(const std::vector<index::Entry>& entries) {
    std::vector<FileId> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// The bodies of every segment under "idx/", in listed order.
inline std::vector<index::SegmentBody> bodies(store::ObjectStore& s, const testing::BucketFixture& fx,
                                              const index::Keyring& ring) {
    std::vector<index::SegmentBody> out;
    for (const auto& key : keys_under(s, "idx/")) {
        auto bytes = block(s.get(key)).value();
        auto env = json::from_text<index::SegmentEnvelope>(std::string(bytes.begin(), bytes.end())).value();
        out.push_back(env.open(fx.identity().ed25519_pub(), ring, {}).value());
    }
    return out;
}

// Flips one bit of the stored object at `offset`.
inline void flip(store::ObjectStore& s, const std::string& key, std::uint64_t offset) {
    auto bytes = block(s.get(key)).value();
    bytes.at(offset) ^= 0x20;
    ASSERT_TRUE(block(s.put(key, std::move(bytes))));
}

}  // namespace tb::bucket::testkit
