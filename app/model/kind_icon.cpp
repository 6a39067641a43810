/*
 * Decides what a round badge shows and draws the website icon that may cover it. KindIcon gives a
 * symbol or an initial, SiteIconLookup follows the shared SiteIcons store for one host, and
 * SiteIconImage paints the icon it is given. Store signals and host changes both lead to look,
 * which emits only on a real difference. Requests take a separate path and wait for
 * componentComplete.
 */
#include "kind_icon.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <qcorotimer.h>

#include "json.hpp"
#include "records.hpp"
#include "text.hpp"

namespace tb::app::kit {

std::optional<QString> KindIcon::symbol(ItemKind kind, const QString& name) {
    switch (kind.value()) {
    case ItemKind::password:
        // A login without a name has no initial to show, so it gets a symbol after all.
        if (name.isEmpty()) return QStringLiteral("person.fill");
        return std::nullopt;
    case ItemKind::apiKey: return QStringLiteral("key.fill");
    case ItemKind::card: return QStringLiteral("creditcard.fill");
    case ItemKind::identity: return QStringLiteral("person.text.rectangle.fill");
    case ItemKind::note: return QStringLiteral("note.text");
    case ItemKind::text: return QStringLiteral("slider.horizontal.3");
    case ItemKind::sshKey: return QStringLiteral("terminal.fill");
    case ItemKind::wifi: return QStringLiteral("wifi");
    case ItemKind::bankAccount: return QStringLiteral("building.columns.fill");
    case ItemKind::idDocument: return QStringLiteral("person.crop.rectangle.fill");
    case ItemKind::softwareLicense: return QStringLiteral("app.badge.checkmark.fill");
    case ItemKind::server: return QStringLiteral("server.rack");
    case ItemKind::passkey: return QStringLiteral("person.badge.key.fill");
    }
    return std::nullopt;
}

QString KindIcon::initial(const QString& name) {
    const QString trimmed = text::trimBlank(name);
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps an emoji or a letter with combining accents whole,
    // though it may take several UTF-16 units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

QColor KindIcon::saturated(const QColor& color, qreal saturation) {
    const QColor rgb = color.toRgb();
    const float s = float(saturation);
    const float r = rgb.redF(), g = rgb.greenF(), b = rgb.blueF();
    const float grey = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // Pure red has grey 0.2126; at saturation 0.5 its red becomes 0.2126 + 0.7874 * 0.5 = 0.6063
    // and the others 0.1063. The clamp matters above 1: at 2 red would reach 1.787 and the others
    // -0.2126.
    auto mix = [&](float c) { return std::clamp(grey + (c - grey) * s, 0.0f, 1.0f); };
    return QColor::fromRgbF(mix(r), mix(g), mix(b), rgb.alphaF());
}

std::optional<QString> ItemAvatar::host(const Entry& entry) {
    if (entry.kind() != ItemKind::password) return std::nullopt;
    return SiteIcons::host(json::text(entry.raw(), QLatin1String("url")));
}

SiteIconLookup::SiteIconLookup(QObject* parent) : QObject(parent) {
    auto& icons = SiteIcons::shared();
    // look runs on both signals, so an icon that arrives later appears and turning icons off
    // clears it.
    connect(&icons, &SiteIcons::iconsChanged, this, &SiteIconLookup::look);
    connect(&icons, &SiteIcons::enabledChanged, this, &SiteIconLookup::look);
}

void SiteIconLookup::setHost(const QString& host) {
    if (host_ == host) return;
    host_ = host;
    emit hostChanged();
    look();
    // QML may set host while the badge is still being built; componentComplete then sends the
    // request for the host set by that time.
    if (complete_) startRequest();
}

void SiteIconLookup::componentComplete() {
    complete_ = true;
    look();
    startRequest();
}

void SiteIconLookup::look() {
    const auto& icons = SiteIcons::shared();
    std::optional<SiteIcon> icon;
    // An empty host or icons turned off leaves icon empty, and found turns false.
    if (!host_.isEmpty() && icons.enabled()) icon = icons.icon(host_);
    // Icons are equal by host; a new image for the same host still shows.
    const bool same = icon.has_value() == icon_.has_value() &&
                      (!icon || (icon->id == icon_->id && icon->image.cacheKey() == icon_->image.cacheKey()));
    if (same) return;
    icon_ = std::move(icon);
    // last_ is updated before the signal, since iconChanged announces both found and icon.
    if (icon_) last_ = *icon_;
    emit iconChanged();
}

void SiteIconLookup::startRequest() {
    // The lambda holds its own copy of the host, as host_ may change later.
    request_.start(host_, [host = host_](CancelToken token) { return requestSoon(host, token); });
}

// Static and given its arguments by value, so nothing here reaches into the lookup after the wait.
QCoro::Task<> SiteIconLookup::requestSoon(QString host, CancelToken token) {
    // On the next turn of the loop, after the badge has settled its host.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    // Checked after the wait, because the host may have been replaced in the meantime.
    if (token.cancelled() || host.isEmpty()) co_return;
    SiteIcons::shared().request(host);
}

SiteIconImage::SiteIconImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setSmooth(true);
}

void SiteIconImage::setIcon(const SiteIcon& icon) {
    // pixels counts as well, since small, and with it the way of drawing, depends on it even for
    // the same image.
    if (icon_.id == icon.id && icon_.image.cacheKey() == icon.image.cacheKey() && icon_.pixels == icon.pixels) return;
    icon_ = icon;
    emit iconChanged();
    update();
}

void SiteIconImage::paint(QPainter* painter) {
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF box = boundingRect();
    // The largest centred circle: a box of 40 by 20 gives a circle of 20 that starts 10 from the
    // left.
    const qreal size = std::min(box.width(), box.height());
    const QRectF circle(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    QPainterPath disc;
    disc.addEllipse(circle);
    const QImage& image = icon_.image;
    if (image.isNull() || size <= 0) return;
    if (small()) {
        painter->fillPath(disc, Qt::white);
        // In a circle of 40 the image gets a square of 24, so a 32 by 16 image is drawn at 24 by
        // 12.
        const qreal side = size * 0.6;
        const QSizeF fit = QSizeF(image.size()).scaled(side, side, Qt::KeepAspectRatio);
        painter->drawImage(QRectF(circle.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), image);
        // The hairline lies inside the circle.
        const qreal line = 0.5;
        painter->setPen(QPen(QColor(0, 0, 0, qRound(255 * 0.08)), line));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its path, so insetting by half its width puts the line's outer edge
        // on the circle.
        painter->drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        return;
    }
    // The shorter side fills the circle and the clip cuts the rest: in a circle of 40, a 128 by 64
    // image is drawn at 80 by 40.
    const QSizeF fill = QSizeF(image.size()).scaled(size, size, Qt::KeepAspectRatioByExpanding);
    painter->setClipPath(disc);
    painter->drawImage(QRectF(circle.center() - QPointF(fill.width() / 2, fill.height() / 2), fill), image);
}

}  // namespace tb::app::kit
