# The team page with its invitation rows and workspace badge,
# the Settings window's members tab, the workspace switcher with its
# new-workspace form, and the share-link and sharing-history sheets with
# their target.
target_sources(${tb_room} PRIVATE
  teams/team_page_policy.cpp teams/team_page_policy.hpp
  teams/team_detail.cpp teams/team_detail.hpp
  teams/invitation_row.cpp teams/invitation_row.hpp
  teams/teams_view.cpp teams/teams_view.hpp
  teams/workspace_views.cpp teams/workspace_views.hpp
  teams/share_target.cpp teams/share_target.hpp
  teams/share_link_sheet.cpp teams/share_link_sheet.hpp)
tb_app_qml(teams/TeamsView.qml teams/WorkspaceMenu.qml teams/ShareLinkSheet.qml teams/SharingHistorySheet.qml
  teams/TeamDetailPage.qml teams/InvitePeople.qml teams/InvitationRow.qml teams/WorkspaceIcon.qml
  teams/NewWorkspaceForm.qml teams/SharingIntro.qml)
