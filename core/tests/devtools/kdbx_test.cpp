/*
 * Checks the KDBX and KeePass 1 reader and the KDBX 4 writer from four sides: fixture files made
 * by other tools, damaged or costly input that must be refused, written databases read back, and
 * other programs opening what the writer made. Helpers near the top walk the raw header without
 * the reader, so a test can confirm what a file really asks for or edit one setting in place. An
 * edited 4.x header needs its checksum renewed before it is opened, or it is refused before the
 * edited setting is looked at. Fixtures and written files share one password.
 */
#include "devtools/kdbx.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <ctime>
#include <tuple>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <sodium.h>

#include "peers.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::devtools::kdbx {
namespace {

namespace fs = std::filesystem;
using crypto::Bytes;

// The fixtures and the databases written below all use this one, so a refusal under another
// password can be told from a broken file.
constexpr std::string_view password = "fixture password";

fs::path fixtures() {
    const char* root = std::getenv("TB_SOURCE_DIR");
    return fs::path(root ? root : ".") / "core/tests/fixtures/kdbx";
}

// Gives no bytes for a file that can't be opened and reports nothing itself.
Bytes read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes fixture(std::string_view name) { return read(fixtures() / name); }

struct Made {
    std::string file;
    std::string version;  // header bytes 8-11 as a little-endian number, hex
    std::string kdf;      // key derivation UUID, hex
};

// Reads three words at a time, separated by white space, and stops at the first incomplete record.
// A manifest that can't be opened gives an empty list.
std::vector<Made> manifest(std::string_view name) {
    std::ifstream in(fixtures() / name);
    std::vector<Made> out;
    Made m;
    while (in >> m.file >> m.version >> m.kdf) out.push_back(m);
    return out;
}

std::string hex(std::span<const std::uint8_t> b) {
    std::string s;
    for (auto x : b) s += fmt::format("{:02x}", x);
    return s;
}

// Starts at the last byte and shifts, so the first byte ends up lowest: the bytes 00 00 04 00 give
// 0x00040000, which is how version 4.0 reads (minor number first, then major). Needs n of at most
// 8 and that many readable bytes.
std::uint64_t le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

// Our own walk of a KDBX header, independent of the reader: where each
// field's data starts and how long it is.
struct HeaderField {
    // Offsets count from the start of the file, so they can be used directly for reading or for
    // overwriting in place.
    std::size_t at, size;
};
std::map<int, HeaderField> header_fields(const Bytes& f, std::size_t* end = nullptr) {
    std::map<int, HeaderField> out;
    // The major version at bytes 10-11 decides the width of each size: 4 bytes from version 4 on,
    // 2 before. In a 4.x file the first field has its id at 12, its size at 13-16 and its data
    // from 17.
    std::size_t size_len = le(f.data() + 10, 2) >= 4 ? 4 : 2, at = 12;
    for (;;) {
        int id = f.at(at);
        std::size_t size = le(f.data() + at + 1, size_len);
        // A repeated id keeps the last position seen.
        out[id] = {at + 1 + size_len, size};
        at += 1 + size_len + size;
        if (id == 0) break;
    }
    // The end field's own data has been stepped over by now, so this is the first byte after the
    // header: the checksum in 4.x, the encrypted body in 3.x.
    if (end) *end = at;
    return out;
}

// Where the value of a key-derivation setting sits in the file.
HeaderField kdf_setting(const Bytes& f, std::string_view key) {
    // Field 11 exists in 4.x headers only; for a 3.x file this lookup throws.
    auto dict = header_fields(f).at(11);
    // Two bytes of dictionary version come before the items. Each item is a type byte, a 4-byte
    // key length, the key, a 4-byte value length and the value, and a type of 0 ends the list.
    std::size_t at = dict.at + 2;
    while (f.at(at) != 0) {
        std::size_t klen = le(f.data() + at + 1, 4);
        std::string k(f.begin() + at + 5, f.begin() + at + 5 + klen);
        std::size_t vlen = le(f.data() + at + 5 + klen, 4);
        // The value follows 1 + 4 + 4 fixed bytes and the key. For "M", with a key length of 1, it
        // starts 10 bytes after the item's type byte.
        if (k == key) return {at + 9 + klen, vlen};
        at += 9 + klen + vlen;
    }
    throw std::runtime_error("no such setting");
}

std::string header_kdf(const Bytes& f) {
    // A 3.x header doesn't name its derivation, as AES-KDF is the only one it has, so the id that
    // 4.x uses for AES-KDF stands for it.
    if (le(f.data() + 10, 2) < 4) return "c9d9f39a628a4460bf740d08c18a4fea";
    auto u = kdf_setting(f, "$UUID");
    return hex(std::span(f).subspan(u.at, u.size));
}

// Writes a new header checksum after the header was edited.
void fix_checksum(Bytes& f) {
    // Works on 4.x files only, where the 32 bytes after the header are its SHA-256. The keyed MAC
    // behind them is left alone, so an edited file passes the checksum and is then stopped at the
    // key check.
    std::size_t end = 0;
    header_fields(f, &end);
    crypto_hash_sha256(f.data() + end, f.data(), end);
}

Database opened(std::string_view name) {
    auto r = open(fixture(name), password);
    EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().message);
    // After a failure the empty database lets the caller's checks run and fail instead of touching
    // a result that isn't there.
    return r ? std::move(*r) : Database{};
}

// Looks at direct children only and gives the first match. The pointer leads into the given group,
// so it is good only while that group lives and its list is unchanged.
const Group* group(const Group& g, std::string_view name) {
    for (const auto& c : g.groups)
        if (c.name == name) return &c;
    return nullptr;
}

// Entries without a title are passed over. As with group(), the result points into the group that
// was searched.
const Entry* entry(const Group& g, std::string_view title) {
    for (const auto& e : g.entries)
        if (auto t = e.field("Title"); t && t->value.view() == title) return &e;
    return nullptr;
}

std::string value(const Entry& e, std::string_view name) {
    auto f = e.field(name);
    // The marker keeps a field that isn't there apart from one that is there and empty, which the
    // fixtures also contain.
    return f ? std::string(f->value.view()) : "<absent>";
}

bool is_protected(const Entry& e, std::string_view name) {
    auto f = e.field(name);
    // An absent field counts as unprotected, so a check for false means something only beside a
    // check of the value.
    return f && f->protect;
}

std::vector<std::string> names(const std::vector<Group>& gs) {
    std::vector<std::string> out;
    for (const auto& g : gs) out.push_back(g.name);
    return out;
}

// Throws on text that doesn't parse, which ends the test.
Time at(std::string_view text) { return Time::parse(text).value(); }

// The tree every File::KDBX fixture holds.
void expect_file_kdbx_tree(const Database& db, const std::string& name) {
    SCOPED_TRACE(name);
    // File::KDBX writes its own name whatever the script sets.
    ASSERT_TRUE(db.meta.generator);
    EXPECT_TRUE(db.meta.generator->starts_with("File::KDBX/0.906 ")) << *db.meta.generator;
    EXPECT_EQ(db.meta.name, "Fixture <db>");
    EXPECT_EQ(db.root.name, "Root");
    ASSERT_EQ(db.root.entries.size(), 1u);
    const Entry& top = db.root.entries[0];
    EXPECT_EQ(value(top, "Title"), "Top");
    EXPECT_EQ(value(top, "UserName"), "alice");
    // The history's protected values come first in the document.
    EXPECT_EQ(value(top, "Password"), "top password");
    EXPECT_TRUE(is_protected(top, "Password"));
    EXPECT_EQ(value(top, "URL"), "https://example.com/");
    EXPECT_FALSE(is_protected(top, "URL"));
    EXPECT_EQ(value(top, "Notes"), "line one\nline two & <three>");
    EXPECT_EQ(value(top, "Secret field"), "hidden custom");
    EXPECT_TRUE(is_protected(top, "Secret field"));
    EXPECT_EQ(value(top, "Plain field"), "shown custom");
    EXPECT_FALSE(is_protected(top, "Plain field"));
    EXPECT_EQ(top.tags, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(top.last_modified, at("2023-04-05T06:07:08Z"));

    // The whole list is compared, order included, so a caller whose file has further groups at the
    // root must take them out first.
    EXPECT_EQ(names(db.root.groups), (std::vector<std::string>{"Web", "Empty"}));
    const Group* web = group(db.root, "Web");
    ASSERT_TRUE(web);
    ASSERT_EQ(web->entries.size(), 1u);
    EXPECT_EQ(value(web->entries[0], "Title"), "\u00dcn\u00efc\u00f8d\u00e9 \u2713");
    // The empty password has to read as a present field; an absent one would give "<absent>".
    EXPECT_EQ(value(web->entries[0], "Password"), "");
    const Group* deep = group(*web, "Deep");
    ASSERT_TRUE(deep);
    const Entry* d = entry(*deep, "Deep entry");
    ASSERT_TRUE(d);
    EXPECT_EQ(value(*d, "Password"), "deep password");
    EXPECT_EQ(value(*d, "UserName"), "bob");
    EXPECT_TRUE(group(db.root, "Empty")->entries.empty());
    EXPECT_NE(db.root.uuid, Uuid{});
    EXPECT_NE(web->uuid, deep->uuid);
}

TEST(KdbxFixtures, FileKdbxFilesOfEveryVersionKdfAndCipherReadTheSameTree) {
    auto made = manifest("file_kdbx.manifest");
    std::set<std::string> seen;
    for (const auto& m : made) {
        Bytes f = fixture(m.file);
        // The version is read from bytes 8-11 through a raw pointer, so a short or unreadable file
        // has to stop the test first.
        ASSERT_GE(f.size(), 12u) << m.file;
        EXPECT_EQ(fmt::format("{:08x}", le(f.data() + 8, 4)), m.version) << m.file;
        EXPECT_EQ(header_kdf(f), m.kdf) << m.file;
        expect_file_kdbx_tree(opened(m.file), m.file);
        // The set folds files that differ only in cipher or compression into one pair, so the
        // comparison below is about coverage and the count after it about the number of files.
        seen.insert(m.version + " " + m.kdf);
    }
    // Each version with each key derivation, so a tool that quietly wrote
    // another version or derivation fails here.
    std::set<std::string> want;
    for (auto v : {"00040000", "00040001"})
        for (auto k : {"c9d9f39a628a4460bf740d08c18a4fea", "ef636ddf8c29444b91f7a9a403e30a0c",
                       "9e298b1956db4773b23dfc3ec6f0a1e6"})
            want.insert(fmt::format("{} {}", v, k));
    want.insert("00030001 c9d9f39a628a4460bf740d08c18a4fea");
    EXPECT_EQ(seen, want);
    // Two 4.x versions, three derivations, three ciphers, and each with and without compression
    // make 36 files; the single 3.1 file makes 37.
    EXPECT_EQ(made.size(), 2u * 3 * 3 * 2 + 1);
}

TEST(KdbxFixtures, PykeepassAdditionsReadWithTheirRecycleBin) {
    Bytes f = fixture("pykeepass40-argon2id.kdbx");
    EXPECT_EQ(le(f.data() + 8, 4), 0x00040000u);
    EXPECT_EQ(header_kdf(f), "9e298b1956db4773b23dfc3ec6f0a1e6");
    Database db = opened("pykeepass40-argon2id.kdbx");
    // The shared check wants exactly "Web" and "Empty" at the root, so it gets a copy with the two
    // added groups removed. The original keeps them for the checks that follow.
    expect_file_kdbx_tree(Database{db.meta, [&] {
                                       Group g = db.root;
                                       std::erase_if(g.groups, [](const Group& c) {
                                           return c.name == "Py group" || c.name == "Recycle Bin";
                                       });
                                       return g;
                                   }()},
                          "pykeepass");
    const Group* py = group(db.root, "Py group");
    ASSERT_TRUE(py);
    const Entry* e = entry(*py, "Py entry");
    ASSERT_TRUE(e);
    EXPECT_EQ(value(*e, "UserName"), "carol");
    EXPECT_EQ(value(*e, "Password"), "py password");
    EXPECT_TRUE(is_protected(*e, "Password"));
    EXPECT_EQ(value(*e, "Py secret"), "py protected value");
    EXPECT_TRUE(is_protected(*e, "Py secret"));
    EXPECT_EQ(value(*e, "Py plain"), "py plain value");
    EXPECT_FALSE(is_protected(*e, "Py plain"));
    const Group* bin = group(db.root, "Recycle Bin");
    ASSERT_TRUE(bin);
    ASSERT_TRUE(db.meta.recycle_bin);
    // The bin is identified by its UUID in the metadata, not by its name, so the two have to
    // agree.
    EXPECT_EQ(*db.meta.recycle_bin, bin->uuid);
    ASSERT_TRUE(entry(*bin, "Doomed"));
    EXPECT_EQ(value(*entry(*bin, "Doomed"), "Password"), "doomed password");
}

TEST(KdbxFixtures, KeepassxcFilesReadAsKdbx31) {
    for (const auto& m : manifest("keepassxc.manifest")) {
        Bytes f = fixture(m.file);
        EXPECT_EQ(fmt::format("{:08x}", le(f.data() + 8, 4)), m.version) << m.file;
        EXPECT_EQ(header_kdf(f), m.kdf);
    }
    // Both files hold the same tree, so one set of checks serves for both; the trace tells which
    // of them failed.
    for (auto name : {"keepassxc.kdbx", "keepassxc-import31.kdbx"}) {
        SCOPED_TRACE(name);
        Database db = opened(name);
        const Entry* root_entry = entry(db.root, "Root entry");
        ASSERT_TRUE(root_entry);
        EXPECT_EQ(value(*root_entry, "UserName"), "root");
        EXPECT_EQ(value(*root_entry, "Password"), "root password");
        EXPECT_TRUE(is_protected(*root_entry, "Password"));
        EXPECT_TRUE(root_entry->last_modified);
        EXPECT_EQ(names(db.root.groups), (std::vector<std::string>{"Mail"}));
        const Group* work = group(*group(db.root, "Mail"), "Work");
        ASSERT_TRUE(work);
        const Entry* kx = entry(*work, "Kx entry");
        ASSERT_TRUE(kx);
        EXPECT_EQ(value(*kx, "UserName"), "erin");
        EXPECT_EQ(value(*kx, "Password"), "kx password");
        EXPECT_EQ(value(*kx, "URL"), "https://kx.example/");
        EXPECT_EQ(value(*kx, "Notes"), "kx notes");
        EXPECT_EQ(db.meta.generator, "KeePassXC");
    }
}

TEST(KdbxFixtures, KeePass1GroupLevelsBecomeATreeAndMetaStreamsAreSkipped) {
    // KeePass 1 stores its groups as a flat list with a level number for each. "Subsub", two steps
    // below "General", shows that the levels are turned into real nesting.
    Database db = opened("keepass1.kdb");
    EXPECT_EQ(names(db.root.groups), (std::vector<std::string>{"General", "Other"}));
    const Group* general = group(db.root, "General");
    ASSERT_TRUE(general);
    ASSERT_EQ(general->entries.size(), 1u);  // the meta-stream entry is not one
    const Entry& top = general->entries[0];
    EXPECT_EQ(value(top, "Title"), "Top entry");
    EXPECT_EQ(value(top, "UserName"), "frank");
    EXPECT_EQ(value(top, "Password"), "kp1 password");
    // The old format has no protection flag per field, so the reader has to mark the password
    // itself.
    EXPECT_TRUE(is_protected(top, "Password"));
    EXPECT_EQ(value(top, "URL"), "https://kp1.example/");
    EXPECT_EQ(value(top, "Notes"), "kp1 notes\nsecond line");
    EXPECT_EQ(top.last_modified, at("2022-03-04T05:06:07Z"));
    const Group* sub = group(*general, "Sub");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->entries.empty());
    const Group* subsub = group(*sub, "Subsub");
    ASSERT_TRUE(subsub);
    ASSERT_TRUE(entry(*subsub, "Deep entry"));
    EXPECT_EQ(value(*entry(*subsub, "Deep entry"), "Password"), "deep kp1 password");
    ASSERT_TRUE(entry(*group(db.root, "Other"), "Other entry"));
}

// --- refusals ------------------------------------------------------------------

void expect_outcome(const Bytes& f, std::string_view pw, Outcome want, std::string_view what,
                    const Limits& limits = {}) {
    // The outcome can be read only from a failed result, so a file that opens ends this helper
    // before error() is touched.
    auto r = open(f, pw, limits);
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().outcome, want) << what << ": " << r.error().message;
}

TEST(KdbxOutcomes, AWrongPasswordOrAMissingKeyFileIsTheKeyOutcome) {
    for (auto name : {"fk40-argon2id-chacha20-gz.kdbx", "fk41-aeskdf-twofish.kdbx", "fk31-aeskdf-aes-gz.kdbx",
                      "keepassxc.kdbx", "keepass1.kdb", "pykeepass40-argon2id.kdbx"}) {
        // The password is wrong in its last letter alone. An empty one must end in the same
        // outcome and not be treated as a case of its own.
        expect_outcome(fixture(name), "fixture passwore", Outcome::WrongKey, name);
        expect_outcome(fixture(name), "", Outcome::WrongKey, name);
        // The counterpart: the same file opens with the right password, so the two refusals above
        // come from the key and not from the file.
        EXPECT_TRUE(open(fixture(name), password).has_value()) << name;
    }
    // The password is right here, but this file also needs a key file, and that is reported the
    // same way as a wrong password.
    expect_outcome(fixture("keepassxc-keyfile.kdbx"), password, Outcome::WrongKey, "key file");
}

TEST(KdbxOutcomes, OnlyMajorVersionsThreeAndFourAreSupported) {
    struct Case {
        const char* file;
        std::uint16_t major;
        bool opens;
    };
    // Each file is also run with the major version it already has. That rewrite changes nothing
    // and must still open, which shows that the refusals come from the number alone.
    const Case cases[] = {
        {"fk40-aeskdf-aes.kdbx", 2, false}, {"fk40-aeskdf-aes.kdbx", 5, false}, {"fk40-aeskdf-aes.kdbx", 4, true},
        {"fk31-aeskdf-aes-gz.kdbx", 2, false}, {"fk31-aeskdf-aes-gz.kdbx", 5, false},
        {"fk31-aeskdf-aes-gz.kdbx", 3, true},
    };
    for (const auto& c : cases) {
        Bytes f = fixture(c.file);
        // The header checksum isn't renewed, so for the 4.x file getting Unsupported also shows
        // that the version is looked at before the checksum; otherwise the file would count as
        // damaged.
        f[10] = static_cast<std::uint8_t>(c.major);
        f[11] = 0;
        if (c.opens) EXPECT_TRUE(open(f, password).has_value()) << c.file << " " << c.major;
        else expect_outcome(f, password, Outcome::Unsupported, fmt::format("{} major {}", c.file, c.major));
    }
    Bytes pre = fixture("fk31-aeskdf-aes-gz.kdbx");
    // Byte 4 is the lowest byte of the second signature word, which is 0x67 in the supported
    // files.
    pre[4] = 0x66;  // the KDBX 2 pre-release signature
    expect_outcome(pre, password, Outcome::Unsupported, "pre-release");
}

TEST(KdbxOutcomes, TruncatedFilesAreRefused) {
    for (auto name : {"fk40-aeskdf-aes.kdbx", "fk40-aeskdf-chacha20-gz.kdbx", "fk31-aeskdf-aes-gz.kdbx",
                      "keepass1.kdb"}) {
        Bytes f = fixture(name);
        // Runs over every proper prefix, from the empty file to one byte short of the whole. Only
        // the refusal is checked, since the outcome may differ with the place of the cut.
        for (std::size_t n = 0; n < f.size(); ++n) {
            auto r = open(std::span(f).first(n), password);
            ASSERT_FALSE(r.has_value()) << name << " cut to " << n;
        }
    }
}

TEST(KdbxOutcomes, EveryFlippedByteOfAKdbx4FileIsRefused) {
    for (auto name : {"fk40-aeskdf-aes.kdbx", "fk41-aeskdf-chacha20-gz.kdbx"}) {
        Bytes f = fixture(name);
        // Holds the files to AES-KDF. The loops below open the file twice for each of its bytes,
        // so the cost of one derivation is multiplied by that number.
        ASSERT_EQ(header_kdf(f), "c9d9f39a628a4460bf740d08c18a4fea");
        for (std::size_t i = 0; i < f.size(); ++i) {
            // The lowest and the highest bit of each byte. In KDBX 4 the header is covered by a
            // checksum and a MAC, and each block of the body by a MAC of its own, so no byte can
            // change unnoticed.
            for (std::uint8_t mask : {0x01, 0x80}) {
                f[i] ^= mask;
                auto r = open(f, password);
                // The byte is put back before the check, so each round starts from the intact file
                // and changes one bit only.
                f[i] ^= mask;
                ASSERT_FALSE(r.has_value()) << name << " byte " << i << " mask " << int(mask);
            }
        }
    }
}

TEST(KdbxOutcomes, NotAKeePassFileIsDamaged) {
    // These are the first three bytes of a genuine signature, so the file is refused for being too
    // short and not for a wrong start.
    expect_outcome(Bytes{0x03, 0xd9, 0xa2}, password, Outcome::Damaged, "three bytes");
    Bytes f = fixture("fk40-aeskdf-aes.kdbx");
    f[0] ^= 1;
    expect_outcome(f, password, Outcome::Damaged, "signature");
}

// Overwrites as many bytes as the field already has, so nothing behind it moves and the header's
// sizes stay true. Bits of the value beyond that width are dropped: 17 in a 4-byte field becomes
// 11 00 00 00 in hex.
void set_le(Bytes& f, HeaderField at, std::uint64_t v) {
    for (std::size_t i = 0; i < at.size; ++i) f[at.at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each limit is named in the refusal, and is checked before the derivation:
// the limits' own values would take hours or the whole machine.
TEST(KdbxLimits, KeyDerivationSettingsPastTheLimitsAreRefusedByName) {
    struct Case {
        const char* file;
        std::vector<std::pair<const char*, std::uint64_t>> set;
        Outcome outcome;
        const char* says;
    };
    constexpr auto costly = Outcome::TooCostly, damaged = Outcome::Damaged;
    // Several values would look harmless if cut to a narrower type: 4 GiB of memory and 2^32
    // rounds become 0 in 32 bits, and 257 lanes become 1 in 8. The product is bounded as well: 1
    // GiB times 9 passes is 9 GiB, past the limit of 8 GiB, though the memory alone is just
    // allowed. With 4 GiB and 17 passes both bounds are broken and the memory is the one named.
    // Zero lanes and an unknown version count as damage, not as cost.
    const Case cases[] = {
        {"fk40-argon2id-aes.kdbx", {{"M", (1ull << 30) + 1024}}, costly, "Argon2 memory of 1073742848 bytes is past the limit of 1073741824"},
        {"fk40-argon2id-aes.kdbx", {{"M", 4ull << 30}}, costly, "Argon2 memory of 4294967296 bytes is past the limit"},
        {"fk40-argon2d-aes.kdbx", {{"M", 8ull << 30}}, costly, "Argon2 memory of 8589934592 bytes is past the limit"},
        {"fk40-argon2id-aes.kdbx", {{"P", 17}}, costly, "Argon2 parallelism of 17 is past the limit of 16"},
        {"fk40-argon2id-aes.kdbx", {{"P", 257}}, costly, "Argon2 parallelism of 257 is past the limit of 16"},
        {"fk40-argon2id-aes.kdbx", {{"P", 0}}, damaged, "Argon2 parallelism of 0 is out of range"},
        {"fk40-argon2id-aes.kdbx", {{"M", 1ull << 30}, {"I", 9}}, costly, "Argon2 memory times iterations is past the limit of 8589934592"},
        {"fk40-argon2d-aes.kdbx", {{"M", 512ull << 20}, {"I", 17}}, costly, "Argon2 memory times iterations is past"},
        {"fk40-argon2id-aes.kdbx", {{"M", 4ull << 30}, {"I", 17}}, costly, "Argon2 memory of 4294967296 bytes"},
        {"fk40-aeskdf-aes.kdbx", {{"R", (1ull << 30) + 1}}, costly, "AES-KDF rounds of 1073741825 are past the limit of 1073741824"},
        {"fk40-aeskdf-aes.kdbx", {{"R", 1ull << 32}}, costly, "AES-KDF rounds of 4294967296 are past the limit"},
        {"fk40-aeskdf-aes.kdbx", {{"R", ~0ull}}, costly, "AES-KDF rounds of 18446744073709551615 are past"},
        {"fk40-argon2id-aes.kdbx", {{"V", 0x14}}, damaged, "Argon2 version 0x14 isn't known"},
    };
    for (const auto& c : cases) {
        Bytes f = fixture(c.file);
        // The position is looked up again for each key; as edits keep their width, the order of
        // the settings makes no difference.
        for (auto [key, v] : c.set) set_le(f, kdf_setting(f, key), v);
        // Without this the reader would stop at the checksum and the setting would not be judged
        // at all.
        fix_checksum(f);
        auto r = open(f, password);
        ASSERT_FALSE(r.has_value()) << c.says;
        EXPECT_EQ(r.error().outcome, c.outcome) << c.says;
        EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    }
    // The same file with the edited checksum and no change opens; so do
    // the largest lane count and a lane count past the fixture's own.
    for (std::uint64_t lanes : {0ull, 16ull}) {
        Bytes f = fixture("fk40-argon2id-aes.kdbx");
        if (lanes) {
            set_le(f, kdf_setting(f, "P"), lanes);
            // Argon2 needs at least 8 KiB for each lane, so 16 lanes need 128 KiB. 1 MiB meets
            // that and is far below the limit, which leaves the key as the only reason for
            // refusal.
            set_le(f, kdf_setting(f, "M"), 1ull << 20);
        }
        fix_checksum(f);
        auto r = open(f, password);
        // Other settings than the file was written with: the key is wrong.
        if (lanes) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().outcome, Outcome::WrongKey) << r.error().message;
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }

    Bytes v3 = fixture("fk31-aeskdf-aes-gz.kdbx");
    // In 3.x the rounds are a header field of their own, with id 6 and 8 bytes. No checksum
    // follows the header there, so the edit needs no further repair.
    set_le(v3, header_fields(v3).at(6), 1ull << 32);
    auto r = open(v3, password);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().outcome, Outcome::TooCostly);
    EXPECT_EQ(r.error().message, "AES-KDF rounds of 4294967296 are past the limit of 1073741824");
}

// Little-endian bytes of `v`, `n` of them.
Bytes le_of(std::uint64_t v, std::size_t n) {
    // The reverse of le(), for n up to 8: 0x0100 in two bytes gives 00 01.
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// A KDBX header made by hand, field by field (sizes of 2 bytes for 3.x, 4
// for 4.x), closed by the end field; for 4.x with its checksum and a
// stand-in for the MAC, then nothing of a body.
Bytes hand_made(std::uint16_t major, const std::vector<std::pair<int, Bytes>>& fields) {
    Bytes f = le_of(0x9AA2D903, 4);
    for (auto b : le_of(0xB54BFB67, 4)) f.push_back(b);
    // The minor number comes first in the file, so the results are versions 4.0 and 3.1.
    for (auto b : le_of(major == 4 ? 0 : 1, 2)) f.push_back(b);
    for (auto b : le_of(major, 2)) f.push_back(b);
    std::size_t size_len = major == 4 ? 4 : 2;
    auto add = [&](int id, const Bytes& data) {
        f.push_back(static_cast<std::uint8_t>(id));
        for (auto b : le_of(data.size(), size_len)) f.push_back(b);
        f.insert(f.end(), data.begin(), data.end());
    };
    for (const auto& [id, data] : fields) add(id, data);
    add(0, Bytes{'\r', '\n', '\r', '\n'});
    if (major == 4) {
        std::size_t end = f.size();
        // Adds 32 bytes for the SHA-256 written next and 32 zero bytes in the place of the MAC.
        // The end offset is taken before growing, so the hash covers the header alone.
        f.resize(end + 64);
        crypto_hash_sha256(f.data() + end, f.data(), end);
    }
    // Both versions get 64 zero bytes as a body, so the reader has something to check the key
    // against, and that check fails.
    f.resize(f.size() + 64);
    return f;
}

// A KDBX 4 variant dictionary of the given items (type, key, value).
Bytes dict_of(const std::vector<std::tuple<std::uint8_t, std::string, Bytes>>& items) {
    // The dictionary's version number comes before the items; the type byte 0 pushed at the end
    // closes the list, and a reader stops there.
    Bytes d = le_of(0x0100, 2);
    for (const auto& [type, key, value] : items) {
        d.push_back(type);
        for (auto b : le_of(key.size(), 4)) d.push_back(b);
        d.insert(d.end(), key.begin(), key.end());
        for (auto b : le_of(value.size(), 4)) d.push_back(b);
        d.insert(d.end(), value.begin(), value.end());
    }
    d.push_back(0);
    return d;
}

double cpu_seconds() {
    // Processor time of the whole process: work done on other threads counts, while time spent
    // waiting on a busy machine doesn't.
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long peak_kib() {
    // Linux gives this in KiB. It is a high-water mark that doesn't fall, so the difference of two
    // readings shows only growth past the highest point reached so far.
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Small hand-made files of both versions asking for derivations that would
// take gigabytes or minutes are refused before any of it, whatever the
// password.
TEST(KdbxLimits, HandMadeHostileHeadersAreRefusedCheaply) {
    const Bytes aes_kdf_id = {0xc9, 0xd9, 0xf3, 0x9a, 0x62, 0x8a, 0x44, 0x60, 0xbf, 0x74, 0x0d, 0x08, 0xc1, 0x8a, 0x4f, 0xea};
    const Bytes argon2id = {0x9e, 0x29, 0x8b, 0x19, 0x56, 0xdb, 0x47, 0x73, 0xb2, 0x3d, 0xfc, 0x3e, 0xc6, 0xf0, 0xa1, 0xe6};
    const Bytes aes_cipher = {0x31, 0xc1, 0xf2, 0xe6, 0xbf, 0x71, 0x43, 0x50, 0xbe, 0x58, 0x05, 0x21, 0x6a, 0xfc, 0x5a, 0xff};
    // One 32-byte filler serves for each seed, salt and key in these headers. Its content doesn't
    // matter, as none of the files is meant to open.
    const Bytes seed(32, 7), iv(16, 1);
    auto v4 = [&](const Bytes& dict) {
        return hand_made(4, {{2, aes_cipher}, {3, le_of(0, 4)}, {4, seed}, {7, iv}, {11, dict}});
    };
    auto argon = [&](std::uint64_t memory, std::uint64_t passes, std::uint64_t lanes) {
        // The type byte has to agree with the value: 0x42 goes with raw bytes, 0x05 with a number
        // of 8 bytes and 0x04 with one of 4.
        return v4(dict_of({{0x42, "$UUID", argon2id}, {0x42, "S", seed}, {0x05, "M", le_of(memory, 8)},
                           {0x05, "I", le_of(passes, 8)}, {0x04, "P", le_of(lanes, 4)}, {0x04, "V", le_of(0x13, 4)}}));
    };
    auto v4_aes = [&](std::uint64_t rounds) {
        return v4(dict_of({{0x42, "$UUID", aes_kdf_id}, {0x42, "S", seed}, {0x05, "R", le_of(rounds, 8)}}));
    };
    auto v3 = [&](std::uint64_t rounds) {
        // Version 3.x has no dictionary: the derivation's seed and rounds are fields 5 and 6, and
        // field 9 holds the bytes the decrypted body must start with.
        return hand_made(3, {{2, aes_cipher}, {3, le_of(0, 4)}, {4, seed}, {5, seed}, {6, le_of(rounds, 8)},
                             {7, iv}, {9, seed}, {10, le_of(2, 4)}, {8, seed}});
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    // The second Argon2 case keeps the memory exactly at its limit of 1 GiB, so only the 64 GiB of
    // memory times passes is too much. The third asks for a modest 64 MiB and one pass, so only
    // its lanes are. 2^32-1 rounds still fit in 32 bits but are past the limit of 2^30.
    const Case cases[] = {
        {"Argon2 at 4 GiB", argon(4ull << 30, 16, 4)},
        {"Argon2 at 64 GiB of work", argon(1ull << 30, 64, 4)},
        {"Argon2 with 4096 lanes", argon(64ull << 20, 1, 4096)},
        {"KDBX 4 AES-KDF 2^32-1 rounds", v4_aes((1ull << 32) - 1)},
        {"KDBX 3.1 AES-KDF 2^32-1 rounds", v3((1ull << 32) - 1)},
        {"KDBX 3.1 AES-KDF 2^40 rounds", v3(1ull << 40)},
    };
    for (const auto& c : cases) {
        // Keeps the files tiny, so any time or memory used comes from the settings and not from
        // the amount of input.
        EXPECT_LT(c.file.size(), 400u) << c.what;
        const double cpu = cpu_seconds();
        const long peak = peak_kib();
        auto r = open(c.file, "any password");
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().outcome, Outcome::TooCostly) << c.what << ": " << r.error().message;
        // The readings were taken just before the open, so these bounds apply to this one call: 5
        // seconds of processor time and 300 MiB of growth. Running the derivation first and
        // refusing later would still give the right outcome, but fail here.
        EXPECT_LT(cpu_seconds() - cpu, 5.0) << c.what;
        EXPECT_LT(peak_kib() - peak, 300l * 1024) << c.what;
    }
    // A near miss of each: settings within the bounds get as far as the
    // key check, which a body of zeros fails.
    for (const Bytes& f : {argon(1ull << 20, 2, 16), v4_aes(1000), v3(1000)}) {
        auto r = open(f, "any password");
        ASSERT_FALSE(r.has_value());
        // Only the cost outcome is ruled out; which of the others the zero body leads to is left
        // open.
        EXPECT_NE(r.error().outcome, Outcome::TooCostly) << r.error().message;
    }
}

// The caller's own bounds on key derivation (the fuzz target's are small):
// a file asking for exactly the bound opens, one unit more is refused.
TEST(KdbxLimits, KeyDerivationPastTheCallersBoundIsRefused) {
    struct Case {
        const char* file;
        std::uint64_t rounds;  // the file's AES-KDF rounds, or 0 for Argon2
        std::uint64_t work;    // the file's Argon2 memory × passes
    };
    // Takes the setting from the file itself, so a fixture made again with other settings keeps
    // its bounds exact.
    auto kdbx4 = [](const char* name, const char* key) {
        Bytes f = fixture(name);
        auto at = kdf_setting(f, key);
        return le(f.data() + at.at, at.size);
    };
    Bytes v3 = fixture("fk31-aeskdf-aes-gz.kdbx");
    Bytes v1 = fixture("keepass1.kdb");
    // In a KeePass 1 header the layout is fixed and the rounds are the 4 bytes at offset 120. For
    // Argon2 the bound applies to the product, so memory and passes are multiplied.
    const Case cases[] = {
        {"fk40-aeskdf-aes.kdbx", kdbx4("fk40-aeskdf-aes.kdbx", "R"), 0},
        {"fk31-aeskdf-aes-gz.kdbx", le(v3.data() + header_fields(v3).at(6).at, 8), 0},
        {"keepass1.kdb", le(v1.data() + 120, 4), 0},
        {"fk40-argon2id-aes.kdbx", 0, kdbx4("fk40-argon2id-aes.kdbx", "M") * kdbx4("fk40-argon2id-aes.kdbx", "I")},
    };
    for (const auto& c : cases) {
        Bytes f = fixture(c.file);
        Limits exact, under;
        // Only the limit that belongs to the file's derivation is changed and the others keep
        // their defaults, so a refusal can come from this one alone.
        if (c.rounds) {
            exact.max_kdf_rounds = c.rounds;
            under.max_kdf_rounds = c.rounds - 1;
        } else {
            exact.max_kdf_work = c.work;
            under.max_kdf_work = c.work - 1;
        }
        EXPECT_TRUE(open(f, password, exact).has_value()) << c.file;
        auto r = open(f, password, under);
        ASSERT_FALSE(r.has_value()) << c.file;
        EXPECT_EQ(r.error().outcome, Outcome::TooCostly) << c.file;
        std::string says = c.rounds ? fmt::format("AES-KDF rounds of {} are past the limit of {}", c.rounds, c.rounds - 1)
                                    : fmt::format("Argon2 memory times iterations is past the limit of {} bytes", c.work - 1);
        EXPECT_NE(r.error().message.find(says), std::string::npos) << c.file << ": " << r.error().message;
    }
}

// 64 KiB of memory, one pass and two lanes, in the order memory, iterations, parallelism, version.
// The memory is in bytes, as in the file.
constexpr Argon2Settings quick{64 * 1024, 1, 2, 0x13};

// A failed write is recorded and gives an empty file, so the open that follows fails as well.
Bytes written(const Database& db) {
    auto w = write(db, password, quick);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().text());
    return w ? std::move(*w) : Bytes{};
}

TEST(KdbxLimits, DecompressedXmlPastTheLimitIsRefused) {
    Database db = Database::create("root");
    // A long run of one letter compresses to very little, so the limit can be met only by counting
    // the bytes as they come out. The text alone is 300,000 bytes: past 200,000, and with the XML
    // around it still under 400,000.
    db.root.add_entry().set("Notes", std::string(300'000, 'x'));
    Bytes f = written(db);
    expect_outcome(f, password, Outcome::Damaged, "gzip", Limits{.max_xml = 200'000});
    EXPECT_TRUE(open(f, password, Limits{.max_xml = 400'000}).has_value());
    auto r = open(f, password, Limits{.max_xml = 200'000});
    EXPECT_EQ(error_in(r).message, "decompressed XML is past the limit of 200000 bytes");
    // Without compression the same bound holds.
    Bytes plain = fixture("fk40-aeskdf-aes.kdbx");
    expect_outcome(plain, password, Outcome::Damaged, "plain", Limits{.max_xml = 1000});
    EXPECT_TRUE(open(plain, password, Limits{.max_xml = 100'000}).has_value());
}

TEST(KdbxLimits, GroupsNestedPastTheLimitAreRefused) {
    for (std::size_t depth : {1000u, 1001u}) {
        Database db = Database::create("root");
        Group* g = &db.root;
        // The root counts as the first level, so the loop starts at 1: a depth of 1000 adds 999
        // groups. Each group gets a single child, so no list grows again and moves the group that
        // g points to.
        for (std::size_t i = 1; i < depth; ++i) g = &g->add_group(fmt::format("g{}", i));
        g->add_entry().set("Title", "deepest");
        // The writer takes both depths, so the refusal below is the reader's own.
        Bytes f = written(db);
        auto r = open(f, password);
        if (depth == Limits{}.max_depth) {
            ASSERT_TRUE(r.has_value()) << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, "groups are nested deeper than 1000");
        }
    }
}

// --- writing -------------------------------------------------------------------

Database sample() {
    Database db = Database::create("tambrel");
    db.meta.generator = "tambrel";
    db.meta.name = "tambrel";
    // The references returned by the add calls are used only until the next sibling is added,
    // since a growing list may move its elements.
    Group& a = db.root.add_group("A");
    Entry& e = a.add_entry();
    e.set("Title", "First & <best>");
    e.set("UserName", "user one");
    e.set("Password", "pass \"one\"", true);
    e.set("URL", "https://one.example/");
    // XML parsers turn a bare carriage return and line feed into a single line feed. This value
    // comes back unchanged only if the writer escapes the carriage return.
    e.set("Notes", "multi\nline\r\nnotes");
    e.set("Hidden", "custom secret", true);
    e.set("Shown", "custom text");
    e.tags = {"Passkey", "work"};
    e.last_modified = at("2024-01-02T03:04:05Z");
    // This entry is left without a last change, so the writer has to supply a time for it.
    Entry& f = a.add_entry();
    f.set("Title", "Second");
    // A value of nothing but spaces must come back as it is, neither trimmed nor taken for empty.
    f.set("Password", "   ", true);
    f.set("otp", "otpauth://totp/?secret=ABC", true);
    Group& b = db.root.add_group("B \u2713");
    b.add_entry().set("Title", "In B");
    b.add_group("B inner").add_entry().set("Title", "Inner");
    Group& bin = db.root.add_group("Bin");
    db.meta.recycle_bin = bin.uuid;
    return db;
}

// Walks both trees in step, so the order of groups, entries and fields counts. The times of
// entries are not compared, because the writer fills in those that are unset. A difference in
// length leaves only the current level, before an index could run past the shorter list.
void expect_same(const Group& a, const Group& b) {
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.entries.size(), b.entries.size()) << a.name;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const Entry &x = a.entries[i], &y = b.entries[i];
        EXPECT_EQ(x.uuid, y.uuid);
        EXPECT_EQ(x.tags, y.tags);
        ASSERT_EQ(x.fields.size(), y.fields.size());
        for (std::size_t j = 0; j < x.fields.size(); ++j) {
            EXPECT_EQ(x.fields[j].name, y.fields[j].name);
            EXPECT_EQ(x.fields[j].value, y.fields[j].value) << x.fields[j].name;
            EXPECT_EQ(x.fields[j].protect, y.fields[j].protect) << x.fields[j].name;
        }
    }
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (std::size_t i = 0; i < a.groups.size(); ++i) expect_same(a.groups[i], b.groups[i]);
}

TEST(KdbxWriter, WritesKdbx40WithTheGivenArgon2idThatReadsBackEqual) {
    Database db = sample();
    FixedClock clock(at("2025-06-07T08:09:10Z"));
    // The fixed clock makes the time given to the undated entry a known value.
    auto w = write(db, password, quick, clock);
    ASSERT_TRUE(w.has_value());
    Bytes f = *w;
    EXPECT_EQ(le(f.data() + 8, 4), 0x00040000u);
    EXPECT_EQ(header_kdf(f), "9e298b1956db4773b23dfc3ec6f0a1e6");
    EXPECT_EQ(le(f.data() + kdf_setting(f, "M").at, 8), quick.memory);
    EXPECT_EQ(le(f.data() + kdf_setting(f, "I").at, 8), quick.iterations);
    EXPECT_EQ(le(f.data() + kdf_setting(f, "P").at, 4), quick.parallelism);
    // These are read with the test's own header walk, so an error made alike by writer and reader
    // would still show.
    EXPECT_EQ(le(f.data() + kdf_setting(f, "V").at, 4), 0x13u);
    auto fields = header_fields(f);
    EXPECT_EQ(hex(std::span(f).subspan(fields.at(2).at, 16)), "31c1f2e6bf714350be5805216afc5aff");
    // Field 3 is the compression setting, and 1 means gzip.
    EXPECT_EQ(le(f.data() + fields.at(3).at, 4), 1u);

    auto back = open(f, password);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->meta.generator, "tambrel");
    EXPECT_EQ(back->meta.name, "tambrel");
    EXPECT_EQ(back->meta.recycle_bin, db.meta.recycle_bin);
    expect_same(db.root, back->root);
    EXPECT_EQ(back->root.groups[0].entries[0].last_modified, at("2024-01-02T03:04:05Z"));
    // Without a last change an entry gets the writer's time.
    EXPECT_EQ(back->root.groups[0].entries[1].last_modified, at("2025-06-07T08:09:10Z"));
    // A fresh salt, seed and IV each time.
    EXPECT_NE(*write(db, password, quick, clock), f);
}

// XML 1.0 cannot hold control characters other than tab, line feed and
// carriage return: plain values lose them rather than make a file no peer
// reads; protected values are base64 and keep every byte.
TEST(KdbxWriter, PlainValuesDropControlCharactersXmlCannotHold) {
    Database db = Database::create("r");
    Entry& e = db.root.add_entry();
    // The literals are split because a hex escape takes in each hex digit after it: written
    // together, "\x01b" would be a single escape.
    e.set("Plain", "a\x01" "b\x1f" "\tc\r\nd\x7f");
    // The length is given because the text holds a zero byte, where a plain C string would end.
    const std::string_view secret("a\x01" "b\0c", 5);
    e.set("Secret", secret, true);
    auto back = open(written(db), password);
    ASSERT_TRUE(back.has_value());
    const Entry& got = back->root.entries.at(0);
    // 0x01 and 0x1f are gone, while tab, carriage return and line feed stay. So does 0x7f, which
    // XML 1.0 allows.
    EXPECT_EQ(value(got, "Plain"), "ab\tc\r\nd\x7f");
    EXPECT_EQ(value(got, "Secret"), secret);
}

TEST(KdbxWriter, RefusesArgon2SettingsPastTheLimits) {
    // Each set breaks one rule and is otherwise acceptable: memory 1 KiB past the limit, no lanes,
    // 17 lanes, no passes, and an unknown version.
    const Argon2Settings bad[] = {
        {(1ull << 30) + 1024, 1, 1, 0x13}, {64 * 1024, 1, 0, 0x13}, {64 * 1024, 1, 17, 0x13},
        {64 * 1024, 0, 1, 0x13}, {64 * 1024, 1, 1, 0x12},
    };
    for (const auto& s : bad) EXPECT_FALSE(write(sample(), password, s).has_value()) << s.memory << " " << s.parallelism;
}

TEST(KdbxWriter, EntrySetReplacesAFieldOfTheSameName) {
    Entry e;
    e.set("A", "1");
    e.set("B", "2", true);
    // The replacement keeps the field's place in the order and takes over the new protection too,
    // so an earlier plain field becomes protected.
    e.set("A", "3", true);
    ASSERT_EQ(e.fields.size(), 2u);
    EXPECT_EQ(e.fields[0].name, "A");
    EXPECT_EQ(e.fields[0].value.view(), "3");
    EXPECT_TRUE(e.fields[0].protect);
    EXPECT_EQ(e.field("C"), nullptr);
    Group g;
    // The UUID is copied out at once, so it stays good when the second group is added.
    Uuid x = g.add_group("x").uuid;
    Uuid y = g.add_group("y").uuid;
    EXPECT_NE(x, y);
    EXPECT_NE(g.add_entry().uuid, Uuid{});
}

// --- peers ---------------------------------------------------------------------

using testing::have_program;
using testing::run_output;

struct PeerFiles {
    // Must stay the first member: members are initialised in the order they are declared, and both
    // paths below are built from it.
    testing::TempDir dir;
    fs::path db = dir.path() / "ours.kdbx";
    fs::path pw = dir.path() / "pw";
    explicit PeerFiles(const Bytes& file) {
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete before another program reads them.
        std::ofstream(db, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                  static_cast<std::streamsize>(file.size()));
        std::ofstream(pw) << password << "\n";
    }
};

TEST(KdbxPeers, KeepassxcOpensWhatWeWrite) {
    if (!have_program("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    // Argon2 versions 1.3 and 1.0 give different keys from the same password, so each is checked
    // with the other program.
    for (std::uint32_t version : {0x13u, 0x10u}) {
        Argon2Settings s = quick;
        s.version = version;
        PeerFiles p(write(sample(), password, s).value());
        auto cli = [&](const std::string& args) {
            // The arguments are split at the first space to put the file name right after the
            // command: "ls -R" becomes ls -q, the file, then -R. The password comes from standard
            // input, and error output is merged in, so a complaint makes the comparison fail.
            return run_output(fmt::format("keepassxc-cli {} -q '{}' {} < '{}' 2>&1", args.substr(0, args.find(' ')),
                                   p.db.string(), args.substr(args.find(' ') + 1), p.pw.string()));
        };
        EXPECT_EQ(cli("ls -R"), "A/\n  First & <best>\n  Second\nB \u2713/\n  In B\n  B inner/\n    Inner\nBin/\n  [empty]\n")
            << version;
        EXPECT_EQ(cli("show -s -a Password -a Hidden -a Shown -a UserName 'A/First & <best>'"),
                  "pass \"one\"\ncustom secret\ncustom text\nuser one\n");
        EXPECT_EQ(cli("show -s -a Notes 'A/First & <best>'"), "multi\nline\r\nnotes\n");
    }
}

// Databases keepassxc-cli makes at its default decryption time and at the
// longest it offers (5,000 ms) open within the bounds on key derivation.
TEST(KdbxPeers, KeepassxcDatabasesAtItsDefaultAndLargestSettingsOpen) {
    if (!have_program("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    // The text goes directly before the file name in the command, so the option needs its space at
    // the end.
    for (const char* time : {"", "-t 5000 "}) {
        PeerFiles p(Bytes{});
        // PeerFiles has already made an empty file at this path, and db-create is to make a new
        // one there.
        fs::remove(p.db);
        {
            // Creating a database asks for the password and then for it again, hence two lines in
            // place of the usual one.
            std::ofstream(p.pw) << password << "\n" << password << "\n";
        }
        int status = 0;
        auto made = run_output(fmt::format("keepassxc-cli db-create -p {}'{}' < '{}' 2>&1", time, p.db.string(), p.pw.string()),
                               &status);
        ASSERT_EQ(status, 0) << made;
        std::ifstream in(p.db, std::ios::binary);
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto r = open(file, password);
        ASSERT_TRUE(r.has_value()) << time << ": " << r.error().message;
        // Checked at the default setting alone, since a refused password costs a full derivation
        // as well.
        if (!*time) EXPECT_FALSE(open(file, "not the password").has_value());
    }
}

TEST(KdbxPeers, PykeepassOpensWhatWeWrite) {
    // Checks that the module can be imported, not just that the interpreter is there; a failing
    // import skips the test.
    if (!fs::exists("/usr/bin/python3") ||
        std::system("/usr/bin/python3 -c 'import pykeepass' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pykeepass is not installed";
    FixedClock clock(at("2025-06-07T08:09:10Z"));
    PeerFiles p(write(sample(), password, quick, clock).value());
    // In a raw string the backslash sequences reach Python as written, and Python reads them
    // itself.
    const char* script = R"(
import sys
from pykeepass import PyKeePass
kp = PyKeePass(sys.argv[1], password=open(sys.argv[2]).read().rstrip("\n"))
print(kp.root_group.name, kp.version, kp.kdf_algorithm, kp.encryption_algorithm)
for g in kp.groups:
    print("group", g.name)
for e in kp.entries:
    print("entry", e.group.name, e.title, e.username, e.password, e.tags, e.mtime.isoformat())
e = kp.find_entries(title="First & <best>", first=True)
print(e.get_custom_property("Hidden"), e.get_custom_property("Shown"), repr(e.notes))
print(e._element.find("String[Key='Hidden']/Value").get("Protected"))
print(kp.recyclebin_group.name if kp.recyclebin_group else None)
)";
    fs::path py = p.dir.path() / "check.py";
    std::ofstream(py) << script;
    // The clock fixes the time of each undated entry. In the line for "Second" the five spaces are
    // the password of three spaces with a separator on each side.
    EXPECT_EQ(run_output(fmt::format("/usr/bin/python3 '{}' '{}' '{}' 2>&1", py.string(), p.db.string(), p.pw.string())),
              "tambrel (4, 0) argon2id aes256\n"
              "group tambrel\ngroup A\ngroup B \u2713\ngroup B inner\ngroup Bin\n"
              "entry A First & <best> user one pass \"one\" ['Passkey', 'work'] 2024-01-02T03:04:05+00:00\n"
              "entry A Second None     None 2025-06-07T08:09:10+00:00\n"
              "entry B \u2713 In B None None None 2025-06-07T08:09:10+00:00\n"
              "entry B inner Inner None None None 2025-06-07T08:09:10+00:00\n"
              "custom secret custom text 'multi\\nline\\r\\nnotes'\n"
              "True\n"
              "Bin\n");
}

}  // namespace
}  // namespace tb::devtools::kdbx
