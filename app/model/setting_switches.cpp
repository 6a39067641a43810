/*
 * Yields the fallback for any stored value that is not a JSON boolean, even the text "true".
 */
#include "setting_switches.hpp"

#include <QJsonValue>

#include "settings.hpp"

namespace tb::app {

bool setting_flag(const Settings& settings, const QString& key, bool fallback) {
    const auto stored = settings.value(key);
    return stored && stored->isBool() ? stored->toBool() : fallback;
}

}  // namespace tb::app
