// Exporting vaults: the own export document (collected from the book, counted,
// read back), its password-protected envelope, and the file formats it is
// rendered to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "json.hpp"
#include "time.hpp"

namespace tb::devtools::import {
struct Imported;
}

namespace tb::devtools::exports {

using secrets::Items;
using secrets::SecretItem;

// ---- the document ----

inline constexpr std::string_view document_format = "tambrel-export";
inline constexpr std::uint32_t document_version = 2;

// The item map of a document, which refuses an item name given twice: an
// import would otherwise drop one of the two silently.
struct UniqueItems {
    static Result<Items> read(json::Cursor& c);
    static void write(json::Out& out, const Items& items);
    static json::Value value(const Items& items);
};

// A vault and its live items; also one environment of the older layout.
struct ExportVault {
    std::string name;
    Items items;  // by item name

    friend bool operator==(const ExportVault&, const ExportVault&) = default;
    static constexpr std::string_view json_name = "ExportVault";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("name", &ExportVault::name), req<UniqueItems>("items", &ExportVault::items)};
    }
};
using ExportEnv = ExportVault;

// The older layout: a vault divided into named environments. Read, never
// collected.
struct ExportProject {
    std::string name;
    std::vector<ExportEnv> envs;

    friend bool operator==(const ExportProject&, const ExportProject&) = default;
    static constexpr std::string_view json_name = "ExportProject";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("name", &ExportProject::name), req("envs", &ExportProject::envs)};
    }
};

struct ExportCounts {
    std::uint64_t vaults = 0;
    std::uint64_t items = 0;
    std::uint64_t passwords = 0;
    std::uint64_t api_keys = 0;
    std::uint64_t notes = 0;
    std::uint64_t passkeys = 0;
    std::uint64_t ssh_keys = 0;
    std::uint64_t totp = 0;

    json::Value serialize() const;

    friend bool operator==(const ExportCounts&, const ExportCounts&) = default;
    static constexpr std::string_view json_name = "ExportCounts";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using C = ExportCounts;
        return std::tuple{req("vaults", &C::vaults),     req("items", &C::items),       req("passwords", &C::passwords),
                          req("api_keys", &C::api_keys), req("notes", &C::notes),       req("passkeys", &C::passkeys),
                          req("ssh_keys", &C::ssh_keys), req("totp", &C::totp)};
    }
};

// One item of the document with where it sits.
struct ExportEntry {
    std::string_view group;             // the vault, or the older project
    std::optional<std::string_view> env;  // the older layout's environment
    std::string_view name;
    const SecretItem* item;
};

struct VaultExport {
    std::string format{document_format};
    std::uint32_t version = document_version;
    Time exported_at;
    std::vector<ExportVault> vaults;      // by name
    std::vector<ExportProject> projects;  // left out when empty

    // Every vault's items, then every older project's environments.
    std::vector<ExportEntry> items() const;
    ExportCounts counts() const;

    friend bool operator==(const VaultExport&, const VaultExport&) = default;
    static constexpr std::string_view json_name = "VaultExport";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using V = VaultExport;
        return std::tuple{req("format", &V::format), req("version", &V::version),
                          req("exported_at", &V::exported_at), def("vaults", &V::vaults),
                          def_omit("projects", &V::projects)};
    }
};

// The live items of the chosen vaults (every vault when `selectors` is
// empty); a selector is a vault name or id text.
Result<VaultExport> collect(const secrets::SecretsBook& book, std::span<const std::string> selectors,
                            const Clock& clock = Clock::system());
// A plain own export (a leading byte-order mark is skipped).
Result<VaultExport> read_plain(crypto::BytesView bytes);
// 1 for a password-protected export, 0 for a plain own export, 2 for
// anything else, judged from the first 400 characters.
int json_kind(std::string_view text);
// One import record per live item.
void read_into(const VaultExport& doc, std::vector<import::Imported>& out);

// ---- the password-protected envelope ----

inline constexpr std::string_view envelope_format = "tambrel-export-encrypted";
inline constexpr std::string_view envelope_aad = "tambrel-export/v1";

struct Kdf {
    std::string name;
    std::uint32_t m_kib = 0;
    std::uint32_t t = 0;
    std::uint32_t p = 0;
    std::string salt;  // base64url, decoded only once the settings passed

    static constexpr std::string_view json_name = "Kdf";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("name", &Kdf::name), req("m_kib", &Kdf::m_kib), req("t", &Kdf::t), req("p", &Kdf::p),
                          req("salt", &Kdf::salt)};
    }
};

struct Envelope {
    std::string format;
    std::uint32_t version = 0;
    Kdf kdf;
    std::string data;  // base64url of the sealed compact document

    static constexpr std::string_view json_name = "Envelope";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("format", &Envelope::format), req("version", &Envelope::version),
                          req("kdf", &Envelope::kdf), req("data", &Envelope::data)};
    }
};

// What exports are written with, and the most a file may ask for.
inline constexpr std::uint32_t write_m_kib = 65536, write_t = 3, write_p = 1;
inline constexpr std::uint32_t max_m_kib = 1048576, max_t = 20, max_p = 8;

// Argon2id (version 0x13) of the password's UTF-8 bytes, 32 bytes.
Result<Key32> password_key(std::string_view password, crypto::BytesView salt, std::uint32_t m_kib, std::uint32_t t,
                           std::uint32_t p);

using DeriveFn = Result<Key32> (*)(std::string_view, crypto::BytesView, std::uint32_t, std::uint32_t, std::uint32_t);

// A password-protected export; `derive` is a seam for tests.
Result<VaultExport> decrypt(crypto::BytesView bytes, std::string_view password, DeriveFn derive = &password_key);

// ---- formats ----

struct ExportFormat {
    enum Value : std::uint8_t { Native, Json, Csv, Kdbx };

    Value value = Native;
    constexpr ExportFormat() = default;
    constexpr ExportFormat(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // The word compared exactly; "" is the own format.
    static Result<ExportFormat> parse(std::string_view word);
    std::string_view extension() const;
    // "tambrel-export-{YYYY-MM-DD}.{extension}", the date in UTC.
    std::string file_name(Time exported_at) const;
};

struct Rendered {
    crypto::SecretBytes bytes;
    std::string file_name;
    std::vector<std::string> left_out;  // items the format cannot hold
    ExportCounts counts;
};

Result<Rendered> render(const VaultExport& doc, ExportFormat format,
                        const std::optional<crypto::SecretString>& password);
// The KeePass database of a document: KDBX 4 with the password as its only
// key (export_kdbx.cpp). Fields that lose control characters the file
// cannot hold are named in `left_out`.
Result<crypto::Bytes> render_kdbx(const VaultExport& doc, std::string_view password,
                                  std::vector<std::string>& left_out);

}  // namespace tb::devtools::exports

namespace tb::json {
extern template struct Codec<devtools::exports::ExportVault>;
extern template struct Codec<devtools::exports::ExportProject>;
extern template struct Codec<devtools::exports::ExportCounts>;
extern template struct Codec<devtools::exports::VaultExport>;
extern template struct Codec<devtools::exports::Kdf>;
extern template struct Codec<devtools::exports::Envelope>;
}  // namespace tb::json
