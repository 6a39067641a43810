// A set-up code's QR picture, fitted into the item with its modules kept
// sharp; nothing drawn, and empty true, when the code makes no picture.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

class SetupCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY textChanged)

public:
    explicit SetupCodeImage(QQuickItem* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool empty() const { return image_.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString text_;
    QImage image_;
};

}  // namespace tb::app
