# The vault error texts; the vault settings page is a stand-in.
target_sources(tambrel_app PRIVATE vault_settings/vault_errors.cpp vault_settings/vault_errors.hpp)
tb_app_qml(vault_settings/VaultSettingsView.qml)
