# The desktop services (the core's sockets, their event loop and approval
# alerts), AutoFill (its snapshot model, its sealed folder and keys, and the
# integration).
target_sources(${tb_room} PRIVATE
  desktop/desktop_services.cpp desktop/desktop_services.hpp desktop/approvals.cpp desktop/approvals.hpp
  desktop/approval_window.cpp desktop/approval_window.hpp
  desktop/webauthn.cpp desktop/webauthn.hpp desktop/autofill_store.cpp desktop/autofill_store.hpp
  desktop/autofill.cpp desktop/autofill.hpp)
tb_app_qml(desktop/ApprovalWindow.qml)
# The password window of the presence check where no polkit agent is.
tb_app_qml(desktop/PasswordWindow.qml)
# Browser-extension ids registered beside the core's own: one text, the ids
# separated by commas.
set(TB_EXTENSION_IDS "" CACHE STRING "Further browser-extension ids for the browser registration, comma-separated")
set_property(SOURCE desktop/desktop_services.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TB_EXTENSION_IDS=\"${TB_EXTENSION_IDS}\"")
# AutoFill's sealing is OpenSSL's.
target_link_libraries(${tb_room} PRIVATE OpenSSL::Crypto)
target_link_libraries(${tb_room} PRIVATE Qt6::Concurrent)
