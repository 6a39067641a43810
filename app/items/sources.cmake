# The detail column's item pages.
tb_app_qml(items/ItemDetailView.qml items/ItemEditor.qml items/NewItemPicker.qml items/PasskeyDetailView.qml
  items/PasskeyRow.qml items/DeleteItemMenu.qml)
# The item detail page's field cards and one-time code row.
target_sources(${tb_room} PRIVATE items/detail_cards.cpp items/detail_cards.hpp items/totp_row.cpp items/totp_row.hpp)
tb_app_qml(items/DetailCardsView.qml items/TotpRow.qml)
# The item detail page's model and the frame of the detail column's pages.
target_sources(${tb_room} PRIVATE items/item_detail.cpp items/item_detail.hpp)
tb_app_qml(items/DetailPage.qml)
# The item editor's model: state, save and SSH key generation.
target_sources(${tb_room} PRIVATE
  items/item_editor.cpp items/item_editor.hpp items/item_editor_key.cpp items/item_editor_save.cpp
  items/editor_target.hpp)
# The item detail page's actions: the More menu, the Vaults card, the delete
# dialog with the ruling on removal lists, and the version history sheet.
target_sources(${tb_room} PRIVATE
  items/history_model.cpp items/history_model.hpp items/item_actions.cpp items/more_menu.cpp items/more_menu.hpp
  items/removal_vaults.cpp items/removal_vaults.hpp items/vaults_card.cpp items/vaults_card.hpp)
tb_app_qml(items/HistorySheet.qml items/VaultsCard.qml items/DeleteDialog.qml items/MoreMenu.qml)
# The new-item picker, the item list's delete menu and the passkey pages.
target_sources(${tb_room} PRIVATE
  items/delete_item_menu.cpp items/delete_item_menu.hpp items/new_item_picker.cpp items/new_item_picker.hpp
  items/passkey_views.cpp items/passkey_views.hpp)
# The item editor's form: its tasks and helpers, the password generator, the
# labelled, secret and detail rows and the date row.
target_sources(${tb_room} PRIVATE
  items/item_editor_form.cpp items/password_generator.cpp items/password_generator.hpp)
tb_app_qml(items/EditorRow.qml items/SecretRow.qml items/PasswordGenerator.qml items/DetailRow.qml
  items/DateField.qml items/GrowingTextArea.qml)
# Website suggestions from a login's name.
target_sources(${tb_room} PRIVATE
  items/known_sites.cpp items/known_sites.hpp items/item_editor_site.cpp items/item_editor_fields.cpp)
