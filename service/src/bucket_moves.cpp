/*
 * Takes buckets out of the vault and switches a bucket to another backend. Both paths change the
 * stored BucketRecord through update_cfg and then drop the cached bucket, so the next use starts
 * from the record as it stands. Removal works on the bucket's data first, the local record second
 * and the server's synced list last; a failed deletion therefore leaves the record in place for
 * another try. A move keeps writers out while it copies the objects, compares the copy with the
 * seen table and changes the backend, and pushes the vault only afterwards.
 */
#include "record_codec.hpp"
#include "bucket_moves.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "api.hpp"
#include "b64.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "host.hpp"
#include "index.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "signin.hpp"
#include "store.hpp"
#include "vault.hpp"

namespace tb::service::bucket_moves {

using vault::Backend;
using vault::BucketRecord;
using vault::Role;

namespace {

// Deletes every object of the store, in listed order; the first failure stops.
Task<Outcome<void>> delete_objects(store::ObjectStore& store) {
    auto listing = store.list("");
    auto listed = co_await std::move(listing);
    CO_TRY(listed);
    for (const auto& info : *listed) {
        // Objects deleted before a failure stay deleted; a repeated call lists and deletes just
        // what is left.
        auto deleting = store.del(info.key);
        auto deleted = co_await std::move(deleting);
        CO_TRY(deleted);
    }
    co_return Outcome<void>{};
}

// The decoder accepts a request without s3; migrate_bucket refuses that itself when kind is "s3".
struct MigrateParams {
    std::string bucket;
    std::string kind;
    std::optional<store::S3Config> s3;

    static constexpr std::string_view json_name = "P";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("bucket", &MigrateParams::bucket), req("kind", &MigrateParams::kind),
                          opt("s3", &MigrateParams::s3)};
    }
};

}  // namespace

// Edits the server's sealed list, not the local configuration: fetch, open with the master key,
// erase, seal, put back. Each early return is silent, so the caller can't tell whether the bucket
// was taken out.
Task<void> forget_in_vault(Service& s, BucketId bucket) {
    auto cfg = s.cfg();
    if (!cfg || !(*cfg)->account) co_return;
    auto master = (*cfg)->master_key();
    if (!master) co_return;
    auto api = s.api();
    if (!api) co_return;
    // Retried on a conflict like the push: otherwise another computer's
    // write brings the bucket back with the next pull.
    for (int attempt = 0; attempt <= signin::push_conflict_retries; ++attempt) {
        // Fetched anew on each attempt: the put names the version it is based on, and after a
        // conflict both the old version and the old list are out of date.
        auto reading = api->get_vault();
        auto resp = co_await std::move(reading);
        if (!resp || !resp->blob) co_return;
        auto blob = b64::dec(*resp->blob);
        if (!blob) co_return;
        auto list = vault::SyncedVault::open(*master, *blob);
        if (!list) co_return;
        std::erase_if(list->buckets, [&](const BucketRecord& r) { return r.id == bucket; });
        auto sealed = list->seal(*master);
        if (!sealed) co_return;
        auto writing = api->put_vault(b64::enc(*sealed), resp->version);
        auto put = co_await std::move(writing);
        // Only a 409, a write that lost to another one, leads to a further round; success and
        // other errors end here.
        if (put || !(put.error().is(Error::Kind::Api) && put.error().status() == 409)) co_return;
        // 20 ms after the first conflict, 40 ms after the second, and so on.
        auto waiting = host::imp::sleep(std::chrono::milliseconds(20) * (attempt + 1));
        co_await std::move(waiting);
    }
}

Task<Reply> remove_bucket(Service& s, const json::Value& params) {
    auto rec = buckets::record_param(s, params);
    CO_TRY(rec);
    const json::Value* flag = param(params, "delete_data");
    // Anything but a JSON true, such as a missing flag or the string "true", keeps the data.
    const bool delete_data = flag && flag->is_boolean() && flag->get<bool>();
    const bool platform = rec->backend.type == Backend::Type::platform;
    if (delete_data) {
        if (rec->role == Role::reader) co_return failed("you can't delete a shared bucket's data");
        if (platform) {
            auto api = s.api();
            CO_TRY(api);
            auto deleting = api->delete_bucket(rec->id);
            auto deleted = co_await std::move(deleting);
            CO_TRY(deleted);
        } else {
            auto store = buckets::store_for(s, *rec);
            CO_TRY(store);
            auto deleting = delete_objects(**store);
            auto deleted = co_await std::move(deleting);
            CO_TRY(deleted);
        }
    } else if (rec->role == Role::reader && platform) {
        // A reader makes the same call as a deleting owner, but its result is ignored, so the
        // bucket leaves this vault even when the call fails.
        auto api = s.api();
        CO_TRY(api);
        auto leaving = api->delete_bucket(rec->id);
        (void)co_await std::move(leaving);
    }
    auto removed = s.update_cfg([&](vault::VaultConfig& cfg) {
        // Record and seen table go in one edit, so no sequence numbers stay behind for a bucket
        // the vault no longer lists.
        std::erase_if(cfg.buckets, [&](const BucketRecord& r) { return r.id == rec->id; });
        cfg.seen.erase(rec->id);
    });
    CO_TRY(removed);
    buckets::drop(s, rec->id);
    // Every removal, data kept or not: the server's list would otherwise
    // bring the bucket back with the next sync.
    auto forgetting = forget_in_vault(s, rec->id);
    co_await std::move(forgetting);
    co_return nullptr;
}

namespace {

// Fails unless the store holds the newest segment of every device in the
// seen table kept of the bucket: opened there, it would look rolled back.
Task<Outcome<void>> holds_what_was_seen(Service& s, const BucketId& id, store::ObjectStore& store) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto seen = (*cfg)->seen.find(id);
    // Without a seen table there is nothing to compare with, and the copy passes.
    if (seen == (*cfg)->seen.end()) co_return Outcome<void>{};
    auto listing = store.list("idx/");
    auto listed = co_await std::move(listing);
    CO_TRY(listed);
    for (const auto& [device, seq] : seen->second) {
        if (seq == 0) continue;
        const std::string key = index::segment_key(device, seq);
        // The binary search relies on the listing being sorted by key. For a device seen at 7 only
        // the key of segment 7 is looked up; segments 1 to 6 are not checked.
        if (!std::ranges::binary_search(*listed, key, {}, &store::ObjectInfo::key))
            co_return failed("the bucket changed during the move; try again");
    }
    co_return Outcome<void>{};
}

}  // namespace

Task<Reply> migrate_bucket(Service& s, const json::Value& params) {
    auto p = service::p<MigrateParams>(params);
    CO_TRY(p);
    auto rec = buckets::record(s, p->bucket);
    CO_TRY(rec);
    if (rec->role == Role::reader) co_return failed("only the owner can move a bucket");
    Backend target;
    if (p->kind == "s3") {
        if (!p->s3) co_return failed("s3 settings");
        target.type = Backend::Type::s3;
        target.config = *p->s3;
        buckets::own_prefix(target.config.prefix, rec->id);
    } else if (p->kind == "platform") {
        auto api = s.api();
        CO_TRY(api);
        auto creating = api->create_bucket(rec->id);
        auto created = co_await std::move(creating);
        CO_TRY(created);
        target.type = Backend::Type::platform;
    } else {
        co_return failed("can only migrate to the cloud");
    }
    // From here to the switch no command writes into the bucket: those
    // inside finish first, later ones wait for the move's end.
    std::optional<buckets::MoveHold> hold;
    {
        auto holding = buckets::hold_for_move(s, rec->id);
        auto held = co_await std::move(holding);
        CO_TRY(held);
        hold.emplace(std::move(*held));
    }
    // Where the bucket is now: another move may have ended meanwhile.
    rec = buckets::record(s, rec->id.to_string());
    CO_TRY(rec);
    // Together with open_record below, which bypasses the cache, this makes the move read through
    // a newly opened bucket.
    buckets::drop(s, rec->id);
    auto opening = buckets::open_record(s, *rec);
    auto source = co_await std::move(opening);
    CO_TRY(source);
    // Only this copy points at the target, so store_for can build the new store while the vault
    // still names the old one.
    BucketRecord moved = *rec;
    moved.backend = target;
    auto store = buckets::store_for(s, moved);
    CO_TRY(store);
    auto copying = (*source)->copy_to(*store);
    auto copied = co_await std::move(copying);
    CO_TRY(copied);
    // Must come before the edit: a failed check then leaves the record on its old backend.
    auto checking = holds_what_was_seen(s, rec->id, **store);
    auto checked = co_await std::move(checking);
    CO_TRY(checked);
    auto edited = s.update_cfg([&](vault::VaultConfig& cfg) {
        if (auto* r = cfg.bucket_mut(rec->id)) r->backend = target;
    });
    CO_TRY(edited);
    // Readers aren't held back by the move and may have cached the bucket at its old place during
    // the copy, hence a second drop.
    buckets::drop(s, rec->id);
    // Released before the push, so waiting writers don't depend on the server's answer; the switch
    // is already stored.
    hold.reset();
    auto pushing = signin::push_vault(s);
    (void)co_await std::move(pushing);
    co_return json::Value{{"objects", *copied}};
}

}  // namespace tb::service::bucket_moves
