# The account model, its sign-ins, the lock screen, the onboarding and the
# recovery codes' screens.
tb_app_qml(signin/LockView.qml signin/OnboardingView.qml
  # The lock screen's shake.
  signin/Shake.qml
  # The Settings tabs.
  signin/AccountView.qml signin/RecoverySettingsSection.qml)
target_sources(${tb_room} PRIVATE signin/account.hpp)
# The account's workspace error texts.
target_sources(${tb_room} PRIVATE signin/account.cpp)
# The lock screen's model.
target_sources(${tb_room} PRIVATE signin/lock_view.cpp signin/lock_view.hpp)
# The service address the program signs in to.
set(TB_SERVICE_URL "https://api.tambrel.io" CACHE STRING "The service address of the desktop program")
set_property(SOURCE signin/account.cpp APPEND PROPERTY COMPILE_DEFINITIONS "TB_SERVICE_URL=\"${TB_SERVICE_URL}\"")
# Recovery codes: the entry screen, the settings section with its sheet,
# the code grid and the passkey PRF delegate.
target_sources(${tb_room} PRIVATE
  signin/passkey_prf.cpp signin/passkey_prf.hpp signin/recovery_entry.cpp signin/recovery_entry.hpp
  signin/recovery_settings.cpp signin/recovery_settings.hpp)
tb_app_qml(signin/RecoveryCodeEntry.qml signin/RecoveryCodeGrid.qml signin/RecoveryCodeSheet.qml)
# The device-code sign-in and the web sign-in server's client (Qt Network,
# each attempt with its own in-memory cookies).
find_package(Qt6 6.4 REQUIRED COMPONENTS Network)
target_sources(${tb_room} PRIVATE signin/account_signin.cpp signin/account_web.cpp signin/native_signin.cpp
  signin/native_signin.hpp signin/web_signin.cpp signin/web_signin.hpp)
target_link_libraries(${tb_room} PRIVATE Qt6::Network)
tb_app_qml(signin/WebSignInSheet.qml)
# The sign-in form with its field, gate, provider button and mark; the
# account pane and its sync line.
target_sources(${tb_room} PRIVATE
  signin/account_view.cpp signin/account_view.hpp signin/sign_in_form.cpp signin/sign_in_form.hpp)
tb_app_qml(signin/GoogleMark.qml signin/InputField.qml signin/ProviderButtonStyle.qml signin/Ready.qml
  signin/SignInForm.qml signin/SyncLabel.qml)
# The onboarding: its step machine and the Emergency Kit step.
target_sources(${tb_room} PRIVATE
  signin/onboarding.cpp signin/onboarding.hpp signin/save_kit_step.cpp signin/save_kit_step.hpp)
tb_app_qml(signin/SaveKitStep.qml)
# Opening an existing vault: the scan step.
target_sources(${tb_room} PRIVATE signin/onboarding_open.cpp)
# The Emergency Kit (its page and its save), which the sign-up and the
# recovery settings offer.
target_sources(${tb_room} PRIVATE signin/emergency_kit.cpp signin/emergency_kit.hpp)
target_link_libraries(${tb_room} PRIVATE Qt6::Concurrent)
