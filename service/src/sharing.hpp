// Sharing a bucket live with another account and withdrawing it, and the
// inbox where shares arrive.
#pragma once

#include <optional>
#include <string>

#include "dispatch.hpp"

namespace tb::keys {
class MasterKey;
}

namespace tb::service::sharing {

Task<Reply> share_lookup(Service& s, const json::Value& params);
Task<Reply> share(Service& s, const json::Value& params);
Task<Reply> unshare(Service& s, const json::Value& params);
// Lists the shares waiting in the mailbox and accepts the one named.
Task<Reply> inbox(Service& s, std::optional<std::string> accept);
Task<Reply> inbox_list(Service& s);
Task<Reply> inbox_accept(Service& s, const json::Value& params);

// The master key of the open vault; "needs full access" without one.
Outcome<keys::MasterKey> full_access(Service& s);

}  // namespace tb::service::sharing
