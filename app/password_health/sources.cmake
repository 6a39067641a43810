# Stand-ins of the Password Health page, its Settings section and the leak
# alert.
target_sources(tambrel_app PRIVATE password_health/breach_alert.hpp)
tb_app_qml(password_health/PasswordHealthView.qml password_health/BreachWatchSettingsSection.qml)
