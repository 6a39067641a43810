# Stand-ins of the agent screens: the cloud-agent notifications and
# requests, and the Settings tab.
target_sources(tambrel_app PRIVATE agents/cloud_agents.hpp)
tb_app_qml(agents/CloudAgentRequests.qml agents/AgentSettings.qml)
