/*
 * Checks share links from both ends: create builds a request and an address, parse_url reads the
 * address back, and the recipient functions must then reach the same keys, auth hash and payload
 * from the address key, the salt and the password. Links are created on one fixed clock and under
 * one owner key, so expiry edges and written times come out exact. The owner's sealed notes are
 * opened again with that key, or with a wrong one. File uploads run from an in-memory source into
 * a recording store, whose log pins the order and sizes of calls and whose object is decrypted
 * chunk by chunk. Expected JSON, error texts and derivation labels are spelled out in full, so a
 * change to the stored format or the wording fails here.
 */
#include "sharelink.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <map>

#include "b64.hpp"
#include "bucket.hpp"
#include "store_helpers.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::sharelink {
namespace {

using crypto::Bytes;
using store::helpers::run;

// This is 2027-01-15T08:00:00Z, which is why a link made for 3600 seconds must be written with
// 09:00:00Z in the request test.
const Time t0 = Time::from_unix(1'800'000'000);
// Must stay below t0: objects at namespace scope in one source file are initialized in the order
// they are defined.
const FixedClock clock0{t0};
// Drawn anew on each run, so sealed notes have to be checked by opening them and not against fixed
// text.
const Key32 note_key = label_key(Key32::random());
// In seconds, and signed, so that the lifetime table can also hold -1, an expiry before now.
constexpr std::int64_t day = 86'400;

LinkPayload text_payload(std::string value = "s3cret", std::string title = "t") {
    LinkPayload p;
    p.title = std::move(title);
    p.value = crypto::SecretString(value);
    return p;
}

// Fills in terms that are accepted (one view, one day, no password, a text target), so that a test
// names just the term it is about and a refusal can be put down to that term.
Result<NewLink> make(const LinkPayload& p, std::optional<std::string_view> password = {}, std::uint32_t views = 1,
                     Time expires = t0.plus_secs(day), std::string_view label = "label",
                     std::optional<LinkFor> target = LinkFor{LinkFor::Text{}}) {
    return create("https://web.example", p, password, views, expires, note_key, label, std::move(target), clock0);
}

// The two things a recipient needs besides the address, the blob and the password: the salt to
// derive with, and whether a password belongs in the derivation at all.
LinkMeta meta_of(const CreateLinkReq& r) { return {r.salt, r.has_password}; }

std::string text_of(const crypto::SecretBytes& b) { return {b.begin(), b.end()}; }

// Two 16-byte salts, filled with 7 and with 9, are compared with and without a password;
// inequality is checked on the enc, file and auth keys so that none of them can miss an input.
TEST(LinkDerive, PasswordAndSaltChangeEveryKeyAndShortSaltsAreRefused) {
    const Key32 key = Key32::random();
    const Bytes salt(16, 7);
    auto plain = derive(key, salt, std::nullopt).value();
    auto again = derive(key, Bytes(16, 9), std::nullopt).value();
    // Without a password the salt takes no part.
    EXPECT_EQ(plain.enc, again.enc);
    // Unpadded base64 of 32 bytes: 256 bits at 6 bits a character is 42.67, rounded up to 43.
    EXPECT_EQ(plain.auth.size(), 43u);
    auto pw = derive(key, salt, "pw").value();
    auto other_salt = derive(key, Bytes(16, 9), "pw").value();
    EXPECT_NE(pw.enc, plain.enc);
    EXPECT_NE(pw.file, other_salt.file);
    // The keys of one link must differ from each other too, not just from those of another link.
    EXPECT_NE(pw.enc, pw.file);
    EXPECT_NE(std::string(pw.auth.view()), std::string(other_salt.auth.view()));

    // The hash's own refusal, at 7 bytes but not at 8.
    auto short_salt = derive(key, Bytes(7, 1), "pw");
    ASSERT_FALSE(short_salt);
    EXPECT_EQ(short_salt.error().kind(), Error::Kind::Other);
    EXPECT_EQ(short_salt.error().message(), argon2_error_message(ARGON2_SALT_TOO_SHORT));
    EXPECT_TRUE(derive(key, Bytes(8, 1), "pw"));
    // Without a password Argon2 is not run, so the 7-byte salt refused above is no error here.
    EXPECT_TRUE(derive(key, Bytes(7, 1), std::nullopt));
}

// Guards links already handed out: any change to the cost settings, the order of steps or a label
// string would give other keys for the same address and password, and those links would stop
// opening.
TEST(LinkDerive, SchedulesKeysAsTheFormatSays) {
    // Re-derived here step by step from the format: Argon2id, then HKDF.
    const Key32 key = Key32::random();
    const Bytes salt(16, 3);
    Key32 s;
    // Two passes over 19,456 KiB with one lane; the second 2 is the length of "pw" and the 32 is
    // the output size. Changing any of these gives a different result.
    ASSERT_EQ(argon2id_hash_raw(2, 19'456, 1, "pw", 2, salt.data(), salt.size(), s.data(), 32), ARGON2_OK);
    // The address key goes in as key material and the Argon2 output as the second input, so both
    // the address and the password are needed to reach the root.
    const Key32 root = Key32::derive(key, s.bytes(), "tb/link/v1");
    auto keys = derive(key, salt, "pw").value();
    EXPECT_EQ(keys.enc, Key32::derive(root, "tambrel", "tb/link/enc"));
    EXPECT_EQ(keys.file, Key32::derive(root, "tambrel", "tb/link/file"));
    EXPECT_EQ(std::string(keys.auth.view()), b64::enc(Key32::derive(root, "tambrel", "tb/link/auth").bytes()));
    // With no password the fixed text "tambrel" stands where the Argon2 output would be; the steps
    // after the root are the same in both cases.
    const Key32 bare_root = Key32::derive(key, "tambrel", "tb/link/v1");
    EXPECT_EQ(derive(key, salt, std::nullopt)->enc, Key32::derive(bare_root, "tambrel", "tb/link/enc"));
    // The label key comes straight from the key given, under its own label, with no salt or
    // password involved.
    EXPECT_EQ(label_key(key), Key32::derive(key, "tambrel", "tb/link-label"));
}

TEST(LinkCreate, TermsAreCheckedAtTheirEdges) {
    struct Case {
        std::uint32_t views;
        std::int64_t lifetime;
        // Null means the terms must be accepted; otherwise this is the whole error text.
        const char* err;
    };
    // Views run from 1 to 100 inclusive. The lifetime must be above zero, and it may pass 30 days
    // by up to 300 seconds: 2,592,300 seconds is accepted, 2,592,301 is refused, although the
    // message speaks of 30 days.
    const Case cases[] = {
        {0, day, "invalid format: views must be 1\u2013100"},
        {101, day, "invalid format: views must be 1\u2013100"},
        {1, day, nullptr},
        {100, day, nullptr},
        {1, 0, "invalid format: a link can last at most 30 days"},
        {1, -1, "invalid format: a link can last at most 30 days"},
        {1, 30 * day, nullptr},
        {1, 30 * day + 300, nullptr},
        {1, 30 * day + 360, "invalid format: a link can last at most 30 days"},
    };
    for (const auto& c : cases) {
        auto r = make(text_payload(), std::nullopt, c.views, t0.plus_secs(c.lifetime));
        if (!c.err) {
            ASSERT_TRUE(r) << c.views << " " << c.lifetime << ": " << r.error().text();
            EXPECT_EQ(r->request.max_views, c.views);
        } else {
            ASSERT_FALSE(r) << c.views << " " << c.lifetime;
            EXPECT_EQ(r.error().text(), c.err) << c.views << " " << c.lifetime;
        }
    }
    // A second past the limit is already past it.
    EXPECT_FALSE(make(text_payload(), std::nullopt, 1, t0.plus_secs(30 * day + 301)));
    // An expiry within the same whole second as now still counts as later, whereas an expiry equal
    // to now, the lifetime 0 in the table, is refused.
    EXPECT_TRUE(make(text_payload(), std::nullopt, 1, Time{t0.secs, 1}));
}

TEST(LinkCreate, FileAndPayloadSizesAreCheckedAtTheirEdges) {
    struct Case {
        std::uint64_t size, chunk;
        const char* err;
    };
    // The size limit is 250 chunks of 1,048,576 bytes, which is 262,144,000, and one byte more is
    // refused. The chunk size must match exactly: both a larger and a smaller one are turned away,
    // even for a 10-byte file.
    const Case files[] = {
        {262'144'000, chunk_size, nullptr},
        {262'144'001, chunk_size, "invalid format: a link can carry files up to 250 MB"},
        {10, chunk_size + 1, "invalid format: unsupported chunk size"},
        {10, 65'536, "invalid format: unsupported chunk size"},
    };
    for (const auto& c : files) {
        // The value is empty here because the file is what is shared; an empty value has to be
        // accepted.
        LinkPayload p = text_payload("");
        p.file = LinkFile{"f.bin", c.size, "", c.chunk};
        auto r = make(p);
        if (!c.err) {
            ASSERT_TRUE(r) << c.size;
            // The request carries the size as stored, with the sealing overhead of each chunk, and
            // not the size of the plain file.
            EXPECT_EQ(r->request.file_size, sealed_file_size(c.size));
        } else {
            EXPECT_EQ(error_in(r).text(), c.err) << c.size;
        }
    }
    // {"title":"","value":"…"} is 23 bytes around the value.
    auto exact = text_payload(std::string(max_payload - 23, 'x'), "");
    EXPECT_EQ(json::to_text(exact).size(), max_payload);
    EXPECT_TRUE(make(exact));
    auto over = text_payload(std::string(max_payload - 22, 'x'), "");
    EXPECT_EQ(error_in(make(over)).text(), "invalid format: too much to share in one link (max 64 KiB)");
}

TEST(LinkCreate, RequestIsWrittenInItsKeyOrder) {
    auto link = make(text_payload(), "pw", 3, t0.plus_secs(3600)).value();
    const auto& r = link.request;
    // Compares the whole text, so it also proves that a link without a file writes no file size
    // member, and that has_password, max_views and expires_at stand between auth_hash and label.
    EXPECT_EQ(json::to_text(r),
              "{\"link_id\":\"" + r.link_id.to_string() + "\",\"blob\":\"" + r.blob + "\",\"salt\":\"" + r.salt +
                  "\",\"auth_hash\":\"" + r.auth_hash +
                  "\",\"has_password\":true,\"max_views\":3,\"expires_at\":\"2027-01-15T09:00:00Z\",\"label\":\"" +
                  r.label + "\"}");
    // 16 bytes in unpadded base64: 128 bits at 6 bits a character round up to 22.
    EXPECT_EQ(r.salt.size(), 22u);
    // 32 bytes as hex digits, in lower case as the next check requires.
    EXPECT_EQ(r.auth_hash.size(), 64u);
    EXPECT_EQ(r.auth_hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Every link draws its own id, key and salt.
    auto other = make(text_payload(), "pw", 3, t0.plus_secs(3600)).value();
    EXPECT_NE(other.request.link_id, r.link_id);
    EXPECT_NE(other.request.salt, r.salt);
    EXPECT_NE(std::string(other.url.view()), std::string(link.url.view()));
}

TEST(LinkCreate, AddressHasOneSlashBeforeSAndOpensWithItsKey) {
    // Three trailing slashes on the base must all go, or the address would hold an empty path
    // segment before the s.
    auto link = create("https://web.example///", text_payload(), std::nullopt, 1, t0.plus_secs(60), note_key, "x",
                       std::nullopt, clock0)
                    .value();
    const std::string url(link.url.view());
    const std::string id = link.request.link_id.to_string();
    ASSERT_TRUE(url.starts_with("https://web.example/s/" + id + "#")) << url;
    // 26 characters of id and 43 of key around the fixed part, with nothing else appended.
    EXPECT_EQ(url.size(), std::string("https://web.example/s/#").size() + 26 + 43);
    auto parsed = parse_url(url).value();
    EXPECT_EQ(parsed.base, "https://web.example");
    EXPECT_EQ(parsed.link, link.request.link_id);
    // The key stands after the #, in the URL fragment, which browsers do not send to the server;
    // the request has to carry everything else.
    EXPECT_EQ(url.substr(url.find('#') + 1), b64::enc(parsed.key.bytes()));
}

// Plays the recipient with just the parsed address, the meta and the blob. The optional members
// are filled in so that the comparison of whole payloads covers them as well.
TEST(LinkRecipient, PasswordLinkOpensOnlyWithItsPassword) {
    LinkPayload p = text_payload("the value", "Mail");
    p.username = "ana";
    p.url = "https://mail.example";
    p.note = crypto::SecretString("a note");
    auto link = make(p, "correct horse").value();
    ASSERT_TRUE(link.request.has_password);
    auto url = parse_url(std::string(link.url.view())).value();
    const LinkMeta meta = meta_of(link.request);

    auto auth = auth_for(url.key, meta, "correct horse").value();
    // The request holds the hash of the auth value and never the value itself; the recipient
    // derives the value and must arrive at the same hash.
    EXPECT_EQ(auth_hash(auth), link.request.auth_hash);
    EXPECT_EQ(open(url.link, url.key, meta, "correct horse", link.request.blob).value(), p);
    EXPECT_EQ(file_key_for(url.key, meta, "correct horse").value(), link.file_key);

    // A missing and an empty password are treated alike. auth_for refuses early with a message
    // that asks for the password, while open reports the same case as a Crypto error.
    for (std::optional<std::string_view> none : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
        EXPECT_EQ(error_in(auth_for(url.key, meta, none)).text(), "permission denied: this link needs a password");
        EXPECT_EQ(error_in(open(url.link, url.key, meta, none, link.request.blob)).kind(), Error::Kind::Crypto);
    }
    EXPECT_EQ(error_in(open(url.link, url.key, meta, "correct horsf", link.request.blob)).kind(), Error::Kind::Crypto);
    // A wrong password is no error in auth_for: it derives another value without complaint, and
    // the difference shows when the hashes are compared.
    EXPECT_NE(auth_hash(auth_for(url.key, meta, "correct horsf").value()), link.request.auth_hash);
    // The payload is bound to its link id.
    EXPECT_EQ(error_in(open(LinkId::random(), url.key, meta, "correct horse", link.request.blob)).kind(),
              Error::Kind::Crypto);
}

// Mirrors the rule on the recipient's side, where an empty password counts as none. If create took
// "" as a real password, has_password would be true and auth_for would refuse the one password
// that fits.
TEST(LinkRecipient, EmptyPasswordMakesALinkWithoutOne) {
    auto link = make(text_payload("v"), "").value();
    EXPECT_FALSE(link.request.has_password);
    auto url = parse_url(std::string(link.url.view())).value();
    const LinkMeta meta = meta_of(link.request);
    // Any password given for a link without one is left out.
    for (std::optional<std::string_view> pw : {std::optional<std::string_view>(), std::optional<std::string_view>("x")}) {
        EXPECT_EQ(auth_hash(auth_for(url.key, meta, pw).value()), link.request.auth_hash);
        EXPECT_EQ(std::string(open(url.link, url.key, meta, pw, link.request.blob)->value.view()), "v");
    }
    // Its keys use the fixed salt.
    auto bare = derive(url.key, b64::dec(link.request.salt).value(), std::nullopt).value();
    EXPECT_EQ(bare.file, link.file_key);
}

TEST(LinkRecipient, BadSaltOrBlobTextIsAFormatError) {
    auto link = make(text_payload()).value();
    auto url = parse_url(std::string(link.url.view())).value();
    // Two = signs would be the regular padding for 22 characters, but the reader takes the
    // unpadded form alone.
    LinkMeta padded{link.request.salt + "==", false};
    EXPECT_TRUE(error_in(auth_for(url.key, padded, std::nullopt)).text().starts_with("invalid format: base64: "));
    EXPECT_TRUE(error_in(file_key_for(url.key, padded, std::nullopt)).text().starts_with("invalid format: base64: "));
    EXPECT_TRUE(open(url.link, url.key, meta_of(link.request), std::nullopt, link.request.blob + "!")
                    .error()
                    .text()
                    .starts_with("invalid format: base64: "));
    // A changed blob fails in the cipher.
    std::string blob = link.request.blob;
    // Swaps one base64 letter for another, so decoding still succeeds and the failure has to come
    // from the cipher. Character 30 carries bits 180 to 185, inside bytes 22 and 23; the last
    // character could carry unused bits and would be a poor choice.
    blob[30] = blob[30] == 'A' ? 'B' : 'A';
    EXPECT_EQ(error_in(open(url.link, url.key, meta_of(link.request), std::nullopt, blob)).kind(), Error::Kind::Crypto);
}

TEST(LinkRecipient, ParseUrlTable) {
    const std::string id = LinkId::random().to_string();
    const std::string key = b64::enc(Key32::random().bytes());
    // One message serves all refusals, whichever part of the address was wrong.
    const std::string bad = "invalid format: not a tambrel share link (\u2026/s/ID#KEY)";
    struct Case {
        std::string text;
        const char* base;  // none: refused
    };
    std::string upper_id = id;
    for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Accepted rows show what is tolerated: white space around the address, slashes between id and
    // #, and an id in capitals. With two /s/ in the path the last one counts, so the first stays
    // in the base. Refused keys include 31 and 33 bytes, a padded key, and 42 characters plus =,
    // which has the right length but the wrong alphabet.
    const Case cases[] = {
        {"https://w.example/s/" + id + "#" + key, "https://w.example"},
        {" \t\nhttps://w.example/s/" + id + "#" + key + "\n ", "https://w.example"},
        {"https://w.example/s/" + id + "/#" + key, "https://w.example"},
        {"https://w.example/s/" + id + "///#" + key, "https://w.example"},
        {"https://w.example/s/x/s/" + id + "#" + key, "https://w.example/s/x"},
        {"https://w.example/s/" + upper_id + "#" + key, "https://w.example"},
        {"https://w.example/s/" + id + key, nullptr},
        {"https://w.example/" + id + "#" + key, nullptr},
        {"https://w.example/t/" + id + "#" + key, nullptr},
        {"https://w.example/s/" + id.substr(1) + "#" + key, nullptr},
        {"https://w.example/s/" + id + "a#" + key, nullptr},
        {"https://w.example/s/1" + id.substr(1) + "#" + key, nullptr},
        // A dotless i upper-cases to an ASCII I in the id reader.
        {"https://w.example/s/\u0131" + id.substr(1) + "#" + key, nullptr},
        {"https://w.example/s/" + id + "#" + b64::enc(Bytes(31, 1)), nullptr},
        {"https://w.example/s/" + id + "#" + b64::enc(Bytes(33, 1)), nullptr},
        {"https://w.example/s/" + id + "#" + key + "=", nullptr},
        {"https://w.example/s/" + id + "#" + key.substr(0, 42) + "=", nullptr},
        {"https://w.example/s/" + id + "#", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto r = parse_url(c.text);
        if (c.base) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(r->base, c.base) << c.text;
            // The id must come back in its original text even from the capitalized row.
            EXPECT_EQ(r->link.to_string(), id);
            EXPECT_EQ(b64::enc(r->key.bytes()), key);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text(), bad) << c.text;
        }
    }
}

TEST(OwnerNotes, NewNotesOpenWithTheirKeyAndTarget) {
    // The Item target carries its own id, vault and name, and the note must give all three back
    // through the equality check below.
    LinkFor item{LinkFor::Item{"item-id", "vault-id", "Mail"}};
    auto link = make(text_payload(), std::nullopt, 1, t0.plus_secs(day), "Home/Mail", item).value();
    auto note = open_note(note_key, link.request.link_id, link.request.label);
    EXPECT_EQ(note.label, "Home/Mail");
    EXPECT_EQ(note.v, 1);
    EXPECT_EQ(note.target, item);
    // The note keeps the link key, so the owner can rebuild the full address later. The base is
    // passed with a trailing slash to show that it is trimmed here as well as in create.
    EXPECT_EQ(note.url("https://web.example/", link.request.link_id), std::string(link.url.view()));
    EXPECT_EQ(open_label(note_key, link.request.link_id, link.request.label), "Home/Mail");
    // Another vault's key reads nothing.
    EXPECT_EQ(open_note(label_key(Key32::random()), link.request.link_id, link.request.label), OwnerNote{});
}

TEST(OwnerNotes, LabelKeepsItsFirst200Characters) {
    std::string label;
    for (int i = 0; i < 250; ++i) label += "\u00e9";  // two bytes each
    auto link = make(text_payload(), std::nullopt, 1, t0.plus_secs(day), label).value();
    auto note = open_note(note_key, link.request.link_id, link.request.label);
    // 200 characters of two bytes each. A limit counted in bytes would stop at 200 bytes, and in
    // other texts could cut a character in half.
    EXPECT_EQ(note.label.size(), 400u);
    EXPECT_EQ(note.label, label.substr(0, 400));
}

TEST(OwnerNotes, OlderPlainLabelsAndUnreadableNotes) {
    const LinkId link = LinkId::random();
    // Seals text of any form as a note. The last argument ties the result to the link id, so
    // passing another id gives a note that must not open for this link.
    auto sealed = [&](std::string_view plain, const LinkId& id) {
        return b64::enc(crypto::seal(note_key, plain, "tambrel/link-label/v1|" + id.to_string()));
    };
    auto old = open_note(note_key, link, sealed("Home/Mail", link));
    EXPECT_EQ(old.label, "Home/Mail");
    EXPECT_FALSE(old.key);
    EXPECT_FALSE(old.target);
    // Version 0 marks a plain label. Such a note has no key, so no address can be rebuilt from it.
    EXPECT_EQ(old.v, 0);
    EXPECT_EQ(old.url("https://w", link), std::nullopt);
    struct Case {
        std::string note;
        std::string label;
    };
    // The first row is valid JSON but has no v, so the whole text is kept as the label. The others
    // end in an empty label: bytes that are not UTF-8, a note sealed for another link, text that
    // is not base64, padded base64 and an empty string.
    const Case cases[] = {
        {sealed("{\"label\":\"x\",\"key\":\"k\"}", link), "{\"label\":\"x\",\"key\":\"k\"}"},  // v 0: older form
        {sealed("\xff\xfe", link), ""},
        {sealed("Home/Mail", LinkId::random()), ""},
        {"not base64!", ""},
        {sealed("Home/Mail", link) + "=", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto n = open_note(note_key, link, c.note);
        EXPECT_EQ(n.label, c.label) << c.note;
        EXPECT_FALSE(n.key);
        EXPECT_EQ(n.v, 0);
    }
}

TEST(LinkRecords, TargetsAndPayloadsInTheirKeyOrders) {
    struct Case {
        LinkFor target;
        const char* text;
    };
    // The kind member comes first and selects which other members follow; each row is written and
    // then read back.
    const Case cases[] = {
        {{LinkFor::Text{}}, R"({"kind":"text"})"},
        {{LinkFor::Item{"i", "v", "n"}}, R"({"kind":"item","id":"i","vault":"v","name":"n"})"},
        {{LinkFor::File{"b", "f", "n"}}, R"({"kind":"file","bucket":"b","file":"f","name":"n"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_text(c.target), c.text);
        EXPECT_EQ(json::from_text<LinkFor>(c.text).value(), c.target);
    }
    // An unknown kind is refused, and a known kind with a member left out names that member in the
    // error.
    EXPECT_FALSE(json::from_text<LinkFor>(R"({"kind":"vault","id":"i"})"));
    EXPECT_EQ(error_in(json::from_text<LinkFor>(R"({"kind":"item","id":"i","vault":"v"})")).text(),
              "json error: missing field `name`");

    LinkPayload p = text_payload("v", "t");
    // Optional members that are not set are left out and not written as null.
    EXPECT_EQ(json::to_text(p), R"({"title":"t","value":"v"})");
    p.username = "u";
    p.url = "l";
    p.note = crypto::SecretString("n");
    p.file = LinkFile{"a.bin", 5, "application/octet-stream", chunk_size};
    EXPECT_EQ(json::to_text(p),
              R"({"title":"t","value":"v","username":"u","url":"l","note":"n",)"
              R"("file":{"name":"a.bin","size":5,"mime":"application/octet-stream","chunk":1048576}})");
    // Title and mime may be missing and read as empty, while value is required. The chunk of 1 is
    // read without complaint, because the chunk size is checked in create and not by the JSON
    // reader.
    EXPECT_EQ(json::from_text<LinkPayload>(R"({"value":"v","file":{"name":"a","size":1,"chunk":1}})")->file->mime, "");
    EXPECT_EQ(json::from_text<LinkPayload>(R"({"value":"v"})")->title, "");
    EXPECT_EQ(error_in(json::from_text<LinkPayload>(R"({"title":"t"})")).text(), "json error: missing field `value`");
    OwnerNote n{"l", std::nullopt, std::nullopt, 1};
    EXPECT_EQ(json::to_text(n), R"({"label":"l","v":1})");
}

TEST(LinkRecords, LinkInfoRowsReadWithTheirOptionalMembers) {
    const std::string id = LinkId::random().to_string();
    // The row mixes a null member, a missing one and an unknown one: last_viewed_at and file_size
    // both read as unset, and extra is passed over.
    auto row = json::from_text<LinkInfo>(
                   R"({"link_id":")" + id +
                   R"(","label":"x","has_password":true,"max_views":3,"views":1,"created_at":"2026-01-02T03:04:05Z",)"
                   R"("expires_at":"2026-01-03T03:04:05Z","last_viewed_at":null,"gone":false,"extra":[1]})")
                   .value();
    EXPECT_EQ(row.link_id.to_string(), id);
    EXPECT_FALSE(row.last_viewed_at);
    EXPECT_FALSE(row.file_size);
    EXPECT_EQ(error_in(json::from_text<LinkInfo>(R"({"link_id":")" + id + R"(","label":"x"})")).text(),
              "json error: missing field `has_password`");
}

// ---- the link's file ----

TEST(LinkFiles, ChunkCountsAndStoredSizes) {
    struct Case {
        std::uint64_t size, chunks, stored;
    };
    // Each chunk adds 40 bytes, so stored = size + 40 * chunks: 1,048,577 bytes make 2 chunks and
    // 1,048,657 stored bytes. An empty file still has one chunk, sealed around nothing, so its end
    // can be verified too.
    const Case cases[] = {
        {0, 1, 40},
        {1, 1, 41},
        {1'048'576, 1, 1'048'616},
        {1'048'577, 2, 1'048'657},
        {8'388'608, 8, 8'388'928},
        {8'388'609, 9, 8'388'969},
        {262'144'000, 250, 262'154'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_chunks(c.size), c.chunks) << c.size;
        EXPECT_EQ(sealed_file_size(c.size), c.stored) << c.size;
    }
}

TEST(LinkFiles, ChunksAreBoundToTheirLinkPlaceAndEnd) {
    const Key32 key = Key32::random();
    const LinkId link = LinkId::random();
    auto c0 = seal_chunk(key, link, 0, false, Bytes{1, 2, 3});
    auto c1 = seal_chunk(key, link, 1, true, Bytes{4});
    // 3 bytes of content and 40 of overhead.
    EXPECT_EQ(c0.size(), 43u);
    EXPECT_EQ(open_chunk(key, link, 0, false, c0).value(), (crypto::SecretBytes{1, 2, 3}));
    EXPECT_EQ(open_chunk(key, link, 1, true, c1).value(), (crypto::SecretBytes{4}));
    struct Case {
        const char* what;
        // A reference, so c0, c1 and cut must outlive the table, as they do in this test.
        const Bytes& sealed;
        std::uint64_t index;
        bool last;
        LinkId link;
    };
    Bytes cut(c1.begin(), c1.end() - 1);
    // Each row changes the index, the last flag, the link or the length. The flag matters because
    // a file with its final chunks dropped would otherwise open as a shorter, complete one.
    const Case refused[] = {
        {"swapped to 1", c0, 1, true, link}, {"swapped to 0", c1, 0, false, link},
        {"last as not last", c1, 1, false, link}, {"not last as last", c0, 0, true, link},
        {"cut short", cut, 1, true, link},   {"other link", c0, 0, false, LinkId::random()},
    };
    for (const auto& c : refused)
        EXPECT_EQ(error_in(open_chunk(key, c.link, c.index, c.last, c.sealed)).kind(), Error::Kind::Crypto) << c.what;
    EXPECT_EQ(error_in(open_chunk(Key32::random(), link, 0, false, c0)).kind(), Error::Kind::Crypto);
}

// Predictable bytes for comparing a file after a round trip. The second term goes up by one every
// 4096 bytes: byte 0 is 0, and byte 4096 is 28,672 + 1, which is 1 after the cast.
Bytes pattern(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    return out;
}

// A source over bytes in memory that can come up short at one offset.
class MemorySource final : public bucket::ByteSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    // Both offsets are compared with the start of a read, so they must fall on a chunk boundary to
    // take effect. Left unset, they match no read.
    std::optional<std::uint64_t> short_at;
    std::optional<std::uint64_t> long_at;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads, progress_calls;

    Task<Result<Bytes>> read(std::uint64_t offset, std::uint64_t length) override {
        reads.emplace_back(offset, length);
        // The end is clamped to the data, so the last chunk may be shorter than asked for. The
        // offset is not clamped and must not lie beyond the data.
        std::uint64_t end = std::min<std::uint64_t>(bytes_.size(), offset + length);
        Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.begin() + static_cast<std::ptrdiff_t>(end));
        // One byte less than the file really has there, as if it had shrunk since its size was
        // taken; the next line imitates growth in the same way.
        if (short_at == offset) out.pop_back();
        if (long_at == offset) out.push_back(0);
        co_return out;
    }
    void progress(std::uint64_t done, std::uint64_t total) override { progress_calls.emplace_back(done, total); }

private:
    Bytes bytes_;
};

// Keeps what it is sent and logs every call; parts can be made to fail.
class RecordingStore final : public store::ObjectStore {
public:
    std::vector<std::string> log;
    std::map<std::string, Bytes> objects;
    std::optional<std::uint16_t> fail_part;
    bool fail_start = false;

    // This and the other reading calls, and del, add nothing to the log, so comparing logs speaks
    // for put and the multipart calls alone.
    Task<Result<Bytes>> get(std::string key) override { co_return objects.at(key); }
    Task<Result<Bytes>> get_range(std::string, std::uint64_t, std::uint64_t) override { co_return Bytes{}; }
    Task<Result<std::optional<std::uint64_t>>> head(std::string) override { co_return std::nullopt; }
    Task<Result<void>> put(std::string key, Bytes bytes) override {
        log.push_back("put " + key + " " + std::to_string(bytes.size()));
        objects[key] = std::move(bytes);
        co_return Result<void>{};
    }
    Task<Result<void>> del(std::string) override { co_return Result<void>{}; }
    Task<Result<std::vector<store::ObjectInfo>>> list(std::string) override {
        co_return std::vector<store::ObjectInfo>{};
    }
    Task<Result<std::string>> multipart_start(std::string key) override {
        // Logged before the failure check, here and in multipart_part, so the log also shows calls
        // that were refused.
        log.push_back("start " + key);
        if (fail_start) co_return fail(Error::Kind::Storage, "no start");
        co_return std::string("up1");
    }
    Task<Result<std::string>> multipart_part(std::string key, std::string id, std::uint16_t part,
                                             Bytes bytes) override {
        log.push_back("part " + key + " " + id + " " + std::to_string(part) + " " + std::to_string(bytes.size()));
        if (fail_part == part) co_return fail(Error::Kind::Storage, "part refused");
        parts[part] = std::move(bytes);
        co_return "tag" + std::to_string(part);
    }
    Task<Result<void>> multipart_complete(std::string key, std::string id, std::vector<std::string> tags) override {
        std::string line = "complete " + key + " " + id;
        Bytes whole;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            line += " " + tags[i];
            // Part numbers start at 1 while the tags are indexed from 0. The object is joined from
            // as many parts as there are tags, and at throws if one of those was never stored.
            const auto& p = parts.at(static_cast<std::uint16_t>(i + 1));
            whole.insert(whole.end(), p.begin(), p.end());
        }
        log.push_back(line);
        objects[key] = std::move(whole);
        co_return Result<void>{};
    }
    Task<Result<void>> multipart_abort(std::string key, std::string id) override {
        log.push_back("abort " + key + " " + id);
        // Fails every time, so a caller that let the abort's result replace the first error would
        // be found out.
        co_return fail(Error::Kind::Storage, "abort failed too");
    }

private:
    std::map<std::uint16_t, Bytes> parts;
};

// The recipient's reading of the "data" object, chunk by chunk.
Result<Bytes> read_back(const Bytes& stored, const Key32& key, const LinkId& link, std::uint64_t size) {
    const std::uint64_t n = file_chunks(size);
    const std::uint64_t sealed_chunk = chunk_size + crypto::seal_overhead;
    // Checked before any chunk is opened, because the views below are cut out by arithmetic and
    // would run past the buffer if it were shorter.
    if (stored.size() != sealed_file_size(size)) return fail(Error::Kind::Format, "stored size");
    Bytes out;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t at = i * sealed_chunk;
        // Full chunks have a fixed sealed size and the last one holds the rest: for 8,388,609
        // bytes n is 9 and the last length is 1 + 40 = 41. For an empty file it is 0 + 40.
        const std::uint64_t len = i + 1 < n ? sealed_chunk : size - (n - 1) * chunk_size + crypto::seal_overhead;
        auto plain = TRY(open_chunk(key, link, i, i + 1 == n, crypto::BytesView(stored.data() + at, len)));
        out.insert(out.end(), plain.begin(), plain.end());
    }
    return out;
}

TEST(LinkUpload, SmallFilesGoInOnePutAndLargerOnesInPartsOfEightChunks) {
    struct Case {
        std::uint64_t size;
        std::vector<std::string> log;
    };
    // Up to 8 chunks go in one put, and one byte more switches to multipart. A full part is 8 *
    // 1,048,616 = 8,388,928 bytes. 17 chunks and 5 bytes make 18 chunks, sent as 8, 8 and 2, the
    // last part being 1,048,616 + 45 = 1,048,661.
    const Case cases[] = {
        {0, {"put data 40"}},
        {1'048'576, {"put data 1048616"}},
        {1'048'577, {"put data 1048657"}},
        {8'388'608, {"put data 8388928"}},
        {8'388'609, {"start data", "part data up1 1 8388928", "part data up1 2 41", "complete data up1 tag1 tag2"}},
        {17 * chunk_size + 5,
         {"start data", "part data up1 1 8388928", "part data up1 2 8388928", "part data up1 3 1048661",
          "complete data up1 tag1 tag2 tag3"}},
    };
    const Key32 key = Key32::random();
    const LinkId link = LinkId::random();
    for (const auto& c : cases) {
        RecordingStore store;
        auto bytes = pattern(c.size);
        // The source receives a copy, so bytes stays intact for the comparison below.
        MemorySource source(bytes);
        ASSERT_TRUE(run(upload_to(store, link, key, c.size, source))) << c.size;
        EXPECT_EQ(store.log, c.log) << c.size;
        EXPECT_EQ(read_back(store.objects.at("data"), key, link, c.size).value(), bytes) << c.size;
        // One read per chunk, in order; none for an empty file.
        EXPECT_EQ(source.reads.size(), c.size == 0 ? 0 : file_chunks(c.size)) << c.size;
        for (std::size_t i = 0; i < source.reads.size(); ++i) EXPECT_EQ(source.reads[i].first, i * chunk_size);
        ASSERT_FALSE(source.progress_calls.empty());
        // Progress has to end on the full plain size, and an empty file still reports once, as 0
        // of 0.
        EXPECT_EQ(source.progress_calls.back(), std::make_pair(c.size, c.size)) << c.size;
    }
}

TEST(LinkUpload, ChangedSourceOrFailedPartAbortsTheUpload) {
    // 20 chunks make parts of 8, 8 and 4, so there is a first part, a middle one and a shorter
    // last one to fail in.
    const std::uint64_t size = 20 * chunk_size;
    const Key32 key = Key32::random();
    const LinkId link = LinkId::random();
    const std::string changed = "invalid format: the file changed while it was being shared";
    {
        RecordingStore store;
        MemorySource source(pattern(size));
        // Chunk 10 belongs to the second part, so part 1 is already stored when the change is
        // noticed; part 2 is never sent and the upload is aborted.
        source.short_at = 10 * chunk_size;
        auto r = run(upload_to(store, link, key, size, source));
        EXPECT_EQ(error_in(r).text(), changed);
        EXPECT_EQ(store.log, (std::vector<std::string>{"start data", "part data up1 1 8388928", "abort data up1"}));
        EXPECT_EQ(source.reads.size(), 11u);  // nothing read after the short chunk
    }
    {
        RecordingStore store;
        MemorySource source(pattern(size));
        // Chunk 17 lies in the third part. A chunk that is too long counts as a change just like
        // one that is too short.
        source.long_at = 17 * chunk_size;
        EXPECT_EQ(error_in(run(upload_to(store, link, key, size, source))).text(), changed);
        EXPECT_EQ(store.log.back(), "abort data up1");
    }
    {
        // A short chunk of a single put stops it before anything is sent.
        RecordingStore store;
        MemorySource source(pattern(3 * chunk_size));
        source.short_at = chunk_size;
        EXPECT_EQ(error_in(run(upload_to(store, link, key, 3 * chunk_size, source))).text(), changed);
        // A single put has no upload to abort, so the log must be empty and not hold an abort.
        EXPECT_TRUE(store.log.empty());
    }
    {
        RecordingStore store;
        store.fail_part = 2;
        MemorySource source(pattern(size));
        // The part's failure is returned, not the abort's.
        EXPECT_EQ(error_in(run(upload_to(store, link, key, size, source))).text(), "storage error: part refused");
        // The refused part is in the log and part 3 is not: the upload stops at the first failure
        // and then aborts.
        EXPECT_EQ(store.log,
                  (std::vector<std::string>{"start data", "part data up1 1 8388928", "part data up1 2 8388928",
                                            "abort data up1"}));
    }
    {
        RecordingStore store;
        store.fail_start = true;
        MemorySource source(pattern(size));
        EXPECT_EQ(error_in(run(upload_to(store, link, key, size, source))).text(), "storage error: no start");
        // No abort follows a failed start, since there is no upload id to abort.
        EXPECT_EQ(store.log, std::vector<std::string>{"start data"});
        // The start comes before the first read, so a store that refuses it costs no reading of
        // the file.
        EXPECT_TRUE(source.reads.empty());
    }
}

}  // namespace
}  // namespace tb::sharelink
