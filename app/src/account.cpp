#include "account.hpp"

#include "records.hpp"

namespace tb::app {

std::optional<QString> Account::workspaceProblem(const QString& code, const Workspace* in) {
    if (code == QLatin1String("not_owner")) {
        if (in && in->ownerEmail) return tr("Only the workspace's owner, %1, can do that.").arg(*in->ownerEmail);
        return tr("Only the workspace's owner can do that.");
    }
    if (code == QLatin1String("default_workspace"))
        return tr("Your own workspace goes with your account: it can't be left or deleted.");
    if (code == QLatin1String("owner_cannot_leave")) return tr("You own this workspace, so you can't leave it. Delete it instead.");
    if (code == QLatin1String("too_many_workspaces")) return tr("You can own up to 20 workspaces besides your own.");
    if (code == QLatin1String("role_needed"))
        return tr("Your role in this workspace doesn't allow that. Ask one of its admins.");
    if (code == QLatin1String("workspace_not_found")) return tr("You're no longer in that workspace.");
    if (code == QLatin1String("vault_needed"))
        return tr("This workspace has no vault you can add items to. Make a vault first, or ask an admin for a role "
                  "that can edit.");
    return std::nullopt;
}

}  // namespace tb::app
