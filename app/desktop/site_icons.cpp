/*
 * Holds the site icons by host, the switch that turns them on, and the tests a host must pass
 * before it is noted as asked for. request() consults the switch, the icons held, the hosts
 * already tried and mayFetch(), in that order. Switching off empties both the icons and the tried
 * hosts.
 */
#include "site_icons.hpp"

#include <QJsonValue>
#include <QUrl>
#include <algorithm>

#include "settings.hpp"

namespace tb::app {
namespace {

const QString setting = QStringLiteral("siteIcons");

bool read_enabled(const Settings& settings) {
    const auto stored = settings.value(setting);
    // Only a stored false switches icons off; a missing entry or one of another type, such as the
    // text "false", counts as on.
    return !(stored && stored->isBool() && !stored->toBool());
}

bool all_digits(QStringView label) {
    return std::all_of(label.begin(), label.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

SiteIcons::SiteIcons(QObject* parent) : SiteIcons(Settings::shared(), parent) {}

SiteIcons::SiteIcons(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), enabled_(read_enabled(settings)) {}

void SiteIcons::setEnabled(bool enabled) {
    settings_.set(setting, enabled);
    // Storing and clearing come before the comparison, so a repeated false still empties the
    // tables, without signalling enabledChanged again.
    if (!enabled) clear();
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit enabledChanged();
}

std::optional<SiteIcons::Icon> SiteIcons::icon(const QString& host) const {
    const auto found = icons_.constFind(host);
    if (found == icons_.constEnd()) return std::nullopt;
    return *found;
}

void SiteIcons::setIcons(QHash<QString, Icon> icons) {
    if (icons_ == icons) return;
    icons_ = std::move(icons);
    emit iconsChanged();
}

void SiteIcons::request(const QString& host) {
    // The host is looked up exactly as given, so "Example.org" and "example.org" count as two
    // hosts; host() returns the lower-case form.
    if (!enabled_ || icons_.contains(host)) return;
    if (tried_.contains(host) || !mayFetch(host)) return;
    tried_.insert(host);
}

void SiteIcons::clear() {
    setIcons({});
    // Lets the same hosts be asked for again later in this run.
    tried_.clear();
}

std::optional<QString> SiteIcons::host(const QString& address) {
    QString text = address.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // A bare "Example.ORG/login" would parse as a path without a host; with the scheme added it
    // yields "example.org".
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty()) return std::nullopt;
    return host;
}

bool SiteIcons::mayFetch(const QString& host) {
    const QString name = host.toLower();
    // Refuses single-label names such as "router".
    if (!name.contains(QLatin1Char('.'))) return false;
    if (name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('%'))) return false;
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) return false;
    for (const char* local : {".local", ".internal", ".lan", ".home.arpa", ".intranet", ".corp"})
        if (name.endsWith(QLatin1String(local))) return false;
    const auto labels = QStringView(name).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!labels.isEmpty() && all_digits(labels.last())) return false;
    // Goes by whole code points, since a letter outside the basic plane would otherwise be seen as
    // two surrogates and refused.
    for (const char32_t c : name.toUcs4())
        if (!QChar::isLetter(c) && !QChar::isDigit(c) && c != U'-' && c != U'.') return false;
    return true;
}

}  // namespace tb::app
