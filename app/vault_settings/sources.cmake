# The vault error texts; the vault settings page is a stand-in.
target_sources(tambrel_app PRIVATE vault_settings/vault_errors.cpp vault_settings/vault_errors.hpp)
tb_app_qml(vault_settings/VaultSettingsView.qml)
# The developer model of a vault, the one-time secret sheet and the service
# tokens page with its creation sheet.
target_sources(tambrel_app PRIVATE vault_settings/vault_developer.cpp vault_settings/vault_developer.hpp
  vault_settings/service_tokens_page.cpp vault_settings/service_tokens_page.hpp)
tb_app_qml(vault_settings/SecretOnceSheet.qml vault_settings/ServiceTokensView.qml vault_settings/NewTokenSheet.qml
  vault_settings/VaultFormFooter.qml vault_settings/VaultFormProblem.qml)
