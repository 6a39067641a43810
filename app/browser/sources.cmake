# The browser window: its state, rows and editor routing.
tb_app_qml(browser/BrowserView.qml)
target_sources(${tb_room} PRIVATE
  browser/browser_detail.cpp browser/browser_list.cpp browser/browser_routing.cpp browser/browser_rows.cpp
  browser/browser_rows.hpp browser/browser_view.cpp browser/browser_view.hpp
  browser/item_list_model.cpp browser/item_list_model.hpp)
tb_app_qml(browser/Sidebar.qml browser/ItemList.qml browser/DetailColumn.qml browser/TrashList.qml
  browser/UndoBanner.qml)
# The sidebar: its model and its row views.
target_sources(${tb_room} PRIVATE browser/sidebar.cpp browser/sidebar.hpp)
tb_app_qml(browser/SidebarRow.qml browser/SidebarIcon.qml browser/SidebarHeading.qml browser/SidebarPlus.qml
  browser/SidebarPlusLabel.qml browser/SidebarRenameField.qml browser/SidebarVaultRow.qml)
# Recently Deleted and the undo banner.
target_sources(${tb_room} PRIVATE
  browser/trash_view.cpp browser/trash_view.hpp browser/undo_banner.cpp browser/undo_banner.hpp)
tb_app_qml(browser/TrashDetail.qml)
