// Stored switches that more than one part reads, each with the value it has
// until set: the Settings window changes them, the services they govern
// read them.
#pragma once

#include <QString>

namespace tb::app {

class Settings;

// The stored flag, or fallback when the key is absent or holds no flag.
bool setting_flag(const Settings& settings, const QString& key, bool fallback);

// A switch read by more than the Settings window, with the value it has
// until set.
struct SettingSwitch {
    QString key;
    bool fallback;
};
namespace switches {
inline const SettingSwitch browser{QStringLiteral("browserExtension"), true};
inline const SettingSwitch ssh{QStringLiteral("sshAgent"), false};
inline const SettingSwitch cli_app{QStringLiteral("commandLineApp"), true};
inline const SettingSwitch cli_allow_other{QStringLiteral("commandLineAllowOther"), false};
inline const SettingSwitch cli_shell_auto{QStringLiteral("commandLineShellAuto"), false};
inline const SettingSwitch autofill_share{QStringLiteral("autofillShare"), false};
inline const SettingSwitch agent_end_on_lock{QStringLiteral("agentEndOnLock"), true};
}  // namespace switches
inline bool setting_flag(const Settings& settings, const SettingSwitch& s) {
    return setting_flag(settings, s.key, s.fallback);
}

}  // namespace tb::app
