// The read-only view of a vault opened by emergency access: the grantor's
// vaults, buckets and files as a granted contact reads them. Reached only
// through emergency_call, which has checked for the account's client.
#pragma once

#include <cstdint>

#include "api.hpp"
#include "dispatch.hpp"
#include "json.hpp"

namespace tb::service::emergency_api::view {

// The largest file emergency_file_data puts into its reply.
inline constexpr std::uint64_t max_file_data = 52'428'800;

// "emergency_open": the grantor's vaults, decrypted anew on every call.
Task<Reply> open(Service& s, api::ApiClient api, const json::Value& params);
// "emergency_files": opens every bucket of the grantor's and lists its files.
Task<Reply> files(Service& s, api::ApiClient api, const json::Value& params);
// The file commands on a bucket emergency_files opened.
Task<Reply> thumbnail(Service& s, api::ApiClient api, const json::Value& params);
Task<Reply> file_data(Service& s, api::ApiClient api, const json::Value& params);
Task<Reply> file_export(Service& s, api::ApiClient api, const json::Value& params);

}  // namespace tb::service::emergency_api::view
