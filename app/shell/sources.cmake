# The application shell: windows, menus, launch, tray item, start-up.
tb_app_qml(shell/AppMenuBar.qml shell/CommandItem.qml shell/MainWindow.qml shell/RootView.qml shell/SettingsView.qml
  shell/SettingsWindow.qml)
target_sources(${tb_room} PRIVATE
  shell/startup.cpp shell/startup.hpp shell/commands.cpp shell/commands.hpp shell/launch.cpp
  shell/launch.hpp shell/main_window.cpp shell/main_window.hpp shell/menu_bar_item.cpp shell/menu_bar_item.hpp
  shell/quick_search.hpp shell/quitting.cpp shell/quitting.hpp shell/updates.hpp)
# The Settings window's General tab.
tb_app_qml(shell/GeneralSettings.qml)
# The Settings window's model.
target_sources(${tb_room} PRIVATE shell/settings_model.cpp shell/settings_model.hpp)
# The quick-search panel.
target_sources(${tb_room} PRIVATE shell/quick_search.cpp)
tb_app_qml(shell/QuickSearchView.qml)
# The English translation: the plural texts and the core's texts as
# sentences, built by lrelease and served from :/i18n.
find_program(TB_LRELEASE lrelease HINTS /usr/lib/qt6/bin REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/i18n/tambrel_en.qm
  COMMAND ${TB_LRELEASE} -silent ${CMAKE_CURRENT_SOURCE_DIR}/shell/tambrel_en.ts
    -qm ${CMAKE_CURRENT_BINARY_DIR}/i18n/tambrel_en.qm
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/tambrel_en.ts
  VERBATIM)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/i18n/tambrel_en.qm PROPERTIES GENERATED TRUE)
qt_add_resources(${tb_room} "translations" PREFIX "/i18n" BASE ${CMAKE_CURRENT_BINARY_DIR}/i18n
  FILES ${CMAKE_CURRENT_BINARY_DIR}/i18n/tambrel_en.qm)
