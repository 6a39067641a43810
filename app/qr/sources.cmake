# The code scanner and reader that opening a vault takes codes from, its
# view, and the editor's scan button.
target_sources(tambrel_app PRIVATE qr/code_scanner.cpp qr/code_scanner.hpp)
tb_app_qml(qr/CodeScannerView.qml qr/TotpScanButton.qml)
