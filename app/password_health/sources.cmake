# Password Health: the page with its controller and the leak-watch section
# of the General settings.
target_sources(${tb_room} PRIVATE
  password_health/breach_watch_settings.cpp password_health/breach_watch_settings.hpp
  password_health/password_health_page.cpp password_health/password_health_page.hpp)
tb_app_qml(password_health/PasswordHealthView.qml password_health/BreachWatchSettingsSection.qml)
# The leak service's host the page names.
set_property(SOURCE password_health/password_health_page.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TB_RANGE_URL=\"${TB_RANGE_URL}\"")
