# The Linux layers, one interface each: appearance and brand colours, the
# clipboard, the device name, the keyring, the url opener and the lock
# watchers.
target_sources(${tb_room} PRIVATE
  platform/appearance.cpp platform/appearance.hpp platform/brand_color.cpp platform/brand_color.hpp
  platform/clipboard.cpp platform/clipboard.hpp platform/device.cpp platform/device.hpp platform/key_store.cpp
  platform/key_store.hpp platform/presence.hpp platform/secret_lookup.cpp platform/secret_lookup.hpp
  platform/url_opener.cpp platform/url_opener.hpp platform/lock_watchers.cpp platform/lock_watchers.hpp)
# libsecret's headers use `signals` as a name, which Qt's headers define.
set_source_files_properties(platform/secret_lookup.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
# One instance of the program.
target_sources(${tb_room} PRIVATE platform/single_instance.cpp platform/single_instance.hpp)
# SIGTERM and SIGINT, seen on the main thread.
target_sources(${tb_room} PRIVATE platform/end_signals.cpp platform/end_signals.hpp)
# The quick-search panel's global hot key (an X11 grab over Qt's own
# connection).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
target_sources(${tb_room} PRIVATE platform/hot_key.cpp platform/hot_key.hpp)
target_link_libraries(${tb_room} PRIVATE PkgConfig::XCB)
# The presence check: polkit's agent, else our own password window checked
# through PAM. The policy and the PAM service come with the package's
# install, and scripts/system-files puts them in place for scripts/run.
pkg_check_modules(PAM REQUIRED IMPORTED_TARGET pam)
target_sources(${tb_room} PRIVATE
  platform/pam_check.cpp platform/pam_check.hpp platform/password_prompt.cpp platform/password_prompt.hpp
  platform/polkit.cpp platform/polkit.hpp platform/system_presence.cpp platform/system_presence.hpp)
target_link_libraries(${tb_room} PRIVATE PkgConfig::PAM)
include(GNUInstallDirs)
install(FILES platform/io.tambrel.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES platform/tambrel.pam DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/pam.d RENAME tambrel)
# The "tambrel:" link handler.
target_sources(${tb_room} PRIVATE platform/link_handler.cpp platform/link_handler.hpp)
# The files views' save dialog.
target_sources(${tb_room} PRIVATE platform/save_dialog.cpp platform/save_dialog.hpp)
# Desktop notifications (org.freedesktop.Notifications).
target_sources(${tb_room} PRIVATE platform/notifier.cpp platform/notifier.hpp)
# Helper programs run as children (the command-line client for local
# agents).
target_sources(${tb_room} PRIVATE platform/child_process.cpp platform/child_process.hpp)
# Every QML engine and view the program makes.
target_sources(${tb_room} PRIVATE platform/qml_windows.cpp platform/qml_windows.hpp)
# The command-line link the Settings window installs.
target_sources(${tb_room} PRIVATE platform/command_line_tool.cpp platform/command_line_tool.hpp)
# Showing the program's windows from any room.
target_sources(${tb_room} PRIVATE platform/window_calls.cpp platform/window_calls.hpp)
