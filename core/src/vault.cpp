/*
 * Keeps the vault's records: builds a new device configuration from a master key, seals and opens
 * the configuration and the synced vault, looks up and adds buckets, and turns tagged values into
 * JSON and back. Key material sits in the records as base64 text and becomes key objects only when
 * a method asks, so malformed key text shows up at that call and not while the JSON is read. The
 * codecs in the second half read through Tagged, which collects an object's members first so that
 * "type" may stand anywhere in it.
 */
#include "record_codec.hpp"
#include "vault.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "b64.hpp"
#include "sealed_record.hpp"

namespace tb::vault {
namespace {

// Each text is passed both when sealing and when opening its kind of record. Changing one would
// leave records already sealed under it unopenable, and sharing one would remove the separation
// between the two kinds.
constexpr std::string_view config_aad = "tambrel/vault-config/v1";
constexpr std::string_view synced_aad = "tambrel/synced-vault/v1";

// "unknown variant `x`, expected `a` or `b`" in the reader's phrasing.
Error unknown_variant(std::string_view tag, std::string_view expected) {
    return json::error(fmt::format("unknown variant `{}`, expected {}", tag, expected));
}

// A tagged object's members, each at its first value; the cursor moves past
// the object.
class Tagged {
public:
    // On success the cursor already stands after the object, whatever the caller then makes of its
    // members. Keys are held as views, so the text being read must outlive the result.
    static Result<Tagged> read(json::Cursor& c, std::string_view record) {
        if (!c.is(json::Kind::object))
            return std::unexpected(json::type_error(c, fmt::format("internally tagged enum {}", record)));
        Tagged t;
        c.next();
        while (!c.is(json::Kind::end)) {
            auto key = c.str();
            c.next();
            auto seen = std::find_if(t.members_.begin(), t.members_.end(), [&](const Entry& e) { return e.key == key; });
            // A repeat is only marked here and becomes an error when member() asks for that key.
            // An object {"type":"scoped","mk":"a","mk":"b"} therefore still reads as scoped, while
            // a repeated "type" fails.
            if (seen != t.members_.end()) seen->repeated = true;
            else t.members_.push_back({key, c, false});
            // The copy stored above stays at the value while this cursor moves on to the next key.
            c.skip();
        }
        c.next();
        return t;
    }
    // A required member.
    Result<json::Cursor> member(std::string_view key) const {
        auto it = std::find_if(members_.begin(), members_.end(), [&](const Entry& e) { return e.key == key; });
        if (it == members_.end()) return std::unexpected(json::missing_field(key));
        if (it->repeated) return std::unexpected(json::duplicate_field(key));
        return it->at;
    }
    // The "type" member.
    Result<std::string_view> tag() const {
        auto at = TRY(member("type"));
        if (!at.is(json::Kind::string)) return std::unexpected(json::type_error(at, "variant identifier"));
        return at.str();
    }

private:
    struct Entry {
        std::string_view key;
        json::Cursor at;
        bool repeated;
    };
    std::vector<Entry> members_;
};

}  // namespace


breach_watch::BreachWatch default_breach_watch() {
    breach_watch::BreachWatch w;
    w.enabled = true;
    return w;
}

// ---- bucket records ----

Result<std::map<std::uint32_t, Key32>> BucketRecord::keyring() const {
    // One bad entry fails the whole ring: undecodable base64 returns the decoder's error, a wrong
    // length "bad bucket key". A record without keys gives an empty ring.
    std::map<std::uint32_t, Key32> ring;
    for (const auto& [epoch, text] : keys) {
        auto bytes = TRY(b64::dec_secret(text.view()));
        auto key = Key32::from_slice(bytes);
        if (!key) return fail(Error::Kind::Format, "bad bucket key");
        ring.emplace(epoch, *key);
    }
    return ring;
}

// Replaces all held epochs, not just those present in the ring, so pass the complete ring;
// keyring() reads the result back.
void BucketRecord::set_keyring(const std::map<std::uint32_t, Key32>& ring) {
    keys.clear();
    for (const auto& [epoch, key] : ring) keys.emplace(epoch, b64::enc_secret(key.bytes()));
}

// ---- configuration ----

std::pair<VaultConfig, Key32> VaultConfig::create(std::string_view device_name, const Clock& clock) {
    auto master = Key32::random();
    // Must run before the move below, which gives the master away.
    auto cfg = from_master(master, device_name, clock);
    return {std::move(cfg), std::move(master)};
}

VaultConfig VaultConfig::from_master(const Key32& master, std::string_view device_name, const Clock& clock) {
    // The identity comes from the master, while the device key is generated anew on each call. The
    // owner key thus follows the master, and the identity's certificate ties this device's id and
    // public key to it.
    auto identity = keys::MasterKey(master).identity();
    auto device = keys::DeviceKey::generate();
    VaultConfig cfg;
    cfg.secret = {Secret::Type::master, b64::enc_secret(master.bytes())};
    cfg.owner = identity.pub();
    cfg.device_id = device.id();
    cfg.device_secret = b64::enc_secret(device.seed().bytes());
    cfg.device_cert = identity.issue_device_cert(device.id(), device.pub(), std::string(device_name), std::nullopt, clock);
    return cfg;
}

namespace {
// The size of the last configuration text sealed, with room to grow: the
// next one is nearly always about as large.
std::atomic<std::size_t> config_text_room{0};
}  // namespace

Result<Bytes> VaultConfig::seal(const Key32& device_vault_key) const {
    auto sealed = sealed_record::seal_record(*this, device_vault_key, config_aad, config_text_room.load());
    // Taking off the fixed overhead gives the length of the text. A text of 16000 bytes leaves
    // room for 16000 + 1000 + 4096 = 21096 next time; the first call passes 0. Concurrent seals
    // may overwrite each other's figure, which affects only the size hint and not the sealed data.
    const std::size_t text = sealed.size() - crypto::seal_overhead;
    config_text_room.store(text + text / 16 + 4096);
    return sealed;
}

Result<VaultConfig> VaultConfig::open(const Key32& device_vault_key, crypto::BytesView sealed) {
    return sealed_record::open_record<VaultConfig>(device_vault_key, sealed, config_aad);
}

// Takes over the caller's buffer, which should not be relied on afterwards.
Result<VaultConfig> VaultConfig::open(const Key32& device_vault_key, crypto::Bytes&& sealed) {
    return sealed_record::open_record<VaultConfig>(device_vault_key, std::move(sealed), config_aad);
}

// Nothing comes back for a scoped secret, for undecodable base64 and for a wrong length alike; the
// caller cannot tell these apart.
std::optional<Key32> VaultConfig::master_key() const {
    if (secret.type != Secret::Type::master) return std::nullopt;
    auto bytes = b64::dec_secret(secret.mk.view());
    if (!bytes) return std::nullopt;
    return Key32::from_slice(*bytes);
}

Result<keys::DeviceKey> VaultConfig::device_key() const {
    auto bytes = TRY(b64::dec_secret(device_secret.view()));
    auto seed = Key32::from_slice(bytes);
    if (!seed) return fail(Error::Kind::Format, "bad device key");
    return keys::DeviceKey::from_parts(device_id, *seed);
}

// The query may be a name or the text of an id. The scan goes on after a hit, so a second matching
// bucket gives an error instead of an arbitrary choice. The pointer leads into the bucket list and
// must not be kept across changes to it, such as add_shared().
Result<const BucketRecord*> VaultConfig::bucket(std::string_view query) const {
    const BucketRecord* found = nullptr;
    for (const auto& b : buckets) {
        if (b.name != query && b.id.to_string() != query) continue;
        if (found) return fail(Error::Kind::Other, fmt::format("several buckets are named {}; use the id", query));
        found = &b;
    }
    if (!found) return fail(Error::Kind::NotFound, fmt::format("bucket {}", query));
    return found;
}

// Null when no bucket has the id. As with bucket(), adding or erasing buckets can invalidate the
// pointer.
BucketRecord* VaultConfig::bucket_mut(const BucketId& id) {
    auto it = std::find_if(buckets.begin(), buckets.end(), [&](const BucketRecord& b) { return b.id == id; });
    return it == buckets.end() ? nullptr : &*it;
}

// Returns the name the bucket is stored under, which may differ from the one in the share. All
// refusals come before the list is touched, so a failure leaves the configuration as it was.
Result<std::string> VaultConfig::add_shared(BucketRecord record, std::string_view sender) {
    auto id = record.id.to_string();
    if (record.role != Role::reader) return fail(Error::Kind::Permission, "only read-only shares can be added this way");
    if (record.owner == owner)
        return fail(Error::Kind::Permission, fmt::format("bucket {} is your own; ignoring a share of it", id));
    // A known id is accepted only as a renewal: the held bucket must also be a reader's and have
    // the same owner. Otherwise a share could replace the keys of an unrelated bucket.
    if (const auto* held = bucket_mut(record.id)) {
        if (held->role != Role::reader || held->owner != record.owner)
            return fail(Error::Kind::Permission,
                        fmt::format("a share names bucket id {} that already belongs to a different bucket in this "
                                    "vault; ignoring it",
                                    id));
        // A renewal keeps the name used in this vault. It is copied now because the erase below
        // invalidates the held pointer.
        record.name = held->name;
    } else if (std::any_of(buckets.begin(), buckets.end(),
                           [&](const BucketRecord& b) { return b.name == record.name; })) {
        // A new share called "Photos" from "laptop" becomes "Photos (laptop)" when "Photos" is
        // taken.
        record.name = fmt::format("{} ({})", record.name, sender);
    }
    std::erase_if(buckets, [&](const BucketRecord& b) { return b.id == record.id; });
    buckets.push_back(std::move(record));
    return buckets.back().name;
}

// ---- synced vault ----

Result<Bytes> SyncedVault::seal(const Key32& master) const {
    // The sealing key is derived from the master, so holding the master is enough to open the
    // blob; the configuration instead uses a device vault key supplied by the caller.
    return sealed_record::seal_record(*this, keys::MasterKey(master).vault_key(), synced_aad);
}

Result<SyncedVault> SyncedVault::open(const Key32& master, crypto::BytesView blob) {
    return sealed_record::open_record<SyncedVault>(keys::MasterKey(master).vault_key(), blob, synced_aad);
}

}  // namespace tb::vault

namespace tb::json {

using vault::Backend;
using vault::Role;
using vault::Secret;

Result<Secret> Codec<Secret>::read(Cursor& c) {
    auto v = TRY(vault::Tagged::read(c, "Secret"));
    auto tag = TRY(v.tag());
    if (tag == "scoped") return Secret{Secret::Type::scoped, {}};
    if (tag != "master") return std::unexpected(vault::unknown_variant(tag, "`master` or `scoped`"));
    auto mk = TRY(v.member("mk"));
    if (!mk.is(Kind::string)) return std::unexpected(type_error(mk, "a string"));
    // The text is kept undecoded; master_key() checks its base64 and length.
    return Secret{Secret::Type::master, crypto::SecretString(mk.str())};
}

// Keep the member names and tags in step with read() and value(), which spell out the same form.
void Codec<Secret>::write(Out& out, const Secret& s) {
    if (s.type == Secret::Type::scoped) {
        out += R"({"type":"scoped"})";
        return;
    }
    out += R"({"type":"master","mk":)";
    write_string(out, s.mk.view());
    out += '}';
}

Value Codec<Secret>::value(const Secret& s) {
    if (s.type == Secret::Type::scoped) return Value{{"type", "scoped"}};
    return Value{{"type", "master"}, {"mk", std::string(s.mk.view())}};
}

Result<Role> Codec<Role>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    // Checked before the cursor advances, so an unknown role leaves it at the offending value.
    if (s != "owner" && s != "reader") return std::unexpected(vault::unknown_variant(s, "`owner` or `reader`"));
    c.next();
    return s == "owner" ? Role::owner : Role::reader;
}

void Codec<Role>::write(Out& out, Role r) { out += r == Role::owner ? R"("owner")" : R"("reader")"; }
Value Codec<Role>::value(Role r) { return r == Role::owner ? "owner" : "reader"; }

Result<Backend> Codec<Backend>::read(Cursor& c) {
    auto v = TRY(vault::Tagged::read(c, "Backend"));
    auto tag = TRY(v.tag());
    if (tag == "platform") return Backend{Backend::Type::platform, {}, {}};
    if (tag == "local") {
        auto path = TRY(v.member("path"));
        if (!path.is(Kind::string)) return std::unexpected(type_error(path, "a string"));
        return Backend{Backend::Type::local, std::string(path.str()), {}};
    }
    if (tag == "s3") {
        auto config = TRY(v.member("config"));
        // Reads from the member's own cursor; the caller's is already past the whole object.
        auto s3 = Codec<store::S3Config>::read(config);
        if (!s3) return std::unexpected(std::move(s3).error());
        return Backend{Backend::Type::s3, {}, std::move(*s3)};
    }
    return std::unexpected(vault::unknown_variant(tag, "one of `local`, `platform`, `s3`"));
}

void Codec<Backend>::write(Out& out, const Backend& b) {
    switch (b.type) {
        // This literal holds its closing brace and returns; the other two cases break to the
        // shared one below.
        case Backend::Type::platform: out += R"({"type":"platform"})"; return;
        case Backend::Type::local:
            out += R"({"type":"local","path":)";
            write_string(out, b.path);
            break;
        case Backend::Type::s3:
            out += R"({"type":"s3","config":)";
            Codec<store::S3Config>::write(out, b.config);
            break;
    }
    out += '}';
}

Value Codec<Backend>::value(const Backend& b) {
    switch (b.type) {
        case Backend::Type::local: return Value{{"type", "local"}, {"path", b.path}};
        case Backend::Type::s3: return Value{{"type", "s3"}, {"config", Codec<store::S3Config>::value(b.config)}};
        default: return Value{{"type", "platform"}};
    }
}

}  // namespace tb::json

namespace tb::json {
// Explicit instantiations, so the code of these record codecs is generated in this translation
// unit.
template struct Codec<vault::Account>;
template struct Codec<vault::Grantee>;
template struct Codec<vault::BucketRecord>;
template struct Codec<vault::VaultConfig>;
template struct Codec<vault::SyncedVault>;
}  // namespace tb::json
