# The app model and its bridge to the core: the gateway, records, kinds,
# categories, item preferences, the settings store, the AppModel and its
# operation files, the device vault key and the call log.
target_sources(${tb_room} PRIVATE
  model/app_model.cpp model/app_model.hpp model/app_items.cpp model/app_audit.cpp model/category.cpp
  model/category.hpp model/vault_key.cpp model/vault_key.hpp model/core.cpp model/core.hpp model/item_kind.cpp
  model/item_kind.hpp model/item_prefs.cpp model/item_prefs.hpp model/records.cpp model/records.hpp)
# The application model with its settings, and its activity and records.
target_sources(${tb_room} PRIVATE
  model/app_activity.cpp model/app_activity.hpp model/model_records.cpp model/model_records.hpp
  model/settings.cpp model/settings.hpp)
# Workspaces and invitations, item operations with trash and undo.
target_sources(${tb_room} PRIVATE model/app_item_ops.cpp model/app_workspaces.cpp)
# The sidebar's vault rename.
target_sources(${tb_room} PRIVATE model/app_vaults.cpp)
# Recovery codes: the model's operations.
target_sources(${tb_room} PRIVATE model/app_recovery.cpp)
# The sign-in kept in the keyring before a vault exists.
target_sources(${tb_room} PRIVATE model/app_signin_kept.cpp)
# Opening an existing vault: the joining steps.
target_sources(${tb_room} PRIVATE model/app_join.cpp)
# Setting up another device from this one, and link requests.
target_sources(${tb_room} PRIVATE model/app_linking.cpp)
# The byte-count formatter of the document pages.
target_sources(${tb_room} PRIVATE model/byte_count_text.hpp)
# The in-app notifications between parts of the front end.
target_sources(${tb_room} PRIVATE model/app_bus.hpp)
# What the model needs of the features' records: team records, recovery
# codes, the private folder of decrypted copies, the thumbnail cache and the
# leak alert.
target_sources(${tb_room} PRIVATE
  model/team_records.cpp model/team_records.hpp model/recovery.cpp model/recovery.hpp model/export_folder.cpp
  model/export_folder.hpp model/thumbnails.cpp model/thumbnails.hpp model/breach_alert.cpp model/breach_alert.hpp)
# The stored switches that more than the Settings window reads.
target_sources(${tb_room} PRIVATE model/setting_switches.cpp model/setting_switches.hpp)
# The parts of higher rooms the model drives, as the composition serves them.
target_sources(${tb_room} PRIVATE model/app_parts.cpp model/app_parts.hpp)
# The item pieces of the kit's views: badges, avatars, rows and filters.
target_sources(${tb_room} PRIVATE
  model/entry_row.cpp model/entry_row.hpp model/item_filter.cpp model/item_filter.hpp model/kind_icon.cpp
  model/kind_icon.hpp model/item_kit.cpp model/item_kit.hpp)
tb_app_qml(model/KindIcon.qml model/ItemAvatar.qml model/EntryRow.qml model/FilterChips.qml)
# The files' records, which the media, team and emergency rooms read too.
target_sources(${tb_room} PRIVATE model/file_records.cpp model/file_records.hpp)
# The website-icon store and its HTTPS fetcher (libcurl), decoding and
# normalising; loads run on a pool of their own.
target_sources(${tb_room} PRIVATE
  model/site_icons.cpp model/site_icons.hpp model/site_icon_fetch.cpp model/site_icon_fetch.hpp)
target_link_libraries(${tb_room} PRIVATE CURL::libcurl Qt6::Concurrent)
