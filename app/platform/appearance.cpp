/*
 * Keeps one light-or-dark answer from three sources: a forced value, the desktop portal's colour
 * scheme and the palette. The constructor asks the portal once, then listens for changes of the
 * portal and the palette. Both paths end in update(), which signals changed only when the answer
 * of dark() differs.
 */
#include "appearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace tb::app {

namespace {

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings_interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance_group = QStringLiteral("org.freedesktop.appearance");
const QString scheme_key = QStringLiteral("color-scheme");

// Read answers a variant holding the value's variant.
std::optional<uint> scheme_of(QVariant value) {
    // For a reply holding a variant of a variant of 1 the loop runs twice and leaves 1; a plain
    // number passes straight through.
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional(scheme) : std::nullopt;
}

std::optional<uint> read_scheme(QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    auto call = QDBusMessage::createMethodCall(portal_service, portal_path, settings_interface, QStringLiteral("Read"));
    call << appearance_group << scheme_key;
    // Blocks the caller for up to 2000 ms. A timeout or error comes back as another message type
    // and leaves the choice to the palette.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return scheme_of(reply.arguments().constFirst());
}

double window_lightness() {
    return QGuiApplication::palette().color(QPalette::Window).lightnessF();
}

}  // namespace

Appearance::Appearance(QObject* parent) : Appearance(QDBusConnection::sessionBus(), parent) {}

Appearance::Appearance(QDBusConnection bus, QObject* parent) : QObject(parent) {
    scheme_ = read_scheme(bus);
    // Set directly, since nothing can be connected to changed yet.
    system_ = dark_from(scheme_, window_lightness());
    // QtDBus finds the slot's argument types by name: without this one
    // known by name the connection is refused and no change ever arrives.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(portal_service, portal_path, settings_interface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::paletteChanged, this, &Appearance::reread);
}

bool Appearance::dark_from(std::optional<uint> color_scheme, double lightness) {
    // Scheme 1 is dark even at lightness 0.9. With scheme 0 or none, lightness 0.3 is dark and 0.5
    // is light.
    if (color_scheme == 1u) return true;
    if (color_scheme == 2u) return false;
    return lightness < 0.5;
}

void Appearance::force(std::optional<bool> dark) {
    // Forcing dark while the answer is already dark sends no signal.
    const bool before = this->dark();
    forced_ = dark;
    if (this->dark() != before) emit changed();
}

void Appearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearance_group || key != scheme_key) return;
    // A value that is no number empties scheme_, and the palette decides again.
    scheme_ = scheme_of(value.variant());
    reread();
}

void Appearance::reread() { update(dark_from(scheme_, window_lightness())); }

void Appearance::update(bool system) {
    // While a value is forced the new system answer is only stored; it shows once force(nullopt)
    // lifts the pin.
    const bool before = dark();
    system_ = system;
    if (dark() != before) emit changed();
}

}  // namespace tb::app
