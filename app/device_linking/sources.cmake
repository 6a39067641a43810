# Setting up another device from this one, and the link requests of
# computers signed in to the same account: their models, the QR picture
# and the sheets.
target_sources(tambrel_app PRIVATE
  device_linking/setup_device.cpp device_linking/setup_device.hpp
  device_linking/link_requests.cpp device_linking/link_requests.hpp
  device_linking/setup_code_image.cpp device_linking/setup_code_image.hpp)
tb_app_qml(device_linking/DeviceLinkingSheet.qml device_linking/SetupDeviceSheet.qml
  device_linking/LinkRequestWatcher.qml device_linking/LinkRequestSheet.qml)
