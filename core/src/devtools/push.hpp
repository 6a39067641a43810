// Push targets: the saved places a storage slot's secrets are copied to.
#pragma once

#include "book.hpp"

namespace tb::devtools::push {

using secrets::PushTarget;
using secrets::PushTargets;

// Folds the remote targets into the local map: per name the later
// `updated_at` wins; on a tie a tombstone beats a live record.
void merge_targets(PushTargets& local, const PushTargets& remote);

}  // namespace tb::devtools::push
