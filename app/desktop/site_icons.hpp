// The website-icon store: the switch "siteIcons", the icons by host the
// badges show, and the rules for which hosts may be asked. Requests are
// only remembered for now; nothing is fetched yet.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "shared.hpp"

namespace tb::app {

class Settings;

// One decoded icon; icons are equal when their hosts are.
class SiteIcon {
    Q_GADGET
    QML_VALUE_TYPE(siteIcon)
    Q_PROPERTY(QImage image MEMBER image)
    Q_PROPERTY(int pixels MEMBER pixels)
    Q_PROPERTY(QString id MEMBER id)

public:
    QImage image;
    int pixels = 0;  // the width of the cached bitmap
    QString id;      // the host

    bool operator==(const SiteIcon& other) const { return id == other.id; }
};

class SiteIcons : public QObject, public Shared<SiteIcons> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    using Icon = SiteIcon;

    // On the user's settings.
    explicit SiteIcons(QObject* parent);
    SiteIcons(Settings& settings, QObject* parent);

    // "siteIcons" when it holds a flag, else true.
    bool enabled() const { return enabled_; }
    // Stores the value under "siteIcons"; false also clears.
    void setEnabled(bool enabled);

    const QHash<QString, Icon>& icons() const { return icons_; }
    // The icon for exactly that host.
    std::optional<Icon> icon(const QString& host) const;
    // Signals only a different table (other hosts, or icons of other ids).
    void setIcons(QHash<QString, Icon> icons);
    // Hosts asked for in this run, whatever came of it.
    const QSet<QString>& tried() const { return tried_; }

    // Asks for the host's icon once per run, while icons are on and the
    // host may be fetched.
    Q_INVOKABLE void request(const QString& host);
    // Forgets every icon and every request.
    Q_INVOKABLE void clear();

    // The lower-case host of a web address, without a final dot; none for
    // a blank text or one that is no address with a host.
    static std::optional<QString> host(const QString& address);
    // Whether icons may be fetched for the host: never for local names,
    // addresses or names with other characters.
    static bool mayFetch(const QString& host);

signals:
    void enabledChanged();
    void iconsChanged();

private:
    Settings& settings_;
    bool enabled_ = true;
    QHash<QString, Icon> icons_;
    QSet<QString> tried_;
};

}  // namespace tb::app
