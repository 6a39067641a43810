/*
 * Lists, long-polls and answers the link requests that arrive as messages in the account's
 * mailbox. Both listings pass their messages through keep_or_drop, which deletes foreign, expired
 * or unreadable requests and records the code of each one it returns in the service's
 * shown_link_codes. Answering fetches the mailbox afresh and checks the message again; allowing it
 * also needs the code to equal the recorded one, so a listing must come first in the same run. An
 * allowed request goes through approve_link, a refused one is answered by mail, and the message is
 * deleted after either has succeeded.
 */
#include "link_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "api.hpp"
#include "link_api.hpp"
#include "params.hpp"
#include "pairing.hpp"
#include "proto.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::link {

namespace {

using proto::MailboxItem;

// Used both to filter the messages and as the kind asked for in the long poll, so the two can't
// drift apart.
constexpr std::string_view request_kind = "link_request";
// A request counts this long after the server stamped it.
constexpr std::int64_t waiting_secs = 900;
// One text for a message that is absent, belongs to another account, or is not the code that was
// shown.
constexpr std::string_view gone = "the request is no longer waiting";

// The limit itself still counts: a request stamped 12:00:00 is good at 12:15:00 and expired after
// that. The stamp is the server's, the present time this device's.
bool expired(const MailboxItem& m, const Clock& clock) { return clock.now() > m.created_at.plus_secs(waiting_secs); }

// The account's own user id when this device may approve others: the whole
// vault and an account.
std::optional<std::string> approver(const VaultConfig& cfg) {
    // The account gives the mailbox to read, the master key is what approve_link seals with;
    // lacking either, the device has nothing to offer.
    if (!cfg.account || !cfg.master_key()) return std::nullopt;
    return cfg.account->user_id;
}

// Whether the message is a request of this account's own computers: other
// accounts can write to this mailbox too, and allowing seals the whole vault
// to the sender's key.
bool own(const MailboxItem& m, std::string_view own_user) { return m.from_user_id == own_user; }

void forget_shown(Service& s, const std::string& id) {
    s.shown_link_codes.with([&](auto& shown) {
        if (shown) shown->erase(id);
    });
}

Task<void> discard(Service& s, const api::ApiClient& api, const std::string& id) {
    // Forgotten before the awaited delete, so an allowance that arrives meanwhile finds no shown
    // code. The outcome of the delete is ignored: a message that stays is judged again by the next
    // listing.
    forget_shown(s, id);
    auto deleting = api.delete_mail(id);
    (void)co_await std::move(deleting);
}

// The entries of the waiting, readable requests of this account; every
// other link request is deleted. Messages of other kinds are left alone.
Task<json::Value> keep_or_drop(Service& s, const api::ApiClient& api, std::string own_user,
                               const std::vector<MailboxItem>& messages) {
    json::Value out = json::Value::array();
    for (const auto& m : messages) {
        if (m.kind != request_kind) continue;
        auto request = pairing::LinkRequest::from_code(m.payload);
        // Past this test the request is known to have parsed, so its name and confirmation can be
        // read below.
        if (!own(m, own_user) || expired(m, *s.clock) || !request) {
            auto discarding = discard(s, api, m.id);
            co_await std::move(discarding);
            continue;
        }
        // The map does not exist until a first request is shown. A message listed again replaces
        // its entry, so the entry is the code behind the latest confirmation; link_request_answer
        // compares the message with it.
        s.shown_link_codes.with([&](auto& shown) {
            if (!shown) shown.emplace();
            shown->insert_or_assign(m.id, m.payload);
        });
        out.push_back({{"id", m.id},
                       {"name", request->name},
                       {"confirmation", request->confirmation()},
                       {"created_at", m.created_at.rfc3339()}});
    }
    co_return out;
}

std::int64_t since_param(const json::Value& params) {
    auto v = param(params, "since");
    if (!v || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        // A cursor too large for a signed 64-bit number becomes 0 instead of wrapping to a
        // negative one: 9223372036854775808 gives 0.
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
    }
    return v->get<std::int64_t>();
}

}  // namespace

Task<Reply> link_requests(Service& s) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto own_user = approver(**cfg);
    // A device that can't approve gets an empty list, not an error, and the server is not asked.
    if (!own_user) co_return json::Value::array();
    auto api = s.api();
    CO_TRY(api);
    auto listing = api->mailbox();
    auto listed = co_await std::move(listing);
    CO_TRY(listed);
    auto sorting = keep_or_drop(s, *api, *own_user, *listed);
    co_return co_await std::move(sorting);
}

Task<Reply> link_requests_wait(Service& s, const json::Value& params) {
    const std::int64_t since = since_param(params);
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto own_user = approver(**cfg);
    if (!own_user) co_return json::Value{{"requests", json::Value::array()}, {"since", since}, {"idle", true}};
    auto api = s.api();
    CO_TRY(api);
    // Neither value needs escaping in the address: the kind is a constant and the cursor is an
    // integer.
    auto polling = api->get<std::vector<MailboxItem>>(fmt::format("/v1/mailbox/wait?kind={}&since={}", request_kind, since));
    auto polled = co_await std::move(polling);
    CO_TRY(polled);
    // The cursor passes every message returned, whatever its kind.
    std::int64_t cursor = since;
    // Starting from "since", the cursor can't go back: with 5000 given, messages at 4000 and 7000
    // give 7000, and a poll that returns nothing gives 5000 again.
    for (const auto& m : *polled) cursor = std::max(cursor, m.created_at.unix_ms());
    auto sorting = keep_or_drop(s, *api, *own_user, *polled);
    auto entries = co_await std::move(sorting);
    co_return json::Value{{"requests", std::move(entries)}, {"since", cursor}};
}

Task<Reply> link_request_answer(Service& s, const json::Value& params) {
    auto given = text_param(params, "id");
    if (!given) co_return failed("id");
    const std::string id = *given;
    auto allow_v = param(params, "allow");
    // Just a JSON true allows; an absent member or another value refuses.
    const bool allow = allow_v && *allow_v == true;

    auto api = s.api();
    CO_TRY(api);
    auto listing = api->mailbox();
    auto listed = co_await std::move(listing);
    CO_TRY(listed);
    // The kind is matched along with the id, so the id of some other message can be neither
    // answered nor deleted through this command.
    auto it = std::find_if(listed->begin(), listed->end(),
                           [&](const MailboxItem& m) { return m.id == id && m.kind == request_kind; });
    if (it == listed->end()) co_return failed(std::string(gone));
    const MailboxItem& m = *it;

    auto cfg = s.cfg();
    CO_TRY(cfg);
    if (!(*cfg)->account) co_return failed("sign in first");
    if (!own(m, (*cfg)->account->user_id)) {
        auto discarding = discard(s, *api, m.id);
        co_await std::move(discarding);
        co_return failed(std::string(gone));
    }
    if (expired(m, *s.clock)) {
        auto discarding = discard(s, *api, m.id);
        co_await std::move(discarding);
        co_return failed("the request expired; start again on the new device");
    }

    if (allow) {
        // Only the code whose confirmation a listing of this run showed.
        auto shown = s.shown_link_codes.with([&](auto& codes) -> std::optional<std::string> {
            if (!codes) return std::nullopt;
            auto at = codes->find(id);
            return at == codes->end() ? std::nullopt : std::optional(at->second);
        });
        // An optional without a value is unequal to every text, so a request this run has not
        // listed is refused here as well as one whose code differs.
        if (shown != m.payload) co_return failed(std::string(gone));
        const json::Value approval{{"code", m.payload}};
        auto approving = approve_link(s, approval);
        auto approved = co_await std::move(approving);
        // A failed approval returns before the discard, so the request stays in the mailbox and
        // can be answered again.
        CO_TRY(approved);
        auto discarding = discard(s, *api, m.id);
        co_await std::move(discarding);
        co_return std::move(*approved);
    }

    auto request = pairing::LinkRequest::from_code(m.payload);
    CO_TRY(request);
    static constexpr std::uint8_t no[] = {'n', 'o'};
    // The refusal goes to the account's own mailbox, tagged with the request's key like a grant
    // sent that way.
    auto sending = api->send_mail(pairing_mail((*cfg)->account->user_id, *request, no));
    auto sent = co_await std::move(sending);
    CO_TRY(sent);
    auto discarding = discard(s, *api, m.id);
    co_await std::move(discarding);
    // A refusal replies with null, while an approval passes on approve_link's reply, which names
    // the way the grant went.
    co_return nullptr;
}

}  // namespace tb::service::link
