// The push-target commands of the "devtools_" family, which devtools_call
// hands on: listing, saving and removing the targets of a vault, and the
// push of its storage slot to one of them.
#pragma once

#include "dispatch.hpp"

namespace tb::service::devtools_push {

// The vault's live targets, in name order.
Reply targets(Service& s, const json::Value& params);
// Edits of the book: the caller adds the sync.
Reply target_set(Service& s, const json::Value& params);
Reply target_remove(Service& s, const json::Value& params);

struct Pushed {
    json::Value report;
    bool stored = false;  // a real push, stamped in the book
};
// A dry run stores nothing and needs no API token.
Task<Outcome<Pushed>> push(Service& s, const json::Value& params);

}  // namespace tb::service::devtools_push
