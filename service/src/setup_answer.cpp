// The offering device's answer to the device that asked: the grant or the
// refusal, on its connection or through the account's mailbox.
#include "params.hpp"
#include "race.hpp"
#include "service.hpp"
#include "setup_parts.hpp"
#include "vault.hpp"

namespace tb::service::setup {

namespace {

// The refusal "no"; nothing about it fails.
Task<void> deny(Service& s, Asked asked) {
    if (asked.lan) {
        auto writing = link::write_frame(asked.lan->socket, no);
        auto limit = runtime::sleep(s.link_timings.refusal_wait);
        (void)co_await runtime::race(std::move(writing), std::move(limit));
        co_return;
    }
    auto cfg = s.cfg();
    if (!cfg || !(*cfg)->account) co_return;
    auto api = s.api();
    if (!api) co_return;
    auto sending = api->send_mail(link::pairing_mail((*cfg)->account->user_id, *asked.request, no));
    (void)co_await std::move(sending);
}

}  // namespace

Task<Reply> offer_answer(Service& s, const json::Value& params) {
    auto allow = param(params, "allow");
    if (!allow || !allow->is_boolean()) co_return failed("allow");
    // The code is used up whatever follows.
    auto taken = s.offer.take();
    if (!taken || !taken->pending) co_return failed("no device is waiting");
    Asked asked = std::move(*taken->pending);
    taken.reset();
    if (!allow->get<bool>()) {
        auto denying = deny(s, std::move(asked));
        co_await std::move(denying);
        co_return json::Value{{"allowed", false}};
    }

    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto mk = (*cfg)->master_key();
    if (!mk) co_return failed(std::string(cant_set_up));
    const keys::MasterKey master(*mk);
    const auto& request = *asked.request;
    auto sealed = pairing::approve_with_secrets(request, master, (*cfg)->buckets, std::nullopt, (*cfg)->secrets, *s.clock);
    CO_TRY(sealed);
    json::Value reply{{"allowed", true}, {"name", request.name}};

    if (asked.lan) {
        // The whole exchange is limited, not only the answer: a device that
        // stops reading must not hold this command forever.
        auto handing = link::hand_over(asked.lan->socket, *sealed);
        auto limit = runtime::sleep(s.link_timings.ack_wait);
        auto handed = co_await runtime::race(std::move(handing), std::move(limit));
        asked.lan.reset();
        if (handed.index() != 0) co_return failed("the new device didn't answer");
        auto& answer = std::get<0>(handed);
        CO_TRY(answer);
        // Any two bytes count: their content is not examined.
        if (!*answer) co_return failed("the new device didn't answer");
        reply["via"] = "lan";
        co_return reply;
    }

    if (!(*cfg)->account) co_return failed("sign in to set up through your account");
    if (sealed->size() > link::mailbox_limit) {
        sealed = pairing::approve(request, master, (*cfg)->buckets, std::nullopt, *s.clock);
        CO_TRY(sealed);
    }
    auto api = s.api();
    CO_TRY(api);
    auto sending = api->send_mail(link::pairing_mail((*cfg)->account->user_id, request, *sealed));
    auto sent = co_await std::move(sending);
    CO_TRY(sent);
    reply["via"] = "account";
    co_return reply;
}

Task<Reply> offer_cancel(Service& s) {
    auto old = s.offer.take();
    if (old) {
        old->cancel->notify();
        if (old->pending) {
            auto denying = deny(s, std::move(*old->pending));
            co_await std::move(denying);
        }
    }
    co_return nullptr;
}

}  // namespace tb::service::setup
