// OpenSSH keys: the SSH wire encoding, public-key blobs and lines, SHA-256
// fingerprints and the "openssh-key-v1" private-key file with its
// passphrase ciphers. Every error is a format error "ssh key: …", except a
// failed decryption (permission, "wrong passphrase for the SSH key").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"

namespace tb::devtools::ssh {

// Reads SSH wire values front to back; every read is checked against the
// end, with lengths taken in 64 bits.
class WireReader {
public:
    explicit WireReader(crypto::BytesView data) : data_(data) {}
    std::optional<std::uint8_t> byte();
    std::optional<std::uint32_t> u32();
    std::optional<crypto::BytesView> string();
    std::optional<crypto::BytesView> raw(std::size_t n);
    std::size_t left() const { return data_.size() - at_; }
    std::size_t offset() const { return at_; }

private:
    crypto::BytesView data_;
    std::size_t at_ = 0;
};

template <class Buf>
void put_u32(Buf& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
template <class Buf>
void put_string(Buf& out, crypto::BytesView s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

inline constexpr std::string_view sk_ecdsa_name = "sk-ecdsa-sha2-nistp256@openssh.com";
inline constexpr std::string_view sk_ed25519_name = "sk-ssh-ed25519@openssh.com";

struct PublicKey {
    std::string algorithm;  // the name at the front of the blob
    crypto::Bytes blob;     // the whole SSH public-key encoding
    std::string comment;

    // "{algorithm} {base64 blob}" and " {comment}" when there is one.
    std::string line() const;
    // "SHA256:" and the unpadded base64 of the blob's SHA-256.
    std::string fingerprint() const;
};

// Checks the blob's fields for the key types read here.
Result<PublicKey> parse_public_blob(crypto::BytesView blob);
// "{algorithm} {base64} [comment]"; the name must match the blob's.
Result<PublicKey> parse_public_line(std::string_view line);

struct PrivateKey {
    PublicKey pub;              // carries the key's comment
    crypto::SecretBytes fields;  // the private fields as stored, after the type name
    std::uint32_t check = 0;    // the check integer, written back unchanged
};

// The pieces of an "openssh-key-v1" text.
struct KeyFile {
    std::string cipher;
    std::string kdf;
    crypto::Bytes kdf_options;
    PublicKey pub;
    crypto::Bytes sealed;            // the encrypted section, any tag after it
    std::optional<PrivateKey> key;   // the key itself when nothing is encrypted

    bool encrypted() const { return !key.has_value(); }
};

// The armoured text (white space around it ignored, CR LF accepted).
Result<KeyFile> decode_file(std::string_view text);
// The most bcrypt rounds an encrypted key file may ask for (ssh-keygen
// writes 16 unless told otherwise).
inline constexpr std::uint32_t max_bcrypt_rounds = 1024;
// The key of an encrypted file; a format error for a cipher or key
// derivation this program does not know or for more bcrypt rounds than
// max_bcrypt_rounds (before any are run), else any failure is the
// permission error "wrong passphrase for the SSH key".
Result<PrivateKey> decrypt(const KeyFile& file, std::string_view passphrase);
// Unencrypted "openssh-key-v1" text with LF line endings.
crypto::SecretString encode_file(const PrivateKey& key);

// The format error "ssh key: {reason}".
std::unexpected<Error> key_error(std::string reason);

// Standard base64 with padding, the alphabet of key files and public lines.
std::string base64(crypto::BytesView bytes);

}  // namespace tb::devtools::ssh
