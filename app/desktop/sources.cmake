# The desktop services (the core's sockets, their event loop and approval
# alerts), AutoFill (its snapshot model, its sealed folder and keys, and the
# integration) and the website-icon store.
target_sources(tambrel_app PRIVATE
  desktop/desktop_services.cpp desktop/desktop_services.hpp desktop/approvals.cpp desktop/approvals.hpp
  desktop/approval_window.cpp desktop/approval_window.hpp desktop/site_icons.cpp desktop/site_icons.hpp
  desktop/webauthn.cpp desktop/webauthn.hpp desktop/autofill_store.cpp desktop/autofill_store.hpp
  desktop/autofill.cpp desktop/autofill.hpp)
tb_app_qml(desktop/ApprovalWindow.qml)
# Browser-extension ids registered beside the core's own: one text, the ids
# separated by commas.
set(TB_EXTENSION_IDS "" CACHE STRING "Further browser-extension ids for the browser registration, comma-separated")
set_property(SOURCE desktop/desktop_services.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TB_EXTENSION_IDS=\"${TB_EXTENSION_IDS}\"")
# AutoFill's sealing is OpenSSL's.
target_link_libraries(tambrel_app PRIVATE OpenSSL::Crypto)
# The website icons' HTTPS fetcher (libcurl), decoding and normalising; loads
# run on a pool of their own.
find_package(Qt6 6.4 REQUIRED COMPONENTS Concurrent)
target_sources(tambrel_app PRIVATE desktop/site_icon_fetch.cpp desktop/site_icon_fetch.hpp)
target_link_libraries(tambrel_app PRIVATE CURL::libcurl Qt6::Concurrent)
