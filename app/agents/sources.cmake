# Cloud agents: the request model with its long poll and the desktop
# notifications of new requests; the approval sheet, the waiting-request
# banner, the watcher over the browser and the review of the AI Agents tab;
# the AI Agents settings tab with the cloud-agent sections.
target_sources(${tb_room} PRIVATE agents/cloud_agents.cpp agents/cloud_agents.hpp
  agents/cloud_agent_sections.cpp agents/cloud_agent_sections.hpp agents/cloud_agent_sheet.cpp agents/cloud_agent_sheet.hpp)
tb_app_qml(agents/CloudAgentSheet.qml agents/CloudAgentAsking.qml agents/CloudAgentResult.qml agents/CloudAgentBanner.qml
  agents/CloudAgentWatcher.qml agents/CloudAgentReview.qml agents/AgentSettings.qml agents/CloudAgentsSections.qml
  agents/SetupLine.qml agents/CloudAgentRecentRow.qml)
# Local agents: their grants and runs read from the command-line client,
# the local sections of the AI Agents tab and the allow-agents sheet.
target_sources(${tb_room} PRIVATE agents/agent_access.cpp agents/agent_access.hpp
  agents/agent_settings.cpp agents/agent_settings.hpp agents/command_line_switch.hpp)
tb_app_qml(agents/LocalAgentsSections.qml agents/AllowAgentsSheet.qml)
