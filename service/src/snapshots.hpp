// Handing a frozen copy of a bucket over as a tar archive, and importing
// such archives (a snapshot for this vault, or objects for one of its buckets).
#pragma once

#include "dispatch.hpp"

namespace tb::service::snapshots {

Task<Reply> share_snapshot(Service& s, const json::Value& params);
Task<Reply> import_archive(Service& s, const json::Value& params);

}  // namespace tb::service::snapshots
