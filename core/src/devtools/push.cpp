#include "devtools/push.hpp"

namespace tb::devtools::push {

void merge_targets(PushTargets& local, const PushTargets& remote) {
    for (const auto& [name, theirs] : remote) {
        auto mine = local.find(name);
        if (mine == local.end()) {
            local.emplace(name, theirs);
            continue;
        }
        const PushTarget& ours = mine->second;
        bool replace = ours.updated_at < theirs.updated_at ||
                       (ours.updated_at == theirs.updated_at && !ours.deleted && theirs.deleted);
        if (replace) mine->second = theirs;
    }
}

}  // namespace tb::devtools::push
