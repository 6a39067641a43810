/*
 * Decides from the viewer's roles and the workspace's kind which controls a team page offers and
 * what a member row says. The workspace record's role governs renaming, leaving and deleting,
 * while the shown team's role governs member menus, invitations, new vaults and moves.
 */
#include "team_page_policy.hpp"

#include <QCoreApplication>

namespace tb::app {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("TeamDetail", text); }

}  // namespace

TeamPagePolicy::Controls TeamPagePolicy::controls(const Viewer& v) {
    const bool listed = v.workspaceRole.has_value();
    // An empty optional equals no string, so an unlisted workspace gets no owner controls.
    const bool owner = v.workspaceRole == QLatin1String("owner");
    const bool admin = v.teamRole == QLatin1String("admin");
    Controls c;
    c.renameButton = owner || v.workspaceRole == QLatin1String("admin");
    c.ownerRow = listed && !owner && v.ownerEmailKnown;
    c.memberMenus = admin;
    c.adminSections = admin;
    c.newVault = v.teamRole != QLatin1String("read");
    c.moveMenu = admin && v.moveCandidates > 0;
    c.deleteButton = owner && !v.defaultWorkspace;
    // Excludes the owner, so Leave and Delete never appear together; a default workspace gets
    // neither.
    c.leaveButton = listed && !owner && !v.defaultWorkspace;
    return c;
}

TeamPagePolicy::Row TeamPagePolicy::row(const QString& teamRole, bool teamWorkspace, const Team::Member& m) {
    Row r;
    r.line = m.me ? tr("%1 (you)").arg(m.email) : m.email;
    if (m.owner) r.detail = tr("Owner");
    else if (teamWorkspace) r.detail = Team::roleName(m.role);
    r.menu = teamRole == QLatin1String("admin") && !m.me && !m.owner;
    r.roleItems = r.menu && teamWorkspace;
    if (r.menu) r.removal = teamWorkspace ? tr("Remove from Workspace") : tr("Remove from Family");
    return r;
}

}  // namespace tb::app
