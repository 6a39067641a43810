# The app model and its bridge to the core: the gateway, records, kinds,
# categories, item preferences, the settings store, the AppModel and its
# operation files, the device vault key, the call log and the helpers.
target_sources(tambrel_app PRIVATE
  model/app_error.hpp model/app_id.cpp model/app_id.hpp model/app_model.cpp model/app_model.hpp model/app_items.cpp
  model/app_audit.cpp model/category.cpp model/category.hpp model/vault_key.cpp model/vault_key.hpp
  model/clock.cpp model/clock.hpp model/core.cpp model/core.hpp model/dates.cpp model/dates.hpp model/files.cpp
  model/files.hpp model/icu_text.hpp model/item_kind.cpp model/item_kind.hpp model/item_prefs.cpp model/item_prefs.hpp
  model/json.hpp model/notify.hpp model/records.cpp model/records.hpp model/shared.hpp model/tasks.hpp model/text.cpp
  model/text.hpp model/tr.hpp)
# The application model with its settings, and its activity and records.
target_sources(tambrel_app PRIVATE
  model/app_activity.cpp model/app_activity.hpp model/model_records.cpp model/model_records.hpp
  model/settings.cpp model/settings.hpp)
# Workspaces and invitations, item operations with trash and undo.
target_sources(tambrel_app PRIVATE model/app_item_ops.cpp model/app_workspaces.cpp)
# The sidebar's vault rename.
target_sources(tambrel_app PRIVATE model/app_vaults.cpp)
# The files model's variant helpers.
target_sources(tambrel_app PRIVATE model/variants.hpp)
# Recovery codes: the model's operations.
target_sources(tambrel_app PRIVATE model/app_recovery.cpp)
# The sign-in kept in the keyring before a vault exists.
target_sources(tambrel_app PRIVATE model/app_signin_kept.cpp)
# The one-shot reply of the sign-ins.
target_sources(tambrel_app PRIVATE model/one_shot.hpp)
# The files views' base64url.
target_sources(tambrel_app PRIVATE model/base64url.cpp model/base64url.hpp)
# Opening an existing vault: the joining steps.
target_sources(tambrel_app PRIVATE model/app_join.cpp)
# Setting up another device from this one, and link requests.
target_sources(tambrel_app PRIVATE model/app_linking.cpp)
# The byte-count formatter of the document pages.
target_sources(tambrel_app PRIVATE model/byte_count_text.hpp)
