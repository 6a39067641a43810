/*
 * Runs the service's sharing, removal, migration and archive commands as three logged-in users and
 * checks both the replies and what is left behind on disk, in S3 and in the server's mailboxes.
 * Each test gets a fresh fixture with its own test server and vaults, while the S3 test server is
 * shared by the tests, so every test there works under a random prefix. A share passes through
 * fixed steps: the owner looks the person up, shares, a message waits in the recipient's mailbox,
 * and the recipient's inbox command tries it and lists it for accepting. The helpers go through
 * must where a command has to succeed, and the tests use call where the error itself is the
 * subject.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "b64.hpp"
#include "block_on.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "fake_sharing.hpp"
#include "fault_s3.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "snapshots.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"


namespace tb::service::sharing_test {
namespace {

namespace fs = std::filesystem;
using test::Computer;

// Byte i is (i * 13 + seed) mod 256, so with seed 2 the bytes start 2, 15, 28 and byte 20 is 262 -
// 256 = 6. As 13 is odd, 256 neighbouring bytes are all different, which shows up most shifted or
// swapped ranges. Two small seeds that differ give contents that differ at every position.
crypto::Bytes pattern(std::size_t n, std::uint8_t seed) {
    crypto::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return out;
}

// Opened as binary so that no newline is converted. A missing file gives an empty result instead
// of an exception, so the caller's comparison with the expected bytes is what fails.
crypto::Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The tests compute user ids themselves instead of asking for them. This has to match the ids the
// test server hands out at login; the first test compares one with the reply of share_lookup.
std::string uid(const std::string& email) { return "u-" + email; }

// A user id as one path segment.
std::string url_part(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '@' ? std::string("%40") : std::string(1, c);
    return out;
}


// Three accounts of one server, each with its own vault.
struct Sharing : ::testing::Test {
    // Members are destroyed in reverse order, so the server is declared first to outlive the three
    // computers that are logged in to it.
    testing::TestServer server;
    Computer ana, bo, cy;
    testing::TempDir src;

    void SetUp() override {
        // Platform buckets of this test are stored in the shared S3 server. The random id in the
        // prefix keeps their objects apart from those of other tests and of earlier runs against
        // the same storage.
        server.presign_with(testing::S3rver::shared().config("platform-" + BucketId::random().to_string() + "/"));
        // The first element spells out std::pair because the compiler can't deduce the list's
        // element type from bare braces; the other two convert to it. Pointers are stored so that
        // the loop works on the fixture's own computers and not on copies.
        for (auto [c, email] : {std::pair{&ana, "ana@example.com"}, {&bo, "bo@example.com"}, {&cy, "cy@example.com"}}) {
            c->create_vault();
            c->must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        }
    }

    // Creates a bucket and returns its id. The "s3" parameter is sent only when settings are
    // given, so local and platform buckets go out without the key and not with a null under it.
    std::string bucket(Computer& c, const std::string& name, const std::string& kind, json::Value extra = {}) {
        json::Value params{{"name", name}, {"kind", kind}};
        if (!extra.is_null()) params["s3"] = extra;
        return c.must("create_bucket", params).at("id");
    }
    // Writes the bytes to a source file in the fixture's folder and imports it, returning the new
    // file's id. Reusing a name overwrites the earlier source file, which is fine once that import
    // has finished.
    std::string add(Computer& c, const std::string& bucket, const std::string& name, const crypto::Bytes& bytes) {
        fs::path p = src.path() / name;
        // The stream is a temporary that is closed at the end of this statement. The bytes are
        // therefore flushed to disk before import_file opens the path; a named stream would still
        // be holding part of them.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return c.must("import_file", {{"bucket", bucket}, {"path", p.string()}}).at("id");
    }
    // Exports through the command and reads the result back, so a comparison covers the whole way
    // from stored object to plain file. The output is named after the file id, which keeps
    // different files of one test from sharing a path.
    crypto::Bytes fetch(Computer& c, const std::string& bucket, const std::string& file) {
        fs::path out = src.path() / ("out-" + file);
        c.must("export_file", {{"bucket", bucket}, {"file", file}, {"dest", out.string()}});
        return read_file(out);
    }
    // Taken from the computer's own vault and not from the server, so it serves as the independent
    // value that a lookup, an inbox entry or an archive reply by someone else is compared with.
    std::string safety(Computer& c) { return c.service().cfg().value()->owner.safety_number(); }
    // Looks the person up as the user does before sharing.
    void lookup(Computer& c, const std::string& email) { c.must("share_lookup", {{"email", email}}); }
    // Accepts the one waiting share; its entry.
    json::Value accept_only(Computer& c) {
        auto listed = c.must("inbox");
        // ASSERT_EQ can't be used in a function that returns a value, hence the EXPECT with a
        // separate return. The null returned on a mismatch makes a later at() on the entry throw,
        // so the test can't go on with a wrong share.
        EXPECT_EQ(listed.size(), 1u) << listed.dump();
        if (listed.size() != 1) return {};
        auto after = c.must("inbox_accept", {{"id", listed.at(0).at("id")}});
        // The accept answers with the entry it accepted in the same list form as the inbox. As
        // exactly one share was waiting, the reply must equal the earlier listing.
        EXPECT_EQ(after, listed);
        return listed.at(0);
    }
    // The returned reference points into a config that the thread-local pointer keeps alive. The
    // next call on the same thread, for whichever computer, replaces that pointer and may free the
    // record, so finish with one reference before asking for another. Code that needs the record
    // for longer copies it, as the removal and migration tests do.
    const vault::BucketRecord& record(Computer& c, const std::string& id) {
        static thread_local std::shared_ptr<const vault::VaultConfig> held;
        held = c.service().cfg().value();
        return *held->bucket(id).value();
    }
};

TEST_F(Sharing, PlatformShareIsReadByTheRecipientUntilWithdrawn) {
    std::string id = bucket(ana, "cloud", "platform");
    auto first = pattern(5000, 1);
    std::string f1 = add(ana, id, "one.bin", first);

    auto found = ana.must("share_lookup", {{"email", "bo@example.com"}});
    EXPECT_EQ(found, (json::Value{{"user_id", uid("bo@example.com")}, {"email", "bo@example.com"}, {"safety_number", safety(bo)}}));
    ASSERT_EQ(ana.must("share", {{"bucket", "cloud"}, {"user_id", uid("bo@example.com")}}), nullptr);
    ASSERT_EQ(record(ana, id).grantees.size(), 1u);
    // What the owner records is the full public identity and not only the user id. Later
    // re-sealing works from this record, so it must be the very identity bo's vault holds.
    EXPECT_EQ(record(ana, id).grantees[0].identity, bo.service().cfg().value()->owner);

    auto entry = accept_only(bo);
    EXPECT_EQ(entry.at("from"), "ana@example.com");
    EXPECT_EQ(entry.at("bucket_name"), "cloud");
    EXPECT_EQ(entry.at("safety_number"), safety(ana));
    EXPECT_EQ(bo.must("inbox"), json::Value::array());
    const auto& held = record(bo, id);
    EXPECT_EQ(held.role, vault::Role::reader);
    EXPECT_EQ(held.backend.type, vault::Backend::Type::platform);
    EXPECT_EQ(fetch(bo, id, f1), first);
    // The path names a file that really exists, written by add above. The refusal can therefore
    // come only from the reader role and not from a source that can't be opened.
    EXPECT_EQ(bo.call("import_file", {{"bucket", id}, {"path", (src.path() / "one.bin").string()}}).error(),
              "this bucket was shared with you read-only");

    auto r = ana.must("unshare", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    // One withdrawal rotates the keys once, which gives epoch 1. Nobody is left to seal the new
    // keys to, so reshared is 0, and the server lists no grantee unknown to the record, so
    // left_out is empty.
    EXPECT_EQ(r, (json::Value{{"epoch", 1}, {"reshared", 0}, {"left_out", json::Value::array()}}));
    EXPECT_TRUE(record(ana, id).grantees.empty());
    // The rotated instance is the one later commands find.
    auto cached = ana.service().with([&](Unlocked& u) { return u.bucket_cache.at(*BucketId::parse(id))->current_epoch(); });
    EXPECT_EQ(cached.value(), 1u);
    // Files added after the rotation use the new key, which the owner reads.
    auto second = pattern(300, 2);
    std::string f2 = add(ana, id, "two.bin", second);
    EXPECT_EQ(fetch(ana, id, f2), second);
    // The first file was written before the rotation. Reading it shows that the owner keeps the
    // earlier epoch's key next to the new one; dropping it would make all older files unreadable.
    EXPECT_EQ(fetch(ana, id, f1), first);

    // The revocation takes the record away and is not brought back by a sync.
    EXPECT_EQ(bo.must("inbox"), json::Value::array());
    EXPECT_FALSE(bo.service().cfg().value()->bucket(id));
    bo.must("sync");
    EXPECT_FALSE(bo.service().cfg().value()->bucket(id));
    EXPECT_TRUE(server.sharing().mailbox(uid("bo@example.com")).empty());
}

TEST_F(Sharing, ShareGoesOnlyToTheIdentityThatWasLookedUp) {
    std::string id = bucket(ana, "cloud", "platform");
    auto a = ana.call("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    EXPECT_EQ(a.error(), "look this person up first and compare their safety number");
    lookup(ana, "cy@example.com");  // someone else's lookup is no lookup of bo
    a = ana.call("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    EXPECT_EQ(a.error(), "look this person up first and compare their safety number");
    lookup(ana, "bo@example.com");
    // The server now reports another identity for bo.
    auto other = keys::MasterKey::generate().identity().pub();
    // The share command fetches the user again by id and compares the answer with the identity
    // remembered from the lookup. Lookups by email use another route, so this scripted reply
    // changes only what share sees and leaves the remembered identity alone.
    server.script("GET", "/v1/users/" + url_part(uid("bo@example.com")),
                  {200, nlohmann::json{{"user_id", uid("bo@example.com")}, {"email", "bo@example.com"},
                                       {"identity", nlohmann::json::parse(json::to_text(other))}}
                            .dump()});
    a = ana.call("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    EXPECT_EQ(a.error(), "this person's identity changed since you looked them up; look them up again");
    EXPECT_TRUE(server.sharing().mailbox(uid("bo@example.com")).empty());

    // Parameters, in their order.
    struct Case {
        json::Value params;
        std::string error;
    };
    // A missing parameter is reported by its bare name, and a value of the wrong type, here the
    // number 7, counts as missing. The bucket is checked before the user id. An empty error text
    // means that the call must fail but its wording is left open, as for the unknown bucket name.
    const Case cases[] = {
        {{{"user_id", "x"}}, "bucket"},
        {{{"bucket", 7}, {"user_id", "x"}}, "bucket"},
        {{{"bucket", id}}, "user_id"},
        {{{"bucket", "nope"}, {"user_id", "x"}}, ""},
    };
    for (const auto& c : cases) {
        auto r = ana.call("share", c.params);
        ASSERT_FALSE(r.ok()) << c.params.dump();
        if (!c.error.empty()) EXPECT_EQ(r.error(), c.error) << c.params.dump();
    }
    EXPECT_EQ(ana.call("share_lookup", json::Value::object()).error(), "email");
}

TEST_F(Sharing, LookupSendsTheAddressFormEncoded) {
    server.clear_requests();
    auto r = ana.call("share_lookup", {{"email", "a+b c@example.com"}});
    EXPECT_FALSE(r.ok());
    // In form encoding a plain '+' stands for a space. The plus sign of the address must therefore
    // go out as %2B and the space as '+', or the server would look up a different address.
    EXPECT_EQ(server.last().target, "/v1/users/lookup?email=a%2Bb+c%40example.com");
    EXPECT_EQ(r.code(), "not_found") << r;
}

TEST_F(Sharing, UnshareReSealsOnlyToRecordedGrantees) {
    std::string id = bucket(ana, "cloud", "platform");
    for (const char* who : {"bo@example.com", "cy@example.com"}) {
        lookup(ana, who);
        ana.must("share", {{"bucket", id}, {"user_id", uid(who)}});
    }
    // cy has to empty the inbox now. The unshare below posts a second grant to cy, and accept_only
    // insists on finding exactly one. bo leaves the first grant waiting on purpose, for the check
    // at the end.
    accept_only(cy);
    // A grant the server lists but this device never made.
    server.add_grant(id, {{"grantee_user_id", "u-eve"}, {"grantee_email", "eve@example.com"}, {"created_at", "2026-01-02T03:04:05Z"}});
    auto r = ana.must("unshare", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    // The single re-seal is the one to cy, who stands in ana's record. The entry for u-eve exists
    // only in the server's list, so it is reported in left_out and gets no keys: the server alone
    // can't add a reader.
    EXPECT_EQ(r, (json::Value{{"epoch", 1}, {"reshared", 1}, {"left_out", {"u-eve"}}}));

    // cy gets the new keys and reads files added after the rotation.
    auto later = pattern(900, 3);
    std::string f = add(ana, id, "later.bin", later);
    auto entry = accept_only(cy);
    EXPECT_EQ(entry.at("bucket_name"), "cloud");
    // One key for the epoch before the rotation and one for the epoch after it, so cy reads old
    // and new files alike.
    EXPECT_EQ(record(cy, id).keys.size(), 2u);
    EXPECT_EQ(fetch(cy, id, f), later);
    // bo's waiting grant was taken back with the revocation.
    EXPECT_EQ(bo.must("inbox"), json::Value::array());
}

TEST_F(Sharing, OwnS3ShareNeedsAKeyThatOnlyReads) {
    std::string prefix = "own-" + BucketId::random().to_string() + "/";
    auto settings = json::to_value(testing::S3rver::shared().config(prefix));
    std::string id = bucket(ana, "mine", "s3", settings);
    auto bytes = pattern(1234, 4);
    std::string f = add(ana, id, "a.bin", bytes);
    lookup(ana, "bo@example.com");
    json::Value base{{"bucket", id}, {"user_id", uid("bo@example.com")}};
    // Each call starts from a fresh copy of the base parameters, so the keys of one attempt don't
    // carry over into the next.
    auto with = [&](json::Value extra) {
        auto p = base;
        p.update(extra);
        return ana.call("share", p);
    };
    // The refusals come in a fixed order: no access key at all gives the full explanation, an
    // access key without its secret names the missing parameter, and only a complete pair is tried
    // against the store.
    EXPECT_EQ(with(json::Value::object()).error(), "a read-only access key is needed for your own S3 bucket");
    EXPECT_EQ(with({{"read_access_key", "READER"}}).error(), "read_secret_key");
    EXPECT_EQ(with({{"read_access_key", "S3RVER"}, {"read_secret_key", "S3RVER"}}).error(),
              "that key can write to the bucket; create a read-only key");
    // The trial of the writable key really wrote a test object. Looking it up with the owner's own
    // access shows that share removed it again; otherwise it would stay among the bucket's
    // objects.
    auto own = store::S3Store::direct(record(ana, id).backend.config).value();
    EXPECT_FALSE(testing::block_on(testing::shared_runtime(), own->head(".tambrel-readonly-check")).value());
    auto wrong = with({{"read_access_key", "READER"}, {"read_secret_key", "READER-SECRET!"}});
    // Only the start of the message is compared, since what follows comes from the store's own
    // answer.
    EXPECT_TRUE(wrong.error().starts_with("that key can't read the bucket: ")) << wrong;
    EXPECT_TRUE(server.sharing().mailbox(uid("bo@example.com")).empty());

    ASSERT_TRUE(with({{"read_access_key", "READER"}, {"read_secret_key", "READER-SECRET"}}).ok());
    accept_only(bo);
    const auto& rec = record(bo, id);
    EXPECT_EQ(rec.backend.type, vault::Backend::Type::s3);
    // bo's record must hold the read-only key handed to share. The owner's key, which can write,
    // never belongs in a grant.
    EXPECT_EQ(rec.backend.config.access_key, "READER");
    // The bucket id is added to the configured prefix as a folder of its own, so several buckets
    // can use the same settings without mixing their objects.
    EXPECT_EQ(rec.backend.config.prefix, prefix + id + "/");
    EXPECT_EQ(fetch(bo, id, f), bytes);

    // Withdrawing an own-S3 share makes no server call and re-seals nothing.
    server.clear_requests();
    // No user_id is passed here, and the keys still rotate to epoch 1.
    EXPECT_EQ(ana.must("unshare", {{"bucket", id}}), (json::Value{{"epoch", 1}, {"reshared", 0}, {"left_out", json::Value::array()}}));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Sharing, OnlyARefusedTestWriteCountsAsReadOnly) {
    std::string prefix = "own-" + BucketId::random().to_string() + "/";
    std::string id = bucket(ana, "mine", "s3", json::to_value(testing::S3rver::shared().config(prefix)));
    lookup(ana, "bo@example.com");
    // The opened bucket stays cached; the check goes to a store that answers badly.
    ASSERT_TRUE(block_here(buckets::bucket(ana.service(), id, false)));
    testing::FaultS3 fault;
    // The record is pointed at the fault server behind the service's back. The empty prefix makes
    // the object paths short and predictable, so bucket.json is requested as /b/bucket.json.
    ASSERT_TRUE(ana.service().update_cfg([&](vault::VaultConfig& cfg) {
        auto& c = cfg.bucket_mut(*BucketId::parse(id))->backend.config;
        c.endpoint = fault.base();
        c.bucket = "b";
        c.prefix = "";
    }));
    // The check that the key can read must pass in every case, which leaves the answer to the test
    // write as the only thing that decides.
    fault.answer("GET", "/b/bucket.json", {200, "{}"});
    struct Case {
        int status;
        bool ok;
    };
    // Only 401 and 403 prove that the key may not write. A 500 or 503 says nothing about its
    // rights, so share has to refuse instead of taking a store in trouble for a read-only one.
    const Case cases[] = {{500, false}, {503, false}, {403, true}, {401, true}};
    // The answers are lined up in the order of the cases before the first share runs. This relies
    // on one test write for each share; a repeated PUT would take the answer meant for the next
    // case.
    for (const auto& c : cases) fault.answer("PUT", "/b/.tambrel-readonly-check", {c.status, "<Error/>"});
    for (const auto& c : cases) {
        auto r = ana.call("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}, {"read_access_key", "R"},
                                    {"read_secret_key", "S"}});
        EXPECT_EQ(r.ok(), c.ok) << c.status << ": " << r;
        if (!c.ok) EXPECT_TRUE(r.error().starts_with("couldn't test whether that key can write to the bucket: ")) << r;
    }
    // No test write succeeded, so there is nothing to take away again, and a DELETE here would be
    // sent for an object that was never stored.
    for (const auto& req : fault.requests()) EXPECT_NE(req.method, "DELETE");
    // The 403 and the 401 case each posted a grant. Sharing again with the same person adds
    // another message and doesn't replace the one that waits.
    EXPECT_EQ(server.sharing().mailbox(uid("bo@example.com")).size(), 2u);
}

TEST_F(Sharing, InboxDropsWhatItCannotUseAndKeepsOtherKinds) {
    std::string id = bucket(ana, "cloud", "platform");
    lookup(ana, "bo@example.com");
    ana.must("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    // The message is copied straight from the server, so its payload is properly sealed to bo and
    // can be posted again under other senders.
    auto genuine = server.sharing().mailbox(uid("bo@example.com")).at(0);
    auto& box = server.sharing();
    std::string bo_id = uid("bo@example.com");
    // Unreadable payload, a grant relayed by someone who is not its owner,
    // a grant sealed to someone else, a kind the inbox does not know.
    box.post(bo_id, {{"from_user_id", uid("ana@example.com")}, {"kind", "grant"}, {"bucket_id", id}, {"payload", "%%%"}});
    box.post(bo_id, {{"from_user_id", uid("cy@example.com")}, {"kind", "grant"}, {"bucket_id", id}, {"payload", genuine["payload"]}});
    lookup(ana, "cy@example.com");
    ana.must("share", {{"bucket", id}, {"user_id", uid("cy@example.com")}});
    auto for_cy = server.sharing().mailbox(uid("cy@example.com")).at(0);
    box.post(bo_id, {{"from_user_id", uid("ana@example.com")}, {"kind", "grant"}, {"bucket_id", id}, {"payload", for_cy["payload"]}});
    box.post(bo_id, {{"from_user_id", uid("ana@example.com")}, {"kind", "note"}, {"payload", "hi"}});

    auto listed = bo.must("inbox");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.at(0).at("id"), genuine["id"]);
    auto left = server.sharing().mailbox(bo_id);
    // Five messages were in the box: the genuine grant, three that can't be used and the note. The
    // three are deleted from the server by the listing, while the note stays there without being
    // listed, so a kind unknown to the inbox isn't lost.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]["id"], genuine["id"]);
    EXPECT_EQ(left[1]["kind"], "note");

    // A share of one's own bucket is refused by the trial and dropped.
    box.post(uid("ana@example.com"), {{"from_user_id", uid("ana@example.com")}, {"kind", "grant"}, {"bucket_id", id}, {"payload", genuine["payload"]}});
    EXPECT_EQ(ana.must("inbox"), json::Value::array());
    EXPECT_TRUE(server.sharing().mailbox(uid("ana@example.com")).empty());

    // A missing id and an id that matches nothing have different messages. The second is also what
    // a user sees when the share was withdrawn between listing and accepting.
    EXPECT_EQ(bo.call("inbox_accept", json::Value::object()).error(), "id of the share to accept");
    EXPECT_EQ(bo.call("inbox_accept", {{"id", "nope"}}).error(), "that share is no longer in your inbox");
}

TEST_F(Sharing, RevocationCountsOnlyFromTheOwner) {
    std::string id = bucket(ana, "cloud", "platform");
    lookup(ana, "bo@example.com");
    ana.must("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    accept_only(bo);
    std::string bo_id = uid("bo@example.com");
    // cy says it is withdrawn: the message goes, the share stays.
    server.sharing().post(bo_id, {{"from_user_id", uid("cy@example.com")}, {"kind", "revoked"}, {"bucket_id", id}, {"payload", ""}});
    EXPECT_EQ(bo.must("inbox"), json::Value::array());
    EXPECT_TRUE(bo.service().cfg().value()->bucket(id));
    EXPECT_TRUE(server.sharing().mailbox(bo_id).empty());

    // ana's own revocation, named by an accept: processed, then not found.
    server.sharing().post(bo_id, {{"from_user_id", uid("ana@example.com")}, {"kind", "revoked"}, {"bucket_id", id}, {"payload", ""}});
    auto revoked_id = server.sharing().mailbox(bo_id).at(0)["id"].get<std::string>();
    // Accepting first works through the mailbox, as listing does. The revocation is applied and
    // deleted on the way, so by the time its id is looked for no share has it, and the command
    // fails although it changed the vault.
    EXPECT_EQ(bo.call("inbox_accept", {{"id", revoked_id}}).error(), "that share is no longer in your inbox");
    EXPECT_FALSE(bo.service().cfg().value()->bucket(id));
    // The bucket's entry in seen has to go together with the record.
    EXPECT_FALSE(bo.service().cfg().value()->seen.contains(*BucketId::parse(id)));
}

// ---- removing and moving ----

TEST_F(Sharing, RemovedBucketsStayRemovedAfterSync) {
    auto settings = json::to_value(testing::S3rver::shared().config("rm-" + BucketId::random().to_string() + "/"));
    struct Case {
        std::string kind;
        json::Value delete_data;
    };
    // Data is deleted only for the boolean true. The text "true" is accepted as a parameter but
    // keeps the data, so a wrongly typed value errs on the side of losing nothing.
    const Case cases[] = {
        {"local", true}, {"local", false}, {"local", "true"}, {"s3", true}, {"s3", false}, {"platform", true}, {"platform", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "b" + std::to_string(n++);
        std::string id = bucket(ana, name, c.kind, c.kind == "s3" ? settings : json::Value());
        add(ana, id, "f.bin", pattern(100, 5));
        auto rec = record(ana, id);
        // The store is opened while the record still exists, because afterwards nothing would tell
        // where the bucket lived. It is used below to see what the removal left there.
        auto store = buckets::store_for(ana.service(), rec).value();
        // The bucket is synced before it is removed, so the server's copy of the vault knows it.
        // Without this the second sync would have nothing to bring back and the check would prove
        // little.
        ana.must("sync");
        // The counter was already raised, so 2 means the second case, the local bucket b1. The
        // next upload of the vault is answered once with a version conflict, and the removal must
        // still hold after the vaults are merged.
        if (n == 2) server.script_once("PUT", "/v1/vault", {409, R"({"error":"changed","code":"version_conflict"})"});
        json::Value params{{"bucket", name}};
        if (!c.delete_data.is_null()) params["delete_data"] = c.delete_data;
        EXPECT_EQ(ana.must("remove_bucket", params), nullptr) << name;
        EXPECT_FALSE(ana.service().cfg().value()->bucket(id)) << name;
        EXPECT_FALSE(ana.service().cfg().value()->seen.contains(rec.id)) << name;
        ana.must("sync");
        EXPECT_FALSE(ana.service().cfg().value()->bucket(id)) << name << " came back";
        bool deleted = c.delete_data == json::Value(true);
        if (c.kind == "platform") {
            // For a platform bucket the server's owner entry tells whether it was deleted; for the
            // other kinds the objects in the store are listed instead.
            EXPECT_EQ(server.bucket_owner(id).has_value(), !deleted) << name;
        } else {
            auto left = testing::block_on(testing::shared_runtime(), store->list("")).value();
            EXPECT_EQ(left.empty(), deleted) << name;
        }
    }
}

TEST_F(Sharing, RemovingShares) {
    std::string id = bucket(ana, "cloud", "platform");
    lookup(ana, "bo@example.com");
    ana.must("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    accept_only(bo);
    EXPECT_EQ(bo.call("remove_bucket", {{"bucket", id}, {"delete_data", true}}).error(), "you can't delete a shared bucket's data");
    server.clear_requests();
    // The server refuses the reader's delete; the record goes all the same.
    EXPECT_EQ(bo.must("remove_bucket", {{"bucket", id}}), nullptr);
    auto reqs = server.requests();
    EXPECT_TRUE(std::ranges::any_of(reqs, [&](const auto& r) { return r.method == "DELETE" && r.target == "/v1/buckets/" + id; }));
    EXPECT_FALSE(bo.service().cfg().value()->bucket(id));
    EXPECT_TRUE(server.bucket_owner(id));

    // A local bucket whose folder is on another device.
    std::string local = bucket(ana, "here", "local");
    // An empty path is how a local bucket looks on a device that doesn't hold its folder. Deleting
    // the data is then refused and the record is kept, while a removal without delete_data only
    // forgets the record and goes through.
    ASSERT_TRUE(ana.service().update_cfg([&](vault::VaultConfig& cfg) { cfg.bucket_mut(*BucketId::parse(local))->backend.path.clear(); }));
    EXPECT_EQ(ana.call("remove_bucket", {{"bucket", local}, {"delete_data", true}}).error(), "this bucket lives on another device");
    EXPECT_TRUE(ana.service().cfg().value()->bucket(local));
    EXPECT_EQ(ana.must("remove_bucket", {{"bucket", local}}), nullptr);
    EXPECT_EQ(ana.call("remove_bucket", json::Value::object()).error(), "bucket");
}

TEST_F(Sharing, MigrateMovesABucketToTheCloud) {
    std::string id = bucket(ana, "photos", "local");
    auto bytes = pattern(3000, 6);
    std::string f = add(ana, id, "p.bin", bytes);
    // Stored past one part: it moves as a multipart upload of ranged reads.
    auto large = pattern((9u << 20) + 5, 3);
    std::string big = add(ana, id, "big.bin", large);
    std::string top = "mig-" + BucketId::random().to_string();
    auto settings = json::to_value(testing::S3rver::shared().config(top));
    auto r = ana.must("migrate_bucket", {{"bucket", "photos"}, {"kind", "s3"}, {"s3", settings}});
    auto moved = record(ana, id);
    EXPECT_EQ(moved.backend.type, vault::Backend::Type::s3);
    // The settings were given a prefix without a closing slash, and one is added before the id. In
    // the own-S3 test above the slash is already there and isn't doubled.
    EXPECT_EQ(moved.backend.config.prefix, top + "/" + id + "/");
    auto store = buckets::store_for(ana.service(), moved).value();
    auto listed = testing::block_on(testing::shared_runtime(), store->list("")).value();
    // The reply counts the objects copied, bucket.json and the index included, and not the user's
    // files. It must equal what is listed at the new place.
    EXPECT_EQ(r.at("objects"), listed.size());
    EXPECT_TRUE(std::ranges::any_of(listed, [](const auto& o) { return o.key == "bucket.json"; }));
    EXPECT_EQ(fetch(ana, id, f), bytes);
    EXPECT_EQ(fetch(ana, id, big), large);
    // The old folder keeps its copy.
    EXPECT_TRUE(fs::exists(ana.dir() / "buckets" / id / "bucket.json"));

    // This second move reads from S3 and not from a folder, and the equal count shows that nothing
    // was lost or added between two remote stores.
    auto again = ana.must("migrate_bucket", {{"bucket", id}, {"kind", "platform"}});
    EXPECT_EQ(again.at("objects"), listed.size());
    EXPECT_EQ(server.bucket_owner(id), uid("ana@example.com"));
    EXPECT_EQ(record(ana, id).backend.type, vault::Backend::Type::platform);
    EXPECT_EQ(fetch(ana, id, f), bytes);
    EXPECT_EQ(fetch(ana, id, big), large);

    struct Case {
        json::Value params;
        std::string error;
    };
    // The kind is compared exactly, so "S3" in capitals is no cloud kind. For "s3" the settings
    // are required, and a missing kind is reported as a malformed request.
    const Case cases[] = {
        {{{"bucket", id}, {"kind", "local"}}, "can only migrate to the cloud"},
        {{{"bucket", id}, {"kind", "S3"}}, "can only migrate to the cloud"},
        {{{"bucket", id}, {"kind", "s3"}}, "s3 settings"},
        {{{"bucket", id}}, "bad parameters: missing field `kind`"},
    };
    for (const auto& c : cases) EXPECT_EQ(ana.call("migrate_bucket", c.params).error(), c.error) << c.params.dump();

    lookup(ana, "bo@example.com");
    ana.must("share", {{"bucket", id}, {"user_id", uid("bo@example.com")}});
    accept_only(bo);
    server.clear_requests();
    EXPECT_EQ(bo.call("migrate_bucket", {{"bucket", id}, {"kind", "platform"}}).error(), "only the owner can move a bucket");
    EXPECT_EQ(server.request_count(), 0u);
}

// An import started while the move copies: it waits for the move and lands
// at the new place, where every file lists, also after lock and unlock;
// s3rver checks each request's signature.
TEST_F(Sharing, AnImportDuringAMoveLandsAtTheNewPlace) {
    std::string id = bucket(ana, "photos", "local");
    std::vector<std::string> files;
    // Many small files keep the move busy long enough for an import to start in the middle of it.
    // Their sizes run from 200 to 349 bytes, so the last one is pattern(349, 1) when it is read
    // back below.
    for (int i = 0; i < 150; ++i) files.push_back(add(ana, id, "f" + std::to_string(i) + ".bin", pattern(200 + i, 1)));
    fs::path late = src.path() / "late.bin";
    std::ofstream(late, std::ios::binary) << "late bytes";
    const std::string top = "mv-" + BucketId::random().to_string();
    auto config = testing::S3rver::shared().config(top);
    vault::BucketRecord target = record(ana, id);
    target.backend.type = vault::Backend::Type::s3;
    target.backend.config = config;
    // The destination is worked out here by hand, ahead of the move. own_prefix must add the id
    // just as the migration does, or the loop below would watch a place where nothing ever
    // appears.
    buckets::own_prefix(target.backend.config.prefix, target.id);
    auto there = buckets::store_for(ana.service(), target).value();

    test::Answer moved, imported;
    std::thread mover([&] { moved = ana.call("migrate_bucket", {{"bucket", id}, {"kind", "s3"}, {"s3", json::to_value(config)}}); });
    // The copy has begun once the new place holds an object.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testing::block_on(testing::shared_runtime(), there->list("")).value().empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    imported = ana.call("import_file", {{"bucket", id}, {"path", late.string()}});
    // The join comes before the first ASSERT, because an ASSERT returns from the test at once and
    // destroying a thread that is still joinable ends the whole process. The mover also writes
    // moved, which may be read only after the join.
    tb::testing::within("the mover thread to end", [&] { mover.join(); });
    ASSERT_TRUE(moved.ok()) << moved;
    ASSERT_TRUE(imported.ok()) << imported;
    EXPECT_EQ(record(ana, id).backend.type, vault::Backend::Type::s3);

    // The first round lists through the state the running service holds. The second locks and
    // unlocks in between, so the list has to come from what was saved. Both must show 150 + 1 =
    // 151 files.
    for (bool relocked : {false, true}) {
        if (relocked) {
            ana.must("lock");
            ana.must("unlock", {{"vault_key", ana.vault_key()}});
        }
        auto listed = ana.call("list_files", {{"bucket", id}});
        ASSERT_TRUE(listed.ok()) << listed;
        EXPECT_EQ(listed.value().size(), 151u) << relocked;
    }
    EXPECT_EQ(fetch(ana, id, imported.value().at("id").get<std::string>()),
              crypto::Bytes({'l', 'a', 't', 'e', ' ', 'b', 'y', 't', 'e', 's'}));
    EXPECT_EQ(fetch(ana, id, files[149]), pattern(349, 1));
    // The new file is at the new place only.
    const std::string obj = "obj/" + imported.value().at("id").get<std::string>();
    EXPECT_TRUE(testing::block_on(testing::shared_runtime(), there->head(obj)).value());
    EXPECT_FALSE(fs::exists(ana.dir() / "buckets" / id / obj));
}

// ---- snapshots and archives ----

std::vector<std::string> tar_list(const fs::path& archive) {
    // The listing is written to a file beside the archive, named after it with .txt added. The
    // shell command puts paths in single quotes, so they may hold spaces but no single quote.
    fs::path listing = archive.string() + ".txt";
    std::string cmd = "tar -tf '" + archive.string() + "' > '" + listing.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::vector<std::string> out;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Counts the direct entries of a folder and doesn't go into subfolders. A missing folder counts as
// 0, so the checks for an empty scratch folder hold whether it was emptied, removed or never made.
std::size_t entries_in(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(Sharing, SnapshotArchiveIsReadByItsRecipient) {
    std::string id = bucket(ana, "photos", "local");
    auto bytes = pattern(4000, 7);
    std::string f = add(ana, id, "p.bin", bytes);
    fs::path out = src.path() / "snap.tar";
    std::string code = bo.must("identity").at("code");
    // The identity code is wrapped in spaces and a newline, as happens when it is pasted, and must
    // still be understood.
    auto r = ana.must("share_snapshot", {{"bucket", "photos"}, {"identity_code", "  " + code + "\n"}, {"out", out.string()}});
    EXPECT_EQ(r.at("recipient_safety_number"), safety(bo));
    auto names = tar_list(out);
    auto has = [&](std::string_view n) { return std::ranges::find(names, n) != names.end(); };
    EXPECT_TRUE(has("bucket.json"));
    EXPECT_TRUE(has("grant.bin"));
    EXPECT_TRUE(has("obj/" + f));
    EXPECT_TRUE(std::ranges::any_of(names, [](const auto& n) { return n.starts_with("idx/"); }));
    // The grant sealed to the recipient is the only way keys may travel in the archive. No member
    // may be a keys file, neither at the top level nor in a folder.
    EXPECT_FALSE(std::ranges::any_of(names, [](const auto& n) { return n.starts_with("keys") || n.find("/keys") != std::string::npos; }));
    EXPECT_EQ(entries_in(ana.dir() / "tmp"), 0u);

    // bo already has a bucket of that name: the share gets its own, twice.
    bucket(bo, "photos", "local");
    auto imported = bo.must("import_archive", {{"path", out.string()}});
    EXPECT_EQ(imported.at("type"), "share");
    EXPECT_EQ(imported.at("owner_safety_number"), safety(ana));
    EXPECT_EQ(imported.at("bucket").at("name"), "photos (snapshot)");
    EXPECT_EQ(imported.at("bucket").at("role"), "reader");
    fs::path dest = bo.dir() / "shared" / id;
    EXPECT_EQ(imported.at("bucket").at("location"), dest.string());
    EXPECT_FALSE(fs::exists(dest / "grant.bin"));
    EXPECT_EQ(fetch(bo, id, f), bytes);
    // The bucket is renamed before the same archive is imported again. The second import must
    // update the existing record, so it keeps the name bo chose and adds no duplicate.
    ASSERT_TRUE(bo.service().update_cfg([&](vault::VaultConfig& cfg) { cfg.bucket_mut(*BucketId::parse(id))->name = "holiday"; }));
    auto twice = bo.must("import_archive", {{"path", out.string()}});
    EXPECT_EQ(twice.at("bucket").at("name"), "holiday");
    EXPECT_EQ(std::ranges::count_if(bo.service().cfg().value()->buckets, [&](const auto& b) { return b.id.to_string() == id; }), 1);
    EXPECT_EQ(fetch(bo, id, f), bytes);
    EXPECT_EQ(entries_in(bo.dir() / "tmp"), 0u);
    // Removing it forgets the record and leaves the folder.
    bo.must("remove_bucket", {{"bucket", id}});
    EXPECT_TRUE(fs::exists(dest / "bucket.json"));

    // Sealed to bo, it opens for nobody else; ana's own snapshot is refused.
    EXPECT_FALSE(cy.call("import_archive", {{"path", out.string()}}).ok());
    EXPECT_FALSE(fs::exists(cy.dir() / "shared"));
    fs::path own = src.path() / "own.tar";
    // ana seals this snapshot to her own identity so that the grant does open for her. The import
    // then has to be refused because she owns the bucket, and not because the payload is
    // unreadable.
    ana.must("share_snapshot", {{"bucket", id}, {"identity_code", ana.must("identity").at("code")}, {"out", own.string()}});
    EXPECT_EQ(ana.call("import_archive", {{"path", own.string()}}).error(),
              "permission denied: bucket " + id + " is your own; ignoring a share of it");
    EXPECT_EQ(entries_in(ana.dir() / "tmp"), 0u);
}

TEST_F(Sharing, IdentityCodesAndParameters) {
    std::string id = bucket(ana, "photos", "local");
    std::string code = bo.must("identity").at("code");
    fs::path out = src.path() / "x.tar";
    struct Case {
        json::Value params;
        std::string error;
    };
    // The first six characters are the prefix, which is replaced by the same one in capitals.
    // Prefixes are compared exactly, so this and the code that lacks its first letter are both no
    // identity codes.
    std::string upper = "TBID1:" + code.substr(6);
    const Case cases[] = {
        {{{"identity_code", code}, {"out", out.string()}}, "bucket"},
        {{{"bucket", id}, {"out", out.string()}}, "identity_code"},
        {{{"bucket", id}, {"identity_code", code}}, "out"},
        {{{"bucket", id}, {"identity_code", upper}, {"out", out.string()}}, "not an identity code"},
        {{{"bucket", id}, {"identity_code", code.substr(1)}, {"out", out.string()}}, "not an identity code"},
    };
    for (const auto& c : cases) EXPECT_EQ(ana.call("share_snapshot", c.params).error(), c.error) << c.params.dump();
    // The prefix is right this time, so the refusal has to come from the part after it. The
    // wording is left open.
    EXPECT_FALSE(ana.call("share_snapshot", {{"bucket", id}, {"identity_code", "tbid1:e30"}, {"out", out.string()}}).ok());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(ana.call("import_archive", json::Value::object()).error(), "path");
}

TEST_F(Sharing, PackImportAddsOnlyWhatIsMissing) {
    std::string id = bucket(ana, "photos", "local");
    auto bytes = pattern(2500, 8);
    std::string f = add(ana, id, "p.bin", bytes);
    fs::path folder = ana.dir() / "buckets" / id;
    fs::path pack = src.path() / "pack.tar";
    // Packs the bucket's folder as it lies on disk. There is no grant in it, so the import treats
    // it as a pack of objects and has to be told which bucket they are for.
    ASSERT_EQ(std::system(("tar -cf '" + pack.string() + "' -C '" + folder.string() + "' .").c_str()), 0);
    EXPECT_EQ(ana.call("import_archive", {{"path", pack.string()}}).error(), "choose a bucket to import into");
    EXPECT_EQ(ana.must("import_archive", {{"path", pack.string()}, {"bucket", id}}),
              (json::Value{{"type", "pack"}, {"objects", 0}}));
    // With every object in place the import above adds 0. After one object file is deleted the
    // same pack brings back exactly that one, which makes the count 1.
    fs::remove(folder / "obj" / f);
    EXPECT_EQ(ana.must("import_archive", {{"path", pack.string()}, {"bucket", id}}),
              (json::Value{{"type", "pack"}, {"objects", 1}}));
    EXPECT_EQ(fetch(ana, id, f), bytes);

    // Another bucket's segments do not open here: nothing is stored.
    std::string other = bucket(ana, "other", "local");
    auto before = entries_in(ana.dir() / "buckets" / other);
    EXPECT_FALSE(ana.call("import_archive", {{"path", pack.string()}, {"bucket", other}}).ok());
    EXPECT_EQ(entries_in(ana.dir() / "buckets" / other), before);
    EXPECT_FALSE(fs::exists(ana.dir() / "buckets" / other / "obj"));
    EXPECT_EQ(ana.must("list_files", {{"bucket", other}}), json::Value::array());

    // Read-only shares take no objects.
    lookup(bo, "ana@example.com");
    std::string cloud = bucket(bo, "cloud", "platform");
    bo.must("share", {{"bucket", cloud}, {"user_id", uid("ana@example.com")}});
    accept_only(ana);
    EXPECT_EQ(ana.call("import_archive", {{"path", pack.string()}, {"bucket", cloud}}).error(),
              "this bucket was shared with you read-only");
}

// Compressed archives are refused before anything unpacks: a .tar.gz and a
// .tar.bz2 of a few kilobytes that hold a 64 MiB object leave the
// bucket and the scratch folder as they were. The same layout uncompressed
// imports.
TEST_F(Sharing, CompressedArchiveBombsUnpackNothing) {
    std::string id = bucket(ana, "photos", "local");
    add(ana, id, "p.bin", pattern(100, 9));
    fs::path layout = src.path() / "layout";
    // A fresh random id gives a well-formed object name that the bucket doesn't hold yet, so the
    // import can't skip it as already present.
    const std::string file = FileId::random().to_string();
    fs::create_directories(layout / "obj");
    {
        std::ofstream(layout / "obj" / file).put('\0');
    }
    fs::resize_file(layout / "obj" / file, 64ull << 20);  // sparse: no disk taken
    const fs::path folder = ana.dir() / "buckets" / id;
    const auto objects = entries_in(folder / "obj");
    for (const char* flag : {"z", "j"}) {
        fs::path bomb = src.path() / (std::string("bomb.tar.") + (*flag == 'z' ? "gz" : "bz2"));
        ASSERT_EQ(std::system(fmt::format("tar -c{}f '{}' -C '{}' .", flag, bomb.string(), layout.string()).c_str()), 0);
        // Confirms that the archive is as small as the test needs: 64 MiB of zeros packed into
        // less than 1 MiB. If it weren't, the refusal would say little about compression.
        EXPECT_LT(fs::file_size(bomb), 1u << 20) << bomb;
        auto r = ana.call("import_archive", {{"path", bomb.string()}, {"bucket", id}});
        ASSERT_FALSE(r.ok()) << bomb;
        EXPECT_EQ(entries_in(folder / "obj"), objects) << bomb;
        EXPECT_FALSE(fs::exists(folder / "obj" / file)) << bomb;
        EXPECT_EQ(entries_in(ana.dir() / "tmp"), 0u) << bomb;
    }
    // Cut to 1000 bytes and packed without compression, the same layout is taken in as one object.
    // The refusals above therefore don't come from the names or folders in the archive.
    fs::resize_file(layout / "obj" / file, 1000);
    fs::path plain = src.path() / "plain.tar";
    ASSERT_EQ(std::system(fmt::format("tar -cf '{}' -C '{}' .", plain.string(), layout.string()).c_str()), 0);
    EXPECT_EQ(ana.must("import_archive", {{"path", plain.string()}, {"bucket", id}}),
              (json::Value{{"type", "pack"}, {"objects", 1}}));
}

// A member past the largest bucket object, or members past the free space
// together, fail on their headers: nothing of theirs is written. At the
// limits exactly the archive unpacks.
TEST_F(Sharing, ArchiveMembersPastTheLimitsAreRefusedOnTheirHeaders) {
    fs::path layout = src.path() / "sizes";
    fs::create_directories(layout / "obj");
    std::ofstream(layout / "obj" / "a", std::ios::binary) << std::string(600, 'a');
    std::ofstream(layout / "obj" / "b", std::ios::binary) << std::string(400, 'b');
    fs::path tar = src.path() / "sizes.tar";
    // The members are named one by one to fix their order, a before b. The "./" in front is kept
    // and turns up again in the error text.
    ASSERT_EQ(std::system(fmt::format("tar -cf '{}' -C '{}' ./obj/a ./obj/b", tar.string(), layout.string()).c_str()), 0);
    struct Case {
        snapshots::imp::UnpackLimits limits;
        std::string error;
    };
    // The first limit is for a single member, the second for all of them together. With 599 the
    // 600 bytes of a are too many; with 600 and 999 a fits, but 600 + 400 = 1000 doesn't; with 600
    // and 1000 both limits are met exactly and the archive unpacks.
    const Case cases[] = {
        {{599, 10'000}, "the archive member ./obj/a is larger than any bucket object"},
        {{600, 999}, "the archive unpacks to more than the free space"},
        {{600, 1000}, ""},
    };
    for (const auto& c : cases) {
        testing::TempDir out;
        auto r = snapshots::imp::unpack(tar, out.path(), c.limits);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().chained();
            EXPECT_EQ(fs::file_size(out.path() / "obj" / "a"), 600u);
            EXPECT_EQ(fs::file_size(out.path() / "obj" / "b"), 400u);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().chained(), c.error);
            // The refused member's bytes never land.
            EXPECT_FALSE(fs::exists(out.path() / "obj" / "b"));
        }
    }
}

TEST_F(Sharing, ArchivesWithLinksOrEscapingNamesStoreNothing) {
    std::string id = bucket(ana, "photos", "local");
    std::string f = add(ana, id, "p.bin", pattern(100, 9));
    fs::path snap = src.path() / "snap.tar";
    ana.must("share_snapshot", {{"bucket", id}, {"identity_code", bo.must("identity").at("code")}, {"out", snap.string()}});

    // The snapshot with a symbolic link added fails before anything is stored.
    fs::path work = src.path() / "unpacked";
    fs::create_directories(work);
    ASSERT_EQ(std::system(("tar -xf '" + snap.string() + "' -C '" + work.string() + "'").c_str()), 0);
    // tar stores the link itself and never follows it, so the archive is the proper snapshot plus
    // one member that is neither file nor folder. The target isn't read at any point.
    fs::create_symlink("/etc/passwd", work / "obj" / "link");
    fs::path linked = src.path() / "linked.tar";
    ASSERT_EQ(std::system(("tar -cf '" + linked.string() + "' -C '" + work.string() + "' .").c_str()), 0);
    auto before = bo.service().cfg().value()->buckets.size();
    auto r = bo.call("import_archive", {{"path", linked.string()}});
    EXPECT_EQ(r.error(), "the archive member ./obj/link is neither a file nor a folder");
    EXPECT_EQ(bo.service().cfg().value()->buckets.size(), before);
    EXPECT_FALSE(fs::exists(bo.dir() / "shared"));
    EXPECT_EQ(entries_in(bo.dir() / "tmp"), 0u);

    // A member named "../…" is never written; the rest imports.
    fs::path escaping = src.path() / "escaping.tar";
    // Written with Python's tarfile because the usual tar command removes leading "../" from names
    // while packing. The genuine members are copied first, then three are added whose names lead
    // out of the folder.
    std::string py = "import tarfile,io\n"
                     "src=tarfile.open('" + snap.string() + "')\n"
                     "out=tarfile.open('" + escaping.string() + "','w',format=tarfile.GNU_FORMAT)\n"
                     "for m in src.getmembers():\n"
                     "  out.addfile(m, src.extractfile(m) if m.isfile() else None)\n"
                     "d=b'evil'\n"
                     "for n in ['../evil','../../evil','obj/../../evil']:\n"
                     "  i=tarfile.TarInfo(n); i.size=len(d); out.addfile(i, io.BytesIO(d))\n"
                     "out.close()\n";
    fs::path script = src.path() / "make.py";
    std::ofstream(script) << py;
    ASSERT_EQ(std::system(("python3 '" + script.string() + "'").c_str()), 0);
    auto ok = bo.call("import_archive", {{"path", escaping.string()}});
    ASSERT_TRUE(ok.ok()) << ok;
    // An archive unpacked in a folder inside tmp would put "../evil" into tmp and "../../evil"
    // into bo's own folder. The places one step further up and beside the imported share are
    // checked as well.
    EXPECT_FALSE(fs::exists(bo.dir() / "evil"));
    EXPECT_FALSE(fs::exists(bo.dir() / "tmp" / "evil"));
    EXPECT_FALSE(fs::exists(bo.dir().parent_path() / "evil"));
    EXPECT_FALSE(fs::exists(bo.dir() / "shared" / "evil"));
    EXPECT_EQ(entries_in(bo.dir() / "tmp"), 0u);
}

}  // namespace
}  // namespace tb::service::sharing_test
