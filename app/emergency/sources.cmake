# The Emergency Kit (its page and its save), the emergency window, and the
# stand-ins of the emergency vault window and the Settings tab.
target_sources(tambrel_app PRIVATE emergency/emergency_kit.cpp emergency/emergency_kit.hpp)
tb_app_qml(emergency/EmergencyVaultWindow.qml emergency/EmergencyWindow.qml emergency/EmergencyAccessView.qml)
