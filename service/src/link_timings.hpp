// The waits of linking and of the set-up exchange, in one place so tests can
// shorten them (Service::link_timings).
#pragma once

#include <chrono>

namespace tb::service::link {

using namespace std::chrono_literals;

struct Timings {
    // For one frame after a connection is accepted.
    std::chrono::steady_clock::duration frame_wait = 20s;
    // Before accepting again after a failed accept, so a broken listener
    // does not spin.
    std::chrono::steady_clock::duration accept_retry = 100ms;
    // How long a set-up code may be waited on, from its making.
    std::chrono::steady_clock::duration offer_life = 600s;
    // The joining device's connection attempts: each at most `connect_attempt`,
    // the next `connect_gap` after a failed one, none begun once
    // `connect_within` has passed since the first.
    std::chrono::steady_clock::duration connect_attempt = 4s;
    std::chrono::steady_clock::duration connect_gap = 1s;
    std::chrono::steady_clock::duration connect_within = 20s;
    // Between two listings of the mailbox while waiting on it.
    std::chrono::steady_clock::duration mail_poll = 2s;
    // For the new device's two bytes after its grant.
    std::chrono::steady_clock::duration ack_wait = 15s;
    // For the refusal "no" to go out on the local network.
    std::chrono::steady_clock::duration refusal_wait = 3s;
};

}  // namespace tb::service::link
