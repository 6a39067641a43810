/*
 * Shares a bucket live with other people, withdraws that access, and works through the "grant" and
 * "revoked" messages in the account's mailbox. `share` depends on an earlier `share_lookup`, whose
 * result in `s.shown_identities` it compares with the identity it is about to seal to. It also
 * records the recipient as a grantee, and `unshare` later sends new keys only to people on that
 * record. On the receiving side, listing and accepting are one pass over the mailbox, which also
 * applies withdrawals and pushes the vault if anything changed.
 */
#include "record_codec.hpp"
#include "sharing.hpp"

#include <algorithm>

#include "api.hpp"
#include "b64.hpp"
#include "bucket.hpp"
#include "bucket_moves.hpp"
#include "buckets.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "s3.hpp"
#include "service.hpp"
#include "share.hpp"
#include "signin.hpp"
#include "vault.hpp"

namespace tb::service::sharing {

using share::Access;
using share::Grant;
using vault::Backend;
using vault::BucketRecord;

// `share`, `unshare` and `inbox` call this before they send anything, so a device without the
// master key is turned away with nothing changed.
Outcome<keys::MasterKey> full_access(Service& s) {
    auto cfg = TRY(s.cfg());
    auto master = cfg->master_key();
    if (!master) return failed("needs full access");
    return keys::MasterKey(std::move(*master));
}

namespace {

// Name of the object that `read_only_settings` tries to write, kept apart from the bucket's own
// `bucket.json`.
constexpr std::string_view check_key = ".tambrel-readonly-check";

// Storage refused the request as not allowed, rather than failing to answer.
bool refused(const Error& e) {
    // A 401 is recognised only by the text of the storage error, so this test depends on the
    // wording of that message.
    return e.is(Error::Kind::Permission) ||
           (e.is(Error::Kind::Storage) && e.message().find(": HTTP 401 ") != std::string::npos);
}

// The owner's S3 settings with the read-only pair in place of its keys,
// after proving that the pair reads the bucket and cannot write to it.
Task<Outcome<store::S3Config>> read_only_settings(const store::S3Config& own, const json::Value& params) {
    auto access_key = text_param(params, "read_access_key");
    if (!access_key) co_return failed("a read-only access key is needed for your own S3 bucket");
    auto secret_key = text_param(params, "read_secret_key");
    if (!secret_key) co_return failed("read_secret_key");
    // Starting from the owner's settings keeps everything but the two keys the same, so the test
    // runs against the very bucket being shared.
    store::S3Config ro = own;
    ro.access_key = *access_key;
    ro.secret_key = crypto::SecretString(*secret_key);
    auto direct = store::S3Store::direct(ro);
    CO_TRY(direct);
    auto store = std::move(*direct);
    std::string manifest = "bucket.json";
    // Reading comes first: a pair that can't read would also be refused the write, and would then
    // look like a proper read-only pair.
    auto read = co_await store->get(std::move(manifest));
    if (!read) co_return std::unexpected(Failure(std::move(read).error()).context("that key can't read the bucket"));
    crypto::Bytes probe(1, 'x');
    auto wrote = co_await store->put(std::string(check_key), std::move(probe));
    if (wrote) {
        (void)co_await store->del(std::string(check_key));
        // The command fails whether or not the test object could be deleted, because the write
        // alone shows that the pair is not read-only.
        co_return failed("that key can write to the bucket; create a read-only key");
    }
    // Only a refusal proves the key read-only: a write that timed out or
    // met a server fault may still be allowed next time.
    if (!refused(wrote.error()))
        co_return std::unexpected(
            Failure(std::move(wrote).error()).context("couldn't test whether that key can write to the bucket"));
    // These settings go into the grant, so the recipient gets the read-only pair and not the
    // owner's keys.
    co_return ro;
}

Outcome<void> remember_grantee(Service& s, const BucketId& id, vault::Grantee grantee) {
    return s.update_cfg([&](vault::VaultConfig& cfg) {
        auto* rec = cfg.bucket_mut(id);
        // A bucket no longer in the vault is not an error here; the update just changes nothing.
        if (!rec) return;
        // Removing the old entry first keeps one entry per person. Sharing again with someone
        // whose identity changed replaces the stored identity instead of adding a second one.
        std::erase_if(rec->grantees, [&](const vault::Grantee& g) { return g.user_id == grantee.user_id; });
        rec->grantees.push_back(grantee);
    });
}

// A grant of the bucket's keys to `recipient`, sealed by this vault's identity, as text.
Outcome<std::string> sealed_grant(const BucketRecord& rec, const index::Keyring& ring,
                                  const vault::VaultConfig& cfg, const keys::MasterKey& master,
                                  const keys::IdentityPublic& recipient, Access access, const Clock& clock) {
    auto grant = Grant::make(rec, ring, cfg.owner, recipient, std::move(access), clock);
    auto sealed = grant.seal(master.identity());
    if (!sealed) return std::unexpected(Failure(std::move(sealed).error()));
    // Both ways of sending a grant, the platform's grant call and the mailbox message, carry it as
    // text, hence the base64.
    return b64::enc(*sealed);
}

// A failed deletion is ignored: the message stays in the mailbox and is judged again on the next
// pass.
Task<void> discard(const api::ApiClient& api, std::string id) {
    auto deleting = api.delete_mail(id);
    (void)co_await std::move(deleting);
}

}  // namespace

Task<Reply> share_lookup(Service& s, const json::Value& params) {
    auto api = s.api();
    CO_TRY(api);
    auto email = text_param(params, "email");
    if (!email) co_return failed("email");
    auto found = co_await api->lookup_user(*email);
    CO_TRY(found);
    auto identity = json::to_text(found->identity);
    // This records what the user was shown, keyed by user id. A second lookup of the same person
    // overwrites the first, which is how a changed identity gets accepted after a new comparison.
    s.shown_identities.with([&](std::optional<std::map<std::string, std::string>>& shown) {
        if (!shown) shown.emplace();
        (*shown)[found->user_id] = identity;
    });
    co_return json::Value{{"user_id", found->user_id},
                          {"email", found->email ? json::Value(*found->email) : json::Value(nullptr)},
                          {"safety_number", found->identity.safety_number()}};
}

Task<Reply> share(Service& s, const json::Value& params) {
    auto rec = buckets::record_param(s, params);
    CO_TRY(rec);
    auto user_id = text_param(params, "user_id");
    if (!user_id) co_return failed("user_id");
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto master = full_access(s);
    CO_TRY(master);
    // By id: a received share can carry the name of another bucket.
    auto opening = buckets::bucket(s, rec->id.to_string(), false);
    auto opened = co_await std::move(opening);
    CO_TRY(opened);
    auto api = s.api();
    CO_TRY(api);
    // The identity is fetched again rather than taken from the lookup, so that a change since then
    // is noticed below.
    auto recipient = co_await api->user_identity(*user_id);
    CO_TRY(recipient);
    auto shown = s.shown_identities.with([&](std::optional<std::map<std::string, std::string>>& m) {
        std::optional<std::string> out;
        if (m)
            if (auto it = m->find(*user_id); it != m->end()) out = it->second;
        return out;
    });
    if (!shown) co_return failed("look this person up first and compare their safety number");
    // Sealing goes ahead only if the identity now is the one whose safety number was shown. If the
    // lookup showed A and the server now returns B, the share stops until the person is looked up
    // again.
    if (*shown != json::to_text(recipient->identity))
        co_return failed("this person's identity changed since you looked them up; look them up again");

    Access access;
    // A local bucket has no storage that the recipient could reach. An S3 bucket needs its own
    // read-only pair inside the grant, while a platform bucket needs only the access type.
    switch (rec->backend.type) {
        case Backend::Type::local:
            co_return failed("move this bucket to the cloud to share it live, or send a snapshot");
        case Backend::Type::s3: {
            auto checking = read_only_settings(rec->backend.config, params);
            auto ro = co_await std::move(checking);
            CO_TRY(ro);
            access = Access{Access::Type::s3, std::move(*ro)};
            break;
        }
        case Backend::Type::platform: access.type = Access::Type::platform; break;
    }
    // The keyring comes from the opened bucket; the record supplies the rest of what the grant
    // says about it.
    auto text = sealed_grant(*rec, (*opened)->keys(), **cfg, *master, recipient->identity, std::move(access), *s.clock);
    CO_TRY(text);
    // A platform bucket's grant is registered with the server, where `unshare` can later list and
    // delete it. For other storage it goes as a mailbox message.
    if (rec->backend.type == Backend::Type::platform) {
        auto sending = api->create_grant(rec->id, *user_id, *text);
        auto sent = co_await std::move(sending);
        CO_TRY(sent);
    } else {
        proto::SendMailReq mail{*user_id, "grant", rec->id, *text};
        auto sending = api->send_mail(std::move(mail));
        auto sent = co_await std::move(sending);
        CO_TRY(sent);
    }
    // The grantee is recorded only after the grant went out, so a failed send leaves nobody on the
    // list who was never given access.
    auto kept = remember_grantee(s, rec->id, {*user_id, recipient->identity});
    CO_TRY(kept);
    co_return nullptr;
}

Task<Reply> unshare(Service& s, const json::Value& params) {
    auto rec = buckets::record_param(s, params);
    CO_TRY(rec);
    auto master = full_access(s);
    CO_TRY(master);
    auto api = s.api();
    // Only when this holds is `user_id` read, a grant withdrawn and the others renewed. Otherwise
    // the command just rotates the keys.
    const bool server = api.has_value() && rec->backend.type == Backend::Type::platform;
    std::optional<std::string> withdrawn;
    if (server) {
        auto user_id = text_param(params, "user_id");
        if (!user_id) co_return failed("user_id");
        // The grant is deleted before the rotation. If the deletion fails nothing has been rotated
        // yet, and once it succeeds the person is missing from the list of grants that get the new
        // keys.
        auto deleting = api->delete_grant(rec->id, *user_id);
        auto deleted = co_await std::move(deleting);
        CO_TRY(deleted);
        withdrawn = *user_id;
    }

    // No command opens the bucket while it rotates, and the next one finds
    // the rotated instance in the cache; a move waits for the rotation.
    auto entering = buckets::enter_writer(s, rec->id);
    auto lease = co_await std::move(entering);
    CO_TRY(lease);
    auto gating = buckets::open_gate(s, rec->id);
    auto gate = co_await std::move(gating);
    CO_TRY(gate);
    // The cached instance is dropped and the bucket opened anew from its record, so the rotation
    // doesn't work on an instance that other commands may hold.
    buckets::drop(s, rec->id);
    auto opening = buckets::open_record(s, *rec);
    auto opened = co_await std::move(opening);
    CO_TRY(opened);
    auto rotating = (*opened)->rotate(*master);
    auto epoch = co_await std::move(rotating);
    CO_TRY(epoch);
    // The rotated instance must be in the cache before the gate opens, or a waiting command could
    // open the bucket by itself.
    auto kept = buckets::keep(s, *opened);
    CO_TRY(kept);
    // Commands on this bucket may go on from here. The writer lease is held until the function
    // returns, so a move still waits for the new grants.
    gate->held.unlock();
    auto remembering = buckets::remember(s, **opened);
    auto remembered = co_await std::move(remembering);
    CO_TRY(remembered);
    // The entry leaves the local list too; otherwise this person would still count as known if the
    // server's list named them again.
    if (withdrawn) {
        auto edited = s.update_cfg([&](vault::VaultConfig& cfg) {
            if (auto* r = cfg.bucket_mut(rec->id))
                std::erase_if(r->grantees, [&](const vault::Grantee& g) { return g.user_id == *withdrawn; });
        });
        CO_TRY(edited);
    }

    std::uint64_t reshared = 0;
    json::Value left_out = json::Value::array();
    if (server) {
        // The list is read after the deletion above, so it reflects the withdrawal.
        auto listing = api->grants(rec->id);
        auto listed = co_await std::move(listing);
        CO_TRY(listed);
        auto cfg = s.cfg();
        CO_TRY(cfg);
        // `rec` was read before the rotation, so the grants are built from the record as it stands
        // now. The earlier one serves only if the bucket has since left the config.
        auto current = (*cfg)->bucket(rec->id.to_string());
        const BucketRecord& now = current ? **current : *rec;
        for (const auto& g : *listed) {
            // Only whom this device shared with and checked: the server's
            // list alone could add someone.
            auto known = std::ranges::find(now.grantees, g.grantee_user_id, &vault::Grantee::user_id);
            if (known == now.grantees.end()) {
                left_out.push_back(g.grantee_user_id);
                continue;
            }
            // The new keys are sealed to the identity stored when this device shared the bucket,
            // not to one the server supplies now.
            auto text = sealed_grant(now, (*opened)->keys(), **cfg, *master, known->identity,
                                     Access{Access::Type::platform, {}}, *s.clock);
            CO_TRY(text);
            auto sending = api->create_grant(rec->id, g.grantee_user_id, *text);
            auto sent = co_await std::move(sending);
            CO_TRY(sent);
            ++reshared;
        }
    }
    // With three grants on the server and two of those people known here, `reshared` is 2 and
    // `left_out` holds the third user id. That person is sent no new keys.
    co_return json::Value{{"epoch", *epoch}, {"reshared", reshared}, {"left_out", left_out}};
}

namespace {

// What one "grant" message offers: its inbox entry and the record it adds.
struct Offer {
    json::Value entry;
    BucketRecord record;
    std::string from;
};

// None when the message is of no use; it is then deleted.
Task<std::optional<Offer>> read_offer(Service& s, const api::ApiClient& api, const proto::MailboxItem& m,
                                      const keys::Identity& me) {
    auto sealed = b64::dec(m.payload);
    if (!sealed) co_return std::nullopt;
    // Opening uses this vault's identity, so a message that isn't a valid grant for it is dropped
    // here.
    auto grant = Grant::open(*sealed, me);
    if (!grant) co_return std::nullopt;
    auto asking = api.user_identity(m.from_user_id);
    auto sender = co_await std::move(asking);
    // The sending account's identity must be the owner named inside the grant, so a grant passed
    // on by another account is not offered.
    if (!sender || sender->identity != grant->owner) co_return std::nullopt;
    Offer offer;
    offer.from = sender->email.value_or(m.from_user_id);
    // The entry is filled before the record because `into_record` consumes the grant.
    offer.entry = {{"id", m.id},
                   {"from", offer.from},
                   {"bucket_name", grant->bucket_name},
                   {"safety_number", grant->owner.safety_number()}};
    offer.record = std::move(*grant).into_record(std::nullopt, *s.clock);
    auto cfg = s.cfg();
    if (!cfg) co_return std::nullopt;
    // The record is added to a copy of the config to learn whether the vault would take it. Merely
    // listing the inbox therefore leaves the real config alone.
    vault::VaultConfig trial = **cfg;
    if (!trial.add_shared(offer.record, offer.from)) co_return std::nullopt;
    co_return offer;
}

// Removes the reader records of the bucket that `owner` shared; whether any went.
Outcome<bool> revoke(Service& s, const BucketId& bucket, const keys::IdentityPublic& owner) {
    return s.update_cfg([&](vault::VaultConfig& cfg) {
        // All three conditions matter: the role protects a bucket this vault owns, and the owner
        // keeps a message from some other account from removing a share it didn't give.
        auto removed = std::erase_if(cfg.buckets, [&](const BucketRecord& r) {
            return r.id == bucket && r.role == vault::Role::reader && r.owner == owner;
        });
        if (removed) cfg.seen.erase(bucket);
        // False tells `inbox` that nothing went, so it neither drops a cached bucket nor pushes
        // the vault for this message.
        return removed > 0;
    });
}

}  // namespace

// Without `accept` the pass only lists offers, but it still deletes useless messages and applies
// withdrawals.
Task<Reply> inbox(Service& s, std::optional<std::string> accept) {
    auto master = full_access(s);
    CO_TRY(master);
    auto api = s.api();
    CO_TRY(api);
    auto reading = api->mailbox();
    auto messages = co_await std::move(reading);
    CO_TRY(messages);
    const keys::Identity me = master->identity();
    json::Value out = json::Value::array();
    // `found` says that the share to accept was met and added; `changed` says that the vault has
    // something to push, which a withdrawal alone can also cause.
    bool found = false, changed = false;
    std::vector<BucketId> revoked;
    for (const auto& m : *messages) {
        if (m.kind == "grant") {
            auto offering = read_offer(s, *api, m, me);
            auto offer = co_await std::move(offering);
            if (!offer) {
                auto discarding = discard(*api, m.id);
                co_await std::move(discarding);
                continue;
            }
            out.push_back(offer->entry);
            // An empty `accept` differs from every id, so plain listing always stops here and adds
            // nothing.
            if (accept != m.id) continue;
            auto added = s.update_cfg([&](vault::VaultConfig& cfg) -> Outcome<std::string> {
                auto r = cfg.add_shared(offer->record, offer->from);
                if (!r) return std::unexpected(Failure(std::move(r).error()));
                return std::move(*r);
            });
            CO_TRY(added);
            // An instance cached under this id may predate the new record, so the next command has
            // to open the bucket afresh.
            buckets::drop(s, offer->record.id);
            // The message goes only after the record is saved; if the update fails, the offer is
            // still in the mailbox for another try.
            auto deleting = api->delete_mail(m.id);
            auto deleted = co_await std::move(deleting);
            CO_TRY(deleted);
            found = changed = true;
        } else if (m.kind == "revoked") {
            if (m.bucket_id) {
                // Only the bucket's owner can withdraw it: anyone can send a message.
                auto asking = api->user_identity(m.from_user_id);
                auto sender = co_await std::move(asking);
                // A 404 means there is no such sender to match with an owner, so the message is
                // deleted without effect. Any other error ends the pass and leaves the message for
                // later, so that a real withdrawal isn't lost.
                if (!sender && !(sender.error().is(Error::Kind::Api) && sender.error().status() == 404))
                    co_return std::unexpected(Failure(std::move(sender).error()));
                if (sender) {
                    auto gone = revoke(s, *m.bucket_id, sender->identity);
                    CO_TRY(gone);
                    if (*gone) {
                        buckets::drop(s, *m.bucket_id);
                        revoked.push_back(*m.bucket_id);
                        changed = true;
                    }
                }
            }
            auto deleting = api->delete_mail(m.id);
            auto deleted = co_await std::move(deleting);
            CO_TRY(deleted);
        }
    }
    if (accept && !found) co_return failed("that share is no longer in your inbox");
    if (changed) {
        // A withdrawn share must not come back with the next pull.
        for (const auto& id : revoked) {
            // This has to come before the push below, so that the pushed vault already leaves the
            // withdrawn bucket out.
            auto forgetting = bucket_moves::forget_in_vault(s, id);
            co_await std::move(forgetting);
        }
        // The result is ignored: the change is already in this device's config, and a failed push
        // doesn't make the command fail.
        auto pushing = signin::push_vault(s);
        (void)co_await std::move(pushing);
    }
    // An accepted share is in this list as well, because its entry is added before the comparison
    // with `accept`.
    co_return out;
}

Task<Reply> inbox_list(Service& s) { co_return co_await inbox(s, std::nullopt); }

Task<Reply> inbox_accept(Service& s, const json::Value& params) {
    auto id = text_param(params, "id");
    if (!id) co_return failed("id of the share to accept");
    // Accepting reads the mailbox anew, so the id must still belong to a usable message, whatever
    // an earlier listing showed.
    co_return co_await inbox(s, *id);
}

}  // namespace tb::service::sharing
