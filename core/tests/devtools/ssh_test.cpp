// Vault SSH keys against Debian's ssh-keygen and ssh-add (openssh-client),
// bcrypt_pbkdf against python3-bcrypt, and the agent's message logic.
#include "block_on.hpp"
#include "devtools/ssh.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "book.hpp"
#include "devtools/bcrypt_pbkdf.hpp"
#include "devtools/openssh_key.hpp"
#include "runtime.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::devtools::ssh {
namespace {

namespace fs = std::filesystem;
using crypto::Bytes;
using secrets::ItemKind;
using secrets::SecretItem;
using secrets::SecretsBook;

struct Run {
    int status;
    std::string out;
};

// A shell command with its standard output and error.
Run run(const std::string& command) {
    Run r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
}

std::string first_fields(std::string_view line, int count) {
    std::istringstream in{std::string(line)};
    std::string out, word;
    for (int i = 0; i < count && in >> word; ++i) out += (i ? " " : "") + word;
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

Bytes unarmour(std::string_view text);

struct KeyType {
    const char* name;  // for messages and file names
    const char* args;  // ssh-keygen -t … -b …
    const char* algorithm;
};

const KeyType key_types[] = {
    {"ed25519", "-t ed25519", "ssh-ed25519"},
    {"ecdsa256", "-t ecdsa -b 256", "ecdsa-sha2-nistp256"},
    {"ecdsa384", "-t ecdsa -b 384", "ecdsa-sha2-nistp384"},
    {"ecdsa521", "-t ecdsa -b 521", "ecdsa-sha2-nistp521"},
    {"rsa", "-t rsa -b 2048", "ssh-rsa"},
    {"dsa", "-t dsa", "ssh-dss"},
};

// One key of every type, made once for the whole program by ssh-keygen.
class SshKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        for (const auto& t : key_types) {
            auto path = dir_->path() / t.name;
            auto r = run(fmt::format("ssh-keygen -q {} -N '' -C 'me@{}' -f '{}'", t.args, t.name, path.string()));
            ASSERT_EQ(r.status, 0) << r.out;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path key(const KeyType& t) { return dir_->path() / t.name; }
    static fs::path scratch(const std::string& name) { return dir_->path() / ("scratch-" + name); }
    static std::string keygen_line(const fs::path& private_key) {
        return trimmed(run(fmt::format("ssh-keygen -y -f '{}'", private_key.string())).out);
    }

    static testing::TempDir* dir_;
};

testing::TempDir* SshKeys::dir_ = nullptr;

TEST_F(SshKeys, KeygenKeysLoadWithTheirFingerprintAndPublicLine) {
    for (const auto& t : key_types) {
        std::string text = read(key(t));
        auto parsed = parse_private(text);
        ASSERT_TRUE(parsed) << t.name << ": " << parsed.error().text();
        EXPECT_EQ(parsed->pub.algorithm, t.algorithm);
        EXPECT_FALSE(is_encrypted(text)) << t.name;

        auto i = info("Home", "deploy", text);
        ASSERT_TRUE(i) << t.name;
        EXPECT_EQ(i->label, "Home/deploy");
        EXPECT_EQ(i->algorithm, t.algorithm);
        EXPECT_EQ(i->public_line, trimmed(read(key(t).string() + ".pub"))) << t.name;
        auto fp = run(fmt::format("ssh-keygen -l -E sha256 -f '{}'", key(t).string()));
        ASSERT_EQ(fp.status, 0) << fp.out;
        EXPECT_EQ(i->fingerprint, first_fields(fp.out, 2).substr(first_fields(fp.out, 1).size() + 1)) << t.name;

        // Written back, ssh-keygen reads it as the same key.
        auto normal = normalize_private(text, std::nullopt);
        ASSERT_TRUE(normal) << t.name << ": " << normal.error().text();
        EXPECT_EQ(normal->find('\r'), std::string::npos);
        auto path = scratch(t.name);
        write(path, normal->view());
        EXPECT_EQ(keygen_line(path), trimmed(read(key(t).string() + ".pub"))) << t.name;
        // Comment and check integers survive: the text is the same bytes.
        EXPECT_EQ(normal->view(), text) << t.name;
    }
}

TEST_F(SshKeys, SshsigSignaturesPassKeygenCheck) {
    const std::string message = "a message to sign\n";
    auto msg = scratch("message");
    write(msg, message);
    for (const auto& t : key_types) {
        auto k = parse_private(read(key(t))).value();
        auto sig = sign_sshsig(k, "file", message);
        ASSERT_TRUE(sig) << t.name << ": " << sig.error().text();
        EXPECT_TRUE(sig->starts_with("-----BEGIN SSH SIGNATURE-----\n")) << *sig;
        auto sig_path = scratch(std::string(t.name) + ".sig");
        write(sig_path, *sig);
        auto ok = run(fmt::format("ssh-keygen -Y check-novalidate -n file -s '{}' < '{}'", sig_path.string(),
                                  msg.string()));
        EXPECT_EQ(ok.status, 0) << t.name << ": " << ok.out;
        // The namespace is bound into the signature.
        auto other = run(fmt::format("ssh-keygen -Y check-novalidate -n git -s '{}' < '{}'", sig_path.string(),
                                     msg.string()));
        EXPECT_NE(other.status, 0) << t.name;
    }
    auto rsa = parse_private(read(key(key_types[4]))).value();
    auto armoured = sign_sshsig(rsa, "file", message).value();
    Bytes sig = unarmour(armoured);
    std::string_view inner(reinterpret_cast<const char*>(sig.data()), sig.size());
    EXPECT_NE(inner.find("rsa-sha2-512"), std::string_view::npos);
    EXPECT_TRUE(inner.starts_with("SSHSIG"));
    EXPECT_EQ(raw_sign(rsa, message, true)->algorithm, "rsa-sha2-512");
    EXPECT_EQ(raw_sign(rsa, message, false)->algorithm, "rsa-sha2-256");
    EXPECT_EQ(error_in(sign_sshsig(rsa, "", message)).text(), "invalid format: ssh key: the signature namespace is empty");
}

TEST_F(SshKeys, SigningRefusesBrokenIntegers) {
    struct Case {
        const KeyType* type;
        std::function<void(crypto::SecretBytes&)> change;
        const char* error;
    };
    const Case cases[] = {
        {&key_types[4], [](auto& f) { f[4] = 0xff; }, "invalid format: ssh key: bad RSA key"},
        {&key_types[4], [](auto& f) { f.resize(10); }, "invalid format: ssh key: not an RSA key"},
        {&key_types[4], [](auto& f) { f.assign({0, 0, 0, 0}); }, "invalid format: ssh key: bad RSA key"},
        {&key_types[4], [](auto& f) { f.assign({0, 0, 0, 1, 0}); }, "invalid format: ssh key: bad RSA key"},
        {&key_types[5], [](auto& f) { f[4] = 0x80; }, "invalid format: ssh key: bad DSA key"},
        {&key_types[5], [](auto& f) { f.resize(3); }, "invalid format: ssh key: not a DSA key"},
    };
    for (const auto& c : cases) {
        auto k = parse_private(read(key(*c.type))).value();
        ASSERT_TRUE(raw_sign(k, "data", true)) << c.type->name;
        c.change(k.fields);
        auto sig = raw_sign(k, "data", true);
        ASSERT_FALSE(sig) << c.error;
        EXPECT_EQ(sig.error().text(), c.error);
    }
}

const char* const ciphers[] = {
    "3des-cbc",   "aes128-cbc", "aes192-cbc", "aes256-cbc", "aes128-ctr", "aes192-ctr", "aes256-ctr",
    "aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com",
};

TEST_F(SshKeys, PassphraseKeysOpenUnderEveryCipher) {
    for (const auto& t : key_types) {
        const std::string plain = read(key(t));
        for (const char* cipher : ciphers) {
            auto path = scratch(fmt::format("{}-{}", t.name, cipher));
            write(path, plain);
            auto r = run(fmt::format("ssh-keygen -q -p -P '' -N 'pass phrase' -a 2 -Z {} -f '{}'", cipher,
                                     path.string()));
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string sealed = read(path);
            SCOPED_TRACE(fmt::format("{} {}", t.name, cipher));
            EXPECT_TRUE(is_encrypted(sealed));
            EXPECT_EQ(error_in(parse_private(sealed)).text(),
                      "permission denied: the stored SSH key is still passphrase-protected");
            EXPECT_EQ(error_in(normalize_private(sealed, std::nullopt)).text(),
                      "permission denied: this SSH key is protected by a passphrase");
            EXPECT_EQ(error_in(normalize_private(sealed, "pass phrasE")).text(),
                      "permission denied: wrong passphrase for the SSH key");
            auto opened = normalize_private(sealed, "pass phrase");
            ASSERT_TRUE(opened) << opened.error().text();
            // ssh-keygen draws new check integers; the key itself is the same.
            auto a = parse_private(opened->view()).value(), b = parse_private(plain).value();
            EXPECT_EQ(a.pub.blob, b.pub.blob);
            EXPECT_EQ(a.pub.comment, b.pub.comment);
            EXPECT_TRUE(a.fields == b.fields);
        }
    }
}

// A key file asking for more bcrypt rounds than the bound is refused before
// any round runs, with any passphrase; ssh-keygen's own count opens.
TEST_F(SshKeys, BcryptRoundsPastTheBoundAreRefused) {
    const auto& t = key_types[0];
    auto path = scratch("rounds");
    write(path, read(key(t)));
    auto r = run(fmt::format("ssh-keygen -q -p -P '' -N 'pass phrase' -a 16 -f '{}'", path.string()));
    ASSERT_EQ(r.status, 0) << r.out;
    auto file = decode_file(read(path)).value();
    ASSERT_GE(file.kdf_options.size(), 4u);
    auto with_rounds = [&](std::uint32_t n) {
        KeyFile f = file;
        auto* at = f.kdf_options.data() + f.kdf_options.size() - 4;
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        return f;
    };
    EXPECT_TRUE(decrypt(with_rounds(16), "pass phrase"));
    // One over the bound costs no rounds: the answer comes before any.
    for (std::uint32_t n : {max_bcrypt_rounds + 1, 0xFFFFFFFFu}) {
        auto d = decrypt(with_rounds(n), "pass phrase");
        ASSERT_FALSE(d) << n;
        EXPECT_EQ(d.error().text(), fmt::format("invalid format: ssh key: bcrypt rounds of {} are past the limit of 1024", n));
    }
}

TEST_F(SshKeys, ForeignKeyFilesFailWithOrWithoutTheAdvice) {
    const std::string advice =
        "; convert it first with `ssh-keygen -p -f KEYFILE` (it rewrites the key in OpenSSH format)";
    struct Case {
        const KeyType* type;
        const char* format;
        const char* passphrase;
        const char* armour;
        bool advised;
    };
    const Case cases[] = {
        {&key_types[4], "PEM", "", "BEGIN RSA PRIVATE KEY", true},
        {&key_types[1], "PEM", "", "BEGIN EC PRIVATE KEY", true},
        {&key_types[4], "PKCS8", "", "BEGIN PRIVATE KEY", true},
        {&key_types[2], "PKCS8", "", "BEGIN PRIVATE KEY", true},
        {&key_types[5], "PKCS8", "", "BEGIN PRIVATE KEY", true},
        {&key_types[5], "PEM", "", "BEGIN DSA PRIVATE KEY", false},
        {&key_types[4], "PKCS8", "secret", "BEGIN ENCRYPTED PRIVATE KEY", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} '{}'", c.type->name, c.format, c.passphrase));
        auto path = scratch(fmt::format("{}-{}-{}", c.type->name, c.format, c.passphrase));
        write(path, read(key(*c.type)));
        auto r = run(fmt::format("ssh-keygen -q -p -P '' -N '{}' -m {} -f '{}'", c.passphrase, c.format, path.string()));
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string text = read(path);
        ASSERT_NE(text.find(c.armour), std::string::npos) << text.substr(0, 40);
        auto e = normalize_private(text, "secret");
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().text(), "invalid format: ssh key: not an OpenSSH private key" + (c.advised ? advice : ""));
        EXPECT_FALSE(parse_private(text));
    }
    // ssh-keygen keeps Ed25519 keys in OpenSSH form whatever -m says.
    auto path = scratch("ed25519-pem");
    write(path, read(key(key_types[0])));
    ASSERT_EQ(run(fmt::format("ssh-keygen -q -p -P '' -N '' -m PEM -f '{}'", path.string())).status, 0);
    EXPECT_TRUE(normalize_private(read(path), std::nullopt));

    EXPECT_EQ(error_in(normalize_private("hello there, not a key", std::nullopt)).text(),
              "invalid format: ssh key: not an OpenSSH private key");
    // A PEM armour around a body that is no key still gets the advice.
    EXPECT_EQ(normalize_private("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n", {})
                  .error()
                  .text(),
              "invalid format: ssh key: not an OpenSSH private key" + advice);
}

TEST_F(SshKeys, GeneratedKeysAreFreshAndReadByKeygen) {
    auto a = generate_ed25519("laptop");
    auto b = generate_ed25519("laptop");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->view(), b->view());
    auto ka = parse_private(a->view()).value();
    EXPECT_EQ(ka.pub.comment, "laptop");
    EXPECT_NE(ka.pub.blob, parse_private(b->view())->pub.blob);
    auto path = scratch("generated");
    write(path, a->view());
    EXPECT_EQ(keygen_line(path), ka.pub.line());
    EXPECT_TRUE(a->view().ends_with("-----END OPENSSH PRIVATE KEY-----\n"));
}

// The bytes inside an armoured text ("-----BEGIN …" and "-----END …" lines).
Bytes unarmour(std::string_view text) {
    std::string body;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line))
        if (!line.starts_with("-----")) body += line;
    Bytes bin(body.size());
    std::size_t len = 0;
    sodium_base642bin(bin.data(), bin.size(), body.data(), body.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    bin.resize(len);
    return bin;
}

// Edits the binary inside an unencrypted key text and armours it again.
std::string edit_key(std::string_view text, const std::function<void(Bytes&, std::size_t section)>& change) {
    Bytes bin = unarmour(text);
    WireReader r(bin);
    r.raw(15);
    for (int i = 0; i < 3; ++i) r.string();
    r.u32();
    r.string();
    std::size_t section = r.offset() + 4;
    change(bin, section);
    std::string out = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64(bin) + "\n-----END OPENSSH PRIVATE KEY-----\n";
    return out;
}

TEST_F(SshKeys, DamagedKeysAreRefusedAndSkipped) {
    const std::string good = read(key(key_types[0]));
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    auto set_u32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    const Case cases[] = {
        {"truncated", edit_key(good, [](Bytes& b, std::size_t s) { b.resize(s + 20); }),
         "invalid format: ssh key: truncated key file"},
        {"check integer flipped", edit_key(good, [](Bytes& b, std::size_t s) { b[s + 7] ^= 1; }),
         "invalid format: ssh key: check integers differ"},
        {"wrong padding", edit_key(good, [](Bytes& b, std::size_t) { b.back() ^= 0x40; }),
         "invalid format: ssh key: wrong padding"},
        {"section not a whole block", edit_key(good, [&](Bytes& b, std::size_t s) {
             b.pop_back();
             set_u32(b, s - 4, static_cast<std::uint32_t>(b.size() - s));
         }),
         "invalid format: ssh key: private section is not a multiple of the block size"},
        {"two keys", edit_key(good, [&](Bytes& b, std::size_t) { set_u32(b, 15 + 3 * 4 + 4 + 4, 2); }),
         "invalid format: ssh key: expected exactly one key in the file"},
        {"trailing bytes", edit_key(good, [](Bytes& b, std::size_t) { b.push_back(0); }),
         "invalid format: ssh key: trailing bytes after the key"},
        {"not base64", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn*\n-----END OPENSSH PRIVATE KEY-----",
         "invalid format: ssh key: invalid base64"},
        {"wrong magic", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjI=\n-----END OPENSSH PRIVATE KEY-----",
         "invalid format: ssh key: not an OpenSSH private key"},
        {"empty", "", "invalid format: ssh key: not an OpenSSH private key"},
    };
    SecretsBook book;
    book.insert_vault(ProjectId::from_bytes(ids::Raw{1}), EnvId::from_bytes(ids::Raw{2}), "Home", true,
                      FixedClock(Time{}));
    auto& env = book.projects.begin()->second.env_data_mut(EnvId::from_bytes(ids::Raw{2}));
    auto add = [&](const std::string& name, std::string_view value) {
        SecretItem it = SecretItem::make(std::string(value));
        it.kind = ItemKind::ssh_key;
        env.items[name] = it;
    };
    add("a-good", good);
    for (const auto& c : cases) {
        auto e = parse_private(c.text);
        ASSERT_FALSE(e) << c.what;
        EXPECT_EQ(e.error().text(), c.error) << c.what;
        EXPECT_FALSE(normalize_private(c.text, "x")) << c.what;
        add(std::string("b-") + c.what, c.text);
    }
    const SecretsBook before = book;
    auto keys = vault_keys(book);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].info.name, "a-good");
    EXPECT_TRUE(book == before);
}

// A real P-256 public point: the curve's generator, uncompressed.
Bytes p256_generator() {
    Bytes p{4};
    const char* x = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
    const char* y = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
    for (const char* h : {x, y})
        for (int i = 0; i < 64; i += 2) p.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return p;
}

// Security-key private keys, built by hand: ssh-keygen cannot make them
// without a token.
std::string security_key_text(std::string_view type) {
    Bytes pub, fields;
    put_string(pub, type);
    Bytes point = p256_generator();
    Bytes ed(32, 9);
    if (type == sk_ecdsa_name) {
        put_string(pub, "nistp256");
        put_string(pub, point);
        put_string(fields, "nistp256");
        put_string(fields, point);
    } else {
        put_string(pub, ed);
        put_string(fields, ed);
    }
    put_string(pub, "ssh:");
    put_string(fields, "ssh:");
    fields.push_back(0x01);          // flags: user presence
    put_string(fields, Bytes(16, 3));  // key handle
    put_string(fields, "");          // reserved
    PrivateKey key;
    key.pub = parse_public_blob(pub).value();
    key.pub.comment = "token";
    key.fields.assign(fields.begin(), fields.end());
    key.check = 0x01020304;
    return std::string(encode_file(key).view());
}

TEST_F(SshKeys, SecurityKeysListButDoNotSign) {
    for (auto type : {sk_ecdsa_name, sk_ed25519_name}) {
        std::string text = security_key_text(type);
        auto i = info("Home", "yubi", text);
        ASSERT_TRUE(i) << type << ": " << i.error().text();
        EXPECT_EQ(i->algorithm, type);
        auto pub = scratch("sk.pub");
        write(pub, i->public_line + "\n");
        auto fp = run(fmt::format("ssh-keygen -l -E sha256 -f '{}'", pub.string()));
        EXPECT_EQ(fp.status, 0) << fp.out;
        EXPECT_NE(fp.out.find(i->fingerprint), std::string::npos) << fp.out;
        auto k = parse_private(text).value();
        EXPECT_EQ(error_in(raw_sign(k, "data", true)).text(),
                  fmt::format("invalid format: ssh key: {} keys sign only on their security key", type));
        EXPECT_FALSE(sign_sshsig(k, "file", "data"));
    }
}

TEST(BcryptPbkdf, MatchesPythonBcrypt) {
    struct Case {
        std::string pass;
        std::string salt;
        std::uint32_t rounds;
        std::size_t len;
    };
    const Case cases[] = {
        {"password", "salt", 4, 32},  {"password", "salt", 4, 1},     {"password", "salt", 1, 33},
        {"pass phrase", "0123456789abcdef", 2, 48}, {"pass phrase", "0123456789abcdef", 16, 64},
        {"x", "s", 3, 72},            {std::string(80, 'p'), std::string(40, 's'), 2, 100},
        {std::string("\xff\x00\x01", 3), "\x80", 1, 512},
    };
    for (const auto& c : cases) {
        auto hex = [](std::string_view s) {
            std::string out;
            for (unsigned char ch : s) out += fmt::format("{:02x}", ch);
            return out;
        };
        auto want = run(fmt::format(
            "/usr/bin/python3 -W ignore -c \"import bcrypt; print(bcrypt.kdf(bytes.fromhex('{}'), "
            "bytes.fromhex('{}'), {}, {}).hex())\"",
            hex(c.pass), hex(c.salt), c.len, c.rounds));
        ASSERT_EQ(want.status, 0) << want.out;
        Bytes got(c.len);
        ASSERT_TRUE(bcrypt_pbkdf(c.pass, c.salt, c.rounds, got));
        std::string got_hex;
        for (auto b : got) got_hex += fmt::format("{:02x}", b);
        EXPECT_EQ(got_hex, trimmed(want.out)) << c.pass << " " << c.rounds << " " << c.len;
    }
    Bytes out(32);
    EXPECT_FALSE(bcrypt_pbkdf("p", "s", 0, out));
    EXPECT_FALSE(bcrypt_pbkdf("p", "", 1, out));
    Bytes big(1025);
    EXPECT_FALSE(bcrypt_pbkdf("p", "s", 1, big));
}

std::string hex(const Bytes& b) {
    std::string out;
    for (auto c : b) out += fmt::format("{:02x}", c);
    return out;
}

TEST(SshMpint, WritesPositiveIntegers) {
    struct Case {
        Bytes value;
        std::string want;
    };
    Bytes high(32, 0x11), low(32, 0x22), zero(32, 0);
    high[0] = 0x80;
    low[0] = 0x01;
    Bytes small(32, 0);
    small[31] = 0x7f;
    const Case cases[] = {
        {high, "00000021" "00" + hex(high)},
        {low, "00000020" + hex(low)},
        {zero, "00000000"},
        {small, "00000001" "7f"},
    };
    for (const auto& c : cases) {
        Bytes out{0xaa};
        put_mpint(out, c.value);
        EXPECT_EQ(hex(out), "aa" + c.want);
    }
}

TEST(SshP256, ChecksPointsAndSignatures) {
    const Bytes g = p256_generator();
    auto pub = p256_public(g, "chip");
    ASSERT_TRUE(pub) << pub.error().text();
    EXPECT_EQ(pub->algorithm, "ecdsa-sha2-nistp256");
    EXPECT_TRUE(pub->line().ends_with(" chip"));
    EXPECT_TRUE(parse_public_line(pub->line()));

    Bytes compressed(g.begin(), g.begin() + 33);
    compressed[0] = 3;
    Bytes wrong_prefix = g;
    wrong_prefix[0] = 5;
    const char* size_error = "invalid format: ssh key: expected an uncompressed P-256 point (65 bytes)";
    EXPECT_EQ(error_in(p256_public(compressed, "")).text(), size_error);
    EXPECT_EQ(error_in(p256_public(Bytes(g.begin(), g.end() - 1), "")).text(), size_error);
    EXPECT_EQ(error_in(p256_public(wrong_prefix, "")).text(), size_error);
    Bytes off_curve = g;
    off_curve[64] ^= 1;
    auto off = p256_public(off_curve, "");
    ASSERT_FALSE(off);
    EXPECT_TRUE(off.error().text().starts_with("invalid format: ssh key: ")) << off.error().text();

    for (std::size_t n : {63u, 65u, 0u})
        EXPECT_EQ(error_in(p256_signature(Bytes(n, 1))).text(), "invalid format: ssh key: expected a 64-byte P-256 signature");
    Bytes raw(64, 0x01);
    raw[32] = 0x90;
    auto sig = p256_signature(raw);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->algorithm, "ecdsa-sha2-nistp256");
    EXPECT_EQ(hex(sig->bytes), "00000020" + hex(Bytes(raw.begin(), raw.begin() + 32)) + "00000021" "00" +
                                   hex(Bytes(raw.begin() + 32, raw.end())));
}

// A book with keys in several places, for the walk and for the agent.
struct KeyBook {
    SecretsBook book;
    std::map<std::string, std::string> texts;  // type name → key text

    explicit KeyBook(const std::function<std::string(const KeyType&)>& text_of) {
        auto id = [](std::uint8_t n) {
            ids::Raw raw{};
            raw.fill(n);
            return raw;
        };
        book.insert_vault(ProjectId::from_bytes(id(1)), EnvId::from_bytes(id(1)), "Home", true, FixedClock(Time{}));
        book.insert_vault(ProjectId::from_bytes(id(2)), EnvId::from_bytes(id(2)), "Work", false, FixedClock(Time{}));
        book.insert_vault(ProjectId::from_bytes(id(3)), EnvId::from_bytes(id(3)), "Gone", false, FixedClock(Time{}));
        book.projects.at(ProjectId::from_bytes(id(3))).manifest.deleted = true;
        auto& home = book.projects.at(ProjectId::from_bytes(id(1)));
        auto& work = book.projects.at(ProjectId::from_bytes(id(2)));
        auto& gone = book.projects.at(ProjectId::from_bytes(id(3)));
        auto put = [](secrets::Project& p, const EnvId& env, const std::string& name, std::string value,
                      ItemKind kind = ItemKind::ssh_key, bool deleted = false) {
            SecretItem it = SecretItem::make(std::move(value));
            it.kind = kind;
            it.deleted = deleted;
            p.env_data_mut(env).items[name] = it;
        };
        for (const auto& t : key_types) texts[t.name] = text_of(t);
        put(work, EnvId::from_bytes(id(2)), "b-rsa", texts["rsa"]);
        put(work, EnvId::from_bytes(id(2)), "a-ecdsa", texts["ecdsa256"]);
        put(home, EnvId::from_bytes(id(1)), "ed", texts["ed25519"]);
        put(home, EnvId::from_bytes(id(1)), "trashed", texts["dsa"], ItemKind::ssh_key, true);
        put(home, EnvId::from_bytes(id(1)), "as-note", texts["dsa"], ItemKind::note);
        put(gone, EnvId::from_bytes(id(3)), "old", texts["dsa"]);
        // A second slot of Home, marked deleted in the manifest.
        EnvId dead = EnvId::from_bytes(id(9));
        home.manifest.envs[dead] = home.manifest.envs.begin()->second;
        home.manifest.envs[dead].deleted = true;
        home.envs[dead].items["dead-slot"] = home.envs.begin()->second.items["ed"];
    }
};

TEST_F(SshKeys, VaultKeysWalkLiveVaultsSlotsAndItems) {
    KeyBook kb([](const KeyType& t) { return read(key(t)); });
    // A key without a comment shows the item name; an encrypted one is left out.
    auto& home = kb.book.projects.begin()->second;
    auto& items = home.envs.begin()->second.items;
    auto bare = scratch("bare");
    write(bare, read(key(key_types[3])));
    ASSERT_EQ(run(fmt::format("ssh-keygen -q -c -C '' -P '' -f '{}'", bare.string())).status, 0);
    items["no-comment"] = SecretItem::make(read(bare));
    items["no-comment"].kind = ItemKind::ssh_key;
    auto sealed = scratch("sealed");
    write(sealed, read(key(key_types[0])));
    ASSERT_EQ(run(fmt::format("ssh-keygen -q -p -P '' -N pw -a 2 -f '{}'", sealed.string())).status, 0);
    items["sealed"] = SecretItem::make(read(sealed));
    items["sealed"].kind = ItemKind::ssh_key;

    auto keys = vault_keys(kb.book);
    std::vector<std::string> labels;
    for (const auto& k : keys) labels.push_back(k.info.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Home/ed", "Home/no-comment", "Work/a-ecdsa", "Work/b-rsa"}));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_TRUE(keys[1].info.public_line.ends_with(" no-comment")) << keys[1].info.public_line;
    EXPECT_TRUE(keys[0].info.public_line.ends_with(" me@ed25519"));
    nlohmann::json j = keys[3].info;
    EXPECT_EQ(j["public"], keys[3].info.public_line);
    EXPECT_EQ(j["label"], "Work/b-rsa");
    EXPECT_EQ(j.size(), 6u);
}

Bytes message(std::uint8_t type, std::initializer_list<Bytes> strings, std::optional<std::uint32_t> flags = {}) {
    Bytes out{type};
    for (const auto& s : strings) put_string(out, s);
    if (flags) put_u32(out, *flags);
    return out;
}

struct Approvals {
    std::atomic<int> calls{0};
    bool answer = true;
    Approve fn() {
        return [this](const std::string& program, const VaultKey&) -> Task<bool> {
            ++calls;
            EXPECT_EQ(program, "ssh");
            co_return answer;
        };
    }
};

AgentAnswer handle(const std::vector<VaultKey>& keys, const Bytes& body, Approvals& a) {
    return testing::block_on(testing::shared_runtime(), agent_handle(keys, body, "ssh", a.fn()));
}

std::string event_text(const AgentEvent& e) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, AgentEvent::Listed>) return fmt::format("listed {}", v.count);
            else if constexpr (std::is_same_v<T, AgentEvent::Signed>) return "signed " + v.label;
            else if constexpr (std::is_same_v<T, AgentEvent::Refused>) return "refused " + v.reason;
            else return fmt::format("unsupported {}", v.type);
        },
        e.value);
}

// The algorithm name inside a sign response.
std::string response_algorithm(const Bytes& body) {
    if (body.empty() || body[0] != 14) return "";
    WireReader r(crypto::BytesView(body).subspan(1));
    auto blob = r.string();
    if (!blob) return "";
    WireReader b(*blob);
    auto name = b.string();
    return name ? std::string(name->begin(), name->end()) : "";
}

TEST_F(SshKeys, AgentAnswersTheRequestTable) {
    KeyBook kb([](const KeyType& t) { return read(key(t)); });
    auto keys = vault_keys(kb.book);
    ASSERT_EQ(keys.size(), 3u);
    const Bytes& ed = keys[0].key.pub.blob;
    const Bytes& rsa = keys[2].key.pub.blob;
    Bytes unknown = parse_private(read(key(key_types[5])))->pub.blob;
    Bytes data{1, 2, 3};
    Bytes short_blob{13, 0, 0, 1, 0, 1, 2};
    Bytes huge_blob{13, 0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 7, 8};

    struct Case {
        const char* what;
        Bytes body;
        bool approve;
        std::string event;
        int approvals;
        std::string algorithm;  // of a signature, else empty for failure
    };
    const Case cases[] = {
        {"empty", {}, true, "unsupported 0", 0, ""},
        {"unknown type", {17, 1}, true, "unsupported 17", 0, ""},
        {"blob past the end", short_blob, true, "refused malformed request", 0, ""},
        {"blob length 0xFFFFFFFF", huge_blob, true, "refused malformed request", 0, ""},
        {"data past the end", Bytes{13, 0, 0, 0, 1, 9, 0, 0, 0, 5, 1}, true, "refused malformed request", 0, ""},
        {"type byte alone", {13}, true, "refused malformed request", 0, ""},
        {"unknown key", message(13, {unknown, data}, 0), true, "refused unknown key", 0, ""},
        {"key one byte off", [&] { Bytes b = ed; b.back() ^= 1; return message(13, {b, data}, 0); }(), true,
         "refused unknown key", 0, ""},
        {"ed25519 without flags", message(13, {ed, data}), true, "signed Home/ed", 1, "ssh-ed25519"},
        {"ed25519 any flags", message(13, {ed, data}, 0xff), true, "signed Home/ed", 1, "ssh-ed25519"},
        {"declined", message(13, {ed, data}, 0), false, "refused Home/ed: declined", 1, ""},
        {"rsa sha-1", message(13, {rsa, data}, 0), true,
         "refused Work/b-rsa: SHA-1 RSA signatures (ssh-rsa) are not supported", 0, ""},
        {"rsa other bits only", message(13, {rsa, data}, 1 | 8), true,
         "refused Work/b-rsa: SHA-1 RSA signatures (ssh-rsa) are not supported", 0, ""},
        {"rsa flags 2", message(13, {rsa, data}, 2), true, "signed Work/b-rsa", 1, "rsa-sha2-256"},
        {"rsa flags 4", message(13, {rsa, data}, 4), true, "signed Work/b-rsa", 1, "rsa-sha2-512"},
        {"rsa flags 6", message(13, {rsa, data}, 6), true, "signed Work/b-rsa", 1, "rsa-sha2-512"},
        {"ecdsa, bytes after the flags", [&] { auto m = message(13, {keys[1].key.pub.blob, data}, 0); m.push_back(7); return m; }(),
         true, "signed Work/a-ecdsa", 1, "ecdsa-sha2-nistp256"},
    };
    for (const auto& c : cases) {
        Approvals a;
        a.answer = c.approve;
        auto got = handle(keys, c.body, a);
        EXPECT_EQ(event_text(got.event), c.event) << c.what;
        EXPECT_EQ(a.calls.load(), c.approvals) << c.what;
        if (c.algorithm.empty()) EXPECT_EQ(got.body, failure()) << c.what;
        else EXPECT_EQ(response_algorithm(got.body), c.algorithm) << c.what;
    }

    // Parsing alone: a request without flags has flags 0.
    auto no_flags = parse_request(message(13, {ed, data}));
    ASSERT_TRUE(std::holds_alternative<SshRequest::Sign>(no_flags.value));
    EXPECT_EQ(std::get<SshRequest::Sign>(no_flags.value).flags, 0u);
    EXPECT_EQ(std::get<SshRequest::Sign>(no_flags.value).data, data);
    EXPECT_EQ(std::get<SshRequest::Other>(parse_request(huge_blob).value).type, 13);

    // Listing: every key with its comment; none at all is byte 12, count 0.
    Approvals a;
    auto listed = handle(keys, {11, 99}, a);
    EXPECT_EQ(event_text(listed.event), "listed 3");
    Bytes want = identities_answer(std::vector<Identity>{*identity_of(keys[0]), *identity_of(keys[1]), *identity_of(keys[2])});
    EXPECT_EQ(listed.body, want);
    EXPECT_EQ(handle({}, {11}, a).body, (Bytes{12, 0, 0, 0, 0}));
    EXPECT_EQ(hardware_identity("chip", std::nullopt), std::nullopt);
    EXPECT_EQ(hardware_identity("chip", Bytes{1})->comment, "tambrel:hardware/chip");
}

TEST_F(SshKeys, FindsKeysByTheirPublicLine) {
    KeyBook kb([](const KeyType& t) { return read(key(t)); });
    auto keys = vault_keys(kb.book);
    std::string line = trimmed(read(key(key_types[1]).string() + ".pub"));
    std::string bare = first_fields(line, 2);
    for (const std::string& text : {line, bare, "key::" + line, "  " + bare + " another comment\n"}) {
        auto* found = find_by_public(keys, text);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(found->info.label, "Work/a-ecdsa");
    }
    std::string off = bare;
    off[off.size() - 3] = off[off.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& text : {std::string{}, std::string("key::"), off, "ssh-rsa " + bare.substr(bare.find(' ') + 1),
                                    trimmed(read(key(key_types[5]).string() + ".pub"))})
        EXPECT_EQ(find_by_public(keys, text), nullptr) << text;
}

// Serves agent_handle on a Unix socket the way the socket server frames
// it: a 4-byte big-endian length in front of each message.
class AgentSocket {
public:
    AgentSocket(const fs::path& path, const std::vector<VaultKey>& keys, Approvals& approvals)
        : keys_(keys), approvals_(approvals) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~AgentSocket() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }

private:
    static bool full(int fd, std::uint8_t* p, std::size_t n, bool writing) {
        while (n > 0) {
            ssize_t k = writing ? ::write(fd, p, n) : ::read(fd, p, n);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }
    void serve() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            for (;;) {
                std::uint8_t len[4];
                if (!full(c, len, 4, false)) break;
                std::size_t n = std::size_t{len[0]} << 24 | len[1] << 16 | len[2] << 8 | len[3];
                if (n == 0 || n > 262144) break;
                Bytes body(n);
                if (!full(c, body.data(), n, false)) break;
                auto answer = handle(keys_, body, approvals_);
                Bytes framed;
                put_string(framed, answer.body);
                if (!full(c, framed.data(), framed.size(), true)) break;
            }
            close(c);
        }
    }

    const std::vector<VaultKey>& keys_;
    Approvals& approvals_;
    int fd_;
    std::thread thread_;
};

TEST_F(SshKeys, SshClientsListAndSignThroughTheAgent) {
    KeyBook kb([](const KeyType& t) { return read(key(t)); });
    auto keys = vault_keys(kb.book);
    Approvals approvals;
    auto sock = scratch("agent.sock");
    AgentSocket agent(sock, keys, approvals);
    const std::string env = fmt::format("SSH_AUTH_SOCK='{}' ", sock.string());

    auto listed = run(env + "ssh-add -L");
    ASSERT_EQ(listed.status, 0) << listed.out;
    for (const auto& k : keys)
        EXPECT_NE(listed.out.find(first_fields(k.info.public_line, 2) + " tambrel:" + k.info.label), std::string::npos)
            << listed.out;
    EXPECT_EQ(approvals.calls.load(), 0);

    auto msg = scratch("agent-message");
    write(msg, "signed through the agent\n");
    const std::pair<const char*, const KeyType*> signers[] = {
        {"ed25519", &key_types[0]}, {"ecdsa256", &key_types[1]}, {"rsa", &key_types[4]}};
    for (auto [name, type] : signers) {
        SCOPED_TRACE(name);
        // Only the public half is on disk: ssh-keygen has to ask the agent.
        auto pub = scratch(std::string("agent-") + name + ".pub");
        write(pub, read(key(*type).string() + ".pub"));
        fs::remove(fs::path(msg.string() + ".sig"));
        auto signed_ = run(env + fmt::format("ssh-keygen -Y sign -n file -f '{}' '{}'", pub.string(), msg.string()));
        ASSERT_EQ(signed_.status, 0) << signed_.out;
        auto ok = run(fmt::format("ssh-keygen -Y check-novalidate -n file -s '{}.sig' < '{}'", msg.string(),
                                  msg.string()));
        EXPECT_EQ(ok.status, 0) << ok.out;
    }
    EXPECT_EQ(approvals.calls.load(), 3);
}

}  // namespace
}  // namespace tb::devtools::ssh
