// Who gets which control on a team page, and what a member row shows: pure
// functions of the viewer's roles and the workspace's kind. The page's QML
// reads their answers and decides nothing itself.
#pragma once

#include <QString>
#include <optional>

#include "team_records.hpp"

namespace tb::app {

class TeamPagePolicy {
public:
    struct Viewer {
        // The Workspace record's role ("owner", "admin", ...); none when the
        // model lists no such workspace.
        std::optional<QString> workspaceRole;
        QString teamRole;       // the shown team's: "read", "write", "admin"
        bool defaultWorkspace = false;
        bool teamWorkspace = false;  // the workspace's plan is "team"
        bool ownerEmailKnown = false;
        int moveCandidates = 0;
    };
    struct Controls {
        bool renameButton = false;   // the Name row renames
        bool ownerRow = false;
        bool memberMenus = false;    // on rows other than the viewer's and the owner's
        bool adminSections = false;  // "Waiting for You" and "Invite"
        bool newVault = false;
        bool moveMenu = false;
        bool deleteButton = false;
        bool leaveButton = false;
        bool operator==(const Controls&) const = default;
    };
    static Controls controls(const Viewer& viewer);

    // One member row as a viewer with that team role sees it.
    struct Row {
        QString line;       // "<email> (you)" or the address
        QString detail;     // "Owner", the role label, or empty
        bool menu = false;  // the member menu
        bool roleItems = false;
        QString removal;    // "Remove from Workspace" or "Remove from Family"
        bool operator==(const Row&) const = default;
    };
    static Row row(const QString& teamRole, bool teamWorkspace, const Team::Member& member);
};

}  // namespace tb::app
