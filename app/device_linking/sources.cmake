# Stand-ins of the device linking screens: the set-up sheet and the link
# requests.
tb_app_qml(device_linking/SetupDeviceSheet.qml device_linking/LinkRequests.qml)
