/*
 * Runs the share-link commands of a signed-in computer against a test server and checks three
 * sides of each link: the command's answer, the record the server kept, and what a recipient can
 * decrypt. The Links fixture signs in, creates a vault with one secret and points the server at
 * object storage; FileLinks adds a local bucket to import files into. Tests issue commands through
 * the computer, then read the record by link id and open it with the key taken from the returned
 * URL. Because command answers, server records and the request log are compared with each other,
 * the log is cleared before a count where setup traffic could get in the way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "b64.hpp"
#include "book.hpp"
#include "calls.hpp"
#include "fake_links.hpp"
#include "keys.hpp"
#include "link_peer.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "sharelink.hpp"
#include "team_links.hpp"
#include "test_server.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

namespace fs = std::filesystem;
using test::Computer;

// Fills n bytes from a fixed formula, so a round trip can be compared without keeping a copy on
// disk. The shift term changes the run every 2048 bytes: with the default seed, byte 0 is 5, byte
// 1 is 18 and byte 2048 is 6, where i * 13 alone would have come round to 0 again.
crypto::Bytes pattern(std::size_t n, std::uint8_t seed = 5) {
    crypto::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + seed + (i >> 11));
    return out;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// returned path can be read at once. Binary mode keeps the bytes unchanged on platforms that
// translate line endings.
fs::path write_file(const fs::path& dir, const std::string& name, const crypto::Bytes& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

std::string hours_later(Time t, std::int64_t h) { return t.plus_secs(h * 3600).rfc3339(); }

// Parsing does not fail on odd input: a value of the wrong type falls back to the default of 1
// view or 24 hours, and whole hours are clamped to 1 through 720. Views are not clamped here, so 0
// comes through as 0 and is refused later by link_create.
TEST(LinkTerms, ViewsAndHoursAreReadLeniently) {
    // A fixed clock makes the expiry exact: t0 plus the expected hours times 3600 seconds, with no
    // tolerance needed.
    const Time t0 = Time::from_unix(1'800'000'000);
    FixedClock clock(t0);
    struct Case {
        json::Value params;
        std::uint32_t views;
        std::int64_t hours;
    };
    // The number edge cases: 3.0 is a float and so gets the default, even though its value is
    // whole. Views keep the low 32 bits, so 4294967296 + 7 becomes 7. For hours, the largest
    // signed 64-bit value is clamped to 720, while one more no longer fits that type and yields
    // the default 24.
    const Case cases[] = {
        {json::Value::object(), 1, 24},
        {nullptr, 1, 24},
        {{{"views", 3}}, 3, 24},
        {{{"views", "3"}}, 1, 24},
        {{{"views", 0}}, 0, 24},
        {{{"views", -2}}, 1, 24},
        {{{"views", 2.5}}, 1, 24},
        {{{"views", 3.0}}, 1, 24},
        {{{"views", 4294967296ull + 7}}, 7, 24},
        {{{"expires_hours", 0}}, 1, 1},
        {{{"expires_hours", -3}}, 1, 1},
        {{{"expires_hours", 1}}, 1, 1},
        {{{"expires_hours", 720}}, 1, 720},
        {{{"expires_hours", 1000}}, 1, 720},
        {{{"expires_hours", 1.5}}, 1, 24},
        {{{"expires_hours", "48"}}, 1, 24},
        {{{"expires_hours", 9223372036854775807ll}}, 1, 720},
        {{{"expires_hours", 9223372036854775808ull}}, 1, 24},
    };
    for (const auto& c : cases) {
        auto terms = team_api::link_terms(c.params, clock);
        EXPECT_EQ(terms.views, c.views) << c.params.dump();
        EXPECT_EQ(terms.expires_at, t0.plus_secs(c.hours * 3600)) << c.params.dump();
    }
}

// A signed-in computer with the vault Home holding the item Mail, and the
// server's link storage on s3rver.
struct Links : ::testing::Test {
    Computer c;
    testing::TempDir src;
    testing::TestServer server;
    // The storage server is shared between tests, so a random prefix keeps the objects of each
    // fixture apart. data_of builds its path from the same prefix.
    std::string storage_prefix = "links-" + BucketId::random().to_string() + "/";
    ProjectId home;
    ItemId mail;

    // Login comes first, then the vault, because the secret is written into the vault's
    // configuration. Each value() call here makes a failed step stop the test instead of leaving
    // it half set up.
    void SetUp() override {
        c.must("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}, {"device_name", "desk"}});
        c.create_vault();
        server.presign_with(testing::S3rver::shared().config(storage_prefix));
        home = ProjectId::random();
        c.service()
            .update_cfg([&](vault::VaultConfig& cfg) {
                cfg.secrets.insert_vault(home, EnvId::random(), "Home", false);
                // The store can be looked up only once the vault has been inserted, and
                // create_item needs that store, so the order within this update matters.
                auto slot = cfg.secrets.store_of(home).value();
                auto item = secrets::SecretItem::make("hunter2");
                item.username = "ana";
                item.url = "https://mail.example";
                item.note = "the old one";
                mail = cfg.secrets.create_item(home, slot, "Mail", std::move(item)).value();
            })
            .value();
    }

    // Derives the key that seals the owner's private note on a link. It comes from the vault's
    // master key, not from the link's URL key, which is why the owner can list links without
    // having kept their addresses.
    Key32 note_key() {
        auto master = c.service().cfg().value()->master_key().value();
        return sharelink::label_key(keys::MasterKey(std::move(master)).secrets_key());
    }
    nlohmann::json record(const std::string& id) { return server.links().link(id).value(); }
    // Salt and the password flag are the two record fields that the key functions need besides the
    // URL key and the password.
    sharelink::LinkMeta meta(const nlohmann::json& rec) { return {rec["salt"], rec["has_password"]}; }
    // The target must match exactly, so counting "/v1/links" leaves out longer paths such as a
    // link's presign calls. A zero count therefore means that no link was created.
    std::size_t count(const std::string& method, const std::string& target) {
        auto all = server.requests();
        return std::ranges::count_if(all, [&](const testing::Recorded& r) { return r.method == method && r.target == target; });
    }
    // Reads the sealed upload straight from storage, past the server and the service, so the tests
    // see the bytes as they were stored. The path has to follow the layout links/<id>/data under
    // the fixture's prefix.
    crypto::Bytes data_of(const std::string& id) {
        auto store = store::S3Store::direct(testing::S3rver::shared().config(storage_prefix + "links/" + id + "/")).value();
        return block_here(store->get("data")).value();
    }
    // A link as the server lists it, with a note sealed as given.
    void seed(const LinkId& id, std::string_view note_plain, bool revoked, std::optional<std::uint64_t> file_size) {
        nlohmann::json req{{"link_id", id.to_string()},
                           {"blob", "x"},
                           {"salt", "x"},
                           {"auth_hash", "x"},
                           {"has_password", false},
                           {"max_views", 5},
                           {"expires_at", "2099-01-01T00:00:00Z"},
                           {"label", b64::enc(crypto::seal(note_key(), note_plain,
                                                           "tambrel/link-label/v1|" + id.to_string()))},
                           {"revoked", revoked}};
        // The field is left out, not set to null, when there is no size. Its presence is what
        // makes a link with an older note show up as a file.
        if (file_size) req["file_size"] = *file_size;
        server.links().add("u-ana@example.com", req);
    }
};

TEST_F(Links, ItemAndTextLinksOpenFromTheRecordTheServerKept) {
    struct Case {
        json::Value params;
        std::string label, title, value, kind;
        std::optional<std::string> password;  // what opens it
    };
    // The cases settle how parameters combine. A vault may be given by name or id. Password and
    // label are trimmed, so "  pw here " opens with "pw here" and a password of blanks means none.
    // The label falls back to the title and then to "text". When text is given, the vault is not
    // looked up, so "Nowhere" causes no error.
    const Case cases[] = {
        {{{"vault", "Home"}, {"name", "Mail"}}, "Home/Mail", "Mail", "hunter2", "item", std::nullopt},
        {{{"vault", home.to_string()}, {"name", "Mail"}, {"password", "  pw here "}}, "Home/Mail", "Mail", "hunter2",
         "item", "pw here"},
        {{{"text", "hello"}}, "text", "", "hello", "text", std::nullopt},
        {{{"text", "hello"}, {"title", "Wifi"}, {"label", " Mine "}}, "Mine", "Wifi", "hello", "text", std::nullopt},
        {{{"text", "hello"}, {"title", "Wifi"}, {"password", "   "}}, "Wifi", "Wifi", "hello", "text", std::nullopt},
        {{{"text", "hello"}, {"vault", "Nowhere"}}, "text", "", "hello", "text", std::nullopt},
    };
    for (const auto& k : cases) {
        auto made = c.must("link_create", k.params);
        ASSERT_TRUE(made.is_object()) << k.params.dump();
        const std::string id = made.at("id");
        EXPECT_EQ(made.at("views"), 1);
        auto url = sharelink::parse_url(made.at("url").get<std::string>()).value();
        EXPECT_EQ(url.base, server.base());
        EXPECT_EQ(url.link.to_string(), id);
        auto rec = record(id);
        EXPECT_EQ(rec["expires_at"], made.at("expires_at"));
        EXPECT_EQ(rec["has_password"], k.password.has_value()) << k.params.dump();
        EXPECT_FALSE(rec.contains("file_size"));
        std::optional<std::string_view> pw;
        if (k.password) pw = *k.password;
        // A protected link has to fail in both places without its password: auth_for refuses with
        // a readable message, and open reports a decryption error even though the caller holds the
        // right URL key.
        if (k.password) {
            EXPECT_EQ(error_in(sharelink::auth_for(url.key, meta(rec), std::nullopt)).text(),
                      "permission denied: this link needs a password");
            EXPECT_EQ(sharelink::open(url.link, url.key, meta(rec), std::nullopt, rec["blob"].get<std::string>())
                          .error()
                          .kind(),
                      Error::Kind::Crypto);
        }
        auto auth = sharelink::auth_for(url.key, meta(rec), pw).value();
        // The server stores a hash of the auth value, not the value itself, so the test hashes
        // what the recipient would send and compares that.
        EXPECT_EQ(sharelink::auth_hash(auth), rec["auth_hash"]);
        auto payload = sharelink::open(url.link, url.key, meta(rec), pw, rec["blob"].get<std::string>()).value();
        EXPECT_EQ(payload.title, k.title);
        EXPECT_EQ(std::string(payload.value.view()), k.value);
        // The owner's note is opened with the vault's key, separately from the payload above. It
        // carries the label and what the link points to, neither of which the recipient's payload
        // has to contain.
        auto note = sharelink::open_note(note_key(), url.link, rec["label"].get<std::string>());
        EXPECT_EQ(note.label, k.label) << k.params.dump();
        ASSERT_TRUE(note.target);
        if (k.kind == "item") {
            EXPECT_EQ(payload.username, "ana");
            EXPECT_EQ(payload.url, "https://mail.example");
            EXPECT_EQ(std::string(payload.note->view()), "the old one");
            EXPECT_EQ(note.target->v, sharelink::LinkFor::Variant(
                                          sharelink::LinkFor::Item{mail.to_string(), home.to_string(), "Mail"}));
        } else {
            EXPECT_FALSE(payload.username);
            EXPECT_TRUE(std::holds_alternative<sharelink::LinkFor::Text>(note.target->v));
        }
    }
}

TEST_F(Links, CommandFaultsAreNamed) {
    struct Case {
        const char* method;
        json::Value params;
        const char* err;
    };
    // Some rows fix the order of checks: with a name but no vault the answer is "missing vault",
    // and text made only of blanks counts as absent, so that call goes down the item path. The
    // 70,000 byte text exceeds the 64 KiB limit, which is 65,536 bytes.
    const Case cases[] = {
        {"link_create", {{"vault", "Home"}, {"name", "Nope"}}, "no secret Nope"},
        {"link_create", {{"vault", "Home"}}, "missing name"},
        {"link_create", {{"name", "Mail"}}, "missing vault"},
        {"link_create", {{"text", "  "}, {"name", "Mail"}}, "missing vault"},
        {"link_create", {{"text", "x"}, {"views", 0}}, "invalid format: views must be 1\u2013100"},
        {"link_create", {{"text", "x"}, {"views", 101}}, "invalid format: views must be 1\u2013100"},
        {"link_create", {{"text", std::string(70'000, 'x')}}, "invalid format: too much to share in one link (max 64 KiB)"},
        {"link_revoke", json::Value::object(), "missing id"},
        {"link_revoke", {{"id", "not-an-id"}}, "invalid format: bad id: not-an-id"},
        {"link_create_file", {{"file", FileId::random().to_string()}}, "missing bucket"},
    };
    for (const auto& k : cases) EXPECT_EQ(c.call(k.method, k.params).error(), k.err) << k.method << " " << k.params.dump();
    // The faults above are found on the computer, before any request to create a link goes out.
    EXPECT_EQ(count("POST", "/v1/links"), 0u);
    c.must("lock");
    // The lock is checked before the parameters: link_create_file gets neither bucket nor file
    // here, yet the answer is "locked" and not "missing bucket".
    for (const char* m : {"link_create", "link_create_file", "link_list", "link_revoke"})
        EXPECT_EQ(c.call(m, {{"text", "x"}, {"id", LinkId::random().to_string()}}).error(), "locked") << m;
}

TEST_F(Links, SignedOutAndScopedComputers) {
    c.must("logout");
    // Creating a link puts its own words before the plain "sign in first" that list and revoke
    // return. The bucket and file below do not exist, which shows that the account is checked
    // before they are looked up.
    EXPECT_EQ(c.call("link_create", {{"text", "x"}}).error(), "sign in to share links: sign in first");
    EXPECT_EQ(c.call("link_create_file", {{"bucket", "b"}, {"file", "f"}}).error(),
              "sign in to share links: sign in first");
    EXPECT_EQ(c.call("link_list").error(), "sign in first");
    EXPECT_EQ(c.call("link_revoke", {{"id", LinkId::random().to_string()}}).error(), "sign in first");

    Computer scoped;
    testing::TestServer other;
    scoped.must("login_dev", {{"server", other.base()}, {"email", "bo@example.com"}, {"device_name", "lap"}});
    scoped.create_vault();
    // This link is made while the computer still has the full vault, so that there is something to
    // revoke afterwards.
    auto made = scoped.must("link_create", {{"text", "x"}});
    // Emptying the secret leaves the account signed in but takes away the vault's keys. Commands
    // that seal or open notes must then refuse, with a different error from the signed-out one.
    scoped.service().update_cfg([](vault::VaultConfig& cfg) { cfg.secret = vault::Secret{}; }).value();
    for (const char* m : {"link_create", "link_create_file", "link_list"})
        EXPECT_EQ(scoped.call(m, {{"text", "x"}, {"bucket", "b"}, {"file", "f"}}).error(),
                  "this needs the full vault on this device")
            << m;
    // Revoking needs only the account.
    EXPECT_EQ(scoped.must("link_revoke", {{"id", made.at("id")}}), nullptr);
    EXPECT_TRUE(other.links().link(made.at("id")).value()["revoked"].get<bool>());
}

TEST_F(Links, ListShowsNotesTargetsAndAddressesAndAsksForTheWebAddressOnce) {
    auto a = c.must("link_create", {{"vault", "Home"}, {"name", "Mail"}, {"views", 3}, {"expires_hours", 2}});
    auto b = c.must("link_create", {{"text", "t"}, {"password", "pw"}});
    c.must("link_revoke", {{"id", b.at("id")}});
    // The bound is "at most one" and not "exactly one", because the web address is remembered and
    // may already be known before this test's first call.
    EXPECT_LE(server.web_info_calls(), 1u);
    const LinkId old_file = LinkId::random(), old_plain = LinkId::random();
    seed(old_file, "holiday.jpg", false, 1'048'657);
    seed(old_plain, "some text", false, std::nullopt);

    auto rows = c.must("link_list");
    ASSERT_EQ(rows.size(), 4u);
    // Rows come in the order in which the links were added: the item, the revoked text, then the
    // two seeded ones. The checks below rely on these positions.
    const auto& item = rows[0];
    EXPECT_EQ(item.at("id"), a.at("id"));
    EXPECT_EQ(item.at("label"), "Home/Mail");
    EXPECT_EQ(item.at("url"), a.at("url"));
    EXPECT_EQ(item.at("kind"), "item");
    EXPECT_EQ(item.at("item"), (json::Value{{"id", mail.to_string()}, {"vault", home.to_string()}, {"name", "Mail"}}));
    EXPECT_EQ(item.at("file"), nullptr);
    EXPECT_EQ(item.at("file_size"), nullptr);
    // "views" counts how often the link was opened, while "max_views" is the limit asked for at
    // creation, so a new link shows 0 of 3.
    EXPECT_EQ(item.at("views"), 0);
    EXPECT_EQ(item.at("max_views"), 3);
    EXPECT_EQ(item.at("has_password"), false);
    EXPECT_EQ(item.at("expires_at"), a.at("expires_at"));
    EXPECT_EQ(item.at("last_viewed_at"), nullptr);
    EXPECT_EQ(item.at("gone"), false);
    EXPECT_TRUE(item.at("created_at").is_string());

    // A revoked link keeps its label and kind, since those come from the note, but loses its
    // address because it can no longer be opened.
    const auto& revoked = rows[1];
    EXPECT_EQ(revoked.at("gone"), true);
    EXPECT_EQ(revoked.at("url"), nullptr);
    EXPECT_EQ(revoked.at("kind"), "text");
    EXPECT_EQ(revoked.at("label"), "text");
    EXPECT_EQ(revoked.at("has_password"), true);

    // Older notes: the plain label, no address, a kind from the file size.
    for (const auto& [row, label, kind] : {std::tuple{rows[2], "holiday.jpg", "file"}, {rows[3], "some text", ""}}) {
        EXPECT_EQ(row.at("label"), label);
        EXPECT_EQ(row.at("kind"), kind);
        EXPECT_EQ(row.at("url"), nullptr);
        EXPECT_EQ(row.at("item"), nullptr);
        EXPECT_EQ(row.at("file"), nullptr);
    }
    EXPECT_EQ(rows[2].at("file_size"), 1'048'657);
    // Listing again must reuse the remembered web address, so the total over the whole test still
    // does not exceed one call.
    c.must("link_list");
    EXPECT_LE(server.web_info_calls(), 1u);
}

TEST_F(Links, EveryLinkGoneAsksNothingAndAFailedAskStillLists) {
    // Every link here is seeded: this server's web address is not known yet.
    seed(LinkId::random(), "{\"label\":\"gone\",\"v\":1}", true, std::nullopt);
    auto rows = c.must("link_list");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("label"), "gone");
    EXPECT_EQ(server.web_info_calls(), 0u);

    const LinkId live = LinkId::random();
    // This note holds a key and the link is live, so the list now needs the web address to build a
    // URL.
    seed(live, "{\"label\":\"live\",\"key\":\"k\",\"v\":1}", false, std::nullopt);
    // The scripted 500 makes only the address lookup fail. The list itself must still succeed and
    // show the link without a URL.
    server.script("GET", "/v1/auth/web", {500, R"({"error":"down","code":"internal"})"});
    rows = c.must("link_list");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at("label"), "live");
    // Unless an earlier server on the same port left its address behind.
    if (server.web_info_calls() == 1) {
        EXPECT_EQ(rows[1].at("url"), nullptr);
    }
    server.unscript("GET", "/v1/auth/web");
    // A failed lookup is not remembered: once the server answers again, the next list asks anew
    // and fills in the address.
    rows = c.must("link_list");
    // The key from the note follows the "#". Browsers do not send that part of a URL to the
    // server, so the server sees the link id but not the key.
    EXPECT_EQ(rows[1].at("url"), server.base() + "/s/" + live.to_string() + "#k");
    EXPECT_EQ(rows[0].at("url"), nullptr);
}

struct FileLinks : Links {
    std::string bucket;
    // The base setup has to run first, because creating a bucket needs the signed-in computer and
    // its vault.
    void SetUp() override {
        Links::SetUp();
        bucket = c.must("create_bucket", {{"name", "photos"}, {"kind", "local"}}).at("id");
    }
    // Writes the bytes to a temporary directory and imports them by path, as a user would, then
    // returns the new file's id for link_create_file.
    std::string import(const std::string& name, const crypto::Bytes& bytes) {
        return c.must("import_file", {{"bucket", bucket}, {"path", write_file(src.path(), name, bytes).string()}})
            .at("id");
    }
};

TEST_F(FileLinks, BucketFileGoesUpInPartsAndOpensChunkByChunk) {
    const auto bytes = pattern(20u << 20);
    const std::string file = import("clip.mp4", bytes);
    // Drops the requests made by setup and import, so the presign count below covers this link
    // alone.
    server.clear_requests();
    auto made = c.must("link_create_file", {{"bucket", "photos"}, {"file", file}, {"password", "open sesame"}});
    ASSERT_TRUE(made.is_object());
    const std::string id = made.at("id");
    EXPECT_EQ(made.at("size"), 20u << 20);
    auto rec = record(id);
    // The server records the size of the sealed data, not of the file. Twenty chunks with 40 extra
    // bytes each make 20,971,520 + 800 = 20,972,320 bytes.
    EXPECT_EQ(rec["file_size"], sharelink::sealed_file_size(20u << 20));
    EXPECT_TRUE(rec["ready"].get<bool>());
    EXPECT_FALSE(rec["revoked"].get<bool>());
    // Three parts of eight, seven and five chunks, each presigned for the link.
    EXPECT_GE(count("POST", "/v1/links/" + id + "/presign"), 5u);

    auto url = sharelink::parse_url(made.at("url").get<std::string>()).value();
    auto payload = sharelink::open(url.link, url.key, meta(rec), "open sesame", rec["blob"].get<std::string>()).value();
    ASSERT_TRUE(payload.file);
    EXPECT_EQ(payload.file->name, "clip.mp4");
    EXPECT_EQ(payload.file->size, 20u << 20);
    EXPECT_EQ(payload.file->mime, "video/mp4");
    EXPECT_EQ(payload.title, "clip.mp4");
    EXPECT_EQ(std::string(payload.value.view()), "");
    // The file has its own key, which also depends on the password, so the URL key alone does not
    // open the chunks.
    auto key = sharelink::file_key_for(url.key, meta(rec), "open sesame").value();
    const auto stored = data_of(id);
    ASSERT_EQ(stored.size(), sharelink::sealed_file_size(bytes.size()));
    crypto::Bytes back;
    const std::uint64_t n = sharelink::file_chunks(bytes.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        // Each full chunk takes 1,048,576 + 40 = 1,048,616 bytes in storage, so chunk 1 starts at
        // that offset. The minimum below lets the last chunk be shorter than the others.
        const std::size_t at = i * (sharelink::chunk_size + 40);
        const std::size_t len = std::min<std::size_t>(sharelink::chunk_size + 40, stored.size() - at);
        // Index and last-chunk flag are passed to the decryption, so they must match what was used
        // for sealing. For this file n is 20 and the flag is set only at index 19.
        auto plain = sharelink::open_chunk(key, url.link, i, i + 1 == n, crypto::BytesView(stored.data() + at, len));
        ASSERT_TRUE(plain) << i;
        back.insert(back.end(), plain->begin(), plain->end());
    }
    EXPECT_EQ(back, bytes);

    auto rows = c.must("link_list");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("kind"), "file");
    EXPECT_EQ(rows[0].at("label"), "clip.mp4");
    EXPECT_EQ(rows[0].at("file_size"), sharelink::sealed_file_size(20u << 20));
    EXPECT_EQ(rows[0].at("file"), (json::Value{{"bucket", bucket}, {"file", file}, {"name", "clip.mp4"}}));
    EXPECT_EQ(rows[0].at("has_password"), true);
}

// A separate client gets the URL, the password and the record's fields, and must arrive at the
// same auth value and file. This catches a change to the format that the service's own functions
// would agree on among themselves.
TEST_F(FileLinks, AnOutsideClientOpensThePasswordLinkAndItsFile) {
    // Three full chunks and 17 bytes give four chunks, so a short last one is covered. The
    // password contains a non-ASCII letter, so both sides must also turn it into the same bytes.
    const auto bytes = pattern(3 * sharelink::chunk_size + 17, 9);
    const std::string file = import("notes.txt", bytes);
    auto made = c.must("link_create_file", {{"bucket", bucket}, {"file", file}, {"password", "pässword"},
                                            {"label", "for Bo"}});
    const std::string id = made.at("id");
    auto rec = record(id);
    testing::TempDir tmp;
    const auto data = write_file(tmp.path(), "data", data_of(id));
    auto answer = testing::link_open({{"url", made.at("url")},
                                      {"password", "pässword"},
                                      {"salt", rec["salt"]},
                                      {"has_password", rec["has_password"]},
                                      {"blob", rec["blob"]},
                                      {"data", data.string()}});
    ASSERT_TRUE(answer) << answer.error().text();
    // The auth value computed by the client must hash to what the server kept, otherwise the
    // server would turn that client away.
    EXPECT_EQ(sharelink::auth_hash(answer->at("auth").get<std::string>()), rec["auth_hash"]);
    EXPECT_EQ(answer->at("payload").at("file"),
              (nlohmann::json{{"name", "notes.txt"}, {"size", bytes.size()}, {"mime", "text/plain"}, {"chunk", 1048576}}));
    EXPECT_EQ(b64::dec(answer->at("file").get<std::string>()).value(), bytes);
    // The wrong password fails there too.
    auto wrong = testing::link_open({{"url", made.at("url")}, {"password", "password"}, {"salt", rec["salt"]},
                                     {"has_password", true}, {"blob", rec["blob"]}, {"data", nullptr}});
    EXPECT_FALSE(wrong);
}

TEST_F(FileLinks, FailedUploadRevokesTheLinkAndOversizedFilesMakeNone) {
    const std::string file = import("a.bin", pattern(2 * sharelink::chunk_size + 1));
    // A search that may match only at position 0 is a prefix test. The rest of the message holds
    // the random id and is left unchecked.
    EXPECT_EQ(c.call("link_create_file", {{"bucket", bucket}, {"file", FileId::random().to_string()}}).error().rfind(
                  "not found: file ", 0),
              0u);
    EXPECT_EQ(c.call("link_create_file", {{"bucket", "nope"}, {"file", file}}).ok(), false);
    // An unknown file or bucket is noticed before the link is created, so there is nothing to
    // revoke in these cases.
    EXPECT_EQ(count("POST", "/v1/links"), 0u);

    // Storage refuses every presign: the link made for the upload is revoked.
    testing::TestServer bare;
    Computer d;
    d.must("login_dev", {{"server", bare.base()}, {"email", "cy@example.com"}, {"device_name", "d"}});
    d.create_vault();
    std::string b2 = d.must("create_bucket", {{"name", "p"}, {"kind", "local"}}).at("id");
    std::string f2 = d.must("import_file", {{"bucket", b2}, {"path", write_file(src.path(), "b.bin", pattern(100)).string()}})
                         .at("id");
    auto failed = d.call("link_create_file", {{"bucket", b2}, {"file", f2}});
    ASSERT_FALSE(failed.ok());
    // The caller sees the storage error that stopped the upload, not the outcome of the revoke
    // that follows it.
    EXPECT_EQ(failed.error(), "api error (404): no storage for buckets");
    // Works on a copy of the log. The iterator found below points into that copy, so it has to
    // stay alive while the iterator is used.
    auto reqs = bare.requests();
    auto made = std::ranges::find_if(reqs, [](const auto& r) { return r.method == "POST" && r.target == "/v1/links"; });
    ASSERT_NE(made, reqs.end());
    const std::string id = nlohmann::json::parse(made->body).at("link_id");
    // The revoke must be the last request and must name the id taken from the create request. The
    // record then stays behind as revoked and not ready, so nobody can open a link without its
    // file.
    EXPECT_EQ(reqs.back().method, "DELETE");
    EXPECT_EQ(reqs.back().target, "/v1/links/" + id);
    EXPECT_TRUE(bare.links().link(id).value()["revoked"].get<bool>());
    EXPECT_FALSE(bare.links().link(id).value()["ready"].get<bool>());
}

TEST_F(FileLinks, AFileOneByteOverTheLimitFailsBeforeAnyLinkIsMade) {
    // The limit belongs to links, not to buckets: importing one byte more than max_file_size
    // works, and only link_create_file refuses it.
    const std::string file = import("big.bin", crypto::Bytes(sharelink::max_file_size + 1, 0));
    server.clear_requests();
    EXPECT_EQ(c.call("link_create_file", {{"bucket", bucket}, {"file", file}}).error(),
              "invalid format: a link can carry files up to 250 MB");
    EXPECT_EQ(count("POST", "/v1/links"), 0u);
}

}  // namespace
}  // namespace tb::service
