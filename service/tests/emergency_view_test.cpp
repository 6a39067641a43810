/*
 * Drives a grantor (Ann) and a grantee (Bob) through the real command interface against a test
 * server, and checks what Bob can read of Ann's vaults and files once she grants access. One
 * World, built before the first test and shared by the suite, holds the accounts, kits, buckets
 * and files. The file tests depend on state in Bob's service: emergency_files opens the buckets,
 * later commands look them up by contact and bucket, and locking drops them. Tests that read files
 * therefore list first, and many also count server requests to show that a refusal happened
 * locally.
 */
#include "emergency_view.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

#include "b64.hpp"
#include "book.hpp"
#include "calls.hpp"
#include "deadline.hpp"
#include "emergency.hpp"
#include "emergency_api.hpp"
#include "record_codec.hpp"
#include "s3rver.hpp"
#include "seal.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service::emergency_view_tests {
namespace {

namespace fs = std::filesystem;
using test::Computer;
using tb::testing::TestServer;

// Deterministic content that a test can rebuild from length and seed instead of storing it. Since
// i * 17 alone repeats every 256 bytes, i >> 11 shifts the values by one every 2048 bytes, so a
// dropped or swapped neighbouring block shows. With seed 1, byte 0 is 1, byte 1 is 18 and byte
// 2048 is 2; the pattern repeats after 512 KiB.
crypto::Bytes counting_bytes(std::size_t n, std::uint8_t seed) {
    crypto::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 17 + seed + (i >> 11));
    return out;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are flushed
// before the path is returned. A file of the same name is overwritten.
fs::path put_file(const fs::path& dir, const std::string& name, const crypto::Bytes& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

// The stream buffer iterator takes raw bytes without skipping whitespace. A file that can't be
// opened gives an empty result, not an error.
crypto::Bytes file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Borrows the characters without copying, so the string behind the view must outlive it.
crypto::BytesView view_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// User ids, which the kits are made out to: the login email with "u-" in front. The commands take
// the plain email instead.
const std::string ann = "u-ann@example.com", bob = "u-bob@example.com";
constexpr std::size_t limit = emergency_api::view::max_file_data;

// Ann names Bob twice and Bob is granted both: "granted" carries a kit that
// names only the first of Ann's two service buckets, "keyless" one without
// files key. Ann's vault holds one item; her first bucket holds a small
// file with thumbnail, one without, one of exactly the largest size a
// reply carries and one a byte larger.
struct World {
    // Declared ahead of the computers that log in to it: members are destroyed in reverse order,
    // so the server outlives both.
    TestServer server;
    Computer a, b;
    testing::TempDir src;
    // Contact ids of the two grants, then the bucket ids and the file ids, all as the commands
    // returned them.
    std::string granted, keyless;
    std::string photos, later;
    std::string small, plain, exact, over;
    // Kept for comparison with what Bob reads. The two large files are not kept; the tests rebuild
    // exact from counting_bytes(limit, 4).
    crypto::Bytes small_bytes = counting_bytes(5000, 1), thumb_bytes = counting_bytes(300, 2),
                  plain_bytes = counting_bytes(70'000, 3);

    World() {
        // The random prefix keeps this run's objects apart from others in the shared storage
        // server.
        server.presign_with(tb::testing::S3rver::shared().config("emergency-view-" + BucketId::random().to_string() + "/"));
        for (auto [c, email] : {std::pair{&a, "ann@example.com"}, std::pair{&b, "bob@example.com"}}) {
            c->create_vault();
            c->must("login_dev", {{"server", server.base()}, {"email", email}, {"device_name", "desk"}});
        }
        auto put = a.service().edit_book([&](secrets::SecretsBook& bk) -> Result<void> {
            auto [v, env] = TRY(bk.default_vault());
            return bk.set_item(v, env, "mail", secrets::SecretItem::make("hunter2"));
        });
        EXPECT_TRUE(put);
        // The edit above is made on Ann's computer; it has to be synced before Bob, on another
        // computer, can find the item.
        EXPECT_TRUE(block_here(a.service().secrets_sync()));

        photos = a.must("create_bucket", {{"name", "Photos"}, {"kind", "platform"}}).at("id");
        later = a.must("create_bucket", {{"name", "Later"}, {"kind", "platform"}}).at("id");
        // Imports into Photos and returns the new file id. extra holds optional parameters such as
        // the thumbnail; bucket and path are always set here.
        auto import = [&](const std::string& name, const crypto::Bytes& bytes, json::Value extra = json::Value::object()) {
            extra["bucket"] = photos;
            extra["path"] = put_file(src.path(), name, bytes).string();
            return a.must("import_file", std::move(extra)).at("id").get<std::string>();
        };
        // The order of these four imports matters: the listing test expects newest first, so
        // over.bin at index 0 down to small.txt at index 3.
        small = import("small.txt", small_bytes, {{"thumb", b64::enc(thumb_bytes)}});
        plain = import("plain.bin", plain_bytes);
        exact = import("exact.bin", counting_bytes(limit, 4));
        over = import("over.bin", counting_bytes(limit + 1, 5));

        granted = grant();
        keyless = grant();
        auto cfg = a.service().cfg().value();
        keys::MasterKey mk(*cfg->master_key());
        auto bob_id = b.service().cfg().value()->owner;
        // grant() never confirms a safety number, so the kits are sealed here by hand, with Ann's
        // master key and to Bob's public identity. Leaving Later out of the names is what makes
        // its name null in Bob's listing.
        upload_kit(granted, emergency::seal_kit(mk, ann, bob, bob_id, {{photos, "Photos"}}).value());
        upload_kit(keyless, kit_without_files_key(mk, bob_id));
    }

    // Ann names Bob, Bob asks, Ann allows it at once.
    std::string grant() {
        // Each call makes a separate contact for the same pair, with its own id, so one can be
        // listed without opening the other.
        std::string id = a.must("emergency_add", {{"email", "bob@example.com"}}).at("id");
        EXPECT_EQ(b.must("emergency_request", {{"id", id}}).at("status"), "waiting");
        EXPECT_EQ(a.must("emergency_approve", {{"id", id}}).at("status"), "granted");
        return id;
    }

    // Goes through Ann's API session, since the kit comes from the grantor.
    void upload_kit(const std::string& id, std::string kit) {
        auto api = a.service().api().value();
        EXPECT_TRUE(block_here(api.emergency_put_kit(id, std::move(kit))));
    }

    // Builds a kit step by step so that one key can be left out: fill in the fields, sign,
    // serialise, seal to Bob's x25519 key, encode as base64.
    std::string kit_without_files_key(const keys::MasterKey& mk, const keys::IdentityPublic& to) {
        keys::Identity me = mk.identity();
        emergency::SignedKit sk;
        sk.kit.grantor_user_id = ann;
        sk.kit.grantee_user_id = bob;
        sk.kit.grantor = me.pub();
        sk.kit.grantee = to;
        // Ann's secrets key is the only key put in, which is why this kit opens her vaults but
        // none of her buckets.
        sk.kit.items_key = crypto::SecretString(b64::enc(mk.secrets_key().bytes()));
        sk.kit.issued_at = Time::from_unix(1'800'000'000);
        // Signed only after the last field is set, because the signature covers the bytes of the
        // whole kit; a field changed later would no longer match it.
        sk.sig = me.sign(emergency::signing_bytes(sk.kit).value());
        std::string text = json::to_text(sk);
        return b64::enc(seal::seal_to(to.x25519, view_of(emergency::info_label), view_of(text)).value());
    }
};

// The tests share one World, so whatever a test does to Bob's service stays for the next one. A
// test that locks or changes him has to leave him usable.
class EmergencyView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new World(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    // If building the World threw, the pointer is still null; this fatal check then fails the test
    // before its body dereferences it.
    void SetUp() override { ASSERT_NE(world, nullptr); }

    static World* world;
    TestServer& server() { return world->server; }
    Computer& a() { return world->a; }
    Computer& b() { return world->b; }
    // Parameters naming one file in Photos. An empty id means the fully granted contact; pass
    // keyless to use the other kit.
    json::Value file_params(const std::string& file, const std::string& id = "") {
        return {{"id", id.empty() ? world->granted : id}, {"bucket", world->photos}, {"file", file}};
    }
    // Besides returning the listing, this opens the contact's buckets in Bob's service; without it
    // the file commands answer "list the files first".
    json::Value list_files() { return b().must("emergency_files", {{"id", world->granted}}); }
};
World* EmergencyView::world = nullptr;

TEST_F(EmergencyView, OpenShowsTheGrantorsVaultsReadOnly) {
    auto open = b().must("emergency_open", {{"id", " " + world->granted + " "}});
    EXPECT_EQ(open.at("owner_email"), "ann@example.com");
    // The expected number comes from Ann's own configuration, so a match shows that Bob was given
    // her real identity.
    EXPECT_EQ(open.at("safety_number"), a().service().cfg().value()->owner.safety_number());
    EXPECT_EQ(open.at("read_only"), true);
    ASSERT_EQ(open.at("vaults").size(), 1u) << open;
    EXPECT_EQ(open["vaults"][0]["name"], "Personal");
    ASSERT_EQ(open["vaults"][0]["items"].size(), 1u);
    EXPECT_EQ(open["vaults"][0]["items"][0]["value"], "hunter2");
    // the kit without files key still opens the vaults
    EXPECT_EQ(b().must("emergency_open", {{"id", world->keyless}}).at("vaults").size(), 1u);

    struct Case {
        Computer* who;
        json::Value params;
        const char* error;
    };
    // An absent, blank or non-text id gets the same answer. The last two cases are well formed, so
    // the refusal comes from the server with its status.
    const Case refused[] = {
        {&b(), {{"id", "  "}}, "missing id"},
        {&b(), {{"id", 7}}, "missing id"},
        {&b(), json::Value::object(), "missing id"},
        // the grantor is not the grantee
        {&a(), {{"id", world->granted}}, "api error (403): access is not granted"},
        {&b(), {{"id", world->granted + "x"}}, "api error (404): no such contact"},
    };
    for (const auto& c : refused) {
        server().clear_requests();
        auto r = c.who->call("emergency_open", c.params);
        EXPECT_EQ(r.error(), c.error) << c.params.dump();
        // A missing id has to be noticed before the server is contacted.
        if (std::string_view(c.error).starts_with("missing")) EXPECT_EQ(server().request_count(), 0u);
    }
}

TEST_F(EmergencyView, FilesReadTheGrantorsBucketsThroughReadOnlyPresigning) {
    // Cleared so that the loop over requests below sees only what the listing sent.
    server().clear_requests();
    auto listed = list_files();
    EXPECT_EQ(listed.at("ready"), true);
    const auto& buckets = listed.at("buckets");
    ASSERT_EQ(buckets.size(), 2u) << listed;
    std::map<std::string, json::Value> by_id;
    // Indexed by id so that the test doesn't depend on the order of the buckets.
    for (const auto& bucket : buckets) by_id[bucket.at("id")] = bucket;
    ASSERT_TRUE(by_id.contains(world->photos) && by_id.contains(world->later));
    EXPECT_EQ(by_id[world->photos]["name"], "Photos");
    // missing from the kit's names
    EXPECT_EQ(by_id[world->later]["name"], nullptr);
    EXPECT_EQ(by_id[world->later]["files"], json::Value::array());
    EXPECT_TRUE(by_id[world->photos]["created_at"].is_string());
    EXPECT_TRUE(by_id[world->photos]["bytes_used"].is_number_unsigned());
    std::vector<std::string> names;
    for (const auto& f : by_id[world->photos]["files"]) names.push_back(f.at("name"));
    // newest first
    EXPECT_EQ(names, (std::vector<std::string>{"over.bin", "exact.bin", "plain.bin", "small.txt"}));
    EXPECT_EQ(by_id[world->photos]["files"][3]["has_thumb"], true);

    // Every object was read through the service's signing for this
    // contact, and only reads were asked for.
    std::size_t presigns = 0;
    for (const auto& r : server().requests()) {
        // The owner's bucket routes must not be used: Bob's access goes through the contact's own
        // routes.
        EXPECT_FALSE(r.target.starts_with("/v1/buckets/")) << r.target;
        if (!r.target.ends_with("/presign")) continue;
        EXPECT_TRUE(r.target.starts_with("/v1/emergency/" + world->granted + "/buckets/")) << r.target;
        ++presigns;
        auto body = json::Value::parse(r.body);
        for (const auto& op : body.at("ops")) {
            std::string kind = op.at("op");
            EXPECT_TRUE(kind == "get" || kind == "head" || kind == "list") << r.body;
        }
    }
    // Without this the loop would also pass if no signing request had been made at all.
    EXPECT_GT(presigns, 0u);

    // the bucket refuses to write, before anything is sent
    auto handle = emergency_api::emergency_bucket(b().service(), {{"id", world->granted}, {"bucket", world->photos}});
    ASSERT_TRUE(handle);
    server().clear_requests();
    // Writes straight to the bucket's store, below the commands, to show that the store itself
    // refuses.
    auto wrote = block_here((*handle)->store()->put("obj/x", crypto::Bytes{1}));
    EXPECT_EQ(error_in(wrote).text(), "permission denied: emergency access is read-only");
    EXPECT_EQ(server().request_count(), 0u);
}

TEST_F(EmergencyView, AKitWithoutFilesKeyOpensNoBucket) {
    // Here ready is false, which tells a kit without the files key from a grantor who simply has
    // no buckets.
    EXPECT_EQ(b().must("emergency_files", {{"id", world->keyless}}),
              json::Value({{"buckets", json::Value::array()}, {"ready", false}}));
    // Listing with this kit opened nothing, so the lookup fails just as if the files had never
    // been listed.
    EXPECT_EQ(b().call("emergency_thumbnail", file_params(world->small, world->keyless)).error(), "list the files first");
}

TEST_F(EmergencyView, FileCommandsReadOneFile) {
    list_files();
    auto thumb = b().must("emergency_thumbnail", file_params(world->small));
    EXPECT_EQ(b64::dec(thumb.at("data").get<std::string>()).value(), world->thumb_bytes);
    // A file without a thumbnail is a success with null data, not an error.
    EXPECT_EQ(b().must("emergency_thumbnail", file_params(world->plain)), json::Value({{"data", nullptr}}));
    auto data = b().must("emergency_file_data", file_params(world->small));
    EXPECT_EQ(b64::dec(data.at("data").get<std::string>()).value(), world->small_bytes);

    // the largest file that fits, and one byte more
    // Read from the reply's text: a tree of 70 MB parsed by the test alone
    // would take most of its time.
    json::Value env{{"method", "emergency_file_data"}, {"params", file_params(world->exact)}};
    std::string whole = b().service().call(env.dump());
    const std::string_view head = R"({"ok":{"data":")", tail = "\"}}";
    // Fatal because the slice below relies on both ends being present. For a reply of
    // {"ok":{"data":"QUI="}}, 22 characters less a head of 15 and a tail of 3 leave the 4 of
    // base64. Only the first 200 characters are printed on failure.
    ASSERT_TRUE(whole.starts_with(head) && whole.ends_with(tail)) << whole.substr(0, 200);
    auto exact = b64::dec(std::string_view(whole).substr(head.size(), whole.size() - head.size() - tail.size())).value();
    EXPECT_EQ(exact.size(), limit);
    EXPECT_TRUE(exact == counting_bytes(limit, 4));
    auto too_big = b().call("emergency_file_data", file_params(world->over));
    EXPECT_EQ(too_big.error(), "this file is too big to open here; use the Mac, iPhone or desktop app");

    // the identifiers in any letter case; the contact id as given, trimmed
    json::Value upper = file_params(world->plain);
    upper["bucket"] = upper_case(world->photos);
    upper["file"] = upper_case(world->plain);
    // The contact id keeps its letter case and only gains whitespace, unlike the bucket and file
    // ids above.
    upper["id"] = "\t" + world->granted + " ";
    EXPECT_EQ(b().must("emergency_thumbnail", upper), json::Value({{"data", nullptr}}));

    struct Case {
        json::Value params;
        std::string error;
    };
    // Changes one parameter of an otherwise valid request; a null value removes the key, which
    // covers absent as opposed to blank.
    auto with = [&](const char* key, json::Value v) {
        json::Value p = file_params(world->plain);
        if (v.is_null()) p.erase(key);
        else p[key] = std::move(v);
        return p;
    };
    const Case refused[] = {
        {with("id", nullptr), "missing id"},
        {with("id", "  "), "missing id"},
        {with("bucket", nullptr), "missing bucket"},
        {with("file", " "), "missing file"},
        {with("file", 5), "missing file"},
        // another contact's opened buckets are not this one's
        {with("id", world->granted + "x"), "list the files first"},
        {with("id", world->keyless), "list the files first"},
        {with("bucket", world->photos.substr(1)), ""},
        {with("file", world->plain + "0"), ""},
    };
    for (const auto& c : refused) {
        server().clear_requests();
        auto r = b().call("emergency_thumbnail", c.params);
        ASSERT_FALSE(r.ok()) << c.params.dump();
        // An empty expected error marks a malformed id, one character short or long here, for
        // which only the start of the message is compared.
        if (c.error.empty()) EXPECT_TRUE(r.error().starts_with("invalid format: bad id")) << r;
        else EXPECT_EQ(r.error(), c.error) << c.params.dump();
        EXPECT_EQ(server().request_count(), 0u) << c.params.dump();
    }
    // a file id the bucket does not hold
    std::string stranger = FileId::random().to_string();
    // This id is well formed, so it passes the format check that stopped the cases above and fails
    // at the lookup in the bucket.
    EXPECT_EQ(b().call("emergency_file_data", with("file", stranger)).error(), "not found: file " + stranger);
    auto no_dest = file_params(world->plain);
    EXPECT_EQ(b().call("emergency_file_export", no_dest).error(), "missing dest");
}

TEST_F(EmergencyView, ExportShowsTheDestinationOnlyWhole) {
    list_files();
    testing::TempDir out;
    fs::path dest = out.path() / "exact.bin";
    // Three bytes of old content: the size 3 that the watcher may see until the export is
    // complete.
    std::ofstream(dest) << "old";
    json::Value params = file_params(world->exact);
    params["dest"] = dest.string();
    std::atomic<bool> done{false};
    // Filled by the watcher alone and read only after the join, so it needs no lock.
    std::vector<std::uintmax_t> seen;
    // Samples the size of the destination about every 200 microseconds and records only changes. A
    // partly written file would show up as a size between 3 and limit.
    std::thread watcher([&] {
        while (!done) {
            std::error_code ec;
            auto size = fs::file_size(dest, ec);
            if (!ec && (seen.empty() || seen.back() != size)) seen.push_back(size);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The result is kept and checked only after the join: leaving the test while the thread is
    // still joinable would end the whole process.
    auto written = b().call("emergency_file_export", params);
    done = true;
    tb::testing::within("the watcher thread to end", [&] { watcher.join(); });
    ASSERT_TRUE(written.ok()) << written;
    EXPECT_EQ(written.value(), limit);
    // the old file until the new one replaced it whole
    for (auto size : seen) EXPECT_TRUE(size == 3 || size == limit) << size;
    EXPECT_TRUE(file_bytes(dest) == counting_bytes(limit, 4));
    // Exactly one entry means that no temporary file was left beside the destination.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    // The exported file is readable and writable by its owner alone, whatever mode the old file
    // had.
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    params = file_params(world->plain);
    // This destination doesn't exist yet, so the export must also work with nothing to replace.
    params["dest"] = (out.path() / "plain.bin").string();
    EXPECT_EQ(b().must("emergency_file_export", params), world->plain_bytes.size());
    EXPECT_EQ(file_bytes(out.path() / "plain.bin"), world->plain_bytes);
}

TEST_F(EmergencyView, ListingAgainReplacesTheOpenedBuckets) {
    list_files();
    json::Value key = {{"id", world->granted}, {"bucket", world->photos}};
    auto first = emergency_api::emergency_bucket(b().service(), key).value();
    list_files();
    auto second = emergency_api::emergency_bucket(b().service(), key).value();
    // Compares the handles themselves: a new listing makes a new bucket object instead of reusing
    // the opened one.
    EXPECT_NE(first, second);
    // the old handle still reads
    EXPECT_EQ(block_here(first->file_len(FileId::parse(world->plain).value())).value(), world->plain_bytes.size());
    EXPECT_EQ(b().must("emergency_thumbnail", file_params(world->plain)), json::Value({{"data", nullptr}}));
}

TEST_F(EmergencyView, LockingEndsTheReading) {
    list_files();
    EXPECT_TRUE(b().call("emergency_thumbnail", file_params(world->plain)).ok());
    b().must("lock");
    EXPECT_EQ(b().call("emergency_thumbnail", file_params(world->plain)).error(), "locked");
    // Unlocking restores the vault but not the opened buckets, so Bob has to list again.
    b().must("unlock", {{"vault_key", b().vault_key()}});
    for (const char* name : {"emergency_thumbnail", "emergency_file_data", "emergency_file_export"}) {
        json::Value params = file_params(world->plain);
        // Lets the export get past its check for a missing dest. The folder doesn't exist, yet the
        // expected error is still about listing, so the bucket lookup comes before any writing.
        params["dest"] = "/nonexistent/x";
        EXPECT_EQ(b().call(name, params).error(), "list the files first") << name;
    }
    // Shows that listing restores reading, and leaves Bob unlocked for the tests that follow.
    list_files();
    EXPECT_TRUE(b().call("emergency_thumbnail", file_params(world->plain)).ok());
}

TEST_F(EmergencyView, AGrantorWithoutBucketsListsNone) {
    Computer cy;
    cy.create_vault();
    cy.must("login_dev", {{"server", server().base()}, {"email", "cy@example.com"}, {"device_name", "desk"}});
    auto added = cy.must("emergency_add", {{"email", "bob@example.com"}});
    EXPECT_EQ(added.at("sealed"), false);
    std::string id = added.at("id");
    const std::string number = b().service().cfg().value()->owner.safety_number();
    // Adding the contact left the kit unsealed; confirming with the number read from Bob's own
    // computer is what seals it.
    EXPECT_EQ(cy.must("emergency_confirm", {{"id", id}, {"safety_number", number}}).at("sealed"), true);
    b().must("emergency_request", {{"id", id}});
    cy.must("emergency_approve", {{"id", id}});
    // The same empty list as with the keyless kit, but ready is true because this kit does carry
    // the files key.
    EXPECT_EQ(b().must("emergency_files", {{"id", id}}), json::Value({{"buckets", json::Value::array()}, {"ready", true}}));
}

TEST_F(EmergencyView, APartialVaultCannotOpenAKit) {
    Computer part;
    part.create_vault();
    part.must("login_dev", {{"server", server().base()}, {"email", "dee@example.com"}, {"device_name", "tablet"}});
    // Changed after the login, in the local configuration only, to turn a full vault into a
    // partial one.
    part.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret.type = vault::Secret::Type::scoped; }).value();
    // Cleared once, so the final count of zero covers both refused commands and the blank id. The
    // contact isn't Dee's, but the refusal comes before the server could say so.
    server().clear_requests();
    for (const char* name : {"emergency_open", "emergency_files"})
        EXPECT_EQ(part.call(name, {{"id", world->granted}}).error(), "this needs the full vault on this device") << name;
    // the files command reads its id first
    EXPECT_EQ(part.call("emergency_files", {{"id", " "}}).error(), "missing id");
    EXPECT_EQ(server().request_count(), 0u);
}

}  // namespace
}  // namespace tb::service::emergency_view_tests
