// Handing a frozen copy of a bucket over as a tar archive, and importing
// such archives (a snapshot for this vault, or objects for one of its buckets).
#pragma once

#include <filesystem>
#include <string_view>

#include "dispatch.hpp"
#include "keys.hpp"

namespace tb::service::snapshots {

Task<Reply> share_snapshot(Service& s, const json::Value& params);
Task<Reply> import_archive(Service& s, const json::Value& params);

namespace imp {
// "tbid1:" and the base64url of an identity's JSON, blanks around allowed.
Outcome<keys::IdentityPublic> read_identity_code(std::string_view code);
// Unpacks the tar at `source` into `root`. Only files and folders are
// accepted: a link or device member fails the whole import. Members whose
// names lead out of the root are not written.
Outcome<void> unpack(const std::filesystem::path& source, const std::filesystem::path& root);
}  // namespace imp

}  // namespace tb::service::snapshots
