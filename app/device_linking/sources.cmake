# Setting up another device from this one, and the link requests of
# computers signed in to the same account: their models, the QR picture
# and the sheets.
target_sources(${tb_room} PRIVATE
  device_linking/setup_device.cpp device_linking/setup_device.hpp
  device_linking/link_requests.cpp device_linking/link_requests.hpp
  device_linking/setup_code_image.cpp device_linking/setup_code_image.hpp)
# The confirmation code both devices of a link show.
target_sources(${tb_room} PRIVATE device_linking/confirmation_code.cpp device_linking/confirmation_code.hpp)
tb_app_qml(device_linking/ConfirmationCode.qml)
tb_app_qml(device_linking/DeviceLinkingSheet.qml device_linking/SetupDeviceSheet.qml
  device_linking/LinkRequestWatcher.qml device_linking/LinkRequestSheet.qml)
