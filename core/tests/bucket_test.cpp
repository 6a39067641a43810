/*
 * Pins the byte and text forms a bucket depends on, then its keyring loading and its write rules.
 * The first tests compare key AAD, object names, the manifest's signing text and its JSON with
 * exact expected values, since stored data and signatures stop matching if these change. Keyring
 * loading is tried against good and damaged key objects in temporary folders. The write tests
 * check that a read-only bucket stores nothing, and that segment numbers are spent even when a put
 * fails.
 */
#include "bucket.hpp"

#include <gtest/gtest.h>

#include "block_on.hpp"
#include "bucket_fixture.hpp"
#include "hex.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::bucket {
namespace {

using testing::BucketFixture;
using testing::hex;
using testing::TempDir;

// The default argument is evaluated where run() is called, so block_on receives the test's own
// line and not this one.
template <class T>
T run(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

std::shared_ptr<store::LocalFs> local(const TempDir& dir) { return std::make_shared<store::LocalFs>(dir.path()); }

TEST(BucketObjects, KeyAadAndObjectNames) {
    BucketId b = BucketId::random();
    const std::pair<std::uint32_t, const char*> epochs[] = {{0, "00000000"}, {1, "00000001"}, {256, "00000100"}};
    for (const auto& [epoch, tail] : epochs) {
        // The layout is 13 bytes of prefix, 16 of bucket id and 4 of epoch, 33 in all. The epoch
        // is big-endian: 256 must give 00000100, which a swapped byte order would not.
        auto aad = bucket_key_aad(b, epoch);
        EXPECT_EQ(aad.size(), 33u);
        EXPECT_EQ(std::string(aad.begin(), aad.begin() + 13), "tambrel/bk/v1");
        EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), aad.begin() + 13));
        EXPECT_EQ(hex(std::span(aad).subspan(29)), tail);
    }
    FileId f = FileId::random();
    EXPECT_EQ(obj_key(f), "obj/" + f.to_string());
    // The two names of a file differ in their first three letters alone, so either can be derived
    // from the same id.
    EXPECT_EQ(thumb_key(f).substr(3), obj_key(f).substr(3));
    EXPECT_EQ(thumb_key(f).substr(0, 3), "thm");
    EXPECT_EQ(epoch_key(12), "keys/12");
}

TEST(BucketManifest, SigningTextAndStoredForm) {
    BucketFixture fx;
    BucketManifest m;
    m.bucket_id = fx.id;
    m.owner = fx.identity().pub();
    const std::string head = "tambrel/bucket/v1|1|" + fx.id.to_string() + "|" + b64::enc(m.owner.ed25519) + "|";
    // The signed text writes the zone as +00:00 and the stored one as Z. The fraction takes 0, 3,
    // 6 or 9 digits, the fewest that lose nothing: 5'000 ns is .000005, while 7 ns needs all nine.
    const std::tuple<std::uint32_t, const char*, const char*> times[] = {
        {0, "2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20Z"},
        {120'000'000, "2023-11-14T22:13:20.120+00:00", "2023-11-14T22:13:20.120Z"},
        {5'000, "2023-11-14T22:13:20.000005+00:00", "2023-11-14T22:13:20.000005Z"},
        {7, "2023-11-14T22:13:20.000000007+00:00", "2023-11-14T22:13:20.000000007Z"},
    };
    for (const auto& [nanos, signed_time, stored_time] : times) {
        m.created_at = Time::from_unix(1'700'000'000, nanos);
        auto bytes = m.signing_bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), head + signed_time);
        EXPECT_NE(m.to_json().find(std::string("\"created_at\": \"") + stored_time + "\""), std::string::npos);
    }
    // Signed after the loop, so the manifest carries the last time, 7 ns past the second, and the
    // round trip below also proves that nanoseconds survive.
    m.sig = fx.identity().sign(m.signing_bytes());
    auto text = m.to_json();
    EXPECT_TRUE(text.starts_with("{\n  \"format\": 1,\n  \"bucket_id\": \"")) << text;
    EXPECT_NE(text.find("\n  \"owner\": {\n    \"x25519\": "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\"\n}")) << text;
    auto back = BucketManifest::from_json(text).value();
    EXPECT_EQ(back, m);
    // The bytes to verify are rebuilt from the parsed fields, so parsing must give back each
    // signed field exactly.
    EXPECT_TRUE(fx.identity().pub().verify(back.signing_bytes(), back.sig));

    auto extra = text;
    // Position 2 is just after the opening brace and line break. An unknown field is accepted and
    // dropped: the result equals the manifest without it.
    extra.insert(2, "\"comment\": \"hello\",\n");
    EXPECT_EQ(BucketManifest::from_json(extra).value(), m);
    // The format number is signed: changing it breaks the signature.
    auto two = BucketManifest::from_json(std::string(text).replace(text.find(": 1,"), 4, ": 2,")).value();
    EXPECT_EQ(two.format, 2u);
    EXPECT_FALSE(fx.identity().pub().verify(two.signing_bytes(), two.sig));
    auto nosig = json::to_value(m);
    nosig.erase("sig");
    EXPECT_EQ(error_in(BucketManifest::from_json(json::dump(nosig))).text(), "json error: missing field `sig`");
}

TEST(Keyring, LoadsEveryEpochOrRefuses) {
    BucketFixture fx;
    auto key1 = Key32::random(), key5 = Key32::random();
    auto wrap = fx.master.bucket_wrap_key();
    auto put = [](store::ObjectStore& s, std::string key, Bytes bytes) {
        ASSERT_TRUE(run(s.put(std::move(key), std::move(bytes))));
    };

    {
        TempDir dir;
        auto s = local(dir);
        fx.lay_out(*s);
        fx.add_key(*s, 1, key1);
        // The epoch is read from the name as a number, so 005 means 5, and the AAD must be made
        // for 5. Epochs may also have gaps, as with 0, 1 and 5 here.
        put(*s, "keys/005", crypto::wrap_key(wrap, key5, bucket_key_aad(fx.id, 5)));
        auto ring = run(Bucket::load_owner_keyring(s, fx.id, fx.master)).value();
        EXPECT_EQ(ring, (Keyring{{0, fx.key0}, {1, key1}, {5, key5}}));
        Bucket b(s, fx.id, fx.identity().pub(), ring, std::nullopt);
        // The current key is the one with the highest epoch, not the number of keys: three keys,
        // but epoch 5.
        EXPECT_EQ(b.current_epoch(), 5u);
        EXPECT_EQ(b.current_bk().first, 5u);
        EXPECT_EQ(b.current_bk().second, key5);
        // The owner's way in and the one taking the wrap key directly must give the same ring.
        EXPECT_EQ(run(Bucket::load_keyring_with(s, fx.id, wrap)).value(), ring);
    }

    BucketFixture other;
    struct Case {
        const char* what;
        std::function<void(store::ObjectStore&)> arrange;
        std::string text;
    };
    // One bad object refuses the whole ring, even beside a good keys/0; no case may yield a
    // partial keyring.
    const Case refused[] = {
        {"nothing under keys/", [](store::ObjectStore&) {}, "not found: bucket keys"},
        {"a name that is no number",
         [&](store::ObjectStore& s) {
             fx.lay_out(s);
             put(s, "keys/next", Bytes(72));
         },
         "invalid format: bad key object keys/next"},
        {"an epoch past 32 bits",
         [&](store::ObjectStore& s) {
             fx.lay_out(s);
             // This is 2^32, one past the largest 32-bit value. Cut to 32 bits it would become
             // epoch 0, so it has to be refused as a name.
             put(s, "keys/4294967296", Bytes(72));
         },
         "invalid format: bad key object keys/4294967296"},
        {"epoch 1 stored under the name of 2",
         [&](store::ObjectStore& s) { put(s, "keys/2", crypto::wrap_key(wrap, key1, bucket_key_aad(fx.id, 1))); },
         "decryption failed or data was tampered with"},
        {"keys/0 of another bucket", [&](store::ObjectStore& s) { other.lay_out(s); },
         "decryption failed or data was tampered with"},
        {"a damaged key",
         [&](store::ObjectStore& s) {
             auto w = crypto::wrap_key(wrap, key1, bucket_key_aad(fx.id, 0));
             // A single changed bit is enough for the authenticated unwrapping to fail.
             w[40] ^= 1;
             put(s, "keys/0", w);
         },
         "decryption failed or data was tampered with"},
    };
    for (const auto& c : refused) {
        TempDir dir;
        auto s = local(dir);
        c.arrange(*s);
        auto r = run(Bucket::load_owner_keyring(s, fx.id, fx.master));
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), c.text) << c.what;
    }
    // The wrong master key opens nothing.
    TempDir dir;
    auto s = local(dir);
    fx.lay_out(*s);
    EXPECT_EQ(error_in(run(Bucket::load_owner_keyring(s, fx.id, other.master))).text(),
              "decryption failed or data was tampered with");
}

TEST(BucketWrites, ReadOnlyRefusesEveryWriteAndStoresNothing) {
    BucketFixture fx;
    TempDir dir, src;
    auto s = local(dir);
    // The folder is left without manifest or keys on purpose, so that the final listing of
    // everything must be empty.
    auto b = fx.open(s, false);
    const std::string refused = "permission denied: this bucket is read-only on this device";
    EXPECT_EQ(error_in(b->require_writer()).text(), refused);
    auto path = src.path() / "a.txt";
    // A real file of the stated size, so the refusal can't come from a missing or wrong source.
    ASSERT_TRUE(store::atomic_write(path, Bytes(10, 1)));
    auto meta = index::FileMeta::create("a.txt", 10);
    EXPECT_EQ(error_in(run(b->add_path(path, meta, std::nullopt, std::nullopt, nullptr))).text(), refused);
    EXPECT_EQ(error_in(run(b->add_bytes(crypto::SecretBytes(3), meta, Bytes{1}))).text(), refused);
    std::vector<index::Op> ops{index::Op::Delete{FileId::random()}};
    EXPECT_EQ(error_in(run(b->write_ops(ops))).text(), refused);
    EXPECT_TRUE(run(s->list("")).value().empty());
}

// Segments are numbered 1, 2, … ; a failed put spends its number, and the
// in-memory index shows only what was stored.
TEST(BucketWrites, SegmentsTakeConsecutiveSeqsAndFailedOnesAreNotReused) {
    BucketFixture fx;
    TempDir dir;
    // The wrapper passes calls on to the folder until fail_puts arms a failure for the next put
    // under a prefix.
    auto faulty = std::make_shared<testing::FaultyStore>(local(dir));
    // The clock stands still, so the time inside a stored segment can be compared exactly at the
    // end.
    FixedClock clock(Time::from_unix(1'700'000'000));
    auto b = fx.open(faulty, true, clock);
    const DeviceId device = b->writer()->cert.device_id;
    auto segments = [&] {
        std::vector<std::string> keys;
        auto listed = run(faulty->list("idx/")).value();
        for (auto& info : listed) keys.push_back(info.key);
        return keys;
    };
    FileId f = FileId::random();
    auto add = [&](std::string name) {
        // The wrapped key is filler: these ops store and list the entry without unwrapping it.
        std::vector<index::Op> ops{index::Op::Add{f, index::FileMeta::create(name, 1, clock), 0, Bytes(72, 9)}};
        return run(b->write_ops(ops));
    };
    auto rename = [&](std::string name) {
        std::vector<index::Op> ops{index::Op::Update{f, name, {}, {}}};
        return run(b->write_ops(ops));
    };
    ASSERT_TRUE(add("one"));
    ASSERT_TRUE(rename("two"));
    EXPECT_EQ(segments(), (std::vector{index::segment_key(device, 1), index::segment_key(device, 2)}));
    EXPECT_EQ(run(b->entry(f))->meta.name, "two");

    faulty->fail_puts("idx/", 1, Error(Error::Kind::Storage, "down"));
    EXPECT_EQ(error_in(rename("lost")).text(), "storage error: down");
    EXPECT_EQ(run(b->entry(f))->meta.name, "two");
    // A put that failed after landing: its seq is spent too.
    faulty->fail_puts("idx/", 1, Error(Error::Kind::Storage, "timeout"), true);
    EXPECT_FALSE(rename("landed"));
    EXPECT_EQ(run(b->entry(f))->meta.name, "two");
    ASSERT_TRUE(rename("three"));
    // Numbers by write: one is 1, two is 2, lost is 3 and was not stored, landed is 4 and was
    // stored despite its error, three is 5. Hence the gap at 3.
    EXPECT_EQ(segments(), (std::vector{index::segment_key(device, 1), index::segment_key(device, 2),
                                       index::segment_key(device, 4), index::segment_key(device, 5)}));
    EXPECT_EQ(run(b->entry(f))->meta.name, "three");

    // Each stored segment opens to what was written, dated by the clock.
    Keyring ring{{0, fx.key0}};
    auto env = json::from_text<index::SegmentEnvelope>(
                   [&] {
                       auto bytes = run(faulty->get(index::segment_key(device, 4))).value();
                       return std::string(bytes.begin(), bytes.end());
                   }())
                   .value();
    // Opening checks the envelope against the owner's public key and decrypts with the ring.
    // Segment 4 holds the rename to "landed", though the writer's own index did not show that name
    // after the error.
    auto body = env.open(fx.identity().ed25519_pub(), ring, {}).value();
    EXPECT_EQ(body.seq, 4u);
    EXPECT_EQ(body.ts, clock.now());
    EXPECT_EQ(body.ops, (std::vector<index::Op>{index::Op::Update{f, "landed", {}, {}}}));
}

}  // namespace
}  // namespace tb::bucket
