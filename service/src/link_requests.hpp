// Link requests through the account: the codes new computers of the account
// post to its mailbox, as the account's computers holding the whole vault
// list, long-poll and answer them.
#pragma once

#include <string_view>

#include "dispatch.hpp"

namespace tb::service::link {

// The waiting requests; none on a device that cannot approve.
Task<Reply> link_requests(Service& s);
// The long poll from the "since" cursor (milliseconds); the idle reply at
// once on a device that cannot approve.
Task<Reply> link_requests_wait(Service& s, const json::Value& params);
// Allows ("allow" true) with approve_link, else sends the answer "no".
Task<Reply> link_request_answer(Service& s, const json::Value& params);

}  // namespace tb::service::link
