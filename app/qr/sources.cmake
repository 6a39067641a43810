# The code scanner and the reader of kit files that opening a vault takes
# codes from, its view, and the editor's scan button.
target_sources(${tb_room} PRIVATE qr/code_scanner.cpp qr/code_scanner.hpp qr/code_reader.cpp)
tb_app_qml(qr/CodeScannerView.qml qr/TotpScanButton.qml)
# Two-factor setup codes from a clipboard picture or a captured screen.
target_sources(${tb_room} PRIVATE qr/totp_scan.cpp qr/totp_scan.hpp)
# The QR codec: libqrencode writes, ZXing-C++ reads.
target_sources(${tb_room} PRIVATE qr/qr_codec.cpp qr/qr_codec.hpp)
target_link_libraries(${tb_room} PRIVATE PkgConfig::QRENCODE ZXing::ZXing)
# A Wi-Fi item's join code and its sheet.
target_sources(${tb_room} PRIVATE qr/wifi_qr.cpp qr/wifi_qr.hpp)
tb_app_qml(qr/WifiQRSheet.qml)
# The scanner reads cameras through Qt Multimedia and PDFs through Qt Pdf.
target_link_libraries(${tb_room} PUBLIC Qt6::Multimedia Qt6::Pdf)
