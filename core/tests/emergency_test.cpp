/*
 * Checks emergency access, in which a grantor seals a kit of keys to a grantee, who can then open
 * the grantor's items and read the grantor's buckets. The kit tests work in memory on People:
 * seal, edit the plaintext, reseal, open. From Grant on, a TestServer stands between two API
 * clients, and a kit travels from seal_pending through the service to emergency_access and
 * open_access. The bucket tests add a shared S3rver, which the grantor writes to and the grantee
 * reads through an EmergencyPresigner.
 */
#include "emergency.hpp"

#include <gtest/gtest.h>

#include "b64.hpp"
#include "block_on.hpp"
#include "bucket_fixture.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "s3.hpp"
#include "s3rver.hpp"
#include "seal.hpp"
#include "test_server.hpp"
#include "testing.hpp"
#include "vault.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::emergency {
namespace {

// Blocks on the shared runtime until the task ends or the wait limit is reached. A default
// argument is evaluated at the call, so block_on is given the location of the test line and not of
// this helper.
template <class T>
T run(Task<T> t, std::source_location at = std::source_location::current()) {
    return testing::block_on(testing::shared_runtime(), std::move(t), testing::wait_limit, at);
}

using J = nlohmann::json;

crypto::BytesView bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Members are initialised in the order they are declared, so the master keys have to stay above
// the identities derived from them.
struct People {
    keys::MasterKey grantor_mk = keys::MasterKey::generate();
    keys::MasterKey grantee_mk = keys::MasterKey::generate();
    keys::Identity grantor = grantor_mk.identity();
    keys::Identity grantee = grantee_mk.identity();
    BucketNames names{{BucketId::random().to_string(), "Photos"}};

    std::string kit() const { return seal_kit(grantor_mk, "u-a", "u-b", grantee.pub(), names).value(); }
    // The signed plaintext of a kit sealed to the grantee, as a tree.
    J plaintext(const std::string& sealed) const {
        auto raw = b64::dec(sealed).value();
        auto pub = grantee.pub();
        auto text = seal::open_with_aad(grantee.x25519_secret(), bytes_of(info_label), pub.x25519, raw).value();
        return J::parse(std::string(text.begin(), text.end()));
    }
    // Seals text to the grantee under the same label as a real kit, without touching the signature
    // inside. An edited plaintext therefore still decrypts, and the test reaches the checks on its
    // contents.
    std::string reseal(const std::string& text) const {
        auto pub = grantee.pub();
        return b64::enc(seal::seal_to(pub.x25519, bytes_of(info_label), bytes_of(text)).value());
    }
    Result<OpenedKit> open(const std::string& sealed) const {
        return open_kit_full(sealed, "u-a", "u-b", grantee, grantor.pub());
    }
};

// open_kit gives just the items key, while open_kit_full also returns the files key and the bucket
// names.
TEST(Kit, OpensWithTheKeysItCarries) {
    People p;
    auto opened = p.open(p.kit()).value();
    EXPECT_EQ(opened.items_key, p.grantor_mk.secrets_key());
    ASSERT_TRUE(opened.files_key);
    EXPECT_EQ(*opened.files_key, p.grantor_mk.bucket_wrap_key());
    EXPECT_EQ(opened.bucket_names, p.names);
    EXPECT_EQ(open_kit(p.kit(), "u-a", "u-b", p.grantee, p.grantor.pub()).value(), p.grantor_mk.secrets_key());
}

TEST(Kit, IsWrittenInTableOrderAndReadBackToTheSignedBytes) {
    People p;
    auto signed_kit = p.plaintext(p.kit());
    // The parsed tree holds its keys sorted, so the order found in the text below comes from
    // writing the typed Kit and not from the input. The order matters because the signature is
    // checked over the rewritten kit, which is why the reordered case in the next test still
    // opens.
    auto kit = json::from_value<Kit>(signed_kit["kit"]).value();
    std::string text = json::to_text(kit);
    EXPECT_TRUE(text.starts_with(R"({"grantor_user_id":"u-a","grantee_user_id":"u-b","grantor":{"x25519":)")) << text;
    EXPECT_LT(text.find("\"items_key\""), text.find("\"files_key\""));
    EXPECT_LT(text.find("\"files_key\""), text.find("\"bucket_names\""));
    EXPECT_LT(text.find("\"bucket_names\""), text.find("\"issued_at\""));
}

TEST(Kit, OpensWhateverTheLayoutButNotWhenAValueChanged) {
    People p;
    std::string sealed = p.kit();
    J plain = p.plaintext(sealed);
    struct Case {
        const char* what;
        // Takes the tree by value, so no edit carries over to the next case.
        std::function<std::string(J)> edit;
        const char* err;  // null: opens
    };
    const Case cases[] = {
        // dump() writes the keys in another (sorted) order
        {"reordered", [](J j) { return j.dump(); }, nullptr},
        {"white space", [](J j) { return j.dump(2); }, nullptr},
        {"unknown keys",
         [](J j) {
             // Neither key has a field in the types that are read, so both are dropped and the
             // signed bytes stay the same.
             j["kit"]["extra"] = 1;
             j["more"] = "x";
             return j.dump();
         },
         nullptr},
        {"bucket name",
         [](J j) {
             j["kit"]["bucket_names"].begin().value() = "Photos2";
             return j.dump();
         },
         "signature verification failed: bad signature"},
        {"time",
         [](J j) {
             j["kit"]["issued_at"] = "2020-01-01T00:00:00Z";
             return j.dump();
         },
         "signature verification failed: bad signature"},
        {"items key",
         [](J j) {
             // A well-formed key of 32 bytes, so that the signature is what catches the change and
             // not a length check.
             j["kit"]["items_key"] = b64::enc(crypto::random_bytes(32));
             return j.dump();
         },
         "signature verification failed: bad signature"},
        {"other grantee user",
         [](J j) {
             // This breaks the signature as well; the error shows that the addressee is compared
             // first.
             j["kit"]["grantee_user_id"] = "u-c";
             return j.dump();
         },
         "signature verification failed: the emergency key is addressed to someone else"},
        {"other grantor user",
         [](J j) {
             j["kit"]["grantor_user_id"] = "u-c";
             return j.dump();
         },
         "signature verification failed: the emergency key is addressed to someone else"},
        {"other grantee identity",
         [](J j) {
             j["kit"]["grantee"]["ed25519"] = b64::enc(crypto::random_bytes(32));
             return j.dump();
         },
         "signature verification failed: the emergency key is addressed to someone else"},
        {"missing items key",
         [](J j) {
             // Fails while the text is parsed, before the addressee or the signature is looked at.
             j["kit"].erase("items_key");
             return j.dump();
         },
         "json error: missing field `items_key`"},
    };
    for (const auto& c : cases) {
        auto r = p.open(p.reseal(c.edit(plain)));
        if (!c.err) EXPECT_TRUE(r.has_value()) << c.what << ": " << error_in(r).text();
        else EXPECT_EQ(r ? std::string("opened") : r.error().text(), c.err) << c.what;
    }
}

TEST(Kit, RefusesTheWrongPeopleAndBrokenTexts) {
    People p;
    std::string sealed = p.kit();
    auto someone = keys::MasterKey::generate().identity();
    EXPECT_EQ(error_in(open_kit_full(sealed, "u-a", "u-b", p.grantee, someone.pub())).text(),
              "signature verification failed: the emergency key does not belong to that person");
    EXPECT_EQ(error_in(open_kit_full(sealed, "u-x", "u-b", p.grantee, p.grantor.pub())).text(),
              "signature verification failed: the emergency key is addressed to someone else");
    EXPECT_EQ(error_in(open_kit_full(sealed, "u-a", "u-x", p.grantee, p.grantor.pub())).text(),
              "signature verification failed: the emergency key is addressed to someone else");
    // sealed to the contact's earlier identity
    EXPECT_EQ(error_in(open_kit_full(sealed, "u-a", "u-b", someone, p.grantor.pub())).text(),
              "decryption failed or data was tampered with");
    // These three go through the layers from the outside in: base64, then decryption, which 20
    // random bytes do not pass, then JSON, where an array stands in place of the signed kit.
    EXPECT_TRUE(error_in(p.open("not base64!")).text().starts_with("invalid format: base64: "));
    EXPECT_EQ(error_in(p.open(b64::enc(crypto::random_bytes(20)))).text(), "decryption failed or data was tampered with");
    EXPECT_TRUE(error_in(p.open(p.reseal("[]"))).is(Error::Kind::Json));
}

// Builds the signed kit by hand, since People::kit() fills in both optional parts.
TEST(Kit, WithoutFilesKeyOrNamesOpensWithNeither) {
    People p;
    SignedKit sk;
    sk.kit.grantor_user_id = "u-a";
    sk.kit.grantee_user_id = "u-b";
    sk.kit.grantor = p.grantor.pub();
    sk.kit.grantee = p.grantee.pub();
    sk.kit.items_key = crypto::SecretString(b64::enc(p.grantor_mk.secrets_key().bytes()));
    sk.kit.issued_at = Time::from_unix(1700000000);
    std::string kit_text = json::to_text(sk.kit);
    EXPECT_EQ(kit_text.find("files_key"), std::string::npos);
    EXPECT_EQ(kit_text.find("bucket_names"), std::string::npos);
    // Signing comes after the last field is set, because a later change would make the signature
    // wrong. For the same reason the kit is signed again below once its items key is replaced.
    sk.sig = p.grantor.sign(signing_bytes(sk.kit).value());
    auto opened = p.open(p.reseal(json::to_text(sk))).value();
    EXPECT_FALSE(opened.files_key);
    EXPECT_TRUE(opened.bucket_names.empty());
    // a key of the wrong length is the crypto error, after the signature
    sk.kit.items_key = crypto::SecretString(b64::enc(crypto::random_bytes(31)));
    // The signature over the 31-byte key is valid, so what fails here is the length of the key.
    sk.sig = p.grantor.sign(signing_bytes(sk.kit).value());
    EXPECT_EQ(error_in(p.open(p.reseal(json::to_text(sk)))).text(), "decryption failed or data was tampered with");
}

vault::BucketRecord bucket(std::string name, vault::Role role, vault::Backend::Type type) {
    vault::BucketRecord b;
    b.id = BucketId::random();
    b.name = std::move(name);
    b.role = role;
    b.backend.type = type;
    return b;
}

TEST(BucketNames, ListOwnedServiceBucketsOnly) {
    auto [cfg, mk] = vault::VaultConfig::create("desk");
    auto [empty, empty_digest] = bucket_names(cfg);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty_digest, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    using T = vault::Backend::Type;
    // Indices 0 and 4 qualify, and both stay despite the equal name because entries go by bucket
    // id. Index 1 fails on the role, 2 and 3 on the backend.
    cfg.buckets = {bucket("Photos", vault::Role::owner, T::platform), bucket("Shared", vault::Role::reader, T::platform),
                   bucket("Local", vault::Role::owner, T::local), bucket("Own S3", vault::Role::owner, T::s3),
                   bucket("Photos", vault::Role::owner, T::platform)};
    auto [names, digest] = bucket_names(cfg);
    EXPECT_EQ(names, (BucketNames{{cfg.buckets[0].id.to_string(), "Photos"}, {cfg.buckets[4].id.to_string(), "Photos"}}));
    EXPECT_EQ(digest, store::hex(crypto::sha256(bytes_of(json::to_text(names)))));
    // Renaming a bucket that is not listed leaves the digest as it was, while renaming a listed
    // one, as done below, changes it.
    for (std::size_t i : {1, 2, 3}) {
        auto renamed = cfg;
        renamed.buckets[i].name = "Renamed";
        EXPECT_EQ(bucket_names(renamed).second, digest) << i;
    }
    auto renamed = cfg;
    renamed.buckets[0].name = "Renamed";
    EXPECT_NE(bucket_names(renamed).second, digest);
}

TEST(Contacts, AnUnknownStatusFailsTheWholeList) {
    auto contact = [](const char* status) {
        return J{{"id", "r1"},    {"grantor_user_id", "u-a"}, {"email", "b@x"},
                    {"wait_days", 3}, {"status", status},          {"sealed", false},
                    {"created_at", "2024-01-01T00:00:00Z"}};
    };
    for (const char* s : {"invited", "ready", "waiting", "granted"}) {
        auto r = json::from_value<ContactsResp>({{"trusted", {contact(s)}}, {"trusted_by", J::array()}});
        ASSERT_TRUE(r) << s;
        EXPECT_EQ(status_name(r->trusted[0].status), s);
    }
    // The first entry is valid; the second alone makes the whole reply fail, so a contact with an
    // unknown status is reported and not silently dropped.
    auto bad = json::from_text<ContactsResp>(
        J{{"trusted", {contact("ready"), contact("pending")}}, {"trusted_by", J::array()}}.dump());
    EXPECT_EQ(error_in(bad).text(),
              "json error: unknown variant `pending`, expected one of `invited`, `ready`, `waiting`, `granted`");
    EXPECT_FALSE(json::from_value<ContactsResp>({{"trusted", {contact("Ready")}}, {"trusted_by", J::array()}}));
}

// The grantor's synced form of one vault with one slot holding `items`.
struct Synced {
    secrets::SecretsBook book;
    ProjectId vault;
    EnvId env;
};

Synced synced_vault(const Key32& items_key) {
    Synced s;
    auto [vault, env] = s.book.default_vault().value();
    s.vault = vault;
    s.env = env;
    auto& data = s.book.projects.at(vault).env_data_mut(env);
    secrets::SecretItem item;
    item.value = "hunter2";
    data.items.emplace("mail", item);
    return s;
}

// Builds the chain that open_access has to follow: the items key opens the manifest, the manifest
// holds the slot's key, and that key opens the blob. The blob is sealed with its vault id, slot id
// and version 4, the same version that the entry states. The project's version 7 comes back as
// remote_version in the Access test.
J synced_json(const Synced& s, const Key32& items_key) {
    const auto& p = s.book.projects.at(s.vault);
    const auto& meta = p.manifest.envs.at(s.env);
    auto key = meta.current_key().value();
    J envs = J::array();
    envs.push_back({{"env_id", s.env.to_string()},
                    {"version", 4},
                    {"key_id", meta.key_id().value()},
                    {"blob", b64::enc(secrets::EnvData::seal(p.envs.at(s.env), key, s.vault, s.env, 4))},
                    {"updated_at", "2024-01-01T00:00:00Z"}});
    J project = {{"project_id", s.vault.to_string()},
                    {"version", 7},
                    {"manifest", b64::enc(secrets::Manifest::seal(p.manifest, items_key))},
                    {"updated_at", "2024-01-01T00:00:00Z"}};
    return J::array({{{"project", project}, {"envs", envs}}});
}

// A missing account or identity is left out of the object, not written as null.
J contact_record(std::string id, std::string grantor, std::optional<std::string> grantee,
                    std::optional<keys::IdentityPublic> identity, const char* status, bool sealed) {
    J c = {{"id", id},        {"grantor_user_id", grantor}, {"email", "b@x"},  {"wait_days", 2},
              {"status", status}, {"sealed", sealed},          {"created_at", "2024-01-01T00:00:00Z"}};
    if (grantee) c["grantee_user_id"] = *grantee;
    if (identity) c["identity"] = json::to_value(*identity);
    return c;
}

// What the owner would have confirmed: every contact's account and identity as listed.
Pins confirmed_as_listed(const std::vector<ContactInfo>& contacts) {
    // Pins go by contact id. A contact without an account or an identity gets none, as there is
    // nothing to confirm.
    Pins pins;
    for (const auto& c : contacts)
        if (c.grantee_user_id && c.identity) pins.emplace(c.id, vault::Grantee{*c.grantee_user_id, *c.identity});
    return pins;
}

// The order of members matters: the server must exist before accounts are added, and each client
// needs its token. The service's user ids here are "u-a@x" and "u-b@x", so tests on Grant pass
// those and not the "u-a" and "u-b" that People::kit() uses.
struct Grant {
    testing::TestServer server;
    People p;
    std::string grantor_token = server.add_account("a@x");
    std::string grantee_token = server.add_account("b@x");
    api::ApiClient grantor_api = api::ApiClient::make(server.base(), crypto::SecretString(grantor_token));
    api::ApiClient grantee_api = api::ApiClient::make(server.base(), crypto::SecretString(grantee_token));

    Grant() {
        run(grantor_api.put_identity(p.grantor.pub())).value();
        run(grantee_api.put_identity(p.grantee.pub())).value();
        // The space in "rel 1" makes the checks on request targets cover percent-encoding: it has
        // to arrive as rel%201. The contact is granted but not yet sealed, so seal_pending has a
        // kit to upload.
        server.add_contact(contact_record("rel 1", "u-a@x", "u-b@x", p.grantee.pub(), "granted", false));
    }
};

// Runs the full path: the grantor's synced data and kit go to the service, and the grantee opens
// both from one reply. Of the three slots sent, one survives.
TEST(Access, OpensTheGrantorsVaultsThroughTheService) {
    Grant g;
    auto items_key = g.p.grantor_mk.secrets_key();
    auto s = synced_vault(items_key);
    J projects = synced_json(s, items_key);
    // a slot the manifest does not know and a key id it does not hold are left out
    projects[0]["envs"].push_back({{"env_id", EnvId::random().to_string()}, {"version", 1}, {"key_id", "00"},
                                   {"blob", ""}, {"updated_at", "2024-01-01T00:00:00Z"}});
    // Copies the valid slot and changes just the key id, so that is the reason it is left out.
    J unknown_key = projects[0]["envs"][0];
    unknown_key["key_id"] = "ffffffffffffffff";
    projects[0]["envs"].push_back(unknown_key);
    g.server.set_synced("u-a@x", projects);
    auto contacts = run(g.grantor_api.emergency_contacts()).value();
    ASSERT_EQ(contacts.trusted.size(), 1u);
    EXPECT_EQ(run(seal_pending(g.grantor_api, g.p.grantor_mk, "u-a@x", contacts.trusted,
                                   confirmed_as_listed(contacts.trusted), {}, false)).value(), 1u);
    EXPECT_EQ(g.server.last().target, "/v1/emergency/rel%201/kit");

    auto access = run(g.grantee_api.emergency_access("rel 1")).value();
    auto book = open_access(access, "u-b@x", g.p.grantee).value();
    ASSERT_EQ(book.projects.size(), 1u);
    const auto& vault = book.projects.at(s.vault);
    EXPECT_EQ(vault.remote_version, 7);
    ASSERT_EQ(vault.envs.size(), 1u);
    const auto& data = vault.envs.at(s.env);
    EXPECT_EQ(data.items.at("mail").value, "hunter2");
    EXPECT_EQ(data.project_name, vault.manifest.name);
    EXPECT_TRUE(data.is_default);

    // a manifest that does not open fails the whole
    auto other = synced_json(synced_vault(items_key), keys::MasterKey::generate().secrets_key());
    // The project that opened before is still first in the list, so the error shows that
    // open_access returns no partial book: a slot may be skipped, a manifest may not.
    access.projects.push_back(json::from_value<EmergencyProject>(other[0]).value());
    EXPECT_EQ(error_in(open_access(access, "u-b@x", g.p.grantee)).text(), "decryption failed or data was tampered with");
}

TEST(SealPending, SealsOnlyWhoCanReceiveAKit) {
    Grant g;
    auto id = g.p.grantee.pub();
    g.server.add_contact(contact_record("sealed", "u-a@x", "u-b@x", id, "ready", true));
    g.server.add_contact(contact_record("invited", "u-a@x", std::nullopt, std::nullopt, "invited", false));
    g.server.add_contact(contact_record("no-identity", "u-a@x", "u-c@x", std::nullopt, "ready", false));
    g.server.add_contact(contact_record("other", "u-z@x", "u-b@x", id, "ready", false));
    auto contacts = run(g.grantor_api.emergency_contacts()).value().trusted;
    // another grantor's contact is not listed for this grantor; pass it anyway
    contacts.push_back(json::from_value<ContactInfo>(g.server.contact("other")).value());
    // One upload, for "rel 1": "sealed" is marked as having its kit, "invited" has no account,
    // "no-identity" has no key to seal to, and "other" belongs to another grantor. A pin for
    // "other" is passed as well, so it is the grantor id that rules it out.
    EXPECT_EQ(run(seal_pending(g.grantor_api, g.p.grantor_mk, "u-a@x", contacts, confirmed_as_listed(contacts), {}, false)).value(), 1u);
    EXPECT_TRUE(g.server.kit_of("rel 1"));
    EXPECT_FALSE(g.server.kit_of("sealed"));
    // With true as the last argument, a contact already marked as sealed is sealed again, which
    // makes two: "rel 1" and "sealed".
    EXPECT_EQ(run(seal_pending(g.grantor_api, g.p.grantor_mk, "u-a@x", contacts, confirmed_as_listed(contacts), {}, true)).value(), 2u);
    EXPECT_TRUE(g.server.kit_of("sealed"));
    for (const char* never : {"invited", "no-identity", "other"}) EXPECT_FALSE(g.server.kit_of(never)) << never;
    // the kit the service keeps opens for the grantee
    EXPECT_TRUE(open_kit_full(*g.server.kit_of("sealed"), "u-a@x", "u-b@x", g.p.grantee, g.p.grantor.pub()));
}

// An identity listed by the service is not enough: the pin must match both the account and the
// identity. The true passed as last argument below does not override this.
TEST(SealPending, AListedIdentityIsSealedToOnlyAsConfirmed) {
    Grant g;
    const auto listed = g.p.grantee.pub();
    const auto other = keys::MasterKey::generate().identity().pub();
    struct Case {
        const char* name;
        std::optional<vault::Grantee> pin;  // under "rel 1"
        bool sealed;
    };
    const Case cases[] = {
        {"no pin", std::nullopt, false},
        {"another identity pinned", vault::Grantee{"u-b@x", other}, false},
        {"another account pinned", vault::Grantee{"u-c@x", listed}, false},
        {"as listed", vault::Grantee{"u-b@x", listed}, true},
    };
    auto contacts = run(g.grantor_api.emergency_contacts()).value().trusted;
    for (const auto& k : cases) {
        // Empties the request log so that the count below covers this case alone.
        g.server.clear_requests();
        Pins pins;
        if (k.pin) pins.emplace("rel 1", *k.pin);
        // a pin under another relationship id covers nothing
        pins.emplace("rel 9", vault::Grantee{"u-b@x", listed});
        auto r = run(seal_pending(g.grantor_api, g.p.grantor_mk, "u-a@x", contacts, pins, {}, true));
        EXPECT_EQ(r.value(), k.sealed ? 1u : 0u) << k.name;
        // An unconfirmed contact is no error: the call succeeds with 0 and sends nothing.
        EXPECT_EQ(g.server.request_count(), k.sealed ? 1u : 0u) << k.name;
        ASSERT_EQ(confirmed(contacts[0], pins), k.sealed) << k.name;
        // A missing pin is not a change. identity_changed holds where a pin exists and differs, be
        // it in the account or in the identity.
        EXPECT_EQ(identity_changed(contacts[0], pins), k.pin && !k.sealed) << k.name;
    }
}

TEST(SealPending, StopsAtTheFirstFailedUpload) {
    Grant g;
    auto id = g.p.grantee.pub();
    g.server.add_contact(contact_record("rel 2", "u-a@x", "u-b@x", id, "ready", false));
    g.server.add_contact(contact_record("rel 3", "u-a@x", "u-b@x", id, "ready", false));
    // Contacts are taken in list order, so "rel 1" is uploaded, "rel 2" fails and "rel 3" is not
    // tried. The kit stored before the failure stays; nothing is rolled back.
    g.server.script("PUT", "/v1/emergency/rel%202/kit", {500, R"({"error":"down","code":"internal"})"});
    auto contacts = run(g.grantor_api.emergency_contacts()).value().trusted;
    auto r = run(seal_pending(g.grantor_api, g.p.grantor_mk, "u-a@x", contacts, confirmed_as_listed(contacts), {}, false));
    EXPECT_EQ(error_in(r).text(), "api error (500): down");
    EXPECT_TRUE(g.server.kit_of("rel 1"));
    EXPECT_FALSE(g.server.kit_of("rel 3"));
    // an empty 2xx reply is not a contact record
    g.server.script("PUT", "/v1/emergency/rel%202/kit", {200, ""});
    EXPECT_TRUE(error_in(run(seal_pending(g.grantor_api, g.p.grantor_mk, "u-a@x", contacts, confirmed_as_listed(contacts), {}, false))).is(Error::Kind::Json));
}

TEST(EmergencyPresigner, ReadsAGrantorsBucketOnS3rver) {
    Grant g;
    auto& s3 = testing::S3rver::shared();
    // The S3rver is shared, so a random prefix keeps these objects apart from those of other
    // tests.
    std::string prefix = "emergency-" + BucketId::random().to_string() + "/";
    g.server.presign_with(s3.config(prefix));
    BucketId bucket = BucketId::random();
    run(g.grantor_api.create_bucket(bucket)).value();
    auto owner = store::platform_store(g.grantor_api, bucket);
    run(owner->put("f/one", crypto::Bytes{1, 2, 3})).value();

    auto presigner = std::make_shared<EmergencyPresigner>(g.grantee_api, "rel 1", bucket);
    auto reader = store::S3Store::make(presigner);
    EXPECT_EQ(run(reader->get("f/one")).value(), (crypto::Bytes{1, 2, 3}));
    EXPECT_EQ(run(reader->head("f/one")).value(), 3u);
    auto listed = run(reader->list("f/")).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].key, "f/one");
    EXPECT_EQ(g.server.last().target, "/v1/emergency/rel%201/buckets/" + bucket.to_string() + "/presign");

    // Resets the log so that the zero checked below proves that writes are refused locally, before
    // the service is asked.
    g.server.clear_requests();
    // One write in the batch refuses the whole batch, the read with it.
    std::vector<store::S3Op> mixed{store::S3Op::Get{"f/one"}, store::S3Op::Put{"f/two", 3}};
    EXPECT_EQ(error_in(run(presigner->presign(mixed))).text(), "permission denied: emergency access is read-only");
    EXPECT_EQ(error_in(run(reader->put("f/two", crypto::Bytes{4}))).text(),
              "permission denied: emergency access is read-only");
    EXPECT_EQ(g.server.request_count(), 0u);

    // An empty batch is not answered locally: it still goes to the service, with an empty ops
    // list.
    EXPECT_TRUE(run(presigner->presign({})).value().empty());
    EXPECT_EQ(g.server.last().body, R"({"ops":[]})");
}

TEST(EmergencyBucket, OpensAGrantorsBucketReadOnlyWithTheFilesKey) {
    Grant g;
    auto& s3 = testing::S3rver::shared();
    g.server.presign_with(s3.config("emergency-" + BucketId::random().to_string() + "/"));
    testing::BucketFixture fx;
    // Has to come before lay_out and add_key, so that the bucket is made under the grantor's
    // master key, whose identity and wrap key open_bucket is given below.
    fx.master = g.p.grantor_mk;
    run(g.grantor_api.create_bucket(fx.id)).value();
    auto owner = store::platform_store(g.grantor_api, fx.id);
    fx.lay_out(*owner);
    auto key1 = Key32::random();
    fx.add_key(*owner, 1, key1);

    auto b = run(open_bucket(g.grantee_api, "rel 1", fx.id, g.p.grantor.pub(), g.p.grantor_mk.bucket_wrap_key()))
                 .value();
    // Key 0 is the fixture's own and key 1 the one added above; the single files key unwraps both.
    EXPECT_EQ(b->keys(), (bucket::Keyring{{0, fx.key0}, {1, key1}}));
    EXPECT_EQ(b->id(), fx.id);
    EXPECT_EQ(b->owner(), g.p.grantor.pub());
    // Read-only holds on two levels: the bucket has no writer, and the store beneath it refuses a
    // put as well.
    EXPECT_FALSE(b->writer());
    EXPECT_EQ(g.server.last().target, "/v1/emergency/rel%201/buckets/" + fx.id.to_string() + "/presign");
    EXPECT_EQ(error_in(run(b->store()->put("f/x", crypto::Bytes{1}))).text(),
              "permission denied: emergency access is read-only");

    // a files key of someone else does not unwrap the bucket keys
    auto other = keys::MasterKey::generate().bucket_wrap_key();
    EXPECT_TRUE(error_in(run(open_bucket(g.grantee_api, "rel 1", fx.id, g.p.grantor.pub(), other))).is(Error::Kind::Crypto));
    // the manifest is checked: a bucket that names another owner is refused
    auto stranger = keys::MasterKey::generate().identity().pub();
    // The files key is the right one here, so the refusal comes from the owner check and has the
    // kind Signature, not Crypto.
    EXPECT_TRUE(run(open_bucket(g.grantee_api, "rel 1", fx.id, stranger, g.p.grantor_mk.bucket_wrap_key()))
                    .error()
                    .is(Error::Kind::Signature));
    // The right keys do not help once the contact is no longer granted: the service itself answers
    // 403.
    g.server.update_contact("rel 1", {{"status", "waiting"}});
    EXPECT_EQ(run(open_bucket(g.grantee_api, "rel 1", fx.id, g.p.grantor.pub(), g.p.grantor_mk.bucket_wrap_key()))
                  .error()
                  .text(),
              "api error (403): access is not granted");
}

TEST(EmergencyPresigner, TheServiceDecidesWhoMayRead) {
    Grant g;
    g.server.update_contact("rel 1", {{"status", "waiting"}});
    EmergencyPresigner presigner(g.grantee_api, "rel 1", BucketId::random());
    // A read passes the presigner's own check, so this refusal comes from the service.
    auto r = run(presigner.presign({store::S3Op::Get{"x"}}));
    EXPECT_EQ(error_in(r).text(), "api error (403): access is not granted");
    // In a URL path ".." means the parent segment, so it cannot serve as a relationship id. The
    // Format error comes even for an empty batch.
    EmergencyPresigner dotted(g.grantee_api, "..", BucketId::random());
    EXPECT_TRUE(error_in(run(dotted.presign({}))).is(Error::Kind::Format));
}

}  // namespace
}  // namespace tb::emergency
