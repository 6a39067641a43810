# The vault error texts.
target_sources(${tb_room} PRIVATE vault_settings/vault_errors.cpp vault_settings/vault_errors.hpp)
# The developer model of a vault, the one-time secret sheet and the service
# tokens page with its creation sheet.
target_sources(${tb_room} PRIVATE vault_settings/vault_developer.cpp vault_settings/vault_developer.hpp vault_settings/shown_once.hpp
  vault_settings/service_tokens_page.cpp vault_settings/service_tokens_page.hpp)
tb_app_qml(vault_settings/SecretOnceSheet.qml vault_settings/ServiceTokensView.qml vault_settings/NewTokenSheet.qml
  vault_settings/VaultFormFooter.qml vault_settings/VaultFormProblem.qml)
# The webhooks page with its creation sheet, and the access log page.
target_sources(${tb_room} PRIVATE vault_settings/webhooks_page.cpp vault_settings/webhooks_page.hpp)
tb_app_qml(vault_settings/WebhooksView.qml vault_settings/NewWebhookSheet.qml vault_settings/VaultActivityView.qml)
# The vault settings sheet.
target_sources(${tb_room} PRIVATE vault_settings/vault_settings.cpp vault_settings/vault_settings.hpp)
tb_app_qml(vault_settings/VaultSettingsView.qml vault_settings/VaultRenameAlert.qml)
