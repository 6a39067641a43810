#include "autofill_api.hpp"

#include <string>
#include <vector>

#include "autofill/item_ref.hpp"
#include "autofill/save.hpp"
#include "autofill/snapshot.hpp"
#include "book.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::autofill_api {
namespace {

using autofill::OutboxOp;
using autofill::OutboxReport;

constexpr std::string_view full_vault_needed = "autofill needs the full vault on this device";

// Only its presence matters: the key is wiped at once.
bool holds_master_key(const VaultConfig& cfg) { return cfg.master_key().has_value(); }

Reply snapshot(Service& s) {
    return s.with([&](const Unlocked& u) -> Reply {
        if (!holds_master_key(*u.cfg)) return failed(std::string(full_vault_needed));
        return json::to_value(autofill::snapshot(u.cfg->secrets, *s.clock));
    });
}

Reply digest(Service& s) {
    return s.with([](const Unlocked& u) -> Reply { return autofill::snapshot_digest(u.cfg->secrets); });
}

// The stored passkey, as the passkey list shows it.
json::Value passkey_json(const autofill::PasskeyLoc& p) {
    return {{"id", p.ref.encode()},
            {"rp_id", p.passkey.rp_id},
            {"user_name", p.passkey.user_name},
            {"user_display_name", p.passkey.user_display_name},
            {"created_at", p.passkey.created_at.rfc3339()}};
}

Reply passkeys(Service& s) {
    return s.with([](const Unlocked& u) -> Reply {
        json::Value out = json::Value::array();
        for (const auto& p : autofill::all_passkeys(u.cfg->secrets)) out.push_back(passkey_json(p));
        return out;
    });
}

Reply summary(Service& s) {
    return s.with([&](const Unlocked& u) -> Reply {
        // The logins the snapshot offers: sign-in-with logins without a
        // password are not among them.
        const auto offered = autofill::snapshot(u.cfg->secrets, *s.clock);
        return json::Value{{"logins", offered.logins.size()}, {"passkeys", offered.passkeys.size()}};
    });
}

// Every operation reads before any runs; a missing "ops" reads as null.
Outcome<std::vector<OutboxOp>> read_ops(const json::Value& params) {
    const json::Value* ops = param(params, "ops");
    auto read = json::from_value<std::vector<OutboxOp>>(ops ? *ops : json::Value());
    if (!read) return failed("ops: " + read.error().message());
    return std::move(*read);
}

Reply apply(Service& s, const json::Value& params) {
    auto ops = TRY(read_ops(params));
    // Set once the operations ran; a report with nothing applied is not saved.
    std::optional<OutboxReport> report;
    auto saved = s.update_cfg([&](VaultConfig& cfg) -> Outcome<void> {
        report.reset();
        if (!holds_master_key(cfg)) return failed(std::string(full_vault_needed));
        report = autofill::apply_outbox(cfg.secrets, ops, *s.clock);
        if (report->applied == 0) return failed("nothing applied");
        return {};
    });
    if (!report) return std::unexpected(std::move(saved).error());
    if (report->applied > 0 && !saved) return std::unexpected(std::move(saved).error());
    return json::to_value(*report);
}

// The live item at the location; none when nothing lives there (deleting
// then fails with the book's own error).
const secrets::SecretItem* live_item(const secrets::SecretsBook& book, const autofill::ItemRef& ref) {
    auto project = book.projects.find(ref.project);
    if (project == book.projects.end()) return nullptr;
    auto env = project->second.envs.find(ref.env);
    if (env == project->second.envs.end()) return nullptr;
    return env->second.get(ref.name);
}

Reply delete_passkey(Service& s, const json::Value& params) {
    const std::string* id = text_param(params, "id");
    if (!id) return failed("id");
    auto ref = TRY(autofill::ItemRef::decode(*id));
    return s.update_cfg([&](VaultConfig& cfg) -> Outcome<json::Value> {
        // Only a passkey: the id comes from outside and may name any item.
        if (const auto* item = live_item(cfg.secrets, ref); item && item->kind != secrets::ItemKind::passkey)
            return failed("not a passkey");
        TRY_VOID(cfg.secrets.delete_item(ref.project, ref.env, ref.name, *s.clock));
        return json::Value::object();
    });
}

}  // namespace

Task<Reply> autofill_call(Service& s, std::string_view name, const json::Value& params) {
    if (name == "autofill_snapshot") co_return snapshot(s);
    if (name == "autofill_snapshot_digest") co_return digest(s);
    if (name == "autofill_apply") co_return apply(s, params);
    if (name == "autofill_passkeys") co_return passkeys(s);
    if (name == "autofill_delete_passkey") co_return delete_passkey(s, params);
    if (name == "autofill_summary") co_return summary(s);
    co_return std::unexpected(unknown_method(name));
}

}  // namespace tb::service::autofill_api
