// The vault book: a person's vaults, each a manifest with its storage slots
// and the items of those slots; the sealed forms a vault travels in; the
// lookups and the operations that change vaults as wholes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "item_history.hpp"
#include "items.hpp"
#include "json.hpp"
#include "secrets.hpp"
#include "time.hpp"

namespace tb::secrets {

// A person's role in a team and so in its shared vaults, in order of rights.
enum class TeamRole : std::uint8_t { read, write, admin };
std::string_view role_name(TeamRole role);

}  // namespace tb::secrets

namespace tb::json {
template <>
struct Codec<secrets::TeamRole> {
    static Result<secrets::TeamRole> read(Cursor& c);
    static void write(Out& out, secrets::TeamRole r) { write_string(out, secrets::role_name(r)); }
    static Value value(secrets::TeamRole r) { return std::string(secrets::role_name(r)); }
};
}  // namespace tb::json

namespace tb::secrets {

// ---- push targets, as the manifest keeps them ----

struct Vercel {
    std::string project;
    std::optional<std::string> team;
    std::vector<std::string> targets;  // Vercel environment names
    friend bool operator==(const Vercel&, const Vercel&) = default;
    static constexpr std::string_view json_name = "Vercel";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("project", &Vercel::project), opt("team", &Vercel::team),
                          req("targets", &Vercel::targets)};
    }
};

struct CloudflareWorker {
    std::string account;
    std::string script;
    friend bool operator==(const CloudflareWorker&, const CloudflareWorker&) = default;
    static constexpr std::string_view json_name = "CloudflareWorker";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("account", &CloudflareWorker::account), req("script", &CloudflareWorker::script)};
    }
};

struct CloudflarePages {
    std::string account;
    std::string project;
    std::string environment;  // "production" or "preview"
    friend bool operator==(const CloudflarePages&, const CloudflarePages&) = default;
    static constexpr std::string_view json_name = "CloudflarePages";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("account", &CloudflarePages::account), req("project", &CloudflarePages::project),
                          req("environment", &CloudflarePages::environment)};
    }
};

struct Github {
    std::string repo;  // "OWNER/REPO"
    std::optional<std::string> environment;
    friend bool operator==(const Github&, const Github&) = default;
    static constexpr std::string_view json_name = "Github";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("repo", &Github::repo), opt("environment", &Github::environment)};
    }
};

// Where a push goes; in JSON its tag and fields sit flat in the target.
struct Provider {
    std::variant<Vercel, CloudflareWorker, CloudflarePages, Github> dest;
    // "vercel", "cloudflare_worker", "cloudflare_pages" or "github".
    std::string_view tag() const;
    friend bool operator==(const Provider&, const Provider&) = default;
};

struct PushTarget {
    EnvId env;  // the slot whose items are pushed
    Provider provider;
    std::optional<crypto::SecretString> credential;  // API token or "tb://" reference
    Time updated_at;
    bool deleted = false;
    std::optional<Time> last_pushed_at;
    std::set<std::string> pushed;  // names earlier pushes wrote
    friend bool operator==(const PushTarget&, const PushTarget&) = default;
};

}  // namespace tb::secrets

namespace tb::json {
template <>
struct Codec<secrets::PushTarget> {
    static Result<secrets::PushTarget> read(Cursor& c);
    static void write(Out& out, const secrets::PushTarget& t);
    static Value value(const secrets::PushTarget& t);
};
}  // namespace tb::json

namespace tb::secrets {

// Maps keyed by text order by the UTF-8 bytes of the key (Items too).
using PushTargets = std::map<std::string, PushTarget, std::less<>>;

// ---- keys and labels ----

// A slot key from its base64url text; exactly 32 bytes.
Result<crypto::Key32> dec_key(std::string_view text);
// 16 lower-case hex digits naming a slot key.
std::string key_id(const crypto::Key32& key);
std::string manifest_label(const ProjectId& vault);
std::string env_label(const ProjectId& vault, const EnvId& env, std::string_view key_id, std::int64_t version);

// ---- records ----

struct SplitFrom {
    ProjectId project;  // the old multi-slot project
    EnvId env;          // its slot that became this vault
    bool adopted = false;
    friend bool operator==(const SplitFrom&, const SplitFrom&) = default;
    static constexpr std::string_view json_name = "SplitFrom";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("project", &SplitFrom::project), req("env", &SplitFrom::env),
                          def_omit("adopted", &SplitFrom::adopted)};
    }
};

// One storage slot of a vault, inside its manifest.
struct EnvMeta {
    std::string name;
    Time updated_at;
    crypto::SecretString key;  // base64url of the 32-byte slot key
    Time key_created_at;
    std::map<std::string, crypto::SecretString, std::less<>> old_keys;  // key id → earlier key text
    bool deleted = false;

    // The current key, decoded (the field `key` holds its text).
    Result<crypto::Key32> current_key() const;
    Result<std::string> key_id() const;
    // New random key; the current one moves to old_keys.
    Result<void> rotate(const Clock& clock = Clock::system());
    // The current key or an old one, by key id.
    Result<crypto::Key32> key_by_id(std::string_view id) const;

    friend bool operator==(const EnvMeta&, const EnvMeta&) = default;
    static constexpr std::string_view json_name = "EnvMeta";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("name", &EnvMeta::name),         req("updated_at", &EnvMeta::updated_at),
                          req("key", &EnvMeta::key),           req("key_created_at", &EnvMeta::key_created_at),
                          def("old_keys", &EnvMeta::old_keys), def_omit("deleted", &EnvMeta::deleted)};
    }
};

// The items of one storage slot, with copies of the names a token holder
// needs to answer to the vault without its manifest.
struct EnvData {
    std::string project_name;
    bool is_default = false;
    std::string env_name;
    Items items;

    // The live item of that name.
    const SecretItem* get(std::string_view name) const;
    // Name → value of the live plain-value items (what a push sends).
    std::map<std::string, std::string> values() const;
    // The vault's exact name, or the alias for the default vault.
    bool answers_to(std::string_view text) const;

    static crypto::Bytes seal(const EnvData& data, const crypto::Key32& key, const ProjectId& vault,
                              const EnvId& env, std::int64_t version);
    static Result<EnvData> open(const crypto::Key32& key, const ProjectId& vault, const EnvId& env,
                                std::int64_t version, std::span<const std::uint8_t> sealed);
    // Folds the remote slot's items into the local one; nothing is removed
    // (merge.cpp).
    static void merge(EnvData& local, const EnvData& remote);

    friend bool operator==(const EnvData&, const EnvData&) = default;
    static constexpr std::string_view json_name = "EnvData";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("project_name", &EnvData::project_name), def_omit("is_default", &EnvData::is_default),
                          req("env_name", &EnvData::env_name), def("items", &EnvData::items)};
    }
};

// One service token as its vault records it.
struct TokenMeta {
    std::string name;
    EnvId env;
    crypto::SecretString wrap_key;  // base64url; the token's secret is never kept
    Time created_at;
    std::optional<Time> expires_at;  // none: never expires
    bool revoked = false;

    friend bool operator==(const TokenMeta&, const TokenMeta&) = default;
    static constexpr std::string_view json_name = "TokenMeta";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("name", &TokenMeta::name),         req("env", &TokenMeta::env),
                          req("wrap_key", &TokenMeta::wrap_key), req("created_at", &TokenMeta::created_at),
                          opt("expires_at", &TokenMeta::expires_at), def_omit("revoked", &TokenMeta::revoked)};
    }
};

// A vault's metadata, sealed for the server as one unit.
struct Manifest {
    ProjectId id;
    std::string name;
    Time name_updated_at;
    Time created_at;
    bool deleted = false;
    bool is_default = false;  // "default" in JSON
    std::optional<SplitFrom> split_from;
    std::map<EnvId, EnvMeta> envs;
    std::map<TokenId, TokenMeta> tokens;
    Archive archive;
    PushTargets push_targets;

    // The live slot named `text` or whose id text is `text`.
    Result<EnvId> env_id(std::string_view text) const;

    static crypto::Bytes seal(const Manifest& manifest, const crypto::Key32& key);
    static Result<Manifest> open(const crypto::Key32& key, const ProjectId& vault,
                                 std::span<const std::uint8_t> sealed);
    // Folds the remote manifest into the local one; `id` and `created_at`
    // stay local (merge.cpp).
    static void merge(Manifest& local, const Manifest& remote);

    friend bool operator==(const Manifest&, const Manifest&) = default;
    static constexpr std::string_view json_name = "Manifest";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using M = Manifest;
        return std::tuple{req("id", &M::id),
                          req("name", &M::name),
                          req("name_updated_at", &M::name_updated_at),
                          req("created_at", &M::created_at),
                          def_omit("deleted", &M::deleted),
                          def_omit("default", &M::is_default),
                          opt_omit("split_from", &M::split_from),
                          def("envs", &M::envs),
                          def("tokens", &M::tokens),
                          def_omit("archive", &M::archive),
                          def_omit("push_targets", &M::push_targets)};
    }
};

// One vault.
struct Project {
    Manifest manifest;
    std::map<EnvId, EnvData> envs;  // slots with data on this device
    std::int64_t remote_version = 0;
    std::optional<TeamId> team;  // set for a team's shared vault
    std::optional<TeamRole> team_role;
    // When a team vault was last in step with the server from here; a
    // change stamped later is not uploaded yet.
    std::optional<Time> synced_at;

    bool shared() const { return team.has_value(); }
    // The vault's storage slot: its first live slot in id order.
    Result<EnvId> store() const;
    const EnvData* data() const;
    // The slot's data for changing, created when absent, its copied names
    // refreshed. `env` must be a slot of the manifest.
    EnvData& env_data_mut(const EnvId& env);
    // Refuses a shared vault where the person's role is below `role`.
    Result<void> require(TeamRole role) const;

    friend bool operator==(const Project&, const Project&) = default;
    static constexpr std::string_view json_name = "Project";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("manifest", &Project::manifest), def("envs", &Project::envs),
                          def("remote_version", &Project::remote_version), opt_omit("team", &Project::team),
                          opt_omit("team_role", &Project::team_role), opt_omit("synced_at", &Project::synced_at)};
    }
};

inline constexpr std::size_t max_live_vaults = 100;

// The same 16 bytes on every device: SHA-256 over the length-framed parts.
ids::Raw derived_id(std::initializer_list<crypto::BytesView> parts);

// "personal" in any ASCII case: the default vault in lookups and references.
bool is_personal_alias(std::string_view text);

// Vault and token names: 1-64 letters, digits, '-', '_', '.' or inner spaces.
Result<void> check_label(std::string_view word, std::string_view text);

// One copy of an item id: a live item in the storage slot of a live vault.
struct CopyRecord {
    ProjectId vault;
    EnvId env;
    std::string name;
    SecretItem item;
};

// One place of a copy deleted together with others.
struct TrashedIn {
    std::string vault;  // the vault's name
    std::string item_name;
    ProjectId vault_id;
    EnvId env;
    friend bool operator==(const TrashedIn&, const TrashedIn&) = default;
};

// A deleted item of one storage slot whose history is still kept.
struct TrashEntry {
    std::string vault;  // the vault's name
    std::string env_name;
    std::string name;
    SecretItem item;  // the newest kept version: the item as it was deleted
    std::vector<TrashedIn> vaults;  // the places deleted together with this one, itself included
    ProjectId vault_id;
    EnvId env;
    Time deleted_at;
    Time purge_at;
};

inline constexpr std::int64_t trash_keep_secs = 30 * 86'400;

// What a repair of the book did.
struct NormalizeReport {
    std::vector<std::string> created_vaults;  // made or merged into by splitting
    std::size_t copies_repaired = 0;
    // No copy was left under a name other than its newest copy's (another
    // item held that name): a later repair of the book, after edits, has
    // work only where they changed it.
    bool settled = false;
};

// Where items with one id were written (item_ops.hpp): the index an
// IndexedCopies lends its book.
struct CopyPlaces;

namespace detail {
// A book's index: never copied with the book, dropped when the book is
// assigned to, and no part of its value.
struct PlacesHandle {
    std::shared_ptr<CopyPlaces> index;
    PlacesHandle() = default;
    PlacesHandle(const PlacesHandle&) noexcept {}
    PlacesHandle(PlacesHandle&&) noexcept {}
    PlacesHandle& operator=(const PlacesHandle&) noexcept {
        index.reset();
        return *this;
    }
    PlacesHandle& operator=(PlacesHandle&&) noexcept {
        index.reset();
        return *this;
    }
    friend bool operator==(const PlacesHandle&, const PlacesHandle&) { return true; }
};
}  // namespace detail

// A person's whole book of vaults.
struct SecretsBook {
    std::map<ProjectId, Project> projects;

    // The live vault named `text` or whose id text is `text`.
    Result<const Project*> project(std::string_view text) const;
    Result<Project*> project(std::string_view text);
    Result<const Project*> vault(std::string_view text) const { return project(text); }
    Result<Project*> vault(std::string_view text) { return project(text); }

    // The default vault, if any.
    const Project* personal() const;
    Project* personal();

    Result<std::pair<ProjectId, EnvId>> resolve_vault(std::string_view text) const;
    Result<EnvId> store_of(const ProjectId& vault) const;
    // A copy of the slot's items with the copied names refreshed.
    EnvData env_data(const ProjectId& vault, const EnvId& env) const;
    ItemLoc loc(const ProjectId& vault, std::string_view name, const SecretItem& item) const;
    std::string reference_vault(const ProjectId& vault) const;
    std::string reference(const ProjectId& vault, std::string_view name) const;

    // The default vault, made (with random ids) when missing.
    Result<std::pair<ProjectId, EnvId>> default_vault(const Clock& clock = Clock::system());
    // The default vault, made when missing with ids derived from the
    // account's secrets key, so every device of the account makes the same.
    ProjectId ensure_personal(const crypto::Key32& secrets_key, const Clock& clock = Clock::system());
    // `wanted`, or "wanted n" for the smallest free n from 2.
    std::string unique_name(std::string_view wanted, std::span<const ProjectId> ignore = {}) const;

    Result<ProjectId> create_vault(std::string_view name, const Clock& clock = Clock::system());
    // Puts a new vault with one fresh slot in place, replacing any under that id.
    void insert_vault(const ProjectId& vault, const EnvId& env, std::string name, bool is_default,
                      const Clock& clock = Clock::system());
    Result<void> rename_project(std::string_view vault, std::string_view new_name,
                                const Clock& clock = Clock::system());
    Result<ProjectId> delete_project(std::string_view vault);
    Result<void> rotate_vault_key(std::string_view vault, const Clock& clock = Clock::system());

    // History (item_history.cpp).
    std::vector<SecretItem> item_history(const ProjectId& vault, const EnvId& env, std::string_view name) const;
    void move_history(const ProjectId& vault, const EnvId& env, std::string_view old_name,
                      const std::string& new_name);

    // Items and their copies (item_ops.cpp). Every write goes through
    // write_copy; set_item also brings the item's other copies in step.
    Result<void> set_item(const ProjectId& vault, const EnvId& env, const std::string& name, SecretItem item,
                          const Clock& clock = Clock::system());
    Result<ItemId> create_item(const ProjectId& vault, const EnvId& env, const std::string& name,
                               SecretItem item, const Clock& clock = Clock::system());
    Result<SecretItem> write_copy(const ProjectId& vault, const EnvId& env, const std::string& name,
                                  SecretItem item);
    // Leaves a tombstone under the old name; the caller writes the new one.
    void rename_copy(const ProjectId& vault, const EnvId& env, const std::string& old_name,
                     const std::string& new_name, const Clock& clock = Clock::system());
    Result<void> delete_copy(const ProjectId& vault, const EnvId& env, const std::string& name,
                             std::optional<std::string> deleted_at = std::nullopt,
                             const Clock& clock = Clock::system());
    Result<void> delete_item(const ProjectId& vault, const EnvId& env, const std::string& name,
                             const Clock& clock = Clock::system());
    // The number of copies deleted.
    Result<std::size_t> delete_everywhere(const ItemId& item, const Clock& clock = Clock::system());
    // The item's name in the target vault.
    Result<std::string> add_to_vault(const ItemId& item, const ProjectId& target,
                                     const Clock& clock = Clock::system());
    // A new, independent item: its id and name.
    Result<std::pair<ItemId, std::string>> duplicate_item(const ItemId& item, const ProjectId& target,
                                                          std::optional<std::string_view> name = std::nullopt,
                                                          const Clock& clock = Clock::system());
    // The newest copy.
    std::optional<std::pair<ItemLoc, SecretItem>> item_by_id(const ItemId& item) const;
    std::vector<ItemLoc> item_vaults(const ItemId& item) const;
    // By vault id, then name.
    std::vector<CopyRecord> copies(const ItemId& item) const;

    // Trash and restore (trash.cpp). The trash is the tombstones whose
    // history is kept, most recently deleted first.
    std::vector<TrashEntry> trash() const;
    // Restores the copies deleted together with it as well, where they can
    // be; the name the item now lives under.
    Result<std::string> restore_from_trash(const ProjectId& vault, const EnvId& env, const std::string& name,
                                           std::optional<std::string> new_name = std::nullopt,
                                           const Clock& clock = Clock::system());
    // Writes the kept version of exactly that time back under the name.
    Result<void> restore_version(const ProjectId& vault, const EnvId& env, const std::string& name, Time written_at,
                                 const Clock& clock = Clock::system());
    // Drops the history of a trashed item for good; its tombstone stays.
    Result<void> purge(const ProjectId& vault, const EnvId& env, const std::string& name);
    // The number of entries the trash listed.
    std::size_t empty_trash();

    // Items holding the same value (duplicates.cpp).
    std::vector<ItemLoc> duplicates_of(std::string_view value, std::optional<ItemId> leave_out = std::nullopt) const;
    std::vector<std::vector<ItemLoc>> duplicate_groups() const;
    // Files the newest of the items once in every vault that held any of
    // them; its id.
    Result<ItemId> merge_duplicates(std::span<const ItemId> items, const Clock& clock = Clock::system());

    // Brings an old or merged book to the current rules; never fails
    // (repair.cpp).
    NormalizeReport normalize_vaults(const Clock& clock = Clock::system());
    // The same repair for a book that edits made from `settled`, a repaired
    // book whose repair reported it settled: it looks only at the vaults,
    // slots and items they changed, found by what the two no longer share.
    NormalizeReport normalize_vaults_since(const SecretsBook& settled, const Clock& clock = Clock::system());

    friend bool operator==(const SecretsBook&, const SecretsBook&) = default;
    static constexpr std::string_view json_name = "SecretsBook";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{def("projects", &SecretsBook::projects)};
    }

private:
    friend class IndexedCopies;
    detail::PlacesHandle places_;

    Result<std::string> restore_one(const ProjectId& vault, const EnvId& env, const std::string& name,
                                    const std::optional<std::string>& new_name, SecretItem archived,
                                    const Clock& clock);
};

// While it lives, its book answers copies() (and so item_by_id, item_vaults
// and the copy walk of every write) from one item-id → places index built
// once, instead of walking the whole book for each question. The book's own
// operations keep the index current; code that changes `projects` directly
// meanwhile must not add items with ids. Nested ones share the outer index.
class IndexedCopies {
public:
    explicit IndexedCopies(SecretsBook& book);
    ~IndexedCopies();
    IndexedCopies(const IndexedCopies&) = delete;
    IndexedCopies& operator=(const IndexedCopies&) = delete;

private:
    SecretsBook& book_;
    bool built_;
};

// Every live item: live vaults in id order, their live slots with data in id
// order, items by name. `visit(vault_id, project, env_id, slot, name, item)`.
template <class F>
void for_each_live_item(const SecretsBook& book, F&& visit) {
    for (const auto& [vault, p] : book.projects) {
        if (p.manifest.deleted) continue;
        for (const auto& [env, meta] : p.manifest.envs) {
            if (meta.deleted) continue;
            auto data = p.envs.find(env);
            if (data == p.envs.end()) continue;
            for (const auto& [name, item] : data->second.items)
                if (!item.deleted) visit(vault, p, env, meta, name, item);
        }
    }
}

}  // namespace tb::secrets

// Record codecs, instantiated once in book.cpp.
namespace tb::json {
extern template struct Codec<secrets::Vercel>;
extern template struct Codec<secrets::CloudflareWorker>;
extern template struct Codec<secrets::CloudflarePages>;
extern template struct Codec<secrets::Github>;
extern template struct Codec<secrets::SplitFrom>;
extern template struct Codec<secrets::EnvMeta>;
extern template struct Codec<secrets::EnvData>;
extern template struct Codec<secrets::TokenMeta>;
extern template struct Codec<secrets::Manifest>;
extern template struct Codec<secrets::Project>;
extern template struct Codec<secrets::SecretsBook>;
}  // namespace tb::json
