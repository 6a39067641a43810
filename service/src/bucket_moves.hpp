// Taking a bucket out of the vault and moving one to another store.
#pragma once

#include "dispatch.hpp"
#include "ids.hpp"

namespace tb::service::bucket_moves {

Task<Reply> remove_bucket(Service& s, const json::Value& params);
Task<Reply> migrate_bucket(Service& s, const json::Value& params);
// Takes the bucket out of the server's synced bucket list; best effort.
Task<void> forget_in_vault(Service& s, BucketId bucket);

}  // namespace tb::service::bucket_moves
