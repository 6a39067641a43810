// The personal vault's icon: the folder symbol with a lock in its lower
// right corner, cut out of the folder with a margin around it. Painted in
// the font and colour it is given, as a symbol of that font would be.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

struct LockPlacement {
    QRectF lock;     // where the lock is drawn
    QRectF cut;      // the frame of the lock that is cut out of the folder
};

// The lock's frames over a folder of that extent.
LockPlacement place_lock(const QRectF& folder);

class LockedFolder : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY colorChanged)

public:
    explicit LockedFolder(QQuickItem* parent = nullptr);

    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    void paint(QPainter* painter) override;

signals:
    void fontChanged();
    void colorChanged();

private:
    QFont font_;
    QColor color_ = Qt::black;
};

}  // namespace tb::app::kit
