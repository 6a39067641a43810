#include "book.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "b64.hpp"
#include "record_codec.hpp"
#include "sealed_record.hpp"
#include "text.hpp"

namespace tb::secrets {
namespace {

constexpr std::string_view hkdf_salt = "tambrel";
constexpr std::string_view personal_name = "Personal";
constexpr std::array<std::string_view, 3> role_names{"read", "write", "admin"};
constexpr std::array<std::string_view, 4> provider_tags{"vercel", "cloudflare_worker", "cloudflare_pages", "github"};

bool live(const Project& p) { return !p.manifest.deleted; }
// The default vault is never a shared one, whatever its flag says.
bool default_kind(const Project& p) { return p.manifest.is_default && !p.shared(); }

Error no_storage(std::string_view vault) {
    return Error(Error::Kind::NotFound, fmt::format("vault {} has no storage", vault));
}

Error role_refused(const Project& p) {
    return Error(Error::Kind::Permission, fmt::format("{} is a shared vault and your role ({}) cannot do that; ask an admin",
                                                p.manifest.name, role_name(*p.team_role)));
}

Error alias_refused(std::string_view name) {
    return Error(Error::Kind::Other,
                 fmt::format("{} always means your default vault in references; pick another name", name));
}

std::optional<EnvId> first_live_slot(const Manifest& m) {
    for (const auto& [id, meta] : m.envs)
        if (!meta.deleted) return id;
    return std::nullopt;
}

crypto::SecretString random_key_text() { return b64::enc_secret(Key32::random().bytes()); }

// ---- push target JSON: the provider's tag and fields sit flat in the target ----

struct TargetHead {
    EnvId env;
    std::string provider;
    static constexpr std::string_view json_name = "PushTarget";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("env", &TargetHead::env), req("provider", &TargetHead::provider)};
    }
};

struct TargetTail {
    std::optional<crypto::SecretString> credential;
    Time updated_at;
    bool deleted = false;
    std::optional<Time> last_pushed_at;
    std::vector<std::string> pushed;

    static constexpr std::string_view json_name = "PushTarget";
    static constexpr auto json_fields() {
        using namespace tb::json;
        using T = TargetTail;
        return std::tuple{opt_omit("credential", &T::credential), req("updated_at", &T::updated_at),
                          def_omit("deleted", &T::deleted), opt_omit("last_pushed_at", &T::last_pushed_at),
                          def_omit("pushed", &T::pushed)};
    }
};

TargetTail tail_of(const PushTarget& t) {
    return {t.credential, t.updated_at, t.deleted, t.last_pushed_at, {t.pushed.begin(), t.pushed.end()}};
}

}  // namespace

std::string_view role_name(TeamRole role) { return role_names[static_cast<std::size_t>(role)]; }

std::string_view Provider::tag() const { return provider_tags[dest.index()]; }

// ---- keys and labels ----

Result<Key32> dec_key(std::string_view text) {
    auto raw = TRY(b64::dec_secret(text));
    auto key = Key32::from_slice(raw);
    if (!key) return fail(Error::Kind::Format, "bad key");
    return *key;
}

std::string key_id(const Key32& key) {
    constexpr std::string_view label = "tambrel/env-key-id/v1";
    crypto::SecretBytes input(label.begin(), label.end());
    input.insert(input.end(), key.bytes().begin(), key.bytes().end());
    auto digest = crypto::sha256(input);
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::string manifest_label(const ProjectId& vault) {
    return fmt::format("tambrel/secrets-manifest/v1|{}", vault.to_string());
}

std::string env_label(const ProjectId& vault, const EnvId& env, std::string_view key_id, std::int64_t version) {
    return fmt::format("tambrel/secrets-env/v1|{}|{}|{}|{}", vault.to_string(), env.to_string(), key_id, version);
}

// ---- EnvMeta ----

Result<Key32> EnvMeta::current_key() const { return dec_key(key); }

Result<std::string> EnvMeta::key_id() const {
    auto k = TRY(current_key());
    return secrets::key_id(k);
}

Result<void> EnvMeta::rotate(const Clock& clock) {
    auto current = TRY(current_key());
    old_keys.insert_or_assign(secrets::key_id(current), key);
    key = random_key_text();
    key_created_at = clock.now();
    return {};
}

Result<Key32> EnvMeta::key_by_id(std::string_view id) const {
    auto current = TRY(current_key());
    if (secrets::key_id(current) == id) return current;
    if (auto it = old_keys.find(id); it != old_keys.end()) return dec_key(it->second);
    return fail(Error::Kind::NotFound, fmt::format("environment key {}", id));
}

// ---- EnvData ----

const SecretItem* EnvData::get(std::string_view name) const {
    auto it = items.find(name);
    if (it == items.end() || it->second.deleted) return nullptr;
    return &it->second;
}

std::map<std::string, std::string> EnvData::values() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, item] : items) {
        if (item.deleted) continue;
        switch (item.kind) {
            case ItemKind::api_key:
            case ItemKind::password:
            case ItemKind::note:
            case ItemKind::text:
            case ItemKind::ssh_key:
                out.emplace(name, item.value);
                break;
            default:
                break;
        }
    }
    return out;
}

bool EnvData::answers_to(std::string_view text) const {
    return text == project_name || (is_default && is_personal_alias(text));
}

crypto::Bytes EnvData::seal(const EnvData& data, const Key32& key, const ProjectId& vault, const EnvId& env,
                            std::int64_t version) {
    return sealed_record::seal_record(data, key, env_label(vault, env, secrets::key_id(key), version));
}

Result<EnvData> EnvData::open(const Key32& key, const ProjectId& vault, const EnvId& env, std::int64_t version,
                              std::span<const std::uint8_t> sealed) {
    return sealed_record::open_record<EnvData>(key, sealed, env_label(vault, env, secrets::key_id(key), version));
}

// ---- Manifest ----

Result<EnvId> Manifest::env_id(std::string_view text) const {
    std::optional<EnvId> found;
    std::size_t matches = 0;
    for (const auto& [id, meta] : envs) {
        if (meta.deleted || (meta.name != text && id.to_string() != text)) continue;
        if (!found) found = id;
        ++matches;
    }
    if (matches > 1) return fail(Error::Kind::Other, fmt::format("several storage slots are named {}", text));
    if (!found) return fail(Error::Kind::NotFound, fmt::format("storage {} in vault {}", text, name));
    return *found;
}

crypto::Bytes Manifest::seal(const Manifest& manifest, const Key32& key) {
    return sealed_record::seal_record(manifest, key, manifest_label(manifest.id));
}

Result<Manifest> Manifest::open(const Key32& key, const ProjectId& vault, std::span<const std::uint8_t> sealed) {
    auto manifest = TRY(sealed_record::open_record<Manifest>(key, sealed, manifest_label(vault)));
    // The label binds the blob to a vault; the content must name the same one.
    if (manifest.id != vault) return fail(Error::crypto());
    return manifest;
}

// ---- Project ----

Result<EnvId> Project::store() const {
    if (auto id = first_live_slot(manifest)) return *id;
    return fail(no_storage(manifest.name));
}

const EnvData* Project::data() const {
    auto id = first_live_slot(manifest);
    if (!id) return nullptr;
    auto it = envs.find(*id);
    return it == envs.end() ? nullptr : &it->second;
}

EnvData& Project::env_data_mut(const EnvId& env) {
    auto& data = envs[env];
    data.project_name = manifest.name;
    auto meta = manifest.envs.find(env);
    data.env_name = meta == manifest.envs.end() ? std::string() : meta->second.name;
    data.is_default = default_kind(*this);
    return data;
}

Result<void> Project::require(TeamRole role) const {
    if (team && team_role && *team_role < role) return fail(role_refused(*this));
    return {};
}

// ---- names and ids ----

ids::Raw derived_id(std::initializer_list<crypto::BytesView> parts) {
    // Parts may be secret (a seed): build the framed input in wiping memory.
    crypto::SecretBytes input;
    for (const auto& part : parts) {
        auto n = static_cast<std::uint32_t>(part.size());
        for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>(n >> shift));
        input.insert(input.end(), part.begin(), part.end());
    }
    auto digest = crypto::sha256(input);
    ids::Raw out;
    std::copy_n(digest.begin(), out.size(), out.begin());
    return out;
}

bool is_personal_alias(std::string_view text) {
    return text.size() == personal_name.size() && text::ascii_lower(text) == "personal";
}

Result<void> check_label(std::string_view word, std::string_view text) {
    auto chars = text::to_u32(text);
    bool ok = !chars.empty() && chars.size() <= 64 && chars.front() != U' ' && chars.back() != U' ';
    for (char32_t c : chars) {
        if (!ok) break;
        ok = text::is_alphabetic(c) || text::is_numeric(c) || c == U'-' || c == U'_' || c == U'.' || c == U' ';
    }
    if (ok) return {};
    return fail(Error::Kind::Format, fmt::format("invalid {} name {}: up to 64 letters, digits, '-', '_', '.' or spaces",
                                           word, debug_quote(text)));
}

// ---- lookup ----

Result<const Project*> SecretsBook::project(std::string_view text) const {
    const Project* found = nullptr;
    std::size_t matches = 0;
    for (const auto& [id, p] : projects) {
        if (!live(p) || (p.manifest.name != text && id.to_string() != text)) continue;
        if (!found) found = &p;
        ++matches;
    }
    if (matches > 1) return fail(Error::Kind::Other, fmt::format("several vaults are named {}; use the id", text));
    if (found) return found;
    if (is_personal_alias(text))
        if (const auto* d = personal()) return d;
    return fail(Error::Kind::NotFound, fmt::format("vault {}", text));
}

Result<Project*> SecretsBook::project(std::string_view text) {
    auto p = TRY(std::as_const(*this).project(text));
    return const_cast<Project*>(p);
}

const Project* SecretsBook::personal() const {
    const Project* best = nullptr;
    for (const auto& [id, p] : projects) {
        if (!live(p) || !default_kind(p)) continue;
        // Map order is id order, so a strictly earlier time is what replaces.
        if (!best || p.manifest.created_at < best->manifest.created_at) best = &p;
    }
    return best;
}

Project* SecretsBook::personal() { return const_cast<Project*>(std::as_const(*this).personal()); }

Result<std::pair<ProjectId, EnvId>> SecretsBook::resolve_vault(std::string_view text) const {
    const auto* p = TRY(project(text));
    auto env = first_live_slot(p->manifest);
    if (!env) return fail(no_storage(p->manifest.name));
    return std::pair{p->manifest.id, *env};
}

Result<EnvId> SecretsBook::store_of(const ProjectId& vault) const {
    auto it = projects.find(vault);
    if (it == projects.end() || !live(it->second)) return fail(Error::Kind::NotFound, "vault");
    return it->second.store();
}

EnvData SecretsBook::env_data(const ProjectId& vault, const EnvId& env) const {
    EnvData out;
    auto it = projects.find(vault);
    if (it == projects.end()) return out;
    const Project& p = it->second;
    if (auto d = p.envs.find(env); d != p.envs.end()) out = d->second;
    out.project_name = p.manifest.name;
    out.is_default = default_kind(p);
    auto meta = p.manifest.envs.find(env);
    out.env_name = meta == p.manifest.envs.end() ? std::string() : meta->second.name;
    return out;
}

ItemLoc SecretsBook::loc(const ProjectId& vault, std::string_view name, const SecretItem& item) const {
    auto it = projects.find(vault);
    return ItemLoc{vault, it == projects.end() ? std::string() : it->second.manifest.name, std::string(name),
                   item.id.value_or(ItemId{}), item.updated_at};
}

std::string SecretsBook::reference_vault(const ProjectId& vault) const {
    auto it = projects.find(vault);
    if (it == projects.end()) return {};
    const Project& p = it->second;
    // Only the vault "Personal" resolves to may answer to it: a second
    // default-flagged vault (two devices made one each) keeps its own name.
    if (default_kind(p) && personal() == &p) {
        bool other_personal = std::ranges::any_of(projects, [&](const auto& e) {
            return e.first != vault && live(e.second) && e.second.manifest.name == personal_name;
        });
        if (!other_personal) return std::string(personal_name);
    }
    return p.manifest.name;
}

std::string SecretsBook::reference(const ProjectId& vault, std::string_view name) const {
    return fmt::format("tb://{}/{}", reference_vault(vault), name);
}

// ---- the default vault ----

Result<std::pair<ProjectId, EnvId>> SecretsBook::default_vault(const Clock& clock) {
    Project* p = personal();
    if (!p) {
        for (auto& [id, candidate] : projects) {
            if (live(candidate) && !candidate.shared() && candidate.manifest.name == personal_name) {
                candidate.manifest.is_default = true;
                p = &candidate;
                break;
            }
        }
    }
    if (!p) {
        auto vault = ProjectId::random();
        insert_vault(vault, EnvId::random(), unique_name(personal_name), true, clock);
        p = &projects.at(vault);
    }
    auto env = first_live_slot(p->manifest);
    if (!env) return fail(no_storage(p->manifest.name));
    return std::pair{p->manifest.id, *env};
}

ProjectId SecretsBook::ensure_personal(const Key32& secrets_key, const Clock& clock) {
    if (const auto* p = personal()) return p->manifest.id;

    Project* named = nullptr;
    for (auto& [id, p] : projects) {
        if (!live(p) || p.shared() || p.manifest.name != personal_name) continue;
        if (!named || p.manifest.created_at < named->manifest.created_at) named = &p;
    }
    if (named) {
        named->manifest.is_default = true;
        return named->manifest.id;
    }

    auto seed = Key32::derive(secrets_key, hkdf_salt, "tb/secrets/personal-vault");
    auto vault = ProjectId::from_bytes(derived_id({"project", seed.bytes()}));
    auto env = EnvId::from_bytes(derived_id({"env", seed.bytes()}));
    if (projects.contains(vault)) {
        vault = ProjectId::random();
        env = EnvId::random();
    }
    insert_vault(vault, env, unique_name(personal_name), true, clock);
    return vault;
}

std::string SecretsBook::unique_name(std::string_view wanted, std::span<const ProjectId> ignore) const {
    auto taken = [&](std::string_view name) {
        return std::ranges::any_of(projects, [&](const auto& e) {
            const Project& p = e.second;
            return live(p) && p.manifest.name == name && std::ranges::find(ignore, p.manifest.id) == ignore.end();
        });
    };
    if (!taken(wanted)) return std::string(wanted);
    for (std::uint64_t n = 2;; ++n) {
        auto name = fmt::format("{} {}", wanted, n);
        if (!taken(name)) return name;
    }
}

// ---- changes ----

Result<ProjectId> SecretsBook::create_vault(std::string_view name, const Clock& clock) {
    TRY_VOID(check_label("vault", name));
    std::size_t live_count = 0;
    for (const auto& [id, p] : projects) {
        if (!live(p)) continue;
        ++live_count;
        if (p.manifest.name == name) return fail(Error::Kind::Other, fmt::format("a vault named {} already exists", name));
    }
    if (is_personal_alias(name) && personal()) return fail(alias_refused(name));
    if (live_count >= max_live_vaults) return fail(Error::Kind::Other, fmt::format("at most {} vaults", max_live_vaults));
    auto vault = ProjectId::random();
    insert_vault(vault, EnvId::random(), std::string(name), false, clock);
    return vault;
}

void SecretsBook::insert_vault(const ProjectId& vault, const EnvId& env, std::string name, bool is_default,
                               const Clock& clock) {
    Time now = clock.now();
    EnvMeta slot;
    slot.name = "default";
    slot.key = random_key_text();
    slot.updated_at = slot.key_created_at = clock.now();

    Project p;
    p.manifest.id = vault;
    p.manifest.name = std::move(name);
    p.manifest.name_updated_at = p.manifest.created_at = now;
    p.manifest.is_default = is_default;
    p.manifest.envs.emplace(env, std::move(slot));
    projects.insert_or_assign(vault, std::move(p));
}

Result<void> SecretsBook::rename_project(std::string_view vault, std::string_view new_name, const Clock& clock) {
    Project* p = TRY(project(vault));
    TRY_VOID(check_label("vault", new_name));
    for (const auto& [id, other] : projects)
        if (live(other) && other.manifest.name == new_name)
            return fail(Error::Kind::Other, fmt::format("a vault named {} already exists", new_name));
    if (is_personal_alias(new_name) && !default_kind(*p)) return fail(alias_refused(new_name));
    TRY_VOID(p->require(TeamRole::write));
    p->manifest.name = std::string(new_name);
    p->manifest.name_updated_at = clock.now();
    return {};
}

Result<ProjectId> SecretsBook::delete_project(std::string_view vault) {
    Project* p = TRY(project(vault));
    if (default_kind(*p))
        return fail(Error::Kind::Other, fmt::format("{} is your default vault and can't be deleted", p->manifest.name));
    TRY_VOID(p->require(TeamRole::admin));
    p->manifest.deleted = true;
    p->envs.clear();
    return p->manifest.id;
}

Result<void> SecretsBook::rotate_vault_key(std::string_view vault, const Clock& clock) {
    Project* p = TRY(project(vault));
    TRY_VOID(p->require(TeamRole::write));
    auto env = first_live_slot(p->manifest);
    if (!env) return fail(no_storage(p->manifest.name));
    return p->manifest.envs.at(*env).rotate(clock);
}

}  // namespace tb::secrets

namespace tb::json {

using secrets::PushTarget;

Result<secrets::TeamRole> Codec<secrets::TeamRole>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    for (std::size_t i = 0; i < secrets::role_names.size(); ++i) {
        if (secrets::role_names[i] != s) continue;
        c.next();
        return static_cast<secrets::TeamRole>(i);
    }
    return std::unexpected(
        error(fmt::format("unknown variant `{}`, expected one of `read`, `write`, `admin`", s)));
}

namespace {

template <std::size_t I = 0>
Result<secrets::Provider> read_provider(Cursor& c, std::string_view tag) {
    using Dest = decltype(secrets::Provider::dest);
    if constexpr (I == std::variant_size_v<Dest>) {
        return std::unexpected(error(fmt::format(
            "unknown variant `{}`, expected one of `vercel`, `cloudflare_worker`, `cloudflare_pages`, `github`",
            tag)));
    } else {
        if (tag != secrets::provider_tags[I]) return read_provider<I + 1>(c, tag);
        auto dest = Codec<std::variant_alternative_t<I, Dest>>::read(c);
        if (!dest) return std::unexpected(std::move(dest).error());
        return secrets::Provider{std::move(*dest)};
    }
}

}  // namespace

// The three parts are read from the same object, each skipping the members
// of the others.
Result<PushTarget> Codec<PushTarget>::read(Cursor& c) {
    Cursor at = c;
    auto head = Codec<secrets::TargetHead>::read(c);
    if (!head) return std::unexpected(std::move(head).error());
    Cursor again = at;
    auto provider = read_provider(again, head->provider);
    if (!provider) return std::unexpected(std::move(provider).error());
    again = at;
    auto tail = Codec<secrets::TargetTail>::read(again);
    if (!tail) return std::unexpected(std::move(tail).error());
    return PushTarget{head->env,
                      std::move(*provider),
                      std::move(tail->credential),
                      tail->updated_at,
                      tail->deleted,
                      tail->last_pushed_at,
                      {tail->pushed.begin(), tail->pushed.end()}};
}

void Codec<PushTarget>::write(Out& out, const PushTarget& t) {
    out += '{';
    append_members(out, secrets::TargetHead{t.env, std::string(t.provider.tag())});
    std::visit([&](const auto& d) { append_members(out, d); }, t.provider.dest);
    append_members(out, secrets::tail_of(t));
    out += '}';
}

Value Codec<PushTarget>::value(const PushTarget& t) {
    Value o = to_value(secrets::TargetHead{t.env, std::string(t.provider.tag())});
    for (const Value& part : {std::visit([](const auto& d) { return to_value(d); }, t.provider.dest),
                              to_value(secrets::tail_of(t))})
        for (const auto& [k, val] : part.items()) o[k] = val;
    return o;
}

}  // namespace tb::json

namespace tb::json {
template struct Codec<secrets::Vercel>;
template struct Codec<secrets::CloudflareWorker>;
template struct Codec<secrets::CloudflarePages>;
template struct Codec<secrets::Github>;
template struct Codec<secrets::SplitFrom>;
template struct Codec<secrets::EnvMeta>;
template struct Codec<secrets::EnvData>;
template struct Codec<secrets::TokenMeta>;
template struct Codec<secrets::Manifest>;
template struct Codec<secrets::Project>;
template struct Codec<secrets::SecretsBook>;
}  // namespace tb::json
