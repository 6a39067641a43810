// Emergency access as the rest of the service reaches it: keeping the kits
// of the owner's contacts sealed, the cache of buckets a contact opened, and
// the helpers of the emergency commands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api.hpp"
#include "crypto.hpp"
#include "dispatch.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"

namespace tb::bucket {
class Bucket;
}
namespace tb::emergency {
struct ContactInfo;
}
namespace tb::vault {
struct Grantee;
}
namespace tb::secrets {
struct SecretsBook;
}

namespace tb::service::emergency_api {

// The "emergency_" family: the account's client first, whatever the name,
// then one of the twelve commands.
Task<Reply> emergency_call(Service& s, std::string_view name, const json::Value& params);

// When seal_soon last started a run, in seconds since the Unix epoch; 0 at start.
extern std::atomic<std::int64_t> LAST_SEAL;

// Seals and uploads the kits the owner's contacts of `contacts` lack (all of
// them again when the owned service buckets' names changed since the last
// complete pass), then stores the names' digest. The count uploaded.
Task<Outcome<std::size_t>> emergency_seal(Service& s, std::vector<emergency::ContactInfo> contacts);
// Fetches the contact list and seals over it; every failure is dropped.
Task<void> emergency_seal_now(Service& s);
// Seals the emergency kits again: now, before it returns, with `force`;
// otherwise unless a run started less than 600 s ago on the service's
// clock, in the background when the exported interface holds this service.
Task<void> seal_soon(Service& s, bool force);

// Buckets of grantors a grantee opened, by (relationship id, bucket).
struct Opened {
    std::mutex mutex;
    std::map<std::pair<std::string, BucketId>, std::shared_ptr<bucket::Bucket>> buckets;
};
Opened& opened();
// The grantor's bucket opened anew for reading with the kit's files key,
// put in the cache in place of any earlier one of (relationship, bucket); a
// failed opening leaves the cache as it was.
Task<Outcome<std::shared_ptr<bucket::Bucket>>> open_bucket(api::ApiClient api, std::string relationship,
                                                          BucketId bucket, keys::IdentityPublic grantor,
                                                          Key32 files_key);
// Empties the cache.
void forget_buckets();
// The cached bucket of the parameters "id" and "bucket".
Outcome<std::shared_ptr<bucket::Bucket>> emergency_bucket(Service& s, const json::Value& params);

// The text parameter `key`, trimmed; "missing {key}" when absent, not a
// string or blank.
Outcome<std::string> s(const json::Value& params, std::string_view key);
// The reply of one contact record; user ids and the identity stay out.
json::Value contact_json(const emergency::ContactInfo& contact);
// An own contact's reply, with whether the owner confirmed its identity
// ("confirmed") and whether the identity changed since ("identity_changed").
json::Value contact_json(const emergency::ContactInfo& contact, const std::map<std::string, vault::Grantee>& pins);
// A grantor's live vaults, the default first, then by lower-cased name, each
// with its live items but passkeys, by lower-cased name; the book is
// repaired first.
json::Value vaults_json(secrets::SecretsBook book);

}  // namespace tb::service::emergency_api
