// KeePass database files: opening KDBX 4, KDBX 3.1 and KeePass 1 files with a
// password, and writing a new KDBX 4 file. Only a small model is kept:
// metadata, groups, entries with their string fields, tags and last change.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"
#include "time.hpp"

namespace tb::devtools::kdbx {

using Uuid = std::array<std::uint8_t, 16>;

struct Field {
    std::string name;
    crypto::SecretString value;
    bool protect = false;  // stored as a protected value
};

struct Entry {
    Uuid uuid{};
    std::vector<Field> fields;  // in stored order
    std::vector<std::string> tags;
    std::optional<Time> last_modified;

    const Field* field(std::string_view name) const;
    // Replaces the value of a field of that name, else appends one.
    void set(std::string_view name, std::string_view value, bool protect = false);
};

struct Group {
    Uuid uuid{};
    std::string name;
    std::vector<Entry> entries;
    std::vector<Group> groups;

    // Appends a subgroup or an entry with a fresh random UUID.
    Group& add_group(std::string name);
    Entry& add_entry();
};

struct Meta {
    std::optional<std::string> generator;
    std::string name;
    std::optional<Uuid> recycle_bin;
};

struct Database {
    Meta meta;
    Group root;

    // A new database whose root group has a fresh random UUID.
    static Database create(std::string root_name);
};

// What the import tells the user: each failure is one of three.
enum class Outcome : std::uint8_t {
    Unsupported,  // a version this reader does not open
    WrongKey,     // the password does not open it (or a key file is needed)
    TooCostly,    // key derivation settings past the bounds; `message` says which
    Damaged,      // anything else; `message` says what
};

struct OpenError {
    Outcome outcome;
    std::string message;
    friend bool operator==(const OpenError&, const OpenError&) = default;
};

// Bounds a crafted file cannot pass, each checked before the work it bounds
// (and before anything needs the password). AES-KDF allows what
// keepassxc-cli writes for its longest offered decryption time (5 s) on a
// machine several times as fast as the one that measured 234,375,008.
inline constexpr std::uint64_t max_argon2_memory = 1ull << 30;
inline constexpr std::uint32_t max_argon2_lanes = 16;
inline constexpr std::uint64_t max_argon2_work = 8ull << 30;  // memory × passes
inline constexpr std::uint64_t max_aes_rounds = 1ull << 30;

// The bounds on what a file unpacks to and on the key derivation it asks
// for; tests and the fuzz target pass smaller ones.
struct Limits {
    // Decompressed bytes, and elements of the XML: each element costs its
    // node in memory, so both bound what a small file can unpack to. A real
    // 10,000-entry database with its history holds a few hundred thousand.
    std::size_t max_xml = std::size_t{256} << 20;
    std::size_t max_elements = std::size_t{1} << 21;
    std::size_t max_depth = 1000;  // groups, the root included
    std::uint64_t max_kdf_work = kdbx::max_argon2_work;  // Argon2 memory × passes, bytes
    std::uint64_t max_kdf_rounds = kdbx::max_aes_rounds;  // AES-KDF rounds
};

std::expected<Database, OpenError> open(crypto::BytesView file, std::string_view password,
                                        const Limits& limits = {});

struct Argon2Settings {
    std::uint64_t memory = 64ull << 20;  // bytes
    std::uint64_t iterations = 3;
    std::uint32_t parallelism = 2;
    std::uint32_t version = 0x13;
};

// True when the text, written as a plain (unprotected) value or a name,
// loses characters: the control characters XML 1.0 cannot hold.
bool drops_controls(std::string_view text);

// A KDBX 4.0 file: AES-256, gzip, Argon2id as given, ChaCha20 inner stream.
// Groups and entries are written with the clock's time as their creation and
// access times; an entry without a last change gets that time too.
Result<crypto::Bytes> write(const Database& db, std::string_view password, const Argon2Settings& kdf,
                            const Clock& clock = Clock::system());

}  // namespace tb::devtools::kdbx
