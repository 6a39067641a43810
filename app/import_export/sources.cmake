# The Settings tab of import and export: its state and its page.
target_sources(${tb_room} PRIVATE import_export/data_view.cpp import_export/data_view.hpp)
tb_app_qml(import_export/DataView.qml)
