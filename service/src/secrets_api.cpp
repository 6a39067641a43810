#include "secrets_api.hpp"

#include "service.hpp"
#include "vault.hpp"

namespace tb::service::secrets_api {

Outcome<ShownWorkspace> shown(Service& s) {
    return s.with([](Unlocked& u) {
        const auto& cfg = *u.cfg;
        ShownWorkspace out;
        if (cfg.own_workspace)
            if (auto id = TeamId::parse(*cfg.own_workspace)) out.own = *id;
        if (cfg.current_workspace)
            if (auto id = TeamId::parse(*cfg.current_workspace))
                if ((!out.own || *id != *out.own) && cfg.teams.contains(*id)) out.team = *id;
        return out;
    });
}

void remember_workspaces(Service& s, std::optional<std::string> own, std::optional<std::string> current) {
    // The account commands that call this succeed whatever happens here.
    (void)s.update_cfg([&](vault::VaultConfig& cfg) {
        if (own && !own->empty()) cfg.own_workspace = *own;
        if (current && !current->empty() && cfg.own_workspace) {
            if (*current == *cfg.own_workspace) cfg.current_workspace.reset();
            else cfg.current_workspace = *current;
        }
    });
}

}  // namespace tb::service::secrets_api
