// Setting up a new device from one that holds the whole vault: the offering
// device shows a set-up code, the new device sends its request sealed to the
// code, and the offering device answers it with a grant or a refusal, on the
// local network or through the account's mailbox.
#pragma once

#include <string_view>

#include "dispatch.hpp"

namespace tb::service::setup {

// "setup_offer_start", "setup_offer_wait", "setup_offer_answer" and
// "setup_offer_cancel" on the offering device; "setup_join",
// "setup_join_wait" and "setup_join_cancel" on the new one.
Task<Reply> setup_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::setup
