/*
 * Checks an index built from signed, encrypted segments, from the raw byte layout up to the merged
 * table. Owner supplies real keys and builds envelopes, well formed or forged, which the envelope
 * tests open, alter and open again. A second group pins the JSON text of operations and metadata,
 * since stored segments are read back from it. History holds one set of bodies with its expected
 * result, which the merge tests insert in different orders or send through storage first. The
 * outcome must depend on time, device bytes and sequence number, not on arrival.
 */
#include "index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "hex.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::index {
namespace {

using testing::hex;

// An owner, a device it certified, and the bucket keys of epochs 0 and 1.
struct Owner {
    // Members are initialised in the order they are declared, and later ones read earlier ones:
    // identity comes from master, and cert needs both identity and device. Moving cert above
    // device would make it read a key that is not built yet.
    keys::MasterKey master = keys::MasterKey::generate();
    keys::Identity identity = master.identity();
    keys::DeviceKey device = keys::DeviceKey::generate();
    // The last argument lists the buckets the device may write to, and nullopt sets no limit.
    keys::DeviceCert cert = identity.issue_device_cert(device.id(), device.pub(), "desk", std::nullopt);
    BucketId bucket = BucketId::random();
    Keyring keys{{0, Key32::random()}, {1, Key32::random()}};

    SegmentBody body(std::uint64_t seq, Time ts, std::vector<Op> ops = {}) const {
        return SegmentBody{bucket, device.id(), seq, ts, std::move(ops)};
    }
    SegmentEnvelope sealed(const SegmentBody& b, std::uint32_t epoch = 1) const {
        return SegmentEnvelope::seal(b, epoch, keys.at(epoch), device, cert).value();
    }
    // What a faulty writer makes: any plaintext under any additional data,
    // with a good signature.
    SegmentEnvelope forged(std::string_view plain, std::uint64_t seq, std::uint64_t aad_seq) const {
        // Starting from a properly sealed envelope keeps version, epoch, cert and seq valid, so
        // just the ciphertext and the signature have to be replaced.
        SegmentEnvelope env = sealed(body(seq, Time::from_unix(1)));
        auto aad = segment_aad(bucket, device.id(), aad_seq, 1);
        // The ciphertext is bound to aad_seq while the signature below covers seq. With seq 4 and
        // aad_seq 5 the signature holds and decryption fails; with 4 and 4 decryption succeeds and
        // the plaintext itself is judged. Both strings must match what open derives its key from,
        // or that last stage would be out of reach.
        env.ct = crypto::seal(Key32::derive(keys.at(1), "tambrel", "tb/index"), plain, aad);
        auto signed_aad = segment_aad(bucket, device.id(), seq, 1);
        // The signed message is the additional data followed by the ciphertext. It has to be put
        // together after env.ct is replaced, or the signature would cover the old ciphertext.
        Bytes msg(signed_aad.begin(), signed_aad.end());
        msg.insert(msg.end(), env.ct.begin(), env.ct.end());
        env.sig = device.sign(msg);
        return env;
    }
    Result<SegmentBody> open(const SegmentEnvelope& env, const Revocations& revoked = {}) const {
        return env.open(identity.ed25519_pub(), keys, revoked);
    }
};

TEST(SegmentNames, AadKeysAndTheirParsing) {
    BucketId b = BucketId::random();
    DeviceId d = DeviceId::random();
    // The layout is 18 bytes of tag, 16 of bucket id, 16 of device id, 8 of sequence number and 4
    // of epoch, 62 in total. So the device starts at 18 + 16 = 34, the sequence number at 50 and
    // the epoch at 58.
    auto aad = segment_aad(b, d, 1, 1);
    EXPECT_EQ(aad.size(), 62u);
    EXPECT_EQ(std::string(aad.begin(), aad.begin() + 18), "tambrel/segment/v1");
    EXPECT_EQ(hex(std::span(aad).subspan(50, 8)), "0000000000000001");
    EXPECT_EQ(hex(std::span(aad).subspan(58, 4)), "00000001");
    auto big = segment_aad(b, d, 0x0102030405060708, 0x0a0b0c0d);
    EXPECT_EQ(hex(std::span(big).subspan(50)), "01020304050607080a0b0c0d");
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), aad.begin() + 34));

    const std::string dev = d.to_string();
    // Padding to twelve digits makes the text order of keys match their numeric order. Longer
    // numbers are not cut: 1'000'000'000'000 takes thirteen digits, and from there on text order
    // no longer follows the numbers.
    EXPECT_EQ(segment_key(d, 1), "idx/" + dev + "/000000000001");
    EXPECT_EQ(segment_key(d, 42), "idx/" + dev + "/000000000042");
    EXPECT_EQ(segment_key(d, 1'000'000'000'000), "idx/" + dev + "/1000000000000");

    using Parsed = std::optional<std::pair<DeviceId, std::uint64_t>>;
    // Parsing is looser than writing: padding is optional and one leading plus is allowed, so
    // several keys can name the same segment. The largest 64-bit value passes and the next one up
    // must fail rather than wrap to 0. The prefix, the full device id and a number with nothing
    // after it are required.
    const std::pair<std::string, Parsed> cases[] = {
        {"idx/" + dev + "/000000000042", std::pair{d, 42}},
        {"idx/" + dev + "/42", std::pair{d, 42}},
        {"idx/" + dev + "/+7", std::pair{d, 7}},
        {"idx/" + dev + "/18446744073709551615", std::pair{d, UINT64_MAX}},
        {"idx/" + dev + "/18446744073709551616", std::nullopt},
        {"idx/" + dev + "/", std::nullopt},
        {"idx/" + dev + "/-3", std::nullopt},
        {"idx/" + dev + "/+", std::nullopt},
        {"idx/" + dev + "/++1", std::nullopt},
        {"idx/" + dev + "/4 ", std::nullopt},
        {"idx/" + dev + "/1/2", std::nullopt},
        {"idx/" + dev.substr(1) + "/1", std::nullopt},
        {"idx/" + dev, std::nullopt},
        {"idx/", std::nullopt},
        {"rev/" + dev + "/1", std::nullopt},
        {"xidx/" + dev + "/1", std::nullopt},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(parse_segment_key(key), want) << key;
}

TEST(SegmentEnvelope, SealsAndOpensTheSameBody) {
    Owner o;
    Op::Add add{FileId::random(), FileMeta::create("a.png", 3), 1, crypto::random_bytes(72)};
    // The second argument of from_unix is nanoseconds. The 5 would be lost if the stored time were
    // rounded to milliseconds, and the comparison of whole bodies below would then fail.
    auto body = o.body(1, Time::from_unix(1'700'000'000, 5),
                       {add, Op::Update{add.file_id, "b.png", std::nullopt, true}, Op::Delete{add.file_id}});
    auto env = o.sealed(body);
    EXPECT_EQ(env.v, 1);
    EXPECT_EQ(env.epoch, 1u);
    EXPECT_EQ(env.cert, o.cert);
    // The plaintext is exactly the JSON text of the body, and sealing adds a fixed 40 bytes to it.
    EXPECT_EQ(env.ct.size(), json::to_text(body).size() + 40);
    auto stored = json::from_text<SegmentEnvelope>(json::to_text(env)).value();
    EXPECT_EQ(o.open(stored).value(), body);
}

// Each check fails at its own step, with its own words.
TEST(SegmentEnvelope, EachCheckFailsAtItsStep) {
    Owner o;
    const auto good = o.sealed(o.body(4, Time::from_unix(100)));
    Owner stranger;
    auto other_device = keys::DeviceKey::generate();
    // An empty text stands for a message that comes from the JSON parser, where just the error
    // kind is compared. A code is expected for the absent epoch key alone; the other cases must
    // carry none.
    struct Case {
        const char* what;
        SegmentEnvelope env;
        std::string text;
        std::optional<std::string> code;
    };
    auto with = [&](auto change) {
        SegmentEnvelope e = good;
        change(e);
        return e;
    };
    // The stranger's cert names another device as well, so its message shows that the issuer is
    // checked before the device. Swapping the cert leaves the signature intact, because that
    // covers the additional data and the ciphertext. Changing epoch to 0 fails on the signature
    // although the keyring does hold key 0, which shows that the epoch is signed too.
    std::vector<Case> cases = {
        {"version 2", with([](auto& e) { e.v = 2; }), "invalid format: unknown segment version 2", {}},
        {"cert of another owner", with([&](auto& e) { e.cert = stranger.cert; }),
         "signature verification failed: device certificate issued by a different owner", {}},
        {"cert of another device",
         with([&](auto& e) {
             e.cert = o.identity.issue_device_cert(other_device.id(), other_device.pub(), "x", std::nullopt);
         }),
         "signature verification failed: segment device does not match certificate", {}},
        {"cert limited to another bucket",
         with([&](auto& e) {
             // Right owner, right device and right key: the list of one random bucket is the sole
             // reason for refusal.
             e.cert = o.identity.issue_device_cert(o.device.id(), o.device.pub(), "x",
                                                   std::vector<BucketId>{BucketId::random()});
         }),
         "permission denied: device " + o.device.id().to_string() + " not authorized for bucket " +
             o.bucket.to_string(),
         {}},
        {"ct changed", with([](auto& e) { e.ct[30] ^= 1; }), "signature verification failed: bad signature", {}},
        {"sig changed", with([](auto& e) { e.sig[0] ^= 1; }), "signature verification failed: bad signature", {}},
        {"seq changed", with([](auto& e) { e.seq = 5; }), "signature verification failed: bad signature", {}},
        {"epoch changed", with([](auto& e) { e.epoch = 0; }), "signature verification failed: bad signature", {}},
        {"epoch the keyring lacks", o.sealed(o.body(4, Time::from_unix(100)), 1),
         "permission denied: no bucket key for epoch 1", "new_epoch"},
        {"sealed under the aad of another seq", o.forged(json::to_text(o.body(4, Time::from_unix(1))), 4, 5),
         "decryption failed or data was tampered with", {}},
        {"plaintext not a body", o.forged("[1]", 4, 4), "", {}},
        {"body of another seq", o.forged(json::to_text(o.body(3, Time::from_unix(1))), 4, 4),
         "invalid format: segment envelope/body mismatch", {}},
    };
    for (auto& c : cases) {
        // The case works on its own copy of the keyring, so removing key 1 does not reach the
        // cases after it.
        Keyring keys = o.keys;
        if (c.code == "new_epoch") keys.erase(1);
        auto r = c.env.open(o.identity.ed25519_pub(), keys, {});
        ASSERT_FALSE(r) << c.what;
        if (!c.text.empty()) EXPECT_EQ(r.error().text(), c.text) << c.what;
        else EXPECT_TRUE(r.error().is(Error::Kind::Json)) << c.what << ": " << r.error().text();
        EXPECT_EQ(r.error().code(), c.code) << c.what;
    }
    EXPECT_TRUE(o.open(good));

    // Sealing itself compares the key with the cert, so a mismatched pair is refused before an
    // envelope exists.
    auto wrong = SegmentEnvelope::seal(o.body(1, Time::from_unix(1)), 1, o.keys.at(1), other_device, o.cert);
    EXPECT_EQ(error_in(wrong).text(), "certificate does not match device key");
}

TEST(SegmentEnvelope, RevocationCountsFromItsInstant) {
    Owner o;
    const Time t = Time::from_unix(1'700'000'000, 500);
    // A body dated one nanosecond before the instant still opens, while one dated at the instant
    // or later does not. What counts is the time in the body, not the time of opening. The entry
    // for an unrelated device, dated far earlier, must have no effect.
    Revocations revoked{{o.device.id(), t}, {DeviceId::random(), Time::from_unix(1)}};
    EXPECT_TRUE(o.open(o.sealed(o.body(1, Time::from_unix(1'700'000'000, 499))), revoked));
    for (Time ts : {t, t.plus_secs(1)}) {
        auto r = o.open(o.sealed(o.body(2, ts)), revoked);
        EXPECT_EQ(error_in(r).text(),
                  "signature verification failed: device " + o.device.id().to_string() + " was revoked");
        EXPECT_TRUE(error_in(r).is(Error::Kind::Signature));
        EXPECT_EQ(error_in(r).code(), "revoked");
    }
}

TEST(SegmentEnvelope, RevocationRecordsAreCheckedAgainstTheOwner) {
    Owner o, other;
    auto rev = keys::DeviceRevocation::create(o.identity, o.device.id());
    auto text = json::to_text(rev);
    EXPECT_EQ(parse_revocation(text, o.identity.ed25519_pub()).value(), rev);
    EXPECT_EQ(error_in(parse_revocation(text, other.identity.ed25519_pub())).text(),
              "signature verification failed: revocation from a different owner");
    // The time of revocation is part of what the owner signed, so moving it by one second breaks
    // the signature.
    rev.revoked_at = rev.revoked_at.plus_secs(-1);
    EXPECT_EQ(error_in(parse_revocation(json::to_text(rev), o.identity.ed25519_pub())).text(),
              "signature verification failed: bad signature");
    EXPECT_TRUE(error_in(parse_revocation("{", o.identity.ed25519_pub())).is(Error::Kind::Json));
}

TEST(OpRecords, StoredForms) {
    FileId f = FileId::from_bytes({});
    const std::string id = "\"" + f.to_string() + "\"";
    FileMeta m{"a.txt", "text/plain", Kind::Document, 5, {}, {}, Time::from_unix(0), {}, {}, {}, false, {}};
    const std::string meta =
        R"({"name":"a.txt","mime":"text/plain","kind":"document","size":5,"album":null,"taken_at":null,)"
        R"("imported_at":"1970-01-01T00:00:00Z","width":null,"height":null,"duration_ms":null,"has_thumb":false})";
    EXPECT_EQ(json::to_text(m), meta);
    // Unlike the other optional fields, which are written as null, trashed_at is left out until it
    // is set, and then comes last. 120'000'000 nanoseconds are written as .120, with three digits.
    m.trashed_at = Time::from_unix(0, 120'000'000);
    EXPECT_TRUE(json::to_text(m).ends_with(R"("has_thumb":false,"trashed_at":"1970-01-01T00:00:00.120Z"})"));

    // In an update, name and album are written even when unset, whereas trash appears only when
    // given and clear_album only when true. Null means leave the album alone and "" is a real
    // value, hence the separate flag for clearing. The Add row has no text because its metadata is
    // made without a fixed clock, so it is checked by its prefix and a round trip. The byte 0xff
    // becomes _w in unpadded URL-safe base64.
    const std::pair<Op, std::string> forms[] = {
        {Op::Add{f, FileMeta::create("x", 0), 2, Bytes{1, 2}}, ""},
        {Op::Update{f, {}, {}, {}}, R"({"op":"update","file_id":)" + id + R"(,"name":null,"album":null})"},
        {Op::Update{f, "n", "", false}, R"({"op":"update","file_id":)" + id + R"(,"name":"n","album":"","trash":false})"},
        {Op::Update{f, {}, {}, {}, true},
         R"({"op":"update","file_id":)" + id + R"(,"name":null,"album":null,"clear_album":true})"},
        {Op::Delete{f}, R"({"op":"delete","file_id":)" + id + "}"},
        {Op::Rewrap{f, 3, Bytes{0xff}}, R"({"op":"rewrap","file_id":)" + id + R"(,"epoch":3,"wrapped_fk":"_w"})"},
    };
    for (const auto& [op, text] : forms) {
        auto written = json::to_text(op);
        if (!text.empty()) EXPECT_EQ(written, text);
        EXPECT_TRUE(written.starts_with(R"({"op":")")) << written;
        EXPECT_EQ(json::from_text<Op>(written).value(), op) << written;
    }

    // Reading does not depend on key order, and an absent optional field equals a null one.
    EXPECT_EQ(json::from_text<Op>(R"({"file_id":)" + id + R"(,"op":"update"})").value(), Op(Op::Update{f}));
    EXPECT_EQ(json::from_text<Op>(R"({"op":"update","file_id":)" + id + R"(,"trash":null,"name":null})").value(),
              Op(Op::Update{f}));
    const std::pair<std::string, std::string> refused[] = {
        {R"({"op":"move","file_id":)" + id + "}",
         "json error: unknown variant `move`, expected one of `add`, `update`, `delete`, `rewrap`"},
        {R"({"file_id":)" + id + "}", "json error: missing field `op`"},
        {R"({"op":"delete"})", "json error: missing field `file_id`"},
        {R"({"op":"rewrap","file_id":)" + id + R"(,"epoch":1})", "json error: missing field `wrapped_fk`"},
        {R"({"op":"delete","op":"delete","file_id":)" + id + "}", "json error: duplicate field `op`"},
    };
    for (const auto& [text, err] : refused) EXPECT_EQ(error_in(json::from_text<Op>(text)).text(), err) << text;
    auto bad_kind = json::from_text<FileMeta>(R"({"name":"a","mime":"b","kind":"Image","size":1,"imported_at":"1970-01-01T00:00:00Z"})");
    EXPECT_TRUE(error_in(bad_kind).text().starts_with("json error: unknown variant `Image`")) << error_in(bad_kind).text();
}

TEST(Kinds, FromMimeAndNames) {
    // Matching respects case, so IMAGE/PNG is Other. image/gif has to be tested before the general
    // image rule, or it would come out as Image.
    const std::pair<const char*, Kind> cases[] = {
        {"image/gif", Kind::Gif},
        {"image/png", Kind::Image},
        {"IMAGE/PNG", Kind::Other},
        {"video/mp4", Kind::Video},
        {"audio/ogg", Kind::Audio},
        {"text/plain", Kind::Document},
        {"application/pdf", Kind::Document},
        {"application/vnd.ms-presentation", Kind::Document},
        {"application/vnd.oasis.opendocument.spreadsheet", Kind::Document},
        {"application/x-sheetmusic", Kind::Document},
        {"application/zip", Kind::Other},
        {"", Kind::Other},
    };
    for (const auto& [mime, kind] : cases) EXPECT_EQ(Kind::from_mime(mime), kind) << mime;
    EXPECT_EQ(Kind(Kind::Gif).name(), "Gif");
    EXPECT_EQ(Kind(Kind::Document).text(), "document");
}

TEST(FileMetaCreate, TypeFromTheExtension) {
    FixedClock clock(Time::from_unix(1'700'000'000, 7));
    // The extension is what follows the last dot of the last path part, compared without regard to
    // case. A leading dot as in .bashrc starts no extension, and the dot in folder.png/notes
    // belongs to the folder. So archive.tar.gz is judged by gz alone.
    const std::tuple<const char*, const char*, Kind> cases[] = {
        {"photo.JPG", "image/jpeg", Kind::Image},
        {"a.b.gif", "image/gif", Kind::Gif},
        {"report.pdf", "application/pdf", Kind::Document},
        {"song.Mp3", "audio/mpeg", Kind::Audio},
        {"archive.tar.gz", "application/gzip", Kind::Other},
        {"README", "application/octet-stream", Kind::Other},
        {".bashrc", "application/octet-stream", Kind::Other},
        {"folder.png/notes", "application/octet-stream", Kind::Other},
        {"file.", "application/octet-stream", Kind::Other},
        {"odd.unknownext", "application/octet-stream", Kind::Other},
    };
    for (const auto& [name, mime, kind] : cases) {
        auto m = FileMeta::create(name, 9, clock);
        EXPECT_EQ(m.mime, mime) << name;
        EXPECT_EQ(m.kind, kind) << name;
        EXPECT_EQ(m.name, name);
        EXPECT_EQ(m.size, 9u);
        EXPECT_EQ(m.imported_at, clock.now());
        EXPECT_FALSE(m.has_thumb || m.album || m.taken_at || m.width || m.trashed_at);
    }
}

TEST(IndexState, NextSeqAndSegmentsSeen) {
    IndexState s;
    DeviceId d = DeviceId::random(), e = DeviceId::random();
    BucketId b = BucketId::random();
    EXPECT_EQ(s.next_seq(d), 1u);
    s.insert(SegmentBody{b, d, 5, Time::from_unix(9), {}});
    s.insert(SegmentBody{b, d, 3, Time::from_unix(1), {}});
    EXPECT_EQ(s.next_seq(d), 6u);
    EXPECT_EQ(s.next_seq(e), 1u);
    // seen can run ahead of the segments held. It then decides the next number, 9 + 1 = 10, while
    // has_segment still answers from the bodies that were inserted, so the gap at 4 stays a gap.
    s.seen[d] = 9;
    EXPECT_EQ(s.next_seq(d), 10u);
    EXPECT_TRUE(s.has_segment(d, 3));
    EXPECT_FALSE(s.has_segment(e, 3));
    EXPECT_FALSE(s.has_segment(d, 4));
}

// A small history touching every rule, in bodies from three devices.
struct History {
    BucketId b = BucketId::random();
    // Fixed first bytes 1, 2 and 3 settle the order in which ties between devices are decided.
    DeviceId low = DeviceId::from_bytes({1}), high = DeviceId::from_bytes({2}), third = DeviceId::from_bytes({3});
    FileId f = FileId::from_bytes({10}), g = FileId::from_bytes({11}), h = FileId::from_bytes({12}),
           k = FileId::from_bytes({13});
    Bytes w1 = Bytes(72, 1), w2 = Bytes(72, 2), w3 = Bytes(72, 3);

    static FileMeta meta(std::string name) {
        auto m = FileMeta::create(std::move(name), 1, FixedClock(Time::from_unix(5)));
        m.album = "trip";
        m.trashed_at = Time::from_unix(3);  // an added file is never in the trash
        return m;
    }
    std::vector<SegmentBody> bodies() const {
        auto t = [](std::int64_t s) { return Time::from_unix(s); };
        // At t = 20 two devices rename f, and the device with the greater bytes wins. The Add of f
        // at 40 is ignored since f exists by then, so "second f" and w3 are lost. h is added at 20
        // and deleted at 30, and the Add at 40 does not bring it back. The rewrap of g to epoch 2
        // stands against the later one to epoch 1. Within one body operations apply in their
        // written order, which the three trash changes to g rely on.
        return {
            {b, low, 1, t(10), {Op::Add{f, meta("f"), 0, w1}, Op::Add{g, meta("g"), 0, w1}, Op::Add{k, meta("k"), 0, w1}}},
            {b, high, 1, t(5), {Op::Update{h, "early", {}, {}}}},  // before h exists: lost
            {b, low, 2, t(20), {Op::Update{f, "from low", {}, true}, Op::Add{h, meta("h"), 0, w1}}},
            {b, high, 2, t(20), {Op::Update{f, "from high", {}, true}, Op::Rewrap{g, 2, w2}}},
            {b, third, 1, t(30), {Op::Update{f, {}, {}, true}, Op::Rewrap{g, 1, w3}, Op::Delete{h},
                                  Op::Update{k, {}, {}, {}, true}}},
            {b, third, 2, t(40), {Op::Add{h, meta("h again"), 0, w1}, Op::Add{f, meta("second f"), 0, w3},
                                  Op::Update{g, {}, {}, true}, Op::Update{g, {}, {}, false}, Op::Update{g, {}, {}, true}}},
        };
    }
    // What every order of arrival must give.
    std::map<FileId, Entry> expected() const {
        auto entry = [](FileId id, std::string name, std::uint32_t epoch, Bytes w) {
            Entry e{id, meta(std::move(name)), epoch, std::move(w)};
            e.meta.trashed_at.reset();
            return e;
        };
        Entry ef = entry(f, "f", 0, w1);
        ef.meta.name = "from high";
        ef.meta.trashed_at = Time::from_unix(20);  // trashed again later: kept
        Entry eg = entry(g, "g", 2, w2);           // the rewrap to 1 came later: ignored
        // The body at t = 40 trashes g, restores it and trashes it again, so the last change
        // decides.
        eg.meta.trashed_at = Time::from_unix(40);
        Entry ek = entry(k, "k", 0, w1);
        ek.meta.album.reset();
        return {{f, ef}, {g, eg}, {k, ek}};
    }
};

TEST(IndexState, EveryArrivalOrderGivesTheSameTable) {
    History hist;
    auto bodies = hist.bodies();
    std::vector<std::size_t> order(bodies.size());
    // next_permutation visits every order only when it starts from the sorted one. Six bodies give
    // 6! = 720, and the count after the loop guards against an early stop.
    std::iota(order.begin(), order.end(), 0);
    const auto want = hist.expected();
    int orders = 0;
    do {
        IndexState s;
        for (auto i : order) s.insert(bodies[i]);
        s.insert(bodies[order[0]]);  // a repeat changes nothing
        ASSERT_EQ(s.entries, want) << "order " << orders;
        EXPECT_EQ(s.deleted, std::set<FileId>{hist.h});
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 720);

    IndexState all;
    all.insert(bodies);
    EXPECT_EQ(all.entries, want);
    EXPECT_EQ(all.seen, (std::map<DeviceId, std::uint64_t>{{hist.low, 2}, {hist.high, 2}, {hist.third, 2}}));
}

// The same history sealed, stored and opened again: the clear of an album
// and every other change survive the stored form.
TEST(IndexState, ReplayFromStorageKeepsEveryChange) {
    Owner o;
    History hist;
    IndexState direct, stored;
    std::uint64_t seq = 0;
    for (auto& body : hist.bodies()) {
        // This insert must come before the body is rewritten, so that direct keeps three devices
        // with their own numbers while stored sees a single writer. The renames of f get numbers 3
        // and 4, and 4 is the one from high.
        direct.insert(body);
        body.bucket_id = o.bucket;
        body.device_id = o.device.id();
        body.seq = ++seq;  // one device writes them all here
        auto text = json::to_text(o.sealed(body));
        auto opened = o.open(json::from_text<SegmentEnvelope>(text).value()).value();
        EXPECT_EQ(opened, body);
        stored.insert(std::move(opened));
    }
    EXPECT_FALSE(stored.entries.at(hist.k).meta.album);
    EXPECT_EQ(direct.entries.at(hist.f).meta.name, "from high");
    // One device now wrote both renames at t = 20; the one of higher seq wins.
    EXPECT_EQ(stored.entries.at(hist.f).meta.name, "from high");
    for (const auto& [id, e] : direct.entries) EXPECT_EQ(stored.entries.at(id).meta, e.meta);
}

TEST(IndexState, EqualTimesGoByDeviceBytesThenSeq) {
    BucketId b = BucketId::random();
    FileId f = FileId::random();
    // 0x7f and 0x80 lie on either side of the sign bit: compared as signed bytes, z would sort
    // first and lose the tie.
    DeviceId a = DeviceId::from_bytes({0x7f}), z = DeviceId::from_bytes({0x80});
    IndexState s;
    s.insert(SegmentBody{b, a, 1, Time::from_unix(1), {Op::Add{f, History::meta("f"), 0, Bytes(72)}}});
    s.insert(SegmentBody{b, z, 1, Time::from_unix(2), {Op::Update{f, "from z", {}, {}}}});
    s.insert(SegmentBody{b, a, 3, Time::from_unix(2), {Op::Update{f, "from a 3", {}, {}}}});
    // This body arrives after number 3 but sorts before it. Its name loses to both other renames,
    // yet its album holds, because neither of them sets an album: fields are settled one by one.
    s.insert(SegmentBody{b, a, 2, Time::from_unix(2), {Op::Update{f, "from a 2", "x", {}}}});
    EXPECT_EQ(s.entries.at(f).meta.name, "from z");
    EXPECT_EQ(s.entries.at(f).meta.album, "x");
    // One nanosecond is enough to come later. The empty string replaces "x" as a value and does
    // not unset the album.
    s.insert(SegmentBody{b, a, 4, Time::from_unix(2, 1), {Op::Update{f, {}, "", {}}}});
    EXPECT_EQ(s.entries.at(f).meta.album, "");
}

}  // namespace
}  // namespace tb::index
