#include "browser/snapshot.hpp"

namespace tb::browser {

Task<HostResult<secrets::SecretsBook>> Snapshot::book(bool) { co_return held_; }

Task<HostResult<json::Value>> Snapshot::edit(Change change) {
    if (!held_) co_return std::unexpected(held_.error());
    secrets::SecretsBook copy = *held_;
    auto value = change(copy);
    if (!value) co_return std::unexpected(HostError::from(value.error()));
    // A save that finds everything saved already leaves nothing to write back.
    if (!(copy == *held_)) {
        held_ = std::move(copy);
        changed_ = true;
    }
    co_return std::move(*value);
}

}  // namespace tb::browser
