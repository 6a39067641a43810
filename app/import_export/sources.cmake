# The Settings tab of import and export.
tb_app_qml(import_export/DataView.qml)
