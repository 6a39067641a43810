# The emergency window with its model and browser, the invitation language, and the Settings window's
# emergency tab with its invitation sheet.
target_sources(${tb_room} PRIVATE
  emergency/emergency_vault.cpp emergency/emergency_vault.hpp
  emergency/emergency_browser.cpp emergency/emergency_browser.hpp
  emergency/emergency_thumb.cpp emergency/emergency_thumb.hpp
  emergency/invite_language.cpp emergency/invite_language.hpp
  emergency/emergency_access.cpp emergency/emergency_access.hpp)
tb_app_qml(emergency/EmergencyVaultWindow.qml emergency/EmergencyWindow.qml emergency/EmergencyAccessView.qml
  emergency/EmergencyBrowserView.qml emergency/EmergencyBanner.qml emergency/EmergencyThumb.qml
  emergency/EmergencySidebar.qml emergency/EmergencyItemList.qml emergency/EmergencyFileList.qml
  emergency/EmergencyItemDetail.qml emergency/EmergencyFileDetail.qml
  emergency/EmergencyAddSheet.qml)
