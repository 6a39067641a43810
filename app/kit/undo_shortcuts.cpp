#include "undo_shortcuts.hpp"

#include <algorithm>

namespace tb::app {

void UndoShortcuts::add(QObject* banner) {
    if (!banner) return;
    bool known = std::erase(banners_, banner) > 0;
    banners_.emplace_back(banner);
    // A banner destroyed while registered leaves by itself.
    if (!known) connect(banner, &QObject::destroyed, this, [this] { prune(); });
    prune();
}

void UndoShortcuts::remove(QObject* banner) {
    if (std::erase(banners_, banner) > 0) disconnect(banner, nullptr, this, nullptr);
    prune();
}

bool UndoShortcuts::trigger() {
    prune();
    if (banners_.empty()) return false;
    QPointer<QObject> newest = banners_.back();
    return QMetaObject::invokeMethod(newest.data(), "undo");
}

bool UndoShortcuts::active() const { return active_; }

void UndoShortcuts::prune() {
    std::erase_if(banners_, [](const QPointer<QObject>& b) { return b.isNull(); });
    bool now = !banners_.empty();
    if (now != active_) {
        active_ = now;
        emit activeChanged();
    }
}

}  // namespace tb::app
