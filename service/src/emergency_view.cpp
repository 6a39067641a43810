/*
 * Serves a granted contact's reads of a grantor's vault. open and files fetch the access record
 * from the server on each call and open its kit with the identity derived from this device's
 * master key. thumbnail, file_data and file_export fetch no record: they work on a bucket that
 * files has put in the cache through open_bucket, so files has to succeed for that bucket first. A
 * failed step ends the call at once and its error becomes the reply.
 */
#include "emergency_view.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "b64.hpp"
#include "bucket.hpp"
#include "emergency.hpp"
#include "emergency_api.hpp"
#include "files.hpp"
#include "keys.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::emergency_api::view {
namespace {

// What a grantee's device needs before it asks: an account and the whole
// vault, whose identity opens the kit.
struct Grantee {
    std::string user_id;
    // Derived from the master key on each call; it opens the kit sealed for this contact.
    keys::Identity identity;
};

// The account is checked before the master key, so a signed-out device is told to sign in rather
// than that it lacks the full vault.
Outcome<Grantee> grantee(Service& svc) {
    auto cfg = svc.cfg();
    if (!cfg) return std::unexpected(std::move(cfg).error());
    if (!(*cfg)->account) return failed("sign in first");
    auto master = (*cfg)->master_key();
    if (!master) return failed("this needs the full vault on this device");
    return Grantee{(*cfg)->account->user_id, keys::MasterKey(std::move(*master)).identity()};
}

// The opened bucket of "id" and "bucket" with the parsed "file".
struct Target {
    // Shared with the cache, so the bucket outlives a wait even if the cache is emptied or the
    // entry replaced meanwhile.
    std::shared_ptr<bucket::Bucket> bucket;
    FileId file;
};

// Looks the bucket up before it reads "file", so with both wrong the bucket's error is the one
// reported.
Outcome<Target> target(Service& svc, const json::Value& params) {
    auto b = TRY(emergency_bucket(svc, params));
    auto text = TRY(s(params, "file"));
    auto file = FileId::parse(text);
    if (!file) return std::unexpected(Failure(std::move(file).error()));
    return Target{std::move(b), *file};
}

// The bucket list comes from the access record but the names come from the kit, matched by the
// id's text; a bucket the kit has no name for gets a null name.
json::Value bucket_json(const proto::BucketInfo& info, const emergency::BucketNames& names,
                        const std::vector<index::Entry>& entries) {
    auto name = names.find(info.bucket_id.to_string());
    json::Value list = json::Value::array();
    for (const auto& e : entries) list.push_back(files::entry_json(e));
    return {{"id", info.bucket_id.to_string()},
            {"name", name == names.end() ? json::Value(nullptr) : json::Value(name->second)},
            {"created_at", info.created_at.rfc3339()},
            {"bytes_used", info.bytes_used},
            {"files", std::move(list)}};
}

}  // namespace

// The device is checked before anything is fetched, so one without the full vault fails without a
// request.
Task<Reply> open(Service& svc, api::ApiClient api, const json::Value& params) {
    auto me = grantee(svc);
    CO_TRY(me);
    auto id = s(params, "id");
    CO_TRY(id);
    auto fetching = api.emergency_access(*id);
    auto access = co_await std::move(fetching);
    CO_TRY(access);
    auto book = emergency::open_access(*access, me->user_id, me->identity);
    CO_TRY(book);
    co_return json::Value{{"owner_email", access->grantor_email ? json::Value(*access->grantor_email) : json::Value(nullptr)},
                          {"safety_number", access->grantor_identity.safety_number()},
                          {"read_only", true},
                          {"vaults", vaults_json(std::move(*book))}};
}

Task<Reply> files(Service& svc, api::ApiClient api, const json::Value& params) {
    auto id = s(params, "id");
    CO_TRY(id);
    auto me = grantee(svc);
    CO_TRY(me);
    auto fetching = api.emergency_access(*id);
    auto access = co_await std::move(fetching);
    CO_TRY(access);
    auto kit = emergency::open_kit_full(access->kit, access->grantor_user_id, me->user_id, me->identity,
                                        access->grantor_identity);
    CO_TRY(kit);
    // A kit without a files key is a normal answer, not an error: "ready" is false and no bucket
    // is opened.
    if (!kit->files_key) co_return json::Value{{"ready", false}, {"buckets", json::Value::array()}};
    json::Value buckets = json::Value::array();
    // One after the other; those opened before a failure stay cached.
    for (const auto& info : access->buckets) {
        // Opens the bucket anew even if it is cached. One bucket that fails to open fails the
        // whole call, and the list built so far is dropped.
        auto opening = open_bucket(api, *id, info.bucket_id, access->grantor_identity, *kit->files_key);
        auto b = co_await std::move(opening);
        CO_TRY(b);
        auto entries = co_await (*b)->files();
        buckets.push_back(bucket_json(info, kit->bucket_names, entries));
    }
    co_return json::Value{{"ready", true}, {"buckets", std::move(buckets)}};
}

// A file without a thumbnail gives null "data"; a failed read gives an error instead.
Task<Reply> thumbnail(Service& svc, api::ApiClient, const json::Value& params) {
    auto t = target(svc, params);
    CO_TRY(t);
    auto thumb = co_await t->bucket->thumbnail(t->file);
    CO_TRY(thumb);
    co_return json::Value{{"data", *thumb ? json::Value(b64::enc(**thumb)) : json::Value(nullptr)}};
}

Task<Reply> file_data(Service& svc, api::ApiClient, const json::Value& params) {
    auto t = target(svc, params);
    CO_TRY(t);
    auto len = co_await t->bucket->file_len(t->file);
    CO_TRY(len);
    // Checked before the read, so an oversized file is never loaded. A file of exactly 52,428,800
    // bytes still passes, and base64 turns it into about 69.9 million characters.
    if (*len > max_file_data) co_return failed("this file is too big to open here; use the Mac, iPhone or desktop app");
    std::string text;
    {
        auto data = co_await t->bucket->read_all(t->file);
        CO_TRY(data);
        text = b64::enc(*data);
        // Has to follow the encoding, which reads these bytes, and come before the buffer is
        // released at the end of the block.
        crypto::wipe(data->data(), data->size());
    }
    // The plaintext is gone before the reply is built around its text.
    co_return json::Value{{"data", std::move(text)}};
}

// Writes to a path instead of the reply, so max_file_data does not apply here.
Task<Reply> file_export(Service& svc, api::ApiClient, const json::Value& params) {
    auto t = target(svc, params);
    CO_TRY(t);
    auto dest = s(params, "dest");
    CO_TRY(dest);
    auto writing = t->bucket->download_to(t->file, std::filesystem::path(*dest));
    auto written = co_await std::move(writing);
    CO_TRY(written);
    co_return json::Value(*written);
}

}  // namespace tb::service::emergency_api::view
