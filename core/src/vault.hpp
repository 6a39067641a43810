// The per-computer vault configuration, sealed as a whole into "vault.bin"
// with the device vault key, and the synced vault record that the owner's
// computers share through the server, sealed with a key of the master key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book.hpp"
#include "b64.hpp"
#include "breach_watch.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "presign_records.hpp"
#include "team_records.hpp"
#include "time.hpp"

namespace tb::vault {

using crypto::Bytes;
using crypto::Key32;
using crypto::SecretString;

// What this computer holds of the vault: the whole of it (with the master
// key) or a link limited to the buckets its certificate lists.
struct Secret {
    enum class Type : std::uint8_t { master, scoped };
    Type type = Type::scoped;
    SecretString mk;  // base64url of the master key; master only

    friend bool operator==(const Secret&, const Secret&) = default;
};

enum class Role : std::uint8_t { owner, reader };

struct Backend {
    enum class Type : std::uint8_t { local, platform, s3 };
    Type type = Type::platform;
    std::string path;     // local
    store::S3Config config;  // s3

    friend bool operator==(const Backend&, const Backend&) = default;
};

}  // namespace tb::vault

namespace tb::json {


template <>
struct Codec<vault::Secret> {
    static Result<vault::Secret> read(Cursor& c);
    static void write(Out& out, const vault::Secret& s);
    static Value value(const vault::Secret& s);
};

template <>
struct Codec<vault::Role> {
    static Result<vault::Role> read(Cursor& c);
    static void write(Out& out, vault::Role r);
    static Value value(vault::Role r);
};

template <>
struct Codec<vault::Backend> {
    static Result<vault::Backend> read(Cursor& c);
    static void write(Out& out, const vault::Backend& b);
    static Value value(const vault::Backend& b);
};

}  // namespace tb::json

namespace tb::vault {

struct Account {
    std::string server;
    std::string user_id;
    std::optional<std::string> email;
    SecretString token;

    friend bool operator==(const Account&, const Account&) = default;

    static constexpr std::string_view json_name = "Account";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("server", &Account::server), req("user_id", &Account::user_id),
                          opt("email", &Account::email), req("token", &Account::token)};
    }
};

// A recipient this device shared a bucket with, as it checked them then.
struct Grantee {
    std::string user_id;
    keys::IdentityPublic identity;

    friend bool operator==(const Grantee&, const Grantee&) = default;

    static constexpr std::string_view json_name = "Grantee";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("user_id", &Grantee::user_id), req("identity", &Grantee::identity)};
    }
};

struct BucketRecord {
    BucketId id;
    std::string name;
    Role role = Role::owner;
    keys::IdentityPublic owner;
    Backend backend;
    std::map<std::uint32_t, SecretString> keys;  // epoch → base64url bucket key
    Time added_at;
    std::optional<std::string> workspace;
    // Whom this device shared the bucket with; a rotation re-seals to these only.
    std::vector<Grantee> grantees;

    // The bucket keys by epoch; empty when the store's own wraps hold them.
    Result<std::map<std::uint32_t, Key32>> keyring() const;
    void set_keyring(const std::map<std::uint32_t, Key32>& ring);

    friend bool operator==(const BucketRecord&, const BucketRecord&) = default;

    static constexpr std::string_view json_name = "BucketRecord";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("id", &BucketRecord::id),
                          req("name", &BucketRecord::name),
                          req("role", &BucketRecord::role),
                          req("owner", &BucketRecord::owner),
                          req("backend", &BucketRecord::backend),
                          def("keys", &BucketRecord::keys),
                          req("added_at", &BucketRecord::added_at),
                          opt_omit("workspace", &BucketRecord::workspace),
                          def_omit("grantees", &BucketRecord::grantees)};
    }
};

// A configuration without a "breach_watch" member has the watch on; an
// object without "enabled" has it off.
breach_watch::BreachWatch default_breach_watch();

struct VaultConfig {
    std::uint32_t version = 1;
    Secret secret;
    keys::IdentityPublic owner;
    DeviceId device_id;
    SecretString device_secret;  // base64url of the device key's seed
    keys::DeviceCert device_cert;
    std::vector<BucketRecord> buckets;
    std::optional<Account> account;
    std::map<BucketId, std::map<DeviceId, std::uint64_t>> seen;
    // Owned by the vault book, teams and breach watch; carried as read.
    secrets::SecretsBook secrets;
    std::map<TeamId, team::TeamState> teams;
    std::optional<std::string> own_workspace;
    std::optional<std::string> current_workspace;
    breach_watch::BreachWatch breach_watch = default_breach_watch();
    std::optional<std::string> emergency_names;
    // Emergency contacts whose identity the owner confirmed, by relationship
    // id: kits are sealed to these identities only.
    std::map<std::string, Grantee> emergency_pins;

    // A new whole vault: the configuration and its new master key.
    static std::pair<VaultConfig, Key32> create(std::string_view device_name, const Clock& clock = Clock::system());
    // This computer's configuration for a whole vault whose master key it received.
    static VaultConfig from_master(const Key32& master, std::string_view device_name,
                                   const Clock& clock = Clock::system());

    // The bytes of "vault.bin".
    Result<Bytes> seal(const Key32& device_vault_key) const;
    static Result<VaultConfig> open(const Key32& device_vault_key, crypto::BytesView sealed);
    // The same, opened inside the file's bytes it takes, which are wiped and freed.
    static Result<VaultConfig> open(const Key32& device_vault_key, crypto::Bytes&& sealed);

    // None on a scoped computer or when "mk" is not a 32-byte key.
    std::optional<Key32> master_key() const;
    Result<keys::DeviceKey> device_key() const;
    // By name or canonical id text.
    Result<const BucketRecord*> bucket(std::string_view query) const;
    BucketRecord* bucket_mut(const BucketId& id);
    // Adds a read-only share; returns the name it is shown under.
    Result<std::string> add_shared(BucketRecord record, std::string_view sender);

    friend bool operator==(const VaultConfig&, const VaultConfig&) = default;

    static constexpr std::string_view json_name = "VaultConfig";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("version", &VaultConfig::version),
                          req("secret", &VaultConfig::secret),
                          req("owner", &VaultConfig::owner),
                          req("device_id", &VaultConfig::device_id),
                          req("device_secret", &VaultConfig::device_secret),
                          req("device_cert", &VaultConfig::device_cert),
                          req("buckets", &VaultConfig::buckets),
                          opt("account", &VaultConfig::account),
                          def("seen", &VaultConfig::seen),
                          def("secrets", &VaultConfig::secrets),
                          def("teams", &VaultConfig::teams),
                          opt_omit("own_workspace", &VaultConfig::own_workspace),
                          opt_omit("current_workspace", &VaultConfig::current_workspace),
                          def("breach_watch", &VaultConfig::breach_watch),
                          opt_omit("emergency_names", &VaultConfig::emergency_names),
                          def_omit("emergency_pins", &VaultConfig::emergency_pins)};
    }
};

struct SyncedVault {
    std::vector<BucketRecord> buckets;

    Result<Bytes> seal(const Key32& master) const;
    static Result<SyncedVault> open(const Key32& master, crypto::BytesView blob);

    friend bool operator==(const SyncedVault&, const SyncedVault&) = default;

    static constexpr std::string_view json_name = "SyncedVault";
    static constexpr auto json_fields() { return std::tuple{json::req("buckets", &SyncedVault::buckets)}; }
};

}  // namespace tb::vault

// Record codecs, instantiated once in vault.cpp.
namespace tb::json {
extern template struct Codec<vault::Account>;
extern template struct Codec<vault::Grantee>;
extern template struct Codec<vault::BucketRecord>;
extern template struct Codec<vault::VaultConfig>;
extern template struct Codec<vault::SyncedVault>;
}  // namespace tb::json
