// The team flows against the service: one team's member list brought up to
// date, changed by an admin under optimistic retries, and the team key of
// the current generation fetched for this account.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "b64.hpp"
#include "record_codec.hpp"
#include "team.hpp"
#include "text.hpp"

namespace tb::team {
namespace {

// Status 409 is the one failure change_roster retries; it means the post lost against another
// change.
bool is_conflict_reply(const Error& e) { return e.is(Error::Kind::Api) && e.status() == 409; }

// What one attempt of a change posts, with the key it seals.
struct Change {
    PostRosterReq request;
    // Generation that key belongs to; change_roster files the key under it in state.keys once the
    // server accepted the post.
    std::uint32_t generation = 0;
    Key32 key;
};

// Works on a copy of current and leaves state untouched, so a failed or refused attempt can be
// dropped and built again. current must be the parsed form of state.roster, because the new
// version links to that roster's hash.
Result<Change> build_change(const Me& me, const TeamState& state, const Roster& current, bool rotate,
                            const RosterEdit& edit, const Clock& clock) {
    Roster next = current;
    TRY_VOID(edit(next));
    // Set after the edit has run, so an edit cannot alter the version, link, signer or time. From
    // version 7 the result is version 8, with prev the hash of signed version 7.
    next.version = current.version + 1;
    next.prev = state.roster.hash();
    next.signer = me.user_id;
    next.at = clock.now();

    // Compares user ids only: additions, role changes and new identities do not count as leaving.
    bool left = std::any_of(current.members.begin(), current.members.end(),
                            [&](const auto& m) { return !next.members.contains(m.first); });
    Change out;
    // Members is ordered by user id, so the recipients come in that order.
    std::vector<const Members::value_type*> recipients;
    // Someone who left still holds the old key, so a departure forces a new one even when rotate
    // is false. Going from generation 4 to 5, every remaining member needs an envelope, this
    // account included.
    if (rotate || left) {
        out.key = Key32::random();
        next.key_generation = current.key_generation + 1;
        next.key_id = team_key_id(out.key);
        for (const auto& m : next.members) recipients.push_back(&m);
    } else {
        // Without rotation the generation and key id stay as they are, so the key already held is
        // the one to hand on.
        auto kept = state.key(current.key_generation);
        if (!kept) return fail(Error::Kind::Other, "this device does not have the team key yet; sync first");
        out.key = std::move(*kept);
        for (const auto& m : next.members) {
            auto was = current.members.find(m.first);
            // Only newcomers and members whose identity changed get an envelope. A pure role
            // change therefore posts none.
            if (was == current.members.end() || was->second.identity != m.second.identity) recipients.push_back(&m);
        }
    }
    // Runs once the edit and the key fields are in place, and before anything is sealed or signed:
    // an edit that leaves 101 members, or an owner who is not an admin, ends here.
    TRY_VOID(next.check_shape());
    for (const auto* r : recipients) {
        auto sealed =
            TRY(seal_team_key(out.key, next.team_id, next.key_generation, r->first, r->second.identity.x25519));
        out.request.envelopes.push_back(KeyEnvelope{r->first, std::move(sealed)});
    }
    // Signing comes last because the signature covers the body as written; no field of next may
    // change after this.
    out.request.roster = TRY(SignedRoster::sign(next, me.identity));
    out.generation = next.key_generation;
    return out;
}

// Counts the items not marked deleted in all environments of the team's vaults, skipping deleted
// vaults. A personal vault has no team and so never matches.
std::size_t live_items(const secrets::SecretsBook& book, const TeamId& team) {
    std::size_t count = 0;
    for (const auto& [id, project] : book.projects) {
        if (project.team != team || project.manifest.deleted) continue;
        for (const auto& [env, data] : project.envs)
            count +=
                std::count_if(data.items.begin(), data.items.end(), [](const auto& i) { return !i.second.deleted; });
    }
    return count;
}

}  // namespace

// Asks only for versions after the stored one and has verify_chain check them against it. A null
// state asks from 0, for a team this device does not know yet. The state is not modified; the
// caller stores the result.
Task<Result<SignedRoster>> refresh_roster(api::ApiClient api, TeamId team, const TeamState* state) {
    std::uint64_t after = 0;
    if (state) {
        auto stored = state->current();
        if (!stored) co_return std::unexpected(std::move(stored).error());
        after = stored->version;
    }
    auto fetching =
        api.get<std::vector<SignedRoster>>(fmt::format("/v1/teams/{}/rosters?after={}", team.to_string(), after));
    auto received = co_await std::move(fetching);
    if (!received) co_return std::unexpected(std::move(received).error());
    auto latest = verify_chain(state ? &state->roster : nullptr, *received);
    if (!latest) co_return std::unexpected(std::move(latest).error());
    auto body = latest->roster();
    if (!body) co_return std::unexpected(std::move(body).error());
    // The id is read from the verified body, so a reply carrying some other team's list is refused
    // even when its chain holds.
    if (body->team_id != team) co_return fail(Error::Kind::Signature, "member list belongs to another team");
    co_return std::move(*latest);
}

// Each attempt refreshes the list, checks the rights again and applies edit to the fresh copy. The
// edit can therefore run several times and must give a sound result each time. The refreshed
// roster stays in state even if the change then fails.
Task<Result<void>> change_roster(api::ApiClient api, const Me& me, TeamState& state, bool rotate, RosterEdit edit,
                                 const Clock& clock) {
    auto stored = state.current();
    if (!stored) co_return std::unexpected(std::move(stored).error());
    const TeamId team = stored->team_id;
    for (int attempt = 1;; ++attempt) {
        auto refreshing = refresh_roster(api, team, &state);
        auto latest = co_await std::move(refreshing);
        if (!latest) co_return std::unexpected(std::move(latest).error());
        state.roster = std::move(*latest);
        auto current = state.current();
        if (!current) co_return std::unexpected(std::move(current).error());
        // role_of gives no value for someone off the list, which also differs from admin, so
        // non-members stop here too.
        if (current->role_of(me.user_id) != TeamRole::admin)
            co_return fail(Error::Kind::Permission, "only team admins can change members");
        // The key goes to whoever the list names: only a list whose owner
        // this account confirmed names people it can trust.
        if (!trusts_owner(state, me.user_id, me.identity.pub())) co_return fail(owner_unconfirmed(*current));

        auto change = build_change(me, state, *current, rotate, edit, clock);
        if (!change) co_return std::unexpected(std::move(change).error());
        auto posting = api.post_roster(team, change->request);
        auto posted = co_await std::move(posting);
        if (posted) {
            // List and key are stored only after the server accepted them; a key from a refused
            // attempt is never kept. Without rotation this writes the same key back under its
            // generation.
            state.roster = std::move(change->request.roster);
            state.keys.insert_or_assign(change->generation, b64::enc_secret(change->key.bytes()));
            co_return Result<void>{};
        }
        if (!is_conflict_reply(posted.error())) co_return std::unexpected(std::move(posted).error());
        // Attempts count from 1, so exactly max_change_attempts posts are made before giving up.
        if (attempt == max_change_attempts)
            co_return fail(Error::Kind::Other, "another admin kept changing the team at the same time; try again");
    }
}

// Always rotates the team key, even if none of the ids is on the list any more. The result is the
// number of live items book holds for the team.
Task<Result<std::size_t>> remove_members(api::ApiClient api, const Me& me, TeamState& state,
                                         std::vector<std::string> user_ids, const secrets::SecretsBook& book,
                                         const Clock& clock) {
    // The set drops duplicate ids.
    const std::set<std::string, std::less<>> gone(user_ids.begin(), user_ids.end());
    // Capturing by reference works because gone lives in this coroutine's frame until
    // change_roster has been awaited.
    RosterEdit edit = [&gone](Roster& next) -> Result<void> {
        if (gone.contains(next.owner))
            return fail(Error::Kind::Permission, "the team owner cannot be removed; delete the team instead");
        // Erasing an id that is not listed does nothing, so a retry still succeeds when another
        // admin removed the member first.
        for (const auto& id : gone) next.members.erase(id);
        return {};
    };
    auto changing = change_roster(api, me, state, true, std::move(edit), clock);
    auto changed = co_await std::move(changing);
    if (!changed) co_return std::unexpected(std::move(changed).error());
    auto current = state.current();
    if (!current) co_return std::unexpected(std::move(current).error());
    co_return live_items(book, current->team_id);
}

// The returned edit owns its copy of the id and can outlive the caller's string. A member who
// vanished before a retry gives NotFound.
RosterEdit set_role(std::string user_id, TeamRole role) {
    return [user_id = std::move(user_id), role](Roster& next) -> Result<void> {
        if (user_id == next.owner && role != TeamRole::admin)
            return fail(Error::Kind::Permission, "the team owner stays an admin");
        auto member = next.members.find(user_id);
        if (member == next.members.end()) return fail(Error::Kind::NotFound, "member");
        member->second.role = role;
        return {};
    };
}

// Adds a member or replaces the identity of a listed one. build_change notices the new or changed
// identity and seals the team key for it.
RosterEdit confirm_member(std::string user_id, Member member) {
    return [user_id = std::move(user_id), member = std::move(member)](Roster& next) -> Result<void> {
        // Copied on each call, since the captured member must survive for the next attempt.
        Member placed = member;
        if (auto listed = next.members.find(user_id); listed != next.members.end()) {
            // A listed member keeps the role on the list: an admin confirmed again with a Member
            // whose role is read stays admin. The passed role counts only for newcomers.
            placed.role = listed->second.role;
        } else if (next.members.size() >= max_members) {
            // With 100 members a newcomer is refused, while confirming a listed member again still
            // works because the count does not grow.
            return fail(Error::Kind::Other, fmt::format("a team has at most {} members", max_members));
        }
        next.members.insert_or_assign(user_id, std::move(placed));
        return {};
    };
}

// Expects state.roster to be refreshed already, as the generation to fetch comes from it.
// Membership and identity are checked before any request.
Task<Result<void>> open_current_key(api::ApiClient api, const Me& me, TeamState& state) {
    auto current = state.current();
    if (!current) co_return std::unexpected(std::move(current).error());
    auto member = current->members.find(me.user_id);
    if (member == current->members.end())
        co_return fail(Error::Kind::Permission, fmt::format("you are not a member of team {}", current->name));
    // Envelopes are sealed to the identity on the list, so one made for an earlier identity could
    // not be opened with the present one.
    if (member->second.identity != me.identity.pub())
        co_return fail(Error::Kind::Permission,
                       fmt::format("team {}: your vault was reset; ask an admin to confirm you again", current->name));
    // Once the generation is held no request is made; only a rotation leads to another fetch.
    if (state.keys.contains(current->key_generation)) co_return Result<void>{};

    auto fetching = api.get<TeamKeyResp>(
        fmt::format("/v1/teams/{}/key?generation={}", current->team_id.to_string(), current->key_generation));
    auto envelope = co_await std::move(fetching);
    if (!envelope) co_return std::unexpected(std::move(envelope).error());
    auto key = open_team_key(envelope->sealed, *current, me.user_id, me.identity);
    if (!key) co_return std::unexpected(std::move(key).error());
    // Keys of earlier generations stay in the map beside the new one.
    state.keys.insert_or_assign(current->key_generation, b64::enc_secret(key->bytes()));
    co_return Result<void>{};
}

// Answers false whenever the list cannot be parsed or lacks its owner. Otherwise the owner must be
// this very account, by id and identity, or match the confirmed identity.
bool trusts_owner(const TeamState& state, std::string_view user_id, const keys::IdentityPublic& identity) {
    auto roster = state.current();
    if (!roster) return false;
    auto owner = roster->members.find(roster->owner);
    if (owner == roster->members.end()) return false;
    if (roster->owner == user_id && owner->second.identity == identity) return true;
    // An unset confirmed_owner equals no identity. If the owner's identity on the list changes,
    // the comparison fails and the owner has to be confirmed again.
    return state.confirmed_owner == owner->second.identity;
}

// Blanks around the typed number are ignored; the rest must match exactly. On a mismatch an
// earlier confirmation stays as it was.
Result<void> confirm_owner(TeamState& state, std::string_view safety_number) {
    auto roster = TRY(state.current());
    auto owner = roster.members.find(roster.owner);
    if (owner == roster.members.end()) return fail(Error::Kind::Signature, "the team's owner is not on its list");
    if (text::trim(safety_number) != owner->second.identity.safety_number())
        return fail(Error::Kind::Other, "safety number does not match");
    // Stores the whole identity rather than the number, since trusts_owner compares identities.
    state.confirmed_owner = owner->second.identity;
    return {};
}

Error owner_unconfirmed(const Roster& roster) {
    return Error(Error::Kind::Other, fmt::format("confirm the safety number of team {}'s owner first", roster.name));
}

// Lookups in state.invited must use this form, so that letter case and surrounding blanks make no
// difference.
std::string invited_key(std::string_view email) { return text::lower(text::trim(email)); }

// The role this device recorded decides, not the one the server reports. Recorded read against a
// reported admin is an error; with no record the result is read, whatever the invite says.
Result<TeamRole> invited_role(const TeamState& state, const InviteInfo& invite) {
    auto kept = state.invited.find(invited_key(invite.email));
    if (kept == state.invited.end()) return TeamRole::read;
    if (kept->second != invite.role) return fail(Error::Kind::Other, "the invitation's role changed; check again");
    return kept->second;
}

// Requires this account's id as owner and its present identity in the owner's entry.
Result<void> check_own_list(const TeamState& state, const Me& me) {
    auto roster = state.current();
    if (!roster) return std::unexpected(std::move(roster).error());
    auto owner = roster->members.find(roster->owner);
    // A list owned or signed by anyone else would take the own vaults into
    // their team.
    if (roster->owner != me.user_id || owner == roster->members.end() || owner->second.identity != me.identity.pub())
        return fail(Error::Kind::Other, "the workspace's member list is not this account's");
    return {};
}

// Builds the state locally and returns it only when every step succeeded. confirmed_owner is left
// unset, so trusts_owner holds afterwards only if this account owns the team.
Task<Result<TeamState>> join(api::ApiClient api, const Me& me, TeamId team) {
    auto refreshing = refresh_roster(api, team, nullptr);
    auto first = co_await std::move(refreshing);
    if (!first) co_return std::unexpected(std::move(first).error());
    TeamState state;
    state.roster = std::move(*first);
    // Checked before the key is fetched, so a foreign list under the own workspace's id never gets
    // that far.
    if (me.own_workspace == team)
        if (auto mine = check_own_list(state, me); !mine) co_return std::unexpected(std::move(mine).error());
    auto opening = open_current_key(api, me, state);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened).error());
    co_return state;
}

}  // namespace tb::team
