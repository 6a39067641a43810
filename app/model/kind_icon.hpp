// The round badge of an item: its kind's symbol or its name's initial, and
// the website icon that may cover it (the lookup with its request, and the
// icon's own drawing).
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "item_kind.hpp"
#include "site_icons.hpp"
#include "tasks.hpp"

namespace tb::app {
class Entry;
}

namespace tb::app::kit {

struct KindIcon {
    // The symbol of the kind; none for a named login, which shows its
    // initial.
    static std::optional<QString> symbol(ItemKind kind, const QString& name);
    // The first character of the name without its blanks at both ends,
    // upper-cased; "?" when nothing is left.
    static QString initial(const QString& name);
    // The colour mixed toward its grey (its Rec. 709 luminance): 1 keeps
    // it, 0 is the grey; the alpha stays. Done here, since the software
    // renderer draws no shader effect.
    static QColor saturated(const QColor& color, qreal saturation);
};

struct ItemAvatar {
    // The host whose icon a badge may show: only logins have one.
    static std::optional<QString> host(const Entry& entry);
};

// A badge's website icon: the store's icon for host while icons are on,
// and one request for it each time the badge is made or host changes.
class SiteIconLookup : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Empty: no website icon.
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool found READ found NOTIFY iconChanged)
    // The icon found last, kept after it is gone so that it can fade out.
    Q_PROPERTY(tb::app::SiteIcon icon READ icon NOTIFY iconChanged)

public:
    explicit SiteIconLookup(QObject* parent = nullptr);

    const QString& host() const { return host_; }
    void setHost(const QString& host);
    bool found() const { return icon_.has_value(); }
    const SiteIcon& icon() const { return last_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void hostChanged();
    void iconChanged();

private:
    void look();
    void startRequest();
    static QCoro::Task<> requestSoon(QString host, CancelToken token);

    QString host_;
    std::optional<SiteIcon> icon_;
    SiteIcon last_;
    bool complete_ = false;
    KeyedTask request_;
};

// A website icon in a circle of the item's size: a small one on a white
// disc with a faint ring, one of 64 pixels or more filling the circle.
class SiteIconImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::SiteIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(bool small READ small NOTIFY iconChanged)

public:
    static constexpr int fills_from = 64;

    explicit SiteIconImage(QQuickItem* parent = nullptr);

    const SiteIcon& icon() const { return icon_; }
    void setIcon(const SiteIcon& icon);
    bool small() const { return icon_.pixels < fills_from; }
    void paint(QPainter* painter) override;

signals:
    void iconChanged();

private:
    SiteIcon icon_;
};

}  // namespace tb::app::kit
