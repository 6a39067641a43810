#include "record_codec.hpp"
#include "team.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "b64.hpp"
#include "store.hpp"
#include "text.hpp"

namespace tb::team {
namespace {

constexpr std::string_view roster_label = "tambrel/roster/v1";
constexpr std::string_view key_id_label = "tambrel/team-key-id/v1";

struct RoleWord {
    std::string_view word;
    TeamRole role;
};
constexpr std::array<RoleWord, 14> role_words{{
    {"read", TeamRole::read},     {"reader", TeamRole::read},    {"viewer", TeamRole::read},
    {"readonly", TeamRole::read}, {"read-only", TeamRole::read}, {"read_only", TeamRole::read},
    {"write", TeamRole::write},   {"writer", TeamRole::write},   {"edit", TeamRole::write},
    {"editor", TeamRole::write},  {"admin", TeamRole::admin},    {"owner", TeamRole::admin},
    {"manage", TeamRole::admin},  {"manager", TeamRole::admin},
}};

Error bad_list(std::string_view why) { return Error(Error::Kind::Signature, fmt::format("invalid member list: {}", why)); }

Error bad_next(const Roster& next, std::string_view why) {
    return Error(Error::Kind::Signature, fmt::format("member list version {}: {}", next.version, why));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string envelope_info(const TeamId& team, std::uint32_t generation, std::string_view user_id) {
    return fmt::format("tambrel/team-key/v1|{}|{}|{}", team.to_string(), generation, user_id);
}

}  // namespace

// ---- roles and names ----

Result<TeamRole> parse_role(std::string_view text) {
    std::string word = text::lower(text::trim(text));
    for (const auto& w : role_words)
        if (w.word == word) return w.role;
    return fail(Error::Kind::Format, fmt::format("unknown role {} (read, write, admin)", text));
}

Result<void> check_team_name(std::string_view name) {
    std::u32string chars = text::to_u32(name);
    bool ok = !chars.empty() && chars.size() <= 64 && !text::is_white_space(chars.front()) &&
              !text::is_white_space(chars.back());
    for (char32_t c : chars) ok = ok && c >= 0x20 && (c < 0x7f || c >= 0xa0);
    if (!ok) return fail(Error::Kind::Format, fmt::format("invalid team name {}: 1\u201364 characters", debug_quote(name)));
    return {};
}

Result<ProjectId> create_team_project(secrets::SecretsBook& book, const TeamId& team, TeamRole role,
                                      std::string_view name, const Clock& clock) {
    if (role == TeamRole::read) return fail(Error::Kind::Permission, "read-only members cannot create vaults");
    auto id = TRY(book.create_vault(name, clock));
    auto& project = book.projects.at(id);
    project.team = team;
    project.team_role = role;
    return id;
}

std::optional<TeamRole> Roster::role_of(std::string_view user_id) const {
    auto it = members.find(user_id);
    if (it == members.end()) return std::nullopt;
    return it->second.role;
}

std::optional<Key32> TeamState::key(std::uint32_t generation) const {
    auto it = keys.find(generation);
    if (it == keys.end()) return std::nullopt;
    auto bytes = b64::dec_secret(it->second.view());
    if (!bytes) return std::nullopt;
    return Key32::from_slice(*bytes);
}

// ---- the member-list chain ----

crypto::Bytes signing_bytes(std::string_view body) {
    crypto::Bytes out(roster_label.begin(), roster_label.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Result<SignedRoster> SignedRoster::sign(const Roster& roster, const keys::Identity& signer) {
    SignedRoster out;
    out.body = json::to_text(roster);
    out.sig = b64::enc(signer.sign(signing_bytes(out.body)));
    return out;
}

Result<Roster> SignedRoster::roster() const { return json::from_text<Roster>(body); }

std::string SignedRoster::hash() const {
    auto bytes = signing_bytes(body);
    bytes.insert(bytes.end(), sig.begin(), sig.end());
    return store::hex(crypto::sha256(bytes));
}

Result<void> SignedRoster::check_sig(const Member& signer) const {
    auto raw = TRY(b64::dec(sig));
    // A signature of another length is as bad as one that does not verify.
    if (raw.size() != 64) return fail(Error::Kind::Signature, "bad signature");
    return keys::verify_ed25519(signer.identity.ed25519, signing_bytes(body), raw);
}

Result<void> Roster::check_shape() const {
    TRY_VOID(check_team_name(name));
    if (members.empty() || members.size() > max_members) return fail(bad_list("wrong number of members"));
    if (role_of(owner) != TeamRole::admin) return fail(bad_list("the owner must stay an admin"));
    if (key_id.size() != 16 || !std::all_of(key_id.begin(), key_id.end(), is_hex_digit) || key_generation == 0)
        return fail(bad_list("bad key fingerprint"));
    return {};
}

Result<Roster> SignedRoster::verify_first() const {
    auto r = TRY(roster());
    TRY_VOID(r.check_shape());
    if (r.version != 1 || r.prev || r.signer != r.owner || r.key_generation != 1)
        return fail(Error::Kind::Signature, "not a valid first member list");
    TRY_VOID(check_sig(r.members.find(r.owner)->second));
    return r;
}

Result<Roster> SignedRoster::verify_next(const SignedRoster& current) const {
    auto cur = TRY(current.roster());
    auto next = TRY(roster());
    TRY_VOID(next.check_shape());
    if (next.team_id != cur.team_id || next.owner != cur.owner) return fail(bad_next(next, "belongs to another team"));
    if (next.version != cur.version + 1 || next.prev != current.hash())
        return fail(bad_next(next, "does not follow the version this device knows"));
    auto signer = cur.members.find(next.signer);
    if (signer == cur.members.end() || signer->second.role != TeamRole::admin)
        return fail(bad_next(next, "not signed by an admin"));
    TRY_VOID(check_sig(signer->second));

    bool left = std::any_of(cur.members.begin(), cur.members.end(),
                            [&](const auto& m) { return !next.members.contains(m.first); });
    bool rotated = next.key_generation == cur.key_generation + 1;
    bool same = next.key_generation == cur.key_generation && next.key_id == cur.key_id;
    if (left && !rotated) return fail(bad_next(next, "a member left but the team key was not replaced"));
    if (!same && !rotated) return fail(bad_next(next, "bad team key generation"));
    return next;
}

Result<SignedRoster> verify_chain(const SignedRoster* known, std::span<const SignedRoster> received) {
    const SignedRoster* current = known;
    if (!known) {
        if (received.empty()) return fail(Error::Kind::NotFound, "team member list");
        if (auto first = received.front().verify_first(); !first) return fail(std::move(first).error());
        current = &received.front();
        received = received.subspan(1);
    }
    auto start = TRY(current->roster());
    const std::uint64_t base = start.version;
    for (const auto& list : received) {
        auto body = TRY(list.roster());
        // Versions up to the start's are old news; anything above it must
        // follow the newest accepted list.
        if (body.version <= base) continue;
        if (auto next = list.verify_next(*current); !next) return fail(std::move(next).error());
        current = &list;
    }
    return *current;
}

// ---- team keys ----

std::string team_key_id(const Key32& key) {
    crypto::SecretBytes input(key_id_label.begin(), key_id_label.end());
    input.insert(input.end(), key.bytes().begin(), key.bytes().end());
    auto digest = crypto::sha256(input);
    return store::hex(std::span(digest).first(8));
}

Result<std::string> seal_team_key(const Key32& key, const TeamId& team, std::uint32_t generation,
                                  std::string_view user_id, seal::PublicKeyView recipient) {
    auto sealed = TRY(seal::seal_to(recipient, envelope_info(team, generation, user_id), key.bytes()));
    return b64::enc(sealed);
}

Result<Key32> open_team_key(std::string_view sealed, const Roster& roster, std::string_view user_id,
                            const keys::Identity& identity) {
    auto info = envelope_info(roster.team_id, roster.key_generation, user_id);
    auto bytes = TRY(b64::dec(sealed));
    auto own = seal::public_key(identity.x25519_secret());
    auto plain = TRY(seal::open_with_aad(identity.x25519_secret(), info, own, bytes));
    auto key = Key32::from_slice(plain);
    if (!key) return fail(Error::crypto());
    if (team_key_id(*key) != roster.key_id)
        return fail(Error::Kind::Signature, "the team key does not match the signed member list");
    return *key;
}

Key32 manifest_key(const Key32& team_key) { return Key32::derive(team_key, "tambrel", "tb/team/manifest"); }

std::optional<OpenedManifest> open_manifest(const TeamState& state, const ProjectId& vault,
                                            crypto::BytesView sealed) {
    for (auto it = state.keys.rbegin(); it != state.keys.rend(); ++it) {
        auto key = state.key(it->first);
        if (!key) continue;
        auto manifest = secrets::Manifest::open(manifest_key(*key), vault, sealed);
        if (manifest) return OpenedManifest{std::move(*manifest), it->first};
    }
    return std::nullopt;
}

Result<NewTeam> first_roster(const Me& me, const TeamId& team, std::string_view name, const Clock& clock) {
    TRY_VOID(check_team_name(name));
    const Key32 key = Key32::random();

    Roster roster;
    roster.team_id = team;
    roster.version = 1;
    roster.name = std::string(name);
    roster.owner = me.user_id;
    roster.members.emplace(me.user_id, Member{me.email, me.identity.pub(), TeamRole::admin});
    roster.key_generation = 1;
    roster.key_id = team_key_id(key);
    roster.signer = me.user_id;
    roster.at = clock.now();

    NewTeam out;
    out.roster = TRY(SignedRoster::sign(roster, me.identity));
    auto own = me.identity.pub().x25519;
    auto sealed = TRY(seal_team_key(key, team, 1, me.user_id, own));
    out.envelopes.push_back(KeyEnvelope{me.user_id, std::move(sealed)});
    out.state.roster = out.roster;
    out.state.keys.emplace(1, b64::enc_secret(key.bytes()));
    return out;
}

}  // namespace tb::team
