# Team records, and the stand-ins of the team screens: the Settings tab, the
# workspace menu, the share-link and sharing-history sheets.
target_sources(tambrel_app PRIVATE teams/team_records.cpp teams/team_records.hpp)
tb_app_qml(teams/TeamsView.qml teams/WorkspaceMenu.qml teams/ShareLinkSheet.qml teams/SharingHistorySheet.qml)
