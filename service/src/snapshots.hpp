// Handing a frozen copy of a bucket over as a tar archive, and importing
// such archives (a snapshot for this vault, or objects for one of its buckets).
#pragma once

#include <cstdint>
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
// What an archive may unpack to.
struct UnpackLimits {
    std::uint64_t member = 0;  // bytes of one file
    std::uint64_t total = 0;   // bytes of all files together
};
// Unpacks the uncompressed tar at `source` into `root`. Only files and
// folders are accepted: a link or device member, a compressed archive, a
// member or a total past the limits fail the whole import (checked against
// each header before its data is written). Members whose names lead out of
// the root are not written.
Outcome<void> unpack(const std::filesystem::path& source, const std::filesystem::path& root,
                     const UnpackLimits& limits);
}  // namespace imp

}  // namespace tb::service::snapshots
