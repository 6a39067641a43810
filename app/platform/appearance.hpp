// Light or dark: the desktop portal's colour scheme, else the palette's
// window lightness. Qt 6.4 has no query of its own. Tests force either.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

#include "shared.hpp"

namespace tb::app {

class Appearance : public QObject, public Shared<Appearance> {
    Q_OBJECT

public:
    // On the session bus's portal.
    explicit Appearance(QObject* parent);
    Appearance(QDBusConnection bus, QObject* parent);

    bool dark() const { return forced_.value_or(system_); }
    // Pins the appearance (a value) or goes back to the system's (nullopt);
    // notifies when the answer changes.
    void force(std::optional<bool> dark);

    // The portal's "color-scheme" (1 dark, 2 light) wins over the palette;
    // other values leave it to the palette.
    static bool dark_from(std::optional<uint> color_scheme, double window_lightness);

signals:
    void changed();

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void update(bool system);
    void reread();

    std::optional<uint> scheme_;
    bool system_ = false;
    std::optional<bool> forced_;
};

}  // namespace tb::app
