# Cloud agents: the request model with its long poll and the desktop
# notifications of new requests. Stand-ins of the agent screens: the
# cloud-agent watcher and the Settings tab.
target_sources(tambrel_app PRIVATE agents/cloud_agents.cpp agents/cloud_agents.hpp)
tb_app_qml(agents/CloudAgentRequests.qml agents/AgentSettings.qml)
