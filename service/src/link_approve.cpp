// "approve_link": a grant for a link code, sealed and delivered on the local
// network, else left in the account's mailbox.
#include "api.hpp"
#include "b64.hpp"
#include "bucket.hpp"
#include "buckets.hpp"
#include "link_api.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::link {

namespace {

// The bucket names or ids of "buckets" when it is a list of texts.
std::optional<std::vector<std::string>> bucket_names(const json::Value& params) {
    // An empty array still counts as a list: it gives an empty vector, which approve_link takes as
    // a scope of no buckets, not as the lack of a scope.
    auto v = param(params, "buckets");
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

// The records a scoped grant carries: keys filled in, local folders emptied.
Task<Outcome<std::vector<vault::BucketRecord>>> scoped_records(Service& s, const VaultConfig& cfg,
                                                                const keys::MasterKey& master,
                                                                std::vector<std::string> names) {
    std::vector<vault::BucketRecord> out;
    for (const auto& name : names) {
        // The first name that fails to resolve ends the whole collection, so a grant is not sealed
        // with just part of the list.
        auto found = cfg.bucket(name);
        CO_TRY(found);
        // The edits below are made on a copy, so the configuration's own record keeps its keys and
        // its local path.
        vault::BucketRecord copy = **found;
        // A record that already holds keys goes out with them; one without is completed from its
        // own store, whose keyring is loaded with the master key.
        if (copy.keys.empty()) {
            auto store = buckets::store_for(s, copy);
            CO_TRY(store);
            auto loading = bucket::Bucket::load_owner_keyring(*store, copy.id, master);
            auto ring = co_await std::move(loading);
            CO_TRY(ring);
            copy.set_keyring(*ring);
        }
        if (copy.backend.type == vault::Backend::Type::local) copy.backend.path.clear();
        out.push_back(std::move(copy));
    }
    co_return out;
}

}  // namespace

proto::SendMailReq pairing_mail(std::string to_user_id, const pairing::LinkRequest& request, crypto::BytesView answer) {
    // The payload is two parts joined by a dot: a tag made from the request's ephemeral key, then
    // the answer in base64. The two-byte refusal of link_request_answer travels in the same form.
    return {std::move(to_user_id), "pairing", std::nullopt, hex_tag(request.ephemeral) + "." + b64::enc(answer)};
}

Task<Reply> approve_link(Service& s, const json::Value& params) {
    auto code = text_param(params, "code");
    if (!code) co_return failed("code");
    auto request = pairing::LinkRequest::from_code(*code);
    CO_TRY(request);
    // Answered before the configuration is read, since the code alone holds the name and the
    // confirmation; nothing is sealed or sent.
    if (auto only = param(params, "confirm_only"); only && *only == true)
        co_return json::Value{{"name", request->name}, {"confirmation", request->confirmation()}};

    auto cfg = s.cfg();
    CO_TRY(cfg);
    // Both branches below seal with the master key, so a configuration without one stops here,
    // before a bucket's keyring is loaded.
    auto mk = (*cfg)->master_key();
    if (!mk) co_return failed("this device can't approve others");
    const keys::MasterKey master(*mk);

    std::vector<vault::BucketRecord> records;
    std::optional<std::vector<BucketId>> scope;
    Result<crypto::Bytes> sealed = crypto::Bytes{};
    if (auto names = bucket_names(params)) {
        auto collecting = scoped_records(s, **cfg, master, std::move(*names));
        auto collected = co_await std::move(collecting);
        CO_TRY(collected);
        records = std::move(*collected);
        // Engaged even when no record was named: a present scope without ids differs from the
        // nullopt that the unscoped branch passes.
        scope.emplace();
        for (const auto& r : records) scope->push_back(r.id);
        sealed = pairing::approve(*request, master, records, scope, *s.clock);
    } else {
        records = (*cfg)->buckets;
        sealed = pairing::approve_with_secrets(*request, master, records, std::nullopt, (*cfg)->secrets, *s.clock);
    }
    CO_TRY(sealed);

    if (request->addr) {
        auto delivering = deliver_on_network(*request->addr, *sealed);
        auto delivered = co_await std::move(delivering);
        // An error ends the command here, while a plain false falls through to the mailbox.
        CO_TRY(delivered);
        if (*delivered) co_return json::Value{{"via", "lan"}};
    }

    if (!(*cfg)->account)
        co_return failed("couldn't reach the computer on this network; sign in on both to link through your account");
    // A grant too large for the mailbox is sealed anew without the secrets. For an unscoped grant
    // the scope is still none and the records are still all the buckets.
    if (sealed->size() > mailbox_limit) {
        sealed = pairing::approve(*request, master, records, scope, *s.clock);
        CO_TRY(sealed);
    }
    auto api = s.api();
    CO_TRY(api);
    auto sending = api->send_mail(pairing_mail((*cfg)->account->user_id, *request, *sealed));
    auto sent = co_await std::move(sending);
    CO_TRY(sent);
    co_return json::Value{{"via", "account"}};
}

}  // namespace tb::service::link
