/*
 * Shows one file's picture: a new vault, bucket or file leads to load(), which takes the cached
 * image at once or spawns fetch(). Each load that starts gets its own round number, so a late
 * answer for an earlier file is dropped, and paint() draws whatever image_ holds.
 */
#include "emergency_thumb.hpp"

#include <QPainter>
#include <QPainterPath>

#include "thumbnail_loader.hpp"

namespace tb::app {

EmergencyPicture::EmergencyPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // radius is a MEMBER property without a setter, so its signal is what triggers the repaint.
    connect(this, &EmergencyPicture::radiusChanged, this, [this] { update(); });
}

void EmergencyPicture::setVault(EmergencyVault* vault) {
    if (vault_ == vault) return;
    vault_ = vault;
    emit vaultChanged();
    // The key names bucket and file but not the vault, so without clearing it load() would keep
    // the former vault's picture.
    loadedFor_.clear();
    load();
}

void EmergencyPicture::setBucket(const QString& bucket) {
    if (bucket_ == bucket) return;
    bucket_ = bucket;
    emit vaultChanged();
    loadedFor_.clear();
    load();
}

void EmergencyPicture::setFile(const VaultFile& file) {
    if (file_ == file) return;
    file_ = file;
    emit fileChanged();
    load();
}

void EmergencyPicture::load() {
    // Bound to the file's id: another file starts again, the same one
    // keeps what it has.
    const QString key = bucket_ + u'/' + file_.id;
    if (!vault_ || file_.id.isEmpty() || key == loadedFor_) return;
    loadedFor_ = key;
    const quint64 round = ++round_;
    if (!image_.isNull()) {
        image_ = {};
        emit imageChanged();
        update();
    }
    if (auto cached = vault_->cachedThumbnail(bucket_, file_.id)) {
        image_ = *cached;
        emit imageChanged();
        update();
        return;
    }
    spawn(this, [this, round] { return fetch(round); });
}

QCoro::Task<> EmergencyPicture::fetch(quint64 round) {
    QPointer self(this);
    QPointer<EmergencyVault> vault = vault_;
    if (!vault || round != round_) co_return;
    const auto image = co_await vault->thumbnail(bucket_, file_);
    // self comes first because round_ is a member. If round 1 returns after another file began
    // round 2, its image is discarded.
    if (!self || round != round_ || !image) co_return;
    image_ = *image;
    emit imageChanged();
    update();
}

void EmergencyPicture::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF area(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(area, radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    paintFilled(*painter, area, image_);
}

}  // namespace tb::app
